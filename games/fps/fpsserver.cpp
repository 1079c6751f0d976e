// The fps server's construction, its client records and server start, and
// its answers about servers: the information record, the compatibility test,
// the server-browser line, its ports and names, and the text broadcast.
#include "games/fps/fpsserver.h"

#include "engine/net/server.h"

// The server core answers an information request with the request's bytes
// followed by this module's record, in a buffer of fixed size.
static_assert(int(maxinforecordbytes) <= int(inforecordroom), "the information record outgrows the server's reply buffer");

const char *const fpsdefaultmaster = "localhost/masterserver/";

clientrecord::clientrecord()
    : clientnum(-1), modevote(0), master(false), spectator(false), local(false), position(nowhere), state(-1)
{
    name[0] = '\0';
    team[0] = '\0';
    mapvote[0] = '\0';
}

void clientrecord::reset()
{
    team[0] = '\0';
    countedat.reset();
    master = false;
    spectator = false;
    local = false;
    position = nowhere;
    state = -1;
    shots = shotpace();
}

fpsserver::fpsserver()
    : needitemlist(true), needbaselist(false), gamemode(0), intermissionend(0), minutesleft(0), mapend(0),
      mapreload(false), lastsecond(0), mastermode(MM_OPEN), currentmaster(-1), masterchanged(false),
      packetdepth(0), pendingmastermode(-1), uploadedmap(nullptr), capture(*this)
{
    serverdesc[0] = '\0';
    mapname[0] = '\0';
    masterpass[0] = '\0';
}

fpsserver::~fpsserver()
{
    if(uploadedmap) fclose(uploadedmap);
}

void *fpsserver::allocclientinfo()
{
    return new clientrecord();
}

void fpsserver::resetclientinfo(void *info)
{
    static_cast<clientrecord *>(info)->reset();
}

// Game mode, timer, master state, bans, kept scores and an uploaded map are
// left as they are.
void fpsserver::onserverstart(const char *description, const char *password)
{
    copyfixed(serverdesc, description ? description : "");
    copyfixed(masterpass, password ? password : "");
    for(clientrecord *ci : clients) ci->mapvote[0] = '\0';
    mapname[0] = '\0';
    items.shrink(0);
    capture.clearbases();
    capture.scores.shrink(0);
}

const char *fpsserver::servergameid()
{
    return "morveltserver";
}

int fpsserver::infoport()
{
    return FPS_INFOPORT;
}

int fpsserver::gameport()
{
    return FPS_GAMEPORT;
}

const char *fpsserver::defaultmasterurl()
{
    return fpsdefaultmaster;
}

// Information record, after the echoed request bytes (packint numbers,
// packstring texts):
//   player count, attribute count (5),
//   protocol, game mode, minutes left, client limit, master mode,
//   map name, description
void fpsserver::writeserverinfo(wirewriter &reply)
{
    packint(reply, clients.length());
    packint(reply, 5);
    packint(reply, FPS_PROTOCOL);
    packint(reply, gamemode);
    packint(reply, minutesleft);
    packint(reply, clientlimit);
    packint(reply, mastermode);
    packstring(mapname, reply);
    packstring(serverdesc, reply);
}

bool fpsserver::entrycompatible(const char *, const char *, const char *, int, const growarray<int> &attributes, int)
{
    return !attributes.empty() && attributes[0] == FPS_PROTOCOL;
}

namespace
{

// Writes a server line from left to right, cut at 259 characters as
// formatfixed cuts it, without a format to parse: on a long server list the
// lines are most of the time of a rebuild.
struct linewriter
{
    char *line;
    int length = 0;

    void text(const char *s)
    {
        while(*s && length < fixedstringsize - 1) line[length++] = *s++;
    }

    // the decimal digits of value, as "%d" writes them
    void number(int value)
    {
        char digits[12];
        int n = 0;
        unsigned int magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
        do digits[n++] = char('0' + magnitude % 10);
        while(magnitude /= 10);
        if(value < 0) digits[n++] = '-';
        while(n > 0 && length < fixedstringsize - 1) line[length++] = digits[--n];
    }

    void bar() { text("|"); }

    void end()
    {
        line[length] = '\0';
        line[fixedstringsize - 1] = '\0';
    }
};

}

// The line shows six fields joined by "|", the field of the sort column
// first; sorting by ping (not shown) or by players puts the players first:
//   column 1:           minutes|players|map|mode|name|description
//   column 2:           map|players|minutes|mode|name|description
//   column 3:           mode|players|minutes|map|name|description
//   any other column:   players|minutes|map|mode|name|description
// players is "%d" of the player count, "%d/%d" with the client limit when the
// reply carried it, followed by " L" or " P" for master modes 2 and 3.
// Attributes a reply did not carry are never read: a missing minutes value
// shows as "?", a missing mode as "unknown", a reply without any attribute as
// a server of unknown protocol.
void fpsserver::formatserverline(char *line, const char *name, const char *description, const char *map, int,
                                 const growarray<int> &attributes, int numplayers, int sortcolumn)
{
    linewriter out{line};
    int count = attributes.length();
    if(count == 0 || attributes[0] != FPS_PROTOCOL)
    {
        out.text(count == 0 ? "[unknown protocol] " : attributes[0] > FPS_PROTOCOL - 1 ? "[newer protocol] " : "[older protocol] ");
        out.text(name);
        out.end();
        return;
    }

    auto players = [&]() {
        out.number(numplayers);
        if(count > 3)
        {
            out.text("/");
            out.number(attributes[3]);
        }
        if(count > 4)
        {
            if(attributes[4] == MM_LOCKED) out.text(" L");
            else if(attributes[4] == MM_PRIVATE) out.text(" P");
        }
    };
    auto minutes = [&]() {
        if(count > 2) out.number(attributes[2]);
        else out.text("?");
    };
    const char *mode = count > 1 ? modename(attributes[1]) : "unknown";
    const char *mapfield = map[0] ? map : "[unknown]";

    switch(sortcolumn)
    {
        case 1:
            minutes();
            out.bar();
            players();
            out.bar();
            out.text(mapfield);
            out.bar();
            out.text(mode);
            break;
        case 2:
            out.text(mapfield);
            out.bar();
            players();
            out.bar();
            minutes();
            out.bar();
            out.text(mode);
            break;
        case 3:
            out.text(mode);
            out.bar();
            players();
            out.bar();
            minutes();
            out.bar();
            out.text(mapfield);
            break;
        default:
            players();
            out.bar();
            minutes();
            out.bar();
            out.text(mapfield);
            out.bar();
            out.text(mode);
            break;
    }
    out.bar();
    out.text(name);
    out.bar();
    out.text(description);
    out.end();
}

// Texts are cut to 259 characters so that the message keeps to the size
// every formatted message is built for.
void fpsserver::broadcasttext(const char *text)
{
    fixedstring cut;
    copyfixed(cut, text);
    sendformatted(true, -1, "is", MSG_SERVERTEXT, cut);
}
