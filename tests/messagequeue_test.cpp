// The fps client's packet builder, the bounds of its message queue, and its
// small connection hooks (edit-mode check, chat, map votes, config.cfg).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/fpsclientrig.h"

#include "shared/wire.h"
#include "games/fps/protocol.h"

// Drives the client through its public calls and state, then decodes the resulting packet value by
// value, so both the order and the encoding of each message are pinned down. Tests queue messages
// or set fields, call build() for the next packet and read it with the returned reader. Where the
// packet does not matter they look at the queue through takemessages(), which also empties it.
// Builds share state: one packet clears what it sent, so the order of builds within a test is part
// of what is tested. Reading up to atend() proves that nothing extra was sent.
struct MessageQueue : fpsclienttest
{
    // Kept in the fixture because the writer in build() is gone when it returns. The next build()
    // replaces the contents, so finish reading one packet before building another.
    std::vector<unsigned char> bytes;
    bool reliable = false;

    // One packet from the builder; its bytes are kept in bytes.
    wirereader build()
    {
        wirewriter w;
        // Cleared for each packet, so a true value afterwards was set by this build and is not
        // left from the one before.
        reliable = false;
        client->cc.buildpacket(w, reliable, &me());
        EXPECT_FALSE(w.overflowed);
        bytes.assign(w.data, w.data + w.length);
        return wirereader(bytes.data(), int(bytes.size()));
    }
    static std::string text(wirereader &r)
    {
        char buffer[maxwirestring];
        unpackstring(buffer, r);
        return buffer;
    }
    // Reads a position message of a body that is not falling.
    static void skipposition(wirereader &r)
    {
        // ASSERT needs a function returning void and leaves only this helper. After a failure here
        // the calling test goes on with the reader at the wrong place.
        ASSERT_EQ(unpackint(r), MSG_POSITION);
        unpackint(r);
        // x, y, z and yaw travel unsigned; the five signed values after them are pitch, roll and
        // the three parts of the velocity.
        for(int i = 0; i < 4; i++) unpackuint(r);
        for(int i = 0; i < 5; i++) unpackint(r);
        // Bit 16 says that three gravity values come before the move bits. This helper does not
        // skip them, so a body with gravity has to be decoded by the test itself.
        ASSERT_EQ(unpackint(r) & 16, 0);
        unpackint(r);
    }
    // A packet built in a state where only the ping follows the position.
    void settle()
    {
        // Each line switches off one optional part: client info, item list and ping. With lastping
        // equal to the clock no ping is due until the clock moves on by more than 250.
        client->cc.clientinfosent = true;
        client->cc.senditems = false;
        client->cc.lastping = client->gameclock;
    }
};

TEST_F(MessageQueue, PendingVoteIsAPacketOfItsOwnEvenWithAFullQueue)
{
    // settle() is not called, so client info is still unsent as well. The vote has to keep that
    // out of its packet along with the 50 queued messages.
    for(int i = 0; i < 50; i++) client->queuemessage(MSG_FRAGS, "ri", i);
    // The vote carries the mode chosen for the next game along with the map name; 3 comes back as
    // the last value of the packet.
    client->nextmode = 3;
    client->cc.requestmap("dm/two");
    wirereader r = build();
    EXPECT_TRUE(reliable);
    EXPECT_EQ(unpackint(r), MSG_MAPCHANGE);
    EXPECT_EQ(text(r), "dm/two");
    EXPECT_EQ(unpackint(r), 3);
    EXPECT_TRUE(r.atend());
    // Sending clears the stored vote, otherwise each later packet would be the same vote again and
    // the queue would not get its turn.
    EXPECT_EQ(client->cc.mapvote[0], '\0');
    EXPECT_EQ(takemessages().size(), 50u);   // the queue waits for the next packet
}

