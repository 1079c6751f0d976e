// Monster construction, pain, anger and death, the sleeping monsters'
// notice rule, the attack decision, the map reset and the invasion.
#include <gtest/gtest.h>

#include <cmath>

#include "support/fpsclientrig.h"

#include "shared/command.h"
#include "games/fps/protocol.h"

// Drives the monster code of a rig client by direct calls and reads the resulting state back. A
// test places monsters with spawn(), sets the clock, the random seed or the player's position by
// hand, then calls monsterpain, monsterthink or resetmonsters, or runs whole frames. spawn() adds
// to the list of the client as it stands, so a rebuild has to come before it, and the player's
// position is set after the rebuild too. Random decisions are checked by drawing the number first
// and then seeding again, so that the tested call meets the same draw.
struct FpsMonsters : fpsclienttest
{
    void SetUp() override
    {
        fpsclienttest::SetUp();
        rebuild(MODE_SP);
    }
    // The position is set only after construction, so the constructor never sees it. The list then
    // holds the same pointer that the test gets back, and the tests do not delete it.
    fpsmonster *spawn(int type, const vec3 &at, int state = M_HOME)
    {
        fpsmonster *m = new fpsmonster(*client, type, 0, state, 0, false);
        m->position = at;
        client->monsters.monsters.add(m);
        return m;
    }
};

TEST_F(FpsMonsters, ConstructionFollowsTheTable)
{
    fpsmonster *rat = spawn(2, vec3{0, 0, 0});
    EXPECT_NEAR(rat->radius, 5.74f, 1e-4f);
    EXPECT_NEAR(rat->eyeheight, 11.2f, 1e-4f);
    EXPECT_NEAR(rat->aboveeye, 9.8f, 1e-4f);
    EXPECT_FLOAT_EQ(rat->maxspeed, 52);
    EXPECT_EQ(rat->health, 120);
    EXPECT_EQ(rat->weight, 115);
    EXPECT_EQ(rat->gunselect, GUN_SHOTGUN);
    EXPECT_EQ(rat->ammo[GUN_BITE], 10000);
    EXPECT_EQ(rat->kind, BODY_MONSTER);
    EXPECT_EQ(rat->enemy, &me());
    EXPECT_STREQ(rat->name, "ratamahatta");

    fpsmonster *odd = nullptr;
    // Type 9 has no row in the table. Construction must warn and fall back to type 0 instead of
    // reading past the end.
    std::string out = output([&] { odd = spawn(9, vec3{0, 0, 0}); });
    EXPECT_NE(out.find("warning: unknown monster in spawn: 9"), std::string::npos);
    EXPECT_EQ(odd->monstertype, 0);
    EXPECT_STREQ(odd->name, "an ogre");
}

TEST_F(FpsMonsters, PainPauseBySkill)
{
    fpsmonster *ogre = spawn(0, vec3{0, 0, 0});
    client->gameclock = 5000;
    // The first seeding reads the number that monsterpain will draw, the second rewinds the
    // generator. This holds only while that draw is the first one monsterpain makes and has the
    // same bound of 201.
    seedrandom(77);
    int r = randombelow(201);
    seedrandom(77);
    client->monsters.monsterpain(ogre, 10, &me());
    EXPECT_EQ(ogre->aistate, M_PAIN);
    // With r from 0 to 200 the pause ends between 5845 and 6045 on a clock of 5000.
    EXPECT_EQ(ogre->nexttrigger, 5000 + 1040 + r - 3 * 65);
    EXPECT_EQ(ogre->health, 90);
    EXPECT_TRUE(client->monsters.alert);
}

TEST_F(FpsMonsters, AngerAndLoyalty)
{
    struct row
    {
        int attackertype;
        int hitsuntilturn;
    };
    // An attacker of the goblin's own type 7 is forgiven three times and becomes the enemy on the
    // fourth hit; one of another type already on the second.
    for(row r : {row{7, 4}, row{0, 2}})
    {
        rebuild(MODE_SP);
        fpsmonster *goblin = spawn(7, vec3{0, 0, 0});
        fpsmonster *attacker = spawn(r.attackertype, vec3{50, 0, 0});
        // Plenty of health, so that no hit can end the row by killing the goblin.
        goblin->health = 10000;
        for(int hit = 1; hit <= r.hitsuntilturn; hit++)
        {
            client->monsters.monsterpain(goblin, 1, attacker);
            // Comparing two booleans also fails when the goblin turns too early: for the ogre, hit
            // 1 must give false and hit 2 true.
            EXPECT_EQ(goblin->enemy == attacker, hit == r.hitsuntilturn) << r.attackertype << " hit " << hit;
        }
    }
    // Its own splash never makes a monster its own enemy.
    fpsmonster *bauul = spawn(4, vec3{0, 0, 0});
    for(int i = 0; i < 20; i++) client->monsters.monsterpain(bauul, 1, bauul);
    EXPECT_EQ(bauul->anger, 0);
    EXPECT_EQ(bauul->enemy, &me());
    bauul->position = me().position;
    bauul->pitch = 12;
    client->monsters.monsterthink(bauul, 10);
    EXPECT_FLOAT_EQ(bauul->pitch, 12);   // no direction to its enemy: the pitch stays
    // Monster and enemy share one point, so a direction divided by its zero length would give a
    // yaw that is not a number.
    EXPECT_TRUE(std::isfinite(bauul->yaw));
}

