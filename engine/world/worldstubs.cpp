// Services the world calls that later work builds: vertex arrays, the view
// frustum, the crosshair point and the geometry rebuild. Each has the least
// body that keeps its callers right (see docs/architecture.md).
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

vec3 crosshairpos = {0, 0, 0};

// No vertex arrays exist yet: nothing to build.
void buildworldarrays() {}

int showmat = 0;
int outline = 0;
