// The fps server's packet parser: every game packet a client sends, and every
// message the server itself broadcasts, is read here message by message. Each
// message is checked against what its sender may send, handed to its handler,
// and the parse answers once for the whole packet: relay it unchanged to the
// other clients, or nothing of it.
//
// Also the handlers of the messages in which a client reports on itself (name
// and team, position and life state, frags, pings, shots and deaths), the
// master's next-mode choice and the end of a single-player map.
#include "games/fps/fpsserver.h"

#include "engine/net/server.h"
#include "engine/world/mapfile.h"
#include "games/fps/fpsclient.h"
#include "shared/console.h"

// Closes the sender's connection for a message it may not send. Only a remote
// sender has a connection: the in-process client and the server's own
// messages are just not relayed.
static void refusesender(int sender, const clientrecord *ci, int reason)
{
    if(ci && !ci->local) dropclient(sender, reason);
}

// Whether this sender may send a message of this type.
//   local client:        anything the catalogue knows
//   restricted spectator (spectator, not master): only the spectator messages
//   others:              no edit message or MSG_GETMAP outside coopedit; a
//                        client never sends a server-only type, nor
//                        MSG_RESERVED, which makes every receiver close its
//                        connection
// The uploaded map belongs to coopedit: outside it nobody may ask for it.
static bool mayaccept(const fpsserver &server, const clientrecord *ci, int type)
{
    if(msgsize(type) < 0) return false;
    if(type == MSG_GETMAP && !iscoopeditmode(server.gamemode)) return false;
    if(ci && ci->local) return true;
    if(ci && ci->spectator && !ci->master) return isspectatormsg(type);
    if(type >= MSG_EDITENTITY && type <= MSG_GETMAP && !iscoopeditmode(server.gamemode)) return false;
    if(ci && (isserveronlymsg(type) || type == MSG_RESERVED)) return false;
    return true;
}

// Reads and drops the fields of a fixed-size message.
static void skipmessage(int type, wirereader &p)
{
    int size = msgsize(type);
    for(int i = 1; i < size; i++) unpackint(p);
}

// While one client packet is handled, the base states and the master-mode
// announcement it changes are gathered and sent once, at its end, whatever
// way the parse ends.
struct packethandling
{
    fpsserver &server;
    explicit packethandling(fpsserver &s) : server(s) { server.packetdepth++; }
    ~packethandling()
    {
        if(--server.packetdepth > 0) return;
        server.capture.reporttouched();
        if(server.pendingmastermode >= 0)
        {
            fixedstring text;
            formatfixed(text, "mastermode is now %d", server.pendingmastermode);
            server.pendingmastermode = -1;
            server.broadcasttext(text);
        }
    }
    packethandling(const packethandling &) = delete;
    packethandling &operator=(const packethandling &) = delete;
};

bool fpsserver::parseclientpacket(int sender, wirereader &p)
{
    clientrecord *ci = nullptr;
    if(sender >= 0)
    {
        ci = static_cast<clientrecord *>(clientgameinfo(sender));
        // an empty slot has nobody left to act for
        if(!ci) return false;
    }
    // the server's own messages (sender -1) pass here while a client's packet
    // is handled too; only a client's packet is gathered
    if(sender < 0) return parsemessages(sender, ci, p);
    packethandling handling(*this);
    return parsemessages(sender, ci, p);
}

