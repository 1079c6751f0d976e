// Construction of the fps game client, its script commands, the players
// table, the engine hooks it answers directly and the start of a map.
#include "games/fps/fpsclient.h"

#include "shared/console.h"
#include "engine/console/menus.h"
#include "engine/model/model.h"
#include "engine/net/client.h"
#include "engine/sound/sound.h"
#include "games/fps/protocol.h"

// A new player's body: standing at the origin, looking along yaw 270,
// falling until it first touches a floor.
fpsplayer::fpsplayer()
{
    yaw = 270;
    maxspeed = 100;
    radius = 4.1f;
    // The eye is the body's position, so its box reaches from 14 below to 1 above; bodycentre
    // therefore lies (14 + 1) / 2 = 7.5 under the eye.
    eyeheight = 14;
    aboveeye = 1;
    moving = 1;
    motionstate = MOTION_FALL;
    state = LIFE_ALIVE;
    kind = BODY_PLAYER;
}

// Leaves state, position, yaw, lifesequence and the score counters as they were, so whoever brings
// a dead body back must set those itself. Health is filled from maxhealth, which has to be right
// before the call.
void fpsplayer::respawnreset()
{
    motionstate = MOTION_FALL;
    timeinair = 0;
    velocity = vec3{0, 0, 0};
    gravity = vec3{0, 0, 0};
    move = strafe = 0;
    k_left = k_right = k_up = k_down = 0;
    jumping = 0;
    health = maxhealth;
    armour = 0;
    armourtype = 0;
    quadmillis = 0;
    gunwait = 0;
    lastaction = 0;
    gunselect = lastattackgun = GUN_PISTOL;
    attacking = false;
    for(int &a : ammo) a = 0;
    ammo[GUN_FIST] = 1;
    gibamount = 0;
}

// Gun numbers from words; an empty word is -1.
static int gunword(const identargs &args, int i)
{
    if(i >= args.numwords || !args.words[i][0]) return -1;
    return scriptinteger(args.words[i]);
}

// Copies the player1 pointer, so player1 must be declared, and thus built, before this part and
// must not be replaced while the client lives.
fpsclient::weaponstate::weaponstate(fpsclient &owner) : client(owner), player(owner.player1), guns(guntable)
{
    for(vec3 &v : sg) v = vec3{0, 0, 0};
    struct cmd_weapon : tident<weaponstate>
    {
        void run(const identargs &args) override
        {
            ownerobject()->selectweapon(gunword(args, 0), gunword(args, 1), gunword(args, 2));
        }
    };
    registerownedobject<cmd_weapon>("weapon", "sss", this);
}

// The skill variable runs from 1 to 10 and starts at 3.
fpsclient::monsterset::monsterset(fpsclient &owner)
    : client(owner), ents(owner.ents.ents), table(monstertable), var_skill("skill", 1, 3, 10)
{
}

fpsclient::monsterset::~monsterset()
{
    monsters.deletecontents();
}

fpsclient::scoreboard::scoreboard() : shown(false)
{
    // Key down asks for the scoreboard menu (another menu already shown
    // stays); key up hides every menu.
    struct cmd_showscores : tident<scoreboard>
    {
        void run(const identargs &args) override
        {
            // fillscoreboard reads this flag through a pointer, so the rows are rebuilt only while
            // the key is held.
            ownerobject()->shown = args.keydown != 0;
            setcurrentmenu(args.keydown ? 0 : -1);
        }
    };
    registerownedobject<cmd_showscores>("showscores", "D", this);
}

fpsclient::captureclient::captureclient(fpsclient &owner) : client(owner)
{
    struct cmd_repammo : tident<captureclient>
    {
        void run(const identargs &) override { ownerobject()->repammo(); }
    };
    registerownedobject<cmd_repammo>("repammo", "", this);
}

// The index of a base counts base entities only: with bases at entities 3 and 7, bases[0] is
// entity 3 and bases[1] is entity 7. Owner, enemy and label start out empty.
void fpsclient::captureclient::rebuildbases()
{
    bases.shrink(0);
    scores.shrink(0);
    growarray<worldentity *> &list = client.ents.ents;
    for(int i = 0; i < list.length(); i++)
    {
        if(list[i]->type != ENT_BASE) continue;
        bases.add().position = list[i]->position();
    }
}

// The local player, full at birth with the loadout of the current mode.
static fpsplayer *newlocalplayer(fpsclient &client)
{
    fpsplayer *p = new fpsplayer();
    // Called from the client's initialiser list: gamemode and the other members declared before
    // player1 are set, but the players table and the parts (ents, weapons, cc) are not built yet,
    // so the reset must not touch them on this path.
    client.resetplayerstate(p);
    return p;
}

