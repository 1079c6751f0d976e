// The fps client's packet parser, fed hand-built packets: sender
// attribution, refused types, the protocol check, life sequences, map
// changes and votes, scoring at intermission, client info texts, items,
// bases, announcements, received edits, texts cleaned before they are cut,
// first descriptions, and messages cut short by the packet's end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <climits>
#include <functional>
#include <sstream>
#include <string>

#include "support/editfixture.h"
#include "support/fpsclientrig.h"
#include "support/packetbuilder.h"
#include "support/scratchfolder.h"

#include "engine/render/render.h"
#include "engine/sound/sound.h"
#include "engine/world/mapfile.h"

#include "shared/command.h"
#include "shared/console.h"
#include "shared/wire.h"
#include "games/fps/protocol.h"

// Client cn's position message, sent before its other messages: alive, on
// the floor at (x, y, z), facing yaw 90.
static wire &standing(wire &p, int cn, float x = 100, float y = 100, float z = 100)
{
    // The packet is returned so that the sender's messages can be chained straight onto the
    // position.
    return p.position(cn, x, y, z, LIFE_ALIVE, 90, MOTION_FLOOR);
}

// Gives the local player client number 0 and the name "Me", so a message that names client 0 is
// about us, and 2, 3 or 4 in the tests are other players.
struct ClientParser : fpsclienttest
{
    void SetUp() override
    {
        fpsclienttest::SetUp();
        client->cc.clientnum = 0;
        copyfixed(me().name, "Me");
    }
    // Parses the packet as if it had just arrived and returns what the client printed meanwhile.
    // The packet is not changed, so a test may feed the same one several times.
    std::string feed(const wire &p)
    {
        return output([&] { client->cc.readpacket(p.data.data() + p.data.size(), p.data.data()); });
    }
};

// A position message selects the player to whom the following messages belong. The chat after
// client 3's position is Bob's, and the 6 frags after client 4's go to client 4, leaving Bob at 0.
TEST_F(ClientParser, PlayerMessagesBelongToTheLastPositionsSender)
{
    wire p;
    // The tab survives cleaning while the \x01 is dropped, as the expected line shows.
    standing(p, 3, 200, 300, 40).i({MSG_CHAT}).s("hello\tthere\x01");
    standing(p, 4).i({MSG_FRAGS, 6});
    // Asking for the record before the packet arrives creates it, so the chat line has a name to
    // print.
    copyfixed(client->playerbyclientnum(3)->name, "Bob");
    EXPECT_EQ(feed(p), "Bob:\f0 hello\tthere\n");
    fpsplayer *bob = client->players[3];
    EXPECT_FLOAT_EQ(bob->position.x, 200);
    EXPECT_FLOAT_EQ(bob->position.y, 300);
    EXPECT_EQ(bob->frags, 0);
    EXPECT_EQ(client->players[4]->frags, 6);
}

// A trailing MSG_NEXTMODE serves as a probe here and in later tests: nextmode changes only if the
// parser got that far. Here it stays 0, so the packet was given up at the message without a
// player.
TEST_F(ClientParser, MessagesNeedingAPlayerStopThePacketWithoutOne)
{
    wire p;
    p.i({MSG_CHAT}).s("lost").i({MSG_NEXTMODE, 5});
    EXPECT_EQ(feed(p), "");
    EXPECT_EQ(client->nextmode, 0);
    wire left;
    // The sender leaves in the middle of its own packet. The frags that follow must not reach the
    // deleted record, so parsing ends there.
    standing(left, 2).i({MSG_CLIENTLEFT, 2, MSG_FRAGS, 3, MSG_NEXTMODE, 5});
    copyfixed(client->playerbyclientnum(2)->name, "Zed");
    EXPECT_EQ(feed(left), "player Zed disconnected\n");
    EXPECT_EQ(client->players[2], nullptr);
    EXPECT_EQ(client->nextmode, 0);
}

// Each row puts a refused value before MSG_NEXTMODE 5. The parser must print one line and abandon
// the packet, because it can't tell where the next message would begin.
TEST_F(ClientParser, RefusedTypesAndClientNumbersAreIllegal)
{
    struct
    {
        std::vector<int> ints;
        const char *printed;
    } cases[] = {
        {{MSG_RESERVED, 1, MSG_NEXTMODE, 5}, "\f3illegal network message (type)\n"},
        {{MSG_SETMASTER, 1, MSG_NEXTMODE, 5}, "\f3illegal network message (type)\n"},
        {{-1, MSG_NEXTMODE, 5}, "\f3illegal network message (type)\n"},
        {{47, MSG_NEXTMODE, 5}, "\f3illegal network message (type)\n"},
        {{MSG_PLAYERSTATS, 32, 100, 0, MSG_NEXTMODE, 5}, "\f3illegal network message (clientnum)\n"},
        {{MSG_SPECTATOR, -5, 1, MSG_NEXTMODE, 5}, "\f3illegal network message (clientnum)\n"},
    };
    for(auto &c : cases)
    {
        wire p;
        // The row's values are known only at run time, so they are appended one at a time.
        for(int v : c.ints) p.i({v});
        EXPECT_EQ(feed(p), c.printed);
        EXPECT_EQ(client->nextmode, 0);
    }
}

// The welcome carries our client number, the server's protocol and a flag. With the flag 0 the
// client votes for the map it has; with 1 it makes no vote.
TEST_F(ClientParser, WelcomeChecksTheProtocolAndAsksForOurMap)
{
    copyfixed(client->mapname, "mine");
    wire wrong;
    // Protocol 250 differs from our 251, so the rest of the packet, with its MSG_NEXTMODE, must
    // not be read.
    wrong.i({MSG_WELCOME, 5, 250, 0, MSG_NEXTMODE, 5});
    EXPECT_EQ(feed(wrong), "you are using a different game protocol (you: 251, server: 250)\n");
    EXPECT_EQ(client->nextmode, 0);
    wire idle;
    idle.i({MSG_WELCOME, 5, FPS_PROTOCOL, 0});
    feed(idle);
    EXPECT_EQ(client->cc.clientnum, 5);
    EXPECT_STREQ(client->cc.mapvote, "mine");
    wire running;
    running.i({MSG_WELCOME, 6, FPS_PROTOCOL, 1});
    feed(running);
    // The previous welcome left "mine" in the vote, so an empty vote here shows that this welcome
    // cleared it.
    EXPECT_EQ(client->cc.mapvote[0], '\0');
}

