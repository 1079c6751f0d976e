// Items on the fps server: the first item list of a map, pickups granted
// once, respawn countdowns and announcements, the welcome's item list and the
// bound on item numbers.
#include <gtest/gtest.h>

#include <climits>
#include <string>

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

    // Each pair is an item number and its type, and a lone -1 ends the list. Order is kept as
    // given, which matters to tests that name a higher number first.
    wire itemlist(std::initializer_list<std::pair<int, int>> pairs)
    {
        wire p;
        p.i(MSG_ITEMLIST);
        for(auto &pair : pairs) p.i(pair.first).i(pair.second);
        p.i(-1);
        return p;
    }

    wire pickup(int n, int respawn)
    {
        wire p;
        p.i(MSG_ITEMPICKUP).i(n).i(respawn);
        return p;
    }

    // A message without integers yields -999 instead of being skipped, so it makes a comparison
    // fail and never indexes an empty vector.
    std::vector<int> firstints(const std::vector<rigmessage> &messages)
    {
        std::vector<int> out;
        for(const rigmessage &m : messages) out.push_back(m.ints.empty() ? -999 : m.ints[0]);
        return out;
    }

    struct FpsItems : testing::Test
    {
        fpsrulesrig rig;
        rigclient *a = nullptr, *b = nullptr;

        // The clock is set to 1000 before anyone joins, and the later tick values count from
        // there. A skip here also skips the test body, so the null clients are never used.
        void SetUp() override
        {
            if(!rig.ready()) GTEST_SKIP() << "cannot bind an ENet host on 127.0.7.1";
            rig.tick(1000);
            a = rig.join();
            b = rig.join();
        }

        // Clearing after the map change leaves only what the test itself causes in the recorded
        // messages.
        void start(int mode)
        {
            rig.send(a, mapchange("items", mode));
            rig.clearall();
        }
    };
}

TEST_F(FpsItems, FirstListFillsGapsAndKeepsExistingTypes)
{
    start(0);
    // Item 5 comes first, so the list grows to 6 entries of type 4 with 0 to 4 absent. Item 2 then
    // exists already: it becomes present but keeps type 4, not 10.
    rig.send(a, itemlist({{5, 4}, {2, 10}}));
    const auto &list = rig.server.items;
    ASSERT_EQ(list.length(), 6);
    for(int i = 0; i < 6; i++)
    {
        SCOPED_TRACE("item " + std::to_string(i));
        EXPECT_EQ(list[i].type, 4);
        EXPECT_EQ(list[i].spawned, i == 5 || i == 2);
        EXPECT_EQ(list[i].respawnsecs, 0);
    }
    EXPECT_FALSE(rig.server.needitemlist);
}

TEST_F(FpsItems, StrongItemsFirstAppearLaterInMultiplayerOnly)
{
    start(0);
    // Types 11 and 14 start absent with a countdown of 20 to 79 seconds, while type 5 is there at
    // once. The pair numbered -5 adds no entry.
    rig.send(a, itemlist({{0, 11}, {1, 14}, {2, 5}, {-5, 4}}));
    const auto &list = rig.server.items;
    ASSERT_EQ(list.length(), 3);
    for(int i : {0, 1})
    {
        EXPECT_FALSE(list[i].spawned);
        EXPECT_GE(list[i].respawnsecs, 20);
        EXPECT_LE(list[i].respawnsecs, 79);
    }
    EXPECT_TRUE(list[2].spawned);

    rig.record(a).local = true;
    // The second map change has to take effect, because the server takes one list per map and
    // would otherwise ignore the next one.
    rig.server.mapreload = true;
    rig.send(a, mapchange("solo", -1));
    // The same strong types as before, now present at once and with no countdown.
    rig.send(a, itemlist({{0, 11}, {1, 14}}));
    ASSERT_EQ(rig.server.items.length(), 2);
    EXPECT_TRUE(rig.server.items[0].spawned);
    EXPECT_TRUE(rig.server.items[1].spawned);
    EXPECT_EQ(rig.server.items[0].respawnsecs, 0);
}