TEST_F(FpsMonsters, SleepersNoticeByDistanceAndAngle)
{
    struct row
    {
        float dist;
        float yaw;    // the player lies at yaw 0 from the monster
        int alert;    // 0 none, 1 near the monster, 2 far from it
        bool notices;
    };
    // Pairs of rows enclose the widest angle that is still noticed, which shrinks with distance:
    // at 63 it lies between 130 and 140 degrees, at 500 between 5 and 15. At 31 even a player
    // straight behind is noticed. The last three rows keep the player behind at 100, so only the
    // alert can wake the monster.
    const row rows[] = {
        {31, 180, 0, true},  {63, 130, 0, true},   {63, 140, 0, false}, {100, 80, 0, true},
        {100, 100, 0, false}, {200, 40, 0, true},  {200, 50, 0, false}, {500, 5, 0, true},
        {500, 15, 0, false}, {100, 180, 0, false}, {100, 180, 1, true}, {100, 180, 2, false},
    };
    for(const row &r : rows)
    {
        rebuild(MODE_SP);
        me().position = vec3{500, 500 - r.dist, 500};
        fpsmonster *m = spawn(0, vec3{500, 500, 500}, M_SLEEP);
        // Both angles are set, so that no pending turn moves the monster away from the angle of
        // the row.
        m->yaw = m->targetyaw = r.yaw;
        if(r.alert)
        {
            client->monsters.alert = true;
            // The alert point lies 20 units from the monster in the near case and 200 in the far
            // one.
            client->monsters.alertpoint = vec3{500, r.alert == 1 ? 520.0f : 700.0f, 500};
        }
        client->monsters.monsterthink(m, 10);
        EXPECT_EQ(m->aistate == M_HOME, r.notices) << r.dist << " " << r.yaw << " " << r.alert;
    }
    // Nobody wakes while the player edits.
    rebuild(MODE_SP);
    fpsmonster *m = spawn(0, vec3{500, 500, 500}, M_SLEEP);
    // Ten units is nearer than the 31 that wakes a sleeper at any angle, so only editing can keep
    // this one asleep.
    me().position = vec3{500, 490, 500};
    editactive = true;
    client->monsters.monsterthink(m, 10);
    EXPECT_EQ(m->aistate, M_SLEEP);
}

TEST_F(FpsMonsters, AttackChanceByDistanceAndGun)
{
    // At distance 300: one in 26 for the rifle, one in 6 (capped) otherwise.
    struct row
    {
        int type;
        int n;
    };
    for(row r : {row{3, 26}, row{1, 6}})
    {
        int aims = 0;
        for(unsigned int i = 1; i <= 200; i++)
        {
            unsigned int seed = i * 7919u;
            rebuild(MODE_SP);
            me().position = vec3{500, 200, 500};
            fpsmonster *m = spawn(r.type, vec3{500, 500, 500});
            // A trigger time already past, so the monster decides in this very call instead of
            // waiting.
            m->nexttrigger = -1;
            seedrandom(seed);
            // The monster attacks when its draw is 0. The prediction needs the same bound, 26 or
            // 6, and the same place in the random sequence as the draw in monsterthink.
            bool predicted = randombelow(r.n) == 0;
            seedrandom(seed);
            client->monsters.monsterthink(m, 10);
            ASSERT_EQ(m->aistate == M_AIMING, predicted) << r.type << " seed " << seed;
            aims += predicted;
        }
        // If no seed predicted an attack, the comparisons above would pass without an attack ever
        // being seen.
        EXPECT_GT(aims, 0) << r.type;
    }
}

TEST_F(FpsMonsters, AimingMonsterFiresAtItsTarget)
{
    fpsmonster *rhino = spawn(1, vec3{500, 500, 500}, M_AIMING);
    rhino->attacktarget = me().position;
    rhino->nexttrigger = -1;
    me().position = vec3{500, 450, 505};
    rhino->attacktarget = vec3{500, 450, 500};
    client->gameclock = 100;
    client->monsters.monsterthink(rhino, 10);
    EXPECT_EQ(rhino->aistate, M_ATTACKING);
    EXPECT_EQ(rhino->lastaction, 100);
    EXPECT_EQ(rhino->ammo[GUN_CHAINGUN], 9999);
    EXPECT_TRUE(takemessages().empty());   // monsters send no shots
}

