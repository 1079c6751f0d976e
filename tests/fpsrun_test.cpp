// A single-player run played through the frame update: a corridor map made
// with the engine's own map writer, the in-process fps server on the local
// slot, the real physics and ray casts, the test's clock and the seeded
// random sequence. The player walks, shoots two monsters, picks up shells,
// changes gun and reaches the exit; the console lines and every message the
// client sends are checked along the way.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/fpsrulesrig.h"
#include "support/scratchfolder.h"
#include "support/worldfixture.h"

#include "shared/command.h"
#include "shared/console.h"
#include "engine/net/server.h"
#include "engine/world/mapfile.h"
#include "engine/world/physics.h"
#include "games/fps/fpsclient.h"
#include "games/fps/fpsserver.h"
#include "games/fps/protocol.h"

namespace
{

// The real fps server, recording every message the local client sends it.
struct recordingserver : fpsserver
{
    std::vector<rigmessage> received;

    bool parseclientpacket(int sender, wirereader &p) override
    {
        if(sender >= 0)
        {
            std::vector<unsigned char> bytes(p.data + p.pos, p.data + p.length);
            for(rigmessage &m : decodemessages(bytes)) received.push_back(m);
        }
        return fpsserver::parseclientpacket(sender, p);
    }
};

// The client slots keep the server's client records for the life of the
// process, so the server lives as long.
recordingserver &theserver()
{
    static recordingserver *server = new recordingserver();
    return *server;
}

enum
{
    floorz = 512,
    corridorx = 512,      // the corridor runs along +y at this x
    framems = 20,
    hellpig = 5,
    ogre = 0
};

// The entities of the map, by index.
enum
{
    startent = 0,
    shellsent,
    exitent,
    firstmonsterent
};

struct FpsRun : ::testing::Test
{
    std::unique_ptr<scratchfolder> folder;
    std::unique_ptr<fpsclient> client;
    vec3 crosshair = {0, 0, 0};
    int now = 1000;
    std::string console;   // standard output of the frames so far

    void SetUp() override
    {
        folder.reset(new scratchfolder());
        mkdir("packages/base", 0700);
        seedrandom(4357);
        client.reset(new fpsclient());
        gameclient = client.get();
        gameentities = &client->ents;
        gamecom = &client->cc;
        gameserver = &theserver();
        localplayer = client->player1;
        editactive = false;
        physicsrest = 0;
        enginemillis = now;
        frametime = framems;
        buildmap();
        ASSERT_TRUE(writemapfile("sprun", true));
        // Nothing of the map stays in memory: the run must load it.
        client->ents.ents.deletecontents();
        freechildren(octreeroot);
        octreeroot = allocchildren(solidedges);
    }

    void TearDown() override
    {
        droplocalclients();
        gamecom = nullptr;
        gameserver = nullptr;
        gameclient = nullptr;
        gameentities = nullptr;
        localplayer = nullptr;
        client.reset();
        freechildren(octreeroot);
        octreeroot = allocchildren(solidedges);
        folder.reset();
    }

    worldentity &addentity(int type, float x, float y, float z, int a1 = 0, int a2 = 0, int a3 = 0)
    {
        worldentity *e = client->ents.allocentity();
        e->type = static_cast<unsigned char>(type);
        e->setposition(vec3{x, y, z});
        e->attr1 = static_cast<short>(a1);
        e->attr2 = static_cast<short>(a2);
        e->attr3 = static_cast<short>(a3);
        client->ents.ents.add(e);
        return *e;
    }

    // A 1024 world, solid below z 512, with a corridor 128 wide along +y
    // between two rows of 64-unit blocks; a player start at its south end,
    // shells, the exit near the north end and three monsters looking north.
    void buildmap()
    {
        freechildren(octreeroot);
        octreeroot = allocchildren(emptyedges);
        freshheader(1024);
        strncpy(worldheader.title, "a corridor with monsters", maptitlesize - 1);
        for(int i = 0; i < 4; i++) setedges(octreeroot[i], solidedges);
        for(int y = 0; y < 1024; y += 64)
            for(int x : {corridorx - 128, corridorx + 64})
            {
                octnode &n = findnode(x, y, floorz, 64);
                discardnode(n);
                setedges(n, solidedges);
            }
        updatevisiblefaces(octreeroot, ivec3{0, 0, 0}, worldheader.worldextent / 2);

        addentity(ENT_PLAYERSTART, corridorx, 100, floorz, 180);
        addentity(ENT_SHELLS, corridorx, 430, floorz + 4);
        addentity(ENT_MAPMODEL, corridorx, 820, floorz, 0, 0, exittrigger);
        // monsters: yaw, type
        addentity(ENT_MONSTER, corridorx, 360, floorz + 4, 180, hellpig);
        addentity(ENT_MONSTER, corridorx, 660, floorz + 4, 180, ogre);
        addentity(ENT_MONSTER, corridorx, 980, floorz + 4, 180, hellpig);
    }

