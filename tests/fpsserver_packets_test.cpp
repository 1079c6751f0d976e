// The fps server's packet parser: who may send what, the relay decision for
// the whole packet, the overread rule, and the player and game messages.
#include "support/fpsserverfixture.h"
#include "engine/world/mapfile.h"

typedef fpsserverfixture FpsPackets;

TEST_F(FpsPackets, PacketsAreRelayedUnchangedToTheOthersOnly)
{
    player *a = join();
    player *b = join();
    player *c = join();
    ASSERT_TRUE(a && b && c);
    bytes packet = wire().position(a->cn, 10, 20, 30, 0).i(MSG_CHAT).s("hello").i(MSG_SOUND).i(3)
                       .i(MSG_DIED).i(a->cn).i(50).i(-10).i(MSG_CLIENTPING).i(40);
    a->send(CHANNEL_GAME, packet);
    EXPECT_TRUE(b->got(packet));
    EXPECT_TRUE(c->got(packet));
    EXPECT_FALSE(a->gotwithin(packet, 100));
    int cn = a->cn;
    EXPECT_TRUE(withrules([cn](fpsserver &r) {
        wirereader empty(nullptr, 0);
        return r.parseclientpacket(cn, empty);
    })) << "an empty packet may be relayed";
}

// Every message a remote client may not send drops it with "tag type", and
// nothing of its packet reaches the others.
TEST_F(FpsPackets, RefusedTypesDropTheSender)
{
    struct
    {
        const char *what;
        bytes message;
        int mode;
        bool spectator;
    } cases[] = {
        {"server-only MSG_TIMELEFT", wire().i(MSG_TIMELEFT).i(5), 0, false},
        {"server-only MSG_CLIENTLEFT", wire().i(MSG_CLIENTLEFT).i(0), 0, false},
        {"unknown type 99", wire().i(99), 0, false},
        {"negative type", wire().i(-3), 0, false},
        {"type 47", wire().i(47), 0, false},
        {"MSG_RESERVED closes every receiver", wire().i(MSG_RESERVED).i(0), 0, false},
        {"edit outside coopedit", wire().i(MSG_FLIP).raw(bytes(13, 0)), 0, false},
        {"MSG_GETMAP outside coopedit", wire().i(MSG_GETMAP), 3, false},
        {"spectator's MSG_GETMAP outside coopedit", wire().i(MSG_GETMAP), 0, true},
        {"spectator's MSG_SOUND", wire().i(MSG_SOUND).i(1), 0, true},
        {"spectator's MSG_MAPCHANGE", wire().i(MSG_MAPCHANGE).s("x").i(0), 0, true},
        {"spectator's MSG_ITEMLIST", wire().i(MSG_ITEMLIST).i(-1), 0, true},
        {"spectator's edit in coopedit", wire().i(MSG_COPY).raw(bytes(13, 0)), 1, true},
    };
    player *watcher = join();
    ASSERT_TRUE(watcher);
    for(auto &c : cases)
    {
        player *sender = join();
        ASSERT_TRUE(sender) << c.what;
        int cn = sender->cn;
        bool spectator = c.spectator;
        int mode = c.mode;
        withrules([cn, spectator, mode](fpsserver &r) {
            record(cn)->spectator = spectator;
            r.gamemode = mode;
        });
        bytes packet = wire().i(MSG_CHAT).s("before").raw(c.message);
        sender->send(CHANNEL_GAME, packet);
        EXPECT_EQ(DISC_TAGT, sender->droppedwith()) << c.what;
        EXPECT_FALSE(watcher->gotwithin(packet, 50)) << c.what;
    }
}