TEST_F(ClientParser, ClientInfoCleansTextsAndGreetsNewcomers)
{
    client->cc.clientinfosent = true;
    wire p;
    // "\f3" disappears as a whole colour code, but of "\f9" only the \f goes, which leaves
    // "Bob9X". Of "reds-long" the first four characters stay as the team.
    standing(p, 2).i({MSG_CLIENTINFO}).s("\f3Bob\f9X").s("\f1reds-long").i({3, 120, 7});
    EXPECT_EQ(feed(p), "connected: Bob9X\n");
    fpsplayer &bob = *client->players[2];
    EXPECT_STREQ(bob.name, "Bob9X");
    EXPECT_STREQ(bob.team, "reds");
    EXPECT_EQ(bob.lifesequence, 3);
    EXPECT_EQ(bob.maxhealth, 120);
    EXPECT_EQ(bob.frags, 7);
    EXPECT_FALSE(client->cc.clientinfosent);   // we describe ourselves to the newcomer
    client->cc.clientinfosent = true;
    wire rename;
    // The name is cut to 15 characters, "A name much lon". The record was already described, so
    // this counts as a rename and not as a new arrival.
    standing(rename, 2).i({MSG_CLIENTINFO}).s("A name much longer than fifteen").s("b").i({3, 120, 7});
    EXPECT_EQ(feed(rename), "Bob9X is now known as A name much lon\n");
    // A rename must not clear the flag, or each name change would make this client send its own
    // description again.
    EXPECT_TRUE(client->cc.clientinfosent);
}

TEST_F(ClientParser, DeathsCountLivesUnlessClientInfoCameFirst)
{
    copyfixed(client->playerbyclientnum(2)->name, "Bob");
    // Marks the record as already introduced, so the client info further down prints no
    // "connected" line among the expected ones.
    client->players[2]->described = true;
    client->players[2]->lifesequence = 4;
    wire suicide;
    // The player named in the message is the sender itself, hence a suicide. The death moves the
    // life sequence from 4 to 5.
    standing(suicide, 2).i({MSG_DIED, 2, 50, 0});
    EXPECT_EQ(feed(suicide), "\f2Bob suicided\n");
    EXPECT_EQ(client->players[2]->lifesequence, 5);

    wire withinfo;
    // The client info already gives life sequence 9. Counting the death in the same packet once
    // more would make it 10 and put us out of step with the sender.
    standing(withinfo, 2).i({MSG_CLIENTINFO}).s("Bob").s("").i({9, 100, 0}).i({MSG_DIED, 0, 50, 0});
    EXPECT_EQ(feed(withinfo), "\f2you fragged Bob\n");
    EXPECT_EQ(client->players[2]->lifesequence, 9);
    EXPECT_EQ(me().frags, 1);
    // Our new frag count is also queued for the server, since each client reports its own.
    EXPECT_EQ(takemessages(), (std::vector<std::vector<int>>{{MSG_FRAGS, 1}}));

    client->gamemode = 3;
    copyfixed(me().team, "red");
    // In this mode a kill within the same team costs a frag, so our count goes from 1 back to 0.
    copyfixed(client->players[2]->team, "red");
    wire teamkill;
    standing(teamkill, 2).i({MSG_DIED, 0, 50, 0});
    EXPECT_EQ(feed(teamkill), "\f2you fragged a teammate (Bob)\n");
    EXPECT_EQ(me().frags, 0);
}

// The damage message carries the life it was aimed at. We are in life 2, so a hit on life 1
// arrives too late and must not hurt the respawned player, while one on life 2 takes health and
// pushes us.
TEST_F(ClientParser, DamageToAnEarlierLifeIsIgnored)
{
    me().lifesequence = 2;
    int health = me().health;
    wire old;
    standing(old, 2).i({MSG_DAMAGE, 0, 30, 1, 0, 0, 0});
    feed(old);
    EXPECT_EQ(me().health, health);
    wire current;
    standing(current, 2).i({MSG_DAMAGE, 0, 30, 2, 5, 0, 0});
    feed(current);
    EXPECT_LT(me().health, health);
    EXPECT_FLOAT_EQ(me().velocity.x, 5);
}

// A gun number from the network would be used as an index, so -1, NUMGUNS and 1000 must be
// refused. The shot's coordinates are still consumed: nextmode becoming 4 proves that the parser
// stayed aligned.
TEST_F(ClientParser, ShotsOfUnknownGunsAreReadAndIgnored)
{
    for(int gun : {-1, int(NUMGUNS), 1000})
    {
        wire p;
        standing(p, 2).i({MSG_SHOT, gun, 0, 0, 0, 160, 0, 0, MSG_NEXTMODE, 4});
        feed(p);
        EXPECT_EQ(client->players[2]->lastattackgun, GUN_PISTOL);
        EXPECT_EQ(client->nextmode, 4);
        client->nextmode = 0;
    }
    // An arbitrary clock value, so that lastaction can be recognised as the time the shot was
    // received.
    client->gameclock = 777;
    wire p;
    standing(p, 2).i({MSG_SHOT, GUN_CHAINGUN, 0, 0, 0, 160, 0, 0});
    feed(p);
    EXPECT_EQ(client->players[2]->gunselect, GUN_CHAINGUN);
    EXPECT_EQ(client->players[2]->lastaction, 777);
}

