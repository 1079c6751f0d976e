// Services the world calls that later work builds: vertex arrays, map-model
// slots, the view frustum, progress bars and the rebuild after an edit. Each
// has the least body that keeps its callers right (see docs/architecture.md).
#include "engine/world/world.h"

void freevertexarray(vertexarray *va)
{
    (void)va;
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
