// Map votes and the map change that starts every new game.
//
// A MSG_MAPCHANGE takes effect at once when no map runs or when the server
// has asked for the next map; while a game runs it is the sender's vote,
// which passes when the yes votes outnumber the no votes, or when the master
// makes it under a master mode above 0.
#include "games/fps/fpsserver.h"

#include "engine/net/server.h"

namespace
{
    // Spectators that are not the master have no vote.
    bool isvoter(const clientrecord &ci)
    {
        return !ci.spectator || ci.master;
    }

    // A yes for the request: a pending vote for exactly this map and mode.
    bool votesfor(const clientrecord &ci, const char *map, int mode)
    {
        return ci.mapvote[0] && !strcmp(ci.mapvote, map) && ci.modevote == mode;
    }
}

// MSG_MAPCHANGE: string map name, int mode.
bool fpsserver::handlemapchange(int sender, clientrecord *ci, wirereader &p)
{
    char map[maxwirestring];
    unpackstring(map, p);
    int mode = unpackint(p);
    // a message cut off by the end of the packet is not acted on: the
    // packet is overread and its sender is dropped by the caller
    if(p.overread() || !ci) return true;

    if(!ci->local && !isremotemode(mode)) mode = MODE_FFA;

    if(!mapname[0] || mapreload)
    {
        changemap(sender, map, mode);
        return true;
    }

    if(!isvoter(*ci)) return false;

    copyfixed(ci->mapvote, map);
    ci->modevote = mode;

    // the vote as stored (cut to a fixedstring) is what every voter compares
    const char *request = ci->mapvote;
    int yes = 0, no = 0;
    for(clientrecord *voter : clients)
    {
        if(!isvoter(*voter)) continue;
        if(votesfor(*voter, request, mode)) yes++;
        else no++;
    }

    if(yes == 1 && no == 0)
    {
        changemap(sender, map, mode);
        return true;
    }

    fixedstring text;
    formatfixed(text, "%s suggests %s on map %s (select map to vote)", ci->name, modename(mode), map);
    broadcasttext(text);

    if(yes > no) broadcasttext("vote passed by majority");
    else if(ci->master && mastermode > MM_OPEN) broadcasttext("vote passed by master");
    else return false;

    for(clientrecord *voter : clients) voter->mapvote[0] = '\0';
    changemap(sender, map, mode);
    return true;
}

// Starts a new game: the mode's clock, an empty item list and capture state,
// no kept scores, and every player without a position until it reports
// again. The requester learns the change from the server; everybody else
// from its relayed request.
void fpsserver::changemap(int cn, const char *map, int mode)
{
    mapreload = false;
    gamemode = mode;
    minutesleft = gameminutes(mode);
    mapend = saturateint((long long)lastsecond + 60LL * minutesleft);
    intermissionend = 0;
    copyfixed(mapname, map);

    items.shrink(0);
    capture.clearbases();
    capture.scores.shrink(0);
    needitemlist = true;
    needbaselist = iscapturemode(mode);
    keptscores.shrink(0);

    for(clientrecord *ci : clients)
    {
        ci->position = nowhere;
        ci->state = -1;
    }

    sendformatted(true, cn, "isi", MSG_MAPCHANGE, mapname, mode);
}