// Every handler reads all of its message's fields before it acts, and acts
// only when none of them ran past the end: a message cut off by the end of
// its packet is never acted on. The parse then answers with the packet
// overread, and its sender is dropped with "end of packet".
bool fpsserver::parsemessages(int sender, clientrecord *ci, wirereader &p)
{
    char text[maxwirestring];
    while(!p.atend())
    {
        int type = unpackint(p);
        // a type cut off by the end of the packet is no type at all
        if(p.overread()) return true;
        if(!mayaccept(*this, ci, type))
        {
            refusesender(sender, ci, DISC_TAGT);
            return false;
        }
        bool goon = true;
        switch(type)
        {
            case MSG_CLIENTINFO: goon = handleclientinfo(sender, ci, p); break;
            case MSG_POSITION: goon = handleposition(sender, ci, p); break;
            case MSG_FRAGS: goon = handlefrags(sender, ci, p); break;
            case MSG_MAPCHANGE: goon = handlemapchange(sender, ci, p); break;
            case MSG_ITEMPICKUP: goon = handleitempickup(sender, ci, p); break;
            case MSG_ITEMLIST: goon = handleitemlist(sender, ci, p); break;
            case MSG_PING: goon = handleping(sender, ci, p); break;
            case MSG_NEXTMODE: goon = handlenextmode(sender, ci, p); break;
            case MSG_GETMAP: goon = handlegetmap(sender, ci, p); break;
            case MSG_MASTERMODE: goon = handlemastermode(sender, ci, p); break;
            case MSG_KICK: goon = handlekick(sender, ci, p); break;
            case MSG_SPECTATOR: goon = handlespectator(sender, ci, p); break;
            case MSG_SETMASTER: goon = handlesetmaster(sender, ci, p); break;
            case MSG_SETTEAM: goon = handlesetteam(sender, ci, p); break;
            case MSG_BASES: goon = handlebases(sender, ci, p); break;
            case MSG_MAPEND: goon = handlemapend(sender, ci, p); break;
            case MSG_EDITENTITY: goon = handleeditentity(sender, ci, p); break;
            case MSG_SHOT: goon = handleshot(sender, ci, p); break;
            case MSG_DIED: goon = handledied(sender, ci, p); break;

            // texts the server only reads: string
            case MSG_CHAT:
            case MSG_SERVERTEXT:
                unpackstring(text, p);
                break;

            // base index, string owner, string enemy, progress
            case MSG_BASEINFO:
                unpackint(p);
                unpackstring(text, p);
                unpackstring(text, p);
                unpackint(p);
                break;

            // string team, score
            case MSG_TEAMSCORE:
                unpackstring(text, p);
                unpackint(p);
                break;

            default:
                skipmessage(type, p);
                break;
        }
        if(p.overread()) return true;
        if(!goon) return false;
        // a handler may have closed the sender's own connection (a master
        // kicking itself): nothing more acts for it and nothing is relayed
        if(sender >= 0 && clientgameinfo(sender) != ci) return false;
    }
    return true;
}

keptscore *fpsserver::findkeptscore(int cn, bool create)
{
    const clientrecord *ci = static_cast<const clientrecord *>(clientgameinfo(cn));
    const char *name = ci ? ci->name : "";
    unsigned int ip = clientipaddress(cn);
    for(keptscore &k : keptscores)
    {
        if(k.ip == ip && !strcmp(k.name, name)) return &k;
    }
    if(!create) return nullptr;
    // A client can make a new name in every message; past the limit the
    // oldest record gives way, so one game's list stays bounded.
    if(keptscores.length() >= maxkeptscores) keptscores.remove(0);
    keptscore &k = keptscores.add();
    k.ip = ip;
    copyfixed(k.name, name);
    k.maxhealth = 100;
    k.frags = 0;
    return &k;
}

// MSG_CLIENTINFO: string name, string team, life sequence, maximum health, frags
bool fpsserver::handleclientinfo(int sender, clientrecord *ci, wirereader &p)
{
    char name[maxwirestring], team[maxwirestring];
    unpackstring(name, p);
    unpackstring(team, p);
    for(int i = 0; i < 3; i++) unpackint(p);
    if(!ci || p.overread()) return true;
    copycut(ci->name, name, maxnamelength);
    changeteam(ci, team);
    // a player back under the same name from the same address gets its
    // maximum health and frags back on every client
    const keptscore *k = findkeptscore(sender, false);
    if(k) sendintlist(true, -1, 4, MSG_PLAYERSTATS, sender, k->maxhealth, k->frags);
    return true;
}

// MSG_POSITION: cn, uint x, y, z (x16), uint yaw, pitch, roll, velocity x, y,
// z, motion state (+16: falling x, y, z follow), flags (bits 4-6 life state)
bool fpsserver::handleposition(int sender, clientrecord *ci, wirereader &p)
{
    int cn = unpackint(p);
    if(p.overread()) return true;
    if(!ci || cn < 0 || cn >= clientslotcount() || cn != sender)
    {
        refusesender(sender, ci, DISC_CN);
        return false;
    }
    vec3 reported;
    reported.x = float(unpackuint(p)) * 0.0625f;
    reported.y = float(unpackuint(p)) * 0.0625f;
    reported.z = float(unpackuint(p)) * 0.0625f;
    unpackuint(p);
    for(int i = 0; i < 5; i++) unpackint(p);
    int motion = unpackint(p);
    if(motion & POSITION_FALLING)
    {
        for(int i = 0; i < 3; i++) unpackint(p);
    }
    int flags = unpackint(p);
    if(p.overread()) return true;
    int state = (flags >> 4) & 7;
    // a spectator's position is refused before anything of it is stored
    if(ci->spectator && state != 4) return false;
    // until the map's lists are known the server keeps no position or state
    bool listsknown = !needitemlist && !needbaselist;
    vec3 oldposition = ci->position;
    if(listsknown) ci->position = reported;
    if(iscapturemode(gamemode) && !ci->spectator)
    {
        if(ci->state == 0 && state == 0) capture.updatebases(*ci, ci->team, oldposition, ci->position);
        else if(ci->state == 0) capture.updatebases(*ci, ci->team, oldposition, nowhere);
        else if(state == 0) capture.updatebases(*ci, ci->team, nowhere, ci->position);
    }
    if(listsknown) ci->state = state;
    return true;
}