// Coordinates are sent in sixteenths: 10.5 becomes 168, 20.25 becomes 324 and 30 becomes 480.
// Angles, velocity and gravity lose their fraction toward zero, so 359.9 gives 359, -45.5 gives
// -45 and -7.9 gives -7. The fractions and signs here are chosen so that rounding, or flooring a
// negative, would show up as a different number.
TEST_F(MessageQueue, PositionCarriesFallingBodyExtrasAndEditingState)
{
    settle();
    client->cc.clientnum = 5;
    me().position = vec3{10.5f, 20.25f, 30};
    me().yaw = 359.9f;
    me().pitch = -45.5f;
    me().roll = 3;
    me().velocity = vec3{-7.9f, 8, 0};
    me().motionstate = MOTION_FALL;
    me().move = -1;
    me().strafe = 1;
    struct
    {
        vec3 gravity;
        bool editing;
        // The move bits hold strafe in the lowest two, move in the next two and the life state
        // from bit 4. A move of -1 is stored in two bits as 3, so move -1 with strafe 1 gives (3
        // << 2) | 1 = 13. Editing is reported as a life state.
        int bits, moves;
    } cases[] = {
        {{0, 0, 0}, false, MOTION_FALL, (3 << 2) | 1},
        {{1.5f, 0, -250}, true, MOTION_FALL | 16, (3 << 2) | 1 | (LIFE_EDITING << 4)},
    };
    for(auto &c : cases)
    {
        me().gravity = c.gravity;
        editactive = c.editing;
        wirereader r = build();
        EXPECT_FALSE(reliable);
        EXPECT_EQ(unpackint(r), MSG_POSITION);
        EXPECT_EQ(unpackint(r), 5);
        EXPECT_EQ(unpackuint(r), 168);
        EXPECT_EQ(unpackuint(r), 324);
        EXPECT_EQ(unpackuint(r), 480);
        EXPECT_EQ(unpackuint(r), 359);
        EXPECT_EQ(unpackint(r), -45);
        EXPECT_EQ(unpackint(r), 3);
        EXPECT_EQ(unpackint(r), -7);
        EXPECT_EQ(unpackint(r), 8);
        EXPECT_EQ(unpackint(r), 0);
        EXPECT_EQ(unpackint(r), c.bits);
        // Gravity is sent only when it is not zero, and bit 16 beside the motion state announces
        // it. A reader that ignores the bit would take the first gravity value for the move bits.
        if(c.bits & 16)
        {
            EXPECT_EQ(unpackint(r), 1);
            EXPECT_EQ(unpackint(r), 0);
            EXPECT_EQ(unpackint(r), -250);
        }
        EXPECT_EQ(unpackint(r), c.moves);
        EXPECT_TRUE(r.atend());
    }
    // The last case turned editing on, so it is switched off again here.
    editactive = false;
}

TEST_F(MessageQueue, IdleSpectatorSendsOnlyPingsEvery250ms)
{
    settle();
    client->cc.spectator = true;
    // Exactly 250 ms is not yet enough and the packet stays empty; the ping goes out at 251.
    client->gameclock = client->cc.lastping + 250;
    EXPECT_TRUE(build().atend());
    client->gameclock++;
    wirereader r = build();
    EXPECT_EQ(unpackint(r), MSG_PING);
    EXPECT_EQ(unpackint(r), client->gameclock);
    EXPECT_TRUE(r.atend());
    EXPECT_FALSE(reliable);
    // The ping just sent moved lastping up to the clock, so an idle spectator is silent again at
    // once.
    EXPECT_TRUE(build().atend());
    client->queuemessage(MSG_GETMAP, "r");   // with something to say, the position goes too
    r = build();
    EXPECT_EQ(unpackint(r), MSG_POSITION);
    // The "r" in the format of the queued message makes the whole packet reliable, while the ping
    // alone was not.
    EXPECT_TRUE(reliable);
}