TEST_F(FpsPackets, AllowedEditsAndSpectatorMessagesAreRelayed)
{
    player *a = join();
    player *b = join();
    ASSERT_TRUE(a && b);
    withrules([](fpsserver &r) { r.gamemode = MODE_COOPEDIT; });
    bytes edit = wire().i(MSG_EDITFACE).raw(bytes(15, 1));
    a->send(CHANNEL_GAME, edit);
    EXPECT_TRUE(b->got(edit));

    int cn = a->cn;
    withrules([cn](fpsserver &r) {
        r.gamemode = 0;
        record(cn)->spectator = true;
    });
    bytes ping = wire().i(MSG_PING).i(77).i(MSG_CLIENTPING).i(20).i(MSG_CHAT).s("watching");
    a->send(CHANNEL_GAME, ping);
    EXPECT_TRUE(a->got(wire().i(MSG_PONG).i(77)));
    EXPECT_TRUE(b->got(ping));
    // MSG_GETMAP is a spectator's message in coopedit
    withrules([](fpsserver &r) { r.gamemode = MODE_COOPEDIT; });
    a->send(CHANNEL_GAME, wire().i(MSG_GETMAP));
    EXPECT_TRUE(a->got(servertext("no map to send")));
    EXPECT_TRUE(b->got(wire().i(MSG_GETMAP)));

    // a spectator that is the master is tested like any other client
    withrules([cn](fpsserver &r) {
        r.gamemode = 0;
        record(cn)->master = true;
    });
    a->send(CHANNEL_GAME, wire().i(MSG_EDITFACE).raw(bytes(15, 1)));
    EXPECT_EQ(DISC_TAGT, a->droppedwith());
}

// An entity index that no map can hold would grow every receiver's list to
// it: such an edit, and its packet, reach nobody.
TEST_F(FpsPackets, EntityEditsBeyondTheMapLimitAreNotRelayed)
{
    player *a = join();
    player *b = join();
    ASSERT_TRUE(a && b);
    withrules([](fpsserver &r) { r.gamemode = MODE_COOPEDIT; });
    auto edit = [](int index) { return wire().i(MSG_CHAT).s("edit").i(MSG_EDITENTITY).i(index).raw(bytes(8, 2)); };
    for(int index : {int(maxmapentities), maxmapentities + maxentityskip, -1})
    {
        bytes packet = edit(index);
        a->send(CHANNEL_GAME, packet);
        EXPECT_FALSE(b->gotwithin(packet, 50)) << index;
    }
    bytes last = edit(maxmapentities - 1);
    a->send(CHANNEL_GAME, last);
    EXPECT_TRUE(b->got(last));
}

// A message cut short reads zeros past the end; the sender is then dropped
// with "end of packet" and nothing is relayed.
TEST_F(FpsPackets, OverreadPacketsDropTheSender)
{
    player *watcher = join();
    ASSERT_TRUE(watcher);
    withrules([](fpsserver &r) { r.needitemlist = true; });
    bytes cuts[] = {
        wire().i(MSG_SOUND),
        wire().i(MSG_DAMAGE).i(1).i(2),
        wire().i(MSG_CLIENTINFO).s("name"),
        wire().i(MSG_ITEMLIST).i(3).i(4),
        wire().i(MSG_CHAT).s("ok").i(MSG_PING).raw(bytes{0x81, 1}),
        wire().i(MSG_CHAT).s("ok").raw(bytes{0x81, 1}),     // a type cut inside its number
    };
    for(const bytes &cut : cuts)
    {
        player *sender = join();
        ASSERT_TRUE(sender);
        sender->send(CHANNEL_GAME, cut);
        EXPECT_EQ(DISC_EOP, sender->droppedwith());
        EXPECT_FALSE(watcher->gotwithin(cut, 50));
    }
}

TEST_F(FpsPackets, PositionOfAnotherClientDropsWithClientNum)
{
    player *a = join();
    player *b = join();
    ASSERT_TRUE(a && b);
    bytes wrong = wire().position(a->cn, 1, 2, 3, 0);
    b->send(CHANNEL_GAME, wrong);
    EXPECT_EQ(DISC_CN, b->droppedwith());
    EXPECT_FALSE(a->gotwithin(wrong, 100));
}

