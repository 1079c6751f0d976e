// The rpg game module: a small single-player role-playing game. Maps place
// spawn entities; at map start each one creates an object and runs the
// script alias "spawn_" followed by its spawn name, which shapes the object
// (model, actions, inventory, ai flag) through a stack of objects whose top
// is the one being worked on. The player points at objects and acts on them
// through the icon tree menu. The module's server and networking are stubs.
//
// Ownership of objects: every object has exactly one owner and is freed
// exactly once. An object in the object list belongs to the list (even when
// it also sits in another object's inventory); any other object held in an
// inventory belongs to its holder; any other object belongs to the set's
// pool of loose objects, which lives as long as the client. The placeholder
// is static and never freed by anyone but freeplaceholder.
#ifndef MORVELT_RPG_RPG_H
#define MORVELT_RPG_RPG_H

#include "shared/command.h"
#include "shared/igame.h"
#include "engine/world/world.h"

enum
{
    RPG_SPAWN = 4,               // entity type "spawn": attr1 the object's yaw
    spawnnamesize = 64,          // bytes of the spawn name behind each entity in map files
    objectstacksize = 10,        // entries of the object stack after every reset
    pointingrange = 50,          // objects this far away or farther are never pointed at
    objectmoveres = 10,          // sub-moves of an object's physics step
    playermoveres = 20
};

// The rpg's map entity: the spawn name is its module data in map files,
// always terminated in memory.
struct rpgentity : worldentity
{
    char spawnname[spawnnamesize];

    rpgentity() : spawnname() {}
};

// The module's game server: answers every question with a neutral value.
struct rpgdummyserver : igameserver
{
    void *allocclientinfo() override;
    void resetclientinfo(void *info) override;
    void onserverstart(const char *description, const char *masterpass) override;
    void onremoteclientleft(int cn) override;
    int admitremoteclient(int cn, unsigned int ip) override;
    void onlocalclientleft(int cn) override;
    void onlocalclientjoined(int cn) override;
    const char *servergameid() override;
    bool parseclientpacket(int sender, wirereader &packet) override;
    void writewelcome(wirewriter &packet, int cn) override;
    void writeserverinfo(wirewriter &reply) override;
    void servertick(int seconds) override;
    bool entrycompatible(const char *name, const char *description, const char *map, int ping,
                         const growarray<int> &attributes, int numplayers) override;
    void formatserverline(char *line, const char *name, const char *description, const char *map, int ping,
                          const growarray<int> &attributes, int numplayers, int sortcolumn) override;
    int infoport() override;
    int gameport() override;
    const char *defaultmasterurl() override;
    void broadcasttext(const char *text) override;
    void acceptmapupload(int cn, const unsigned char *data, int length) override;
};

// The module's client networking: nothing is sent or received; every map
// request loads "rpgtest".
struct rpgdummycom : iclientcom
{
    void ondisconnect() override;
    void readpacket(const unsigned char *end, const unsigned char *start) override;
    void buildpacket(wirewriter &packet, bool &reliable, physbody *player) override;
    void receivemapfile(const unsigned char *data, int length) override;
    void onconnect(bool remote) override;
    bool mayedittoggle() override;
    void writeplayercfg(FILE *file) override;
    void sendchat(const char *text) override;
    void requestmap(const char *name) override;
};

// One action of an object; the three texts are interned.
struct rpgactionentry
{
    rpgactionentry *next;
    const char *name;
    const char *text;
    const char *script;
};

// What the client draws, plays and shows goes through this interface; the
// default sends it to the engine, tests put their own recorder here.
struct rpgoutput
{
    virtual ~rpgoutput() {}
    virtual void drawcharacter(animbody &body, const char *model, int lastaction, int lastpain, float minlight);
    virtual void textparticle(const vec3 &position, const char *text, int type, int fade);
    virtual void sound(const char *name, const vec3 *position);
    virtual void menucursor(const char **slot);
    virtual int menurow(const char *name, const char *icon);
};

extern rpgoutput engineoutput;

struct rpgnode;

// A body with the defaults of a new player: yaw 270, speed 100, radius 4.1,
// eye height 14, 1 above the eye, moving, falling, alive.
void setplayerdefaults(physbody &body);

struct rpgclient : igameclient
{
    struct rpgentities : icliententities
    {
        rpgclient &client;
        growarray<worldentity *> ents;     // owned
        rpgentity *lastnew;                // the last entity given to initnewentity

        explicit rpgentities(rpgclient &client);
        ~rpgentities() override;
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
    };

    struct rpgobjset
    {
        rpgclient &client;
        growarray<rpgnode *> objects;      // spawned objects with bodies, owned
        growarray<rpgnode *> stack;        // index 0 is the top
        growarray<rpgnode *> loose;        // objects nothing else owns, owned
        chaintable<const char *, const char *> stringpool;
        rpgnode *pointed;

        explicit rpgobjset(rpgclient &client);
        ~rpgobjset();
        rpgobjset(const rpgobjset &) = delete;
        rpgobjset &operator=(const rpgobjset &) = delete;

        // The pool's one copy of the text.
        const char *intern(const char *text);
        // A new loose object of that name.
        rpgnode *newobject(const char *name);
        // The bottom entry drops off, the object becomes the top.
        void push(rpgnode *o);
        rpgnode *top() { return stack[0]; }
        rpgnode *second() { return stack[1]; }
        // Steps 1 to 3 of map start: every listed object freed, the stack
        // refilled with the placeholder.
        void reset();
        // The spawn steps for entity e; false when the script started another
        // map, which ends this map's spawning.
        bool spawn(rpgentity &e);
        // Runs the alias "spawn_" + name, if it is an alias.
        void runspawnscript(const char *name);
        void objcontain();
        void objpop();
        void objaction(const char *name, const char *text, const char *script);
        // Frees the object and everything it owns (it must not be listed, or
        // the caller takes it off the list).
        void freeobject(rpgnode *o);
    };

    rpgentities entities;
    rpgdummycom networking;
    rpgobjset objects;
    animbody player;
    int lastaction;
    int lastpain;
    int gameclock;
    fixedstring mapname;
    const char *topcursor;
    rpgoutput *output;
    int mapstarts;                         // counts onmapstart calls

    rpgclient();
    ~rpgclient() override;
    rpgclient(const rpgclient &) = delete;
    rpgclient &operator=(const rpgclient &) = delete;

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
    physbody *bodyat(int i) override;
    int bodycount() override;
    void buildscoreboard() override;
    void drawgameworld() override;
    void writemapextras(growarray<unsigned char> &extras) override;
    void readmapextras(growarray<unsigned char> &extras) override;
    void filltreemenu() override;

    // Step 3 of the frame update: moves the objects and finds the pointed one.
    void updateobjects(int frametime);
};

// One object of the tree.
struct rpgnode
{
    rpgnode *parent;
    rpgnode *inventory;            // first held object
    rpgnode *next;                 // next object of the same inventory
    animbody *body;                // owned; only listed objects have one
    const char *name;              // interned
    const char *model;             // interned; "" until objmodel
    const char *menucursor;
    rpgactionentry *actions;       // owned, newest first
    const char *shown;             // an action's text shown above the object
    bool ai;
    rpgclient::rpgobjset *set;
    bool listed;                   // owned by the object list
    bool isloose;                  // owned by the set's loose pool
};

// The object that fills the stack at every reset, named "?".
rpgnode &placeholderobj();
// Frees what the placeholder holds (at exit).
void freeplaceholder();

// True when a is o or one of o's holders.
bool holdsoris(const rpgnode *a, const rpgnode *o);

#endif
