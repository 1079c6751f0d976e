// Capture mode on the fps server: the base list, the range test, attackers
// entering and leaving, conversion and scoring in the tick, the win, the
// welcome's capture part and the bound on bases.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>

#include "engine/net/server.h"
#include "support/fpsrulesrig.h"

namespace
{
    const vec3 base0 = {100, 100, 0}, base1 = {500, 500, 0};

    wire mapchange(const char *map, int mode)
    {
        wire p;
        p.i(MSG_MAPCHANGE).s(map).i(mode);
        return p;
    }

    wire baselist(std::initializer_list<vec3> bases)
    {
        wire p;
        p.i(MSG_BASES);
        for(const vec3 &b : bases) p.i(int(b.x * 16)).i(int(b.y * 16)).i(int(b.z * 16));
        p.i(-1);
        return p;
    }

    struct baseinfo
    {
        int base;
        std::string owner, enemy;
        int progress;
        bool operator==(const baseinfo &o) const
        {
            return base == o.base && owner == o.owner && enemy == o.enemy && progress == o.progress;
        }
    };

    std::ostream &operator<<(std::ostream &out, const baseinfo &b)
    {
        return out << "{" << b.base << " '" << b.owner << "' '" << b.enemy << "' " << b.progress << "}";
    }

    std::vector<baseinfo> baseinfos(const rigclient *c)
    {
        std::vector<baseinfo> out;
        for(const rigmessage &m : c->messages(MSG_BASEINFO)) out.push_back({m.ints[0], m.texts[0], m.texts[1], m.ints[1]});
        return out;
    }

    std::vector<std::pair<std::string, int>> teamscores(const rigclient *c)
    {
        std::vector<std::pair<std::string, int>> out;
        for(const rigmessage &m : c->messages(MSG_TEAMSCORE)) out.push_back({m.texts[0], m.ints[0]});
        return out;
    }

    struct FpsCapture : testing::Test
    {
        fpsrulesrig rig;
        std::vector<rigclient *> players;
        rigclient *watcher = nullptr;

        void SetUp() override
        {
            if(!rig.ready()) GTEST_SKIP() << "cannot bind an ENet host on 127.0.7.1";
            rig.tick(1000);
        }

        // A capture game with the given bases; one player per team name, and
        // a watcher without a team that only receives.
        void start(std::initializer_list<const char *> teams, std::initializer_list<vec3> bases = {base0, base1})
        {
            watcher = rig.join();
            for(const char *team : teams)
            {
                rigclient *c = rig.join();
                copyfixed(rig.record(c).team, team);
                players.push_back(c);
            }
            rig.send(watcher, mapchange("ctf", MODE_CAPTURE));
            wire items;
            items.i(MSG_ITEMLIST).i(-1);
            rig.send(watcher, items);
            rig.send(watcher, baselist(bases));
            rig.clearall();
        }

        void moveto(int player, const vec3 &at, int state = 0)
        {
            rigclient *c = players[player];
            rig.send(c, wire().position(c->cn, at.x, at.y, at.z, state));
        }

        serverbase &base(int i) { return rig.server.capture.bases[i]; }
    };
}

TEST_F(FpsCapture, RangeIs64UnitsAcrossAnd10BelowTo38Above)
{
    serverbase b{};
    b.position = {0, 0, 100};
    struct rangecase
    {
        vec3 at;
        bool in;
    } cases[] = {
        {{64, 0, 100}, true},     {{64.0625f, 0, 100}, false}, {{45, 45, 100}, true},   {{46, 46, 100}, false},
        {{0, 0, 138}, true},      {{0, 0, 138.0625f}, false},  {{0, 0, 90}, true},      {{0, 0, 89.9375f}, false},
        {nowhere, false},         {{NAN, 0, 100}, false},      {{0, 0, NAN}, false},
    };
    for(const rangecase &c : cases)
    {
        SCOPED_TRACE(std::to_string(c.at.x) + " " + std::to_string(c.at.y) + " " + std::to_string(c.at.z));
        EXPECT_EQ(captureserver::inbaserange(b, c.at), c.in);
    }
}

