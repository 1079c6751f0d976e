// Fps entity names, old-map renumbering, new-entity fix-ups, entity edits,
// the level exit, and the local player's touches of items, teleports, jump
// pads and respawn points.
#include <gtest/gtest.h>

#include "support/fpsclientrig.h"

#include "games/fps/protocol.h"

// Places entities in the fixture's world, runs the client's entity checks on them and reads back
// the queued messages, the gameflag of the entities and the player's fields. Most touch tests go
// through atfeet, which puts an entity within reach and marks it spawned, and then call checkitems
// as a frame would. A pickup shows at once in two ways: a request is queued and the item's
// gameflag falls to 0. Jump pads and teleports measure their pauses with gameclock, so those tests
// set it by hand.
struct FpsEntitiesTest : fpsclienttest
{
    // An entity under the local player's feet.
    int atfeet(int type, int a1 = 0, int a2 = 0, int a3 = 0)
    {
        // A player's position is at eye level, so the eye height is taken off to reach the feet:
        // 512 - 14 = 498 for a player at height 512.
        int i = addentity(type, me().position.x, me().position.y, me().position.z - me().eyeheight, a1, a2, a3);
        // Items count as present only while this is 1; at 0 checkitems passes over them.
        client->ents.ents[i]->gameflag = 1;
        return i;
    }
};
// One inner vector per message: the type first, then its integers.
typedef std::vector<std::vector<int>> messages;

TEST_F(FpsEntitiesTest, TypeNames)
{
    struct row
    {
        int type;
        const char *name;
    };
    // Unknown and negative types give an empty string and not null, so the result can be used as
    // text without a test.
    for(row r : {row{0, "none?"}, row{3, "playerstart"}, row{8, "grenades"}, row{14, "quaddamage"},
                 row{21, "respawnpoint"}, row{22, ""}, row{25, ""}, row{26, ""}, row{-1, ""}})
        EXPECT_STREQ(client->ents.entitytypename(r.type), r.name) << r.type;
}

TEST_F(FpsEntitiesTest, OldMapsAreRenumbered)
{
    struct row
    {
        int version, type, renumbered;
    };
    // The rows fit two shifts that add up: version 10 moves 7 to 8, and versions up to 12 move 8
    // to 9. So a 7 from version 10 ends as 9, one from version 11 stays 7, and version 13 is left
    // alone.
    const row rows[] = {{10, 7, 9}, {10, 6, 6}, {11, 8, 9}, {11, 7, 7}, {12, 8, 9}, {13, 8, 8}, {13, 7, 7}};
    for(row r : rows)
    {
        worldheader.version = r.version;
        worldentity e;
        e.type = static_cast<unsigned char>(r.type);
        client->ents.readentityextra(e, nullptr);
        EXPECT_EQ(e.type, r.renumbered) << r.version << " " << r.type;
    }
    // The header is shared by the whole program, so the last row's version must not leak into
    // other tests.
    worldheader.version = 0;
}

TEST_F(FpsEntitiesTest, NewEntitiesTakeTagAndYaw)
{
    // The fraction shows that the yaw is cut and not rounded: 123.7 is stored as 123.
    me().yaw = 123.7f;
    struct row
    {
        int type, attr1, attr2;
    };
    // For teleport destinations and monsters the old attr1, 3, moves to attr2 and the yaw takes
    // its place. A respawn point takes the yaw and loses the 3, and a light keeps its attributes.
    for(row r : {row{ENT_TELEDEST, 123, 3}, row{ENT_MONSTER, 123, 3}, row{ENT_RESPAWNPOINT, 123, 0},
                 row{ENT_LIGHT, 3, 0}})
    {
        worldentity e;
        e.type = static_cast<unsigned char>(r.type);
        e.attr1 = 3;
        client->ents.initnewentity(e);
        EXPECT_EQ(e.attr1, r.attr1) << r.type;
        EXPECT_EQ(e.attr2, r.attr2) << r.type;
    }
    worldentity e;
    e.type = ENT_MAPMODEL;
    EXPECT_EQ(client->ents.entitydropheight(e), 0);
    e.type = ENT_BASE;
    EXPECT_EQ(client->ents.entitydropheight(e), 0);
    e.type = ENT_SHELLS;
    // Items float 4 units above the spot they are dropped on, while map models and bases sit right
    // on it.
    EXPECT_EQ(client->ents.entitydropheight(e), 4);
}

