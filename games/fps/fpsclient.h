// The fps game client as far as it stands: the client object with its parts,
// the local player's body, and the client's script commands and variables.
// The game itself (weapons, monsters, items, the client's side of the
// protocol, scoreboard rows, HUD and world drawing) is not in yet; the engine
// hooks that belong to it do nothing until it is.
#ifndef MORVELT_FPS_FPSCLIENT_H
#define MORVELT_FPS_FPSCLIENT_H

#include "shared/command.h"
#include "shared/igame.h"
#include "engine/world/world.h"

// The record of every fps player: the body the physics moves, with the
// defaults of a new player.
struct fpsplayer : animbody
{
    fpsplayer();
};

struct fpsclient : igameclient
{
    // Weapons: registers "weapon".
    struct weaponstate
    {
        fpsclient &client;
        fpsplayer *player;
        explicit weaponstate(fpsclient &client);
    };

    // Monsters: holds the variable "skill" (1..10, default 3).
    struct monsterset
    {
        fpsclient &client;
        localvariable var_skill;
        explicit monsterset(fpsclient &client);
    };

    // The scoreboard's shown flag: registers "showscores".
    struct scoreboard
    {
        bool shown;
        scoreboard();
    };

    // The fps map entities.
    struct entities : icliententities
    {
        fpsclient &client;
        growarray<worldentity *> ents;

        explicit entities(fpsclient &client);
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

    // The client's networking: registers "say", "name", "team", "map",
    // "kick", "spectator", "mastermode", "setmaster", "setteam", "getmap" and
    // "sendmap".
    struct clientcom : iclientcom
    {
        fpsclient &client;
        bool connected;
        bool remote;
        int clientnum;          // -1 before any connection
        int currentmaster;      // -1 = none
        bool spectator;
        fpsplayer *player;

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
    };

    // Capture mode: registers "repammo".
    struct captureclient
    {
        fpsclient &client;
        explicit captureclient(fpsclient &client);
    };

    int nextmode;               // mode asked for the next map ("mode")
    int gamemode;
    bool intermission;
    int gameclock;
    fixedstring mapname;
    fpsplayer *player1;         // the local player, owned

    weaponstate weapons;
    monsterset monsters;
    scoreboard scores;
    entities ents;
    clientcom cc;
    captureclient capture;
    localvariable var_hudgun;   // "hudgun" (0..1, default 1)

    // Builds the client and registers its commands and variables.
    fpsclient();
    ~fpsclient() override;
    fpsclient(const fpsclient &) = delete;
    fpsclient &operator=(const fpsclient &) = delete;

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
    // 0 is the local player; no other body exists yet.
    physbody *bodyat(int i) override;
    int bodycount() override;
    void buildscoreboard() override;
    void drawgameworld() override;
    void writemapextras(growarray<unsigned char> &extras) override;
    void readmapextras(growarray<unsigned char> &extras) override;
    void filltreemenu() override;
};

#endif