TEST_F(FpsPackets, PositionKeepsStateOnceTheListsAreKnown)
{
    player *a = join();
    player *b = join();
    ASSERT_TRUE(a && b);
    int cn = a->cn;

    a->send(CHANNEL_GAME, wire().position(cn, 10, 20, 30, 0));
    a->pump(100);
    withrules([cn](fpsserver &) {
        EXPECT_EQ(-1, record(cn)->state) << "nothing kept while the item list is awaited";
        EXPECT_EQ(nowhere.x, record(cn)->position.x);
    });

    withrules([](fpsserver &r) { r.needitemlist = false; });
    // flags -1: life state 7; a falling vector follows motion state 17
    bytes falling = wire().i(MSG_POSITION).i(cn).u(160).u(320).u(480).u(90).i(0).i(0).i(1).i(2).i(3)
                        .i(17).i(4).i(5).i(6).i(-1);
    a->send(CHANNEL_GAME, falling);
    EXPECT_TRUE(b->got(falling));
    withrules([cn](fpsserver &) {
        EXPECT_EQ(7, record(cn)->state);
        EXPECT_FLOAT_EQ(10, record(cn)->position.x);
        EXPECT_FLOAT_EQ(30, record(cn)->position.z);
    });

    // a spectator's position only passes while it says it spectates
    withrules([cn](fpsserver &) { record(cn)->spectator = true; });
    bytes alive = wire().position(cn, 1, 1, 1, 0);
    a->send(CHANNEL_GAME, alive);
    EXPECT_FALSE(b->gotwithin(alive));
    bytes spectating = wire().position(cn, 1, 1, 1, 4);
    a->send(CHANNEL_GAME, spectating);
    EXPECT_TRUE(b->got(spectating));
}

TEST_F(FpsPackets, ClientInfoCutsNamesAndReturnsKeptScores)
{
    player *a = join();
    ASSERT_TRUE(a);
    a->send(CHANNEL_GAME, wire().i(MSG_CLIENTINFO).s("abcdefghijklmnopqrst").s("reddish").i(0).i(100).i(0)
                              .i(MSG_FRAGS).i(7));
    a->pump(100);
    int cn = a->cn;
    withrules([cn](fpsserver &r) {
        EXPECT_STREQ("abcdefghijklmno", record(cn)->name);
        EXPECT_STREQ("redd", record(cn)->team);
        ASSERT_EQ(1, r.keptscores.length());
        EXPECT_STREQ("abcdefghijklmno", r.keptscores[0].name);
        EXPECT_EQ(7, r.keptscores[0].frags);
        r.keptscores[0].maxhealth = 110;
    });
    a->disconnect();

    player *b = join();
    player *back = join();
    ASSERT_TRUE(b && back);
    back->send(CHANNEL_GAME, wire().i(MSG_CLIENTINFO).s("abcdefghijklmno").s("").i(0).i(100).i(0));
    bytes stats = wire().i(MSG_PLAYERSTATS).i(back->cn).i(110).i(7);
    EXPECT_TRUE(back->got(stats)) << "the sender too";
    EXPECT_TRUE(b->got(stats));
}

TEST_F(FpsPackets, FragsAreKeptOnlyWhileAGameRuns)
{
    player *a = join();
    ASSERT_TRUE(a);
    withrules([](fpsserver &r) { r.minutesleft = -1; });
    player *b = join();
    ASSERT_TRUE(b);
    bytes frags = wire().i(MSG_FRAGS).i(3);
    a->send(CHANNEL_GAME, frags);
    EXPECT_TRUE(b->got(frags));
    EXPECT_EQ(0, withrules([](fpsserver &r) { return r.keptscores.length(); }));
}

// A client renaming itself in every message cannot grow the kept scores
// without limit.
TEST_F(FpsPackets, KeptScoresStayBounded)
{
    player *a = join();
    ASSERT_TRUE(a);
    for(int batch = 0; batch < 12; batch++)
    {
        wire packet;
        for(int k = 0; k < 100; k++)
        {
            char name[16];
            snprintf(name, sizeof(name), "n%d", batch * 100 + k);
            packet.i(MSG_CLIENTINFO).s(name).s("").i(0).i(100).i(0).i(MSG_FRAGS).i(k);
        }
        a->send(CHANNEL_GAME, packet);
    }
    a->pump(300);
    EXPECT_EQ(maxkeptscores, withrules([](fpsserver &r) { return r.keptscores.length(); }));
}