// MSG_FRAGS: frags; kept while a game runs
bool fpsserver::handlefrags(int sender, clientrecord *ci, wirereader &p)
{
    int frags = unpackint(p);
    if(ci && !p.overread() && minutesleft >= 0) findkeptscore(sender, true)->frags = frags;
    return true;
}

// MSG_PING: client clock, answered with MSG_PONG to the sender alone
bool fpsserver::handleping(int sender, clientrecord *ci, wirereader &p)
{
    int clock = unpackint(p);
    if(ci && !p.overread()) sendintpair(false, sender, MSG_PONG, clock);
    return true;
}

// MSG_NEXTMODE: mode; only the master's goes on, a remote master's only for
// a mode a remote client may choose
bool fpsserver::handlenextmode(int, clientrecord *ci, wirereader &p)
{
    int mode = unpackint(p);
    if(!ci || !ci->master) return false;
    if(ci->local) return true;
    return isremotemode(mode);
}

// MSG_MAPEND: no fields; ends a single-player game
bool fpsserver::handlemapend(int, clientrecord *, wirereader &)
{
    if(issingleplayermode(gamemode)) startintermission();
    return true;
}

// MSG_EDITENTITY: entity index, x, y, z (x16), type, attr 1..4. An index no
// map file can hold would make every receiver's entity list that long: such
// an edit stops the packet, so that it reaches nobody.
bool fpsserver::handleeditentity(int, clientrecord *, wirereader &p)
{
    int index = unpackint(p);
    for(int i = 1; i < msgsize(MSG_EDITENTITY) - 1; i++) unpackint(p);
    if(p.overread()) return true;
    return index >= 0 && index < maxmapentities;
}

bool shotpace::take(unsigned int now, int gun)
{
    if(gun < 0 || gun >= NUMGUNS) return false;
    // differences of the wrapping clock, as signed numbers
    if(fired && int(now - due) < -int(shotjitterms)) return false;
    // A shot that came early, but within the allowance, counts as fired when
    // it was due: the pace is kept from there, and a run of early shots uses
    // the allowance up.
    unsigned int at = fired && int(now - due) < 0 ? due : now;
    lastdelay = guntable[gun].attackdelay;
    due = at + unsigned(lastdelay);
    fired = true;
    return true;
}

void shotpace::died(unsigned int now)
{
    if(forgiven && int(now - forgivenat) < int(longestattackdelay)) return;
    forgiven = true;
    forgivenat = now;
    // only the wait of the last shot is cleared: shots that came early still
    // count against the allowance
    int left = fired ? int(due - now) : 0;
    if(left > 0) due -= unsigned(left < lastdelay ? left : lastdelay);
}

// MSG_SHOT: gun, from x, y, z, to x, y, z (x16). Every receiver draws the
// shot's sparks and trails, so a remote client's shots are relayed only at
// the pace its guns fire; a packet with a shot beyond it is not relayed.
bool fpsserver::handleshot(int sender, clientrecord *ci, wirereader &p)
{
    int gun = unpackint(p);
    for(int i = 0; i < 6; i++) unpackint(p);
    if(!ci || ci->local || p.overread()) return true;
    if(ci->shots.take(enet_time_get(), gun)) return true;
    if(!ci->shots.warned)
    {
        ci->shots.warned = true;
        printconsole("client %d sends shots faster than its guns fire; they are not relayed", sender);
    }
    return false;
}

// MSG_DIED: actor, damage, health below 0; the sender's death clears its wait
// between shots
bool fpsserver::handledied(int, clientrecord *ci, wirereader &p)
{
    for(int i = 0; i < 3; i++) unpackint(p);
    if(ci && !ci->local && !p.overread()) ci->shots.died(enet_time_get());
    return true;
}
