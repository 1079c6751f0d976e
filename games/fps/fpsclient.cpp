// Construction of the fps game client and its script commands. Commands whose
// game behaviour is not in yet say so on the console and change nothing.
#include "games/fps/fpsclient.h"

#include "shared/console.h"
#include "engine/console/menus.h"
#include "games/fps/protocol.h"

// A new player's body: standing at the origin, looking along yaw 270,
// falling until it first touches a floor.
fpsplayer::fpsplayer()
{
    yaw = 270;
    maxspeed = 100;
    radius = 4.1f;
    eyeheight = 14;
    aboveeye = 1;
    moving = 1;
    motionstate = MOTION_FALL;
    state = LIFE_ALIVE;
    kind = 0;
}

static void notavailable(const char *command)
{
    printconsole("%s is not available yet", command);
}

fpsclient::weaponstate::weaponstate(fpsclient &owner) : client(owner), player(owner.player1)
{
    struct cmd_weapon : tident<weaponstate>
    {
        void run(const identargs &) override { notavailable("weapon"); }
    };
    registerownedobject<cmd_weapon>("weapon", "sss", this);
}

fpsclient::monsterset::monsterset(fpsclient &owner) : client(owner), var_skill("skill", 1, 3, 10)
{
}

fpsclient::scoreboard::scoreboard() : shown(false)
{
    // Key down asks for the scoreboard menu (another menu already shown
    // stays); key up hides every menu.
    struct cmd_showscores : tident<scoreboard>
    {
        void run(const identargs &args) override
        {
            ownerobject()->shown = args.keydown != 0;
            setcurrentmenu(args.keydown ? 0 : -1);
        }
    };
    registerownedobject<cmd_showscores>("showscores", "D", this);
}

fpsclient::entities::entities(fpsclient &owner) : client(owner)
{
}

void fpsclient::entities::sendentityedit(int) {}
const char *fpsclient::entities::entitylabelinfo(worldentity &) { return ""; }
const char *fpsclient::entities::entitytypename(int) { return ""; }
int fpsclient::entities::entityextrasize() { return 0; }
void fpsclient::entities::writeentityextra(worldentity &, unsigned char *) {}
void fpsclient::entities::readentityextra(worldentity &, const unsigned char *) {}
float fpsclient::entities::entitydropheight(worldentity &) { return 0; }
void fpsclient::entities::playtriggersound(worldentity &) {}
void fpsclient::entities::ontrigger(worldentity &) {}
void fpsclient::entities::initnewentity(worldentity &) {}

worldentity *fpsclient::entities::allocentity()
{
    return new worldentity();
}

growarray<worldentity *> &fpsclient::entities::entitylist()
{
    return ents;
}

fpsclient::clientcom::clientcom(fpsclient &owner)
    : client(owner), connected(false), remote(false), clientnum(-1), currentmaster(-1), spectator(false),
      player(owner.player1)
{
    struct cmd_say : tident<clientcom>
    {
        void run(const identargs &) override { notavailable("say"); }
    };
    struct cmd_name : tident<clientcom>
    {
        void run(const identargs &) override { notavailable("name"); }
    };
    struct cmd_team : tident<clientcom>
    {
        void run(const identargs &) override { notavailable("team"); }
    };
    struct cmd_map : tident<clientcom>
    {
        void run(const identargs &) override { notavailable("map"); }
    };
    struct cmd_kick : tident<clientcom>
    {
        void run(const identargs &) override { notavailable("kick"); }
    };
    struct cmd_spectator : tident<clientcom>
    {
        void run(const identargs &) override { notavailable("spectator"); }
    };
    struct cmd_mastermode : tident<clientcom>
    {
        void run(const identargs &) override { notavailable("mastermode"); }
    };
    struct cmd_setmaster : tident<clientcom>
    {
        void run(const identargs &) override { notavailable("setmaster"); }
    };
    struct cmd_setteam : tident<clientcom>
    {
        void run(const identargs &) override { notavailable("setteam"); }
    };
    struct cmd_getmap : tident<clientcom>
    {
        void run(const identargs &) override { notavailable("getmap"); }
    };
    struct cmd_sendmap : tident<clientcom>
    {
        void run(const identargs &) override { notavailable("sendmap"); }
    };
    registerownedobject<cmd_say>("say", "C", this);
    registerownedobject<cmd_name>("name", "s", this);
    registerownedobject<cmd_team>("team", "s", this);
    registerownedobject<cmd_map>("map", "s", this);
    registerownedobject<cmd_kick>("kick", "s", this);
    registerownedobject<cmd_spectator>("spectator", "ss", this);
    registerownedobject<cmd_mastermode>("mastermode", "s", this);
    registerownedobject<cmd_setmaster>("setmaster", "s", this);
    registerownedobject<cmd_setteam>("setteam", "s", this);
    registerownedobject<cmd_getmap>("getmap", "", this);
    registerownedobject<cmd_sendmap>("sendmap", "", this);
}

