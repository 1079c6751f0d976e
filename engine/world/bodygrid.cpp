// The body grid: a coarse table of cells over the x-y plane, each filled on
// first use within an epoch from the game's list of bodies and made stale
// wholesale once per physics frame; and the small body-contact tests built
// on it (body against body, bodies near a point, shots, moving out of a body).
#include "engine/world/physics.h"
#include "command.h"
#include "igame.h"


// Remembers which bodies overlap each square cell of the x-y plane, so contact tests look at near
// neighbours and not at the game's whole list. A lookup hashes the cell to one slot and refills it
// from gameclient if its coordinates or epoch differ, so raising bodygridepoch makes the table
// stale without emptying it. Between epochs updatebodycell adds a moved body to cells already
// filled. The tests get their cells from cellrange and may meet a body twice when it spans
// several.
struct bodycell
{
    int x, y;
    unsigned int stamp;   // epoch in which the cell was filled
    growarray<physbody *> bodies;
};

static bodycell bodygrid[bodygridslots];
unsigned int bodygridepoch = 0;

// A cell is 1 << dynentsize units wide, 256 at 8. After a change the same x and y cover other
// ground, so cells filled earlier must go stale.
VARIABLEHOOK(dynentsize, 6, 8, 12, clearbodycache);

void clearbodycache()
{
    bodygridepoch++;
    // When the counter wraps to 0, very old stamps could match again, so all are zeroed and
    // counting restarts at 1. The first call, from 0 to 1, takes the same path.
    if(bodygridepoch <= 1)
    {
        for(bodycell &cell : bodygrid) cell.stamp = 0;
        if(!bodygridepoch) bodygridepoch = 1;
    }
}

// Cells that share x ^ y share a slot: (1, 2), (2, 1) and (3, 0) all give h = 3. The latest lookup
// evicts the others, which costs a refill but no wrong answer, as filled compares the coordinates
// too.
static int cellslot(int x, int y)
{
    int h = x ^ y;
    return ((h * 32) + (h >> 5)) & (bodygridslots - 1);
}

static bool filled(const bodycell &cell, int x, int y)
{
    return cell.x == x && cell.y == y && cell.stamp == bodygridepoch;
}

// The cell range of centre c with half width w on one axis.
static void cellrange(float c, float w, int &low, int &high)
{
    // With 256-unit cells, centre 250 and half width 10 span 240 to 260, which is cells 0 to 1. A
    // range wholly past the world's far edge ends with low above high, so the callers' loops do
    // nothing.
    float lo = c - w;
    low = lo > 0 ? truncint(lo) >> dynentsize : 0;
    float hi = c + w;
    float top = static_cast<float>(worldheader.worldextent - 1);
    if(!(hi < top)) hi = top;
    high = truncint(hi) >> dynentsize;
}

// The reference stays good only until another lookup refills the same slot, so finish with one
// cell before asking for the next.
const growarray<physbody *> &lookupbodycell(int x, int y)
{
    bodycell &cell = bodygrid[cellslot(x, y)];
    if(filled(cell, x, y)) return cell.bodies;
    cell.x = x;
    cell.y = y;
    cell.stamp = bodygridepoch;
    cell.bodies.shrink(0);
    if(!gameclient) return cell.bodies;
    const long long cx0 = static_cast<long long>(x) << dynentsize, cx1 = static_cast<long long>(x + 1) << dynentsize;
    const long long cy0 = static_cast<long long>(y) << dynentsize, cy1 = static_cast<long long>(y + 1) << dynentsize;
    for(int i = 0, n = gameclient->bodycount(); i < n; i++)
    {
        physbody *b = gameclient->bodyat(i);
        if(!b || b->state != LIFE_ALIVE) continue;
        float x0 = b->position.x - b->radius, x1 = b->position.x + b->radius;
        float y0 = b->position.y - b->radius, y1 = b->position.y + b->radius;
        if(x1 > cx0 && x0 < cx1 && y1 > cy0 && y0 < cy1) cell.bodies.add(b);
    }
    return cell.bodies;
}

// Cells not yet filled are skipped because their first lookup will find the body in the game's
// list. The body also stays listed in cells it has left until the next epoch, so users of a cell
// must test real positions.
void updatebodycell(physbody &body)
{
    int x0, x1, y0, y1;
    cellrange(body.position.x, body.radius, x0, x1);
    cellrange(body.position.y, body.radius, y0, y1);
    for(int x = x0; x <= x1; x++)
    {
        for(int y = y0; y <= y1; y++)
        {
            bodycell &cell = bodygrid[cellslot(x, y)];
            if(!filled(cell, x, y)) continue;
            bool listed = false;
            for(physbody *b : cell.bodies) listed = listed || b == &body;
            if(!listed) cell.bodies.add(&body);
        }
    }
}

