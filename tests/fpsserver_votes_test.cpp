// Map votes and map change on the fps server: the at-once change when no map
// runs, the mode rule for remote senders, majority and master votes, and what
// a map change resets.
#include <gtest/gtest.h>

#include <string>

#include "engine/net/server.h"
#include "support/fpsrulesrig.h"

namespace
{
    // Builds one request packet: the message type, the map name as a string, then the mode. The
    // end-to-end test sends the same bytes through a real client.
    wire mapchange(const char *map, int mode)
    {
        wire p;
        p.i(MSG_MAPCHANGE).s(map).i(mode);
        return p;
    }

    // googletest builds a new fixture for each test, so maps, votes and client flags set on the
    // rig never leak from one test to the next.
    struct FpsVotes : testing::Test
    {
        fpsrulesrig rig;

        // A skip raised here also keeps the test body from running, so the bodies may use the rig
        // without checking it.
        void SetUp() override
        {
            if(!rig.ready()) GTEST_SKIP() << "cannot bind an ENet host on 127.0.7.1";
            // Puts the server's clock at second 1000, the base for the expected end of a game.
            rig.tick(1000);
        }

        // n joined clients and a game running on "start" in mode 0.
        std::vector<rigclient *> running(int n)
        {
            // No map runs yet, so the first client's request takes effect at once, however many
            // have joined. Clearing afterwards lets a test count just the messages its own
            // requests cause.
            std::vector<rigclient *> c;
            for(int i = 0; i < n; i++) c.push_back(rig.join());
            rig.send(c[0], mapchange("start", 0));
            rig.clearall();
            return c;
        }
    };
}

TEST_F(FpsVotes, NoMapRunningChangesAtOnceAndEchoesOnlyToTheSender)
{
    rigclient *a = rig.join(), *b = rig.join();
    wire request = mapchange("dust", 3);
    rig.send(a, request);

    EXPECT_STREQ(rig.server.mapname, "dust");
    EXPECT_EQ(rig.server.gamemode, 3);
    EXPECT_EQ(rig.server.minutesleft, 15);
    // Mode 3 plays 15 minutes, so the game that starts at second 1000 ends at 1000 + 900 = 1900.
    EXPECT_EQ(rig.server.mapend, 1000 + 15 * 60);
    auto echo = a->messages(MSG_MAPCHANGE);
    ASSERT_EQ(echo.size(), 1u);
    EXPECT_EQ(echo[0].texts[0], "dust");
    EXPECT_EQ(echo[0].ints[0], 3);
    // The other client is compared on raw bytes, since it gets the request itself, while the
    // sender's echo above is checked field by field.
    EXPECT_TRUE(b->received(request.data));
    EXPECT_TRUE(b->messages(MSG_MAPCHANGE).size() == 1);
}

TEST_F(FpsVotes, ModesAndGameLengths)
{
    // Each case gives the mode sent and whether the sender counts as local, then the mode and game
    // length expected. Remote senders get mode 0 for 13 and for negative modes; a local sender
    // keeps -1 and -2.
    struct modecase
    {
        int sent;
        bool local;
        int mode;
        int minutes;
    } cases[] = {
        {13, false, 0, 10}, {-1, false, 0, 10}, {-2, false, 0, 10}, {-2, true, -2, 10}, {-1, true, -1, 10},
        {12, false, 12, 15}, {1, false, 1, 10}, {2, false, 2, 10}, {11, false, 11, 15}, {4, false, 4, 10},
    };
    rigclient *a = rig.join(), *b = rig.join();
    for(const modecase &c : cases)
    {
        SCOPED_TRACE("mode sent " + std::to_string(c.sent) + (c.local ? " local" : " remote"));
        // Without a running map the request applies at once. Otherwise, from the second case on,
        // the two clients would tie 1 to 1 and the mode would stay as it was.
        rig.server.mapname[0] = '\0';
        rig.record(a).local = c.local;
        rig.clearall();
        wire request = mapchange("m", c.sent);
        rig.send(a, request);
        EXPECT_EQ(rig.server.gamemode, c.mode);
        EXPECT_EQ(rig.server.minutesleft, c.minutes);
        EXPECT_EQ(rig.server.needbaselist, c.mode == MODE_CAPTURE);
        EXPECT_TRUE(rig.server.needitemlist);
        auto echo = a->messages(MSG_MAPCHANGE);
        ASSERT_EQ(echo.size(), 1u);
        // The echo carries the mode the server settled on, so a remote sender of 13 reads back 0
        // while the other client still sees 13.
        EXPECT_EQ(echo[0].ints[0], c.mode);
        // the others receive the request as sent
        EXPECT_TRUE(b->received(request.data));
    }
}

