// Services the world calls that later work builds: vertex arrays, lightmap
// surfaces, the light cache, the view frustum, the crosshair point and the
// geometry rebuild. Each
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

// No light cache yet: full light from above.
void lightatpoint(const vec3 &position, vec3 &colour, vec3 &direction, const worldentity *skip, float minimum)
{
    (void)position;
    (void)skip;
    (void)minimum;
    colour = vec3{1, 1, 1};
    direction = vec3{0, 0, 1};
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