// The parts are built in declaration order, which is the order their
// commands and variables register in; "mode" comes last.
fpsclient::fpsclient()
    : nextmode(0), gamemode(0), intermission(false), gameclock(0), arenarestart(0), arenanextcheck(0), spawngun1(0),
      spawngun2(0), singleplayertime(0), respawnent(-1), player1(newlocalplayer(*this)), ents(*this),
      weapons(*this), monsters(*this), cc(*this), capture(*this), var_hudgun("hudgun", 0, 1, 1)
{
    mapname[0] = '\0';

    // "mode" m: the mode asked for the next map; a remote server takes only
    // 0..12. The master's choice goes to the server at once.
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
            // Only the wish is stored; gamemode, which the running game reads, stays unchanged
            // here.
            client->nextmode = mode;
            if(client->cc.clientnum == client->cc.currentmaster) client->queuemessage(MSG_NEXTMODE, "ri", mode);
        }
    };
    registerownedobject<cmd_mode>("mode", "s", this);
}

fpsclient::~fpsclient()
{
    // The local player is not in the table and is deleted separately. The parts are destroyed
    // after this body, so their destructors must not follow a player pointer such as
    // weapons.player.
    players.deletecontents();
    delete player1;
}

fpsplayer *fpsclient::playerbyclientnum(int cn)
{
    // The unsigned comparison also catches negative numbers, since -1 becomes the largest unsigned
    // value.
    if(unsigned(cn) > 31)
    {
        illegalmessage("clientnum");
        return nullptr;
    }
    while(players.length() <= cn) players.add(nullptr);
    // Growing the table leaves null gaps: asking for 5 in an empty table makes six entries and
    // fills only the last. Code that walks players has to skip the nulls.
    if(!players[cn])
    {
        players[cn] = new fpsplayer();
        players[cn]->respawnreset();
    }
    return players[cn];
}

// ---------------------------------------------------------------------------
// Engine hooks
// ---------------------------------------------------------------------------

static const char *const hudgunmodels[7] = {"hudguns/fist",  "hudguns/shotg", "hudguns/chaing", "hudguns/rocket",
                                            "hudguns/rifle", "hudguns/gl",    "hudguns/pistol"};

const char *fpsclient::moduleid() { return "fps"; }
icliententities *fpsclient::getentityhooks() { return &ents; }
iclientcom *fpsclient::getnetworkhooks() { return &cc; }

void fpsclient::onmodulestart()
{
    mapname[0] = '\0';
    cc.mapvote[0] = '\0';
}

// Sound n at the body, or at the listener for the local player.
static void bodysound(fpsclient &client, int n, physbody *d)
{
    emitsound(n, d == client.player1 ? nullptr : &d->position);
}

void fpsclient::onphysicsevent(physbody *d, bool local, int floorevent, int waterevent)
{
    if(!d) return;
    if(waterevent > 0) bodysound(*this, 27, d);
    else if(waterevent < 0) bodysound(*this, 28, d);
    // Sound 0 is a real sound, so -1 stands for no floor event.
    int sound = floorevent > 0 ? 0 : (floorevent < 0 ? 1 : -1);
    if(sound < 0) return;
    // Floor sounds of the local player are also queued for the server. A remote player's floor
    // event makes no sound here, while the water sounds above play for whatever body is passed.
    if(local)
    {
        queuemessage(MSG_SOUND, "i", sound);
        emitsound(sound);
    }
    else if(ismonster(d)) emitsound(sound, &d->position);
}

void fpsclient::oneditop(selection &sel, int op, int a, int b, int c)
{
    // Each format must count the integers its operation sends. The selection takes 13 (origin 3,
    // size 3, grid, orient, cx, cxs, cy, cys, corner), so i9i4 sends it alone, i9i5 adds a, i9i6
    // adds a and b, and i9i7 adds all three. The rows follow the order of the EDIT_ values, as do
    // the messages from MSG_EDITFACE on.
    static const char *const formats[9] = {"ri9i6", "ri9i6", "ri9i5", "ri9i4", "ri9i4",
                                           "ri9i4", "ri9i5", "ri9i6", "ri9i7"};
    if(op < EDIT_FACE || op > EDIT_MOVE) return;
    // Unused extra values are passed but not written.
    queuemessage(MSG_EDITFACE + op, formats[op], sel.origin.x, sel.origin.y, sel.origin.z, sel.size.x, sel.size.y,
                 sel.size.z, sel.grid, sel.orient, sel.cx, sel.cxs, sel.cy, sel.cys, sel.corner, a, b, c);
}

const char *fpsclient::currentmapname() { return mapname; }

void fpsclient::onentereditmode()
{
    player1->health = player1->maxhealth;
    if(gamemode == MODE_SP) monsters.resetmonsters(false);
    // Comes after the monsters are deleted, so no projectile is left pointing at one of them as
    // its owner.
    weapons.clear();
}