TEST_F(FpsVotes, TieFailsThenMajorityPasses)
{
    // Two voters are the smallest group that can tie: the first request has one yes and one no,
    // which is not a majority.
    auto c = running(2);
    wire first = mapchange("dm1", 3);
    rig.send(c[0], first);

    EXPECT_STREQ(rig.server.mapname, "start");
    EXPECT_STREQ(rig.record(c[0]).mapvote, "dm1");
    EXPECT_EQ(rig.record(c[0]).modevote, 3);
    for(rigclient *client : c)
    {
        ASSERT_EQ(client->servertexts().size(), 1u);
        EXPECT_EQ(client->servertexts()[0], " suggests teamplay on map dm1 (select map to vote)");
    }
    // A vote that fails is announced as text, but the request is not passed on, so no client loads
    // a map the server is not running.
    EXPECT_FALSE(c[1]->received(first.data));

    rig.clearall();
    wire second = mapchange("dm1", 3);
    rig.send(c[1], second);
    EXPECT_STREQ(rig.server.mapname, "dm1");
    EXPECT_EQ(rig.server.gamemode, 3);
    auto texts = c[0]->servertexts();
    // The passing vote is announced like the first one, and the result follows it, so the order of
    // the two texts matters here.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], "vote passed by majority");
    EXPECT_TRUE(c[0]->received(second.data));
    EXPECT_EQ(c[1]->messages(MSG_MAPCHANGE).size(), 1u);
    // Both votes are wiped once the map changes; a vote left standing would count towards a later
    // request.
    EXPECT_STREQ(rig.record(c[0]).mapvote, "");
    EXPECT_STREQ(rig.record(c[1]).mapvote, "");
}

// The at-once change of a sole voter leaves its vote recorded; that vote
// counts as a yes when another voter later asks for the same map and mode.
TEST_F(FpsVotes, ASoleVotersChangeLeavesItsVoteStanding)
{
    auto c = running(2);
    // A spectator has no vote here, which leaves the first client as the sole voter, and its
    // request passes without being put to the others.
    rig.record(c[1]).spectator = true;
    rig.send(c[0], mapchange("again", 2));
    ASSERT_STREQ(rig.server.mapname, "again");
    EXPECT_STREQ(rig.record(c[0]).mapvote, "again");

    // yes 2 (the standing vote and the sender), no 0: announced and passed
    rig.record(c[1]).spectator = false;
    rig.clearall();
    rig.send(c[1], mapchange("again", 2));
    auto texts = c[0]->servertexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], "vote passed by majority");
    EXPECT_EQ(c[1]->messages(MSG_MAPCHANGE).size(), 1u);
    // a passed vote clears the map votes; the mode votes stay
    EXPECT_STREQ(rig.record(c[0]).mapvote, "");
    EXPECT_EQ(rig.record(c[0]).modevote, 2);
}

TEST_F(FpsVotes, SameMapOtherDoesNotCount)
{
    // A vote is for a map and a mode together. Modes 3 and 5 on the same map leave the second
    // request with one yes and one no, so it fails.
    auto c = running(2);
    rig.send(c[0], mapchange("dm1", 3));
    rig.send(c[1], mapchange("dm1", 5));
    EXPECT_STREQ(rig.server.mapname, "start");
}

TEST_F(FpsVotes, SoleVoterChangesAtOnceWithoutAnnouncement)
{
    auto c = running(3);
    rig.record(c[1]).spectator = true;
    rig.record(c[2]).spectator = true;
    wire request = mapchange("solo", 2);
    rig.send(c[0], request);
    EXPECT_STREQ(rig.server.mapname, "solo");
    EXPECT_TRUE(c[0]->servertexts().empty());
    // Spectators are left out of the count but still have to follow the map change, so they get
    // the request too.
    EXPECT_TRUE(c[1]->received(request.data));
}

