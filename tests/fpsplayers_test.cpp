// The local player's damage and death, the loadout of each mode, respawning
// and the capture-mode spawn choice and "repammo".
#include <gtest/gtest.h>

#include <set>

#include "support/fpsclientrig.h"

#include "shared/command.h"
#include "games/fps/protocol.h"

// Takes the local player through damage, death, loadout and respawn, and checks the player's
// fields, the console text and the messages sent to the server. damagelocalplayer is the usual way
// in: once health reaches zero the player dies, the state at death is kept in deathcopy, and the
// live player gets a fresh loadout while still dead. tryrespawn then applies the rule of the mode,
// which may revive the player, print a reason to wait or ask for a new map. A test that needs a
// certain mode rebuilds the client first and sets teams, guns and clock afterwards.
typedef fpsclienttest FpsPlayers;
// One inner list per message, the type first and its ints after it, so that a single comparison
// covers content, number and order.
typedef std::vector<std::vector<int>> messages;

TEST_F(FpsPlayers, ArmourAbsorbsByItsType)
{
    struct row
    {
        // What the armour absorbs comes off the armour, and only the rest reaches the health. In
        // the yellow row 75 of 100 is absorbed: armour 200 drops to 125 and health 100 to 75.
        int type, armour, damage, armourafter, healthafter;
    };
    const row rows[] = {
        {1, 30, 100, 0, 30},     // green absorbs 50, cut to the 30 left
        {0, 50, 40, 40, 70},     // basic absorbs a quarter
        {2, 200, 100, 125, 75},  // yellow three quarters
        {1, 0, 10, 0, 90},
    };
    for(const row &r : rows)
    {
        rebuild(0);
        me().armourtype = r.type;
        me().armour = r.armour;
        client->damagelocalplayer(r.damage, 2, nullptr);
        EXPECT_EQ(me().armour, r.armourafter) << r.type << " " << r.armour;
        EXPECT_EQ(me().health, r.healthafter) << r.type << " " << r.armour;
    }
}

TEST_F(FpsPlayers, HealthZeroKillsAndOneSurvives)
{
    // 11 - 10 leaves 1 and the player lives; the next single point brings exactly 0, which already
    // counts as death.
    me().health = 11;
    client->damagelocalplayer(10, 0, nullptr);
    EXPECT_EQ(me().state, LIFE_ALIVE);
    EXPECT_EQ(me().health, 1);
    client->damagelocalplayer(1, -2, &me());
    EXPECT_EQ(me().state, LIFE_DEAD);
}

TEST_F(FpsPlayers, SuicideLowersFragsBeforeTheDeathMessage)
{
    client->cc.clientnum = 3;
    client->gameclock = 7000;
    me().armourtype = 1;
    me().armour = 30;
    me().velocity = vec3{1, 2, 3};
    me().ammo[GUN_ROCKET] = 9;
    // The actor -1 marks a suicide, yet the death message carries the player's own client number,
    // 3. It also reports the full 150 of damage, not the 120 left after armour, and the 20 points
    // below zero.
    std::string out = output([&] { client->damagelocalplayer(150, -1, &me()); });
    EXPECT_NE(out.find("you suicided!"), std::string::npos);
    // 150 hits, 30 absorbed: health 100 - 120 = -20.
    EXPECT_EQ(takemessages(), (messages{{MSG_FRAGS, -1}, {MSG_DIED, 3, 150, 20}}));
    EXPECT_EQ(me().frags, -1);
    EXPECT_EQ(me().state, LIFE_DEAD);
    EXPECT_EQ(me().lifesequence, 1);
    EXPECT_EQ(me().deaths, 1);
    EXPECT_FLOAT_EQ(me().roll, 60);
    // Full again while dead, still flying, the time of death kept.
    EXPECT_EQ(me().health, me().maxhealth);
    EXPECT_EQ(me().ammo[GUN_ROCKET], 0);
    EXPECT_FLOAT_EQ(me().velocity.z, 3);
    EXPECT_EQ(me().lastaction, 7000);
    // The copy must be taken before the loadout is reset: it still shows -20 health and nine
    // rockets, while the live player is already back to full health and none.
    EXPECT_EQ(client->deathcopy.health, -20);
    EXPECT_EQ(client->deathcopy.ammo[GUN_ROCKET], 9);
    EXPECT_EQ(client->deathcopy.gibamount, 20);
    EXPECT_TRUE(client->scores.shown);
}