TEST_F(FpsCapture, FirstBaseListIsTakenLaterOnesAreDroppedButRelayed)
{
    start({"red"});
    ASSERT_EQ(rig.server.capture.bases.length(), 2);
    EXPECT_FALSE(rig.server.needbaselist);
    EXPECT_EQ(base(1).position.x, 500);
    EXPECT_EQ(base(0).capturetime, -1);
    EXPECT_STREQ(base(0).owner, "");

    wire again = baselist({{1, 1, 1}});
    rig.send(players[0], again);
    EXPECT_EQ(rig.server.capture.bases.length(), 2);
    EXPECT_TRUE(watcher->received(again.data));
}

TEST_F(FpsCapture, PositionsAreNotStoredUntilTheBasesAreKnown)
{
    rigclient *c = rig.join();
    copyfixed(rig.record(c).team, "red");
    rig.send(c, mapchange("ctf", MODE_CAPTURE));
    wire items;
    items.i(MSG_ITEMLIST).i(-1);
    rig.send(c, items);
    rig.send(c, wire().position(c->cn, 100, 100, 0));
    EXPECT_EQ(rig.record(c).state, -1);
    rig.send(c, baselist({base0}));
    rig.send(c, wire().position(c->cn, 100, 100, 0));
    EXPECT_STREQ(base(0).enemy, "red");
}

TEST_F(FpsCapture, OneAttackerTakesANeutralBaseInSevenSecondsAndScoresEveryTenSeconds)
{
    start({"red"});
    moveto(0, base0);
    EXPECT_EQ(baseinfos(watcher), (std::vector<baseinfo>{{0, "", "red", 0}}));
    EXPECT_EQ(base(0).converted, 1);

    std::vector<baseinfo> expected;
    for(int s = 1; s <= 6; s++)
    {
        rig.clearall();
        rig.tick(1000 + s);
        rig.tick(1000 + s);     // a repeated second changes nothing
        EXPECT_EQ(baseinfos(watcher), (std::vector<baseinfo>{{0, "", "red", 15 * s}}));
    }
    rig.clearall();
    rig.tick(1007);
    EXPECT_EQ(baseinfos(watcher), (std::vector<baseinfo>{{0, "red", "", 0}}));
    EXPECT_EQ(teamscores(watcher), (std::vector<std::pair<std::string, int>>{{"red", 1}}));
    EXPECT_EQ(base(0).capturetime, 1007);

    // one more point at every 10 seconds of ownership, caught up over a pause
    rig.clearall();
    rig.tick(1016);
    EXPECT_TRUE(teamscores(watcher).empty());
    rig.tick(1017);
    EXPECT_EQ(teamscores(watcher), (std::vector<std::pair<std::string, int>>{{"red", 2}}));
    rig.clearall();
    rig.tick(1047);
    EXPECT_EQ(teamscores(watcher), (std::vector<std::pair<std::string, int>>{{"red", 5}}));
    // a player standing at its own base is no attacker
    EXPECT_STREQ(base(0).enemy, "");
}

TEST_F(FpsCapture, AnOwnedBaseTurnsNeutralThenFallsToTheEnemy)
{
    start({"red", "blue", "blue"});
    copyfixed(base(0).owner, "red");
    base(0).capturetime = 900;
    moveto(1, base0);
    moveto(2, base0);
    EXPECT_EQ(base(0).converted, 2);
    rig.clearall();
    rig.tick(1003);     // 2 attackers x 3 s x 15 = 90
    rig.tick(1004);     // 120: neutral, blue goes on
    EXPECT_STREQ(base(0).owner, "");
    EXPECT_STREQ(base(0).enemy, "blue");
    EXPECT_EQ(base(0).progress, 0);
    rig.tick(1008);     // 120 again: taken
    EXPECT_STREQ(base(0).owner, "blue");
    EXPECT_STREQ(base(0).enemy, "");
    EXPECT_EQ(base(0).converted, 0);
    auto seen = baseinfos(watcher);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], (baseinfo{0, "red", "blue", 90}));
    EXPECT_EQ(seen[1], (baseinfo{0, "", "blue", 0}));
    EXPECT_EQ(seen[2], (baseinfo{0, "blue", "", 0}));
    // red held it for 100 s before this game's ticks: no mark passed in them
    EXPECT_EQ(teamscores(watcher), (std::vector<std::pair<std::string, int>>{{"blue", 1}}));
}

