// The fps game client: the local player and the remote players, damage,
// death and spawning with each mode's loadout, the guns with hit-scan,
// projectiles and grenades, the monsters of the two single-player modes,
// items and pickups, teleports and jump pads, and the frame update that runs
// them in order, and the client's side of the protocol (message queue,
// packet builder and parser, network commands, map transfer), and its
// presentation: the scoreboard rows, the HUD with its radar and the world
// drawing of its models.
//
// Contents, in order:
//   tables (guns, monsters, items, entity names)
//   player and monster records
//   the client with its parts
//   game-mode classes
//
// Files: fpsclient.cpp (construction, commands, engine hooks, map start),
// fpsplayers.cpp (damage, death, spawning), fpsweapons.cpp (guns,
// projectiles, explosions), fpsmonsters.cpp, fpsentities.cpp (entities,
// items, pickups), fpsframe.cpp (the frame update), messagequeue.cpp (queue,
// packet builder, connection hooks), clientparser.cpp (packet parser),
// netcommands.cpp (network commands, map transfer), scoreboard.cpp,
// fpshud.cpp (the HUD and radar), fpsrender.cpp (world drawing).
#ifndef MORVELT_FPS_FPSCLIENT_H
#define MORVELT_FPS_FPSCLIENT_H

#include "shared/command.h"
#include "shared/igame.h"
#include "engine/world/world.h"
#include "engine/world/physics.h"
#include "engine/world/mapfile.h"
#include "engine/render/render.h"
#include "engine/model/model.h"

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

enum
{
    GUN_FIST = 0,
    GUN_SHOTGUN,
    GUN_CHAINGUN,
    GUN_ROCKET,
    GUN_RIFLE,
    GUN_GRENADE,
    GUN_PISTOL,
    GUN_FIREBALL,
    GUN_ICEBALL,
    GUN_SLIMEBALL,
    GUN_BITE,
    NUMGUNS
};

enum
{
    shotgunrays = 20,
    maxprojectiles = 100,
    // The largest damage one legitimate hit can do (a quad shotgun blast);
    // counts driven by received damage or death are clamped to it.
    maxhitdamage = 800
};

struct gunspec
{
    short sound, attackdelay, damage, projspeed, projparticle, kick;
    const char *name;
};
extern const gunspec guntable[NUMGUNS];

enum { NUMMONSTERTYPES = 8 };

struct monsterspec
{
    short gun, speed, health, spawnweight, aimdelay, rethinkdelay, paindelay, loyalty, size, weight, painsound,
        diesound;
    const char *name, *model, *weaponmodel;
};
extern const monsterspec monstertable[NUMMONSTERTYPES];

// fps entity types beyond the engine's 0..3.
enum
{
    ENT_SHELLS = 4,
    ENT_BULLETS,
    ENT_ROCKETS,
    ENT_RIFLEROUNDS,
    ENT_GRENADES,
    ENT_CARTRIDGES,
    ENT_HEALTH,
    ENT_HEALTHBOOST,
    ENT_GREENARMOUR,
    ENT_YELLOWARMOUR,
    ENT_QUAD,
    ENT_TELEPORT,
    ENT_TELEDEST,
    ENT_MONSTER,
    ENT_CARROT,
    ENT_JUMPPAD,
    ENT_BASE,
    ENT_RESPAWNPOINT,
    NUMENTITYTYPES = 26
};

struct itemspec
{
    int add, max, sound;
    const char *name;
};
// Rows for the types 4..14 (index type - 4). The health row's maximum is
// rewritten with the local player's max health every frame.
extern itemspec itemtable[11];
extern const char *const entitytypenames[NUMENTITYTYPES];

// The one exit trigger type of a map model.
enum { exittrigger = 29 };

// Game-clock times of the local player's last teleport and jump-pad push.
extern int lastteleporttime, lastjumppadtime;

// ---------------------------------------------------------------------------
// Player and monster records
// ---------------------------------------------------------------------------

// A block of cooperative editing received from a player; owned by its record,
// never copied with it.
struct ownededitbuffer
{
    copybuffer *buffer = nullptr;

