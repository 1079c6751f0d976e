// Admission, joining and leaving, and the master's rules of the fps server,
// against the real server core over ENet on 127.0.6.x.
#include "support/fpsserverfixture.h"

// Exercises the server's rules with test players that join over ENet, checking both the packets
// they receive and the state the server keeps. Expected packets are built with wire() and matched
// as a whole, while withrules runs a lambda on the rules object to prepare or read its state. Most
// tests prepare the rules, join players, send a message, wait for its effect and then read the
// state back. The wait matters: a send alone does not show that the server has handled the
// message, so a got or a pump comes before the read that depends on it.
typedef fpsserverfixture FpsClients;

static bytes clientleft(int cn) { return wire().i(MSG_CLIENTLEFT).i(cn); }
// A cn of -1 announces that nobody is master, as after a release or a master's departure.
static bytes currentmaster(int cn) { return wire().i(MSG_CURRENTMASTER).i(cn); }

TEST_F(FpsClients, WelcomeWithoutMapAndJoinedListFollowsClients)
{
    player *a = join();
    ASSERT_TRUE(a);
    // The last number is 0 while no map runs; the next test finds the code of 'd' in its place
    // when the map is "dust".
    EXPECT_EQ(a->welcome, bytes(wire().i(MSG_WELCOME).i(a->cn).i(FPS_PROTOCOL).i(0)));
    player *b = join();
    ASSERT_TRUE(b);
    EXPECT_EQ(2, withrules([](fpsserver &r) { return r.clients.length(); }));
    b->disconnect();
    // Waiting for the announcement gives the server time to handle the departure before the client
    // count is read.
    EXPECT_TRUE(a->got(clientleft(b->cn)));
    EXPECT_EQ(1, withrules([](fpsserver &r) { return r.clients.length(); }));
}

TEST_F(FpsClients, WelcomeWhileMapRunsListsSpawnedItemsOnly)
{
    // The map and items must be in place before the join, because the welcome describes the state
    // at that moment.
    withrules([](fpsserver &r) {
        copyfixed(r.mapname, "dust");
        r.gamemode = 3;
        r.items.add(serveritem{4, 0, true});
        r.items.add(serveritem{11, 30, false});
        r.items.add(serveritem{6, 0, true});
    });
    player *a = join();
    ASSERT_TRUE(a);
    // The list pairs an item's index with its first field and ends with -1. Items 0 and 2 give 0 4
    // and 2 6; item 1 is left out because its last field is false, and the indexes of the others
    // do not close up.
    EXPECT_EQ(a->welcome, bytes(wire().i(MSG_WELCOME).i(a->cn).i(FPS_PROTOCOL).i('d')
                                    .i(MSG_MAPCHANGE).s("dust").i(3)
                                    .i(MSG_ITEMLIST).i(0).i(4).i(2).i(6).i(-1)));
}

// A long item list once overran the fixed welcome buffer.
TEST_F(FpsClients, WelcomeHoldsAnItemListBeyondFiveThousandBytes)
{
    withrules([](fpsserver &r) {
        copyfixed(r.mapname, "big");
        for(int i = 0; i < maxserveritems; i++) r.items.add(serveritem{4, 0, true});
    });
    player *a = join();
    ASSERT_TRUE(a);
    // Makes sure the list really outgrows one packet size; a shorter welcome would leave the
    // checks below without meaning.
    EXPECT_GT(a->welcome.size(), size_t(maxpacketsize));
    wirereader p(a->welcome.data(), int(a->welcome.size()));
    // Skips the message type, the cn, the protocol number and the map marker that open the
    // welcome.
    for(int k = 0; k < 4; k++) unpackint(p);
    EXPECT_EQ(MSG_MAPCHANGE, unpackint(p));
    char text[maxwirestring];
    unpackstring(text, p);
    // Reads past the game mode, which this test does not set.
    unpackint(p);
    EXPECT_EQ(MSG_ITEMLIST, unpackint(p));
    int pairs = 0;
    // The condition consumes the index of a pair, or the closing -1, and the body consumes the
    // second number. Testing overread after that read ends the loop on a welcome cut short, where
    // no -1 would come.
    while(unpackint(p) != -1 && !p.overread())
    {
        unpackint(p);
        pairs++;
    }
    EXPECT_EQ(maxserveritems, pairs);
    EXPECT_FALSE(p.overread());
}

