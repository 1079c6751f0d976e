// The fps client's own work per frame with 32 players and 150 monsters: the
// whole frame update and the monster step alone, set beside the 1 ms a frame
// may take. The world is empty, so ray casts and the physics cost what they
// cost in open space. Prints figures only; asserts nothing.
#include <chrono>
#include <cstdio>

#include "shared/console.h"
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
    gameclient = nullptr;
    gameentities = nullptr;
    localplayer = nullptr;
    delete client;
    return 0;
}
