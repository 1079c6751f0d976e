// Services that map loading, new maps and the importer call and that later
// work builds: the geometry rebuild and texture preload and the water
// reflection targets. Each has the least body that keeps its
// callers right (see docs/architecture.md); remip does its world-side
// part.
#include "engine/world/mapfile.h"
#include "engine/world/physics.h"
#include "igame.h"

int remipcount = 0;

// The geometry rebuild is not built yet; what collision needs of it, the
// visible-face mask of every leaf, is computed here.
void recalc()
{
    if(octreeroot && worldheader.worldextent > 0)
        updatevisiblefaces(octreeroot, ivec3{0, 0, 0}, worldheader.worldextent / 2);
}

void preloadtextures()
{
}

// Merges each top-level octant's children where that reproduces them; the
// geometry rebuild that follows it is not built yet.
void remip()
{
    remipcount++;
    int half = worldheader.worldextent / 2;
    for(int i = 0; i < 8; i++)
    {
        ivec3 origin = {(i & 1) ? half : 0, (i & 2) ? half : 0, (i & 4) ? half : 0};
        remipnode(octreeroot[i], origin, half / 2);
    }
    recalc();
    attachentities();
}

void cleanreflections()
{
}