TEST_F(FpsClients, CaptureWelcomeCarriesScoresAndBases)
{
    // No map name is set, so the expected welcome has the marker 0 and no map change, yet still
    // carries the capture state.
    withrules([](fpsserver &r) {
        r.gamemode = MODE_CAPTURE;
        teampoints &t = r.capture.scores.add();
        copyfixed(t.team, "red");
        t.score = 5;
        serverbase &b = r.capture.bases.add();
        b.position = vec3{0, 0, 0};
        copyfixed(b.owner, "red");
        copyfixed(b.enemy, "blue");
        b.converted = 1;
        b.progress = 40;
        b.capturetime = 0;
    });
    player *a = join();
    ASSERT_TRUE(a);
    // The base goes out as its index 0, owner, enemy and progress 40. The converted count of 1 is
    // not part of the message.
    EXPECT_EQ(a->welcome, bytes(wire().i(MSG_WELCOME).i(a->cn).i(FPS_PROTOCOL).i(0)
                                    .i(MSG_TEAMSCORE).s("red").i(5)
                                    .i(MSG_BASEINFO).i(0).s("red").s("blue").i(40)));
}

// Each refusal the rules make, with the departure announced to the others.
TEST_F(FpsClients, RefusalsCarryTheirReasons)
{
    player *a = join();
    ASSERT_TRUE(a);
    ASSERT_EQ(0, a->cn);
    // the refused client takes the next slot, 1, whose departure a hears of
    struct
    {
        const char *what;
        // Applied to the rules before the join. The full server case ignores its argument and sets
        // the global clientlimit to 1, a limit that a alone already reaches.
        std::function<void(fpsserver &)> prepare;
        int reason;
    } cases[] = {
        {"private mode", [](fpsserver &r) { r.mastermode = MM_PRIVATE; }, DISC_PRIVATE},
        {"banned address", [](fpsserver &r) { r.bans.add(banrecord{r.lastsecond, clientipaddress(0)}); }, DISC_IPBAN},
        {"full server", [](fpsserver &) { clientlimit = 1; }, DISC_MAXCLIENTS},
    };
    for(auto &c : cases)
    {
        withrules(c.prepare);
        // The join is expected to fail, so the player comes back through this pointer, which is
        // needed to ask for the disconnect reason.
        player *refused = nullptr;
        EXPECT_FALSE(join(&refused)) << c.what;
        EXPECT_EQ(c.reason, refused->droppedwith()) << c.what;
        EXPECT_TRUE(a->got(clientleft(1))) << c.what;
        EXPECT_EQ(1, withrules([](fpsserver &r) { return r.clients.length(); })) << c.what;
        // A rule left over from one case could refuse the next client for the wrong reason.
        resetrules();
    }
}

TEST_F(FpsClients, LockedModeAdmitsSpectators)
{
    player *a = join();
    ASSERT_TRUE(a);
    withrules([](fpsserver &r) { r.mastermode = MM_LOCKED; });
    player *b = join();
    ASSERT_TRUE(b);
    // Locked mode lets the client in but appends a spectator message about itself to its welcome.
    EXPECT_EQ(b->welcome, bytes(wire().i(MSG_WELCOME).i(b->cn).i(FPS_PROTOCOL).i(0).i(MSG_SPECTATOR).i(b->cn).i(1)));
    EXPECT_TRUE(withrules([b](fpsserver &) { return record(b->cn)->spectator; }));
}

