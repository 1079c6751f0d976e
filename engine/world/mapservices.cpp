// The world-side part of the geometry rebuild that map loading, new maps and
// the importer call.
#include "engine/world/mapfile.h"
#include "engine/render/worldrender.h"
#include "igame.h"

int remipcount = 0;

// Merges each top-level octant's children where that reproduces them, then
// rebuilds the vertex arrays and attaches the entities again.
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