TEST_F(FpsItems, OnlyTheFirstListOfAMapIsTakenButEveryoneIsRelayed)
{
    start(0);
    rig.send(a, itemlist({{0, 4}}));
    // Had this list been taken, item 3 would have grown the server's list to 4 entries.
    wire second = itemlist({{0, 5}, {3, 6}});
    rig.send(b, second);
    EXPECT_EQ(rig.server.items.length(), 1);
    EXPECT_EQ(rig.server.items[0].type, 4);
    EXPECT_TRUE(a->received(second.data));
}

TEST_F(FpsItems, APickupIsGrantedOnceAndAlwaysRelayed)
{
    start(0);
    rig.send(a, itemlist({{0, 4}, {1, 5}}));
    rig.clearall();
    wire twice;
    // Two claims for item 0 in one packet: the first makes it absent, so the second finds nothing
    // to grant.
    twice.i(MSG_ITEMPICKUP).i(0).i(5).i(MSG_ITEMPICKUP).i(0).i(5);
    rig.send(a, twice);
    // The three ways a claim can fail: an item already taken, a number past the two items, and a
    // negative number.
    wire late = pickup(0, 5), outside = pickup(7, 5), negative = pickup(-1, 5);
    rig.send(b, late);
    rig.send(b, outside);
    rig.send(b, negative);

    EXPECT_EQ(firstints(a->messages(MSG_ITEMGRANTED)), std::vector<int>{0});
    EXPECT_TRUE(b->messages(MSG_ITEMGRANTED).empty());
    // The packet is relayed byte for byte, its refused second claim included.
    EXPECT_TRUE(b->received(twice.data));
    EXPECT_TRUE(a->received(late.data));
    EXPECT_TRUE(a->received(outside.data));
    EXPECT_FALSE(rig.server.items[0].spawned);
    EXPECT_EQ(rig.server.items[0].respawnsecs, 5);
}

TEST_F(FpsItems, RespawnsAfterItsCountdown)
{
    start(0);
    rig.send(a, itemlist({{0, 4}, {1, 5}, {2, 6}}));
    rig.send(a, pickup(0, 5));
    rig.send(a, pickup(1, 0));      // exactly 0: stays away until the next map
    rig.send(a, pickup(2, -3));     // negative: back on the next tick
    rig.clearall();

    // No second has passed since the set-up, so item 0 keeps its 5 while the negative countdown of
    // item 2 already brings it back.
    rig.tick(1000);
    EXPECT_TRUE(rig.server.items[2].spawned);
    EXPECT_EQ(firstints(b->messages(MSG_ITEMSPAWN)), std::vector<int>{2});
    rig.clearall();
    // Four seconds on, the countdown of item 0 is 5 - 4 = 1; the next second takes it to 0 and the
    // item returns.
    rig.tick(1004);
    EXPECT_TRUE(b->messages(MSG_ITEMSPAWN).empty());
    EXPECT_EQ(rig.server.items[0].respawnsecs, 1);
    rig.tick(1005);
    EXPECT_EQ(firstints(a->messages(MSG_ITEMSPAWN)), std::vector<int>{0});
    EXPECT_EQ(firstints(b->messages(MSG_ITEMSPAWN)), std::vector<int>{0});
    EXPECT_TRUE(rig.server.items[0].spawned);
    // However much time passes, a countdown set to exactly 0 does not bring the item back.
    rig.tick(100000);
    EXPECT_FALSE(rig.server.items[1].spawned);
}

