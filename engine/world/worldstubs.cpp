// Services the world calls that later work builds: vertex arrays, lightmap
// surfaces, the light cache, map-model
// slots, the view frustum, progress bars and the rebuild after an edit. Each
// has the least body that keeps its callers right (see docs/architecture.md).
#include "engine/world/world.h"

void freevertexarray(vertexarray *va)
{
    (void)va;
}

// No lightmap surfaces are ever allocated yet.
void freesurfaces(octnode &node)
{
    node.surfaces = nullptr;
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

model *fetchmodel(int slot)
{
    (void)slot;
    return nullptr;
}

bool modelframesphere(model *m, vec3 &centre, float &radius)
{
    (void)m;
    centre = vec3{0, 0, 0};
    radius = 0;
    return false;
}

int mapmodelradius(int slot)
{
    (void)slot;
    return 0;
}

// Everything counts as in view until the frustum exists.
int spherevisibility(const vec3 &centre, float radius)
{
    (void)centre;
    (void)radius;
    return 0;
}

void drawprogress(float done1, const char *text1, float done2, const char *text2)
{
    (void)done1;
    (void)text1;
    (void)done2;
    (void)text2;
}

void rebuildafteredit(const selection &sel)
{
    (void)sel;
}
