// Services that map loading, new maps and the importer call and that later
// work builds: the lightmap upload. Each has the least body that keeps its
// callers right (see docs/architecture.md); remip and fullbright do their
// world-side part.
#include "engine/world/mapfile.h"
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

void uploadlightmaps()
{
}

// No textures yet: what remains is the entities' flat light.
void fullbrightlightmaps()
{
    flushlightcache(-1);
    if(!gameentities) return;
    for(worldentity *e : gameentities->entitylist())
    {
        e->lightcolour = vec3{1, 1, 1};
        e->lightdirection = vec3{0, 0, 1};
    }
}