TEST_F(FpsPlayers, DeathMessagesNameTheKiller)
{
    struct row
    {
        int mode;
        int actor;
        const char *myteam, *theirteam;
        const char *line;
    };
    // Equal team names make a teammate only in a team mode, so the same "red" pair reads
    // differently in modes 0 and 3. No player has number 40: the message complains, but the player
    // dies all the same.
    const row rows[] = {
        {0, 2, "red", "red", "you got fragged by bob"},
        {3, 2, "red", "blue", "you got fragged by bob"},
        {3, 2, "red", "red", "you got fragged by a teammate (bob)"},
        {0, 40, "", "", "illegal network message (clientnum)"},
    };
    for(const row &r : rows)
    {
        rebuild(r.mode);
        copyfixed(me().team, r.myteam);
        fpsplayer &bob = remote(2, vec3{0, 0, 0}, r.theirteam);
        copyfixed(bob.name, "bob");
        std::string out = output([&] { client->damagelocalplayer(200, r.actor, nullptr); });
        EXPECT_NE(out.find(r.line), std::string::npos) << out;
        EXPECT_EQ(me().state, LIFE_DEAD);
        messages m = takemessages();
        ASSERT_FALSE(m.empty());
        // Only the last message is compared, since others may come before it. 200 of damage on 100
        // health leaves 100 below zero.
        EXPECT_EQ(m.back(), (std::vector<int>{MSG_DIED, r.actor, 200, 100}));
    }
    rebuild(MODE_SP);
    // This monster is not put in the client's monster list, so its name has to come from the
    // pointer handed to the call.
    fpsmonster ogre(*client, 0, 0, M_HOME, 0, false);
    std::string out = output([&] { client->damagelocalplayer(200, -2, &ogre); });
    EXPECT_NE(out.find("you got killed by an ogre!"), std::string::npos);
}

TEST_F(FpsPlayers, NoDamageWhileDeadEditingOrInIntermission)
{
    for(int c = 0; c < 3; c++)
    {
        rebuild(0);
        if(c == 0) me().state = LIFE_DEAD;
        if(c == 1) editactive = true;
        if(c == 2) client->intermission = true;
        client->damagelocalplayer(50, 1, nullptr);
        EXPECT_EQ(me().health, 100) << c;
        // Cleared by hand, or editing would block the damage in the intermission case as well and
        // hide a failure there.
        editactive = false;
    }
}

TEST_F(FpsPlayers, LoadoutOfEveryMode)
{
    struct row
    {
        int mode, health, armour, armourtype, gun;
        int ammo[7];   // fist .. pistol; -1: a spawn gun's slot, not checked
    };
    const row rows[] = {
        {-2, 100, 0, 0, GUN_PISTOL, {1, 0, 0, 0, 0, 1, 80}},
        {-1, 100, 0, 0, GUN_PISTOL, {1, 0, 0, 0, 0, 1, 80}},
        {0, 100, 0, 0, GUN_PISTOL, {1, 0, 0, 0, 0, 1, 40}},
        {3, 100, 0, 0, GUN_PISTOL, {1, 0, 0, 0, 0, 1, 40}},
        {4, 1, 0, 0, GUN_RIFLE, {1, 0, 0, 0, 100, 0, 0}},
        {5, 1, 0, 0, GUN_RIFLE, {1, 0, 0, 0, 100, 0, 0}},
        {6, 100, 100, 1, GUN_CHAINGUN, {1, 20, 20, 10, 10, 20, 0}},
        {7, 100, 100, 1, GUN_CHAINGUN, {1, 20, 20, 10, 10, 20, 0}},
        {8, 1, 0, 0, GUN_RIFLE, {1, 0, 0, 0, 100, 0, 0}},
        {9, 1, 0, 0, GUN_RIFLE, {1, 0, 0, 0, 100, 0, 0}},
        {13, 100, 0, 0, GUN_PISTOL, {1, 0, 0, 0, 0, 1, 40}},
    };
    for(const row &r : rows)
    {
        SCOPED_TRACE(r.mode);
        rebuild(r.mode);
        fpsplayer &p = me();
        // Set before the reset because the loadout reads it: the rows with health 1 must ignore
        // it, the others must reach it.
        p.maxhealth = 100;
        client->resetplayerstate(&p);
        EXPECT_EQ(p.health, r.health);
        EXPECT_EQ(p.armour, r.armour);
        EXPECT_EQ(p.armourtype, r.armourtype);
        EXPECT_EQ(p.gunselect, r.gun);
        for(int g = 0; g < 7; g++) EXPECT_EQ(p.ammo[g], r.ammo[g]) << "gun " << g;
    }
    rebuild(-2);
    // A maximum other than 100 shows that the health is taken from maxhealth and is not a
    // constant.
    me().maxhealth = 130;
    client->resetplayerstate(&me());
    EXPECT_EQ(me().health, 130);
}