TEST_F(FpsPackets, PingIsAnsweredToTheSenderAlone)
{
    player *a = join();
    player *b = join();
    ASSERT_TRUE(a && b);
    bytes ping = wire().i(MSG_PING).i(1234);
    a->send(CHANNEL_GAME, ping);
    EXPECT_TRUE(a->got(wire().i(MSG_PONG).i(1234)));
    EXPECT_TRUE(b->got(ping));
    EXPECT_FALSE(b->gotwithin(wire().i(MSG_PONG).i(1234), 100));
}

TEST_F(FpsPackets, NextModeIsTheRemoteMastersWithinRange)
{
    player *a = join();
    player *b = join();
    ASSERT_TRUE(a && b);
    bytes five = wire().i(MSG_NEXTMODE).i(5);
    b->send(CHANNEL_GAME, five);
    EXPECT_FALSE(a->gotwithin(five));
    makemaster(*a);
    bytes thirteen = wire().i(MSG_NEXTMODE).i(13);
    a->send(CHANNEL_GAME, thirteen);
    EXPECT_FALSE(b->gotwithin(thirteen));
    a->send(CHANNEL_GAME, five);
    EXPECT_TRUE(b->got(five));
}

TEST_F(FpsPackets, MapEndEndsOnlySinglePlayerGames)
{
    player *a = join();
    player *b = join();
    ASSERT_TRUE(a && b);
    bytes end = wire().i(MSG_MAPEND);
    a->send(CHANNEL_GAME, end);
    EXPECT_TRUE(b->got(end));
    EXPECT_EQ(10, withrules([](fpsserver &r) { return r.minutesleft; }));

    withrules([](fpsserver &r) { r.gamemode = MODE_DMSP; });
    a->send(CHANNEL_GAME, end);
    EXPECT_TRUE(b->got(wire().i(MSG_TIMELEFT).i(0)));
    EXPECT_TRUE(a->got(wire().i(MSG_TIMELEFT).i(0)));
    EXPECT_EQ(-1, withrules([](fpsserver &r) { return r.minutesleft; }));
}

// One stopping message keeps the whole packet from the others; the effects of
// the messages before it stay.
TEST_F(FpsPackets, StopsAndRefusalsCoverTheWholePacket)
{
    player *a = join();
    player *b = join();
    ASSERT_TRUE(a && b);
    bytes chatclaim = wire().i(MSG_CHAT).s("hi").i(MSG_SETMASTER).i(1).s("");
    a->send(CHANNEL_GAME, chatclaim);
    EXPECT_FALSE(b->gotwithin(chatclaim));

    int cn = b->cn;
    bytes third = wire().i(MSG_CLIENTINFO).s("early").s("").i(0).i(100).i(0).i(MSG_SPECTATOR).i(cn).i(1).i(99);
    b->send(CHANNEL_GAME, third);
    EXPECT_EQ(DISC_TAGT, b->droppedwith());
    EXPECT_FALSE(a->gotwithin(third));
    // the slot is empty now; its record keeps what the first two messages did
    withrules([cn](fpsserver &) {
        const clientrecord *ci = static_cast<const clientrecord *>(clientslots[cn]->info);
        EXPECT_STREQ("early", ci->name);
        EXPECT_TRUE(ci->spectator);
    });
}