TEST_F(FpsClients, MasterModeIsTheMastersAlone)
{
    player *a = join();
    player *b = join();
    ASSERT_TRUE(a && b);
    makemaster(*a);
    EXPECT_TRUE(b->got(currentmaster(a->cn)));

    struct
    {
        int mode;
        bool taken;
    } cases[] = {{0, true}, {1, true}, {2, true}, {3, true}, {4, false}, {-1, false}};
    for(auto &c : cases)
    {
        // 9 is none of the modes tried below, so a refused mode shows up as an unchanged 9 and an
        // accepted one as its own number.
        withrules([](fpsserver &r) { r.mastermode = 9; });
        bytes m = wire().i(MSG_MASTERMODE).i(c.mode);
        a->send(CHANNEL_GAME, m);
        char text[64];
        snprintf(text, sizeof(text), "mastermode is now %d", c.mode);
        // The announcement must arrive exactly when the mode is accepted. Acceptance gets a long
        // wait, while a refusal has to sit out the full wait and so gets a short one.
        EXPECT_EQ(c.taken, b->got(servertext(text), c.taken ? 2000 : 300)) << c.mode;
        EXPECT_TRUE(b->got(m)) << "the message is relayed either way";
        EXPECT_EQ(c.taken ? c.mode : 9, withrules([](fpsserver &r) { return r.mastermode; })) << c.mode;
    }

    withrules([](fpsserver &r) { r.mastermode = MM_OPEN; });
    // A mode message from a client that is not master is still relayed, so its arrival at a shows
    // the server has dealt with it before the mode is read.
    b->send(CHANNEL_GAME, wire().i(MSG_MASTERMODE).i(2));
    EXPECT_TRUE(a->got(wire().i(MSG_MASTERMODE).i(2)));
    EXPECT_EQ(MM_OPEN, withrules([](fpsserver &r) { return r.mastermode; }));
}

TEST_F(FpsClients, ClaimAndReleaseWithoutPassword)
{
    player *a = join();
    player *b = join();
    ASSERT_TRUE(a && b);
    // This test sets no master password, so the text sent with the claim makes no difference.
    bytes claim = wire().i(MSG_SETMASTER).i(1).s("anything");
    a->send(CHANNEL_GAME, claim);
    EXPECT_TRUE(a->got(currentmaster(a->cn)));
    EXPECT_FALSE(b->gotwithin(claim)) << "a claim is never relayed";

    b->send(CHANNEL_GAME, claim);
    // The second claim fails without an answer to wait for, so the test pumps for a while before
    // checking that a is still master.
    b->pump(200);
    EXPECT_EQ(a->cn, withrules([](fpsserver &r) { return r.currentmaster; }));

    // Starts from a mode other than open, so that the return to MM_OPEN on release can be seen.
    withrules([](fpsserver &r) { r.mastermode = MM_VETO; });
    a->send(CHANNEL_GAME, wire().i(MSG_SETMASTER).i(0).s(""));
    EXPECT_TRUE(b->got(currentmaster(-1)));
    EXPECT_EQ(MM_OPEN, withrules([](fpsserver &r) { return r.mastermode; }));
    // The same claim that failed while a was master succeeds once the place is free.
    b->send(CHANNEL_GAME, claim);
    EXPECT_TRUE(a->got(currentmaster(b->cn)));
}

