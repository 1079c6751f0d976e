// Firing, gun choice, hits and pushes, gibs, and the flight of projectiles
// and grenades with their explosions.
#include <gtest/gtest.h>

#include <cmath>

#include "support/fpsclientrig.h"
#include "support/worldfixture.h"

#include "shared/command.h"
#include "games/fps/protocol.h"

// Each test sets up a small scene through the fixture, calls the client's weapon code directly and
// then checks the messages queued for the server together with the state left in players,
// projectile slots and the bouncer list. Positions, speeds and step times are chosen so that the
// expected ranges, damage and pushes can be worked out by hand. takemessages() is called after the
// action under test, and also before it where earlier messages would spoil a count. Several tests
// loop over a table of rows and rebuild the client or clear the list for each row, so that no row
// inherits state from the one before.
typedef fpsclienttest FpsWeapons;
// A message is a row of numbers with its type first. In a damage message the target's client
// number follows, then the damage, and the last three numbers are the push.
typedef std::vector<std::vector<int>> messages;

// Keeps the messages in the order they were sent; the emptiness test must come before m[0] is
// read.
static messages oftype(const messages &all, int type)
{
    messages out;
    for(const std::vector<int> &m : all)
        if(!m.empty() && m[0] == type) out.push_back(m);
    return out;
}

