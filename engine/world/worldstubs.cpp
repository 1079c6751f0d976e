// Services the world calls that later work builds: vertex arrays, lightmap
// surfaces, the light cache, body placement and the body grid, map-model
// slots, the view frustum, progress bars, ray casts, the crosshair point, the
// geometry rebuild, the texture slot count and key repeat. Each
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

void drawprogress(float done1, const char *text1, float done2, const char *text2)
{
    (void)done1;
    (void)text1;
    (void)done2;
    (void)text2;
}

bool showprogress = false;

// Until rays exist nothing is hit: the cursor takes the crosshair point.
float castrayhit(const vec3 &origin, vec3 &dir, vec3 &hit, float maxdist, int mode, int nodesize)
{
    (void)maxdist;
    (void)mode;
    (void)nodesize;
    hit = origin;
    (void)dir;
    return -1;
}

int castrayentity(const vec3 &origin, vec3 &dir)
{
    (void)origin;
    (void)dir;
    return -1;
}

bool rayboxintersect(const ivec3 &boxorigin, const ivec3 &boxsize, const vec3 &origin, const vec3 &ray, float &dist,
                     int &orient)
{
    (void)boxorigin;
    (void)boxsize;
    (void)origin;
    (void)ray;
    (void)dist;
    orient = 5;
    return false;
}

vec3 crosshairpos = {0, 0, 0};

// No vertex arrays exist yet: nothing to build.
void buildworldarrays() {}
void recalc() {}

int slotcounter = 0;
int showmat = 0;
int outline = 0;

void setkeyrepeat(bool on)
{
    (void)on;
}