void fpsclient::worlddamage(physbody *d, int damage)
{
    if(!d) return;
    // The local player counts as the attacker in both cases, with actor number -1 for its own
    // damage. A remote player matches neither branch and is not hurt here.
    if(d == player1) damagelocalplayer(damage, -1, player1);
    else if(ismonster(d)) monsters.monsterpain(static_cast<fpsmonster *>(d), damage, player1);
}

void fpsclient::drawviewweapon()
{
    if(!var_hudgun.value() || editactive || player1->state == LIFE_SPECTATOR) return;
    int gun = player1->gunselect;
    int anim = ANIM_GUN_IDLE | ANIM_LOOP, basetime = 0;
    float speed = 100;
    // The firing animation lasts for the gun's attackdelay after the shot, and only while that
    // same gun is still selected. The range test has to precede the guntable lookup.
    if(gun == player1->lastattackgun && unsigned(gun) < unsigned(NUMGUNS) &&
       gameclock - player1->lastaction < guntable[gun].attackdelay)
    {
        anim = ANIM_GUN_SHOOT;
        basetime = player1->lastaction;
        speed = guntable[gun].attackdelay / 17.0f;
    }
    // hudgunmodels ends at the pistol, number 6; the guns from GUN_FIREBALL on have no view model.
    if(unsigned(gun) > 6) return;
    vec3 colour, direction;
    lightatpoint(player1->position, colour, direction, nullptr, 0.4f);
    drawmodel(colour, direction, hudgunmodels[gun], anim, 0, 0, player1->position.x, player1->position.y,
              player1->position.z, player1->yaw + 90, player1->pitch, speed, basetime, nullptr, 0, 0.4f);
}

bool fpsclient::lookblocked() { return player1->state == LIFE_DEAD || intermission; }

bool fpsclient::jumpallowed()
{
    if(intermission) return false;
    // The jump key doubles as a request to respawn, as the attack key does in setattacking.
    tryrespawn();
    return true;
}

void fpsclient::setattacking(bool down)
{
    if(intermission) return;
    player1->attacking = down;
    if(down) tryrespawn();
}

physbody *fpsclient::bodyat(int i)
{
    if(i == 0) return player1;
    i--;
    if(i < 0) return nullptr;
    if(i < players.length()) return players[i];
    // With 3 table entries and 2 monsters, i = 4 became 3 above and becomes 0 here, the first
    // monster; bodycount is then 6 and the valid indices are 0 to 5.
    i -= players.length();
    if(i < monsters.monsters.length()) return monsters.monsters[i];
    return nullptr;
}

int fpsclient::bodycount() { return players.length() + monsters.monsters.length() + 1; }
void fpsclient::buildscoreboard() { fillscoreboard(&scores.shown, *this, gamemode); }
void fpsclient::drawgameworld() { drawgamemodels(*this, gamemode); }
void fpsclient::writemapextras(growarray<unsigned char> &) {}
void fpsclient::readmapextras(growarray<unsigned char> &) {}
void fpsclient::filltreemenu() {}

// ---------------------------------------------------------------------------
// Map start
// ---------------------------------------------------------------------------

void fpsclient::onmapstart(const char *name)
{
    // The index belongs to the previous map's entity list.
    respawnent = -1;
    // Negative modes are single-player and are not run on a server. The switch to mode 0 comes
    // first because the later steps, from the mode message to the team menu, depend on gamemode.
    if(hasserverconnection() && gamemode < 0)
    {
        gamemode = 0;
        printconsole("coop sp not supported yet");
    }
    if(!cc.nonmasterspectator()) cc.senditems = true;
    monsters.resetmonsters(true);
    weapons.clear();
    // Index -1 stands for the local player, which is not in the table.
    for(int i = -1; i < players.length(); i++)
    {
        fpsplayer *p = i < 0 ? player1 : players[i];
        if(!p) continue;
        p->frags = p->deaths = p->damagedealt = p->damagefired = 0;
        // Set before the spawn below, because respawnreset copies maxhealth into health.
        p->maxhealth = 100;
    }
    spawnbody(player1);
    for(worldentity *e : ents.ents) e->gameflag = 0;
    copyfixed(mapname, name);
    scores.shown = false;
    // Has to come before the team menu at the end, which it would otherwise hide again.
    setcurrentmenu(-1);
    intermission = false;
    singleplayertime = 0;
    if(name[0]) printconsole("\f2game mode is %s", modename(gamemode));
    if(gamemode < 0)
    {
        fixedstring alias;
        formatfixed(alias, "bestscore_%s", mapname);
        // The score is kept per map in a script alias, such as bestscore_arena for a map named
        // arena; an empty value prints nothing.
        const char *best = aliasvalue(alias);
        if(best[0]) printconsole("\f2try to beat your best score so far: %s", best);
    }
    else if(hasserverconnection() && isteammode(gamemode)) showmenu("team");
}