// MSG_ITEMLIST and MSG_BASES once let one client make the server allocate
// without limit; the excess is read and dropped, and the parse ends where the
// list does.
TEST_F(FpsPackets, ListsAreCappedAndStillParsedToTheirEnd)
{
    player *a = join();
    player *b = join();
    ASSERT_TRUE(a && b);
    withrules([](fpsserver &r) {
        r.gamemode = MODE_CAPTURE;
        r.needitemlist = true;
        r.needbaselist = true;
    });
    wire bases;
    bases.i(MSG_BASES);
    for(int k = 0; k < maxcapturebases + 50; k++) bases.i(k * 16).i(0).i(0);
    bases.i(-1);
    bytes packet = wire().i(MSG_ITEMLIST).i(2).i(4).i(2000000000).i(4).i(maxserveritems).i(4).i(-1)
                       .raw(bases).i(MSG_CHAT).s("after");
    a->send(CHANNEL_GAME, packet);
    EXPECT_TRUE(b->got(packet));
    EXPECT_FALSE(a->disconnected);
    withrules([](fpsserver &r) {
        EXPECT_EQ(3, r.items.length());
        EXPECT_EQ(maxcapturebases, r.capture.bases.length());
        EXPECT_FALSE(r.needitemlist);
        EXPECT_FALSE(r.needbaselist);
    });
}

// The in-process client's messages pass every check; the server's own pass
// all but the coopedit rule. Both through the parser directly.
TEST_F(FpsPackets, LocalClientAndServerMessagesPassTheirChecks)
{
    player *a = join();
    ASSERT_TRUE(a);
    int cn = a->cn;
    auto parse = [](int sender, const bytes &b) {
        return withrules([&](fpsserver &r) {
            wirereader p(b.data(), int(b.size()));
            return r.parseclientpacket(sender, p) && p.atend() && !p.overread();
        });
    };
    withrules([cn](fpsserver &) {
        record(cn)->local = true;
        record(cn)->master = true;
    });
    EXPECT_TRUE(parse(cn, wire().i(MSG_TIMELEFT).i(5).i(MSG_RESERVED).i(0).i(MSG_NEXTMODE).i(-2)
                              .i(MSG_FLIP).raw(bytes(13, 0))));
    withrules([cn](fpsserver &) {
        record(cn)->local = false;
        record(cn)->master = false;
    });
    EXPECT_FALSE(a->disconnected);

    EXPECT_TRUE(parse(-1, wire().i(MSG_SERVERTEXT).s("hi").i(MSG_CLIENTLEFT).i(3).i(MSG_PLAYERSTATS).i(1).i(2).i(3)
                              .i(MSG_BASEINFO).i(0).s("a").s("b").i(5).i(MSG_TEAMSCORE).s("a").i(1)));
    EXPECT_FALSE(parse(-1, wire().i(MSG_FLIP).raw(bytes(13, 0))));
    EXPECT_FALSE(parse(-1, wire().i(99)));
}