    ownededitbuffer() {}
    ownededitbuffer(const ownededitbuffer &) {}
    ownededitbuffer &operator=(const ownededitbuffer &) { return *this; }
    ~ownededitbuffer()
    {
        freecopybuffer(buffer);
    }
};

struct fpsplayer : animbody
{
    int weight = 100;          // a push is damage * 80 / weight
    int lastupdate = 0;        // time of the last position message
    int lag = 0;
    int ping = 0;
    int lifesequence = 0;      // counts deaths
    int health = 100;
    int armour = 0;
    int armourtype = 0;        // 0 basic, 1 green, 2 yellow
    int quadmillis = 0;        // ms of quad damage left
    int maxhealth = 100;
    int lastpain = 0;
    int gunselect = GUN_PISTOL;
    int gunwait = 0;           // ms after the last shot before the next
    int lastaction = 0;        // time of the last shot, also of death
    int lastattackgun = GUN_PISTOL;   // -1 after a shot without ammunition
    bool attacking = false;
    int ammo[NUMGUNS] = {1};
    int gibamount = 0;         // how far health fell below 0 at death
    int frags = 0;
    int deaths = 0;
    int damagedealt = 0;
    int damagefired = 0;
    bool described = false;    // a description (client info) was received for this record
    ownededitbuffer editbuffer;
    fixedstring name = "";
    fixedstring team = "";
    fixedstring label = "";

    fpsplayer();
    // The respawn reset: standing still and falling, full health, no armour
    // or quad, the pistol selected, no ammunition but the fist's.
    void respawnreset();
};

// AI states of a monster.
enum
{
    M_NONE = 0,
    M_SEARCH,
    M_HOME,
    M_ATTACKING,
    M_PAIN,
    M_SLEEP,
    M_AIMING
};

struct fpsmonster;

// ---------------------------------------------------------------------------
// The client
// ---------------------------------------------------------------------------

struct projectileslot
{
    vec3 position = {0, 0, 0}, target = {0, 0, 0};
    float speed = 0;
    fpsplayer *owner = nullptr;
    int gun = 0;
    bool inuse = false;
    bool local = false;
};

enum { BOUNCE_GRENADE = 0, BOUNCE_GIB };

struct bouncingobj : physbody
{
    int lifeleft = 0;
    float lastyaw = 0;
    float spin = 0;
    bool local = false;
    fpsplayer *owner = nullptr;
    int bouncekind = BOUNCE_GRENADE;
    int variant = 0;           // a gib's model, fixed at its birth (0 or 1)
};

struct clientbase
{
    vec3 position = {0, 0, 0};
    fixedstring owner = "";
    fixedstring enemy = "";
    fixedstring label = "";
    int time = 0;
    int converted = 0;
};

struct teamscore
{
    fixedstring team = "";
    int score = 0;
};
// Teams whose capture score the client keeps; more than a game has.
enum { maxteamscores = 64 };

struct fpsclient : igameclient
{
    struct weaponstate
    {
        fpsclient &client;
        fpsplayer *player;
        vec3 sg[shotgunrays];
        const gunspec *guns;
        growarray<bouncingobj> bouncers;
        projectileslot projs[maxprojectiles];

        explicit weaponstate(fpsclient &client);
        // Fires d's selected gun at target when d may fire now.
        void fireweapon(fpsplayer *d, const vec3 &target);
        // The sound and effects of one shot, and the launch of its projectile
        // or grenade; also for shots reported by other clients.
        void showshot(int gun, const vec3 &from, const vec3 &to, fpsplayer *d, bool local);
        // The shotgun's ray ends around to, each carried on to the world.
        void spreadshotgun(const vec3 &from, const vec3 &to);
        // One hit; cn is the target's client number (-1: the local player),
        // dir a unit vector scaled in place into the push.
        void applyhit(int cn, int damage, fpsplayer *target, fpsplayer *actor, vec3 &dir, bool splash);
        // Blood, the damage number and the gibs.
        void showdamage(const vec3 &at, int damage, const vec3 &push, fpsplayer *target);
        // The local player's automatic choice of another gun.
        void gunswitch();
        // The "weapon" command's choice among up to three gun numbers.
        void selectweapon(int a, int b, int c);
        void moveprojectiles(int time);
        void movebouncers(int time);
        void explodeat(bool local, fpsplayer *owner, const vec3 &at, physbody *excluded, int damage, int gun);
        // Frees every projectile slot and empties the bouncing objects.
        void clear();
        // Drops the projectiles and bouncing objects of d, whose record is
        // about to be deleted (a player who left), so none keeps its pointer.
        void forgetowner(const fpsplayer *d);
        int freeprojectiles() const;
    };

