// Clients of the fps server: admission with the ban list and the master
// modes, the welcome a new client gets, joining and leaving; and the master's
// messages: master mode, kick and ban, spectators, teams, and claiming or
// releasing the master.
#include "games/fps/fpsserver.h"

#include "engine/net/server.h"
#include "shared/console.h"

static clientrecord *recordof(int cn)
{
    return static_cast<clientrecord *>(clientgameinfo(cn));
}

void copycut(char *destination, const char *source, int n)
{
    int i = 0;
    for(; i < n && i < fixedstringsize - 1 && source[i]; i++) destination[i] = source[i];
    destination[i] = '\0';
}

// Clears a buffer that held a password, in a way the compiler keeps.
static void wipe(char *buffer, size_t size)
{
    volatile char *v = buffer;
    for(size_t i = 0; i < size; i++) v[i] = 0;
}

// The record joins the list before the checks: a refused client is taken out
// again, and announced as gone, when the server core drops it.
int fpsserver::admitremoteclient(int cn, unsigned int ip)
{
    clientrecord *ci = recordof(cn);
    if(!ci) return DISC_NONE;
    ci->clientnum = cn;
    if(clients.find(ci) < 0) clients.add(ci);
    for(const banrecord &b : bans)
    {
        if(b.ip == ip) return DISC_IPBAN;
    }
    if(mastermode > MM_LOCKED) return DISC_PRIVATE;
    if(mastermode == MM_LOCKED) ci->spectator = true;
    // the newcomer learns who the master is at the next tick
    if(currentmaster >= 0) masterchanged = true;
    return DISC_NONE;
}

void fpsserver::onlocalclientjoined(int cn)
{
    clientrecord *ci = recordof(cn);
    if(!ci) return;
    ci->clientnum = cn;
    ci->local = true;
    if(clients.find(ci) < 0) clients.add(ci);
}

void fpsserver::onremoteclientleft(int cn)
{
    clientrecord *ci = recordof(cn);
    if(!ci) return;
    if(ci->master)
    {
        ci->master = false;
        mastermode = MM_OPEN;
        currentmaster = -1;
        masterchanged = true;
    }
    if(iscapturemode(gamemode)) capture.updatebases(*ci, ci->team, ci->position, nowhere);
    // the slot's next client starts without this one's vote
    ci->mapvote[0] = '\0';
    sendintpair(true, -1, MSG_CLIENTLEFT, cn);
    clients.removeobj(ci);
    // bans last while clients are joined
    if(clients.empty()) bans.shrink(0);
}

// The local client's departure releases nothing and announces nothing.
void fpsserver::onlocalclientleft(int cn)
{
    clientrecord *ci = recordof(cn);
    if(!ci) return;
    if(iscapturemode(gamemode)) capture.updatebases(*ci, ci->team, ci->position, nowhere);
    ci->mapvote[0] = '\0';
    clients.removeobj(ci);
}

// The welcome packet:
//   MSG_WELCOME cn, protocol, first character of the map name (0 = no map)
//   while a map runs: MSG_MAPCHANGE map, mode; MSG_ITEMLIST of spawned items
//   a spectator: MSG_SPECTATOR cn, 1
//   capture mode: MSG_TEAMSCORE per team, MSG_BASEINFO per base
// The writer grows with its content, so a long item list never runs past it.
void fpsserver::writewelcome(wirewriter &packet, int cn)
{
    const clientrecord *ci = recordof(cn);
    packint(packet, MSG_WELCOME);
    packint(packet, cn);
    packint(packet, FPS_PROTOCOL);
    packint(packet, static_cast<signed char>(mapname[0]));
    if(mapname[0])
    {
        packint(packet, MSG_MAPCHANGE);
        packstring(mapname, packet);
        packint(packet, gamemode);
        writewelcomeitems(packet);
    }
    if(ci && ci->spectator)
    {
        packint(packet, MSG_SPECTATOR);
        packint(packet, cn);
        packint(packet, 1);
    }
    if(iscapturemode(gamemode)) capture.writewelcome(packet);
}

// A slot number names a client when it is in range and the slot is in use.
static clientrecord *targetof(int cn)
{
    if(cn < 0 || cn >= clientslotcount()) return nullptr;
    return recordof(cn);
}