TEST_F(FpsPlayers, RandomLoadoutsGiveTwoDifferentGuns)
{
    // Indexed by gun, slot 0 unused. If guns 2 and 5 are drawn, slot 2 must hold 20 and slots 1, 3
    // and 4 nothing.
    const int twice[6] = {0, 20, 20, 10, 10, 20};   // chaingun halved
    for(int mode = 10; mode <= 12; mode++)
    {
        rebuild(mode);
        std::set<int> firsts;
        for(int i = 0; i < 300; i++)
        {
            fpsplayer &p = me();
            client->resetplayerstate(&p);
            int g1 = client->spawngun1, g2 = client->spawngun2;
            ASSERT_NE(g1, g2);
            ASSERT_GE(g1, 1);
            ASSERT_LE(g1, 5);
            ASSERT_GE(g2, 1);
            ASSERT_LE(g2, 5);
            firsts.insert(g1);
            EXPECT_EQ(p.gunselect, g1);
            EXPECT_EQ(p.ammo[GUN_PISTOL], 80);
            EXPECT_EQ(p.armour, 100);
            for(int g = 1; g <= 4; g++)
                EXPECT_EQ(p.ammo[g], g == g1 || g == g2 ? twice[g] : 0) << mode << " gun " << g;
            // Grenades stand apart from the loop above because everyone gets 5 of them; a player
            // who draws them as a spawn gun has 25.
            EXPECT_EQ(p.ammo[GUN_GRENADE], (g1 == GUN_GRENADE || g2 == GUN_GRENADE ? 20 : 0) + 5);
        }
        // Over 300 resets each of the five guns must come up first at least once, so neither end
        // of the range is left out.
        EXPECT_EQ(firsts.size(), 5u);
    }
}

TEST_F(FpsPlayers, SinglePlayerRespawnTakesArmourAndSomeAmmunition)
{
    rebuild(MODE_SP);
    me().armour = 50;
    me().ammo[GUN_SHOTGUN] = 30;
    me().ammo[GUN_ROCKET] = 4;
    me().ammo[GUN_CHAINGUN] = 7;
    me().ammo[GUN_RIFLE] = 100;
    me().ammo[GUN_PISTOL] = 3;
    // 300 is far more than 50 armour and full health can take. Death resets the live ammunition,
    // so the amounts checked below have to come from the copy kept at death.
    client->damagelocalplayer(300, -2, &me());
    std::string out = output([&] { client->tryrespawn(); });
    EXPECT_NE(out.find("You wasted another life! The monsters stole your armour and some ammo..."), std::string::npos);
    EXPECT_EQ(me().state, LIFE_ALIVE);
    EXPECT_EQ(me().armour, 0);
    // A third is kept, but not less than 5 unless there was less to begin with: 30 gives 10 and
    // 100 gives 33, 7 would give 2 and is raised to 5, and 4 stays 4. The pistol is not carried
    // over but starts again at 80.
    EXPECT_EQ(me().ammo[GUN_SHOTGUN], 10);
    EXPECT_EQ(me().ammo[GUN_ROCKET], 4);
    EXPECT_EQ(me().ammo[GUN_CHAINGUN], 5);
    EXPECT_EQ(me().ammo[GUN_RIFLE], 33);
    EXPECT_EQ(me().ammo[GUN_PISTOL], 80);
    EXPECT_FALSE(client->scores.shown);
}