TEST_F(FpsCapture, LeavingOrDyingEndsTheAttackWithItsProgress)
{
    start({"red", "red"});
    moveto(0, base0);
    moveto(1, base0);
    rig.tick(1002);
    EXPECT_EQ(base(0).progress, 60);
    rig.clearall();
    moveto(0, {300, 300, 0});
    EXPECT_TRUE(baseinfos(watcher).empty());     // a count that only drops
    EXPECT_EQ(base(0).converted, 1);
    moveto(1, base0, 1);                          // dies in range
    EXPECT_EQ(baseinfos(watcher), (std::vector<baseinfo>{{0, "", "", 0}}));
    EXPECT_EQ(base(0).converted, 0);
}

// The first team to enter becomes the enemy; the other counts only after the
// attack has ended and one of its players moves within the range.
TEST_F(FpsCapture, ASecondTeamCountsOnlyAfterTheFirstAttackEnds)
{
    start({"red", "blue"});
    moveto(0, base0);
    moveto(1, base0);
    EXPECT_STREQ(base(0).enemy, "red");
    EXPECT_EQ(base(0).converted, 1);
    moveto(0, {300, 300, 0});
    EXPECT_STREQ(base(0).enemy, "");
    rig.clearall();
    moveto(1, {base0.x + 1, base0.y, base0.z});
    EXPECT_STREQ(base(0).enemy, "blue");
    EXPECT_EQ(base(0).converted, 1);
    EXPECT_EQ(baseinfos(watcher), (std::vector<baseinfo>{{0, "", "blue", 0}}));
}

// When a move within range counts a team afresh, every living teammate
// already standing in range counts, not only the one that moved; the dead
// and spectators do not.
TEST_F(FpsCapture, AFreshCountIncludesTeammatesStandingStill)
{
    start({"red", "blue", "blue", "blue", "blue"});
    moveto(0, base0);
    for(int i = 1; i <= 4; i++) moveto(i, base0);
    moveto(3, base0, 1);                    // dead in range
    rig.record(players[4]).spectator = true;
    EXPECT_STREQ(base(0).enemy, "red");
    moveto(0, {300, 300, 0});
    ASSERT_STREQ(base(0).enemy, "");
    rig.clearall();
    moveto(1, {base0.x + 1, base0.y, base0.z});
    EXPECT_STREQ(base(0).enemy, "blue");
    EXPECT_EQ(base(0).converted, 2);
    EXPECT_EQ(baseinfos(watcher), (std::vector<baseinfo>{{0, "", "blue", 0}}));
    rig.tick(1001);
    EXPECT_EQ(base(0).progress, 30);
}

// A live player's team change in range moves its count to the new team;
// a dead player or a spectator changing team there moves none (they used to
// capture bases that way).
TEST_F(FpsCapture, OnlyAlivePlayersTeamChangeMovesTheCount)
{
    struct
    {
        const char *what;
        int state;
        bool spectator;
        const char *enemy;
    } cases[] = {
        {"alive", 0, false, "redt"},
        {"dead", 1, false, ""},
        {"spectating", 4, true, ""},
    };
    start({"blue", "blue", "blue"});
    copyfixed(base(0).owner, "blue");
    for(int k = 0; k < 3; k++)
    {
        SCOPED_TRACE(cases[k].what);
        rigclient *c = players[k];
        rig.record(c).spectator = cases[k].spectator;
        moveto(k, base0, cases[k].state);       // standing at its own base
        wire info;
        info.i(MSG_CLIENTINFO).s("p").s("redteam").i(0).i(100).i(0);
        rig.send(c, info);
        EXPECT_STREQ(rig.record(c).team, "redt");
        EXPECT_STREQ(base(0).enemy, cases[k].enemy);
        EXPECT_EQ(base(0).converted, cases[k].enemy[0] ? 1 : 0);
        moveto(k, {300, 300, 0}, cases[k].state);
        EXPECT_STREQ(base(0).enemy, "") << "leaving takes the count away again";
    }
}

