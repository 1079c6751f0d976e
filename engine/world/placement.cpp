// Placing bodies outside the walking physics: a free spot for a body that
// spawns or teleports, dropping an entity onto the floor below it, moving a
// bouncing object (grenades, gibs) and finding a body's floor again after
// its position came from the network.
#include "engine/world/physics.h"
#include "console.h"

void findspawnspot(physbody &body)
{
    body.position.z += body.eyeheight;   // spawn points mark the feet
    const vec3 start = body.position;
    for(int i = 0; i <= 99;)
    {
        if(collidemove(body, vec3{0, 0, 0}, 0) && !collisionresult.inside) return;
        body.position = start;
        for(int axis = 0; axis < 3; axis++) body.position[axis] += static_cast<float>(((randombelow(21) - 10) * i) / 5);
        i++;
    }
    printconsole("can't find entity spawn spot! (%d, %d)", truncint(body.position.x), truncint(body.position.y));
    body.position = start;
}

// The drop height is the module's entitydropheight; the radius of the
// caller's drop box plays no part: the falling body is one unit wide.
void settleonfloor(worldentity &e, float dropheight, const vec3 &radius)
{
    (void)radius;
    vec3 p = e.position();
    if(!insideworld(p)) return;
    const float extent = static_cast<float>(worldheader.worldextent);
    const vec3 down = {0.0001f, 0.0001f, -1};
    if(!(castray(p, down, extent, RAY_GLASS, 0, nullptr) < extent)) return;
    physbody body = {};
    body.position = p;
    body.velocity = vec3{0, 0, -1};
    body.yaw = 270;
    body.maxspeed = 100;
    body.radius = 1;
    body.aboveeye = 1;
    body.eyeheight = dropheight;
    body.motionstate = MOTION_FALL;
    body.state = LIFE_ALIVE;
    body.kind = BODY_SIMPLE;
    body.moving = 1;
    // An entity buried in solid geometry finds no face to stop on and would
    // fall out through the bottom of the world: it stays where it is.
    for(int i = 0; i < worldheader.worldextent; i++)
    {
        vec3 d = down;
        if(!move(body, d)) break;
        if(!insideworld(body.position)) return;
    }
    e.setposition(body.position);
}

bool bouncebody(physbody &body, float secs, float elasticity, float waterfriction)
{
    bool water = octreeroot && worldheader.worldextent > 0 &&
                 findnode(truncint(body.position.x), truncint(body.position.y), truncint(body.position.z), 0)
                         .material == MAT_WATER;
    if(water)
    {
        if(body.velocity.z > 0 && body.velocity.z + body.gravity.z < 0) body.velocity.z = 0;
        body.gravity.z = -800 * secs;
        if(waterfriction != 0) body.velocity = vscale(body.velocity, 1 - secs / waterfriction);
    }
    else body.gravity.z -= 200 * secs;

    const bool bouncing = body.motionstate == MOTION_BOUNCE;
    const vec3 start = body.position;
    collisionresult.hitbody = 0;
    for(int attempt = 0; attempt < 2; attempt++)
    {
        vec3 m = vscale(vadd(water ? vscale(body.velocity, 0.5f) : body.velocity, body.gravity), secs);
        body.position = vadd(body.position, m);
        if(collidemove(body, m, 0))
        {
            if(collisionresult.inside)
            {
                body.position = start;
                body.gravity = vscale(body.gravity, -elasticity);
                body.velocity = vscale(body.velocity, -elasticity);
            }
            break;
        }
        if(collisionresult.hitbody) break;
        body.position = start;
        vec3 w = collisionresult.wall;
        vec3 v = vadd(body.velocity, body.gravity);
        float c = vdot(w, v), length = vlength(v);
        // A still object has no speed to lose.
        float k = length > 0 ? 1 + (1 - elasticity) * c / length : 1;
        body.gravity = vscale(body.gravity, k);
        body.velocity = vsub(vscale(body.velocity, k), vscale(w, 2 * elasticity * c));
    }
    if(bouncing) return collisionresult.hitbody != 0;
    if(body.position.x == start.x && body.position.y == start.y && body.position.z == start.z) return true;
    body.motionstate = MOTION_BOUNCE;
    return collisionresult.hitbody != 0;
}

void revalidatefloor(physbody &body)
{
    if(body.motionstate == MOTION_FALL) return;
    body.timeinair = 0;
    const vec3 old = body.position;
    const vec3 down = {0, 0, -1};
    switch(body.motionstate)
    {
        case MOTION_SLOPE:
        case MOTION_FLOOR:
            body.position.z -= 0.1f;
            if(!collidemove(body, down, body.motionstate == MOTION_SLOPE ? steepslope : floorslope))
                body.floor = collisionresult.wall;
            else if(body.motionstate == MOTION_SLOPE)
            {
                body.position.z -= body.radius;
                if(!collidemove(body, down, steepslope)) body.floor = collisionresult.wall;
            }
            break;
        case MOTION_SLIDE:
            body.position.z -= body.radius + 0.1f;
            if(!collidemove(body, down, 0) && collisionresult.wall.z < steepslope) body.floor = collisionresult.wall;
            break;
        case MOTION_STEPUP:
            body.position.z -= 4.2f;
            if(!collidemove(body, down, steepslope)) body.floor = collisionresult.wall;
            break;
        default: break;
    }
    if(body.motionstate > MOTION_FALL && body.floor.z <= 0) body.floor = vec3{0, 0, 1};
    body.position = old;
}
