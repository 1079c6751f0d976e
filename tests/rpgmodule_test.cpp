// The rpg module's factory and its stub server and networking.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/rpgfixture.h"
#include "engine/world/mapfile.h"
#include "engine/net/serverbrowser.h"

namespace
{
TEST(RpgModule, FactoryRegisteredUnderItsNameMakesServerAndClient)
{
    // Checked first because the table is reached through a pointer, which the next line follows.
    ASSERT_NE(gamemoduletable, nullptr);
    igame **factory = gamemoduletable->find("rpg");
    ASSERT_NE(factory, nullptr);
    igameserver *server = (*factory)->createserver();
    igameclient *client = (*factory)->createclient();
    // The factory returns interface pointers; the casts confirm which classes stand behind them.
    ASSERT_NE(dynamic_cast<rpgdummyserver *>(server), nullptr);
    ASSERT_NE(dynamic_cast<rpgclient *>(client), nullptr);
    EXPECT_STREQ(client->moduleid(), "rpg");
    // The hooks are members of the client itself, so they are valid only as long as it lives.
    EXPECT_EQ(client->getnetworkhooks(), &static_cast<rpgclient *>(client)->networking);
    EXPECT_EQ(client->getentityhooks(), &static_cast<rpgclient *>(client)->entities);
    const struct
    {
        // The signature has one letter for each argument: objaction takes three strings, its name,
        // text and script, while objpop takes none.
        const char *name, *signature;
    } commands[] = {{"spawnname", "s"}, {"objmodel", "s"}, {"objspawn", "s"}, {"objcontain", ""}, {"objpop", ""},
                    {"objai", ""}, {"objaction", "sss"}, {"map", "s"}};
    for(const auto &c : commands)
    {
        // The lookup comes after createclient because creating a client registers these commands
        // for it.
        tident<void> *id = findident(c.name);
        ASSERT_NE(id, nullptr) << c.name;
        EXPECT_EQ(id->kind, IDENT_COMMANDOBJECT) << c.name;
        EXPECT_STREQ(id->signature, c.signature) << c.name;
    }
    delete client;
    delete server;
}

TEST(RpgModule, StubServerAnswersNeutrally)
{
    rpgdummyserver server;
    growarray<int> attrs;
    attrs.add(251);
    EXPECT_EQ(server.allocclientinfo(), nullptr);
    EXPECT_EQ(server.admitremoteclient(3, 0x0100007f), 0);
    EXPECT_STREQ(server.servergameid(), "foo");
    EXPECT_FALSE(server.entrycompatible("a", "b", "c", 10, attrs, 2));
    EXPECT_EQ(server.infoport(), 0);
    EXPECT_EQ(server.gameport(), 0);
    EXPECT_STREQ(server.defaultmasterurl(), "localhost");
    // The text is there so that a write would show: formatserverline has to leave the buffer as it
    // found it.
    fixedstring line = "untouched";
    server.formatserverline(line, "a", "b", "c", 10, attrs, 2, 0);
    EXPECT_STREQ(line, "untouched");

    unsigned char reply[16];
    wirewriter w(reply, sizeof(reply));
    server.writeserverinfo(w);
    server.writewelcome(w, 0);
    // One writer went through both calls, so a length of 0 shows that neither wrote a byte.
    EXPECT_EQ(w.length, 0);
}

TEST(RpgModule, PacketConsumedWholeWithoutEffect)
{
    rpgdummyserver server;
    // Length 0 matters as well: an empty packet must be accepted like a full one.
    for(int length : {0, 1, 7, 300})
    {
        std::vector<unsigned char> bytes(static_cast<size_t>(length), 0x81);
        wirereader packet(bytes.data(), length);
        EXPECT_TRUE(server.parseclientpacket(2, packet)) << length;
        EXPECT_TRUE(packet.atend()) << length;
        // Together with atend this shows that exactly the given bytes were consumed and no read
        // went past them.
        EXPECT_FALSE(packet.overread()) << length;
    }
}

TEST(RpgModule, StubNetworkingWritesNothingAndAllowsEditing)
{
    rpgdummycom com;
    unsigned char buffer[64];
    wirewriter w(buffer, sizeof(buffer));
    // Passed to buildpacket, which could set it; it must still be false afterwards.
    bool reliable = false;
    com.buildpacket(w, reliable, nullptr);
    EXPECT_EQ(w.length, 0);
    EXPECT_FALSE(reliable);
    EXPECT_TRUE(com.mayedittoggle());
}

using RpgMapRequest = rpgtest;

// Any map request loads "rpgtest"; the command "map" loads the map it names.
TEST_F(RpgMapRequest, RequestLoadsRpgtestAndMapCommandTheNamedMap)
{
    alias("spawn_rq_door", "objmodel rq/door");
    // The two maps have one and two doors, so the number of objects tells which one was loaded.
    ASSERT_TRUE(writerpgmap(*client, "rpgtest", {{"rq_door", 300, 300, 40}}));
    ASSERT_TRUE(writerpgmap(*client, "other", {{"rq_door", 200, 300, 40}, {"rq_door", 300, 200, 40}}));
    client->entities.ents.deletecontents();

    client->networking.requestmap("other");
    EXPECT_STREQ(client->currentmapname(), "rpgtest");
    ASSERT_EQ(client->objects.objects.length(), 1);
    EXPECT_STREQ(client->objects.objects[0]->model, "rq/door");

    // a fresh client owns "map" now, whatever registered it before
    runscript("map other");
    EXPECT_STREQ(client->currentmapname(), "other");
    // Two objects and not three: the door of the map before was freed when this one started.
    EXPECT_EQ(client->objects.objects.length(), 2);
}
}