// The list is made of pairs, entity index then type, closed by -1. The light and the base take up
// indices but are left out, so the indices sent have gaps. Mode 8 lists no items yet still sends
// the closing -1. Boost and quad start unspawned in modes 0 and 12, but spawned in mode -1.
TEST_F(MessageQueue, ItemListsByModeMarkSpawnedItems)
{
    int shells = addentity(ENT_SHELLS, 0, 0, 0);
    addentity(ENT_LIGHT, 0, 0, 0);
    int boost = addentity(ENT_HEALTHBOOST, 0, 0, 0);
    int quad = addentity(ENT_QUAD, 0, 0, 0);
    int base = addentity(ENT_BASE, 32, 48, 64);
    struct
    {
        int mode;
        std::vector<int> items;
        bool spawned[3];   // shells, boost, quad
    } cases[] = {
        {0, {shells, ENT_SHELLS, boost, ENT_HEALTHBOOST, quad, ENT_QUAD, -1}, {true, false, false}},
        {-1, {shells, ENT_SHELLS, boost, ENT_HEALTHBOOST, quad, ENT_QUAD, -1}, {true, true, true}},
        {8, {-1}, {false, false, false}},
        {12, {shells, ENT_SHELLS, boost, ENT_HEALTHBOOST, quad, ENT_QUAD, -1}, {true, false, false}},
    };
    for(auto &c : cases)
    {
        SCOPED_TRACE(c.mode);
        client->gamemode = c.mode;
        // Done after the mode is set and before the packet is built, since the mode 12 case reads
        // the bases right after the items.
        client->capture.rebuildbases();
        // Flags from the case before would hide a mistake: mode -1 marks all three items, and mode
        // 8 after it expects none marked.
        for(worldentity *e : client->ents.ents) e->gameflag = 0;
        settle();
        client->cc.senditems = true;
        wirereader r = build();
        EXPECT_TRUE(reliable);
        skipposition(r);
        ASSERT_EQ(unpackint(r), MSG_ITEMLIST);
        std::vector<int> items;
        // Reads just as many values as expected. A longer list is caught by the checks that
        // follow, which want MSG_BASES or the end of the packet.
        for(size_t i = 0; i < c.items.size(); i++) items.push_back(unpackint(r));
        EXPECT_EQ(items, c.items);
        if(c.mode == 12)
        {
            EXPECT_EQ(unpackint(r), MSG_BASES);
            // Base positions use the same sixteenths as player positions, so 32, 48 and 64 arrive
            // as 512, 768 and 1024.
            EXPECT_EQ(unpackint(r), 32 * 16);
            EXPECT_EQ(unpackint(r), 48 * 16);
            EXPECT_EQ(unpackint(r), 64 * 16);
            EXPECT_EQ(unpackint(r), -1);
        }
        EXPECT_TRUE(r.atend());
        // The list is sent once; the flag has to be raised again for another.
        EXPECT_FALSE(client->cc.senditems);
        EXPECT_EQ(bool(client->ents.ents[shells]->gameflag), c.spawned[0]);
        EXPECT_EQ(bool(client->ents.ents[boost]->gameflag), c.spawned[1]);
        EXPECT_EQ(bool(client->ents.ents[quad]->gameflag), c.spawned[2]);
    }
    (void)base;
}

// The item list may go past maxpacketsize, because a list cut short would lack its later items and
// its closing -1. Only the queued messages are held back by the limit, and they follow in the next
// packet in full.
TEST_F(MessageQueue, LongItemListIsSentWholeNotCut)
{
    for(int i = 0; i < 3000; i++) addentity(ENT_SHELLS, 0, 0, 0);
    settle();
    client->cc.senditems = true;
    client->queuemessage(MSG_FRAGS, "ri", 9);
    wirereader r = build();
    EXPECT_GT(bytes.size(), size_t(maxpacketsize));
    skipposition(r);
    ASSERT_EQ(unpackint(r), MSG_ITEMLIST);
    for(int i = 0; i < 3000; i++)
    {
        ASSERT_EQ(unpackint(r), i);
        ASSERT_EQ(unpackint(r), ENT_SHELLS);
    }
    EXPECT_EQ(unpackint(r), -1);
    EXPECT_TRUE(r.atend());   // the queued message waits for a packet with room
    r = build();
    skipposition(r);
    EXPECT_EQ(unpackint(r), MSG_FRAGS);
    EXPECT_EQ(unpackint(r), 9);
}

