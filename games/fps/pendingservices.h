// Services of the world and the renderer that the fps client calls and that
// are being built elsewhere: ray casts, the body grid, the physics step and
// bouncing (engine/world), particles, explosion spheres, the damage tint,
// model drawing and entity lighting (engine/render, engine/model). Each is
// declared as its own component will declare it and has the least body in
// pendingservices.cpp; both files go when the real services are in.
#ifndef MORVELT_FPS_PENDINGSERVICES_H
#define MORVELT_FPS_PENDINGSERVICES_H

#include <cmath>

#include "engine/world/world.h"

// Truncation toward zero that never converts a value int cannot hold: NaN
// gives 0, values beyond the int range give its nearest end.
inline int truncint(float v)
{
    if(!(v == v)) return 0;
    if(v >= 2147483520.0f) return 2147483647;
    if(v <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int>(v);
}

inline vec3 vadd(const vec3 &a, const vec3 &b) { return vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline vec3 vsub(const vec3 &a, const vec3 &b) { return vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline vec3 vscale(const vec3 &a, float k) { return vec3{a.x * k, a.y * k, a.z * k}; }
inline float vdot(const vec3 &a, const vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float vlength(const vec3 &a) { return std::sqrt(vdot(a, a)); }
inline bool viszero(const vec3 &a) { return a.x == 0 && a.y == 0 && a.z == 0; }
inline bool vfinite(const vec3 &a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

// Ray casts.
enum
{
    RAY_ENTITIES = 0x01,
    RAY_MAPMODELS = 0x02,
    RAY_ENTITYSPHERES = 0x08,
    RAY_GLASS = 0x10,
    RAY_SKIPSTART = 0x20,
    RAY_MATERIALS = 0x40,
    RAY_FIRSTENTITY = 0x80,
    RAY_IGNORESIZE = 0x100
};

// Distance along the unit direction to the first thing the mode stops at;
// maxdist <= 0 means no bound; nodesize stops at leaves of that size.
float castray(const vec3 &origin, const vec3 &direction, float maxdist, int mode, int nodesize,
              const worldentity *skip);
// Normalises direction, casts, and puts origin + direction * result in hit.
float castrayhit(const vec3 &origin, vec3 &direction, vec3 &hit, float maxdist, int mode, int nodesize);

// Body grid and body contacts.
// Every cell stale from now on.
void clearbodycache();
// The segment's point nearest the body lies inside its box.
bool segmenthitsbody(const physbody &body, const vec3 &from, const vec3 &to);
// Moves body along dir just outside other's box grown by margin.
void moveoutofbody(physbody &body, const vec3 &dir, const physbody &other, float margin);

// Physics step.
// Once per frame before bodies move: the step count and the grid epoch.
void physicsframe();
// physicsframes steps for the body, then 400 world damage below z 0.
void movebody(physbody &body, int moveres, bool local);

// Placement and bouncing.
// Moves a bouncing object for secs; the result says whether it came to rest
// against another body (or, when just thrown, could not move at all).
bool bouncebody(physbody &body, float secs, float elasticity, float waterfriction);

// Map files: the version of the map being read (the header's field).
int mapversion();

// Light reaching a point: colour and direction, skipping an entity, never
// darker than minimum.
void lightatpoint(const vec3 &position, vec3 &colour, vec3 &direction, const worldentity *skip, float minimum);

// Particles.
void sprayparticles(int type, int count, int fade, const vec3 &position);
void streakparticles(int type, int fade, const vec3 &from, const vec3 &to);
void addtextparticle(const vec3 &position, const char *text, int type, int fade);
void addflareparticle(const vec3 &from, const vec3 &to, int fade);

// HUD and render extras.
void adddamagetint(int n);
void spawnexplosionsphere(const vec3 &position, float size, int colourtype);

// The world position under the crosshair.
extern vec3 crosshairpos;

// The one way to draw a model.
void drawmodel(vec3 &lightcolour, vec3 &lightdirection, const char *name, int anim, int varseed, int texslot, float x,
               float y, float z, float yaw, float pitch, float speed, int basetime, animbody *body, int cull,
               float minlight);

#endif