    struct monsterset
    {
        fpsclient &client;
        growarray<worldentity *> &ents;
        const monsterspec *table;
        growarray<fpsmonster *> monsters;
        int nextmonster = 0;   // next invasion spawn time
        int spawnremain = 0;
        int killed = 0;
        int total = 0;
        int remain = 0;
        bool alert = false;
        vec3 alertpoint = {0, 0, 0};
        localvariable var_skill;

        explicit monsterset(fpsclient &client);
        ~monsterset();
        monsterset(const monsterset &) = delete;
        monsterset &operator=(const monsterset &) = delete;
        int skill() const { return var_skill.value(); }
        void monsterthink(fpsmonster *m, int time);
        void monsterpain(fpsmonster *m, int damage, fpsplayer *attacker);
        void monstertransition(fpsmonster *m, int state, bool move, int n, int r);
        // Every monster deleted; at map start the invasion schedule too.
        void resetmonsters(bool mapstart);
        // The invasion's spawning of this frame (at most one monster).
        void spawninvasion();
        // The once-only map-cleared message.
        void checkcleared();
        // Every alive monster thinks, recent corpses fall.
        void updatemonsters(int time);
        bool lineofsight(fpsmonster *m, float dist, vec3 &reached);
    };

    struct scoreboard
    {
        bool shown;
        scoreboard();
    };

    struct entities : icliententities
    {
        fpsclient &client;
        growarray<worldentity *> ents;
        itemspec *items;

        explicit entities(fpsclient &client);
        ~entities() override;
        entities(const entities &) = delete;
        entities &operator=(const entities &) = delete;
        void sendentityedit(int i) override;
        const char *entitylabelinfo(worldentity &e) override;
        const char *entitytypename(int t) override;
        int entityextrasize() override;
        void writeentityextra(worldentity &e, unsigned char *buffer) override;
        void readentityextra(worldentity &e, const unsigned char *buffer) override;
        float entitydropheight(worldentity &e) override;
        void playtriggersound(worldentity &e) override;
        void ontrigger(worldentity &e) override;
        void initnewentity(worldentity &e) override;
        worldentity *allocentity() override;
        growarray<worldentity *> &entitylist() override;

        // Asks the server for item i unless the statistic is at its maximum.
        void requestpickup(int i, int *stat, int seconds);
        // Moves the body through teleport i.
        void teleportto(int i, physbody *body);
        // The local player's touches of items, teleports, jump pads and
        // respawn points.
        void checkitems();
        // Alive monsters near a teleport go through it.
        void checkmonsterteleports();
        // Respawn seconds base by the number of playing players.
        int respawnbase();
    };

    // The largest encoded message the queue takes: with the position and the
    // client's description it still fits a packet of maxpacketsize bytes.
    enum { maxqueuedmessage = 4000 };

    struct clientcom : iclientcom
    {
        fpsclient &client;
        bool clientinfosent = false;
        fixedstring mapvote = "";
        bool senditems = false;
        int lastping = 0;
        bool connected;
        bool remote;
        int clientnum;          // -1 before any connection
        int currentmaster;      // -1 = none
        bool spectator;
        fpsplayer *player;
        growarray<unsigned char> messages;   // queued messages, see messagequeue.cpp

        explicit clientcom(fpsclient &client);
        void ondisconnect() override;
        void readpacket(const unsigned char *end, const unsigned char *start) override;
        void buildpacket(wirewriter &packet, bool &reliable, physbody *localplayer) override;
        void receivemapfile(const unsigned char *data, int length) override;
        void onconnect(bool remote) override;
        bool mayedittoggle() override;
        void writeplayercfg(FILE *file) override;
        void sendchat(const char *text) override;
        void requestmap(const char *name) override;
        // The "sendmap" command: the world saved without lightmaps, sent whole.
        void sendmap();
        // Loads the map a map change names: a remote server's is checked
        // first (readnamedmapfile), a local game's is the player's own.
        void loadnamedmap(const char *name);
        bool nonmasterspectator() const { return spectator && clientnum != currentmaster; }
    };