// A spectator's position that its life state refuses is not stored: it used
// to be, before the check, so a team change then counted it at the base.
TEST_F(FpsCapture, ARefusedSpectatorPositionIsNotStored)
{
    start({"blue"});
    rig.record(players[0]).spectator = true;
    moveto(0, base0, 0);
    EXPECT_TRUE(std::isinf(rig.record(players[0]).position.x) || rig.record(players[0]).position.x < -1e9f);
    wire info;
    info.i(MSG_CLIENTINFO).s("p").s("red").i(0).i(100).i(0);
    rig.send(players[0], info);
    EXPECT_STREQ(base(0).enemy, "");
}

// A teammate that leaves takes its own count away, and only if it made one:
// a dead or spectating teammate, or one that entered while another team was
// converting, used to take the converting player's count with it.
TEST_F(FpsCapture, ALeavingPlayerTakesAwayOnlyItsOwnCount)
{
    struct
    {
        const char *what;
        std::function<void(FpsCapture &)> place;   // puts player 1 (red) at base 0, not counted
    } cases[] = {
        {"dead", [](FpsCapture &t) { t.moveto(1, base0, 1); }},
        {"spectating", [](FpsCapture &t) {
             t.moveto(1, base0);
             wire spectate;
             spectate.i(MSG_SPECTATOR).i(t.players[1]->cn).i(1);
             t.rig.send(t.players[1], spectate);
         }},
        {"entered while blue converted", [](FpsCapture &t) {
             t.moveto(0, {300, 300, 0});
             t.moveto(2, base0);
             t.moveto(1, base0);
             t.moveto(2, {300, 300, 0});
             t.moveto(0, base0);
         }},
    };
    for(auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        // a new game with new players for each case
        rig.server.mapreload = true;
        players.clear();
        start({"red", "red", "blue"});
        moveto(0, base0);
        c.place(*this);
        ASSERT_STREQ(base(0).enemy, "red");
        ASSERT_EQ(base(0).converted, 1);
        rig.tick(rig.server.lastsecond + 2);
        enet_peer_disconnect(players[1]->peer, 0);
        rig.settle();
        EXPECT_STREQ(base(0).enemy, "red") << "the converting player still counts";
        EXPECT_EQ(base(0).converted, 1);
        EXPECT_EQ(base(0).progress, 30);
    }
}

// Within one packet a base's state goes out at most once, and only when the
// packet changed it: a packet of positions stepping in and out of 64 bases
// on one spot used to queue a message per base and step for every client.
TEST_F(FpsCapture, BaseStateGoesOutOncePerPacketWhenChanged)
{
    struct
    {
        const char *what;
        bool endsinside;
        size_t infos;
    } cases[] = {{"ends inside", true, 64}, {"ends outside", false, 0}};
    std::vector<vec3> bases(64, base0);
    watcher = rig.join();
    players.push_back(rig.join());
    copyfixed(rig.record(players[0]).team, "red");
    rig.send(watcher, mapchange("ctf", MODE_CAPTURE));
    wire items;
    items.i(MSG_ITEMLIST).i(-1);
    rig.send(watcher, items);
    wire list;
    list.i(MSG_BASES);
    for(const vec3 &b : bases) list.i(int(b.x * 16)).i(int(b.y * 16)).i(int(b.z * 16));
    list.i(-1);
    rig.send(watcher, list);
    ASSERT_EQ(base(63).position.x, base0.x);
    moveto(0, {300, 300, 0});
    for(auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        rig.clearall();
        wire steps;
        int cn = players[0]->cn;
        for(int k = 0; k < 200; k++)
        {
            vec3 at = k % 2 == 0 ? base0 : vec3{300, 300, 0};
            std::vector<unsigned char> step = wire().position(cn, at.x, at.y, at.z).data;
            steps.data.insert(steps.data.end(), step.begin(), step.end());
        }
        if(c.endsinside)
        {
            std::vector<unsigned char> step = wire().position(cn, base0.x, base0.y, base0.z).data;
            steps.data.insert(steps.data.end(), step.begin(), step.end());
        }
        rig.send(players[0], steps);
        EXPECT_EQ(baseinfos(watcher).size(), c.infos);
        for(const baseinfo &b : baseinfos(watcher)) EXPECT_EQ(b.enemy, "red");
        // the messages to one client share as few packets as fit
        size_t packets = 0;
        for(const auto &p : watcher->packets) packets += p != steps.data;
        EXPECT_LE(packets, 1u);
        moveto(0, {300, 300, 0});
    }
}