void fpsclient::clientcom::ondisconnect()
{
    connected = false;
    remote = false;
    clientnum = -1;
    currentmaster = -1;
    spectator = false;
}

void fpsclient::clientcom::readpacket(const unsigned char *, const unsigned char *) {}
void fpsclient::clientcom::buildpacket(wirewriter &, bool &, physbody *) {}
void fpsclient::clientcom::receivemapfile(const unsigned char *, int) {}

void fpsclient::clientcom::onconnect(bool isremote)
{
    connected = true;
    remote = isremote;
}

bool fpsclient::clientcom::mayedittoggle() { return true; }
void fpsclient::clientcom::writeplayercfg(FILE *) {}
void fpsclient::clientcom::sendchat(const char *) { notavailable("say"); }
void fpsclient::clientcom::requestmap(const char *) { notavailable("map"); }

fpsclient::captureclient::captureclient(fpsclient &owner) : client(owner)
{
    struct cmd_repammo : tident<captureclient>
    {
        void run(const identargs &) override { notavailable("repammo"); }
    };
    registerownedobject<cmd_repammo>("repammo", "", this);
}

// The parts are built in declaration order, which is the order their
// commands and variables register in; "mode" comes last.
fpsclient::fpsclient()
    : nextmode(0), gamemode(0), intermission(false), gameclock(0), player1(new fpsplayer()), weapons(*this),
      monsters(*this), ents(*this), cc(*this), capture(*this), var_hudgun("hudgun", 0, 1, 1)
{
    mapname[0] = '\0';

    // "mode" m: the mode asked for the next map; a remote server takes only 0..12.
    struct cmd_mode : tident<fpsclient>
    {
        void run(const identargs &args) override
        {
            fpsclient *client = ownerobject();
            int mode = scriptinteger(args.words[0]);
            if(client->cc.connected && client->cc.remote && !isremotemode(mode))
            {
                printconsole("mode %d not supported in multiplayer", mode);
                return;
            }
            client->nextmode = mode;
        }
    };
    registerownedobject<cmd_mode>("mode", "s", this);
}

fpsclient::~fpsclient()
{
    delete player1;
}

const char *fpsclient::moduleid() { return "fps"; }
icliententities *fpsclient::getentityhooks() { return &ents; }
iclientcom *fpsclient::getnetworkhooks() { return &cc; }
void fpsclient::frameupdate(vec3 &, int, int) {}

void fpsclient::onmodulestart()
{
    mapname[0] = '\0';
}

void fpsclient::onphysicsevent(physbody *, bool, int, int) {}
void fpsclient::oneditop(selection &, int, int, int, int) {}
const char *fpsclient::currentmapname() { return mapname; }
void fpsclient::onentereditmode() {}
void fpsclient::worlddamage(physbody *, int) {}

void fpsclient::onmapstart(const char *name)
{
    copyfixed(mapname, name);
}

void fpsclient::drawhud2d(int, int) {}
void fpsclient::drawviewweapon() {}
bool fpsclient::lookblocked() { return false; }
bool fpsclient::jumpallowed() { return true; }
void fpsclient::setattacking(bool) {}

physbody *fpsclient::bodyat(int i)
{
    return i == 0 ? player1 : nullptr;
}

int fpsclient::bodycount() { return 1; }
void fpsclient::buildscoreboard() {}
void fpsclient::drawgameworld() {}
void fpsclient::writemapextras(growarray<unsigned char> &) {}
void fpsclient::readmapextras(growarray<unsigned char> &) {}
void fpsclient::filltreemenu() {}
