// The fps HUD and scoreboard drawn by the 2D pass into a real GL window.
#include "support/fpsclientrig.h"
#include "support/rendertest.h"

#include "engine/console/menus.h"
#include "engine/render/glext.h"
#include "games/fps/protocol.h"

namespace
{

// Draws one overlay into the window and judges it by counting pixels in fixed rectangles, both
// corners included. white() needs all three channels bright, which picks out text, while lit()
// takes whatever stands clear of the black background, which suits icons and the dial.
struct FpsHudGL : fpsclienttest
{
    void SetUp() override
    {
        fpsclienttest::SetUp();
        while(menus.empty()) newmenu("frags\tpj\tping\tteam\tname");
    }
    void TearDown() override
    {
        // The open menu is global state, so it is closed before the base fixture goes down;
        // otherwise a scoreboard left showing would be drawn in the next test.
        setcurrentmenu(-1);
        fpsclienttest::TearDown();
    }
    // One 2D pass of a 640 by 480 window over black, in the state the frame
    // hands over.
    void overlay()
    {
        begin2d(0, 0, 0);
        glDisable(GL_TEXTURE_2D);
        bindshader(untexturedshader);
        drawoverlay2d(640, 480, 60, false);
    }
    // White pixels in a window rectangle (top left, bottom right).
    int white(int x1, int y1, int x2, int y2)
    {
        int n = 0;
        for(int y = y1; y <= y2; y++)
            for(int x = x1; x <= x2; x++)
            {
                rgbpixel p = readpixel(x, y);
                // Each channel must pass on its own, so a saturated coloured pixel such as (255,
                // 0, 0) does not count as text.
                if(p.r > 200 && p.g > 200 && p.b > 200) n++;
            }
        return n;
    }
    int lit(int x1, int y1, int x2, int y2)
    {
        int n = 0;
        for(int y = y1; y <= y2; y++)
            for(int x = x1; x <= x2; x++)
            {
                rgbpixel p = readpixel(x, y);
                // The sum is tested, so one channel above 60 is enough and a pure red or blue
                // pixel counts.
                if(p.r + p.g + p.b > 60) n++;
            }
        return n;
    }
};

// At 640 by 480 a text unit is 0.533 pixels and an icon unit 0.267.
TEST_F(FpsHudGL, NumbersAndIconsWhereTheyBelong)
{
    REQUIRE_GL();
    me().health = 88;
    me().armour = 0;
    me().gunselect = GUN_PISTOL;
    me().ammo[GUN_PISTOL] = 44;
    overlay();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    // The health number starts at 90 text units, 90 * 640 / 1200 = 48 pixels, and the ammunition
    // at 690 units, 368 pixels; the rectangles begin a few pixels earlier.
    EXPECT_GT(white(44, 436, 110, 476), 20) << "the health number";
    EXPECT_GT(white(366, 436, 430, 476), 20) << "the ammunition";
    EXPECT_EQ(white(206, 436, 270, 476), 0) << "no armour number";
    EXPECT_GT(lit(5, 440, 37, 472), 200) << "the health icon";
    EXPECT_EQ(lit(165, 440, 197, 472), 0) << "no armour icon";
    EXPECT_GT(lit(325, 440, 357, 472), 200) << "the gun icon";
    EXPECT_EQ(lit(500, 5, 639, 100), 0) << "no radar outside capture mode (the console ends further left)";

    // Only the armour changes, so the two areas found empty above must now fill.
    me().armour = 25;
    me().armourtype = 1;
    overlay();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_GT(white(206, 436, 270, 476), 20);
    EXPECT_GT(lit(165, 440, 197, 472), 200);
}

TEST_F(FpsHudGL, SpectatorWordAndTheCaptureRadar)
{
    REQUIRE_GL();
    me().state = LIFE_SPECTATOR;
    overlay();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_GT(white(5, 440, 120, 476), 40) << "SPECTATOR";
    EXPECT_EQ(lit(165, 440, 357, 472), 0) << "no icons";

    rebuild(MODE_CAPTURE);
    copyfixed(me().team, "good");
    clientbase &b = client->capture.bases.add();
    b.position = me().position;
    copyfixed(b.owner, "good");
    me().state = LIFE_DEAD;
    // No time has passed since the death, so the countdown stands at its full ten seconds.
    me().lastaction = client->gameclock = 100000;
    overlay();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    // the dial over (544, 12)-(624, 92), the blip at its centre
    EXPECT_GT(lit(544, 12, 624, 92), 200);
    EXPECT_EQ(lit(544, 100, 639, 140), 0);
    EXPECT_GT(white(570, 30, 610, 70), 20) << "the countdown over the dial";
}

TEST_F(FpsHudGL, ScoreboardRowsAreDrawnWhileShown)
{
    REQUIRE_GL();
    copyfixed(me().name, "me");
    fpsplayer &p = remote(0, vec3{0, 0, 0}, "red");
    copyfixed(p.name, "ann");
    p.frags = 3;
    overlay();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The first overlay is the baseline: these two bands must be empty, so that white pixels found
    // later can only come from the scoreboard. Rows 226 to 254 are left out of both counts.
    int before = white(100, 150, 540, 225) + white(100, 255, 540, 330);
    EXPECT_EQ(before, 0);
    evaluatescript("showscores", true);
    overlay();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    ASSERT_EQ(menuitemcount(scoreboardmenu), 2);
    // The remote player's 3 frags put it in row 0, ahead of the local player.
    EXPECT_STREQ(menuitemtext(scoreboardmenu, 0), "3\t0\t0\tred\tann");
    EXPECT_GT(white(100, 150, 540, 225) + white(100, 255, 540, 330), 50);
    evaluatescript("showscores", false);
    EXPECT_EQ(currentmenu, -1);
}

} // namespace
