// The fps game server: the rules object the server core drives for every
// client slot, client packet and server slice, with its records of clients,
// bans, kept scores, items and capture bases.
//
// Members by file: fpsserver.cpp (construction, client records, server start,
// information record and browser line, fixed values, text broadcast);
// serverclients.cpp (admission, joining and leaving, master, master modes,
// kicks, bans, spectators, teams); servermaps.cpp (map upload and download);
// serverpackets.cpp (packet dispatch and the player, game and edit messages);
// servervotes.cpp (map votes and map change); servertimer.cpp (the tick, game
// timer and intermission); serveritems.cpp (items); servercapture.cpp
// (capture mode).
#ifndef MORVELT_FPS_FPSSERVER_H
#define MORVELT_FPS_FPSSERVER_H

#include <bitset>
#include <climits>
#include <cstdio>

#include "shared/igame.h"
#include "engine/world/world.h"
#include "games/fps/protocol.h"

// The master server when no -m switch is given: host, "/" and path. A host on
// this machine, so that nothing leaves it unless the operator says so.
extern const char *const fpsdefaultmaster;

// The position that stands for none: in range of no base.
constexpr vec3 nowhere = {-1e10f, -1e10f, -1e10f};

enum
{
    maxnamelength = 15,          // player names kept
    maxteamlength = 4,           // team names kept
    bantime = 14400,             // seconds a kick's ban lasts
    maxmapupload = 1048576,      // largest map upload taken, bytes
    maxserveritems = 16384,      // item numbers of MSG_ITEMLIST beyond this are read and dropped
    maxcapturebases = 256,       // bases of MSG_BASES beyond this are read and dropped
    maxkeptscores = 1024,        // kept scores of one game; the oldest gives way beyond this
    intermissionseconds = 10,    // length of the intermission
    itemannounceseconds = 10,    // the strong items are announced this long before they spawn
    shotjitterms = 2000,         // how far a client's shots may bunch up on their way
    longestattackdelay = 1500,   // the slowest gun's wait between two shots (the rifle)
    // The longest information record: 7 ints of at most 5 bytes and two texts
    // of at most 259 characters of at most 3 bytes, each with its terminator.
    maxinforecordbytes = 7 * 5 + 2 * (3 * (fixedstringsize - 1) + 1)
};

// Arithmetic on numbers a client sends and on elapsed times is done in 64
// bits and saturated back to an int, so it never overflows.
inline int saturateint(long long value)
{
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : int(value);
}

// Master modes.
enum
{
    MM_OPEN = 0,         // open
    MM_VETO = 1,         // the master's map vote passes alone
    MM_LOCKED = 2,       // as 1, joining remote clients spectate
    MM_PRIVATE = 3       // as 1, joining remote clients are refused
};

// The pace of one client's shots, on the server's millisecond clock. A
// client fires again only once the attack delay of the gun it fired last has
// passed; the server relays a shot only when it keeps that pace, give or
// take shotjitterms for shots the network holds back and then delivers
// together. A death clears the dying client's wait, so it may fire at once
// after its respawn.
struct shotpace
{
    bool fired = false;             // a shot was taken since the slot was reset
    unsigned int due = 0;           // when the next shot is due
    int lastdelay = 0;              // the attack delay of the last shot's gun
    bool forgiven = false;          // a death has cleared the wait
    unsigned int forgivenat = 0;    // when it last did
    bool warned = false;            // the console was told of a shot held back

    // Whether a shot of the gun at now keeps the pace; a kept shot makes the
    // next one due after the gun's attack delay. A gun outside the table is
    // never kept.
    bool take(unsigned int now, int gun);
    // The client died at now: the wait after its last shot is cleared. Only
    // once per longestattackdelay, so that reported deaths cannot undo the
    // pace.
    void died(unsigned int now);
};

// The fps server's record of one client slot; made with the slot, reset when
// the slot is reused, never freed.
struct clientrecord
{
    int clientnum;
    fixedstring name;       // at most 15 characters
    fixedstring team;       // at most 4 characters
    fixedstring mapvote;    // pending map vote, "" = none
    int modevote;
    bool master;
    bool spectator;
    bool local;             // the in-process client; its messages pass every check
    vec3 position;          // last reported, nowhere = none
    int state;              // life state last reported, -1 = none yet
    shotpace shots;
    // The bases at which this player is one of the attackers counted, so
    // that its contribution is taken away once, and only if it was made.
    std::bitset<maxcapturebases> countedat;