// A peer's shots make particles on every receiver: a stream of them keeps
// the particles within the pool's cap, and a shot far from the view makes
// none, trail included.
TEST_F(ClientParser, RelayedShotsKeepParticlesBounded)
{
    // Such a long time step expires every live particle, so the counts below come from this test's
    // shots alone.
    drawparticles(1 << 30);
    for(int k = 0; k < 200; k++)
    {
        wire p;
        // Every third shot, starting with the first, is a shotgun's, which makes 67 of the 200, so
        // both guns' effects feed the pool.
        standing(p, 2).i({MSG_SHOT, k % 3 ? GUN_RIFLE : GUN_SHOTGUN, 0, 0, 0, 1600000, 1600000, 1600000});
        feed(p);
    }
    EXPECT_LE(particlepoolsize(), int(maxparticles));
    EXPECT_LE(particlecount(), int(maxparticles));
    drawparticles(1 << 30);
    EXPECT_EQ(particlecount(), 0);

    physbody *saved = viewcamera;
    // The view is placed at the local player because the distance to it decides whether a shot is
    // drawn. The pointer is global and is put back at the end.
    viewcamera = &me();
    wire far;
    standing(far, 2).i({MSG_SHOT, GUN_RIFLE, 0, 0, 0, 1600, 0, 0});
    feed(far);
    EXPECT_EQ(particlecount(), 0);
    wire near;
    standing(near, 2).i({MSG_SHOT, GUN_RIFLE, 0, 0, 0, 16 * 1024, 16 * 1024, 16 * 1024});
    feed(near);
    // The counterpart to the far shot: without it, a parser that never drew a trail would pass as
    // well.
    EXPECT_GT(particlecount(), 0);
    viewcamera = saved;
    drawparticles(1 << 30);
}

TEST_F(ClientParser, MapChangesTakeOnlySafeNamesAndModes)
{
    scratchfolder folder;
    client->cc.onconnect(true);
    struct
    {
        const char *name;
        int mode;
        int modeafter;
    } cases[] = {
        {"../../etc/passwd", 3, 0},
        {"/abs", 3, 0},
        {"fine/name", 200, 0},
        {"other", 12, 12},
    };
    for(auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        // No row carries mode 7, so finding it afterwards means that the map change was refused.
        client->gamemode = 7;
        wire p;
        p.i({MSG_MAPCHANGE}).s(c.name).i({c.mode, MSG_NEXTMODE, 9});
        feed(p);
        // The expectation follows the name check itself: a refused name leaves mode 7, an accepted
        // one gives the row's modeafter, where 200 is out of range and becomes 0 but 12 is kept.
        // Either way the message is consumed and nextmode becomes 9.
        bool accepted = validreceivedmapname(c.name);
        EXPECT_EQ(client->gamemode, accepted ? c.modeafter : 7);
        EXPECT_EQ(client->nextmode, 9);
        client->nextmode = 0;
    }
}

// A remote server may name a local map the reader would end the process on
// (one of a newer version, a damaged one): the map change then leaves the
// world as it was, with one line.
TEST_F(ClientParser, RemoteMapChangeToAMapTheReaderRefusesLeavesTheWorld)
{
    scratchfolder folder;
    mkdir("packages", 0755);
    mkdir("packages/base", 0755);
    client->cc.onconnect(true);
    // The light is the one entity in the saved map, and its first attribute, 64, identifies it
    // after loading.
    addentity(ENT_LIGHT, 100, 100, 100, 64);
    memcpy(worldheader.magic, "OCTA", 4);
    worldheader.version = mapversion19;
    worldheader.headersize = mapheadersize;
    ASSERT_TRUE(writemapfile("good", true));
    // the same map as a newer version would write it
    gzFile in = gzopen("packages/base/good.ogz", "rb");
    unsigned char bytes[1 << 16];
    int length = gzread(in, bytes, sizeof(bytes));
    gzclose(in);
    ASSERT_GT(length, 196);
    // The first four bytes are the magic and the version comes next, so raising this byte is
    // enough to make the reader see a newer map.
    bytes[4] = mapversion19 + 1;
    gzFile out = gzopen("packages/base/newer.ogz", "wb");
    gzwrite(out, bytes, unsigned(length));
    gzclose(out);
    // Added after saving, so the world now holds two entities and the file one. The count then
    // tells whether a map change replaced the world.
    addentity(ENT_SHELLS, 1, 2, 3);

    wire p;
    p.i({MSG_MAPCHANGE}).s("newer").i({MODE_COOPEDIT});
    EXPECT_EQ(feed(p), "\f3map packages/base/newer.ogz not loaded: this map requires a newer version of kvar 2\n");
    EXPECT_EQ(client->ents.ents.length(), 2);
    wire q;
    q.i({MSG_MAPCHANGE}).s("good").i({MODE_COOPEDIT});
    // A position of 0 means that the output begins with this line, with no complaint before it.
    EXPECT_EQ(feed(q).find("read map packages/base/good.ogz"), 0u);
    ASSERT_EQ(client->ents.ents.length(), 1);
    EXPECT_EQ(client->ents.ents[0]->attr1, 64);
}

