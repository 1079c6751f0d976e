// The fps client's own work per frame with 32 players and 150 monsters in an
// open map (a floor at z 512 under open space): the whole frame update and the
// monster step alone, set beside the 1 ms a frame may take; the benchmark
// checks that the monsters walked and the shots' rays travelled, and gives no
// figures when they did not. Then the monster step with the physics beside the
// same number of bare movebody calls on the same bodies, and a shotgun shot
// beside the same work done by direct calls: its 21 ray casts, every body
// tested against each ray, its 400 particles and 20 flares. Prints figures
// only; asserts nothing.
#include <chrono>
#include <cstdio>
#include <vector>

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

namespace
{
    // A floor at z 512 under the whole 1024 world, open above.
    void buildopenmap()
    {
        freechildren(octreeroot);
        octreeroot = allocchildren(emptyedges);
        for(int i = 0; i < 4; i++) setedges(octreeroot[i], solidedges);
        updatevisiblefaces(octreeroot, ivec3{0, 0, 0}, worldheader.worldextent / 2);
    }
}

int main()
{
    worldheader.worldextent = 1024;
    buildopenmap();
    frametime = 16;
    fpsclient *client = new fpsclient();
    gameclient = client;
    gameentities = &client->ents;
    localplayer = client->player1;
    client->gamemode = MODE_SP;
    seedrandom(4357);

    fpsplayer &me = *client->player1;
    me.position = vec3{512, 512, 512 + me.eyeheight};
    client->cc.clientnum = 0;
    for(int cn = 1; cn < 32; cn++)
    {
        fpsplayer *p = client->playerbyclientnum(cn);
        p->position = vec3{float(100 + cn * 25), 300, 512 + p->eyeheight};
    }
    std::vector<vec3> starts;
    for(int i = 0; i < 150; i++)
    {
        fpsmonster *m = new fpsmonster(*client, i % NUMMONSTERTYPES, i * 7 % 360, M_HOME, 0, true);
        m->position = vec3{float(100 + (i % 15) * 55), float(600 + (i / 15) * 35), 512 + m->eyeheight + 1};
        starts.push_back(m->position);
        client->monsters.monsters.add(m);
    }
    client->monsters.total = 150;

    const int frames = 2000;
    // a point of the floor 388 units ahead: the player's shots travel there
    vec3 target = {512, 900, 512};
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

    // The figures count only if the world let the bodies move and the rays
    // travel: monsters that walked, the player standing on the floor, and a
    // shot from the eye that reaches the floor point.
    int alive = 0, walked = 0;
    float walkedsum = 0;
    growarray<fpsmonster *> &monsters = client->monsters.monsters;
    for(int i = 0; i < monsters.length(); i++)
    {
        alive += monsters[i]->state == LIFE_ALIVE;
        float d = vdistance(monsters[i]->position, starts[size_t(i)]);
        walked += d > 8;
        walkedsum += d;
    }
    vec3 eye = me.position;
    vec3 aim = vsub(target, eye);
    float aimlength = vlength(aim);
    float reach = castray(eye, vscale(aim, 1 / aimlength), aimlength + 10, RAY_ENTITIES | RAY_MAPMODELS | RAY_GLASS, 0, nullptr);
    printf("open map: %d of 150 monsters walked more than 8 units (%.0f units on average), the player stands at z "
           "%.1f with vertical speed %.1f, a shot's ray reaches %.1f of the %.1f units to the floor point\n",
           walked, walkedsum / 150, me.position.z, me.velocity.z, reach, aimlength);
    if(walked < 75 || me.velocity.z < -50 || reach < aimlength - 1)
    {
        printf("the bodies did not move or the rays did not travel: these figures measure nothing\n");
        return 1;
    }
    printf("fps client frame, 32 players, 150 monsters (%d alive at the end): %.4f ms a frame; goal 1 ms\n", alive,
           frame);
    printf("monster step alone, 150 monsters: %.4f ms a frame; goal 1 ms\n", step);

    me.position = vec3{512, 512, 512 + me.eyeheight};
    me.velocity = vec3{0, 0, 0};
    me.attacking = false;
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
    // the same shot with every other body dead, and beside them the shot's
    // work done by direct calls on the same rays: the aiming cast and the 20
    // spread casts, every live body tested against each ray, 20 particles
    // sprayed and a flare at each end. Effects are cleared between batches,
    // outside the timing.
    me.gunselect = GUN_SHOTGUN;
    me.quadmillis = 0;
    vec3 floorpoint = {512, 712, 512};
    vec3 from = me.position;
    from.z -= 0.8f;
    const int batches = 50, shots = 100;
    const int raymode = RAY_ENTITIES | RAY_MAPMODELS | RAY_GLASS;
    double shot = 0, lone = 0, direct = 0;
    auto clearparticles = [&] {
        client->cc.messages.shrink(0);
        drawparticles(100000);
    };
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
        clearparticles();
        return spent;
    };
    long long bodytests = 0;
    volatile float hitsink = 0;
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
        vec3 aim = unitorzero(vsub(floorpoint, from));
        float aimlength = vdistance(floorpoint, from);
        vec3 behind = vadd(from, vscale(aim, -4));
        start = clock_::now();
        for(int k = 0; k < shots; k++)
        {
            castray(me.position, aim, aimlength, raymode, 0, nullptr);
            for(const vec3 &end : ends)
            {
                vec3 dir = vsub(end, from), hit;
                castrayhit(from, dir, hit, 0, raymode, 0);
                for(int i = 1; i < client->bodycount(); i++)
                {
                    physbody *body = client->bodyat(i);
                    if(!body || body->state != LIFE_ALIVE) continue;
                    bodytests++;
                    if(segmenthitsbody(*body, from, end)) hitsink = hitsink + vdistance(me.position, body->position);
                }
            }
            for(const vec3 &end : ends)
            {
                sprayparticles(0, 20, 250, end);
                addflareparticle(behind, end, 300);
            }
        }
        direct += seconds(start);
        clearparticles();
    }
    printf("shotgun shot, %d bodies: %.2f us; with no other body alive %.2f us; reference: the same work by direct "
           "calls (%d ray casts, %.0f body tests, %d particles, %d flares) %.2f us\n",
           client->bodycount(), shot / (batches * shots) * 1e6, lone / (batches * shots) * 1e6, int(shotgunrays) + 1,
           double(bodytests) / (batches * shots), int(shotgunrays) * 20, int(shotgunrays),
           direct / (batches * shots) * 1e6);
    gameclient = nullptr;
    gameentities = nullptr;
    localplayer = nullptr;
    delete client;
    freechildren(octreeroot);
    octreeroot = nullptr;
    return 0;
}