TEST_F(FpsCapture, ATeamHoldingEveryBaseWinsOnTheNextTick)
{
    start({"red"});
    copyfixed(base(0).owner, "red");
    copyfixed(base(1).owner, "blue");
    rig.tick(1001);
    EXPECT_GE(rig.server.minutesleft, 0);
    copyfixed(base(1).owner, "red");
    base(1).capturetime = 1001;
    rig.clearall();
    rig.tick(1002);
    EXPECT_EQ(rig.server.minutesleft, -1);
    auto texts = watcher->servertexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "team red captured all bases");
    ASSERT_FALSE(watcher->messages(MSG_TIMELEFT).empty());
    EXPECT_EQ(watcher->messages(MSG_TIMELEFT)[0].ints[0], 0);

    // over: nothing moves any more
    rig.clearall();
    moveto(0, base1);
    copyfixed(base(0).owner, "");
    rig.tick(1030);
    EXPECT_TRUE(baseinfos(watcher).empty());
    EXPECT_TRUE(teamscores(watcher).empty());
    EXPECT_STREQ(base(0).enemy, "");
}

// The win check runs on every call, also one that repeats the second, which
// moves no conversion and sends no base report.
TEST_F(FpsCapture, TheWinIsNoticedOnARepeatedSecond)
{
    start({"red"});
    rig.tick(1001);
    copyfixed(base(0).owner, "red");
    copyfixed(base(1).owner, "red");
    base(0).capturetime = base(1).capturetime = 1001;
    rig.clearall();
    rig.tick(1001);
    EXPECT_EQ(rig.server.minutesleft, -1);
    EXPECT_EQ(rig.server.intermissionend, 1011);
    EXPECT_EQ(watcher->servertexts(), std::vector<std::string>{"team red captured all bases"});
    EXPECT_TRUE(baseinfos(watcher).empty());
    EXPECT_TRUE(teamscores(watcher).empty());
}

TEST_F(FpsCapture, NoNeutralBaseAndNoBasesWin)
{
    start({"red"}, {});
    rig.tick(1001);
    EXPECT_GE(rig.server.minutesleft, 0);
    rig.server.capture.bases.add(serverbase{});
    copyfixed(base(0).owner, "red");
    rig.server.capture.bases.add(serverbase{});
    rig.tick(1002);
    EXPECT_GE(rig.server.minutesleft, 0);
}

TEST_F(FpsCapture, WelcomeCarriesScoresAndEveryBase)
{
    start({"red"});
    rig.server.capture.findscore("red").score = 4;
    rig.server.capture.findscore("blue").score = 2;
    copyfixed(base(0).owner, "red");
    copyfixed(base(1).enemy, "blue");
    base(1).converted = 1;
    base(1).progress = 45;
    rigclient *late = rig.join(true);
    EXPECT_EQ(teamscores(late), (std::vector<std::pair<std::string, int>>{{"red", 4}, {"blue", 2}}));
    EXPECT_EQ(baseinfos(late), (std::vector<baseinfo>{{0, "red", "", 0}, {1, "", "blue", 45}}));
}

