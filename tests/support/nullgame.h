// Module objects that do nothing and accept nothing: tests derive from them
// and override only the calls they are about.
#ifndef MORVELT_TESTS_NULLGAME_H
#define MORVELT_TESTS_NULLGAME_H

#include <cstdio>

#include "igame.h"
#include "engine/world/world.h"

// Gives the engine's server, client, network and entity interfaces inert implementations whose
// answers are fixed: null, zero, false, constant strings and a few permissive trues. The game
// client returns null for both its entity and network hooks, so a test that wants nullclientcom or
// listentities in play overrides those getters to hand out its own object. State is kept just in
// listentities, whose list and drop height a test fills in and the engine reads back through the
// hooks.
struct nullgameserver : igameserver
{
    void *allocclientinfo() override { return nullptr; }
    void resetclientinfo(void *) override {}
    void onserverstart(const char *, const char *) override {}
    void onremoteclientleft(int) override {}
    int admitremoteclient(int, unsigned int) override { return 0; }
    void onlocalclientleft(int) override {}
    void onlocalclientjoined(int) override {}
    const char *servergameid() override { return "morveltserver"; }
    bool parseclientpacket(int, wirereader &) override { return false; }
    void writewelcome(wirewriter &, int) override {}
    void writeserverinfo(wirewriter &) override {}
    void servertick(int) override {}
    bool entrycompatible(const char *, const char *, const char *, int, const growarray<int> &, int) override
    {
        return false;
    }
    void formatserverline(char *line, const char *, const char *, const char *, int, const growarray<int> &, int,
                          int) override
    {
        // The caller's buffer becomes an empty string, so it can be read afterwards without stale
        // text; it must have room for at least one byte.
        line[0] = '\0';
    }
    int infoport() override { return 28786; }
    int gameport() override { return 28785; }
    const char *defaultmasterurl() override { return "localhost/masterserver/"; }
    void broadcasttext(const char *) override {}
    void acceptmapupload(int, const unsigned char *, int) override {}
};

// A game client with no entities, no network hooks and no bodies, that
// allows jumping and never blocks the view; every other call does nothing.
struct nullgameclient : igameclient
{
    const char *moduleid() override { return "test"; }
    icliententities *getentityhooks() override { return nullptr; }
    iclientcom *getnetworkhooks() override { return nullptr; }
    void frameupdate(vec3 &, int, int) override {}
    void onmodulestart() override {}
    void onphysicsevent(physbody *, bool, int, int) override {}
    void oneditop(selection &, int, int, int, int) override {}
    const char *currentmapname() override { return ""; }
    void onentereditmode() override {}
    void worlddamage(physbody *, int) override {}
    void onmapstart(const char *) override {}
    void drawhud2d(int, int) override {}
    void drawviewweapon() override {}
    bool lookblocked() override { return false; }
    bool jumpallowed() override { return true; }
    void setattacking(bool) override {}
    physbody *bodyat(int) override { return nullptr; }
    // Agrees with bodyat, which gives null for any index; a test that adds bodies overrides the
    // two together.
    int bodycount() override { return 0; }
    void buildscoreboard() override {}
    void drawgameworld() override {}
    void writemapextras(growarray<unsigned char> &) override {}
    void readmapextras(growarray<unsigned char> &) override {}
    void filltreemenu() override {}
};

struct nullclientcom : iclientcom
{
    void ondisconnect() override {}
    void readpacket(const unsigned char *, const unsigned char *) override {}
    // Neither the writer nor the bool reference is touched, so whatever the caller put in them
    // beforehand stands.
    void buildpacket(wirewriter &, bool &, physbody *) override {}
    void receivemapfile(const unsigned char *, int) override {}
    void onconnect(bool) override {}
    bool mayedittoggle() override { return true; }
    void writeplayercfg(FILE *) override {}
    void sendchat(const char *) override {}
    void requestmap(const char *) override {}
};

// A plain entity list: entities are allocated as bare world entities and
// every hook does nothing. Types 0 and 1 are named "empty" and "light". The
// list does not own its entities.
struct listentities : icliententities
{
    growarray<worldentity *> ents;
    // One height is answered for every entity in the list; a test sets it directly.
    float dropheight = 0;

    void sendentityedit(int) override {}
    const char *entitylabelinfo(worldentity &) override { return ""; }
    // Types other than 0 and 1, negative ones included, get an empty string and not null, so the
    // result can still be compared or printed.
    const char *entitytypename(int t) override { return t == 0 ? "empty" : (t == 1 ? "light" : ""); }
    // Zero bytes of extra data matches the write and read hooks below, which leave their buffers
    // alone. A derived list that stores extras has to override all three.
    int entityextrasize() override { return 0; }
    void writeentityextra(worldentity &, unsigned char *) override {}
    void readentityextra(worldentity &, const unsigned char *) override {}
    float entitydropheight(worldentity &) override { return dropheight; }
    void playtriggersound(worldentity &) override {}
    void ontrigger(worldentity &) override {}
    void initnewentity(worldentity &) override {}
    // The new entity is not added to ents here, so the caller receives the only pointer to it. A
    // list of a derived entity type overrides this to allocate that type.
    worldentity *allocentity() override { return new worldentity(); }
    growarray<worldentity *> &entitylist() override { return ents; }
};

#endif
