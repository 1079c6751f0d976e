// The physics step: a frame's time cut into steps of minframetime, and per
// step a body's keys, maximum speed and floor turned into velocity and
// gravity and a collision-checked move split into sub-moves, with stepping
// up, sliding along walls and slopes, and the jump, landing and water events
// the game hears through igameclient::onphysicsevent.
#include "engine/world/physics.h"
#include "command.h"
#include "console.h"
#include "igame.h"

// Once a frame physicsframe sets the step count and marks the body grid stale; it has to run
// before movebody, which repeats movebodystep that many times. A step updates velocity and
// gravity, then hands their sum over the step's time to move as a displacement. There collidemove
// leaves its contact in the shared collisionresult, and trystepup, findfloor and switchfloor
// settle what the body stands on. The body's motionstate, floor, gravity and timeinair carry over
// and steer the next step.
VARIABLE(minframetime, 5, 10, 20);
VARIABLEP(maxroll, 0, 3, 20);

int physicsframes = 0;
int physicsrest = 0;

static void physicsevent(physbody &body, bool local, int floorlevel, int waterlevel)
{
    if(gameclient) gameclient->onphysicsevent(&body, local, floorlevel, waterlevel);
}

// The material of the leaf holding the truncated point, raised by up units.
static int materialat(const vec3 &p, int up)
{
    if(!octreeroot || worldheader.worldextent <= 0) return MAT_AIR;
    // Summed in 64 bits because truncint can return 2147483647, where one unit more would overflow
    // an int.
    long long z = static_cast<long long>(truncint(p.z)) + up;
    if(z > 0x7FFFFFFF) z = 0x7FFFFFFF;
    return findnode(truncint(p.x), truncint(p.y), static_cast<int>(z), 0).material;
}

void physicsframe()
{
    // A frame shorter than a step still gets one step, which movebody makes frametime long;
    // physicsrest stays untouched until a longer frame.
    if(frametime < minframetime) physicsframes = 1;
    else
    {
        // With minframetime 10, a rest of 7 and a frame of 16 ms the total is 23: two steps run
        // and 3 ms carry over.
        long long total = static_cast<long long>(frametime) + physicsrest;
        physicsframes = static_cast<int>(total / minframetime);
        physicsrest = static_cast<int>(total - static_cast<long long>(physicsframes) * minframetime);
    }
    clearbodycache();
}

// Turns d and velocity onto a new floor, and gravity with them.
static void switchfloor(physbody &body, vec3 &d, bool landing, const vec3 &floor)
{
    // Gravity is rebuilt only when the body comes from a fall or a slope. The old motionstate is
    // read here and below, so callers assign the new one after this call.
    if(landing && (body.motionstate == MOTION_FALL || body.floor.z < floorslope))
    {
        if(floor.z < floorslope)
        {
            float glength = vlength(body.gravity);
            float flat = floor.x * floor.x + floor.y * floor.y;
            if(glength > 0.0001f && flat > 0)
            {
                // This c makes n perpendicular to the floor normal, so gravity points down along
                // the slope while its z part stays as it was.
                float c = -body.gravity.z * floor.z / flat;
                vec3 n = {floor.x * c, floor.y * c, body.gravity.z};
                bool samefloor = floor.x == body.floor.x && floor.y == body.floor.y && floor.z == body.floor.z;
                if(body.motionstate != MOTION_FALL && samefloor) body.gravity = n;
                else
                {
                    // The more squarely gravity hits the slope, the less survives: gravity (0, 0,
                    // -10) on floor (0.6, 0, 0.8) gives k = 0.2, so a length of 2 is left, as
                    // (1.6, 0, -1.2). Staying on the same slope skips this loss, or it would recur
                    // with each move.
                    float k = vdot(body.gravity, floor) / glength + 1;
                    float magnitude = k < 1 ? glength * k : glength;
                    float nlength = vlength(n);
                    if(nlength > 0) body.gravity = vscale(n, magnitude / nlength);
                }
            }
        }
        else
        {
            // On level ground gravity is dropped, but a body still rising on balance keeps the
            // remainder as velocity, so a jump is not cut off.
            if(body.velocity.z + body.gravity.z > 0) body.velocity = vadd(body.velocity, body.gravity);
            else if(body.velocity.z > 0) body.velocity.z = 0;
            body.gravity = vec3{0, 0, 0};
        }
    }
    bool turn;
    switch(body.motionstate)
    {
        case MOTION_SLIDE: turn = landing; break;
        case MOTION_FALL: turn = landing && floor.z < 1; break;
        case MOTION_FLOAT: turn = false; break;
        // A body on a floor turns only if d ran along the old floor, within about half a degree.
        // This applies without a landing too, so walking over an edge levels the motion out.
        default:
        {
            float length = vlength(d);
            turn = length > 0 && std::fabs(vdot(d, body.floor)) / length < 0.01f;
            break;
        }
    }
    if(!turn) return;
    // Solving for z below divides by floor.z and would turn nearly all motion vertical on so steep
    // a face, so only the horizontal push into it is removed.
    if(floor.z > 0 && floor.z < 0.2f)
    {
        float dd = vdot(d, floor), vd = vdot(body.velocity, floor);
        d.x -= floor.x * dd;
        d.y -= floor.y * dd;
        body.velocity.x -= floor.x * vd;
        body.velocity.y -= floor.y * vd;
        return;
    }
    if(floor.z == 0) return;
    vec3 *vectors[2] = {&d, &body.velocity};
    for(vec3 *v : vectors)
    {
        float length = vlength(*v);
        // The new z puts the vector in the floor plane and the rescaling keeps its speed: (1, 0,
        // 0) on floor (-0.6, 0, 0.8) becomes (0.8, 0, 0.6).
        v->z = -(v->x * floor.x + v->y * floor.y) / floor.z;
        float newlength = vlength(*v);
        if(newlength > 0) *v = vscale(*v, length / newlength);
    }
}