    struct captureclient
    {
        fpsclient &client;
        growarray<clientbase> bases;
        growarray<teamscore> scores;

        explicit captureclient(fpsclient &client);
        // Empties both lists and adds a base for every base entity.
        void rebuildbases();
        void repammo();
        // A teammate's "repammo" of guns g1 and g2 reached this client: each
        // own spawn gun that is neither gets at least a loadout's worth. Spawn
        // guns outside 1..5 (a capture game whose map failed to load) are
        // skipped.
        void replenishammo(int g1, int g2);
    };

    int nextmode;               // mode asked for the next map ("mode")
    int gamemode;
    bool intermission;
    int gameclock;
    fixedstring mapname;
    int arenarestart;           // time of the next arena round, 0 none pending
    int arenanextcheck;         // earliest next end-of-round test, 0 now
    int spawngun1, spawngun2;
    int singleplayertime;
    int respawnent;             // respawn point last touched, -1 none
    fpsplayer *player1;         // the local player, owned
    growarray<fpsplayer *> players;   // by client number; null where none
    fpsplayer deathcopy;

    // The entities come first: the monsters hold a reference to their list.
    // No part registers anything before the weapons, so the registration
    // order stays that of the parts below.
    entities ents;
    weaponstate weapons;
    monsterset monsters;
    scoreboard scores;
    clientcom cc;
    captureclient capture;
    localvariable var_hudgun;   // "hudgun" (0..1, default 1)

    fpsclient();
    ~fpsclient() override;
    fpsclient(const fpsclient &) = delete;
    fpsclient &operator=(const fpsclient &) = delete;

    // The remote player of client number cn, created on first use; null with
    // "clientnum" reported when cn is outside 0..31.
    fpsplayer *playerbyclientnum(int cn);
    bool ismonster(const physbody *d) const { return d && d->kind == BODY_MONSTER; }

    void damagelocalplayer(int damage, int actor, fpsplayer *actorrecord);
    void resetplayerstate(fpsplayer *p);
    void spawnbody(fpsplayer *p);
    int pickcapturespawn(fpsplayer *p);
    void tryrespawn();
    // The respawn of the local player with the scoreboard hidden.
    void respawnlocal();
    void arenaupdate();
    void checkquad(int time);
    void updateremoteplayers();
    void updatelocalplayer();

    // Encodes one message by the format ("r" reliable, "i" / "iN" ints, "s"
    // a text) and queues it; a size that disagrees with msgsizes is fatal.
    void queuemessage(int type, const char *format, ...);

    const char *moduleid() override;
    icliententities *getentityhooks() override;
    iclientcom *getnetworkhooks() override;
    void frameupdate(vec3 &crosshair, int frametime, int now) override;
    void onmodulestart() override;
    void onphysicsevent(physbody *body, bool local, int floorevent, int waterevent) override;
    void oneditop(selection &sel, int op, int arg1, int arg2, int arg3) override;
    const char *currentmapname() override;
    void onentereditmode() override;
    void worlddamage(physbody *body, int damage) override;
    void onmapstart(const char *name) override;
    void drawhud2d(int width, int height) override;
    void drawviewweapon() override;
    bool lookblocked() override;
    bool jumpallowed() override;
    void setattacking(bool down) override;
    // 0 the local player, 1..n the players table (client number i - 1, null
    // entries kept), then the monsters in list order; null beyond.
    physbody *bodyat(int i) override;
    int bodycount() override;
    void buildscoreboard() override;
    void drawgameworld() override;
    void writemapextras(growarray<unsigned char> &extras) override;
    void readmapextras(growarray<unsigned char> &extras) override;
    void filltreemenu() override;
};

struct fpsmonster : fpsplayer
{
    fpsclient *client;
    const monsterspec *table;
    fpsclient::monsterset *set;
    int aistate;
    int monstertype;
    fpsplayer *enemy;
    float targetyaw;
    int nexttrigger;           // time of the next decision
    vec3 attacktarget = {0, 0, 0};
    int anger = 0;

