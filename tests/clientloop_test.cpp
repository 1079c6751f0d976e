// Two of our fps clients against the real dedicated server over ENet on
// loopback (127.0.9.x): each builds its packets with its own packet builder
// and reads what the server relays with its own parser.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "support/enetclient.h"
#include "support/worldfixture.h"

#include "shared/wire.h"
#include "engine/world/world.h"
#include "games/fps/fpsclient.h"

namespace
{
// The members are destroyed in reverse order, so the link goes before the game whose packets it
// carried.
struct player
{
    std::unique_ptr<fpsclient> game;
    testclient link;
};

// Runs both clients for ms: packets in, one update each 40 ms out.
void exchange(player *players[2], int ms)
{
    // The step is game time, not real time: 600 ms gives 15 rounds, each sleeping at least 30 ms
    // so the server process has time to relay.
    for(int t = 0; t < ms; t += 40)
    {
        for(int k = 0; k < 2; k++)
        {
            player &p = *players[k];
            p.link.pump(5);
            // Packets on other channels are dropped unread. The parser takes the end of the data
            // first, then its start.
            for(testpacket &packet : p.link.pending)
                if(packet.channel == CHANNEL_GAME)
                    p.game->cc.readpacket(packet.data.data() + packet.data.size(), packet.data.data());
            // Without this the next round would parse the same packets again.
            p.link.pending.clear();
            p.game->gameclock += 40;
            wirewriter w;
            bool reliable = false;
            p.game->cc.buildpacket(w, reliable, p.game->player1);
            // A round in which the client has nothing to say sends no packet at all.
            if(w.length) p.link.send(CHANNEL_GAME, w.data, w.length, reliable);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
}
}

// Both clients live in this process and share the global world; only the server is a separate
// process. The test is skipped when that program has not been built.
TEST(ClientLoop, TwoClientsSeeEachOthersPositionsAndChat)
{
    if(testserverprocess::programpath().empty()) GTEST_SKIP() << "morveltserver not built";
    testserverprocess server;
    ASSERT_TRUE(server.start({"-i127.0.9.1", "-m"}));
    ASSERT_TRUE(server.waitforoutput("dedicated server started, waiting for clients...")) << server.output();
    testenetinit();
    newworld(1024, emptyedges);
    worldheader.worldextent = 1024;

    player a, b;
    a.game.reset(new fpsclient());
    b.game.reset(new fpsclient());
    player *both[2] = {&a, &b};
    const char *names[2] = {"Ann", "Bob"};
    for(int k = 0; k < 2; k++)
    {
        fpsclient &g = *both[k]->game;
        copyfixed(g.player1->name, names[k]);
        // Ann starts at x 100 and Bob at 150. Only Ann is moved later, so Bob's x must still be
        // 150 at the end.
        g.player1->position = vec3{100.0f + 50 * k, 200, 300};
        g.player1->gravity = vec3{0, 0, 0};
        ASSERT_TRUE(both[k]->link.connect("127.0.9.1"));
        g.cc.onconnect(true);
    }

    // Both clients print to this process's stdout, so one capture holds the lines of both.
    testing::internal::CaptureStdout();
    exchange(both, 600);
    a.game->cc.sendchat("hello bob");
    a.game->player1->position = vec3{120, 220, 310};
    exchange(both, 600);
    std::string out = testing::internal::GetCapturedStdout();

    int acn = a.game->cc.clientnum, bcn = b.game->cc.clientnum;
    // Clients are numbered in the order they connected, and the lookups below use these numbers as
    // indices.
    ASSERT_EQ(acn, 0);
    ASSERT_EQ(bcn, 1);
    ASSERT_TRUE(b.game->players.inrange(acn) && b.game->players[acn]);
    ASSERT_TRUE(a.game->players.inrange(bcn) && a.game->players[bcn]);
    fpsplayer &annatbob = *b.game->players[acn];
    fpsplayer &bobatann = *a.game->players[bcn];
    EXPECT_STREQ(annatbob.name, "Ann");
    EXPECT_STREQ(bobatann.name, "Bob");
    EXPECT_NEAR(annatbob.position.x, 120, 0.1);
    EXPECT_NEAR(annatbob.position.y, 220, 0.1);
    EXPECT_NEAR(annatbob.position.z, 310, 0.1);
    EXPECT_NEAR(bobatann.position.x, 150, 0.1);
    EXPECT_NE(out.find("connected: Ann\n"), std::string::npos) << out;
    EXPECT_NE(out.find("connected: Bob\n"), std::string::npos) << out;
    // the sender prints its own line, the receiver the relayed one
    size_t first = out.find("Ann:\f0 hello bob\n");
    // The second search starts one character past the first hit, so it succeeds only if the line
    // was printed twice.
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find("Ann:\f0 hello bob\n", first + 1), std::string::npos) << out;

    a.link.disconnect();
    b.link.disconnect();
    b.game.reset();
    a.game.reset();
    // The world is global, so it is filled again for whichever test runs next.
    newworld(1024, solidedges);
}
