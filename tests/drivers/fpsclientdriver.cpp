// A headless fps client of our own engine, played from lines on standard
// input, for the end-to-end tests against the real dedicated server: one
// engine (one world, one game client) per process. Everything the engine
// prints goes to standard output, a line at a time.
//
// Each line is a script statement ("connect 127.0.9.2", "name Ann", "say hi",
// "mode 1", "map e2e", "sendmap", "getmap", "edittoggle", "entedit ...") or
// one of the driver's own commands:
//   .report                      prints "me ..." and one "player ..." line a
//                                known remote player, then "end report"
//   .place x y z yaw             puts the local player there, standing still
//   .aim cn                      the crosshair follows player cn ("-1": none)
//   .attack 0|1                  holds or releases the trigger
//   .select ox oy oz sx sy sz grid orient
//                                the edit selection (a box, no entity)
//   .editface dir mode | .editmat mat | .flip | .rotate dir
//                                the edit on the selection, handed to the
//                                game client as the editor's own are
//   .sendedits 0|1               with 0 the edits above change only this world
//   .selectent i                 selects entity i for "entedit"
//   .newent type a1 a2 a3 a4 [x y z]
//                                a new entity where the local player stands
//                                (or at x y z), dropped to the floor
//   .newmap size                 a new map of 2^size units, its lower half solid
//   .save name                   the world saved with the map writer
//   .quit                        ends the program
#include <SDL.h>
#include <enet/enet.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shared/command.h"
#include "shared/console.h"
#include "engine/net/client.h"
#include "engine/net/server.h"
#include "engine/world/world.h"
#include "engine/world/mapfile.h"
#include "games/fps/fpsclient.h"

namespace
{
fpsclient *game = nullptr;
int aimed = -1;
bool sendedits = true;
bool quitting = false;

void report()
{
    fpsplayer *me = game->player1;
    printf("me cn=%d name=%s pos=%.1f,%.1f,%.1f frags=%d state=%d health=%d life=%d map=%s mode=%d\n",
           game->cc.clientnum, me->name, me->position.x, me->position.y, me->position.z, me->frags, int(me->state),
           me->health, me->lifesequence, game->mapname, game->gamemode);
    for(int i = 0; i < game->players.length(); i++)
    {
        fpsplayer *d = game->players[i];
        if(!d) continue;
        printf("player cn=%d name=%s pos=%.1f,%.1f,%.1f frags=%d state=%d life=%d\n", i, d->name, d->position.x,
               d->position.y, d->position.z, d->frags, int(d->state), d->lifesequence);
    }
    printf("end report\n");
}

selection selected()
{
    return cursel;
}

void drivercommand(const char *line)
{
    char word[32] = "";
    int n = 0;
    if(sscanf(line, ".%31s %n", word, &n) < 1) return;
    const char *rest = line + n;
    std::string w = word;
    if(w == "report") report();
    else if(w == "place")
    {
        float x = 0, y = 0, z = 0, yaw = 0;
        sscanf(rest, "%f %f %f %f", &x, &y, &z, &yaw);
        fpsplayer *me = game->player1;
        me->position = vec3{x, y, z};
        me->velocity = me->gravity = vec3{0, 0, 0};
        me->yaw = yaw;
        me->pitch = 0;
        me->move = me->strafe = 0;
    }
    else if(w == "aim") aimed = atoi(rest);
    else if(w == "attack") game->setattacking(atoi(rest) != 0);
    else if(w == "select")
    {
        selection s = {};
        s.ent = -1;
        sscanf(rest, "%d %d %d %d %d %d %d %d", &s.origin.x, &s.origin.y, &s.origin.z, &s.size.x, &s.size.y, &s.size.z,
               &s.grid, &s.orient);
        cursel = s;
        havesel = true;
    }
    else if(w == "sendedits") sendedits = atoi(rest) != 0;
    else if(w == "selectent")
    {
        cursel.ent = atoi(rest);
    }
    else if(w == "editface")
    {
        int dir = 0, mode = 0;
        sscanf(rest, "%d %d", &dir, &mode);
        selection s = selected();
        pushfaces(dir, mode, s, sendedits);
    }
    else if(w == "editmat")
    {
        selection s = selected();
        editmaterial(atoi(rest), s, sendedits);
    }
    else if(w == "flip")
    {
        selection s = selected();
        flipselection(s, sendedits);
    }
    else if(w == "rotate")
    {
        selection s = selected();
        rotateselection(atoi(rest), s, sendedits);
    }
    else if(w == "newent")
    {
        int type = 0, a[4] = {0, 0, 0, 0};
        float x, y, z;
        // placed where the local player stands, unless a place is given
        if(sscanf(rest, "%d %d %d %d %d %f %f %f", &type, &a[0], &a[1], &a[2], &a[3], &x, &y, &z) == 8)
            game->player1->position = vec3{x, y, z};
        printf("new entity %d\n", placenewentity(type, a[0], a[1], a[2], a[3]));
    }
    else if(w == "newmap") createnewmap(atoi(rest), true);
    else if(w == "save") writemapfile(rest, false);
    else if(w == "quit") quitting = true;
    else printf("unknown driver command %s\n", word);
}

// Lines waiting on standard input, each run as it completes.
void readinput()
{
    static std::string pending;
    pollfd p = {0, POLLIN, 0};
    while(poll(&p, 1, 0) > 0)
    {
        char buffer[4096];
        ssize_t got = read(0, buffer, sizeof(buffer));
        if(got <= 0)
        {
            quitting = true;
            return;
        }
        pending.append(buffer, size_t(got));
        size_t end;
        while((end = pending.find('\n')) != std::string::npos)
        {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if(line.empty()) continue;
            if(line[0] == '.') drivercommand(line.c_str());
            else runscript(line.c_str());
            fflush(stdout);
        }
    }
}
}

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if(SDL_Init(SDL_INIT_TIMER | SDL_INIT_NOPARACHUTE) < 0) fatalerror("Unable to initialize SDL: ", SDL_GetError());
    if(enet_initialize() < 0) fatalerror("Unable to initialise network module", "");
    startserver(false);
    game = dynamic_cast<fpsclient *>(gameclient);
    if(!game)
    {
        printf("no fps client\n");
        return EXIT_FAILURE;
    }
    localplayer = game->player1;
    // the map every client starts on, loaded before any connection
    if(argc > 1) readmapfile(argv[1]);
    printf("driver ready\n");

    Uint32 start = SDL_GetTicks(), last = start;
    while(!quitting)
    {
        readinput();
        SDL_Delay(5);
        Uint32 now = SDL_GetTicks();
        int elapsed = int(now - last);
        if(elapsed <= 0) continue;
        last = now;
        frametime = elapsed;
        enginemillis = int(now - start) + 1;
        vec3 crosshair = game->player1->position;
        if(aimed >= 0 && game->players.inrange(aimed) && game->players[aimed])
            crosshair = game->players[aimed]->position;
        game->frameupdate(crosshair, elapsed, enginemillis);
        fflush(stdout);
    }
    closeconnection(true, false);
    // the undo history holds its records by pointers the array's release at
    // exit would drop: they go first
    pruneundos(0);
    freecopybuffer(localcopybuffer);
    fflush(stdout);
    return EXIT_SUCCESS;
}