TEST_F(FpsClients, PasswordDeposesOnlyWhenRight)
{
    static const char secret[] = "hunter2-secret";
    // The array is static, so the lambda can use it without a capture.
    withrules([](fpsserver &r) { copyfixed(r.masterpass, secret); });
    player *a = join();
    player *b = join();
    ASSERT_TRUE(a && b);
    makemaster(*a);

    ::testing::internal::CaptureStdout();
    // This is just the beginning of the password, so a comparison that stopped at the length of
    // the received text would wrongly accept it.
    b->send(CHANNEL_GAME, wire().i(MSG_SETMASTER).i(1).s("hunter2"));
    b->pump(200);
    EXPECT_EQ(a->cn, withrules([](fpsserver &r) { return r.currentmaster; }));
    // Locking the server first makes the reset to MM_OPEN on a change of master visible.
    withrules([](fpsserver &r) { r.mastermode = MM_LOCKED; });
    b->send(CHANNEL_GAME, wire().i(MSG_SETMASTER).i(1).s(secret));
    EXPECT_TRUE(a->got(currentmaster(b->cn)));
    // The capture spans both attempts. Searching for the shared beginning finds either text in the
    // output.
    std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string::npos, output.find("hunter2")) << "the password never reaches the output";
    // The flag must move from one record to the other, leaving a single master.
    withrules([a, b](fpsserver &r) {
        EXPECT_FALSE(record(a->cn)->master);
        EXPECT_TRUE(record(b->cn)->master);
        EXPECT_EQ(MM_OPEN, r.mastermode);
    });
}

TEST_F(FpsClients, MasterLeavingOpensTheServer)
{
    player *a = join();
    player *b = join();
    ASSERT_TRUE(a && b);
    makemaster(*a);
    // As with a release, a mode other than open is needed to show that the departure resets it.
    withrules([](fpsserver &r) { r.mastermode = MM_LOCKED; });
    a->disconnect();
    EXPECT_TRUE(b->got(clientleft(a->cn)));
    EXPECT_TRUE(b->got(currentmaster(-1)));
    EXPECT_EQ(MM_OPEN, withrules([](fpsserver &r) { return r.mastermode; }));

    // a client joining while a master exists learns who it is
    makemaster(*b);
    player *c = join();
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->got(currentmaster(b->cn)));
}

// The in-process client joins without any admission rule and leaves without
// releasing the master, announcing anything or clearing the bans.
TEST_F(FpsClients, LocalClientLeavesWithoutReleasingOrAnnouncing)
{
    player *a = join();
    ASSERT_TRUE(a);
    int local = withrules([](fpsserver &r) {
        r.mastermode = MM_PRIVATE;
        r.bans.add(banrecord{r.lastsecond, 0});
        connectlocalclient();
        // The local client's cn is found by looking for its slot type. Without such a slot the
        // result is -1, and the assertion below stops the test before that number is used to reach
        // a record.
        for(int n = 0; n < clientslotcount(); n++)
        {
            if(clientslots[n]->type == SLOT_LOCAL) return n;
        }
        return -1;
    });
    ASSERT_GE(local, 0);
    withrules([local](fpsserver &r) {
        EXPECT_TRUE(record(local)->local);
        EXPECT_EQ(2, r.clients.length()) << "neither the ban nor private mode keeps it out";
        r.mastermode = MM_OPEN;
        // The claim is handed straight to the parser instead of being sent over the network.
        // Locked mode and the password are set after it, so that the later checks can tell whether
        // they outlast the client.
        bytes claim = wire().i(MSG_SETMASTER).i(1).s("");
        wirereader p(claim.data(), int(claim.size()));
        r.parseclientpacket(local, p);
        r.mastermode = MM_LOCKED;
        copyfixed(r.masterpass, "secret");
    });
    EXPECT_TRUE(a->got(currentmaster(local)));

    withrules([](fpsserver &) { droplocalclients(); });
    EXPECT_FALSE(a->gotwithin(clientleft(local)));
    // Unlike a network client's departure, this one leaves currentmaster at the old cn and the
    // mode locked. The ban stays too, since a is still joined.
    withrules([local](fpsserver &r) {
        EXPECT_EQ(1, r.clients.length());
        EXPECT_EQ(local, r.currentmaster);
        EXPECT_EQ(MM_LOCKED, r.mastermode);
        EXPECT_EQ(1, r.bans.length());
    });

    // no joined client holds the flag now, so a claim needs no password
    a->send(CHANNEL_GAME, wire().i(MSG_SETMASTER).i(1).s("wrong"));
    EXPECT_TRUE(a->got(currentmaster(a->cn)));
}