TEST_F(FpsEntitiesTest, EditsGoToTheServerAndRebuildCaptureBases)
{
    rebuild(MODE_CAPTURE);
    // A leftover score entry, which must be gone after the edit: changing a base rebuilds the
    // capture state as a whole.
    client->capture.scores.add();
    addentity(ENT_BASE, 10, 20, 30);
    int i = addentity(ENT_BASE, 40.5f, 50, 60, 1, 2, 3, 4);
    client->ents.sendentityedit(i);
    // Places travel as sixteenths of a unit: 40.5 becomes 648, 50 becomes 800 and 60 becomes 960.
    // The type and the four attributes follow.
    EXPECT_EQ(takemessages(), (messages{{MSG_EDITENTITY, i, 648, 800, 960, ENT_BASE, 1, 2, 3, 4}}));
    ASSERT_EQ(client->capture.bases.length(), 2);
    EXPECT_FLOAT_EQ(client->capture.bases[1].position.x, 40.5f);
    EXPECT_EQ(client->capture.scores.length(), 0);
    // There is no entity 99, so nothing is read or sent.
    client->ents.sendentityedit(99);
    EXPECT_TRUE(takemessages().empty());
}

// A peer reads the place in sixteenths: the editor's own entity moves onto
// that grid (staying in the octree), so both worlds hold the same place.
TEST_F(FpsEntitiesTest, AnEditedPlaceIsKeptAsThePeersReadIt)
{
    // Off the grid on purpose: 600.5054 * 16 is about 9608.09 and is sent as 9608, which reads
    // back as 600.5. In the same way 420.03 becomes 420.
    int i = addentity(ENT_PLAYERSTART, 600.5054f, 420.03f, 516);
    // Puts the entity into the octree first, so the last check can tell whether the move left it
    // there.
    attachentity(true, i);
    client->ents.sendentityedit(i);
    std::vector<std::vector<int>> sent = takemessages();
    ASSERT_EQ(sent.size(), 1u);
    const worldentity &e = *client->ents.ents[i];
    // Integers 2 and 3 of the message are x and y, after the type and the entity's index.
    EXPECT_EQ(e.x, sent[0][2] / 16.0f);
    EXPECT_EQ(e.y, sent[0][3] / 16.0f);
    EXPECT_EQ(e.z, 516.0f);
    EXPECT_EQ(e.x, 600.5f);
    EXPECT_EQ(e.y, 420.0f);
    EXPECT_TRUE(e.inoctree);
}

TEST_F(FpsEntitiesTest, TheExitTriggerEndsTheMap)
{
    // Something for the exit to clear; ending the map sets the total back to 0.
    client->monsters.total = 5;
    worldentity door;
    // A trigger with any other number in attr3, such as 28, does not end the map.
    door.attr3 = 28;
    client->ents.ontrigger(door);
    EXPECT_TRUE(takemessages().empty());
    door.attr3 = exittrigger;
    std::string out = output([&] { client->ents.ontrigger(door); });
    EXPECT_NE(out.find("you reached the exit!"), std::string::npos);
    EXPECT_EQ(client->monsters.total, 0);
    EXPECT_EQ(takemessagetypes(), std::vector<int>{MSG_MAPEND});
}

TEST_F(FpsEntitiesTest, RespawnSecondsByPlayerCount)
{
    struct row
    {
        int mode;
        int remotes;
        int spectators;
        int shells, health;
    };
    // Shells wait 16, 12 and 8 seconds with one, two and four remote players, health 20, 15 and
    // 10. Spectators do not count: one player with five spectators still gives 16 and 20. Single
    // player uses 100000 for both.
    const row rows[] = {
        {0, 1, 0, 16, 20}, {0, 2, 0, 12, 15}, {0, 4, 0, 8, 10}, {0, 4, 3, 8, 10},
        {0, 1, 5, 16, 20}, {MODE_SP, 0, 0, 100000, 100000},
    };
    for(const row &r : rows)
    {
        rebuild(r.mode);
        // The first numbers are living players, the rest spectators.
        for(int i = 0; i < r.remotes + r.spectators; i++)
            remote(i, vec3{0, 0, 0}).state = i < r.remotes ? LIFE_ALIVE : LIFE_SPECTATOR;
        int shells = atfeet(ENT_SHELLS);
        // Below the maximum, as a health item is not requested at full health.
        me().health = 50;
        int health = atfeet(ENT_HEALTH);
        client->ents.checkitems();
        EXPECT_EQ(takemessages(), (messages{{MSG_ITEMPICKUP, shells, r.shells}, {MSG_ITEMPICKUP, health, r.health}}))
            << r.remotes << " " << r.spectators;
        // Cleared as soon as the request is queued, so the next check does not ask for the same
        // item again.
        EXPECT_EQ(client->ents.ents[shells]->gameflag, 0);
    }
}