TEST_F(FpsPlayers, RespawnRulesOfTheModes)
{
    // Capture: ten seconds after death.
    rebuild(MODE_CAPTURE);
    client->gameclock = 1000;
    client->damagelocalplayer(500, 1, nullptr);
    // 3.5 seconds after death 6.5 remain, and the line says 7.
    client->gameclock = 4500;
    std::string out = output([&] { client->tryrespawn(); });
    EXPECT_NE(out.find("you must wait 7 seconds before respawn!"), std::string::npos);
    EXPECT_EQ(me().state, LIFE_DEAD);
    // Exactly ten seconds after death is late enough.
    client->gameclock = 11000;
    client->tryrespawn();
    EXPECT_EQ(me().state, LIFE_ALIVE);

    // Arena: the round start revives.
    rebuild(8);
    client->damagelocalplayer(500, 1, nullptr);
    out = output([&] { client->tryrespawn(); });
    EXPECT_NE(out.find("waiting for new round to start..."), std::string::npos);
    EXPECT_EQ(me().state, LIFE_DEAD);

    // Invasion: ask the server to restart the map.
    rebuild(MODE_DMSP);
    copyfixed(client->mapname, "dungeon");
    // Set to another mode first, so that the check below proves tryrespawn changed it.
    client->nextmode = 0;
    client->damagelocalplayer(500, -2, &me());
    client->tryrespawn();
    EXPECT_EQ(client->nextmode, MODE_DMSP);
    EXPECT_STREQ(client->cc.mapvote, "dungeon");
    EXPECT_EQ(me().state, LIFE_DEAD);

    rebuild(MODE_DMSP);
    copyfixed(client->mapname, "dungeon");
    // A spectator may not ask for a new map, so the vote has to stay empty although mode, map and
    // death are as before.
    client->cc.spectator = true;
    client->cc.clientnum = 2;
    me().state = LIFE_DEAD;
    client->tryrespawn();
    EXPECT_STREQ(client->cc.mapvote, "");
}

TEST_F(FpsPlayers, CaptureSpawnPrefersTheSafestOwnBase)
{
    rebuild(MODE_CAPTURE);
    copyfixed(me().team, "red");
    int nearfirst = addentity(ENT_PLAYERSTART, 0, 0, 0);
    int nearsecond = addentity(ENT_PLAYERSTART, 500, 0, 0);
    int nearthird = addentity(ENT_PLAYERSTART, 900, 0, 0);
    // A base counts as attacked when its enemy name is not empty.
    auto base = [&](float x, const char *owner, const char *enemy) {
        clientbase &b = client->capture.bases.add();
        b.position = vec3{x, 0, 0};
        copyfixed(b.owner, owner);
        copyfixed(b.enemy, enemy);
    };
    // No base at all, and no red base.
    EXPECT_EQ(client->pickcapturespawn(&me()), -1);
    base(1000, "blue", "");
    EXPECT_EQ(client->pickcapturespawn(&me()), -1);
    // A red base under attack is taken only when nothing better exists.
    base(900, "red", "blue");
    // The start nearest to the chosen base is returned: the base at 900 leads to the start at 900.
    EXPECT_EQ(client->pickcapturespawn(&me()), nearthird);
    base(500, "red", "");
    EXPECT_EQ(client->pickcapturespawn(&me()), nearsecond);
    // The quiet base nearest the enemy wins.
    base(0, "red", "");
    // The quiet red bases at 500 and 0 lie 500 and 1000 from the blue one at 1000, so the new base
    // changes nothing. The base at 900 is closer still but under attack.
    EXPECT_EQ(client->pickcapturespawn(&me()), nearsecond);
    (void)nearfirst;

    // Without enemy bases no base qualifies by distance; only an attacked one.
    client->capture.bases.shrink(0);
    base(0, "red", "");
    EXPECT_EQ(client->pickcapturespawn(&me()), -1);
    base(500, "red", "blue");
    EXPECT_EQ(client->pickcapturespawn(&me()), nearsecond);
}

