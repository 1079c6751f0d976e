// The fps server's tick with a clock the test controls: minute announcements,
// the end of a game, the intermission and the request for the next map, ban
// expiry and the master announcement.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>

#include "engine/net/server.h"
#include "support/fpsrulesrig.h"

namespace
{
    wire mapchange(const char *map, int mode)
    {
        wire p;
        p.i(MSG_MAPCHANGE).s(map).i(mode);
        return p;
    }

    std::vector<int> firstints(const std::vector<rigmessage> &messages)
    {
        std::vector<int> out;
        for(const rigmessage &m : messages) out.push_back(m.ints.empty() ? -999 : m.ints[0]);
        return out;
    }

    struct FpsTimer : testing::Test
    {
        fpsrulesrig rig;

        void SetUp() override
        {
            if(!rig.ready()) GTEST_SKIP() << "cannot bind an ENet host on 127.0.7.1";
        }
    };
}

// A 10-minute game changed in second S announces 10 on the first call after
// S, 9 after S + 60, ... 1 after S + 540, ends after S + 600, and asks for the
// next map on the first call more than 10 seconds after the end.
TEST_F(FpsTimer, GameClockAnnouncesMinutesEndsAndAsksForTheNextMap)
{
    const int S = 5000;
    rig.tick(S);
    rigclient *a = rig.join(), *b = rig.join();
    rig.send(a, mapchange("clock", 2));
    rig.clearall();

    // each call's effect is seen in the server's state; the messages are
    // delivered once at the end, in the order they were sent
    std::vector<std::pair<int, int>> changes;     // second, minutes left after it
    int requestedat = -1;
    for(int t = S; t <= S + 620; t++)
    {
        int before = rig.server.minutesleft;
        rig.server.servertick(t);
        if(rig.server.minutesleft != before) changes.push_back({t, rig.server.minutesleft});
        if(rig.server.mapreload && requestedat < 0) requestedat = t;
    }
    rig.settle();
    std::vector<std::pair<int, int>> expected;
    for(int m = 10; m >= 1; m--) expected.push_back({S + 1 + (10 - m) * 60, m - 1});
    expected.push_back({S + 601, -1});
    EXPECT_EQ(changes, expected);
    EXPECT_EQ(requestedat, S + 612);
    for(rigclient *c : {a, b})
    {
        EXPECT_EQ(firstints(c->messages(MSG_TIMELEFT)), (std::vector<int>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    }
    EXPECT_EQ(a->messages(MSG_MAPREQUEST).size(), 1u);
    EXPECT_TRUE(b->messages(MSG_MAPREQUEST).empty());
    EXPECT_EQ(rig.server.minutesleft, -1);
    EXPECT_TRUE(rig.server.mapreload);
    EXPECT_STREQ(rig.server.mapname, "clock");
}

TEST_F(FpsTimer, ModesWithoutAClock)
{
    for(int mode : {-2, -1, 1})
    {
        SCOPED_TRACE("mode " + std::to_string(mode));
        rig.server.servertick(100);
        rig.server.changemap(-1, "still", mode);
        rig.server.servertick(100 + 3600);
        EXPECT_EQ(rig.server.minutesleft, 10);
        EXPECT_EQ(rig.server.intermissionend, 0);
    }
}

// Mode 0 without remote clients: the clock stands; once a client is counted
// it catches up one minute per call, even within one second.
TEST_F(FpsTimer, ModeZeroWaitsForARemoteClientThenCatchesUp)
{
    rig.server.servertick(100);
    rig.server.changemap(-1, "idle", 0);
    rig.server.servertick(100 + 2000);
    EXPECT_EQ(rig.server.minutesleft, 10);

    rigclient *a = rig.join();
    std::vector<int> values;
    for(int call = 0; call < 13; call++)
    {
        rig.tick(100 + 2000);
        for(int v : firstints(a->messages(MSG_TIMELEFT))) values.push_back(v);
        a->clear();
    }
    EXPECT_EQ(values, (std::vector<int>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(rig.server.minutesleft, -1);
}

// A fresh server in mode 0 without a map ends its empty game at once when the
// first remote client is counted, and asks that client for a map.
TEST_F(FpsTimer, FreshServerEndsItsEmptyGameAndAsksForAMap)
{
    rigclient *a = rig.join();
    rig.tick(7000);
    auto timeleft = firstints(a->messages(MSG_TIMELEFT));
    EXPECT_EQ(timeleft, std::vector<int>{0});
    EXPECT_EQ(rig.server.intermissionend, 7010);
    rig.tick(7010);
    EXPECT_TRUE(a->messages(MSG_MAPREQUEST).empty());
    rig.tick(7011);
    EXPECT_EQ(a->messages(MSG_MAPREQUEST).size(), 1u);
    EXPECT_TRUE(rig.server.mapreload);
}

TEST_F(FpsTimer, IntermissionEndWithNobodyLeavesNoMap)
{
    rig.server.servertick(100);
    rig.server.changemap(-1, "empty", 2);
    rig.server.startintermission();
    rig.server.servertick(111);
    EXPECT_STREQ(rig.server.mapname, "");
    EXPECT_FALSE(rig.server.mapreload);
    EXPECT_EQ(rig.server.intermissionend, 0);

    // an earlier request still pending keeps the map
    rig.server.changemap(-1, "kept", 2);
    rig.server.startintermission();
    rig.server.mapreload = true;
    rig.server.servertick(200);
    EXPECT_STREQ(rig.server.mapname, "kept");
}

// The next map is asked of the first joined client that is not a restricted
// spectator, so a spectator whose client never answers cannot stall the
// server; with nobody else the first client is asked.
TEST_F(FpsTimer, NextMapRequestSkipsRestrictedSpectators)
{
    struct choosercase
    {
        bool spectator[3];
        bool master[3];
        int asked;
    } cases[] = {
        {{false, false, false}, {false, false, false}, 0},
        {{true, false, false}, {false, false, false}, 1},
        {{true, true, false}, {false, false, false}, 2},
        {{true, true, false}, {false, true, false}, 1},
        {{true, true, true}, {false, false, false}, 0},
    };
    for(const choosercase &c : cases)
    {
        fpsrulesrig local;
        ASSERT_TRUE(local.ready());
        rigclient *clients[3] = {local.join(), local.join(), local.join()};
        local.tick(100);
        local.send(clients[0], mapchange("round", 2));
        for(int i = 0; i < 3; i++)
        {
            local.record(clients[i]).spectator = c.spectator[i];
            local.record(clients[i]).master = c.master[i];
        }
        local.server.startintermission();
        local.clearall();
        local.tick(111);
        for(int i = 0; i < 3; i++)
        {
            SCOPED_TRACE("case asking " + std::to_string(c.asked) + ", client " + std::to_string(i));
            EXPECT_EQ(clients[i]->messages(MSG_MAPREQUEST).size(), i == c.asked ? 1u : 0u);
        }
    }
}

TEST_F(FpsTimer, MapChangeDuringTheIntermissionCancelsIt)
{
    rigclient *a = rig.join();
    rig.tick(100);
    rig.send(a, mapchange("one", 2));
    rig.server.startintermission();
    rig.send(a, mapchange("two", 2));
    rig.clearall();
    rig.tick(200);
    EXPECT_TRUE(a->messages(MSG_MAPREQUEST).empty());
    EXPECT_EQ(rig.server.minutesleft, 9);
}

TEST_F(FpsTimer, BansExpireOldestFirstAfterFourHours)
{
    rig.server.servertick(50000);
    rig.server.bans.add(banrecord{50000, 1});
    rig.server.bans.add(banrecord{40000, 2});   // older, but behind the front
    rig.server.servertick(50000 + 14400);
    EXPECT_EQ(rig.server.bans.length(), 2);
    rig.server.servertick(50000 + 14401);
    EXPECT_TRUE(rig.server.bans.empty());
}

TEST_F(FpsTimer, MasterChangeIsAnnouncedOncePerSlice)
{
    rigclient *a = rig.join(), *b = rig.join();
    rig.server.currentmaster = b->cn;
    rig.server.masterchanged = true;
    rig.tick(100);
    rig.tick(100);
    for(rigclient *c : {a, b}) EXPECT_EQ(firstints(c->messages(MSG_CURRENTMASTER)), std::vector<int>{b->cn});
    EXPECT_FALSE(rig.server.masterchanged);
}

// Times near the ends of the int range: every sum saturates, nothing wraps.
TEST_F(FpsTimer, LargeTimesDoNotWrap)
{
    fpsserver &s = rig.server;
    s.servertick(INT_MAX - 5);
    s.changemap(-1, "late", 2);
    EXPECT_EQ(s.mapend, INT_MAX);
    s.startintermission();
    EXPECT_EQ(s.intermissionend, INT_MAX);
    EXPECT_EQ(s.mapend, INT_MAX);

    // a ban made late must not be taken for an expired one
    s.bans.add(banrecord{INT_MAX - 100, 7});
    s.servertick(INT_MAX - 50);
    EXPECT_EQ(s.bans.length(), 1);

    // a clock jumping from the top to the bottom of the range
    s.items.add(serveritem{4, 30, false});
    s.servertick(INT_MIN);
    EXPECT_EQ(s.items[0].respawnsecs, INT_MAX);
    EXPECT_FALSE(s.items[0].spawned);
}

// Through the dedicated server on the wall clock: the empty game of a fresh
// server ends when the first client arrives, and about ten seconds later the
// next map is asked of the first client that is not a restricted spectator.
TEST(FpsTimerEnd2End, EmptyGameEndsAndTheNextMapSkipsASpectator)
{
    testserverprocess server;
    if(testserverprocess::programpath().empty()) GTEST_SKIP() << "morveltserver was not built";
    ASSERT_TRUE(startrulesserver(server, "127.0.7.11")) << server.output();
    testclient a, b;
    rigmessage m;
    ASSERT_TRUE(a.connect("127.0.7.11"));
    ASSERT_TRUE(awaitmessage(a, MSG_WELCOME, &m, 2000));
    int acn = m.ints[0];
    ASSERT_TRUE(awaitmessage(a, MSG_TIMELEFT, &m, 3000));
    EXPECT_EQ(m.ints[0], 0);
    ASSERT_TRUE(b.connect("127.0.7.11"));
    ASSERT_TRUE(awaitmessage(b, MSG_WELCOME, nullptr, 2000));

    // b becomes master and makes a a spectator
    wire claim, spectate;
    claim.i(MSG_SETMASTER).i(1).s("");
    spectate.i(MSG_SPECTATOR).i(acn).i(1);
    b.send(CHANNEL_GAME, claim.data);
    b.pump(100);
    b.send(CHANNEL_GAME, spectate.data);
    ASSERT_TRUE(awaitmessage(b, MSG_SPECTATOR, nullptr, 2000));

    EXPECT_TRUE(awaitmessage(b, MSG_MAPREQUEST, nullptr, 13000));
    a.pump(300);
    for(const testpacket &p : a.pending)
    {
        for(const rigmessage &msg : decodemessages(p.data)) EXPECT_NE(msg.type, MSG_MAPREQUEST);
    }
}