TEST_F(FpsEntitiesTest, PickupRulesForHealthArmourAndAmmunition)
{
    struct row
    {
        int type;
        int health, maxhealth, armour, armourtype, shells;
        bool requested;
    };
    // The rows sit on both sides of each limit. Green armour is refused at 100 points of either
    // type but taken at 99, while yellow is still taken at 100 of type 2. Health stops at
    // maxhealth, the boost only at 1000, and shells at 30.
    const row rows[] = {
        {ENT_GREENARMOUR, 100, 100, 100, 2, 0, false},
        {ENT_GREENARMOUR, 100, 100, 99, 2, 0, true},
        {ENT_GREENARMOUR, 100, 100, 100, 1, 0, false},
        {ENT_YELLOWARMOUR, 100, 100, 100, 2, 0, true},
        {ENT_HEALTH, 120, 120, 0, 0, 0, false},
        {ENT_HEALTH, 110, 120, 0, 0, 0, true},
        {ENT_HEALTHBOOST, 999, 120, 0, 0, 0, true},
        {ENT_HEALTHBOOST, 1000, 120, 0, 0, 0, false},
        {ENT_SHELLS, 100, 100, 0, 0, 29, true},
        {ENT_SHELLS, 100, 100, 0, 0, 30, false},
    };
    for(const row &r : rows)
    {
        rebuild(0);
        me().health = r.health;
        me().maxhealth = r.maxhealth;
        me().armour = r.armour;
        me().armourtype = r.armourtype;
        me().ammo[GUN_SHOTGUN] = r.shells;
        int i = atfeet(r.type);
        client->ents.checkitems();
        EXPECT_EQ(takemessages().size(), r.requested ? 1u : 0u) << r.type << " " << r.health << " " << r.armour;
        // A refused item stays spawned, so it can be taken later once the player has need of it.
        EXPECT_EQ(client->ents.ents[i]->gameflag, r.requested ? 0 : 1);
    }
}

TEST_F(FpsEntitiesTest, NoTouchesWhileDeadEditingOrSpectating)
{
    for(int c = 0; c < 4; c++)
    {
        rebuild(0);
        atfeet(ENT_SHELLS);
        if(c == 0) me().state = LIFE_DEAD;
        if(c == 1) editactive = true;
        if(c == 2) client->cc.spectator = true;
        if(c == 3) client->intermission = true;
        client->ents.checkitems();
        EXPECT_TRUE(takemessages().empty()) << c;
        // Edit mode is a global that does not belong to the client, so it is cleared by hand
        // before the next case.
        editactive = false;
    }
    // Out of reach, or not spawned.
    int far = addentity(ENT_SHELLS, 512, 512 + 12, 512 - 14);
    // Spawned and at foot level, but 12 units away to the side.
    client->ents.ents[far]->gameflag = 1;
    atfeet(ENT_BULLETS);
    // The opposite case: directly underfoot, but not spawned.
    client->ents.ents.last()->gameflag = 0;
    client->ents.checkitems();
    EXPECT_TRUE(takemessages().empty());
}