    fpsplayer &me() { return *client->player1; }
    fpsmonster &monster(int i) { return *client->monsters.monsters[i]; }

    void frame()
    {
        now += framems;
        enginemillis = now;
        frametime = framems;
        testing::internal::CaptureStdout();
        client->frameupdate(crosshair, framems, now);
        console += testing::internal::GetCapturedStdout();
    }

    // Frames until done() holds; false when it does not within the limit.
    bool rununtil(const std::function<bool()> &done, int maxframes)
    {
        for(int i = 0; i < maxframes; i++)
        {
            if(done()) return true;
            frame();
        }
        return done();
    }

    // The messages of a type the server received since the last forget().
    std::vector<rigmessage> take(int type)
    {
        std::vector<rigmessage> found;
        for(const rigmessage &m : theserver().received)
            if(m.type == type) found.push_back(m);
        return found;
    }
    void forget() { theserver().received.clear(); }

    // The console lines since the last call, then forgotten.
    std::string takeconsole()
    {
        std::string out;
        out.swap(console);
        return out;
    }

    // Two frames: the queued messages go out with the next update.
    void flush()
    {
        frame();
        frame();
    }

    // Walks north along the corridor (yaw 180) until y reaches the goal.
    bool walkto(float y, int maxframes)
    {
        me().yaw = 180;
        me().move = 1;
        bool reached = rununtil([&] { return me().position.y >= y; }, maxframes);
        me().move = 0;
        flush();
        return reached;
    }

    // Shoots at monster i, aiming at its eye, until it is dead.
    bool shootdead(int i, int maxframes)
    {
        me().attacking = true;
        bool dead = rununtil(
            [&] {
                crosshair = monster(i).position;
                return monster(i).state == LIFE_DEAD;
            },
            maxframes);
        me().attacking = false;
        flush();
        return dead;
    }
};

bool contains(const std::string &text, const char *part) { return text.find(part) != std::string::npos; }

}   // namespace