    // Empty name, team and vote, mode vote 0, no flags, nowhere, state -1,
    // no shot yet.
    clientrecord();
    // A reused slot: empty team, no flags, nowhere, state -1, counted
    // nowhere, no shot yet; the name stays (the vote was cleared when the
    // client left).
    void reset();
    // Alive and playing: the only players that count toward a base.
    bool attacker() const { return state == 0 && !spectator; }
};

// A score kept for one player during one game, matched by address and name.
struct keptscore
{
    unsigned int ip;
    fixedstring name;
    int maxhealth;          // 100 when made
    int frags;              // 0 when made
};

struct banrecord
{
    int time;               // lastsecond when the ban was made
    unsigned int ip;
};

// One item of the current map, indexed by item number.
struct serveritem
{
    int type;               // fps entity type (11 health boost, 14 quad damage)
    int respawnsecs;        // seconds until it comes back, 0 = no countdown
    bool spawned;
};

// One capture base, numbered by its place in the map's first base list.
struct serverbase
{
    vec3 position;
    fixedstring owner;      // "" = neutral
    fixedstring enemy;      // team converting the base, "" = none
    int converted;          // enemy players counted in range
    int progress;           // 0..99 between ticks
    int capturetime;        // second the owner took it, -1 for a new base
};

// A team's capture score; the fps client keeps the same record.
struct teampoints
{
    fixedstring team;
    int score;
};

struct fpsserver;

// Capture-mode bases and team scores.
struct captureserver
{
    growarray<serverbase> bases;
    growarray<teampoints> scores;   // in the order teams first scored
    fpsserver &server;
    // While a client packet is handled, a base's MSG_BASEINFO waits for the
    // packet's end and goes out once, and only when the base's state then
    // differs from its state before the packet (kept here at its first change).
    struct basestate
    {
        int base;
        fixedstring owner, enemy;
        int progress;
    };
    growarray<basestate> touched;
    std::bitset<maxcapturebases> istouched;

    explicit captureserver(fpsserver &owner) : server(owner) {}

    // Within 64 units horizontally and 10 below to 38 above the base; a NaN
    // is out of range.
    static bool inbaserange(const serverbase &base, const vec3 &position);
    // One player of team moves from oldposition to newposition (nowhere for
    // entering or leaving); nothing for an empty team or a finished game.
    // The player's own count is added or taken away only once per base.
    void updatebases(clientrecord &player, const char *team, const vec3 &oldposition, const vec3 &newposition);
    // Takes every player's count away from base i (the base changed hands),
    // or from every base when i is -1 (the bases are gone).
    void uncountall(int i);
    // Keeps base i's state before its first change within a client packet.
    void touch(int i);
    // A base changed: its MSG_BASEINFO now, or at the end of the packet.
    void reportbase(int i);
    // At the end of a client packet: MSG_BASEINFO of every base that changed.
    void reporttouched();
    // The bases are emptied: nothing is left to report or count.
    void clearbases();
    // Step 2 of the tick in mode 12, before lastsecond moves on.
    void capturetick(int seconds, int elapsed);
    // The team's score record, appended with 0 when it has none.
    teampoints &findscore(const char *team);
    // MSG_BASEINFO of base i / MSG_TEAMSCORE of a team, to every client.
    void sendbaseinfo(int i);
    void sendteamscore(const teampoints &points);
    // The capture part of the welcome packet.
    void writewelcome(wirewriter &packet);
};

struct fpsserver : igameserver
{
    bool needitemlist;          // waiting for the current map's first item list
    bool needbaselist;          // waiting for the first base list (mode 12)
    int gamemode;               // -2..12
    fixedstring serverdesc;
    fixedstring mapname;        // "" = no map running
    int intermissionend;        // second the intermission ends, 0 = none pending
    int minutesleft;            // -1 once the game is over
    int mapend;                 // second the game's time runs out
    bool mapreload;             // the next map was asked for
    int lastsecond;             // second of the latest tick
    int mastermode;             // MM_OPEN..MM_PRIVATE
    int currentmaster;          // cn, -1 = none
    bool masterchanged;         // the next tick announces MSG_CURRENTMASTER
    fixedstring masterpass;     // "" = none
    int packetdepth;            // > 0 while a client packet is handled
    int pendingmastermode;      // mode to announce at the packet's end, -1 = none
    FILE *uploadedmap;          // anonymous temporary file of the last upload, or null
    growarray<banrecord> bans;              // oldest first
    growarray<clientrecord *> clients;      // joined clients in joining order (not owned)
    captureserver capture;
    growarray<serveritem> items;
    growarray<keptscore> keptscores;