TEST_F(FpsEntitiesTest, JumpPadsPushAtMostEvery300Ms)
{
    atfeet(ENT_JUMPPAD, 40, 0, 0);
    client->gameclock = 1000;
    // The fall built up so far. The pad must clear gravity and the time in the air, or they would
    // eat into the push.
    me().gravity = vec3{0, 0, -50};
    me().timeinair = 300;
    client->ents.checkitems();
    EXPECT_FLOAT_EQ(me().velocity.x, 0);
    EXPECT_FLOAT_EQ(me().velocity.y, 0);
    // An attr1 of 40 gives an upward speed of 500.
    EXPECT_FLOAT_EQ(me().velocity.z, 500);
    EXPECT_FLOAT_EQ(me().gravity.z, 0);
    EXPECT_EQ(me().timeinair, 0);
    EXPECT_EQ(takemessages(), (messages{{MSG_SOUND, 50}}));
    // 299 ms after the first push is still too early; at 1300, exactly 300 ms after it, the pad
    // works again.
    client->gameclock = 1299;
    client->ents.checkitems();
    EXPECT_TRUE(takemessages().empty());
    client->ents.ents[0]->attr2 = 3;
    client->ents.ents[0]->attr3 = -2;
    client->gameclock = 1300;
    client->ents.checkitems();
    // attr3 drives x and attr2 drives y, ten units of speed for each step, and the attributes are
    // signed: -2 gives -20 and 3 gives 30.
    EXPECT_FLOAT_EQ(me().velocity.x, -20);
    EXPECT_FLOAT_EQ(me().velocity.y, 30);
}

TEST_F(FpsEntitiesTest, TeleportsFindTheirTaggedDestination)
{
    int dest1 = addentity(ENT_TELEDEST, 100, 100, 100, 90, 2);
    // On a destination attr1 is the yaw and attr2 the tag; on a teleport attr1 is the tag. Tag 7
    // therefore leads here, past the first destination with tag 2.
    int dest2 = addentity(ENT_TELEDEST, 200, 200, 200, 180, 7);
    (void)dest1;
    (void)dest2;
    int tele = atfeet(ENT_TELEPORT, 7);
    client->ents.ents[tele]->gameflag = 0;   // teleports work unspawned
    client->gameclock = 1000;
    me().velocity = vec3{5, 5, 5};
    client->ents.checkitems();
    EXPECT_FLOAT_EQ(me().position.x, 200);
    EXPECT_FLOAT_EQ(me().yaw, 180);
    // The speed is dropped on arrival, so the player does not slide away from the destination.
    EXPECT_FLOAT_EQ(me().velocity.x, 0);
    EXPECT_EQ(takemessages(), (messages{{MSG_SOUND, 14}}));

    // No destination for the tag: told each time, at most every 500 ms.
    me().position = vec3{512, 512, 512};
    // The jump moved the player, so both are brought together again: 498 is foot height for a
    // player at 512.
    client->ents.ents[tele]->setposition(vec3{512, 512, 498});
    client->ents.ents[tele]->attr1 = 5;
    std::string out = output([&] {
        // Only 400 ms after the teleport at 1000, so nothing is tried. At 1500 the pause is over,
        // and the message appears just once.
        client->gameclock = 1400;
        client->ents.checkitems();
        client->gameclock = 1500;
        client->ents.checkitems();
    });
    EXPECT_EQ(out, "no teleport destination for tag 5\n");
    EXPECT_TRUE(takemessages().empty());
}

TEST_F(FpsEntitiesTest, MonstersUseTeleportsToo)
{
    rebuild(MODE_SP);
    addentity(ENT_TELEDEST, 100, 100, 100, 90, 1);
    addentity(ENT_TELEPORT, 300, 300, 300, 1);
    fpsmonster *m = new fpsmonster(*client, 0, 0, M_HOME, 0, false);
    client->monsters.monsters.add(m);
    // Positions are at eye level for monsters too, so this puts the feet 5 units above the
    // teleport, within reach.
    m->position = vec3{300, 300, 300 + m->eyeheight + 5};
    client->ents.checkmonsterteleports();
    EXPECT_FLOAT_EQ(m->position.x, 100);
    EXPECT_FLOAT_EQ(m->yaw, 90);
}

TEST_F(FpsEntitiesTest, RespawnPointsAreRememberedOnce)
{
    // Takes index 0, so the remembered index has to be the point's own and not a zero.
    addentity(ENT_LIGHT, 0, 0, 0);
    int point = atfeet(ENT_RESPAWNPOINT);
    client->ents.ents[point]->gameflag = 0;
    std::string out = output([&] {
        client->ents.checkitems();
        client->ents.checkitems();
    });
    EXPECT_EQ(client->respawnent, point);
    // The second check touches the same point and stays silent, because it is already the
    // remembered one.
    EXPECT_EQ(out, "\f2respawn point set!\n");
}
