// The game-module registry and selection, with test modules of our own, and
// the "fps" module as the engine meets it: its factory, its two objects and
// the client's script registrations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/command.h"
#include "shared/igame.h"
#include "support/nullgame.h"
#include "engine/world/world.h"
#include "games/fps/fpsclient.h"
#include "games/fps/fpsserver.h"

namespace
{
std::vector<std::string> events;

// Gives the few overrides the server still needs fixed answers; the tests only look at its type
// and at whether it exists.
struct testserver : nullgameserver
{
    const char *servergameid() override { return "test"; }
    bool parseclientpacket(int, wirereader &) override { return true; }
    bool entrycompatible(const char *, const char *, const char *, int, const growarray<int> &, int) override { return true; }
    int infoport() override { return 1; }
    int gameport() override { return 2; }
    const char *defaultmasterurl() override { return "/"; }
};

// A do-nothing entity interface whose address shows which client the hooks came from.
struct testentities : icliententities
{
    growarray<worldentity *> list;
    void sendentityedit(int) override {}
    const char *entitylabelinfo(worldentity &) override { return ""; }
    const char *entitytypename(int) override { return ""; }
    int entityextrasize() override { return 0; }
    void writeentityextra(worldentity &, unsigned char *) override {}
    void readentityextra(worldentity &, const unsigned char *) override {}
    float entitydropheight(worldentity &) override { return 0; }
    void playtriggersound(worldentity &) override {}
    void ontrigger(worldentity &) override {}
    void initnewentity(worldentity &) override {}
    worldentity *allocentity() override { return nullptr; }
    growarray<worldentity *> &entitylist() override { return list; }
};

// Owns its network and entity objects as members, so the pointers its hooks return are valid only
// as long as the client itself.
struct testclient : nullgameclient
{
    nullclientcom com;
    testentities ents;
    icliententities *getentityhooks() override { events.push_back("entityhooks"); return &ents; }
    iclientcom *getnetworkhooks() override { events.push_back("networkhooks"); return &com; }
    void onmodulestart() override
    {
        // every reference is in place by now
        events.push_back(gameserver && gameclient == this && gamecom == &com && gameentities == &ents ? "start" : "start early");
    }
};

// A factory whose tag marks its log entries, which tells apart two factories registered under one
// name. With withclient false, createclient logs the call but returns null.
struct testgame : igame
{
    std::string tag;
    bool withclient;
    testgame(const char *tag, bool withclient) : tag(tag), withclient(withclient) {}
    igameclient *createclient() override
    {
        events.push_back(tag + " client");
        return withclient ? new testclient() : nullptr;
    }
    igameserver *createserver() override
    {
        events.push_back(tag + " server");
        return new testserver();
    }
};

// Forgets the selected module; the test modules' objects are freed (the
// engine itself never frees module objects).
void clearreferences()
{
    // The cast gives null for an fps object, and deleting null does nothing, so only the test
    // modules' own types are freed here.
    delete dynamic_cast<testserver *>(gameserver);
    delete dynamic_cast<testclient *>(gameclient);
    gameserver = nullptr;
    gameclient = nullptr;
    gamecom = nullptr;
    gameentities = nullptr;
    events.clear();
}

TEST(GameRegistry, FpsRegisteredBeforeMain)
{
    // Nothing in this test registers the module, so the table and its fps entry must already exist
    // when it runs.
    ASSERT_NE(gamemoduletable, nullptr);
    EXPECT_NE(gamemoduletable->find("fps"), nullptr);
}

// A second registration of a name replaces the first factory; selection
// makes the server first, then the client, then fills the hooks and starts it.
TEST(GameRegistry, SecondRegistrationWinsAndSelectionOrder)
{
    // Static, because the table holds pointers to the factories and outlives this test.
    static testgame first("first", true), second("second", true);
    addgamemodule("twice", &first);
    addgamemodule("twice", &second);
    clearreferences();
    selectgamemodule("twice");
    EXPECT_EQ(events, std::vector<std::string>({"second server", "second client", "networkhooks", "entityhooks", "start"}));
    ASSERT_NE(dynamic_cast<testserver *>(gameserver), nullptr);
    testclient *client = dynamic_cast<testclient *>(gameclient);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(gamecom, &client->com);
    EXPECT_EQ(gameentities, &client->ents);
}

// The lookup compares the name as text, not by pointer.
TEST(GameRegistry, NamesMatchAsText)
{
    static testgame game("text", true);
    static const char name[] = "bytext";
    addgamemodule(name, &game);
    clearreferences();
    // The string has its own storage, so its pointer differs from the registered one and only a
    // comparison of the characters can match.
    std::string copy = "bytext";
    selectgamemodule(copy.c_str());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0], "text server");
}

