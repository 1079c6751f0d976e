// The fps client's own work per frame with 32 players and 150 monsters: the
// whole frame update and the monster step alone, set beside the 1 ms a frame
// may take. The world is empty, so ray casts and the physics cost what they
// cost in open space. Then, on a floor: the monster step with the physics
// beside the same number of bare movebody calls on the same bodies, and a
// shotgun shot beside its 20 ray casts alone. Prints figures only; asserts
// nothing.
#include <chrono>
#include <cstdio>

#include "shared/console.h"
#include "engine/render/render.h"
#include "engine/world/physics.h"
#include "games/fps/fpsclient.h"
#include "games/fps/protocol.h"

namespace
{
    using clock_ = std::chrono::steady_clock;

    double seconds(clock_::time_point since) { return std::chrono::duration<double>(clock_::now() - since).count(); }
}

int main()
{
    worldheader.worldextent = 1024;
    fpsclient *client = new fpsclient();
    gameclient = client;
    gameentities = &client->ents;
    localplayer = client->player1;
    client->gamemode = MODE_SP;
    seedrandom(4357);

    fpsplayer &me = *client->player1;
    me.position = vec3{512, 512, 512};
    client->cc.clientnum = 0;
    for(int cn = 1; cn < 32; cn++)
    {
        fpsplayer *p = client->playerbyclientnum(cn);
        p->position = vec3{float(100 + cn * 25), 300, 512};
    }
    for(int i = 0; i < 150; i++)
    {
        fpsmonster *m = new fpsmonster(*client, i % NUMMONSTERTYPES, i * 7 % 360, M_HOME, 0, true);
        m->position = vec3{float(100 + (i % 15) * 55), float(600 + (i / 15) * 35), 512};
        client->monsters.monsters.add(m);
    }
    client->monsters.total = 150;

    const int frames = 2000;
    vec3 target = {512, 900, 505};
    int now = 0;
    clock_::time_point start = clock_::now();
    for(int f = 0; f < frames; f++)
    {
        me.health = me.maxhealth = 1000000000;
        me.attacking = true;
        me.ammo[me.gunselect] = 1000000;
        for(fpsplayer *p : client->players)
            if(p) p->lastupdate = now;
        // Everybody stays alive, so every frame does the full work.
        for(fpsmonster *m : client->monsters.monsters) m->health = 1000000000;
        now += 16;
        client->frameupdate(target, 16, now);
        client->cc.messages.shrink(0);
    }
    double frame = seconds(start) / frames * 1000;

    start = clock_::now();
    for(int f = 0; f < frames; f++)
    {
        now += 16;
        client->gameclock = now;
        client->monsters.updatemonsters(16);
    }
    double step = seconds(start) / frames * 1000;

    int alive = 0;
    for(fpsmonster *m : client->monsters.monsters) alive += m->state == LIFE_ALIVE;
    printf("fps client frame, 32 players, 150 monsters (%d alive at the end): %.4f ms a frame; goal 1 ms\n", alive,
           frame);
    printf("monster step alone, 150 monsters: %.4f ms a frame; goal 1 ms\n", step);

    // A floor at z 512 under the whole world; the physics runs 16 ms a frame.
    freechildren(octreeroot);
    octreeroot = allocchildren(emptyedges);
    for(int i = 0; i < 4; i++) setedges(octreeroot[i], solidedges);
    updatevisiblefaces(octreeroot, ivec3{0, 0, 0}, worldheader.worldextent / 2);
    frametime = 16;
    me.position = vec3{512, 512, 512 + me.eyeheight};
    me.attacking = false;
    growarray<fpsmonster *> &monsters = client->monsters.monsters;
    for(int i = 0; i < monsters.length(); i++)
    {
        fpsmonster &m = *monsters[i];
        m.position = vec3{float(100 + (i % 15) * 55), float(600 + (i / 15) * 35), 512 + m.eyeheight + 1};
        m.state = LIFE_ALIVE;
        m.aistate = M_HOME;
        m.health = 1000000000;
    }

    // The two loops take turns in rounds, so both see the bodies in the same
    // places; the bare calls move the monsters as their step would.
    const int rounds = 20, perround = 100;
    double withai = 0, bare = 0;
    for(int r = 0; r < rounds; r++)
    {
        start = clock_::now();
        for(int f = 0; f < perround; f++)
        {
            now += 16;
            client->gameclock = now;
            physicsframe();
            client->monsters.updatemonsters(16);
        }
        withai += seconds(start);
        start = clock_::now();
        for(int f = 0; f < perround; f++)
        {
            now += 16;
            client->gameclock = now;
            physicsframe();
            for(fpsmonster *m : monsters)
            {
                m->move = 1;
                movebody(*m, 2, false);
            }
        }
        bare += seconds(start);
    }
    printf("monster step with physics, 150 monsters on a floor: %.4f ms a frame; reference: 150 bare movebody "
           "calls %.4f ms\n",
           withai / (rounds * perround) * 1000, bare / (rounds * perround) * 1000);

    // The shotgun at a point of the floor 200 away, through the whole shot
    // (every body tested against each ray, effects and the queued message),
    // beside casting the same 20 rays alone. Effects are cleared between
    // batches, outside the timing.
    me.gunselect = GUN_SHOTGUN;
    me.quadmillis = 0;
    vec3 floorpoint = {512, 712, 512};
    vec3 from = me.position;
    from.z -= 0.8f;
    const int batches = 50, shots = 100;
    double shot = 0, lone = 0, rays = 0;
    auto fire = [&] {
        clock_::time_point begin = clock_::now();
        for(int k = 0; k < shots; k++)
        {
            me.attacking = true;
            me.gunwait = 0;
            me.ammo[GUN_SHOTGUN] = 1000;
            client->gameclock += 2000;
            client->weapons.fireweapon(&me, floorpoint);
        }
        double spent = seconds(begin);
        client->cc.messages.shrink(0);
        drawparticles(100000);
        return spent;
    };
    for(int b = 0; b < batches; b++)
    {
        shot += fire();
        // The same shot with every other body dead: no body is tested.
        // (The players table keeps a null where no client is.)
        auto setstates = [&](int state) {
            for(int i = 1; i < client->bodycount(); i++)
                if(physbody *body = client->bodyat(i)) body->state = static_cast<unsigned char>(state);
        };
        setstates(LIFE_DEAD);
        lone += fire();
        setstates(LIFE_ALIVE);
        vec3 ends[shotgunrays];
        for(int i = 0; i < shotgunrays; i++) ends[i] = client->weapons.sg[i];
        start = clock_::now();
        for(int k = 0; k < shots; k++)
            for(const vec3 &end : ends)
            {
                vec3 dir = vsub(end, from), hit;
                castrayhit(from, dir, hit, 0, RAY_ENTITIES | RAY_MAPMODELS | RAY_GLASS, 0);
            }
        rays += seconds(start);
    }
    printf("shotgun shot, %d bodies: %.2f us; with no other body alive %.2f us; reference: its %d ray casts alone "
           "%.2f us\n",
           client->bodycount(), shot / (batches * shots) * 1e6, lone / (batches * shots) * 1e6, int(shotgunrays),
           rays / (batches * shots) * 1e6);
    gameclient = nullptr;
    gameentities = nullptr;
    localplayer = nullptr;
    delete client;
    freechildren(octreeroot);
    octreeroot = nullptr;
    return 0;
}