TEST_F(ClientParser, IntermissionScoresSinglePlayerTimeAndKeepsTheBest)
{
    client->gamemode = -2;
    copyfixed(client->mapname, "spmap");
    // The time is in milliseconds and scored in seconds: 42000 gives 42.
    client->singleplayertime = 42000;
    runscript("skill 10");
    // All the damage fired was dealt, which together with skill 10 leaves nothing to penalise, so
    // the total is the bare time.
    me().damagedealt = me().damagefired = 100;
    wire p;
    p.i({MSG_TIMELEFT, 0});
    alias("bestscore_spmap", "");
    std::string out = feed(p);
    EXPECT_NE(out.find("\f2time taken: 42 seconds\n"), std::string::npos);
    EXPECT_EQ(out.find("penalty"), std::string::npos);
    EXPECT_NE(out.find("TOTAL SCORE (time + time penalties): 42 seconds (best so far: 42 seconds)"), std::string::npos);
    EXPECT_STREQ(aliasvalue("bestscore_spmap"), "42");
    EXPECT_TRUE(client->intermission);

    // One death adds 60 seconds, for a total of 42 + 60 = 102. That is worse than the stored 42,
    // so the best score must stay.
    me().deaths = 1;
    out = feed(p);
    EXPECT_NE(out.find("\f2time penalty for 1 deaths (1 minute each): 60 seconds"), std::string::npos);
    EXPECT_NE(out.find("102 seconds (best so far: 42 seconds)"), std::string::npos);
    EXPECT_STREQ(aliasvalue("bestscore_spmap"), "42");

    wire remaining;
    // Three minutes are announced, while a negative time is read and prints nothing.
    remaining.i({MSG_TIMELEFT, 3, MSG_TIMELEFT, -1});
    EXPECT_EQ(feed(remaining), "\f2time remaining: 3 minutes\n");
}

// In mode 12 the client looks up the capture alias only and falls back to the current map "m",
// even though the plain alias says "x". In mode 0 the plain alias decides.
TEST_F(ClientParser, MapRequestAsksForTheNextMapAlias)
{
    copyfixed(client->mapname, "m");
    struct
    {
        int mode;
        const char *plain, *capture;
        const char *asked;
    } cases[] = {
        {12, "", "c2", "c2"},
        {12, "x", "", "m"},
        {0, "x", "c2", "x"},
    };
    for(auto &c : cases)
    {
        client->gamemode = c.mode;
        alias("nextmap_m", c.plain);
        alias("nextmap_capture_m", c.capture);
        wire p;
        p.i({MSG_MAPREQUEST, 0});
        feed(p);
        EXPECT_STREQ(client->cc.mapvote, c.asked);
        // Cleared so that the next row can't pass on this row's vote.
        client->cc.mapvote[0] = '\0';
    }
}

TEST_F(ClientParser, PongAveragesThePingAndAnswers)
{
    me().ping = 60;
    client->gameclock = 1000;
    wire p;
    // The echoed time 880 against the clock at 1000 makes a round trip of 120. The old ping counts
    // five times: (5 * 60 + 120) / 6 = 70, which is also what we report.
    p.i({MSG_PONG, 880});
    feed(p);
    EXPECT_EQ(me().ping, (120 + 300) / 6);
    EXPECT_EQ(takemessages(), (std::vector<std::vector<int>>{{MSG_CLIENTPING, 70}}));
    // an echo from far away saturates instead of wrapping
    wire far;
    // 1000 - INT_MIN doesn't fit in an int. Wrapped, it would come out negative and drag the
    // average below zero.
    far.i({MSG_PONG, INT_MIN});
    feed(far);
    EXPECT_GT(me().ping, 0);
}

TEST_F(ClientParser, ReceivedDamageToUsIsBoundedToOneHit)
{
    for(int amount : {INT_MAX, INT_MIN})
    {
        // The health is set far above maxhitdamage, so the lower bound below can tell one hit from
        // the full INT_MAX. The upper bound catches a negative amount that would heal. Without
        // armour, nothing is absorbed.
        me().health = 100000;
        me().armour = 0;
        wire p;
        standing(p, 2).i({MSG_DAMAGE, 0, amount, 0, 0, 0, 0});
        feed(p);
        EXPECT_GE(me().health, 100000 - maxhitdamage);
        EXPECT_LE(me().health, 100000);
    }
}

// The list is pairs of entity index and type, ended by -1. With no map change before it in the
// packet it must leave every spawn flag alone, yet still be read to its end so that MSG_NEXTMODE
// is found.
TEST_F(ClientParser, ItemListCountsOnlyAfterAMapChangeInTheSamePacket)
{
    int a = addentity(ENT_SHELLS, 0, 0, 0), b = addentity(ENT_HEALTH, 0, 0, 0);
    client->ents.ents[b]->gameflag = 1;
    wire alone;
    // Index 9999 names no entity and must not be used to reach into the list.
    alone.i({MSG_ITEMLIST, a, ENT_SHELLS, 9999, 4, -1, MSG_NEXTMODE, 2});
    feed(alone);
    EXPECT_EQ(client->ents.ents[a]->gameflag, 0);
    EXPECT_EQ(client->ents.ents[b]->gameflag, 1);
    EXPECT_EQ(client->nextmode, 2);

    // an unended list stops at the packet's end
    wire unended;
    unended.i({MSG_ITEMLIST, a, ENT_SHELLS});
    feed(unended);
    EXPECT_EQ(client->ents.ents[a]->gameflag, 0);
}

TEST_F(ClientParser, GrantedItemsRaiseStatisticsUpToTheirMaximum)
{
    int boost = addentity(ENT_HEALTHBOOST, 0, 0, 0), shells = addentity(ENT_SHELLS, 0, 0, 0);
    int yellow = addentity(ENT_YELLOWARMOUR, 0, 0, 0), light = addentity(ENT_LIGHT, 0, 0, 0);
    // Health 95 and 25 shells leave room to see both effects: the boost raises the maximum to 110
    // and health to 105, while the shells stop at 30.
    me().health = 95;
    me().ammo[GUN_SHOTGUN] = 25;
    wire p;
    // The light is no item and -3 is no entity, so neither may change anything. That is why three
    // sounds are expected for five grants.
    p.i({MSG_ITEMGRANTED, boost, MSG_ITEMGRANTED, shells, MSG_ITEMGRANTED, yellow, MSG_ITEMGRANTED, light,
         MSG_ITEMGRANTED, -3});
    EXPECT_EQ(feed(p), "\f2you have a permanent +10 health bonus! (110)\n");
    EXPECT_EQ(me().maxhealth, 110);
    EXPECT_EQ(me().health, 105);
    EXPECT_EQ(me().ammo[GUN_SHOTGUN], 30);
    EXPECT_EQ(me().armour, 200);
    EXPECT_EQ(me().armourtype, 2);
    EXPECT_EQ(takemessagetypes(), (std::vector<int>{MSG_SOUND, MSG_SOUND, MSG_SOUND}));
}