// Catches the NaN or infinity that scaling a zero-length vector to unit length would leave behind.
static bool finite(const vec3 &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The local player, ready to fire gun at the clock's current time.
static void arm(fpsplayer &p, int gun, int ammo)
{
    p.gunselect = gun;
    p.ammo[gun] = ammo;
    p.attacking = true;
    // No wait is left, and the last action lies far in the past, so a delay from an earlier shot
    // cannot hold this one back.
    p.gunwait = 0;
    p.lastaction = -100000;
}

TEST_F(FpsWeapons, EmptyGunClicksWaitsAndSwitches)
{
    struct row
    {
        int selected;
        std::vector<int> loaded;
        int expected;
    };
    // The first two rows fix the order of preference: rocket before shotgun, and shotgun before
    // rifle. With nothing loaded the fist is chosen, as it needs no rounds.
    const row rows[] = {
        {GUN_PISTOL, {GUN_ROCKET, GUN_SHOTGUN}, GUN_ROCKET},
        {GUN_PISTOL, {GUN_SHOTGUN, GUN_RIFLE}, GUN_SHOTGUN},
        {GUN_PISTOL, {GUN_GRENADE}, GUN_GRENADE},
        {GUN_CHAINGUN, {GUN_PISTOL}, GUN_PISTOL},
        {GUN_PISTOL, {}, GUN_FIST},
    };
    for(const row &r : rows)
    {
        rebuild(0);
        // Every gun is emptied first, so that only the row's own guns can be picked.
        for(int &a : me().ammo) a = 0;
        for(int g : r.loaded) me().ammo[g] = 5;
        arm(me(), r.selected, 0);
        client->weapons.fireweapon(&me(), vec3{600, 512, 512});
        EXPECT_EQ(me().gunselect, r.expected) << r.selected;
        EXPECT_EQ(me().gunwait, 600);
        // The empty click must not count as an attack: no gun is recorded and no shot is sent,
        // though the 600 ms wait still applies.
        EXPECT_EQ(me().lastattackgun, -1);
        messages m = takemessages();
        EXPECT_EQ(oftype(m, MSG_SHOT).size(), 0u);
        // Only the first and last messages are fixed here; whatever the gun switch sends may stand
        // between them.
        EXPECT_EQ(m.front(), (std::vector<int>{MSG_SOUND, 15}));
        EXPECT_EQ(m.back(), (std::vector<int>{MSG_SOUND, 8}));
    }
}

TEST_F(FpsWeapons, WeaponCommandChoosesTheFirstLoadedGun)
{
    struct row
    {
        const char *script;
        int expected;
        bool changed;
    };
    // The words are tried from left to right, and the first gun that has rounds wins. A number out
    // of range, such as 11 or -2, leaves the gun alone, even when a loaded gun stands before it as
    // in "1 -2".
    const row rows[] = {
        {"weapon 1 3", GUN_SHOTGUN, true},
        {"weapon 4 3", GUN_ROCKET, true},     // no rifle rounds
        {"weapon \"\" 3", GUN_ROCKET, true},  // an empty word is -1
        {"weapon 9", GUN_ROCKET, true},       // nothing for gun 9: the automatic choice
        {"weapon 11", GUN_PISTOL, false},
        {"weapon 1 -2", GUN_PISTOL, false},
        {"weapon 6", GUN_ROCKET, true},       // the selected gun is skipped
    };
    for(const row &r : rows)
    {
        rebuild(0);
        me().ammo[GUN_SHOTGUN] = 5;
        me().ammo[GUN_ROCKET] = 5;
        runscript(r.script);
        EXPECT_EQ(me().gunselect, r.expected) << r.script;
        // A switch sends exactly one message; a refused command sends nothing.
        EXPECT_EQ(takemessages().size(), r.changed ? 1u : 0u) << r.script;
    }
}

TEST_F(FpsWeapons, ShotRangesOfFistRifleAndFarTargets)
{
    struct row
    {
        int gun;
        int extent;
        bool wall;   // the root octant beyond x 1024 (low y and z) solid
        float targetx;
        float endx;
    };
    // The shooter stands at x 512, so the fist ends at 512 + 12 = 524 and the longest rifle ray at
    // 512 + 1024 = 1536.
    const row rows[] = {
        {GUN_FIST, 1024, false, 712, 524},      // a blow reaches 12 units whatever the target
        {GUN_RIFLE, 1024, false, 800, 800},     // hits the target point
        {GUN_RIFLE, 2048, true, 3000, 1024},    // stops at the first wall
        {GUN_RIFLE, 4096, false, 3000, 1536},   // beyond 1024 units: ends 1024 out
    };
    for(const row &r : rows)
    {
        rebuild(0);
        newworld(r.extent, emptyedges);
        // Child 1 of the root is the upper half in x and the lower half in y and z. In a world of
        // 2048 it starts at x 1024, which is where the ray must stop.
        if(r.wall) setedges(octreeroot[1], solidedges);
        arm(me(), r.gun, 3);
        // The target is at the muzzle's height, 0.8 below the position, so the ray is level and
        // its end in x shows its whole length.
        client->weapons.fireweapon(&me(), vec3{r.targetx, 512, 511.2f});
        messages shots = oftype(takemessages(), MSG_SHOT);
        ASSERT_EQ(shots.size(), 1u);
        // Shot messages carry coordinates in sixteenths of a unit, hence the division and a
        // tolerance of one such step.
        EXPECT_NEAR(shots[0][5] / 16.0f, r.endx, 1.0f / 16) << r.gun << " " << r.targetx;
        EXPECT_EQ(me().ammo[r.gun], r.gun == GUN_FIST ? 3 : 2);
        EXPECT_EQ(me().gunwait, guntable[r.gun].attackdelay);
    }
    // The last row leaves a world of 4096, so the 1024 one is put back.
    newworld(1024, emptyedges);
}

TEST_F(FpsWeapons, QuadAndMonsterDamage)
{
    remote(0, vec3{600, 512, 512});
    arm(me(), GUN_RIFLE, 5);
    me().quadmillis = 5000;
    client->gameclock = 1000;
    client->weapons.fireweapon(&me(), vec3{600, 512, 506});
    messages m = takemessages();
    ASSERT_EQ(oftype(m, MSG_DAMAGE).size(), 1u);
    EXPECT_EQ(oftype(m, MSG_DAMAGE)[0][2], 400);
    EXPECT_EQ(oftype(m, MSG_SHOT).size(), 1u);
    EXPECT_EQ(oftype(m, MSG_SOUND), (messages{{MSG_SOUND, 12}}));
    EXPECT_EQ(me().damagedealt, 400);
    EXPECT_EQ(me().damagefired, 400);

    rebuild(MODE_SP);
    fpsmonster *slith = new fpsmonster(*client, 3, 0, M_AIMING, 0, false);
    client->monsters.monsters.add(slith);
    slith->position = vec3{600, 512, 512};
    me().position = vec3{512, 512, 512};
    slith->attacking = true;
    client->weapons.fireweapon(slith, vec3{512, 512, 506});
    // A monster's hit is taken from the local player's health at once, and its shot is not
    // announced to the server.
    EXPECT_EQ(me().health, 75);
    EXPECT_TRUE(oftype(takemessages(), MSG_SHOT).empty());
}

TEST_F(FpsWeapons, ShotgunHitsEachTargetOnce)
{
    remote(0, vec3{540, 512, 512});
    arm(me(), GUN_SHOTGUN, 5);
    client->weapons.fireweapon(&me(), vec3{540, 512, 506});
    messages damage = oftype(takemessages(), MSG_DAMAGE);
    // All rays that strike one body are added up into a single damage message, not sent one by
    // one.
    ASSERT_EQ(damage.size(), 1u);
    EXPECT_EQ(damage[0][1], 0);
    EXPECT_EQ(damage[0][2], 200);
    EXPECT_EQ(me().damagefired, 200);
    // The ray ends are pulled back to the target.
    for(const vec3 &end : client->weapons.sg) EXPECT_NEAR(vdistance(end, vec3{512, 512, 511.2f}), 28, 0.01f);
}

TEST_F(FpsWeapons, PushLengthsByTargetKind)
{
    rebuild(MODE_SP);
    fpsmonster *rhino = new fpsmonster(*client, 1, 0, M_HOME, 0, false);
    client->monsters.monsters.add(rhino);
    fpsplayer &other = remote(0, vec3{0, 0, 0});
    // The rhino's expected pushes below hold for this weight.
    rhino->weight = 100;
    struct row
    {
        fpsplayer *target;
        bool splash;
        float length;
    };
    const row rows[] = {{&me(), false, 80}, {&me(), true, 400}, {rhino, false, 80}, {rhino, true, 240}};
    for(const row &r : rows)
    {
        r.target->velocity = vec3{0, 0, 0};
        // Enough health to survive 100 damage, since each target is hit in two rows.
        r.target->health = r.target->maxhealth = 1000;
        // applyhit scales the caller's vector in place into the final push, so each row needs a
        // fresh unit direction.
        vec3 dir = {0, 1, 0};
        client->weapons.applyhit(-1, 100, r.target, &other, dir, r.splash);
        EXPECT_FLOAT_EQ(r.target->velocity.y, r.length) << r.splash;
        EXPECT_FLOAT_EQ(dir.y, r.length);
    }
    vec3 dir = {1, 0, 0};
    client->weapons.applyhit(0, 100, &other, &me(), dir, true);
    EXPECT_EQ(oftype(takemessages(), MSG_DAMAGE), (messages{{MSG_DAMAGE, 0, 100, 0, 160, 0, 0}}));
    EXPECT_FLOAT_EQ(other.velocity.x, 0);   // its own client applies the push
}

TEST_F(FpsWeapons, GibsByGibAmountClampedForHostileCounts)
{
    struct row
    {
        int gibamount;
        int gibs;
    };
    // Gibs number gibamount / 25 + 1, with none for an amount of 0: 24 gives 1, 25 gives 2 and 800
    // gives 800 / 25 + 1 = 33. Two billion must also stop at 33, or a bad count would flood the
    // list.
    for(row r : {row{0, 0}, row{24, 1}, row{25, 2}, row{800, 33}, row{2000000000, 33}})
    {
        rebuild(0);
        fpsplayer &victim = remote(1, vec3{500, 500, 500});
        victim.gibamount = r.gibamount;
        // The damage is huge as well, so the gibs' velocities are checked for staying finite.
        client->weapons.showdamage(vec3{500, 500, 505}, 2000000000, vec3{10, 0, 0}, &victim);
        ASSERT_EQ(client->weapons.bouncers.length(), r.gibs) << r.gibamount;
        for(const bouncingobj &b : client->weapons.bouncers)
        {
            EXPECT_EQ(b.bouncekind, BOUNCE_GIB);
            EXPECT_GE(b.lifeleft, 2000);
            EXPECT_LT(b.lifeleft, 3000);
            EXPECT_TRUE(finite(b.velocity));
        }
    }
}

TEST_F(FpsWeapons, ZeroDirectionsPushNothing)
{
    // A target at the muzzle.
    arm(me(), GUN_PISTOL, 5);
    me().velocity = vec3{0, 0, 0};
    vec3 muzzle = me().position;
    muzzle.z -= 0.8f;
    // Muzzle and target coincide, so the shot's direction has length zero.
    client->weapons.fireweapon(&me(), muzzle);
    EXPECT_TRUE(finite(me().velocity));
    EXPECT_TRUE(finite(me().position));
    // An explosion right at a body's centre.
    fpsplayer &other = remote(0, vec3{300, 300, 300});
    takemessages();
    client->weapons.explodeat(true, &me(), bodycentre(other), nullptr, 120, GUN_ROCKET);
    messages damage = oftype(takemessages(), MSG_DAMAGE);
    ASSERT_EQ(damage.size(), 1u);
    // At distance zero the damage is the full 120, and the push is zero in all three axes.
    EXPECT_EQ(damage[0], (std::vector<int>{MSG_DAMAGE, 0, 120, 0, 0, 0, 0}));
}

TEST_F(FpsWeapons, ProjectileStepsAndArrival)
{
    rebuild(MODE_SP);
    fpsmonster *bauul = new fpsmonster(*client, 4, 0, M_HOME, 0, false);
    bauul->position = vec3{100, 100, 100};
    client->monsters.monsters.add(bauul);
    client->weapons.showshot(GUN_ROCKET, vec3{200, 200, 200}, vec3{360, 200, 200}, &me(), false);
    client->weapons.showshot(GUN_ROCKET, vec3{200, 300, 200}, vec3{360, 300, 200}, bauul, false);
    projectileslot &mine = client->weapons.projs[0], &its = client->weapons.projs[1];
    ASSERT_TRUE(mine.inuse && its.inuse);
    EXPECT_FLOAT_EQ(mine.speed, 320);
    EXPECT_FLOAT_EQ(its.speed, 160);
    // In 50 ms the player's rocket covers 320 * 0.05 = 16 units and the monster's, at half the
    // speed, 8.
    client->weapons.moveprojectiles(50);
    EXPECT_FLOAT_EQ(mine.position.x, 216);
    EXPECT_FLOAT_EQ(its.position.x, 208);
    // A second at this speed would be 320 units with only 144 left, so the rocket must stop on its
    // target and not pass it.
    client->weapons.moveprojectiles(1000);
    EXPECT_FLOAT_EQ(mine.position.x, 360);
    EXPECT_FLOAT_EQ(mine.position.y, 200);
}

TEST_F(FpsWeapons, FullSlotsLaunchNothing)
{
    // Five launches more than there are slots; the extra ones must be dropped without harm.
    for(int i = 0; i < maxprojectiles + 5; i++)
        client->weapons.showshot(GUN_ROCKET, vec3{200, 200, 200}, vec3{360, 200, 200}, &me(), false);
    EXPECT_EQ(client->weapons.freeprojectiles(), 0);
}

TEST_F(FpsWeapons, DirectRocketHitLeavesTheTargetOutOfTheSplash)
{
    me().position = vec3{500, 512, 512};
    remote(0, vec3{520, 512, 512});
    projectileslot &p = client->weapons.projs[0];
    // A step of 50 ms takes the rocket from x 505 to 521, past the body at 520, and it bursts
    // there.
    p.position = vec3{505, 512, 509};
    p.target = vec3{600, 512, 509};
    p.speed = 320;
    p.owner = &me();
    p.gun = GUN_ROCKET;
    p.inuse = p.local = true;
    client->weapons.moveprojectiles(50);
    EXPECT_FALSE(p.inuse);
    messages damage = oftype(takemessages(), MSG_DAMAGE);
    // One message only: a second one would mean that the body hit directly was also given splash
    // damage.
    ASSERT_EQ(damage.size(), 1u);
    EXPECT_EQ(damage[0][2], 120);
    // The owner gets half of its scaled splash.
    float d = vdistance(bodycentre(me()), vec3{521, 512, 509});
    // The blast radius is 40 and the owner's distance is divided by 1.5, so its damage fades out
    // at 60. At a distance of 30 it would be 120 * (1 - 0.5) = 60, halved to 30.
    int expected = int(120 * (1 - d / 1.5f / 40)) / 2;
    EXPECT_EQ(me().health, 100 - expected);
}

TEST_F(FpsWeapons, OneRocketStepCanHitSeveralBodies)
{
    remote(0, vec3{520, 512, 512});
    remote(1, vec3{520, 514, 512});
    projectileslot &p = client->weapons.projs[0];
    p.position = vec3{505, 512, 509};
    p.target = vec3{600, 512, 509};
    p.speed = 320;
    p.owner = &me();
    p.gun = GUN_ROCKET;
    p.inuse = p.local = true;
    // The owner is moved well outside the blast.
    me().position = vec3{300, 300, 300};
    client->weapons.moveprojectiles(50);
    int direct[2] = {0, 0};
    // Only messages with the full 120 count as direct hits; splash on the other body may add
    // weaker ones.
    for(const std::vector<int> &m : oftype(takemessages(), MSG_DAMAGE))
        if(m[2] == 120) direct[m[1]]++;
    EXPECT_EQ(direct[0], 1);
    EXPECT_EQ(direct[1], 1);
}

TEST_F(FpsWeapons, GrenadeFallOffAndLife)
{
    fpsplayer &other = remote(0, vec3{530, 512, 519.5f});   // centre 30 from the grenade
    me().position = vec3{100, 100, 100};
    struct row
    {
        bool local;
        int life;
        size_t hits;
    };
    // A grenade that is not local ends without dealing damage, as its owner's client reports the
    // hits. The row that outlives the step comes last because the checks after the loop read its
    // grenade.
    for(row r : {row{true, 15, 1}, row{false, 15, 0}, row{true, 100, 0}})
    {
        client->weapons.bouncers.shrink(0);
        bouncingobj &g = client->weapons.bouncers.add();
        g.position = vec3{500, 512, 512};
        g.velocity = vec3{100, 0, 0};
        g.lifeleft = r.life;
        g.local = r.local;
        g.owner = &me();
        g.bouncekind = BOUNCE_GRENADE;
        client->weapons.movebouncers(40);
        messages damage = oftype(takemessages(), MSG_DAMAGE);
        ASSERT_EQ(damage.size(), r.hits);
        // Ended in its first piece, before moving: 75 * (1 - 30 / 60).
        if(r.hits) { EXPECT_EQ(damage[0][2], 37); }
        EXPECT_EQ(client->weapons.bouncers.length(), r.life > 40 ? 1 : 0);
    }
    // The survivor flew 100 * 0.04 = 4 units along x.
    EXPECT_FLOAT_EQ(client->weapons.bouncers[0].position.x, 504);
    EXPECT_GT(client->weapons.bouncers[0].spin, 0);
    (void)other;
}

TEST_F(FpsWeapons, GrenadeKillsAppendGibsDuringTheWalk)
{
    rebuild(MODE_SP);
    fpsmonster *hellpig = new fpsmonster(*client, 5, 0, M_HOME, 0, false);
    client->monsters.monsters.add(hellpig);
    hellpig->position = vec3{510, 512, 519};
    hellpig->health = 1;
    me().position = vec3{100, 100, 100};
    // Both grenades start at the same spot, but only the first, with 5 ms left, bursts in the 20
    // ms step. Its kill adds gibs to the list while the list is being walked.
    for(int i = 0; i < 2; i++)
    {
        bouncingobj &g = client->weapons.bouncers.add();
        g.position = vec3{500, 512, 512};
        g.lifeleft = i == 0 ? 5 : 1000;
        g.local = true;
        g.owner = &me();
    }
    client->weapons.movebouncers(20);
    EXPECT_EQ(hellpig->state, LIFE_DEAD);
    growarray<bouncingobj> &list = client->weapons.bouncers;
    ASSERT_GE(list.length(), 2);
    EXPECT_EQ(list[0].bouncekind, BOUNCE_GRENADE);
    // The second grenade has moved up to index 0 and lost its 20 ms exactly once, so it was
    // neither skipped nor stepped twice.
    EXPECT_EQ(list[0].lifeleft, 980);
    int gibs = 0;
    for(const bouncingobj &b : list) gibs += b.bouncekind == BOUNCE_GIB;
    EXPECT_EQ(gibs, hellpig->gibamount / 25 + 1);
}

TEST_F(FpsWeapons, ObjectsOfAPlayerWhoLeftAreDropped)
{
    fpsplayer &gone = remote(3, vec3{300, 300, 300});
    fpsplayer &stays = remote(4, vec3{300, 300, 300});
    client->weapons.showshot(GUN_ROCKET, vec3{200, 200, 200}, vec3{360, 200, 200}, &gone, false);
    client->weapons.showshot(GUN_ROCKET, vec3{200, 200, 200}, vec3{360, 200, 200}, &stays, false);
    // The leaver's grenades lie on both sides of the other player's, so removal is tried at the
    // front and at the end of the list.
    client->weapons.showshot(GUN_GRENADE, vec3{200, 200, 200}, vec3{300, 200, 200}, &gone, false);
    client->weapons.showshot(GUN_GRENADE, vec3{200, 200, 200}, vec3{300, 200, 200}, &stays, false);
    client->weapons.showshot(GUN_GRENADE, vec3{200, 200, 200}, vec3{300, 200, 200}, &gone, false);
    // Projectiles and bouncers point to their owner, so they must go before that player does.
    client->weapons.forgetowner(&gone);
    EXPECT_EQ(client->weapons.freeprojectiles(), maxprojectiles - 1);
    ASSERT_EQ(client->weapons.bouncers.length(), 1);
    EXPECT_EQ(client->weapons.bouncers[0].owner, &stays);
}