static bool trystepup(physbody &body, vec3 &d, float height)
{
    vec3 old = body.position;
    // The body must fit at the far end of the move, raised by the step height. A climb already
    // under way passed this test when it began.
    if(body.motionstate != MOTION_STEPUP)
    {
        body.position = vadd(old, d);
        body.position.z += height + 0.1f;
        if(!collidemove(body, vec3{0, 0, 0}, 0))
        {
            body.position = old;
            return false;
        }
    }
    body.position = old;
    // The climb goes straight up by the length of d without moving forward, so a high step takes
    // several moves at the body's own speed.
    body.position.z += vlength(d);
    if(collidemove(body, vec3{0, 0, 1}, 0))
    {
        if(body.motionstate == MOTION_FALL)
        {
            body.timeinair = 0;
            body.floor = vec3{0, 0, 1};
            switchfloor(body, d, true, vec3{0, 0, 1});
        }
        body.motionstate = MOTION_STEPUP;
        return true;
    }
    body.position = old;
    return false;
}

// Looks for a floor in order of preference: just under the feet, then the obstacle itself if it
// can be stood on, then a wider probe. The position is restored on every path. On false, floor may
// still hold a face too steep to stand on, which move uses for sliding.
static bool findfloor(physbody &body, bool collided, const vec3 &obstacle, bool &slide, vec3 &floor)
{
    vec3 old = body.position;
    bool found = false;
    body.position.z -= 0.1f;
    if(!collidemove(body, vec3{0, 0, -1}, body.motionstate == MOTION_SLOPE ? steepslope : floorslope))
    {
        floor = collisionresult.wall;
        body.position = old;
        return true;
    }
    if(collided && obstacle.z >= steepslope)
    {
        floor = obstacle;
        slide = false;
        body.position = old;
        return true;
    }
    if(body.motionstate == MOTION_STEPUP || body.motionstate == MOTION_SLIDE)
    {
        if(!collidemove(body, vec3{0, 0, -1}, 0) && collisionresult.wall.z > 0)
        {
            floor = collisionresult.wall;
            found = floor.z > steepslope;
        }
    }
    else
    {
        // Reaching a further radius down keeps a body walking downhill on the slope instead of
        // starting a fall at each move.
        body.position.z -= body.radius;
        if(body.motionstate > MOTION_SLIDE && body.floor.z < 1 && !collidemove(body, vec3{0, 0, -1}, 0))
        {
            floor = collisionresult.wall;
            found = floor.z >= steepslope && floor.z < 1;
        }
    }
    if(collided && (!found || floor.z < obstacle.z)) floor = obstacle;
    body.position = old;
    return found;
}