// Returns true when the way is free; a body that is not alive meets nothing.
bool bodycollide(physbody &body, const vec3 &dir)
{
    if(body.state != LIFE_ALIVE) return true;
    int x0, x1, y0, y1;
    cellrange(body.position.x, body.radius, x0, x1);
    cellrange(body.position.y, body.radius, y0, y1);
    for(int x = x0; x <= x1; x++)
    {
        for(int y = y0; y <= y1; y++)
        {
            const growarray<physbody *> &bodies = lookupbodycell(x, y);
            for(int i = 0; i < bodies.length(); i++)
            {
                physbody *o = bodies[i];
                // A cheap rejection before the box test; it presumes that two radii never add up
                // to more than 20.
                if(std::fabs(o->position.x - body.position.x) > 20 || std::fabs(o->position.y - body.position.y) > 20)
                    continue;
                if(o == &body || (o == localplayer && body.kind == BODY_SIMPLE)) continue;
                if(!boxcollide(body, dir, o->position, o->radius, o->radius, o->aboveeye, o->eyeheight, 0xff, true))
                {
                    collisionresult.hitbody = 1;
                    return false;
                }
            }
        }
    }
    return true;
}

// The range needs only r, without the bodies' radii, because a cell lists each body whose box
// reaches into it.
bool bodywithin(const vec3 &position, float r)
{
    int x0, x1, y0, y1;
    cellrange(position.x, r, x0, x1);
    cellrange(position.y, r, y0, y1);
    for(int x = x0; x <= x1; x++)
    {
        for(int y = y0; y <= y1; y++)
        {
            const growarray<physbody *> &bodies = lookupbodycell(x, y);
            for(int i = 0; i < bodies.length(); i++)
            {
                if(vlength(vsub(position, bodies[i]->position)) - bodies[i]->radius < r) return true;
            }
        }
    }
    return false;
}

bool bodywithin(const worldentity &e, float dist)
{
    return bodywithin(e.position(), dist);
}

bool segmenthitsbody(const physbody &body, const vec3 &from, const vec3 &to)
{
    vec3 seg = vsub(to, from);
    float length2 = vdot(seg, seg);
    vec3 p = from;
    // A segment of no length is its one point.
    if(length2 > 0)
    {
        // Projects the body's position onto the segment and tests just that nearest point against
        // the box. From (0,0,0) to (10,0,0) with a body at (4,3,0), t is 40 / 100 and p is
        // (4,0,0), a hit on x and y if the radius is at least 3.
        float t = vdot(vsub(body.position, from), seg) / length2;
        if(t >= 1) p = to;
        else if(t > 0) p = vadd(from, vscale(seg, t));
    }
    return std::fabs(p.x - body.position.x) <= body.radius && std::fabs(p.y - body.position.y) <= body.radius &&
           p.z >= body.position.z - body.eyeheight && p.z <= body.position.z + body.aboveeye;
}

void moveoutofbody(physbody &body, const vec3 &dir, const physbody &other, float margin)
{
    float r = body.radius + other.radius;
    // The other body's box is grown by this body's extents, so this body can be treated as a
    // point. With radii of 4 and margin 1, the side faces lie 9 from the other's centre.
    vec3 low = {other.position.x - r - margin, other.position.y - r - margin,
                other.position.z - (other.eyeheight + body.aboveeye) - margin};
    vec3 size = {2 * r + 2 * margin, 2 * r + 2 * margin,
                 other.eyeheight + other.aboveeye + body.eyeheight + body.aboveeye + 2 * margin};
    float t = 1e16f;
    for(int i = 0; i < 3; i++)
    {
        if(dir[i] == 0) continue;
        float face = dir[i] > 0 ? low[i] + size[i] : low[i];
        float ti = (face - body.position[i]) / dir[i];
        // The nearest exit face wins, since leaving along one axis is enough to separate the
        // boxes.
        if(ti < t) t = ti;
    }
    // A zero dir leaves t at 1e16 and a body already past a face gets a negative t; neither is
    // moved.
    if(t >= 0 && t < 1e15f) body.position = vadd(body.position, vscale(dir, t));
}