TEST(GameRegistry, NullClientStopsSelection)
{
    static testgame serveronly("serveronly", false);
    addgamemodule("serveronly", &serveronly);
    clearreferences();
    selectgamemodule("serveronly");
    // The server is made before the client is asked for, so it stays set when the client turns out
    // null. No hook is called and the start is never reached.
    EXPECT_EQ(events, std::vector<std::string>({"serveronly server", "serveronly client"}));
    EXPECT_NE(gameserver, nullptr);
    EXPECT_EQ(gameclient, nullptr);
    EXPECT_EQ(gamecom, nullptr);
    EXPECT_EQ(gameentities, nullptr);
}

TEST(GameRegistryDeathTest, UnknownModuleIsFatal)
{
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test run. The
    // pattern is matched against stderr, where the module name follows "module" with no space.
    EXPECT_EXIT(selectgamemodule("nosuchmodule"), testing::ExitedWithCode(1), "cannot start game modulenosuchmodule");
}

// The fps module as the server core selects it.
TEST(FpsModule, SelectionCreatesItsObjects)
{
    clearreferences();
    selectgamemodule("fps");
    fpsserver *server = dynamic_cast<fpsserver *>(gameserver);
    fpsclient *client = dynamic_cast<fpsclient *>(gameclient);
    ASSERT_NE(server, nullptr);
    ASSERT_NE(client, nullptr);
    // The casts turn the member addresses into interface pointers, so both sides compare as the
    // same type.
    EXPECT_EQ(gamecom, static_cast<iclientcom *>(&client->cc));
    EXPECT_EQ(gameentities, static_cast<icliententities *>(&client->ents));
    EXPECT_STREQ(client->moduleid(), "fps");

    physbody *player = client->bodyat(0);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player, static_cast<physbody *>(client->player1));
    EXPECT_EQ(player->yaw, 270);
    EXPECT_FLOAT_EQ(player->radius, 4.1f);
    EXPECT_EQ(player->eyeheight, 14);
    EXPECT_EQ(player->motionstate, MOTION_FALL);
    // Only index 0 has a body on a freshly made client; the indices on either side must give null
    // rather than read out of range.
    EXPECT_EQ(client->bodyat(1), nullptr);
    EXPECT_EQ(client->bodyat(-1), nullptr);
}

TEST(FpsModule, FactoryMakesIndependentServers)
{
    // find returns a pointer to the stored factory pointer, hence the extra dereference.
    igame *factory = *gamemoduletable->find("fps");
    fpsserver *a = dynamic_cast<fpsserver *>(factory->createserver());
    fpsserver *b = dynamic_cast<fpsserver *>(factory->createserver());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    // A change to one server must not show in the other, which proves that the mode is kept per
    // object.
    a->gamemode = 5;
    EXPECT_EQ(b->gamemode, 0);
    EXPECT_TRUE(b->needitemlist);
    EXPECT_EQ(b->currentmaster, -1);
    // These two were never put in the globals, so clearreferences would not reach them and the
    // test frees them itself.
    delete a;
    delete b;
}

// One expected script registration. A null signature, used for the variables, means the signature
// is not compared.
struct registration
{
    const char *name;
    identkind kind;
    const char *signature;
};

