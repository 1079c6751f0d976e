#include <cmath>

#include "support/tinyworld.h"
#include "console.h"

namespace {

using PhysicsTest = tinyworldtest;
using strings = std::vector<std::string>;

// Runs frames of the given length, moving the body after each.
void runframes(physbody &b, int frames, int ms, int moveres = 20)
{
    for(int i = 0; i < frames; i++)
    {
        frametime = ms;
        physicsframe();
        movebody(b, moveres, false);
    }
}

TEST_F(PhysicsTest, StepCountsCarryTheRest)
{
    struct stepcase
    {
        int frametime, frames, rest;
    } cases[] = {
        {25, 2, 5},   // 25 with 10 ms steps: 2 steps, 5 carried
        {25, 3, 0},   // the carried 5 makes the next 25 three steps
        {3, 1, 0},    // a short frame is one step of its own length, rest untouched
        {27, 2, 7},
        {3, 1, 7},
    };
    for(const stepcase &c : cases)
    {
        frametime = c.frametime;
        physicsframe();
        EXPECT_EQ(physicsframes, c.frames) << c.frametime;
        EXPECT_EQ(physicsrest, c.rest) << c.frametime;
    }
}

TEST_F(PhysicsTest, AFrameOfNoTimeChangesNothing)
{
    // The first frame has frametime 0; a step of 0 ms once divided by zero.
    physbody b = standingbody(vec3{256, 256, 526});
    b.move = 1;
    b.jumping = 1;
    b.velocity = vec3{10, 0, 0};
    physbody before = b;
    runframes(b, 1, 0);
    EXPECT_EQ(memcmp(&b, &before, sizeof b), 0);
    EXPECT_TRUE(game.take().empty());
}

TEST_F(PhysicsTest, WalkingOnFlatGroundFeelsNoGravity)
{
    physbody b = standingbody(vec3{256, 256, 526});
    b.move = 1;   // yaw 0 walks along -y
    runframes(b, 1, 10);
    // Friction 6 at 10 ms: f = 12, so one step reaches 100 / 12.
    EXPECT_NEAR(b.velocity.y, -100.0f / 12, 1e-3f);
    EXPECT_NEAR(b.velocity.x, 0, 1e-4f);
    runframes(b, 30, 10);
    EXPECT_NEAR(b.position.z, 526, 0.01f);
    EXPECT_LT(b.position.y, 250);
    EXPECT_EQ(b.motionstate, MOTION_FLOOR);
    EXPECT_TRUE(viszero(b.gravity));
    // Let go of the key: the body comes to rest and stops moving.
    b.move = 0;
    runframes(b, 300, 10);
    EXPECT_FALSE(b.moving);
}

TEST_F(PhysicsTest, FallingGathersGravityAndAirTime)
{
    physbody b = standingbody(vec3{256, 256, 800});
    b.motionstate = MOTION_FALL;
    runframes(b, 1, 10);
    EXPECT_FLOAT_EQ(b.gravity.z, -2);
    EXPECT_EQ(b.timeinair, 10);
    EXPECT_NEAR(b.position.z, 800 - 0.02f, 1e-3f);
    runframes(b, 400, 10);
    EXPECT_NEAR(b.position.z, 526, 0.2f);   // landed on the floor
    EXPECT_EQ(b.motionstate, MOTION_FLOOR);
    EXPECT_EQ(b.timeinair, 0);
    EXPECT_EQ(game.take(), strings{"land"});
}

TEST_F(PhysicsTest, SlopesPullDownhill)
{
    // One 10 ms step in open air from standing on the given floor: gravity
    // gains 200 * 0.01 * k, k = (0.867 - z) / 0.367 at most 1, pointed
    // down the slope.
    struct slopecase
    {
        const char *name;
        vec3 floor;
        vec3 gravity;
    } cases[] = {
        {"flat ground", {0, 0, 1}, {0, 0, 0}},
        {"steep enough for full gravity", {0.8660254f, 0, 0.5f}, {1.1547005f, 0, -2}},
        {"gentle slope", {0.6f, 0, 0.8f}, {0.4868302f, 0, -0.3651226f}},
        {"a floor of no direction pulls straight down", {0, 0, 0}, {0, 0, -2}},
    };
    for(const slopecase &c : cases)
    {
        physbody b = standingbody(vec3{256, 256, 800});
        b.motionstate = MOTION_SLOPE;
        b.floor = c.floor;
        movebodystep(b, 1, false, 10);
        EXPECT_NEAR(b.gravity.x, c.gravity.x, 1e-4f) << c.name;
        EXPECT_NEAR(b.gravity.y, c.gravity.y, 1e-4f) << c.name;
        EXPECT_NEAR(b.gravity.z, c.gravity.z, 1e-4f) << c.name;
        EXPECT_TRUE(vfinite(b.velocity) && vfinite(b.position)) << c.name;
    }
}

TEST_F(PhysicsTest, JumpsAndLandings)
{
    physbody b = standingbody(vec3{256, 256, 526});
    b.jumping = 1;
    runframes(b, 1, 10);
    EXPECT_FALSE(b.jumping);
    EXPECT_NEAR(b.velocity.z, 125.0f * 11 / 12, 1e-3f);
    EXPECT_EQ(game.take(), strings{"jump"});

    // The landing event needs more than 800 ms in the air before the step.
    struct landcase
    {
        int airtime;
        strings events;
    } cases[] = {{790, {}}, {791, {"land"}}};
    for(const landcase &c : cases)
    {
        physbody f = standingbody(vec3{256, 256, 526.05f});
        f.motionstate = MOTION_FALL;
        f.timeinair = c.airtime;
        runframes(f, 1, 10);
        EXPECT_EQ(f.timeinair, 0) << c.airtime;
        EXPECT_EQ(game.take(), c.events) << c.airtime;
    }
}

TEST_F(PhysicsTest, WaterEntryExitAndJumpingOutOfWater)
{
    placeleaf(256, 256, 512, 32, emptyedges, MAT_WATER);
    physbody b = standingbody(vec3{264, 264, 526});
    runframes(b, 1, 10);
    EXPECT_EQ(game.take(), strings{"enter water"});
    EXPECT_TRUE(b.inwater);

    b.velocity = vec3{100, 0, 0};
    b.jumping = 1;
    runframes(b, 1, 10);
    // 1.3 * 0.125 from the jump, then friction 20 in water: f = 40.
    EXPECT_NEAR(b.velocity.x, 100 * 1.3f * 0.125f * 39 / 40, 1e-3f);
    EXPECT_EQ(game.take(), strings{"jump"});

    b.position = vec3{100, 100, 526};
    b.velocity = vec3{0, 0, 0};
    runframes(b, 1, 10);
    EXPECT_EQ(game.take(), strings{"leave water"});
    EXPECT_FALSE(b.inwater);
}

TEST_F(PhysicsTest, WorldDamageOncePerMoveBelowZero)
{
    newworld(1024, emptyedges);
    refresh();
    physbody b = standingbody(vec3{256, 256, -5});
    b.motionstate = MOTION_FALL;
    runframes(b, 1, 25);   // two steps, one report
    EXPECT_EQ(game.take(), strings{"damage 400"});
    b.state = LIFE_DEAD;
    runframes(b, 1, 25);
    EXPECT_TRUE(game.take().empty());
}

// A 16 x 16 platform of the given height on the floor from x 272 on.
void platform(tinyworldtest &t, int height)
{
    for(int z = 512; z < 512 + height; z += 4)
    {
        for(int x = 272; x < 288; x += 4)
        {
            for(int y = 248; y < 264; y += 4) t.placeleaf(x, y, z, 4, solidedges);
        }
    }
}

TEST_F(PhysicsTest, StepsUpToFourUnits)
{
    platform(*this, 4);
    physbody b = standingbody(vec3{262, 256, 526});
    b.yaw = 90;   // along +x
    b.move = 1;
    runframes(b, 40, 10);
    EXPECT_GT(b.position.x, 274);
    EXPECT_NEAR(b.position.z, 530, 0.2f);
}

TEST_F(PhysicsTest, AnEightUnitStepBlocks)
{
    platform(*this, 8);
    physbody b = standingbody(vec3{262, 256, 526});
    b.yaw = 90;
    b.move = 1;
    runframes(b, 40, 10);
    EXPECT_LT(b.position.x, 268.01f);
    EXPECT_NEAR(b.position.z, 526, 0.2f);
}

TEST_F(PhysicsTest, WalkingIntoAWallSlidesAlongIt)
{
    // A wall from x 320, y 224..288, 32 high.
    placeleaf(320, 224, 512, 32, solidedges);
    placeleaf(320, 256, 512, 32, solidedges);
    physbody b = standingbody(vec3{310, 284, 526});
    b.yaw = 45;   // half into the wall (+x), half along it (-y)
    b.move = 1;
    runframes(b, 40, 10);
    EXPECT_LE(b.position.x, 316.01f);
    EXPECT_GT(b.position.x, 315);
    EXPECT_LT(b.position.y, 264);
    EXPECT_NEAR(b.position.z, 526, 0.2f);
    EXPECT_NEAR(b.velocity.x, 0, 0.5f);   // the part into the wall is gone
}

TEST_F(PhysicsTest, ASimpleBodyStopsAtTheFirstObstacle)
{
    placeleaf(320, 256, 512, 32, solidedges);
    physbody b = standingbody(vec3{310, 272, 530});
    b.kind = BODY_SIMPLE;
    b.motionstate = MOTION_FALL;
    b.velocity = vec3{1000, 0, 0};
    EXPECT_FALSE(movebodystep(b, 1, false, 10));
    EXPECT_NEAR(b.position.x, 310 + 1000.0f * 59 / 60 * 0.01f, 1e-3f);   // left where it was blocked
}

TEST_F(PhysicsTest, StrafingRollsUpToMaxroll)
{
    physbody b = standingbody(vec3{256, 256, 526});
    b.strafe = 1;
    runframes(b, 20, 10);
    EXPECT_FLOAT_EQ(b.roll, -float(maxroll));
    b.strafe = 0;
    runframes(b, 1, 4);   // one step of 4 ms
    EXPECT_NEAR(b.roll, -maxroll / (2.0f / 25 + 1), 1e-4f);
}

}  // namespace