TEST_F(FpsMonsters, KillsCountAndAnnounceTheLastFew)
{
    struct row
    {
        int killedbefore;
        const char *line;   // null: no remaining-monsters line
    };
    for(row r : {row{1, nullptr}, row{3, "only 4 monster(s) remaining"}, row{6, "only 1 monster(s) remaining"},
                 row{7, nullptr}})
    {
        // The counters are set by hand, so one spawned monster can stand for any moment of a map
        // of eight.
        client->monsters.total = 8;
        client->monsters.killed = r.killedbefore;
        fpsmonster *m = spawn(5, vec3{0, 0, 0});
        std::string out = output([&] { client->monsters.monsterpain(m, 500, &me()); });
        EXPECT_EQ(m->state, LIFE_DEAD);
        // The hit of 500 takes the 50 health of type 5 down to -450, and the excess becomes the
        // gib amount.
        EXPECT_EQ(m->gibamount, 450);
        EXPECT_EQ(client->monsters.killed, r.killedbefore + 1);
        EXPECT_EQ(client->monsters.remain, 8 - r.killedbefore - 1);
        // The rows share one player without a reset, yet the frags go from 4 to 7 between the
        // second and third: they follow the kill counter and are not counted up by one.
        EXPECT_EQ(me().frags, r.killedbefore + 1);
        if(r.line) { EXPECT_NE(out.find(r.line), std::string::npos) << out; }
        else { EXPECT_EQ(out.find("remaining"), std::string::npos) << out; }
        // A corpse hit again is not killed twice.
        client->monsters.monsterpain(m, 500, &me());
        EXPECT_EQ(client->monsters.killed, r.killedbefore + 1);
    }
}

TEST_F(FpsMonsters, MapResetCreatesTheSleepersOfTheMap)
{
    // The last two numbers are the yaw and the monster type. The shells between the two monsters
    // must be skipped, and the unknown type 12 still yields a sleeper, of type 0, that counts in
    // the total.
    addentity(ENT_MONSTER, 100, 200, 300, 90, 3);
    addentity(ENT_SHELLS, 0, 0, 0);
    addentity(ENT_MONSTER, 400, 200, 300, 45, 12);
    std::string out = output([&] { client->monsters.resetmonsters(true); });
    growarray<fpsmonster *> &list = client->monsters.monsters;
    ASSERT_EQ(list.length(), 2);
    EXPECT_EQ(list[0]->monstertype, 3);
    EXPECT_FLOAT_EQ(list[0]->yaw, 90);
    EXPECT_EQ(list[0]->aistate, M_SLEEP);
    EXPECT_FLOAT_EQ(list[0]->position.x, 100);
    EXPECT_EQ(list[0]->move, 0);
    EXPECT_EQ(list[1]->monstertype, 0);
    EXPECT_NE(out.find("unknown monster in spawn: 12"), std::string::npos);
    EXPECT_EQ(client->monsters.total, 2);
    EXPECT_EQ(client->monsters.spawnremain, 0);
}

TEST_F(FpsMonsters, InvasionSpawnsOnePerSecondAfterTenSeconds)
{
    rebuild(MODE_DMSP);
    client->gameclock = 0;
    client->onmapstart("field");
    int weights[NUMMONSTERTYPES] = {0};
    std::string out = output([&] {
        // Exactly ten seconds is still too early, one millisecond more brings the first monster.
        // At 10800 less than a second has passed since then, so the count stays at 1.
        frame(10, 10000);
        EXPECT_EQ(client->monsters.monsters.length(), 0);
        frame(10, 10001);
        EXPECT_EQ(client->monsters.monsters.length(), 1);
        frame(10, 10800);
        EXPECT_EQ(client->monsters.monsters.length(), 1);
        // Steps of 1001 keep each frame more than a second after the last spawn. The 49 frames
        // offer more chances than the 29 monsters still due, so the total of 30 shows that
        // spawning stops.
        for(int t = 11002; t < 60000; t += 1001) frame(10, t);
    });
    growarray<fpsmonster *> &list = client->monsters.monsters;
    EXPECT_EQ(list.length(), 30);
    EXPECT_EQ(client->monsters.spawnremain, 0);
    size_t first = out.find("The invasion has begun!");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(out.find("The invasion has begun!", first + 1), std::string::npos);
    for(fpsmonster *m : list)
    {
        ASSERT_GE(m->monstertype, 0);
        ASSERT_LT(m->monstertype, NUMMONSTERTYPES);
        weights[m->monstertype]++;
    }
    EXPECT_GT(weights[0] + weights[5], weights[2]);   // the two weight-3 types outnumber a weight-1 one
}

TEST_F(FpsMonsters, ClearingTheMapIsReportedOnce)
{
    client->monsters.total = 2;
    client->monsters.killed = 2;
    std::string out = output([&] {
        frame(10, 100);
        frame(10, 120);
    });
    size_t first = out.find("you have cleared the map!");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(out.find("you have cleared the map!", first + 1), std::string::npos);
    EXPECT_EQ(takemessagetypes(), std::vector<int>{MSG_MAPEND});
    // Both frames together sent a single message, and the total of 0 leaves no finished map to
    // report again.
    EXPECT_EQ(client->monsters.total, 0);
}