// The parts have a fixed order after the position: client info, queued messages oldest first, then
// the ping. Both sounds are queued without "r", so they do not ask for a reliable packet
// themselves.
TEST_F(MessageQueue, ClientInfoThenQueueThenPing)
{
    copyfixed(me().name, "Ann");
    copyfixed(me().team, "red");
    me().lifesequence = 4;
    me().maxhealth = 110;
    me().frags = -2;
    // Far enough past the last ping for a new one to be due, and a number that is easy to
    // recognise in the packet.
    client->gameclock = 1000;
    client->queuemessage(MSG_SOUND, "i", 7);
    client->queuemessage(MSG_SOUND, "i", 8);
    wirereader r = build();
    EXPECT_TRUE(reliable);   // the client info is
    skipposition(r);
    EXPECT_EQ(unpackint(r), MSG_CLIENTINFO);
    EXPECT_EQ(text(r), "Ann");
    EXPECT_EQ(text(r), "red");
    EXPECT_EQ(unpackint(r), 4);
    EXPECT_EQ(unpackint(r), 110);
    EXPECT_EQ(unpackint(r), -2);
    EXPECT_EQ(unpackint(r), MSG_SOUND);
    EXPECT_EQ(unpackint(r), 7);
    EXPECT_EQ(unpackint(r), MSG_SOUND);
    EXPECT_EQ(unpackint(r), 8);
    EXPECT_EQ(unpackint(r), MSG_PING);
    EXPECT_EQ(unpackint(r), 1000);
    EXPECT_TRUE(r.atend());
    EXPECT_EQ(client->cc.messages.length(), 0);
    EXPECT_TRUE(client->cc.clientinfosent);
}

// Each chat is 261 values (type, 259 characters, closing zero), 7830 for all 30, which cannot fit
// in one packet. A message split between packets would fail the type or the text check at the
// start of the next one.
TEST_F(MessageQueue, AFullQueueDrainsInWholeMessagesAcrossPackets)
{
    settle();
    std::string chat(259, 'x');
    for(int i = 0; i < 30; i++) client->queuemessage(MSG_CHAT, "rs", chat.c_str());
    int chats = 0, packets = 0;
    // The bound of 10 packets ends the test if the queue stops draining; the chat count below then
    // fails.
    while(client->cc.messages.length() && packets < 10)
    {
        wirereader r = build();
        packets++;
        EXPECT_LE(bytes.size(), size_t(maxpacketsize));
        skipposition(r);
        while(!r.atend())
        {
            int type = unpackint(r);
            if(type == MSG_PING)
            {
                unpackint(r);
                continue;
            }
            ASSERT_EQ(type, MSG_CHAT);
            ASSERT_EQ(text(r), chat);
            chats++;
        }
    }
    EXPECT_EQ(chats, 30);
    EXPECT_GE(packets, 2);
}

// Texts travel whole (receivers cut them after cleaning); only a message
// too large for a packet is refused, with one line.
TEST_F(MessageQueue, TextsTravelWholeAndMessagesTooLargeAreRefused)
{
    // Each colour code is two characters, so the text is 20 * 2 + 250 = 290 long.
    std::string coloured;
    for(int k = 0; k < 20; k++) coloured += "\f3";
    coloured += std::string(250, 'a');
    output([&] { client->cc.sendchat(coloured.c_str()); });
    client->queuemessage(MSG_SETTEAM, "ris", 3, coloured.c_str());
    std::vector<std::vector<int>> m = takemessages();
    ASSERT_EQ(m.size(), 2u);
    // Type, 290 characters and the closing zero. The team message has one more value, the number 3
    // in front of its text.
    EXPECT_EQ(m[0].size(), 1u + 290 + 1);
    EXPECT_EQ(m[1].size(), 2u + 290 + 1);
    EXPECT_EQ(m[0][289], 'a');

    // characters of three bytes each: the longest encoding of a text
    std::string huge(20000, '\x80');
    std::string said = output([&] { client->queuemessage(MSG_CHAT, "rs", huge.c_str()); });
    EXPECT_EQ(said, "\f3message 3 too large, not sent\n");
    // A refused message leaves nothing behind, not even its type, which would spoil the decoding
    // of whatever is queued next.
    EXPECT_TRUE(takemessages().empty());
}

