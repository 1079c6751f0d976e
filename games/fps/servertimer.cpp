// The fps server's periodic rules update: item countdowns, capture scoring,
// ban expiry, the master announcement, the game clock with its minute
// announcements and the end of a game, and the intermission that ends with
// a request for the next map.
//
// Times are whole seconds since the epoch. Each call may see the same second
// as the one before (the scanner ticks every loop pass), so everything that
// counts elapsed time does nothing for a repeated second.
#include "games/fps/fpsserver.h"

#include "engine/net/server.h"

namespace
{
    enum
    {
        // while a game is over the clock's map end lies this far ahead, so
        // the clock stays silent until the next map change
        overmapendseconds = 1000
    };

    // The client asked for the next map: the first joined client that is not
    // a restricted spectator (a restricted spectator's client may never
    // answer), else the first joined client.
    clientrecord *nextmapchooser(growarray<clientrecord *> &clients)
    {
        for(clientrecord *ci : clients)
        {
            if(!ci->spectator || ci->master) return ci;
        }
        return clients.empty() ? nullptr : clients[0];
    }
}

void fpsserver::servertick(int seconds)
{
    int elapsed = saturateint((long long)seconds - lastsecond);
    itemtick(elapsed);
    if(iscapturemode(gamemode)) capture.capturetick(seconds, elapsed);

    lastsecond = seconds;

    // bans leave oldest first, each bantime seconds after it was made
    while(!bans.empty() && (long long)bans[0].time + bantime < lastsecond) bans.remove(0);

    if(masterchanged)
    {
        masterchanged = false;
        sendintpair(true, -1, MSG_CURRENTMASTER, currentmaster);
    }

    // The clock runs in every mode above coop editing, and in mode 0 while a
    // remote client is connected. It announces the minutes still left,
    // rounded up, and handles at most one minute per call, so after a pause
    // it catches up one minute per call.
    if(gamemode > MODE_COOPEDIT || (gamemode == MODE_FFA && hasremoteclients()))
    {
        int minutes = minutesleft;
        if((long long)mapend - 60LL * minutes < seconds)
        {
            if(minutes > 0)
            {
                minutesleft = minutes - 1;
                sendintpair(true, -1, MSG_TIMELEFT, minutes);
            }
            else if(minutes == 0) startintermission();
        }
    }

    if(intermissionend && intermissionend < seconds)
    {
        intermissionend = 0;
        if(clientrecord *chooser = nextmapchooser(clients))
        {
            sendintpair(true, chooser->clientnum, MSG_MAPREQUEST, 0);
            mapreload = true;
        }
        // with nobody to ask, no map runs any more
        if(!mapreload) mapname[0] = '\0';
    }
}

void fpsserver::startintermission()
{
    minutesleft = -1;
    intermissionend = saturateint((long long)lastsecond + intermissionseconds);
    mapend = saturateint((long long)lastsecond + overmapendseconds);
    sendintpair(true, -1, MSG_TIMELEFT, 0);
}