// Three voters, the sender alone for its map: yes 1, no 2.
TEST_F(FpsVotes, MasterModeDecidesWhetherTheMastersVotePasses)
{
    // A master's lone vote passes in master modes 1 and 2 but not in 0, and a plain player's does
    // not pass in mode 1.
    struct mastercase
    {
        int mastermode;
        bool sendermaster;
        bool passes;
    } cases[] = {{1, true, true}, {2, true, true}, {1, false, false}, {0, true, false}};
    for(const mastercase &m : cases)
    {
        SCOPED_TRACE("mastermode " + std::to_string(m.mastermode) + (m.sendermaster ? " master" : " player"));
        // Each case has its own server, so a map change or a vote from one case cannot tip the
        // next.
        fpsrulesrig local;
        ASSERT_TRUE(local.ready());
        local.server.servertick(1000);
        rigclient *a = local.join(), *b = local.join(), *c = local.join();
        (void)c;
        local.send(a, mapchange("start", 0));
        local.server.mastermode = m.mastermode;
        // When the sender is not to be master, another client is, which shows that the sender's
        // own rank decides and not the mere presence of a master.
        local.record(m.sendermaster ? a : b).master = true;
        local.clearall();
        wire request = mapchange("veto", 0);
        local.send(a, request);
        EXPECT_STREQ(local.server.mapname, m.passes ? "veto" : "start");
        auto texts = b->servertexts();
        // The suggestion is announced in every case; the second text appears just when the vote
        // passes.
        ASSERT_EQ(texts.size(), m.passes ? 2u : 1u);
        if(m.passes) { EXPECT_EQ(texts[1], "vote passed by master"); }
        EXPECT_EQ(b->received(request.data), m.passes);
    }
}

TEST_F(FpsVotes, MajorityUnderAMasterModeIsAnnouncedAsMajority)
{
    auto c = running(2);
    rig.server.mastermode = MM_VETO;
    rig.record(c[0]).master = true;
    // The plain player votes first and ties 1 to 1. The master's matching vote then makes it 2 to
    // 0, so both rules would pass it and the text shows which one is reported.
    rig.send(c[1], mapchange("both", 0));
    rig.clearall();
    rig.send(c[0], mapchange("both", 0));
    auto texts = c[1]->servertexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], "vote passed by majority");
}

TEST_F(FpsVotes, RestrictedSpectatorsLocalRequestStopsWithoutAVote)
{
    auto c = running(2);
    clientrecord &ci = rig.record(c[0]);
    // Being local does not lift the restriction on a spectator: the request leaves no vote, no
    // announcement, no relay and no map change.
    ci.local = true;
    ci.spectator = true;
    wire request = mapchange("peek", 0);
    rig.send(c[0], request);
    EXPECT_STREQ(ci.mapvote, "");
    EXPECT_STREQ(rig.server.mapname, "start");
    EXPECT_FALSE(c[1]->received(request.data));
    EXPECT_TRUE(c[1]->servertexts().empty());
}

TEST_F(FpsVotes, AnAskedNextMapNeedsNoVote)
{
    auto c = running(2);
    // Marks the next map as asked for. Without this the lone request would tie 1 to 1 against the
    // other voter; the change then clears both the mark and the intermission's end.
    rig.server.mapreload = true;
    rig.server.intermissionend = 1234;
    rig.send(c[1], mapchange("next", 0));
    EXPECT_STREQ(rig.server.mapname, "next");
    EXPECT_FALSE(rig.server.mapreload);
    EXPECT_EQ(rig.server.intermissionend, 0);
    EXPECT_TRUE(c[0]->servertexts().empty());
}

TEST_F(FpsVotes, LongMapNameIsCut)
{
    rigclient *a = rig.join();
    std::string name(300, 'q');
    rig.send(a, mapchange(name.c_str(), 0));
    // Of the 300 characters sent, the first 259 are kept, and the echo carries the same cut name,
    // so the sender learns the name the server uses.
    EXPECT_EQ(std::string(rig.server.mapname), name.substr(0, 259));
    auto echo = a->messages(MSG_MAPCHANGE);
    ASSERT_EQ(echo.size(), 1u);
    EXPECT_EQ(echo[0].texts[0], name.substr(0, 259));
}

TEST_F(FpsVotes, MapChangeResetsTheGameState)
{
    auto c = running(1);
    fpsserver &s = rig.server;
    // Every value set from here on differs from what the change should leave behind, so a reset
    // that is skipped shows up below.
    s.items.add(serveritem{4, 0, true});
    s.capture.bases.add(serverbase{});
    s.capture.scores.add(teampoints{"good", 3});
    s.keptscores.add(keptscore{1, "x", 110, 3});
    s.needitemlist = false;
    s.minutesleft = -1;
    s.intermissionend = 2000;
    clientrecord &ci = rig.record(c[0]);
    ci.position = vec3{1, 2, 3};
    ci.state = 0;
    copyfixed(ci.team, "good");
    ci.master = true;

    rig.server.mapreload = true;
    // Mode 12 is used because it needs a base list and lasts 15 minutes, which makes both of those
    // resets visible.
    rig.send(c[0], mapchange("fresh", 12));
    EXPECT_TRUE(s.items.empty());
    EXPECT_TRUE(s.capture.bases.empty());
    EXPECT_TRUE(s.capture.scores.empty());
    EXPECT_TRUE(s.keptscores.empty());
    EXPECT_TRUE(s.needitemlist);
    EXPECT_TRUE(s.needbaselist);
    EXPECT_EQ(s.minutesleft, 15);
    EXPECT_EQ(s.intermissionend, 0);
    EXPECT_EQ(ci.state, -1);
    EXPECT_EQ(ci.position.x, nowhere.x);
    // Team and master rank belong to the client and not to the game, so they outlast the change,
    // unlike its position and state.
    EXPECT_STREQ(ci.team, "good");
    EXPECT_TRUE(ci.master);
}