bool move(physbody &body, vec3 &d)
{
    vec3 old = body.position;
    body.position = vadd(body.position, d);
    bool collided = false;
    vec3 obstacle = {0, 0, 0};
    if(collidemove(body, d, 0))
    {
        // A player already inside something may keep moving and so get out; other kinds are put
        // back.
        if(collisionresult.inside && body.kind != BODY_PLAYER)
        {
            body.position = old;
            if(body.kind == BODY_MONSTER) body.blocked = 1;
            return false;
        }
    }
    else
    {
        if(body.kind == BODY_SIMPLE) return false;
        // Copied now because the probes below overwrite collisionresult.
        obstacle = collisionresult.wall;
        bool steppeddown = false;
        float f = body.floor.z;
        // Away from a slope or floor, a step up is tried only if ground lies within reach below;
        // otherwise a body could climb walls in mid-air.
        if(body.motionstate != MOTION_SLOPE && body.motionstate != MOTION_FLOOR)
        {
            float s = body.motionstate < MOTION_SLOPE || body.floor.z >= 1 ? stepheight : body.radius + 0.1f;
            body.position = vec3{old.x, old.y, old.z - s};
            bool blocked = !collidemove(body, vec3{0, 0, -1}, steepslope);
            f = collisionresult.wall.z;
            if(!(blocked && (body.motionstate == MOTION_STEPUP || collisionresult.wall.z == 1)))
            {
                body.position = old;
                collided = true;
                steppeddown = true;
            }
        }
        if(!steppeddown)
        {
            body.position = old;
            float height = f >= 1 ? stepheight : body.radius + 0.1f;
            if(trystepup(body, d, height)) return true;
            collided = true;
        }
    }

    bool slide = collided && obstacle.z < 1;
    vec3 floor = {0, 0, 0};
    bool found = findfloor(body, collided, obstacle, slide, floor);
    if(slide)
    {
        // Only a downward-facing obstacle met off the ground keeps its z, so walls never push the
        // body up. With obstacle (-1, 0, 0), d = (3, 4, 0) becomes (0, 4, 0), and the caller
        // repeats the move with it.
        float w = body.motionstate < MOTION_SLOPE ? (obstacle.z < 0 ? obstacle.z : 0) : 0;
        vec3 n = {obstacle.x, obstacle.y, w};
        d = vsub(d, vscale(n, vdot(obstacle, d)));
        body.velocity = vsub(body.velocity, vscale(n, vdot(obstacle, body.velocity)));
        if(body.kind == BODY_MONSTER) body.blocked = 1;
    }
    if(!found)
    {
        if(floor.z > 0 && floor.z < steepslope)
        {
            switchfloor(body, d, true, floor);
            if(body.timeinair > 0) body.timeinair = 0;
            body.motionstate = MOTION_SLIDE;
            body.floor = floor;
        }
        else
        {
            switchfloor(body, d, false, vec3{0, 0, 1});
            body.motionstate = MOTION_FALL;
        }
    }
    else
    {
        // For a simple body touching a floor means stopping; settleonfloor ends its drop on this
        // result.
        if(body.kind == BODY_SIMPLE) return false;
        if(body.motionstate == MOTION_FALL)
        {
            body.timeinair = 0;
            // The fall speed is cleared before switchfloor, which would otherwise turn it into
            // speed along the floor.
            if(d.z < 0) body.velocity.z = d.z = 0;
        }
        switchfloor(body, d, true, floor);
        body.motionstate = floor.z < floorslope ? MOTION_SLOPE : MOTION_FLOOR;
        body.floor = floor;
    }
    return !collided;
}

static void modifyvelocity(physbody &body, bool local, bool water, bool floating, int ms)
{
    if(!floating)
    {
        bool airborne = body.motionstate < MOTION_SLOPE;
        if(airborne && !water) body.timeinair += ms;
        // Clearing the air time here also keeps movebodystep from reporting a hard landing after a
        // fall into water.
        if(water && body.timeinair > 0)
        {
            body.timeinair = 0;
            body.velocity.z = 0;
        }
        // A jump pressed in the air stays pending until the body has a floor or is in water.
        if((!airborne || water) && body.jumping)
        {
            body.jumping = 0;
            body.velocity.x *= jumpboost;
            body.velocity.y *= jumpboost;
            body.velocity.z = jumpspeed;
            if(water)
            {
                body.velocity.x *= 0.125f;
                body.velocity.y *= 0.125f;
            }
            physicsevent(body, local, 1, 0);
        }
    }
    else if(body.jumping)
    {
        body.jumping = 0;
        body.velocity.z = jumpspeed;
    }

    vec3 m = {0, 0, 0};
    if(body.move || body.strafe)
    {
        anglestodirection(body.yaw, body.pitch, body.move, body.strafe, m,
                          floating || water || body.kind == BODY_SIMPLE);
        // The direction is tilted along the floor so that walking neither digs in nor lifts off; a
        // swimmer is only ever tilted upwards.
        if(!floating && body.motionstate > MOTION_FALL && body.floor.z != 0)
        {
            float z = -(m.x * body.floor.x + m.y * body.floor.y) / body.floor.z;
            if(!water)
            {
                if(body.floor.z >= 0.2f) m.z = z;
            }
            else if(z > m.z) m.z = z;
        }
        float length = vlength(m);
        if(length > 0) m = vscale(m, 1 / length);
    }
    // Each step closes 1/f of the gap to the wanted velocity. On a floor with ms 10, f is 12, so a
    // twelfth; in the air it is 60, so control is much weaker. ms must not be zero.
    float friction = water && !floating ? 20.0f : (!floating && body.motionstate < MOTION_SLOPE ? 30.0f : 6.0f);
    float f = friction / ms * 20.0f;
    body.velocity = vscale(vadd(vscale(body.velocity, f - 1), vscale(m, body.maxspeed)), 1 / f);
}