    fpsmonster(fpsclient &client, int type, int yaw, int state, int delay, bool move);
    const monsterspec &spec() const { return table[monstertype]; }
};

// ---------------------------------------------------------------------------
// Game-mode classes
// ---------------------------------------------------------------------------

// A name, team or chat text from a player: a form feed with a colour digit
// 0..3 is dropped with the digit, any other form feed and every character
// that is not printable (for chat: neither printable nor white space) is
// dropped, and at most n characters are kept (n at most 259).
void cleanplayertext(char *destination, const char *text, int n, bool chat);

inline bool isteammode(int mode) { return (mode > 2 && (mode & 1)) || mode == 12; }
inline bool isarenamode(int mode) { return mode >= 8 && mode <= 11; }

// The unit vector of v, or zero for a zero (or not finite) vector.
inline vec3 unitorzero(const vec3 &v)
{
    float length = vlength(v);
    if(!(length > 0) || !std::isfinite(length)) return vec3{0, 0, 0};
    return vscale(v, 1 / length);
}
inline float vdistance(const vec3 &a, const vec3 &b) { return vlength(vsub(a, b)); }
// The body's centre for explosions: half way down its box.
inline vec3 bodycentre(const physbody &d)
{
    return vec3{d.position.x, d.position.y, d.position.z - (d.eyeheight + d.aboveeye) / 2};
}

// ---------------------------------------------------------------------------
// Presentation: scoreboard, HUD, world drawing
// ---------------------------------------------------------------------------

// Rebuilds the rows of menu 0 while *shown is set (scoreboard.cpp).
void fillscoreboard(const bool *shown, fpsclient &client, int mode);

// What the HUD draws for a virtual screen of w by h, worked out without GL
// (fpshud.cpp). Text positions are in the text space (900 units high), icons
// and the radar in the icon space (1800 units high), both from the top left.
struct hudtext
{
    int value;
    int x, y;
};
struct hudicon
{
    int column, row;          // cell of data/items.png (6 by 2)
    int x1, y1, x2, y2;       // top left, bottom right
};
enum { BLIP_BLUE = 0, BLIP_GREY, BLIP_RED, NUMBLIPS };
struct radarblip
{
    int colour;
    float left, top, size;
};
struct hudplan
{
    int textwidth = 0, iconwidth = 0;   // widths of the two spaces
    bool spectator = false;
    hudtext texts[3];
    int textcount = 0;
    hudicon icons[3];
    int iconcount = 0;
    bool radar = false;
    int radarx = 0, radarsize = 0;      // the dial at (radarx, 45), radarsize square
    growarray<radarblip> blips;         // in drawing order
    bool countdown = false;
    hudtext countdowntext = {0, 0, 0};
};
void planhud(fpsclient &client, int w, int h, hudplan &plan);
// The top left of a base's blip on a radar at x0 (radius r), seen from the
// player at (px, py) with yaw degrees; bases 1024 or more away sit on the rim.
void radarblipposition(float bx, float by, float px, float py, float yaw, int x0, float r, float &left,
                       float &top);

// Where the world drawing sends its models and labels (fpsrender.cpp); the
// engine's drawing by default, a recorder in tests.
struct fpsdrawoutput
{
    virtual ~fpsdrawoutput() {}
    virtual void character(animbody *body, const char *model, const char *weapon, bool attacking, int lastaction,
                           int lastpain, float minlight);
    virtual void model(vec3 &lightcolour, vec3 &lightdirection, const char *name, int anim, float x, float y,
                       float z, float yaw, float pitch, int cullflags);
    virtual void label(const vec3 &position, const char *text, int type);
    // The top height of a model's first frame added to point z.
    virtual void raisebymodel(vec3 &point, const char *name);
};
extern fpsdrawoutput enginedrawing;
// Every model the client owns in the world, once a frame.
void drawgamemodels(fpsclient &client, int mode, fpsdrawoutput &out = enginedrawing);
// The model of a player as the local player sees it, and of its gun (null
// for the fist and for guns above 6).
const char *playermodel(const fpsclient &client, const fpsplayer &p, int mode);
const char *playerweaponmodel(const fpsplayer &p);

#endif