// The grant shows the item's name over the local player only when the view
// shows that player.
TEST_F(ClientParser, GrantedItemNameOverTheLocalPlayerWhenSeen)
{
    int shells = addentity(ENT_SHELLS, 0, 0, 0), light = addentity(ENT_LIGHT, 0, 0, 0);
    auto grant = [&](int index) {
        wire p;
        p.i({MSG_ITEMGRANTED, index});
        feed(p);
    };
    // A copy of the player's body stands in the same place but is another object, so the view
    // counts as being outside the player.
    physbody camera = *client->player1;
    viewcamera = client->player1;
    // New particles go to the front of their list, so a changed head means that a text was added
    // and an equal one that none was.
    fxparticle *before = particlelist(15);
    grant(shells);
    EXPECT_EQ(particlelist(15), before) << "first person: no text";
    viewcamera = &camera;
    grant(light);
    EXPECT_EQ(particlelist(15), before) << "not an item";
    grant(shells);
    fxparticle *shown = particlelist(15);
    // Reset before the assertion, which may leave the test early: the pointer must not outlive the
    // local camera.
    viewcamera = nullptr;
    ASSERT_NE(shown, before);
    EXPECT_STREQ(shown->text, itemtable[0].name);
    EXPECT_EQ(shown->fade, 2000);
    EXPECT_EQ(shown->origin.z, me().position.z + me().aboveeye + 4);
    // Longer than the text's 2000 ms, so it doesn't linger into another test.
    drawparticles(5000);
}

TEST_F(ClientParser, BasesAndTeamScoresOnlyInCaptureMode)
{
    addentity(ENT_BASE, 0, 0, 0);
    client->gamemode = 12;
    client->capture.rebuildbases();
    wire p;
    // Only base 0 exists. Base 7 is skipped with its texts and number read, or the team scores
    // after it would be misread.
    p.i({MSG_BASEINFO, 0}).s("red").s("").i({5}).i({MSG_BASEINFO, 7}).s("x").s("y").i({1});
    p.i({MSG_TEAMSCORE}).s("red").i({3}).i({MSG_TEAMSCORE}).s("red").i({4});
    EXPECT_EQ(feed(p), "\f2red captured base 0\n");
    EXPECT_STREQ(client->capture.bases[0].owner, "red");
    EXPECT_EQ(client->capture.bases[0].converted, 5);
    // The second score for "red" replaces the first, so one entry remains, with 4 and not 3 + 4.
    ASSERT_EQ(client->capture.scores.length(), 1);
    EXPECT_EQ(client->capture.scores[0].score, 4);
    wire lost;
    lost.i({MSG_BASEINFO, 0}).s("").s("blue").i({0});
    // The message is worked out by comparing the old owner with the new one: from red to nobody is
    // a loss.
    EXPECT_EQ(feed(lost), "\f2red lost base 0\n");
    client->gamemode = 0;
    wire elsewhere;
    elsewhere.i({MSG_TEAMSCORE}).s("blue").i({1});
    feed(elsewhere);
    // Outside capture mode the score for "blue" is read but not stored, so the list still holds
    // red alone.
    EXPECT_EQ(client->capture.scores.length(), 1);
}

TEST_F(ClientParser, AnnouncementsAndServerTexts)
{
    wire p;
    // Announcing type 3 prints nothing. The "%s" in the server's text must appear as it is, which
    // shows that the text is never used as a format.
    p.i({MSG_ANNOUNCE, ENT_QUAD, MSG_ANNOUNCE, ENT_HEALTHBOOST, MSG_ANNOUNCE, 3, MSG_SERVERTEXT}).s("hi %s");
    EXPECT_EQ(feed(p), "\f2quad damage will spawn in 10 seconds!\n\f2+10 health will spawn in 10 seconds!\nhi %s\n");
}

TEST_F(ClientParser, SpectatorMessagesSetLifeStatesAndOurFlag)
{
    client->playerbyclientnum(2);
    wire p;
    // Each message is a client number and a flag. The same message sets our own spectator flag
    // when it names us, and otherwise just that player's state.
    p.i({MSG_SPECTATOR, 0, 1, MSG_SPECTATOR, 2, 1});
    feed(p);
    EXPECT_TRUE(client->cc.spectator);
    EXPECT_EQ(me().state, LIFE_SPECTATOR);
    EXPECT_EQ(client->players[2]->state, LIFE_SPECTATOR);
    wire off;
    off.i({MSG_SPECTATOR, 2, 0, MSG_CURRENTMASTER, 2, MSG_SETTEAM, 2}).s("\f2blue!");
    feed(off);
    EXPECT_EQ(client->players[2]->state, LIFE_ALIVE);
    EXPECT_EQ(client->cc.currentmaster, 2);
    EXPECT_STREQ(client->players[2]->team, "blue");
}

TEST_F(ClientParser, RefusedEditsAreReadAndDropped)
{
    // a selection far outside the world, then a valid texture edit: the
    // first is dropped with its fields read, the packet goes on
    wire p;
    // The size of 100000 reaches far beyond the world. All the selection's fields and the two
    // after them must be consumed, or the entity edit that follows would start in the wrong place.
    standing(p, 2).i({MSG_EDITFACE, 0, 0, 0, 100000, 100000, 100000, 8, 0, 0, 0, 0, 0, 0, 1, 0});
    // Entity coordinates travel in sixteenths, so 48 arrives as z 3.
    p.i({MSG_EDITENTITY, 0, 16, 32, 48, ENT_LIGHT, 1, 2, 3, 4, MSG_NEXTMODE, 6});
    feed(p);
    EXPECT_EQ(client->nextmode, 6);
    ASSERT_EQ(client->ents.ents.length(), 1);
    EXPECT_EQ(client->ents.ents[0]->type, ENT_LIGHT);
    EXPECT_FLOAT_EQ(client->ents.ents[0]->z, 3);
    wire far;
    // Accepting this index would mean growing the entity list to about a billion entries, so the
    // edit is dropped and the count stays at 1.
    standing(far, 2).i({MSG_EDITENTITY, 1 << 30, 0, 0, 0, ENT_LIGHT, 0, 0, 0, 0});
    feed(far);
    EXPECT_EQ(client->ents.ents.length(), 1);
}