    fpsserver();
    ~fpsserver() override;
    fpsserver(const fpsserver &) = delete;
    fpsserver &operator=(const fpsserver &) = delete;

    // --- records and start (fpsserver.cpp)
    void *allocclientinfo() override;
    void resetclientinfo(void *info) override;
    void onserverstart(const char *description, const char *masterpass) override;

    // --- information record, browser line, fixed values (fpsserver.cpp)
    const char *servergameid() override;
    void writeserverinfo(wirewriter &reply) override;
    bool entrycompatible(const char *name, const char *description, const char *map, int ping,
                         const growarray<int> &attributes, int numplayers) override;
    void formatserverline(char *line, const char *name, const char *description, const char *map, int ping,
                          const growarray<int> &attributes, int numplayers, int sortcolumn) override;
    int infoport() override;
    int gameport() override;
    const char *defaultmasterurl() override;
    // MSG_SERVERTEXT with the text to every client, reliable.
    void broadcasttext(const char *text) override;

    // --- admission, joining and leaving (serverclients.cpp)
    int admitremoteclient(int cn, unsigned int ip) override;
    void writewelcome(wirewriter &packet, int cn) override;
    void onlocalclientjoined(int cn) override;
    void onremoteclientleft(int cn) override;
    void onlocalclientleft(int cn) override;

    // --- message handlers. Each reads its message's fields after the type
    // from p; sender is the client number (-1 for the server's own messages,
    // which have no record: ci is null). True lets the parse go on; false
    // stops it (nothing of the packet is relayed, the rest is not read).

    // master, master modes, kicks, spectators, teams (serverclients.cpp)
    bool handlemastermode(int sender, clientrecord *ci, wirereader &p);
    bool handlekick(int sender, clientrecord *ci, wirereader &p);
    bool handlespectator(int sender, clientrecord *ci, wirereader &p);
    bool handlesetmaster(int sender, clientrecord *ci, wirereader &p);
    bool handlesetteam(int sender, clientrecord *ci, wirereader &p);
    // Gives a client the team (cut to the team length); in capture mode its
    // presence at the bases moves from the old team to the new one.
    void changeteam(clientrecord *ci, const char *team);

    // map upload and download (servermaps.cpp)
    void acceptmapupload(int cn, const unsigned char *data, int length) override;
    bool handlegetmap(int sender, clientrecord *ci, wirereader &p);

    // dispatch, player, game and edit messages (serverpackets.cpp)
    bool parseclientpacket(int sender, wirereader &packet) override;
    // The message loop of parseclientpacket.
    bool parsemessages(int sender, clientrecord *ci, wirereader &p);
    bool handleclientinfo(int sender, clientrecord *ci, wirereader &p);
    bool handleposition(int sender, clientrecord *ci, wirereader &p);
    bool handlefrags(int sender, clientrecord *ci, wirereader &p);
    bool handleping(int sender, clientrecord *ci, wirereader &p);
    bool handlenextmode(int sender, clientrecord *ci, wirereader &p);
    bool handlemapend(int sender, clientrecord *ci, wirereader &p);
    bool handleeditentity(int sender, clientrecord *ci, wirereader &p);
    bool handleshot(int sender, clientrecord *ci, wirereader &p);
    bool handledied(int sender, clientrecord *ci, wirereader &p);
    // The kept score of a client's address (0 for the local client) and
    // name; made with 100 and 0 when create is set and there is none.
    keptscore *findkeptscore(int cn, bool create);

    // map votes and map change (servervotes.cpp)
    bool handlemapchange(int sender, clientrecord *ci, wirereader &p);
    void changemap(int cn, const char *map, int mode);

    // tick, game timer and intermission (servertimer.cpp)
    void servertick(int seconds) override;
    // Ends the current game: minutes left -1, intermission and map end set
    // from lastsecond, MSG_TIMELEFT 0 to every client.
    void startintermission();

    // items (serveritems.cpp)
    bool handleitemlist(int sender, clientrecord *ci, wirereader &p);
    bool handleitempickup(int sender, clientrecord *ci, wirereader &p);
    // Step 1 of the tick.
    void itemtick(int elapsed);
    // The MSG_ITEMLIST of the welcome packet.
    void writewelcomeitems(wirewriter &packet);

    // capture bases (servercapture.cpp)
    bool handlebases(int sender, clientrecord *ci, wirereader &p);
};

// Copies at most n characters of source into a fixedstring.
void copycut(char *destination, const char *source, int n);

#endif