// A local game may edit in any of the modes tried here, a remote one only in mode 1. A spectator
// is refused even locally, and without a printed line.
TEST_F(MessageQueue, EditModeNeedsCoopeditOnARemoteServerAndNoSpectating)
{
    struct
    {
        bool remote;
        int mode;
        bool spectator;
        bool allowed;
        const char *printed;
    } cases[] = {
        {false, 0, false, true, ""},
        {true, 1, false, true, ""},
        {true, 0, false, false, "editing in multiplayer requires coopedit mode (1)\n"},
        {false, 0, true, false, ""},
    };
    for(auto &c : cases)
    {
        client->cc.onconnect(c.remote);
        client->gamemode = c.mode;
        client->cc.spectator = c.spectator;
        bool allowed = true;
        EXPECT_EQ(output([&] { allowed = client->cc.mayedittoggle(); }), c.printed);
        EXPECT_EQ(allowed, c.allowed);
    }
}

TEST_F(MessageQueue, DisconnectForgetsPlayersAndConnectionState)
{
    // Each field gets a value unlike its state after a disconnect, so a reset that is left out
    // shows up.
    client->cc.onconnect(true);
    client->cc.clientnum = 3;
    client->cc.currentmaster = 3;
    // a message left for the old server (or queued before any connection)
    // would open the next server's first packet: one it refuses, such as a
    // non-master's next mode, loses that packet's client info with it
    runscript("mode 4");
    client->queuemessage(MSG_CHAT, "rs", "for the old server");
    // Makes sure there is something to drop; without it the check for an empty queue could pass
    // for nothing.
    ASSERT_FALSE(client->cc.messages.empty());
    client->cc.spectator = true;
    client->cc.clientinfosent = true;
    me().lifesequence = 7;
    remote(2, vec3{1, 2, 3});
    client->cc.ondisconnect();
    EXPECT_TRUE(client->cc.messages.empty());
    EXPECT_FALSE(client->cc.connected);
    EXPECT_EQ(client->cc.clientnum, -1);
    EXPECT_EQ(client->cc.currentmaster, -1);
    EXPECT_FALSE(client->cc.spectator);
    EXPECT_FALSE(client->cc.clientinfosent);
    EXPECT_EQ(me().lifesequence, 0);
    EXPECT_EQ(client->players[2], nullptr);
}

// A spectator counts as master when clientnum equals currentmaster. With 1 against 2 the request
// is dropped and no vote is stored; with 1 against 1 it is kept for the next packet.
TEST_F(MessageQueue, SpectatorVoteOnlyFromTheMaster)
{
    client->cc.spectator = true;
    client->cc.clientnum = 1;
    client->cc.currentmaster = 2;
    client->cc.requestmap("a");
    EXPECT_EQ(client->cc.mapvote[0], '\0');
    client->cc.currentmaster = 1;
    client->cc.requestmap("b");
    EXPECT_STREQ(client->cc.mapvote, "b");
}

TEST_F(MessageQueue, ChatIsPrintedAndQueued)
{
    copyfixed(me().name, "Ann");
    EXPECT_EQ(output([&] { client->cc.sendchat("hi all"); }), "Ann:\f0 hi all\n");
    // A queued text is one value per character with a closing zero, after the message type.
    std::vector<int> expected = {MSG_CHAT, 'h', 'i', ' ', 'a', 'l', 'l', 0};
    EXPECT_EQ(takemessages(), std::vector<std::vector<int>>{expected});
}

// A quote or line break inside a value would end the quoted string early when the file is read
// back. The semicolon may stay, because between quotes it does not separate commands.
TEST_F(MessageQueue, PlayerLinesDropQuotesAndLineBreaks)
{
    copyfixed(me().name, "a\"b\rc\nd; quit");
    copyfixed(me().team, "\"x\"");
    FILE *file = tmpfile();
    ASSERT_NE(file, nullptr);
    client->cc.writeplayercfg(file);
    // The same stream is written and then read, which C allows only with a reposition or flush in
    // between.
    rewind(file);
    char buffer[200] = {};
    size_t n = fread(buffer, 1, sizeof(buffer) - 1, file);
    fclose(file);
    EXPECT_EQ(std::string(buffer, n), "name \"abcd; quit\"\nteam \"x\"\n");
    EXPECT_STREQ(me().name, "a\"b\rc\nd; quit");   // the name in memory stays
}