namespace
{
// "quit" under the rpg module saves the server list and writes no config.cfg
// (the player's settings are the fps module's).
TEST(RpgModuleQuit, WritesServerlistAndNoConfig)
{
    GTEST_FLAG_SET(death_test_style, "fast");   // the child writes into this folder
    scratchfolder folder;
    // The list is written by hand first, so that the child has an entry to load and save again.
    FILE *f = fopen("servers.cfg", "w");
    ASSERT_NE(f, nullptr);
    fputs("addserver 127.0.3.9\n", f);
    fclose(f);
    // "quit" ends the process, so it runs in a child. The globals set there do not reach this
    // process, but the files it writes do, and they are read below.
    EXPECT_EXIT(
        {
            rpgclient *client = new rpgclient();
            gameclient = client;
            gamecom = &client->networking;
            gameentities = &client->entities;
            execserverlist();
            runscript("quit");
        },
        testing::ExitedWithCode(0), "");
    std::ifstream saved("servers.cfg");
    std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    // The heading was not in the file written above, so finding it shows that quitting rewrote the
    // list, with the entry kept.
    EXPECT_EQ(text, "// servers connected to are added here automatically\n\naddserver 127.0.3.9\n");
    EXPECT_EQ(access("config.cfg", F_OK), -1);
}
}

namespace
{
using RpgData = rpgtest;

// The generated stand-in data: the spawn scripts run before the map loads,
// then every spawn entity of "rpgtest" gets its object, model and inventory.
TEST_F(RpgData, GeneratedRpgtestMapSpawnsItsObjects)
{
    const char *bin = getenv("MORVELT_BIN");
    std::string tool = std::string(bin ? bin : "../bin") + "/makerpgdata";
    // Without an executable tool there is no data to test, so the test is skipped and not failed.
    if(access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "no data tool at " << tool;
    // The tool is given the current folder, the one from which the script path and the map are
    // loaded next.
    ASSERT_EQ(system((tool + " . >/dev/null").c_str()), 0);
    client->entities.ents.deletecontents();
    // The aliases have to exist before the map starts, because each spawn looks up its script at
    // that moment.
    ASSERT_TRUE(execscriptfile("packages/rpg/spawns.cfg"));
    client->networking.requestmap("anything");
    EXPECT_EQ(listnames(), (std::vector<std::string>{"door", "guard", "chest"}));
    ASSERT_EQ(client->objects.objects.length(), 3);
    rpgnode *door = client->objects.objects[0], *guard = client->objects.objects[1], *chest = client->objects.objects[2];
    // Objects without a usable model get a radius of 4.1, so 8 here and 5 for the guard show that
    // the sizes come from their models.
    EXPECT_EQ(door->body->radius, 8);
    EXPECT_EQ(door->body->eyeheight, 20);
    EXPECT_EQ(guard->body->radius, 5);
    EXPECT_TRUE(guard->ai);
    // Checked before use: an empty inventory is a null pointer, and following it would crash the
    // test instead of failing it.
    ASSERT_NE(guard->inventory, nullptr);
    EXPECT_STREQ(guard->inventory->name, "sword");
    ASSERT_NE(chest->inventory, nullptr);
    EXPECT_STREQ(chest->inventory->name, "coin");
    EXPECT_EQ(client->player.position.y, 400);   // at the player start
}
}