TEST_F(FpsClients, KickBansUntilEveryClientHasLeft)
{
    player *a = join();
    player *b = join();
    ASSERT_TRUE(a && b);

    // a player that is not the master kicks nobody
    b->send(CHANNEL_GAME, wire().i(MSG_KICK).i(a->cn));
    // The kick message is relayed even though it has no effect, so its arrival shows the server
    // has handled it.
    EXPECT_TRUE(a->got(wire().i(MSG_KICK).i(a->cn)));
    EXPECT_FALSE(a->disconnected);

    makemaster(*a);
    a->send(CHANNEL_GAME, wire().i(MSG_KICK).i(b->cn));
    EXPECT_EQ(DISC_KICK, b->droppedwith());
    EXPECT_TRUE(a->got(clientleft(b->cn)));
    EXPECT_EQ(1, withrules([](fpsserver &r) { return r.bans.length(); }));

    // The test players share an address, so the ban on b also hits this newcomer. a stays
    // connected because it had already joined.
    player *again = nullptr;
    EXPECT_FALSE(join(&again));
    EXPECT_EQ(DISC_IPBAN, again->droppedwith());

    a->disconnect();
    // Nobody is left to receive the departure message, so the test polls the client count until it
    // reaches 0 or the time runs out.
    long long deadline = fixturems() + 2000;
    while(fixturems() < deadline && withrules([](fpsserver &r) { return r.clients.length(); }) > 0) a->pump(5);
    EXPECT_EQ(0, withrules([](fpsserver &r) { return r.bans.length(); }));
    EXPECT_TRUE(join());
}

TEST_F(FpsClients, KickOutOfRangeChangesNothing)
{
    player *a = join();
    player *b = join();
    ASSERT_TRUE(a && b);
    makemaster(*a);
    // None of these numbers belongs to either joined client. The message is relayed all the same,
    // but no ban may result.
    for(int victim : {-1, 1000, 7})
    {
        bytes k = wire().i(MSG_KICK).i(victim);
        a->send(CHANNEL_GAME, k);
        EXPECT_TRUE(b->got(k)) << victim;
    }
    EXPECT_EQ(0, withrules([](fpsserver &r) { return r.bans.length(); }));
}

// A master kicking itself used to go on parsing for a client that had left,
// and its packet was relayed.
TEST_F(FpsClients, SelfKickStopsThePacket)
{
    player *a = join();
    player *b = join();
    ASSERT_TRUE(a && b);
    makemaster(*a);
    // The spectator message behind the kick reveals whether parsing went on: b would become a
    // spectator if it did.
    bytes packet = wire().i(MSG_KICK).i(a->cn).i(MSG_SPECTATOR).i(b->cn).i(1);
    a->send(CHANNEL_GAME, packet);
    EXPECT_EQ(DISC_KICK, a->droppedwith());
    EXPECT_TRUE(b->got(clientleft(a->cn)));
    EXPECT_FALSE(b->gotwithin(packet));
    withrules([b](fpsserver &r) {
        EXPECT_FALSE(record(b->cn)->spectator);
        EXPECT_EQ(1, r.clients.length());
        EXPECT_EQ(-1, r.currentmaster);
    });
}

