// The least bodies of the services declared in pendingservices.h, for a world
// without ray casts, collision or physics and a client without a renderer:
// rays cross an empty world to its border, segments hit a body's box, bodies
// stay where they are unless thrown, and nothing is drawn.
#include "games/fps/pendingservices.h"

#include <algorithm>

vec3 crosshairpos = {0, 0, 0};

// The distance to the border of the world box along the direction; an origin
// outside the world is stopped at once.
float castray(const vec3 &origin, const vec3 &direction, float maxdist, int, int, const worldentity *)
{
    float extent = float(worldheader.worldextent);
    float best = 1e10f;
    for(int i = 0; i < 3; i++)
    {
        if(origin[i] < 0 || origin[i] > extent) return 0;
        if(direction[i] > 0) best = std::min(best, (extent - origin[i]) / direction[i]);
        else if(direction[i] < 0) best = std::min(best, -origin[i] / direction[i]);
    }
    if(maxdist > 0) best = std::min(best, maxdist);
    return best;
}

float castrayhit(const vec3 &origin, vec3 &direction, vec3 &hit, float maxdist, int mode, int nodesize)
{
    float length = vlength(direction);
    direction = length > 0 ? vscale(direction, 1 / length) : vec3{0, 0, 0};
    float dist = castray(origin, direction, maxdist, mode, nodesize, nullptr);
    hit = vadd(origin, vscale(direction, dist));
    return dist;
}

void clearbodycache() {}

bool segmenthitsbody(const physbody &body, const vec3 &from, const vec3 &to)
{
    vec3 d = vsub(to, from);
    float lengthsq = vdot(d, d);
    float t = lengthsq > 0 ? vdot(vsub(body.position, from), d) / lengthsq : 0;
    t = std::max(0.0f, std::min(1.0f, t));
    vec3 p = vadd(from, vscale(d, t));
    return std::fabs(p.x - body.position.x) <= body.radius && std::fabs(p.y - body.position.y) <= body.radius &&
           p.z >= body.position.z - body.eyeheight && p.z <= body.position.z + body.aboveeye;
}

void moveoutofbody(physbody &, const vec3 &, const physbody &, float) {}
void physicsframe() {}
void movebody(physbody &, int, bool) {}

// Without collision a thrown body flies freely and meets nothing.
bool bouncebody(physbody &body, float secs, float, float)
{
    body.position = vadd(body.position, vscale(vadd(body.velocity, body.gravity), secs));
    return false;
}

int mapversion()
{
    return worldheader.version;
}

void lightatpoint(const vec3 &, vec3 &colour, vec3 &direction, const worldentity *, float)
{
    colour = vec3{1, 1, 1};
    direction = vec3{0, 0, 0};
}

void sprayparticles(int, int, int, const vec3 &) {}
void streakparticles(int, int, const vec3 &, const vec3 &) {}
void addtextparticle(const vec3 &, const char *, int, int) {}
void addflareparticle(const vec3 &, const vec3 &, int) {}
void adddamagetint(int) {}
void spawnexplosionsphere(const vec3 &, float, int) {}
void drawmodel(vec3 &, vec3 &, const char *, int, int, int, float, float, float, float, float, float, int, animbody *,
               int, float)
{
}