// A message cut off by the end of its packet is never acted on, by any
// handler, and its sender is dropped with "end of packet". A master's bare
// kick used to kick and ban client 0 first; cut set-master, set-team,
// spectator and next-mode messages left their sender connected.
TEST_F(FpsPackets, CutMessagesAreNeverActedOn)
{
    // the record of a slot, also after its client has gone
    auto slotrecord = [](int cn) { return static_cast<clientrecord *>(clientslots[cn]->info); };
    struct
    {
        const char *what;
        bool master;
        std::function<void(fpsserver &, int watcher)> prepare;
        std::function<bytes(int sender, int watcher)> message;
        std::function<bool(fpsserver &, int sender, int watcher)> unchanged;
        bytes forbidden;   // what the watcher must not receive
    } cases[] = {
        {"bare kick", true, nullptr, [](int, int) { return bytes(wire().i(MSG_KICK)); },
         [](fpsserver &r, int, int w) { return r.bans.empty() && record(w) != nullptr; }, {}},
        {"kick cut inside its number", true, nullptr,
         [](int, int) { return bytes(wire().i(MSG_KICK).raw(bytes{0x80, 0})); },
         [](fpsserver &r, int, int w) { return r.bans.empty() && record(w) != nullptr; }, {}},
        {"claim without its password", false, nullptr, [](int, int) { return bytes(wire().i(MSG_SETMASTER).i(1)); },
         [](fpsserver &r, int, int) { return r.currentmaster == -1; }, {}},
        {"bare set-master", false, nullptr, [](int, int) { return bytes(wire().i(MSG_SETMASTER)); },
         [](fpsserver &, int, int) { return true; }, {}},
        {"set-team without its team", true, [](fpsserver &, int w) { copyfixed(record(w)->team, "good"); },
         [](int, int w) { return bytes(wire().i(MSG_SETTEAM).i(w)); },
         [](fpsserver &, int, int w) { return !strcmp(record(w)->team, "good"); }, {}},
        {"spectator without its value", true, [](fpsserver &, int w) { record(w)->spectator = true; },
         [](int, int w) { return bytes(wire().i(MSG_SPECTATOR).i(w)); },
         [](fpsserver &, int, int w) { return record(w)->spectator; }, {}},
        {"bare next mode", false, nullptr, [](int, int) { return bytes(wire().i(MSG_NEXTMODE)); },
         [](fpsserver &, int, int) { return true; }, {}},
        {"bare master mode", true, [](fpsserver &r, int) { r.mastermode = MM_LOCKED; },
         [](int, int) { return bytes(wire().i(MSG_MASTERMODE)); }, [](fpsserver &, int, int) { return true; },
         servertext("mastermode is now 0")},
        {"ping cut inside its clock", false, nullptr,
         [](int, int) { return bytes(wire().i(MSG_PING).raw(bytes{0x81, 1})); },
         [](fpsserver &, int, int) { return true; }, {}},
        {"client info without its numbers", false, nullptr,
         [](int, int) { return bytes(wire().i(MSG_CLIENTINFO).s("renamed").s("red")); },
         [slotrecord](fpsserver &, int s, int) { return strcmp(slotrecord(s)->name, "renamed") != 0; }, {}},
        {"position without its flags", false, [](fpsserver &r, int) { r.needitemlist = false; },
         [](int s, int) { return bytes(wire().i(MSG_POSITION).i(s).u(160).u(160).u(160)); },
         [slotrecord](fpsserver &, int s, int) { return slotrecord(s)->position.x != 10; }, {}},
        {"item list without its end", false, nullptr, [](int, int) { return bytes(wire().i(MSG_ITEMLIST).i(3).i(4)); },
         [](fpsserver &r, int, int) { return r.items.empty() && r.needitemlist; }, {}},
        {"base list without its end", false, [](fpsserver &r, int) { r.needbaselist = true; },
         [](int, int) { return bytes(wire().i(MSG_BASES).i(16).i(16).i(16)); },
         [](fpsserver &r, int, int) { return r.capture.bases.empty() && r.needbaselist; }, {}},
    };
    player *watcher = join();
    ASSERT_TRUE(watcher);
    ASSERT_EQ(0, watcher->cn) << "a bare kick names client 0";
    int w = watcher->cn;
    for(auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        player *sender = join();
        ASSERT_TRUE(sender);
        int s = sender->cn;
        if(c.master) makemaster(*sender);
        withrules([&](fpsserver &r) {
            r.needitemlist = true;
            r.needbaselist = false;
            if(c.prepare) c.prepare(r, w);
        });
        sender->pump(50);
        sender->pending.clear();
        watcher->pump(50);
        watcher->pending.clear();
        bytes packet = wire().i(MSG_CHAT).s("before").raw(c.message(s, w));
        sender->send(CHANNEL_GAME, packet);
        EXPECT_EQ(DISC_EOP, sender->droppedwith());
        EXPECT_TRUE(withrules([&](fpsserver &r) { return c.unchanged(r, s, w); }));
        ASSERT_FALSE(watcher->disconnected);
        EXPECT_FALSE(watcher->gotwithin(packet, 50));
        if(!c.forbidden.empty())
        {
            EXPECT_FALSE(watcher->got(c.forbidden, 0));
        }
        // nothing was answered, not even a pong
        for(const testpacket &p : sender->pending) EXPECT_NE(p.channel, CHANNEL_GAME) << decodemessages(p.data)[0].type;
        withrules([w](fpsserver &r) {
            r.mastermode = MM_OPEN;
            record(w)->spectator = false;
        });
    }
}