// At most maxcapturebases are kept; the rest of the list and the packet are
// read as before.
TEST_F(FpsCapture, BaseListIsBounded)
{
    rigclient *c = rig.join();
    rig.send(c, mapchange("many", MODE_CAPTURE));
    wire p;
    p.i(MSG_BASES);
    for(int i = 0; i < maxcapturebases + 50; i++) p.i(i * 16).i(0).i(0);
    p.i(-1).i(MSG_PING).i(77);
    rig.send(c, p);
    EXPECT_EQ(rig.server.capture.bases.length(), maxcapturebases);
    EXPECT_FALSE(rig.server.needbaselist);
    ASSERT_EQ(c->messages(MSG_PONG).size(), 1u);
    EXPECT_EQ(c->messages(MSG_PONG)[0].ints[0], 77);
}

TEST_F(FpsCapture, BaseListCutByTheEndOfThePacketDropsTheSender)
{
    rigclient *c = rig.join();
    rig.send(c, mapchange("cut", MODE_CAPTURE));
    wire p;
    p.i(MSG_BASES).i(16).i(16);
    rig.send(c, p);
    EXPECT_TRUE(c->disconnected);
    EXPECT_EQ(c->reason, unsigned(DISC_EOP));
    EXPECT_TRUE(rig.server.capture.bases.empty());
    EXPECT_TRUE(rig.server.needbaselist);
}

// Huge elapsed times and counts: conversion and scores saturate.
TEST_F(FpsCapture, LargeTimesAndCountsDoNotWrap)
{
    start({"red"});
    copyfixed(base(0).enemy, "red");
    base(0).converted = INT_MAX;
    copyfixed(base(1).owner, "blue");
    base(1).capturetime = INT_MIN + 5;
    rig.server.capture.findscore("blue").score = INT_MAX - 3;
    rig.server.capture.capturetick(INT_MAX, INT_MAX);
    EXPECT_STREQ(base(0).owner, "red");
    EXPECT_EQ(rig.server.capture.findscore("blue").score, INT_MAX);
}

// Through the dedicated server on the wall clock: a player of team red takes
// a neutral base in about seven seconds; a later client's welcome shows it.
TEST(FpsCaptureEnd2End, ABaseIsTakenAndScoredOverENet)
{
    testserverprocess server;
    if(testserverprocess::programpath().empty()) GTEST_SKIP() << "morveltserver was not built";
    ASSERT_TRUE(startrulesserver(server, "127.0.7.13")) << server.output();
    testclient a, b;
    rigmessage m;
    ASSERT_TRUE(a.connect("127.0.7.13"));
    ASSERT_TRUE(awaitmessage(a, MSG_WELCOME, &m, 2000));
    int cn = m.ints[0];
    wire setup;
    setup.i(MSG_CLIENTINFO).s("alice").s("red").i(0).i(100).i(0);
    setup.i(MSG_MAPCHANGE).s("ctf").i(MODE_CAPTURE);
    setup.i(MSG_ITEMLIST).i(-1);
    wire bases = baselist({base0});
    setup.data.insert(setup.data.end(), bases.data.begin(), bases.data.end());
    a.send(CHANNEL_GAME, setup.data);
    a.send(CHANNEL_GAME, wire().position(cn, base0.x, base0.y, base0.z).data);
    ASSERT_TRUE(awaitmessage(a, MSG_BASEINFO, &m, 2000));
    EXPECT_EQ(m.texts[1], "red");
    ASSERT_TRUE(awaitmessage(a, MSG_TEAMSCORE, &m, 12000));
    EXPECT_EQ(m.texts[0], "red");
    EXPECT_EQ(m.ints[0], 1);

    ASSERT_TRUE(b.connect("127.0.7.13"));
    ASSERT_TRUE(awaitmessage(b, MSG_BASEINFO, &m, 2000));
    EXPECT_EQ(m.ints[0], 0);
    EXPECT_EQ(m.texts[0], "red");
    EXPECT_EQ(m.texts[1], "");
}