static void modifygravity(physbody &body, bool water, float secs)
{
    vec3 g = {0, 0, 0};
    if(body.motionstate == MOTION_FALL) g.z = -200 * secs;
    else if(body.floor.z < floorslope)
    {
        // The pull grows with steepness: none at normal z 0.867, half at 0.6835, full from 0.5
        // down. The vector built from it runs along the slope.
        float k = (floorslope - body.floor.z) / slopegravityspan;
        if(k > 1) k = 1;
        float big = 200 * secs * k;
        float flat = body.floor.x * body.floor.x + body.floor.y * body.floor.y;
        float c = flat > 0 ? body.floor.z * big / flat : 0;
        g = vec3{body.floor.x * c, body.floor.y * c, -big};
    }
    // Gravity adds up over the steps out of water. In water it is set afresh, so an idle body
    // sinks at a steady rate and one with keys held does not sink.
    if(!water) body.gravity = vadd(body.gravity, g);
    else body.gravity = !body.move && !body.strafe ? vscale(g, 4) : vec3{0, 0, 0};
}

bool movebodystep(physbody &body, int moveres, bool local, int ms)
{
    // A step of no time changes nothing (the first frame has frametime 0).
    if(ms <= 0) return true;
    bool water = materialat(body.position, 0) == MAT_WATER;
    bool floating = (editactive && local) || body.state == LIFE_EDITING || body.state == LIFE_SPECTATOR;
    float secs = ms / 1000.0f;

    modifyvelocity(body, local, water, floating, ms);
    if(!floating && body.kind != BODY_SIMPLE) modifygravity(body, water, secs);

    vec3 d = body.velocity;
    if(water && !floating && body.kind != BODY_SIMPLE) d = vscale(d, 0.5f);
    d = vscale(vadd(d, body.gravity), secs);
    body.blocked = 0;
    body.moving = 1;

    if(!floating)
    {
        int t0 = body.timeinair;
        if(moveres < 1) moveres = 1;
        d = vscale(d, 1.0f / moveres);
        int failures = 0;
        for(int i = 0; i < moveres; i++)
        {
            if(move(body, d)) continue;
            if(body.kind == BODY_SIMPLE) return false;
            // The first four failures repeat the same sub-move with the d that move has adjusted,
            // later ones use it up, so there are at most moveres + 4 calls.
            if(++failures <= 4) i--;
        }
        // Landing is reported only after more than 800 ms in the air.
        if(t0 > 800 && body.timeinair == 0) physicsevent(body, local, -1, 0);
    }
    else
    {
        if(body.motionstate != MOTION_FLOAT)
        {
            body.motionstate = MOTION_FLOAT;
            body.timeinair = 0;
            body.gravity = vec3{0, 0, 0};
        }
        body.position = vadd(body.position, d);
    }

    // Cells already filled this frame would otherwise miss the body at its new place.
    if(body.state == LIFE_ALIVE) updatebodycell(body);
    if(body.timeinair == 0 && body.motionstate > MOTION_SLOPE && vdot(body.velocity, body.velocity) < 0.0001f &&
       viszero(body.gravity))
        body.moving = 0;

    // Without strafing the roll decays towards level: a 10 ms step divides it by about 1.13.
    if(!body.strafe) body.roll = body.roll / (std::sqrt(static_cast<float>(ms)) / 25 + 1);
    else
    {
        body.roll += body.strafe * ms / -30.0f;
        if(body.roll > maxroll) body.roll = static_cast<float>(maxroll);
        if(body.roll < -maxroll) body.roll = static_cast<float>(-maxroll);
    }

    if(body.kind == BODY_SIMPLE) return true;
    // Sampled one unit above the position and compared with the stored inwater, so each crossing
    // of the surface is reported once.
    bool wet = materialat(body.position, 1) == MAT_WATER;
    if(!body.inwater && wet) physicsevent(body, local, 0, -1);
    if(body.inwater && !wet) physicsevent(body, local, 0, 1);
    body.inwater = wet;
    return true;
}

void movebody(physbody &body, int moveres, bool local)
{
    int ms = frametime < minframetime ? frametime : minframetime;
    for(int i = 0; i < physicsframes; i++) movebodystep(body, moveres, local, ms);
    if(body.position.z < 0 && body.state == LIFE_ALIVE && gameclient) gameclient->worlddamage(&body, 400);
}
