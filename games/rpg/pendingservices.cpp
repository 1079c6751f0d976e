// The least bodies of the services pendingservices.h declares: no body moves
// (there is no collision yet), nothing is drawn (no frame), the menu has no
// rows to act on. The body contact test is plain geometry and is whole.
#include "games/rpg/pendingservices.h"

#include <cmath>

void physicsframe() {}

void movebody(physbody *, int, bool) {}

bool movebodystep(physbody *, int, bool, int)
{
    return true;
}

bool segmenthitsbody(const physbody &body, const vec3 &from, const vec3 &to)
{
    vec3 d = {to.x - from.x, to.y - from.y, to.z - from.z};
    vec3 w = {body.position.x - from.x, body.position.y - from.y, body.position.z - from.z};
    float len2 = d.x * d.x + d.y * d.y + d.z * d.z;
    float t = len2 > 0 ? (w.x * d.x + w.y * d.y + w.z * d.z) / len2 : 0;
    if(t < 0) t = 0;
    else if(t > 1) t = 1;
    vec3 p = {from.x + d.x * t, from.y + d.y * t, from.z + d.z * t};
    return std::fabs(p.x - body.position.x) <= body.radius && std::fabs(p.y - body.position.y) <= body.radius &&
           p.z >= body.position.z - body.eyeheight && p.z <= body.position.z + body.aboveeye;
}

vec3 crosshairpos = {0, 0, 0};

bool viewshowsplayer()
{
    return false;
}

void drawcharactermodel(animbody *, const char *, const char *, bool, int, int, float) {}

void addtextparticle(const vec3 &, const char *, int, int) {}

void settreemenucursor(const char **) {}

int addtreemenuitem(const char *, const char *)
{
    return 0;
}