// The strong items are announced once, when a countdown that moved in this
// call stands at 10.
TEST_F(FpsItems, StrongItemsAreAnnouncedTenSecondsAhead)
{
    struct announcecase
    {
        int type;
        int respawn;
        std::vector<int> seconds;   // tick seconds after 1000
        size_t announcements;
    } cases[] = {
        {14, 11, {1}, 1},           // 11 -> 10
        {11, 11, {2}, 0},           // 11 -> 9 in one tick
        {14, 12, {2, 2, 2}, 1},     // stands at 10 over several calls in one second
        {14, 10, {0, 0, 1}, 0},     // set to exactly 10: never announced
        {4, 11, {1}, 0},            // not a strong item
    };
    start(0);
    for(const announcecase &c : cases)
    {
        SCOPED_TRACE("type " + std::to_string(c.type) + " respawn " + std::to_string(c.respawn));
        rig.server.items.shrink(0);
        rig.server.items.add(serveritem{c.type, c.respawn, false});
        // Each case moves the server's clock, so it is put back. After the case ending at 1002, a
        // tick to 1002 would count no time and 12 would never reach 10.
        rig.server.lastsecond = 1000;
        rig.clearall();
        for(int s : c.seconds) rig.server.servertick(1000 + s);
        rig.settle();
        auto announced = b->messages(MSG_ANNOUNCE);
        ASSERT_EQ(announced.size(), c.announcements);
        // The announcement carries the item's type, not its number, which is 0 in every case.
        if(c.announcements) { EXPECT_EQ(announced[0].ints[0], c.type); }
    }
}

TEST_F(FpsItems, HealthBoostRaisesKeptMaximumHealthOnlyWhileAGameRuns)
{
    start(0);
    rig.send(a, itemlist({{0, 11}, {1, 11}}));
    // Type 11 starts absent in multiplayer, and an absent item cannot be granted, so both are made
    // present by hand.
    for(serveritem &item : rig.server.items) item.spawned = true;
    rig.send(a, pickup(0, 30));
    keptscore *kept = rig.server.findkeptscore(a->cn, false);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->maxhealth, 110);

    // In the intermission the pickup is still granted, but the kept maximum stays at 110.
    rig.server.startintermission();
    rig.clearall();
    rig.send(a, pickup(1, 30));
    EXPECT_EQ(firstints(a->messages(MSG_ITEMGRANTED)), std::vector<int>{1});
    EXPECT_EQ(rig.server.findkeptscore(a->cn, false)->maxhealth, 110);
}

TEST_F(FpsItems, StrongRespawnNearTheTopOfTheRangeDoesNotWrap)
{
    start(0);
    rig.send(a, itemlist({{0, 14}}));
    rig.server.items[0].spawned = true;
    rig.send(a, pickup(0, INT_MAX));
    // A wrapped sum would be negative, and a negative countdown returns the item on the next tick;
    // hence the check after one more second.
    EXPECT_GE(rig.server.items[0].respawnsecs, INT_MAX - 20);
    rig.tick(1001);
    EXPECT_FALSE(rig.server.items[0].spawned);
}

TEST_F(FpsItems, WelcomeListsOnlyTheItemsPresent)
{
    start(0);
    rigclient *early = rig.join(true);
    auto list = early->messages(MSG_ITEMLIST);
    // Before any list has arrived the welcome still carries one, holding just its end mark.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].ints, std::vector<int>{-1});

    rig.send(a, itemlist({{0, 4}, {1, 11}, {2, 5}, {3, 6}}));
    rig.send(a, pickup(2, 30));
    rigclient *late = rig.join(true);
    list = late->messages(MSG_ITEMLIST);
    ASSERT_EQ(list.size(), 1u);
    // Item 1 is a strong item still counting down and item 2 was taken. The others keep their own
    // numbers, so the list may have gaps.
    EXPECT_EQ(list[0].ints, (std::vector<int>{0, 4, 3, 6, -1}));
}