TEST_F(FpsClients, SpectatorsAreSwitchedByThemselvesOrTheMaster)
{
    player *a = join();
    player *b = join();
    ASSERT_TRUE(a && b);

    // another client's spectator flag is the master's business
    bytes other = wire().i(MSG_SPECTATOR).i(a->cn).i(1).i(MSG_CHAT).s("x");
    b->send(CHANNEL_GAME, other);
    EXPECT_FALSE(a->gotwithin(other));
    EXPECT_FALSE(withrules([a](fpsserver &) { return record(a->cn)->spectator; }));

    bytes self = wire().i(MSG_SPECTATOR).i(b->cn).i(1);
    b->send(CHANNEL_GAME, self);
    EXPECT_TRUE(b->got(self)) << "echo to the sender";
    EXPECT_TRUE(a->got(self)) << "relay to the others";
    withrules([b](fpsserver &) {
        EXPECT_TRUE(record(b->cn)->spectator);
        EXPECT_EQ(4, record(b->cn)->state);
    });

    // a spectator can no longer send it at all
    b->send(CHANNEL_GAME, wire().i(MSG_SPECTATOR).i(b->cn).i(0));
    EXPECT_EQ(DISC_TAGT, b->droppedwith());

    player *c = join();
    ASSERT_TRUE(c);
    makemaster(*a);
    a->send(CHANNEL_GAME, wire().i(MSG_SPECTATOR).i(c->cn).i(1));
    // Both messages use one channel and arrive in order, so waiting for the second also covers the
    // first.
    a->send(CHANNEL_GAME, wire().i(MSG_SPECTATOR).i(c->cn).i(0));
    EXPECT_TRUE(a->got(wire().i(MSG_SPECTATOR).i(c->cn).i(0)));
    withrules([c](fpsserver &) {
        EXPECT_FALSE(record(c->cn)->spectator);
        EXPECT_EQ(4, record(c->cn)->state) << "state waits for the next position";
    });
    // A spectator message with a cn out of range is not relayed, whereas a kick out of range is.
    for(int bad : {-1, 99})
    {
        bytes m = wire().i(MSG_SPECTATOR).i(bad).i(1);
        a->send(CHANNEL_GAME, m);
        EXPECT_FALSE(c->gotwithin(m)) << bad;
    }
}

TEST_F(FpsClients, SetTeamCutsToFourAndEchoesAsSent)
{
    player *a = join();
    player *b = join();
    ASSERT_TRUE(a && b);

    bytes notmaster = wire().i(MSG_SETTEAM).i(a->cn).s("blue");
    b->send(CHANNEL_GAME, notmaster);
    EXPECT_FALSE(a->gotwithin(notmaster));

    makemaster(*a);
    // The record keeps "gree", the first four characters, while the echo carries the whole
    // "greenish".
    bytes m = wire().i(MSG_SETTEAM).i(b->cn).s("greenish");
    a->send(CHANNEL_GAME, m);
    EXPECT_TRUE(a->got(m)) << "echo with the text as received";
    EXPECT_TRUE(b->got(m));
    EXPECT_STREQ("gree", withrules([b](fpsserver &) { return std::string(record(b->cn)->team); }).c_str());

    // The 400 letters come back as 259, so the echo repeats the text as the server read it, with
    // the excess cut off.
    std::string longteam(400, 't');
    a->send(CHANNEL_GAME, wire().i(MSG_SETTEAM).i(b->cn).s(longteam.c_str()));
    EXPECT_TRUE(a->got(wire().i(MSG_SETTEAM).i(b->cn).s(std::string(259, 't').c_str())));
}

