// Rays, collision and moving bodies: the ray cast through the octree, the
// collision of bodies with leaves, map models and each other, the physics
// step that walks, slides, steps and falls, the body grid, body placement and
// bouncing, and the movement commands with mouse look. GL-free.
//
// Contents, in order:
//   float helpers                    (inline)
//   visible-face mask                facemask.cpp
//   ray casts                        raycast.cpp
//   collision                        collision.cpp
//   body grid and body contacts      bodygrid.cpp
//   physics step                     physics.cpp
//   movement commands, mouse look    movement.cpp
//   placement and bouncing           placement.cpp
#ifndef MORVELT_PHYSICS_H
#define MORVELT_PHYSICS_H

#include <cmath>

#include "engine/world/world.h"

// ---------------------------------------------------------------------------
// Float helpers
// ---------------------------------------------------------------------------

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

// ---------------------------------------------------------------------------
// Visible-face mask (facemask.cpp)
// ---------------------------------------------------------------------------

// Bit i when face i of the leaf can be seen past its neighbour and lies flat
// on the node's side. The geometry build stores it in visiblefaces; solid
// leaves block a body only on these faces.
int visiblefacemask(const octnode &node, const ivec3 &origin, int size, bool lod = false);
// Sets visiblefaces of every leaf of the 8-node array (nodes of size at origin).
void updatevisiblefaces(octnode *array, const ivec3 &origin, int size);

// ---------------------------------------------------------------------------
// Ray casts (raycast.cpp)
// ---------------------------------------------------------------------------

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

enum { raystacksize = 32 };   // levels of the walk; a world of 2^21 needs 21

// Index and distance of the closest entity hit by a cast that tested
// entities; a cast only overwrites them with a closer hit, never clears them.
extern int rayhitentity;
extern float rayhitdistance;
// Leaves the casts have reached since the start, for statistics.
extern long long rayleafcount;

// Distance along the unit direction to the first thing the mode stops at;
// maxdist <= 0 means no bound; nodesize stops at leaves of that size.
float castray(const vec3 &origin, const vec3 &direction, float maxdist, int mode, int nodesize,
              const worldentity *skip);
// castray with the walk that compares the point against box bounds level by
// level; castray takes it for worlds whose extent is not a power of two and
// must give the same result as it everywhere else.
float castraygeneral(const vec3 &origin, const vec3 &direction, float maxdist, int mode, int nodesize,
                     const worldentity *skip);
// Normalises direction, casts, and puts origin + direction * result in hit.
float castrayhit(const vec3 &origin, vec3 &direction, vec3 &hit, float maxdist, int mode, int nodesize);
// The entity index the ray meets first (before any wall), else -1.
int castrayentity(const vec3 &origin, vec3 &direction);
// Adds to dist the distance to the sphere (negative behind or inside).
bool raysphereintersect(float cx, float cy, float cz, float radius, const vec3 &origin, const vec3 &direction,
                        float &dist);
// Adds to dist the distance to the first facing box face; orientation gets it.
bool rayboxintersect(const ivec3 &boxorigin, const ivec3 &boxsize, const vec3 &origin, const vec3 &ray, float &dist,
                     int &orientation);
// The ray from point against the set's shape; dist gets the distance on a hit.
bool rayclipplanes(const clipplaneset &set, const vec3 &point, const vec3 &direction, float &dist);

// ---------------------------------------------------------------------------
// Collision (collision.cpp)
// ---------------------------------------------------------------------------

struct collisionstate
{
    float separation;   // last box test's contact distance; -1e10 none
    vec3 wall;          // outward normal of what blocked, 0 when none
    unsigned char hitbody;
    unsigned char inside;
};
extern collisionstate collisionresult;

// True when the body is free where it stands, having moved by dir.
bool collidemove(physbody &body, const vec3 &dir, float cutoff);
bool octreecollide(physbody &body, const vec3 &dir, float cutoff, const ivec3 &boxorigin, const ivec3 &boxsize,
                   octnode *children, const ivec3 &corner, int size);
