/*
 * Drives the player through the same console commands and mouse calls that input uses, then checks
 * the resulting fields. Key commands run as scripts with a down flag and change move, strafe,
 * jumping or the game's attack state, while mouselook changes yaw and pitch. Separate cases check
 * the vector that anglestodirection makes from angles and move flags, and the text phystest
 * prints. The tests share global settings and one player, so the fixture and the test bodies set
 * the values they depend on first.
 */
#include <cmath>

#include "support/tinyworld.h"
#include "engine/main/scanner.h"
#include "engine/render/render.h"
#include "command.h"

namespace {

struct MovementTest : tinyworldtest
{
    // viewcamera is a global, so its old value is kept here and put back after each test; the
    // tests themselves run with no camera set.
    physbody *savedcamera = nullptr;

    void SetUp() override
    {
        tinyworldtest::SetUp();
        savedcamera = viewcamera;
        viewcamera = nullptr;
        // With these settings 33 mouse units turn the view 10 degrees, that is units * sensitivity
        // / 33.
        sensitivity = 10;
        sensitivityscale = 1;
        invmouse = 0;
    }
    void TearDown() override
    {
        viewcamera = savedcamera;
        tinyworldtest::TearDown();
    }
};

TEST_F(MovementTest, TheKeyPressedLastWins)
{
    struct press
    {
        const char *command;
        bool down;
    };
    struct keycase
    {
        const char *name;
        // Order matters: the latest key still held decides. Left counts as strafe 1 and right as
        // -1.
        std::vector<press> presses;
        int move, strafe;
    } cases[] = {
        {"forward held", {{"forward", true}}, 1, 0},
        {"backward over forward", {{"forward", true}, {"backward", true}}, -1, 0},
        {"releasing backward falls back to forward", {{"forward", true}, {"backward", true}, {"backward", false}}, 1, 0},
        {"both released", {{"forward", true}, {"forward", false}}, 0, 0},
        {"left then right", {{"left", true}, {"right", true}}, 0, -1},
        {"right released to left", {{"left", true}, {"right", true}, {"right", false}}, 0, 1},
        {"left released alone", {{"left", true}, {"left", false}}, 0, 0},
    };
    for(const keycase &c : cases)
    {
        // The cases share one player. Without clearing the key flags too, the forward key left
        // down by the first case would still count in the next.
        player.move = player.strafe = 0;
        player.k_up = player.k_down = player.k_left = player.k_right = 0;
        for(const press &p : c.presses) runscript(p.command, p.down);
        EXPECT_EQ(player.move, c.move) << c.name;
        EXPECT_EQ(player.strafe, c.strafe) << c.name;
    }
}

TEST_F(MovementTest, JumpAndAttackGoThroughTheGame)
{
    runscript("jump", true);
    EXPECT_TRUE(player.jumping);
    runscript("jump", false);
    EXPECT_FALSE(player.jumping);
    game.jumps = false;
    runscript("jump", true);
    EXPECT_FALSE(player.jumping);
    // Set by hand, so that a release which still reached the player would show as a cleared flag.
    player.jumping = 1;
    runscript("jump", false);   // the release does nothing either
    EXPECT_TRUE(player.jumping);
    runscript("attack", true);
    EXPECT_EQ(game.attacking, 1);
    runscript("attack", false);
    EXPECT_EQ(game.attacking, 0);
}

TEST_F(MovementTest, MouseLook)
{
    player.yaw = player.pitch = 0;
    mouselook(33, 0);
    EXPECT_NEAR(player.yaw, 10, 1e-4f);
    mouselook(0, 33);
    EXPECT_NEAR(player.pitch, -10, 1e-4f);
    // Inverting flips the sign of the vertical motion, so the same 33 units bring pitch from -10
    // back to 0.
    invmouse = 1;
    mouselook(0, 33);
    EXPECT_NEAR(player.pitch, 0, 1e-4f);
    // Far more than a full turn: pitch stops at 90 or -90 and does not wrap as yaw does.
    mouselook(0, 100000);
    EXPECT_FLOAT_EQ(player.pitch, 90);
    invmouse = 0;
    mouselook(0, 100000);
    EXPECT_FLOAT_EQ(player.pitch, -90);

    // At sensitivity 1, 66 units are 2 degrees: 359 + 2 wraps to 1. Then -99 units are -3 degrees,
    // and 1 - 3 wraps to 358.
    sensitivity = 1;
    player.yaw = 359;
    mouselook(66, 0);
    EXPECT_NEAR(player.yaw, 1, 1e-3f);
    mouselook(-99, 0);
    EXPECT_NEAR(player.yaw, 358, 1e-3f);
    // Huge and non-finite yaws end in range at once.
    player.yaw = 1e30f;
    // At 1e30 subtracting 360 does not change a float, so wrapping by repeated subtraction could
    // not finish.
    mouselook(1, 0);
    EXPECT_TRUE(player.yaw >= 0 && player.yaw < 360);
    player.yaw = NAN;
    mouselook(1, 0);
    // Comparisons with NaN are false, so this also fails if the NaN is kept.
    EXPECT_TRUE(player.yaw >= 0 && player.yaw < 360);

    // While the game blocks looking, 330 units, otherwise 10 degrees, must leave yaw alone.
    game.blocklook = true;
    player.yaw = 5;
    mouselook(330, 330);
    EXPECT_FLOAT_EQ(player.yaw, 5);
}

TEST(AnglesToDirection, Cases)
{
    struct dircase
    {
        const char *name;
        float yaw, pitch;
        int move, strafe;
        bool usepitch;
        // Diagonals are not normalized: backward and right gives (1, 1, 0). With usepitch, forward
        // at pitch 45 splits into cos 45 and sin 45, 0.7071 each.
        vec3 expected;
    } cases[] = {
        {"forward at yaw 0", 0, 0, 1, 0, false, {0, -1, 0}},
        {"left at yaw 0", 0, 0, 0, 1, false, {-1, 0, 0}},
        {"forward at yaw 90", 90, 0, 1, 0, false, {1, 0, 0}},
        {"backward and right", 0, 0, -1, -1, false, {1, 1, 0}},
        {"pitch ignored", 0, 45, 1, 0, false, {0, -1, 0}},
        {"pitch straight up", 0, 90, 1, 0, true, {0, 0, 1}},
        {"pitch 45 forward", 0, 45, 1, 0, true, {0, -0.7071f, 0.7071f}},
    };
    for(const dircase &c : cases)
    {
        vec3 d = {0, 0, 0};
        anglestodirection(c.yaw, c.pitch, c.move, c.strafe, d, c.usepitch);
        EXPECT_NEAR(d.x, c.expected.x, 1e-4f) << c.name;
        EXPECT_NEAR(d.y, c.expected.y, 1e-4f) << c.name;
        EXPECT_NEAR(d.z, c.expected.z, 1e-4f) << c.name;
    }
}

TEST_F(MovementTest, PhystestBeforeAnyFrame)
{
    player.motionstate = MOTION_FLOOR;
    player.floor = vec3{0, 0, 1};
    player.timeinair = 7;
    testing::internal::CaptureStdout();
    runscript("phystest");
    std::string out = testing::internal::GetCapturedStdout();
    // Both lines share this tail: with viewcamera null, the camera line shows the player's own
    // values.
    const char *line = ", air 7, floor: (0.000000, 0.000000, 1.000000), vel: (0.000000, 0.000000, 0.000000), "
                       "g: (0.000000, 0.000000, 0.000000)\n";
    EXPECT_EQ(out, std::string("PHYS(pl): floor") + line + "PHYS(cam): floor" + line);

    localplayer = nullptr;
    testing::internal::CaptureStdout();
    runscript("phystest");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
