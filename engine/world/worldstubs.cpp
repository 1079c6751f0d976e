// Services the world calls that later work builds: lightmap
// surfaces, the light cache, body placement and the body grid, map-model
// slots and progress bars. Each
// has the least body that keeps its callers right (see docs/architecture.md).
#include "engine/world/world.h"

void resetsurfaces(octnode &node)
{
    (void)node;
}

void flushlightcache(int lightindex)
{
    (void)lightindex;
}

void lightentity(worldentity &e, float height)
{
    (void)e;
    (void)height;
}

// Without collision nothing can be settled: the entity stays where it is.
void settleonfloor(worldentity &e, float dropheight, const vec3 &radius)
{
    (void)e;
    (void)dropheight;
    (void)radius;
}

void findspawnspot(physbody &body)
{
    (void)body;
}

bool bodywithin(const worldentity &e, float dist)
{
    (void)e;
    (void)dist;
    return false;
}