// In capture mode a player's presence at the bases follows its team changes,
// its switch to spectating and its departure.
TEST_F(FpsClients, CapturePresenceFollowsTeamSpectatorAndLeaving)
{
    withrules([](fpsserver &r) {
        r.gamemode = MODE_CAPTURE;
        r.needitemlist = r.needbaselist = false;
        serverbase &b = r.capture.bases.add();
        // The base stands at 100, 100 with no owner and no enemy. The positions b sends below put
        // it right there.
        b = serverbase{vec3{100, 100, 0}, "", "", 0, 0, -1};
    });
    player *a = join();
    player *b = joinnamed("bee", "red");
    ASSERT_TRUE(a && b);
    makemaster(*a);
    // Returns a copy of the base, so a check works on a snapshot taken when base() is called.
    auto base = [] { return withrules([](fpsserver &r) { return r.capture.bases[0]; }); };

    b->send(CHANNEL_GAME, wire().position(b->cn, 100, 100, 0, 0));
    EXPECT_TRUE(a->got(wire().i(MSG_BASEINFO).i(0).s("").s("red").i(0)));
    EXPECT_STREQ("red", base().enemy);

    // red leaves and blue enters within one packet: the base's state goes
    // out once, as the packet leaves it
    a->send(CHANNEL_GAME, wire().i(MSG_SETTEAM).i(b->cn).s("blueish"));
    EXPECT_TRUE(a->got(wire().i(MSG_BASEINFO).i(0).s("").s("blue").i(0))) << "blue enters";
    EXPECT_FALSE(a->gotwithin(wire().i(MSG_BASEINFO).i(0).s("").s("").i(0))) << "red leaving is not sent on its own";
    EXPECT_STREQ("blue", base().enemy);
    // The count is 1 and not 2 because the departure under red is taken off before the arrival
    // under blue is added.
    EXPECT_EQ(1, base().converted);
    // the player's own client info compares the team by its first 4 characters
    b->send(CHANNEL_GAME, wire().i(MSG_CLIENTINFO).s("bee").s("blueberry").i(0).i(100).i(0));
    EXPECT_FALSE(a->gotwithin(wire().i(MSG_BASEINFO).i(0).s("").s("").i(0))) << "same team, nobody leaves";

    // Spectating takes b away from the base, which clears the enemy and brings the count back to
    // 0.
    a->send(CHANNEL_GAME, wire().i(MSG_SPECTATOR).i(b->cn).i(1));
    EXPECT_TRUE(a->got(wire().i(MSG_BASEINFO).i(0).s("").s("").i(0)));
    EXPECT_EQ(0, base().converted);

    a->send(CHANNEL_GAME, wire().i(MSG_SPECTATOR).i(b->cn).i(0));
    // Clearing the spectator flag does not put b back at the base by itself; that takes a new
    // position.
    b->send(CHANNEL_GAME, wire().position(b->cn, 100, 100, 0, 0));
    EXPECT_TRUE(a->got(wire().i(MSG_BASEINFO).i(0).s("").s("blue").i(0)));
    b->disconnect();
    EXPECT_TRUE(a->got(wire().i(MSG_BASEINFO).i(0).s("").s("").i(0)));
    EXPECT_STREQ("", base().enemy);
}

// A departed client's map vote used to count for whoever took its slot next.
TEST_F(FpsClients, ADepartedClientsVoteLeavesWithIt)
{
    player *a = join();
    player *b = join();
    ASSERT_TRUE(a && b);
    // While b has not voted, a's vote is enough to start the map.
    a->send(CHANNEL_GAME, wire().i(MSG_MAPCHANGE).s("start").i(0));
    ASSERT_TRUE(a->got(wire().i(MSG_MAPCHANGE).s("start").i(0)));
    b->send(CHANNEL_GAME, wire().i(MSG_MAPCHANGE).s("dm9").i(0));     // a tie: recorded, no change
    ASSERT_TRUE(a->got(servertext(" suggests ffa/default on map dm9 (select map to vote)")));
    int slot = b->cn;
    b->disconnect();
    // The slot must be free before c joins, or c would be given another one and the test would
    // prove nothing.
    long long deadline = fixturems() + 2000;
    while(fixturems() < deadline && withrules([](fpsserver &r) { return r.clients.length(); }) > 1) a->pump(5);
    player *c = join();
    ASSERT_TRUE(c);
    ASSERT_EQ(slot, c->cn) << "the newcomer takes the slot";
    EXPECT_STREQ("", withrules([slot](fpsserver &) { return std::string(record(slot)->mapvote); }).c_str());

    // With c's vote empty, dm9 has one vote of two and does not pass. Had b's old vote stayed in
    // the slot, this would be the second vote for dm9 and the map would change.
    a->send(CHANNEL_GAME, wire().i(MSG_MAPCHANGE).s("dm9").i(0));
    EXPECT_TRUE(a->got(servertext(" suggests ffa/default on map dm9 (select map to vote)")));
    EXPECT_FALSE(a->gotwithin(servertext("vote passed by majority")));
    EXPECT_STREQ("start", withrules([](fpsserver &r) { return std::string(r.mapname); }).c_str());
}