// MSG_MASTERMODE: mode 0..3, taken from the master only
bool fpsserver::handlemastermode(int, clientrecord *ci, wirereader &p)
{
    int mode = unpackint(p);
    if(ci && !p.overread() && ci->master && mode >= MM_OPEN && mode <= MM_PRIVATE)
    {
        mastermode = mode;
        // within a packet the announcement waits for its end and names the
        // mode the packet leaves, so a packet of many settings is one text
        if(packetdepth > 0) pendingmastermode = mode;
        else
        {
            fixedstring text;
            formatfixed(text, "mastermode is now %d", mode);
            broadcasttext(text);
        }
    }
    return true;
}

// MSG_KICK: cn; the master's kick bans the victim's address and drops it.
// A kick that names the in-process client does nothing: it has no address
// and no connection to close. A master that kicks itself has left: nothing
// more of its packet is read or relayed.
bool fpsserver::handlekick(int sender, clientrecord *ci, wirereader &p)
{
    int victim = unpackint(p);
    if(!ci || p.overread() || !ci->master) return true;
    clientrecord *target = targetof(victim);
    if(!target || target->local) return true;
    banrecord &ban = bans.add();
    ban.time = lastsecond;
    ban.ip = clientipaddress(victim);
    dropclient(victim, DISC_KICK);
    return victim != sender;
}

// MSG_SPECTATOR: cn, on/off; a player may switch itself, the master anyone
bool fpsserver::handlespectator(int sender, clientrecord *ci, wirereader &p)
{
    int cn = unpackint(p);
    int value = unpackint(p);
    if(!ci || p.overread()) return false;
    if(!ci->master && cn != sender) return false;
    clientrecord *target = targetof(cn);
    if(!target) return false;
    if(!target->spectator && value)
    {
        target->state = 4;
        if(iscapturemode(gamemode)) capture.updatebases(*target, target->team, target->position, nowhere);
    }
    target->spectator = value != 0;
    sendintlist(true, sender, 3, MSG_SPECTATOR, cn, value);
    return true;
}

// MSG_SETMASTER: claim (non-zero) or release (0), string password. Always
// stops the packet. A claim deposes a master only with the server's master
// password, compared in constant time; the password is never kept or shown.
bool fpsserver::handlesetmaster(int sender, clientrecord *ci, wirereader &p)
{
    int claim = unpackint(p);
    char password[maxwirestring];
    unpackstring(password, p);
    if(!ci || p.overread())
    {
        wipe(password, sizeof(password));
        return false;
    }
    if(claim)
    {
        bool deposes = false;
        for(const clientrecord *c : clients)
        {
            if(c->master) deposes = true;
        }
        if(deposes && (!masterpass[0] || !constanttimeequal(password, masterpass)))
        {
            wipe(password, sizeof(password));
            return false;
        }
        for(clientrecord *c : clients) c->master = false;
        ci->master = true;
        currentmaster = sender;
    }
    else
    {
        if(!ci->master)
        {
            wipe(password, sizeof(password));
            return false;
        }
        ci->master = false;
        currentmaster = -1;
    }
    mastermode = MM_OPEN;
    masterchanged = true;
    wipe(password, sizeof(password));
    return false;
}

// MSG_SETTEAM: cn, string team; the master's only
void fpsserver::changeteam(clientrecord *ci, const char *text)
{
    fixedstring team;
    copycut(team, text, maxteamlength);
    // only a live player that is not a spectator counts toward a base: the
    // team change of anyone else moves no count
    if(iscapturemode(gamemode) && strcmp(team, ci->team))
    {
        capture.updatebases(*ci, ci->team, ci->position, nowhere);
        if(ci->attacker()) capture.updatebases(*ci, team, nowhere, ci->position);
    }
    copyfixed(ci->team, team);
}

bool fpsserver::handlesetteam(int sender, clientrecord *ci, wirereader &p)
{
    int cn = unpackint(p);
    char text[maxwirestring];
    unpackstring(text, p);
    if(!ci || p.overread() || !ci->master) return false;
    clientrecord *target = targetof(cn);
    if(!target) return false;
    changeteam(target, text);
    // the echo carries the text as received, within a message's text limit
    fixedstring echo;
    copyfixed(echo, text);
    sendformatted(true, sender, "iis", MSG_SETTEAM, cn, echo);
    return true;
}