TEST_F(FpsPlayers, RepammoFindsATeammateUnderTheCrosshair)
{
    rebuild(MODE_CAPTURE);
    client->spawngun1 = 2;
    client->spawngun2 = 5;
    copyfixed(me().team, "red");
    fpsplayer &mate = remote(3, vec3{532, 512, 512}, "red");
    copyfixed(mate.name, "ann");
    // The aim runs along x, and the teammate at 532 stands on that line.
    crosshairpos = vec3{600, 512, 512};
    std::string out = output([&] { runscript("repammo"); });
    EXPECT_NE(out.find("replenished ann's ammo"), std::string::npos);
    // The message names the teammate and carries the sender's two spawn guns.
    EXPECT_EQ(takemessages(), (messages{{MSG_REPAMMO, 3, 2, 5}}));

    struct row
    {
        const char *team;
        float x;
    };
    // Each row breaks one condition: first the team at a good place, then the distance with the
    // right team.
    for(row r : {row{"blue", 532}, row{"red", 560}})
    {
        copyfixed(mate.team, r.team);
        mate.position.x = r.x;
        out = output([&] { runscript("repammo"); });
        EXPECT_NE(out.find("no teammate in range"), std::string::npos) << r.team;
        EXPECT_TRUE(takemessages().empty());
    }
    // Team and distance are right again, but the aim now runs along y and misses the teammate.
    crosshairpos = vec3{512, 600, 512};
    mate.position.x = 532;
    copyfixed(mate.team, "red");
    out = output([&] { runscript("repammo"); });
    EXPECT_NE(out.find("no teammate in range"), std::string::npos);
    crosshairpos = vec3{0, 0, 0};
}

TEST_F(FpsPlayers, ReplenishedAmmunitionSkipsSpawnGunsOutsideTheTable)
{
    rebuild(MODE_CAPTURE);
    struct row
    {
        int spawn1, spawn2, g1, g2;
        int shotgun, rockets;
    };
    // Only the player's own spawn guns are filled, and only if they are not among the two guns
    // passed in. In the second row the shotgun is on both sides, so it stays at 3 while the
    // rockets rise to 10. The values -7 and 99 must be turned away before they index the table.
    const row rows[] = {
        {GUN_SHOTGUN, GUN_ROCKET, GUN_CHAINGUN, GUN_RIFLE, 20, 10},
        {GUN_SHOTGUN, GUN_ROCKET, GUN_SHOTGUN, GUN_RIFLE, 3, 10},
        {0, 0, 1, 2, 3, 3},    // no loadout yet: nothing is a table row
        {-7, 99, 1, 2, 3, 3},
    };
    for(const row &r : rows)
    {
        client->spawngun1 = r.spawn1;
        client->spawngun2 = r.spawn2;
        me().ammo[GUN_SHOTGUN] = 3;
        me().ammo[GUN_ROCKET] = 3;
        client->capture.replenishammo(r.g1, r.g2);
        EXPECT_EQ(me().ammo[GUN_SHOTGUN], r.shotgun) << r.spawn1;
        EXPECT_EQ(me().ammo[GUN_ROCKET], r.rockets) << r.spawn1;
    }
    me().ammo[GUN_SHOTGUN] = 50;
    client->spawngun1 = GUN_SHOTGUN;
    // Replenishing raises ammunition to the loadout amount, 3 to 20 and not to 23, so 50 shells
    // must not be cut back to 20.
    client->capture.replenishammo(0, 0);
    EXPECT_EQ(me().ammo[GUN_SHOTGUN], 50);
}

TEST_F(FpsPlayers, PeerNamesArePrintedAsText)
{
    fpsplayer &peer = remote(4, vec3{0, 0, 0});
    // A name made of format directives: it must reach the output as an argument, because as part
    // of the format string it would make the formatter look for arguments that do not exist.
    copyfixed(peer.name, "%s%n%x");
    std::string out = output([&] { client->damagelocalplayer(500, 4, nullptr); });
    EXPECT_NE(out.find("you got fragged by %s%n%x"), std::string::npos);
}