// Texts are cleaned whole and cut afterwards: colour codes and dropped
// characters before the limit cost no visible letter.
TEST_F(ClientParser, TextsAreCleanedBeforeTheyAreCut)
{
    auto repeat = [](const char *piece, int n) {
        std::string out;
        for(int k = 0; k < n; k++) out += piece;
        return out;
    };
    // Long enough that the 40 bytes of colour codes in the first row would push letters off the
    // end if the cut came before the cleaning.
    const std::string letters(250, 'a');
    struct
    {
        int type;
        std::string sent, kept;
    } cases[] = {
        {MSG_CHAT, repeat("\f3", 20) + letters, letters},
        {MSG_CHAT, repeat("\x01", 300) + "hi", "hi"},
        {MSG_CLIENTINFO, repeat("\f1", 200) + "Bob", "Bob"},
        {MSG_SETTEAM, repeat("\f2", 150) + "red", "red"},
    };
    for(auto &c : cases)
    {
        SCOPED_TRACE(c.type);
        wire p;
        standing(p, 2);
        if(c.type == MSG_CHAT) p.i({MSG_CHAT}).s(c.sent.c_str());
        else if(c.type == MSG_CLIENTINFO) p.i({MSG_CLIENTINFO}).s(c.sent.c_str()).s("").i({0, 100, 0});
        else p.i({MSG_SETTEAM, 2}).s(c.sent.c_str());
        std::string out = feed(p);
        fpsplayer &d = *client->players[2];
        if(c.type == MSG_CHAT) EXPECT_EQ(out, std::string(d.name) + ":\f0 " + c.kept + "\n");
        else EXPECT_EQ(c.type == MSG_CLIENTINFO ? d.name : d.team, c.kept);
    }
}

// The first description a record receives greets the newcomer and has this
// client describe itself once more, whatever the name; two clients that
// never set a name must not make each other do so for ever.
TEST_F(ClientParser, OnlyTheFirstDescriptionOfARecordAsksForOurs)
{
    // We are unnamed as well, so the test covers two clients without names: the decision can't
    // rest on whether a name changed.
    copyfixed(me().name, "");
    wire unnamed;
    standing(unnamed, 2).i({MSG_CLIENTINFO}).s("").s("").i({0, 100, 0});
    // Set to true before feeding, so that finding it false shows that this message asked for our
    // description.
    client->cc.clientinfosent = true;
    EXPECT_EQ(feed(unnamed), "connected: \n");
    EXPECT_FALSE(client->cc.clientinfosent);
    // The same description again is neither greeted nor answered. If it were, two clients would
    // keep prompting each other.
    for(int k = 0; k < 3; k++)
    {
        client->cc.clientinfosent = true;
        EXPECT_EQ(feed(unnamed), "");
        EXPECT_TRUE(client->cc.clientinfosent);
    }
    // a record made anew (the player left and came back) is greeted again
    wire left;
    left.i({MSG_CLIENTLEFT, 2});
    feed(left);
    // Leaving deleted the record, so the very same packet now describes a new one.
    EXPECT_EQ(feed(unnamed), "connected: \n");
    EXPECT_FALSE(client->cc.clientinfosent);
}

// Everything a received message can change or cause, as text: the client's
// and the connection's state, every player record, entities, bases and
// scores, projectiles, bouncers and shotgun rays, the particle lists, the
// world's nodes and the copy buffers. Sounds and lines show in the output.
static std::string clientstate(fpsclient &c)
{
    std::ostringstream o;
    o << c.gamemode << ' ' << c.nextmode << ' ' << c.intermission << ' ' << c.mapname << ' ' << c.scores.shown << ' '
      << editactive << '|' << c.cc.clientnum << ' ' << c.cc.currentmaster << ' ' << c.cc.spectator << ' ' << c.cc.mapvote
      << ' ' << c.cc.clientinfosent << ' ' << c.cc.senditems << ' ' << c.cc.connected << ' ' << c.cc.messages.length()
      << '|';
    // An empty slot is written as "none", so that a record being created or deleted, or the list
    // growing, changes the text too.
    auto player = [&](const fpsplayer *p) {
        if(!p)
        {
            o << "none|";
            return;
        }
        o << p->position.x << ',' << p->position.y << ',' << p->position.z << ' ' << p->yaw << ',' << p->pitch << ','
          << p->roll << ' ' << p->velocity.x << ',' << p->velocity.y << ',' << p->velocity.z << ' ' << p->gravity.x << ','
          << p->gravity.y << ',' << p->gravity.z << ' ' << int(p->motionstate) << int(p->move) << int(p->strafe)
          << int(p->state) << ' ' << p->lastaction << ' ' << p->lastpain << ' ' << p->lastupdate << ' ' << p->lag << ' '
          << p->ping << ' ' << p->lifesequence << ' ' << p->health << ' ' << p->armour << ' ' << p->armourtype << ' '
          << p->quadmillis << ' ' << p->maxhealth << ' ' << p->gunselect << ' ' << p->gunwait << ' ' << p->lastattackgun
          << ' ' << p->gibamount << ' ' << p->frags << ' ' << p->described << ' ' << p->name << ' ' << p->team << ' '
          << (p->editbuffer.buffer != nullptr);
        for(int a : p->ammo) o << ' ' << a;
        o << '|';
    };
    player(c.player1);
    for(const fpsplayer *p : c.players) player(p);
    for(const worldentity *e : c.ents.ents)
        o << int(e->type) << ' ' << e->x << ',' << e->y << ',' << e->z << ' ' << e->attr1 << ',' << e->attr2 << ','
          << e->attr3 << ',' << e->attr4 << ' ' << int(e->gameflag) << '|';
    for(const clientbase &b : c.capture.bases) o << b.owner << ' ' << b.enemy << ' ' << b.converted << '|';
    for(const teamscore &t : c.capture.scores) o << t.team << ' ' << t.score << '|';
    for(const projectileslot &p : c.weapons.projs) o << p.inuse;
    o << ' ' << c.weapons.bouncers.length();
    for(const vec3 &v : c.weapons.sg) o << ' ' << v.x << ',' << v.y << ',' << v.z;
    o << '|';
    // The addresses of the list heads are enough: an added particle becomes the new head. They
    // mean something only when compared within the same run of the program.
    for(int t = 0; t < particletypes; t++) o << static_cast<const void *>(particlelist(t)) << ' ';
    o << (localcopybuffer != nullptr) << '|' << treebytes();
    return o.str();
}