TEST_F(FpsRun, ThePlayerClearsTheWayAndReachesTheExit)
{
    // Joining the in-process server gives the client its number.
    connectlocalclient();
    client->cc.onconnect(false);
    ASSERT_EQ(client->cc.clientnum, 0);

    // Single player on the generated map, asked for as a player would.
    runscript("mode -2; map sprun");
    ASSERT_TRUE(rununtil([&] { return client->mapname[0] != '\0'; }, 5));
    std::vector<rigmessage> change = take(MSG_MAPCHANGE);
    ASSERT_EQ(change.size(), 1u);
    EXPECT_EQ(change[0].texts, std::vector<std::string>{"sprun"});
    EXPECT_EQ(change[0].ints, std::vector<int>{MODE_SP});
    EXPECT_EQ(client->gamemode, MODE_SP);
    EXPECT_EQ(theserver().gamemode, MODE_SP);
    std::string out = takeconsole();
    EXPECT_TRUE(contains(out, "read map packages/base/sprun.ogz")) << out;
    EXPECT_TRUE(contains(out, "game mode is SP")) << out;

    // The map came back from the file: its entities, three sleeping
    // monsters on the floor, the player on the start, with the single-player
    // loadout. The item list goes to the server with the next update.
    ASSERT_EQ(client->ents.ents.length(), firstmonsterent + 3);
    ASSERT_EQ(client->monsters.monsters.length(), 3);
    EXPECT_EQ(client->monsters.total, 3);
    for(fpsmonster *m : client->monsters.monsters) EXPECT_EQ(m->aistate, M_SLEEP);
    EXPECT_EQ(me().ammo[GUN_PISTOL], 80);
    EXPECT_EQ(me().ammo[GUN_SHOTGUN], 0);
    EXPECT_NEAR(me().position.y, client->ents.ents[startent]->y, 1);
    EXPECT_FLOAT_EQ(me().yaw, 180);
    ASSERT_TRUE(rununtil([&] { return !take(MSG_ITEMLIST).empty(); }, 5));
    EXPECT_EQ(take(MSG_ITEMLIST)[0].ints, (std::vector<int>{shellsent, ENT_SHELLS, -1}));
    forget();
    EXPECT_EQ(theserver().items.length(), shellsent + 1);
    ASSERT_TRUE(rununtil([&] { return me().motionstate == MOTION_FLOOR; }, 100));
    EXPECT_NEAR(me().position.z, floorz + me().eyeheight, 0.5f);

    // Walk north; the position updates carry the walk.
    ASSERT_TRUE(walkto(250, 300)) << me().position.y;
    std::vector<rigmessage> positions = take(MSG_POSITION);
    ASSERT_FALSE(positions.empty());
    EXPECT_GT(positions.back().ints[2], 200 * 16);   // y, sent times 16
    EXPECT_EQ(monster(0).aistate, M_SLEEP) << "a monster looking away does not notice the player";
    forget();
    takeconsole();

    // The pistol kills the first monster in two hits; the first wakes it.
    me().attacking = true;
    crosshair = monster(0).position;
    ASSERT_TRUE(rununtil([&] { return monster(0).health < 50; }, 5));
    EXPECT_EQ(monster(0).aistate, M_PAIN);
    EXPECT_EQ(monster(0).enemy, &me());
    ASSERT_TRUE(shootdead(0, 200));
    std::vector<rigmessage> shots = take(MSG_SHOT);
    ASSERT_EQ(shots.size(), 2u);
    for(const rigmessage &s : shots) EXPECT_EQ(s.ints[0], GUN_PISTOL);
    EXPECT_EQ(me().ammo[GUN_PISTOL], 78);
    EXPECT_EQ(client->monsters.killed, 1);
    EXPECT_EQ(me().frags, 1);
    out = takeconsole();
    EXPECT_TRUE(contains(out, "only 2 monster(s) remaining")) << out;
    EXPECT_EQ(monster(2).aistate, M_SLEEP);
    forget();

    // Over the corpse to the shells: the server grants them.
    ASSERT_TRUE(walkto(440, 400)) << me().position.y;
    ASSERT_TRUE(rununtil([&] { return me().ammo[GUN_SHOTGUN] > 0; }, 10));
    std::vector<rigmessage> pickups = take(MSG_ITEMPICKUP);
    ASSERT_EQ(pickups.size(), 1u);
    EXPECT_EQ(pickups[0].ints, (std::vector<int>{shellsent, 100000}));
    EXPECT_EQ(me().ammo[GUN_SHOTGUN], 10);
    EXPECT_FALSE(theserver().items[shellsent].spawned);
    forget();

    // The shotgun, chosen by command, finishes the second monster from close by.
    runscript("weapon 1");
    EXPECT_EQ(me().gunselect, GUN_SHOTGUN);
    flush();
    std::vector<rigmessage> sounds = take(MSG_SOUND);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].ints, std::vector<int>{8});
    forget();
    ASSERT_TRUE(walkto(monster(1).position.y - 40, 400)) << me().position.y;
    ASSERT_TRUE(shootdead(1, 400));
    shots = take(MSG_SHOT);
    ASSERT_FALSE(shots.empty());
    for(const rigmessage &s : shots) EXPECT_EQ(s.ints[0], GUN_SHOTGUN);
    EXPECT_EQ(me().ammo[GUN_SHOTGUN], 10 - int(shots.size()));
    EXPECT_EQ(client->monsters.killed, 2);
    out = takeconsole();
    EXPECT_TRUE(contains(out, "only 1 monster(s) remaining")) << out;
    EXPECT_FALSE(contains(out, "cleared the map")) << out;
    EXPECT_EQ(me().state, LIFE_ALIVE);
    EXPECT_GT(me().health, 0);
    forget();

    // The exit ends the level: the server starts the intermission.
    me().move = 1;
    ASSERT_TRUE(rununtil([&] { return client->intermission; }, 600)) << me().position.y;
    flush();
    EXPECT_NEAR(me().position.y, 820 - 16, 2) << "the exit is reached at its reach from the feet";
    out = takeconsole();
    EXPECT_TRUE(contains(out, "you reached the exit!")) << out;
    EXPECT_TRUE(contains(out, "game has ended!")) << out;
    EXPECT_TRUE(contains(out, "player frags: 2, deaths: 0")) << out;
    EXPECT_EQ(take(MSG_MAPEND).size(), 1u);
    EXPECT_NE(client->ents.ents[exitent]->triggerstate, TRIGGER_REST);
    EXPECT_EQ(client->monsters.total, 0);
    EXPECT_EQ(monster(2).state, LIFE_ALIVE);

    // In the intermission the player stands still.
    vec3 at = me().position;
    me().move = 1;
    for(int i = 0; i < 20; i++) frame();
    EXPECT_FLOAT_EQ(me().position.y, at.y);
}