// The client's 17 commands and variables, with their kinds and signatures.
TEST(FpsModule, ClientRegistrations)
{
    // The test may run alone or after one that selected another module, so it selects fps only if
    // its client is not already there.
    if(!dynamic_cast<fpsclient *>(gameclient))
    {
        clearreferences();
        selectgamemodule("fps");
    }
    const registration expected[] = {
        {"weapon", IDENT_COMMANDOBJECT, "sss"}, {"skill", IDENT_VARIABLE, nullptr},
        {"showscores", IDENT_COMMANDOBJECT, "D"}, {"say", IDENT_COMMANDOBJECT, "C"},
        {"name", IDENT_COMMANDOBJECT, "s"}, {"team", IDENT_COMMANDOBJECT, "s"},
        {"map", IDENT_COMMANDOBJECT, "s"}, {"kick", IDENT_COMMANDOBJECT, "s"},
        {"spectator", IDENT_COMMANDOBJECT, "ss"}, {"mastermode", IDENT_COMMANDOBJECT, "s"},
        {"setmaster", IDENT_COMMANDOBJECT, "s"}, {"setteam", IDENT_COMMANDOBJECT, "s"},
        {"getmap", IDENT_COMMANDOBJECT, ""}, {"sendmap", IDENT_COMMANDOBJECT, ""},
        {"repammo", IDENT_COMMANDOBJECT, ""}, {"hudgun", IDENT_VARIABLE, nullptr},
        {"mode", IDENT_COMMANDOBJECT, "s"},
    };
    for(const registration &r : expected)
    {
        SCOPED_TRACE(r.name);
        tident<void> *id = findident(r.name);
        ASSERT_NE(id, nullptr);
        EXPECT_EQ(id->kind, r.kind);
        if(r.signature)
        {
            EXPECT_STREQ(id->signature, r.signature);
        }
    }
    tident<void> *skill = findident("skill");
    EXPECT_EQ(skill->minval, 1);
    EXPECT_EQ(skill->maxval, 10);
    // These read the starting values, so this test has to run before the next one, which sets
    // skill to 7 and hudgun to 0.
    EXPECT_EQ(readvariable("skill"), 3);
    EXPECT_FALSE(skill->persist);
    tident<void> *hudgun = findident("hudgun");
    EXPECT_EQ(hudgun->minval, 0);
    EXPECT_EQ(hudgun->maxval, 1);
    EXPECT_EQ(readvariable("hudgun"), 1);
}

// The client reads its own variables, and "mode" and "showscores" act on it.
TEST(FpsModule, ClientCommandsReachTheClient)
{
    if(!dynamic_cast<fpsclient *>(gameclient))
    {
        clearreferences();
        selectgamemodule("fps");
    }
    fpsclient *client = dynamic_cast<fpsclient *>(gameclient);
    runscript("skill 7");
    // The value is read through the client's own variable object, which shows that the script and
    // the client share one variable.
    EXPECT_EQ(client->monsters.var_skill.value(), 7);
    runscript("hudgun 0");
    EXPECT_EQ(client->var_hudgun.value(), 0);

    runscript("mode 5");
    EXPECT_EQ(client->nextmode, 5);
    // Once connected with true, 13 and -2 are refused and nextmode keeps its 5, while 12 is
    // accepted. After the disconnect, -2 is accepted again.
    client->cc.onconnect(true);
    runscript("mode 13");
    runscript("mode -2");
    EXPECT_EQ(client->nextmode, 5);
    runscript("mode 12");
    EXPECT_EQ(client->nextmode, 12);
    client->cc.ondisconnect();
    runscript("mode -2");
    EXPECT_EQ(client->nextmode, -2);

    runscript("showscores 1");
    EXPECT_TRUE(client->scores.shown);
    // Here the false goes to runscript itself, not into the script text, and it hides the scores
    // that the first call showed.
    runscript("showscores", false);
    EXPECT_FALSE(client->scores.shown);
}
}