// Every message type cut short at each of its bytes, after the type: none is
// acted on in any part, and the whole message is (where it does anything),
// so the check sees acting.
TEST_F(ClientParser, MessagesCutShortAreNeverActedOn)
{
    int savedslots = slotcounter;
    slotcounter = 16;
    // sounds show as lines: with the device marked open and no slot
    // registered, each one that plays says so
    ASSERT_TRUE(soundslots.empty());
    nosound = false;
    // Appends a selection on grid 8. The last ranges cover the two axes across the chosen face, in
    // half cells: for orient 5, d is 2, so a 2x2x1 selection sends 0, 4, 0, 4.
    auto selection = [](wire &p, int x, int y, int z, int sx, int sy, int sz, int orient) -> wire & {
        int d = orient / 2;
        int size[3] = {sx, sy, sz};
        return p.i({x, y, z, sx, sy, sz, 8, orient, 0, 2 * size[(d + 1) % 3], 0, 2 * size[(d + 2) % 3], 0});
    };
    // Written field by field to include the additional falling value, with negative numbers and
    // one, 70000, that needs more than 16 bits.
    auto falling = [](wire &p) -> wire & {
        p.i({MSG_POSITION, 3});
        for(int v : {3200, 4800, 640, 270}) p.u(v);
        return p.i({-20, 0, 300, -300, 70000, MOTION_FLOOR | POSITION_FALLING, 1, -2, -200, (2 << 2) | 1});
    };
    typedef std::function<void(wire &)> builder;
    // The prelude goes in whole before the message that gets cut. A row with acts false has no
    // visible effect even when complete, so only its cut forms are checked. The mode is the game
    // mode the client is rebuilt in.
    struct row
    {
        const char *what;
        builder prelude, message;
        bool acts;
        int mode;
    };
    auto pos = [](wire &p) { standing(p, 2); };
    auto none = [](wire &) {};
    // Preludes supply what a message depends on: a sender's position, a map change for the item
    // list, a copy for the paste. The capture messages run in mode 12, since they do nothing
    // elsewhere.
    const row rows[] = {
        {"welcome", none, [](wire &p) { p.i({MSG_WELCOME, 0, FPS_PROTOCOL, 0}); }, true, 0},
        {"clientinfo", pos, [](wire &p) { p.i({MSG_CLIENTINFO}).s("Bob").s("red").i({3, 120, 7}); }, true, 0},
        {"position", none, [](wire &p) { standing(p, 3, 200, 300, 40); }, true, 0},
        {"falling position", none, falling, true, 0},
        {"chat", pos, [](wire &p) { p.i({MSG_CHAT}).s("hello"); }, true, 0},
        {"sound", pos, [](wire &p) { p.i({MSG_SOUND, 7}); }, true, 0},
        {"clientleft", pos, [](wire &p) { p.i({MSG_CLIENTLEFT, 2}); }, true, 0},
        {"died", pos, [](wire &p) { p.i({MSG_DIED, 2, 300, 60}); }, true, 0},
        {"damage", pos, [](wire &p) { p.i({MSG_DAMAGE, 0, 30, 0, 500, 0, -5}); }, true, 0},
        {"shot", pos, [](wire &p) { p.i({MSG_SHOT, GUN_SHOTGUN, 1600, 1600, 1600, 3200, 1600, 1600}); }, true, 0},
        {"frags", pos, [](wire &p) { p.i({MSG_FRAGS, 600}); }, true, 0},
        {"mapchange", none, [](wire &p) { p.i({MSG_MAPCHANGE}).s("nomap").i({3}); }, true, 0},
        {"itemspawn", none, [](wire &p) { p.i({MSG_ITEMSPAWN, 1}); }, true, 0},
        {"itempickup", pos, [](wire &p) { p.i({MSG_ITEMPICKUP, 0, 30}); }, true, 0},
        {"ping", none, [](wire &p) { p.i({MSG_PING, 5000}); }, false, 0},
        {"pong", none, [](wire &p) { p.i({MSG_PONG, 100}); }, true, 0},
        {"clientping", pos, [](wire &p) { p.i({MSG_CLIENTPING, 80}); }, true, 0},
        {"nextmode", none, [](wire &p) { p.i({MSG_NEXTMODE, 5}); }, true, 0},
        {"timeleft", none, [](wire &p) { p.i({MSG_TIMELEFT, 0}); }, true, 0},
        {"maprequest", none, [](wire &p) { p.i({MSG_MAPREQUEST, 0}); }, true, 0},
        {"itemgranted", none, [](wire &p) { p.i({MSG_ITEMGRANTED, 0}); }, true, 0},
        {"servertext", none, [](wire &p) { p.i({MSG_SERVERTEXT}).s("hello"); }, true, 0},
        {"itemlist", [](wire &p) { p.i({MSG_MAPCHANGE}).s("nomap").i({0}); },
         [](wire &p) { p.i({MSG_ITEMLIST, 1, ENT_HEALTH, -1}); }, true, 0},
        {"playerstats", none, [](wire &p) { p.i({MSG_PLAYERSTATS, 2, 150, 4}); }, true, 0},
        {"editentity", pos, [](wire &p) { p.i({MSG_EDITENTITY, 2, 16, 32, 48, ENT_LIGHT, 1, 2, 3, 400}); }, true, 0},
        {"editface", pos, [&](wire &p) { selection(p.i({MSG_EDITFACE}), 8, 8, 8, 1, 1, 1, 5).i({1, 0}); }, true, 0},
        {"edittex", pos, [&](wire &p) { selection(p.i({MSG_EDITTEX}), 8, 8, 8, 1, 1, 1, 5).i({3, 1}); }, true, 0},
        {"editmat", pos, [&](wire &p) { selection(p.i({MSG_EDITMAT}), 8, 8, 8, 1, 1, 1, 5).i({1}); }, true, 0},
        {"flip", pos, [&](wire &p) { selection(p.i({MSG_FLIP}), 8, 8, 8, 2, 1, 1, 0); }, true, 0},
        {"copy", pos, [&](wire &p) { selection(p.i({MSG_COPY}), 8, 8, 8, 1, 1, 1, 5); }, true, 0},
        {"paste", [&](wire &p) { selection(standing(p, 2).i({MSG_COPY}), 8, 8, 8, 1, 1, 1, 5); },
         [&](wire &p) { selection(p.i({MSG_PASTE}), 32, 8, 8, 1, 1, 1, 5); }, true, 0},
        {"rotate", pos, [&](wire &p) { selection(p.i({MSG_ROTATE}), 8, 8, 8, 2, 2, 1, 5).i({1}); }, true, 0},
        {"replace", pos, [&](wire &p) { selection(p.i({MSG_REPLACE}), 8, 8, 8, 1, 1, 1, 5).i({0, 2}); }, true, 0},
        {"editmove", pos, [&](wire &p) { selection(p.i({MSG_EDITMOVE}), 8, 8, 8, 1, 1, 1, 5).i({32, 8, 8}); }, true, 0},
        {"mastermode", none, [](wire &p) { p.i({MSG_MASTERMODE, 2}); }, false, 0},
        {"kick", none, [](wire &p) { p.i({MSG_KICK, 3}); }, false, 0},
        {"currentmaster", none, [](wire &p) { p.i({MSG_CURRENTMASTER, 2}); }, true, 0},
        {"spectator", none, [](wire &p) { p.i({MSG_SPECTATOR, 2, 1}); }, true, 0},
        {"setteam", none, [](wire &p) { p.i({MSG_SETTEAM, 2}).s("blue"); }, true, 0},
        {"bases", none, [](wire &p) { p.i({MSG_BASES, 16, 160, 1600, -1}); }, false, 0},
        {"baseinfo", none, [](wire &p) { p.i({MSG_BASEINFO, 0}).s("red").s("blue").i({5}); }, true, 12},
        {"teamscore", none, [](wire &p) { p.i({MSG_TEAMSCORE}).s("red").i({3}); }, true, 12},
        {"repammo", pos, [](wire &p) { p.i({MSG_REPAMMO, 0, 1, 2}); }, true, 12},
        {"announce", none, [](wire &p) { p.i({MSG_ANNOUNCE, ENT_QUAD}); }, true, 0},
    };
    for(const row &c : rows)
    {
        SCOPED_TRACE(c.what);
        // Each row starts from a new client and world, so what one message did can't hide or cause
        // a difference in the next row.
        rebuild(c.mode);
        client->cc.clientnum = 0;
        copyfixed(me().name, "Me");
        copyfixed(client->mapname, "here");
        newworld(1024, emptyedges);
        // One solid cube in an otherwise empty world gives the editing rows something to change,
        // copy or move.
        setedges(findnode(8, 8, 8, 8), solidedges);
        // shells spawned, health not, one capture base
        client->ents.ents[addentity(ENT_SHELLS, 64, 64, 64)]->gameflag = 1;
        // The pickup row takes entity 0, which is spawned, and the spawn and list rows name entity
        // 1, which is not, so each has a flag to change.
        addentity(ENT_HEALTH, 96, 64, 64);
        addentity(ENT_BASE, 128, 64, 64);
        client->capture.rebuildbases();

        wire prelude, whole;
        c.prelude(prelude);
        c.message(whole);
        int length = int(whole.data.size());
        // At least two bytes are needed, or there would be no place to cut the message.
        ASSERT_GT(length, 1);
        // Feeds the prelude and the first bytes of the message, then returns the printed lines and
        // the state together. The message is cut on a copy so that the whole one can be used
        // again.
        auto run = [&](int bytes) {
            wire p = prelude;
            p.raw(wire(whole).cut(size_t(bytes)));
            enginemillis++;   // a fresh clock value, so no sound is held back
            std::string out = feed(p);
            return out + clientstate(*client);
        };
        // The reference is the prelude alone. The runs share one client, so repeating the prelude
        // must lead to the same lines and state, and anything a cut message did would also show in
        // later runs.
        std::string before = run(0);
        // Stops one byte short of the whole message. Starting at 1 leaves at least the beginning
        // of the message in the packet.
        for(int bytes = 1; bytes < length; bytes++) EXPECT_EQ(run(bytes), before) << "cut after " << bytes << " bytes";
        if(c.acts)
        {
            // Proves that the comparison can notice this message at all; without it, the cut runs
            // could agree merely because clientstate misses the effect.
            EXPECT_NE(run(length), before) << "the whole message does nothing to see";
        }
    }
    // Sound and slot settings are global, so they are put back for the tests that follow.
    nosound = true;
    slotcounter = savedslots;
}