// Messages the server sends one client while it handles one packet share as
// few packets as fit: one packet of 1000 pings used to come back as 1000
// pong packets.
TEST_F(FpsPackets, AnswersToOnePacketAreGathered)
{
    player *a = join();
    player *b = join();
    ASSERT_TRUE(a && b);
    wire pings;
    for(int k = 0; k < 1000; k++) pings.i(MSG_PING).i(k);
    a->send(CHANNEL_GAME, pings);
    EXPECT_TRUE(b->got(pings)) << "relayed as sent";
    a->pump(300);
    std::vector<int> pongs;
    size_t packets = 0;
    for(const testpacket &p : a->pending)
    {
        if(p.channel != CHANNEL_GAME) continue;
        packets++;
        EXPECT_LE(p.data.size(), size_t(maxbatchunreliable));
        for(const rigmessage &m : decodemessages(p.data))
        {
            EXPECT_EQ(MSG_PONG, m.type);
            if(m.type == MSG_PONG) pongs.push_back(m.ints[0]);
        }
    }
    ASSERT_EQ(1000u, pongs.size());
    for(int k = 0; k < 1000; k++) EXPECT_EQ(k, pongs[size_t(k)]);
    EXPECT_LE(packets, 4u);
}

// A master's packet of many master modes is announced once, with the mode
// the packet leaves: it used to send every client one text per message.
TEST_F(FpsPackets, MasterModesOfOnePacketAreAnnouncedOnce)
{
    player *a = join();
    player *b = join();
    ASSERT_TRUE(a && b);
    makemaster(*a);
    wire modes;
    for(int k = 0; k < 1001; k++) modes.i(MSG_MASTERMODE).i(k % 2 ? MM_LOCKED : MM_VETO);
    a->send(CHANNEL_GAME, modes);
    EXPECT_TRUE(b->got(modes));
    b->pump(200);
    std::vector<std::string> texts;
    for(const testpacket &p : b->pending)
    {
        for(const rigmessage &m : decodemessages(p.data)) if(m.type == MSG_SERVERTEXT) texts.push_back(m.texts[0]);
    }
    EXPECT_EQ(texts, std::vector<std::string>{"mastermode is now 1"});
    EXPECT_EQ(MM_VETO, withrules([](fpsserver &r) { return r.mastermode; }));
}

// A game packet longer than any a valid client builds is refused as an
// overread is; the largest valid one, a full item list, still passes.
TEST_F(FpsPackets, OverlongPacketsDropTheSender)
{
    // n bytes of whole messages: sounds of 2 bytes, one chat of 3 when n is odd
    auto sounds = [](size_t n) {
        bytes b;
        while(b.size() + 3 != n && b.size() < n) b.insert(b.end(), {MSG_SOUND, 1});
        if(b.size() < n) b.insert(b.end(), {MSG_CHAT, 'a', 0});
        return b;
    };
    wire items;
    items.i(MSG_ITEMLIST);
    for(int n = 0; n < maxserveritems; n++) items.i(n).i(1);
    items.i(-1);
    struct
    {
        const char *what;
        bytes packet;
        int reason;
    } cases[] = {
        {"at the limit", sounds(maxclientgamepacket), -1},
        {"one byte over", sounds(maxclientgamepacket + 1), DISC_EOP},
        {"a full item list", items, -1},
    };
    player *watcher = join();
    ASSERT_TRUE(watcher);
    for(auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.packet.size() > size_t(maxclientgamepacket), c.reason == DISC_EOP) << c.packet.size();
        player *sender = join();
        ASSERT_TRUE(sender);
        sender->send(CHANNEL_GAME, c.packet);
        if(c.reason < 0)
        {
            // the sender's host goes on sending the packet's fragments
            bool relayed = false;
            for(long long end = fixturems() + 3000; !relayed && fixturems() < end;)
            {
                sender->pump(5);
                relayed = watcher->got(c.packet, 5);
            }
            EXPECT_TRUE(relayed);
            EXPECT_FALSE(sender->disconnected);
        }
        else
        {
            EXPECT_EQ(c.reason, sender->droppedwith());
            EXPECT_FALSE(watcher->gotwithin(c.packet, 100));
        }
    }
}