// A request cut off by the end of its packet is not acted on; the sender is
// dropped for reading past the end.
TEST_F(FpsVotes, CutRequestChangesNothing)
{
    rigclient *a = rig.join(), *b = rig.join();
    wire request;
    // The mode is left out. With no map running, a complete request would have taken effect at
    // once, so an unchanged map name shows that the missing mode stopped it.
    request.i(MSG_MAPCHANGE).s("cut");
    rig.send(a, request);
    EXPECT_STREQ(rig.server.mapname, "");
    EXPECT_TRUE(a->disconnected);
    EXPECT_EQ(a->reason, unsigned(DISC_EOP));
    EXPECT_FALSE(b->received(request.data));
}

// The same rules through the dedicated server over ENet.
TEST(FpsVotesEnd2End, RequestVoteAndMajorityOverENet)
{
    testserverprocess server;
    if(testserverprocess::programpath().empty()) GTEST_SKIP() << "morveltserver was not built";
    ASSERT_TRUE(startrulesserver(server, "127.0.7.10")) << server.output();
    testclient a, b;
    ASSERT_TRUE(a.connect("127.0.7.10"));
    // Each client waits for its welcome before the first request, so both have joined when the
    // votes are counted and the changes relayed.
    ASSERT_TRUE(awaitmessage(a, MSG_WELCOME, nullptr, 2000));
    ASSERT_TRUE(b.connect("127.0.7.10"));
    ASSERT_TRUE(awaitmessage(b, MSG_WELCOME, nullptr, 2000));

    wire first = mapchange("e2e", 3);
    a.send(CHANNEL_GAME, first.data);
    rigmessage echo;
    ASSERT_TRUE(awaitmessage(a, MSG_MAPCHANGE, &echo, 2000));
    EXPECT_EQ(echo.texts[0], "e2e");
    EXPECT_EQ(echo.ints[0], 3);
    std::vector<std::vector<unsigned char>> seen;
    ASSERT_TRUE(awaitmessage(b, MSG_MAPCHANGE, nullptr, 2000, &seen));
    // The last packet collected is the one that held the awaited message, and it must match the
    // sent bytes exactly.
    EXPECT_EQ(seen.back(), first.data);

    // a tie: announced, not relayed
    a.send(CHANNEL_GAME, mapchange("other", 3).data);
    rigmessage text;
    ASSERT_TRUE(awaitmessage(b, MSG_SERVERTEXT, &text, 2000));
    EXPECT_EQ(text.texts[0], " suggests teamplay on map other (select map to vote)");
    // Keeps receiving for another 200 ms, so that a wrongly relayed request would have time to
    // arrive before the pending packets are searched for one.
    b.pump(200);
    for(const testpacket &p : b.pending)
    {
        for(const rigmessage &m : decodemessages(p.data)) EXPECT_NE(m.type, MSG_MAPCHANGE);
    }
    b.pending.clear();

    // The sender also received the announcement of its own vote. It is taken in and dropped here,
    // or it would be counted among the two texts expected from the second vote.
    a.pump(100);
    a.pending.clear();
    wire second = mapchange("other", 3);
    b.send(CHANNEL_GAME, second.data);
    std::vector<std::string> texts;
    // Stops after two texts or at the first timeout, so a missing text fails the comparison below.
    for(int i = 0; i < 2 && awaitmessage(a, MSG_SERVERTEXT, &text, 2000); i++) texts.push_back(text.texts[0]);
    EXPECT_EQ(texts, (std::vector<std::string>{" suggests teamplay on map other (select map to vote)", "vote passed by majority"}));
    ASSERT_TRUE(awaitmessage(b, MSG_MAPCHANGE, &echo, 2000));
    EXPECT_EQ(echo.texts[0], "other");
    // Emptied so that the last entry comes from this wait and not from the earlier map change.
    seen.clear();
    ASSERT_TRUE(awaitmessage(a, MSG_MAPCHANGE, nullptr, 2000, &seen));
    EXPECT_EQ(seen.back(), second.data);
}