bool nodecollide(physbody &body, const vec3 &dir, float cutoff, octnode &node, int x, int y, int z, int size);
bool mapmodelcollide(physbody &body, const vec3 &dir, const growarray<int> &list);
// The body against the box centre +- (xr, yr), from centre.z - below to
// centre.z + above; sides: bit i allows a contact on face i.
bool boxcollide(physbody &body, const vec3 &dir, const vec3 &centre, float xr, float yr, float above, float below,
                int sides, bool insideok);

// ---------------------------------------------------------------------------
// Body grid and body contacts (bodygrid.cpp)
// ---------------------------------------------------------------------------

extern int dynentsize;          // a cell covers 2^dynentsize units on x and y
extern unsigned int bodygridepoch;

enum { bodygridslots = 1024 };

// Every cell stale from now on.
void clearbodycache();
// The bodies of cell (x, y), filling the cell on first use in the epoch.
const growarray<physbody *> &lookupbodycell(int x, int y);
// Adds the body to the filled cells of its range that do not list it.
void updatebodycell(physbody &body);
// True when no other body blocks the body.
bool bodycollide(physbody &body, const vec3 &dir);
// A body lies closer than r to the point (its radius counted).
bool bodywithin(const vec3 &position, float r);
// The same for an entity's position.
bool bodywithin(const worldentity &e, float dist);
// The segment's point nearest the body lies inside its box.
bool segmenthitsbody(const physbody &body, const vec3 &from, const vec3 &to);
// Moves body along dir just outside other's box grown by margin.
void moveoutofbody(physbody &body, const vec3 &dir, const physbody &other, float margin);

// ---------------------------------------------------------------------------
// Physics step (physics.cpp)
// ---------------------------------------------------------------------------

// A floor whose normal's z is below floorslope (about 30 degrees from
// level) is a slope: bodies on it slide under part of gravity. One below
// steepslope (60 degrees) is too steep to stand on: a body slides off it.
constexpr float floorslope = 0.867f;
constexpr float steepslope = 0.5f;
// The span of normal z over which a slope's pull grows from none at
// floorslope to full gravity.
constexpr float slopegravityspan = 0.367f;
// The height a body steps up onto, or down from, on level ground.
constexpr float stepheight = 4.1f;
// A jump: the upward speed it gives, and the gain of the horizontal speed
// when it starts from a floor.
constexpr float jumpspeed = 125;
constexpr float jumpboost = 1.3f;

extern int minframetime;    // ms of one physics step
extern int maxroll;         // largest strafing roll, degrees
extern int physicsframes;   // steps of the current frame
extern int physicsrest;     // ms carried to the next frame

// Once per frame before bodies move: the step count and the grid epoch.
void physicsframe();
// physicsframes steps for the body, then 400 world damage below z 0.
void movebody(physbody &body, int moveres, bool local);
// One step of ms milliseconds; false only for a stopped simple body.
bool movebodystep(physbody &body, int moveres, bool local, int ms);
// One collision-checked move by d; true when it moved freely.
bool move(physbody &body, vec3 &d);

// ---------------------------------------------------------------------------
// Movement commands and mouse look (movement.cpp)
// ---------------------------------------------------------------------------

extern int sensitivity, sensitivityscale, invmouse;

// Turns the local player by relative mouse motion in pixels.
void mouselook(int dx, int dy);
// The movement direction (not normalised) for the angles and keys; dir.z
// is written only with usepitch.
void anglestodirection(float yaw, float pitch, int move, int strafe, vec3 &dir, bool usepitch);
// The two diagnostic lines of the local player and the view camera.
void phystest();

// ---------------------------------------------------------------------------
// Placement and bouncing (placement.cpp)
// ---------------------------------------------------------------------------

// findspawnspot and settleonfloor are declared in world.h.
// Moves a bouncing object for secs; the result says whether it came to rest
// against another body (or, when just thrown, could not move at all).
bool bouncebody(physbody &body, float secs, float elasticity, float waterfriction);
// The floor normal again after a position set from the network.
void revalidatefloor(physbody &body);

#endif