// Item numbers at or above the bound are read and dropped: the list cannot
// grow without limit, and the rest of the packet is read as before.
TEST_F(FpsItems, ItemNumbersAreBoundedAndTheListIsReadToItsEnd)
{
    start(0);
    wire p = itemlist({{maxserveritems, 4}, {INT_MAX, 4}, {1 << 30, 5}, {3, 6}});
    // This pickup is only understood if the list before it was read up to its -1, and only granted
    // if item 3 was kept.
    p.i(MSG_ITEMPICKUP).i(3).i(9);
    rig.send(a, p);
    EXPECT_EQ(rig.server.items.length(), 4);
    EXPECT_FALSE(rig.server.needitemlist);
    EXPECT_EQ(firstints(a->messages(MSG_ITEMGRANTED)), std::vector<int>{3});
    EXPECT_TRUE(b->received(p.data));

    rig.server.mapreload = true;
    rig.send(a, mapchange("big", 0));
    // The highest number allowed, which makes the list exactly as long as the bound.
    rig.send(a, itemlist({{maxserveritems - 1, 4}}));
    EXPECT_EQ(rig.server.items.length(), maxserveritems);
}

TEST_F(FpsItems, ListCutByTheEndOfThePacketDropsTheSender)
{
    start(0);
    wire p;
    // Item 0 is complete, but item 1 lacks its type and the end mark is missing. The server goes
    // on waiting for a list, so the cut one does not use up the map's only chance.
    p.i(MSG_ITEMLIST).i(0).i(4).i(1);
    rig.send(a, p);
    EXPECT_TRUE(a->disconnected);
    EXPECT_EQ(a->reason, unsigned(DISC_EOP));
    EXPECT_TRUE(rig.server.needitemlist);
    EXPECT_FALSE(b->received(p.data));
}

// Through the dedicated server over ENet: the list, one grant per item, the
// respawn and the welcome's list.
TEST(FpsItemsEnd2End, ListPickupRespawnAndWelcomeOverENet)
{
    testserverprocess server;
    if(testserverprocess::programpath().empty()) GTEST_SKIP() << "morveltserver was not built";
    ASSERT_TRUE(startrulesserver(server, "127.0.7.12")) << server.output();
    testclient a, b, c;
    rigmessage m;
    ASSERT_TRUE(a.connect("127.0.7.12"));
    ASSERT_TRUE(awaitmessage(a, MSG_WELCOME, nullptr, 2000));
    wire start = mapchange("items", 0);
    wire list = itemlist({{0, 4}, {1, 5}});
    // Both messages travel in one packet, so the list is handled right after the map change and is
    // in place before the second client connects.
    start.data.insert(start.data.end(), list.data.begin(), list.data.end());
    a.send(CHANNEL_GAME, start.data);
    ASSERT_TRUE(awaitmessage(a, MSG_MAPCHANGE, nullptr, 2000));

    ASSERT_TRUE(b.connect("127.0.7.12"));
    ASSERT_TRUE(awaitmessage(b, MSG_ITEMLIST, &m, 2000));
    EXPECT_EQ(m.ints, (std::vector<int>{0, 4, 1, 5, -1}));

    // The grant is awaited before the other client claims the same item, which fixes who comes
    // first. The third client must then be welcomed within the 2 seconds, while item 0 is absent.
    b.send(CHANNEL_GAME, pickup(0, 2).data);
    ASSERT_TRUE(awaitmessage(b, MSG_ITEMGRANTED, &m, 2000));
    EXPECT_EQ(m.ints[0], 0);
    a.send(CHANNEL_GAME, pickup(0, 2).data);
    ASSERT_TRUE(c.connect("127.0.7.12"));
    ASSERT_TRUE(awaitmessage(c, MSG_ITEMLIST, &m, 2000));
    EXPECT_EQ(m.ints, (std::vector<int>{1, 5, -1}));

    // Gathers the packets that arrive while the respawn is awaited, to show that the late claim
    // was never granted.
    std::vector<std::vector<unsigned char>> seen;
    ASSERT_TRUE(awaitmessage(a, MSG_ITEMSPAWN, &m, 5000, &seen));
    EXPECT_EQ(m.ints[0], 0);
    for(const auto &p : seen)
    {
        for(const rigmessage &msg : decodemessages(p)) EXPECT_NE(msg.type, MSG_ITEMGRANTED);
    }
}
