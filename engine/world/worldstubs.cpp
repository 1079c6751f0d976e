// Services the world calls that later work builds: vertex arrays, lightmap
// surfaces, the light cache, body placement and the body grid, map-model
// slots, the view frustum, progress bars and the rebuild after an edit. Each
// has the least body that keeps its callers right (see docs/architecture.md).
#include "engine/world/world.h"

void freevertexarray(vertexarray *va)
{
    (void)va;
}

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

// Everything counts as in view until the frustum exists.
int spherevisibility(const vec3 &centre, float radius)
{
    (void)centre;
    (void)radius;
    return 0;
}

void rebuildafteredit(const selection &sel)
{
    (void)sel;
}
