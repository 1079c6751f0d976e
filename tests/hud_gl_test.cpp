// The 2D pass drawn into a real GL window, read back.
#include "engine/render/render.h"
#include "engine/render/glext.h"
#include "console.h"
#include "support/rendertest.h"

namespace
{

// The state the frame hands to the 2D pass: 2D texturing off, the
// untextured shader bound.
void beginoverlay(float r, float g, float b)
{
    begin2d(r, g, b);
    glDisable(GL_TEXTURE_2D);
    bindshader(untexturedshader);
}

struct HudDrawing : ::testing::Test
{
    physbody *savedplayer = nullptr;
    void SetUp() override
    {
        savedplayer = localplayer;
        localplayer = nullptr;
        damagetint = 0;
    }
    void TearDown() override
    {
        localplayer = savedplayer;
        damagetint = 0;
        hidehud = 0;
        damageblendfactor = 300;
    }
};

TEST_F(HudDrawing, CrosshairSitsAtTheCentreUnlessTheHudIsHidden)
{
    REQUIRE_GL();
    beginoverlay(0, 0, 0);
    drawoverlay2d(640, 480, 60, false);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    int lit = 0;
    for(int y = 236; y <= 244; y++)
        for(int x = 316; x <= 324; x++)
        {
            rgbpixel p = readpixel(x, y);
            if(p.r + p.g + p.b > 30) lit++;
        }
    EXPECT_GT(lit, 20);
    // half-size 16 text units is 5 pixels: nothing 10 pixels away
    EXPECT_EQ(readpixel(320, 252), (rgbpixel{0, 0, 0}));
    EXPECT_EQ(readpixel(332, 240), (rgbpixel{0, 0, 0}));
    // the state the frame expects back
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    hidehud = 1;
    beginoverlay(0, 0, 0);
    drawoverlay2d(640, 480, 60, false);
    EXPECT_EQ(readpixel(320, 240), (rgbpixel{0, 0, 0}));
}

TEST_F(HudDrawing, DamageTintMultipliesTheImageAndDecays)
{
    REQUIRE_GL();
    hidehud = 1;
    frametime = 30;
    beginoverlay(1, 1, 1);
    adddamagetint(100);
    drawoverlay2d(640, 480, 60, false);
    rgbpixel p = readpixel(600, 400);
    EXPECT_EQ(p.r, 255);
    EXPECT_NEAR(p.g, 25, 2);
    EXPECT_EQ(damagetint, 90);
    // a blend factor of 0 clears the tint at once
    damageblendfactor = 0;
    drawoverlay2d(640, 480, 60, false);
    EXPECT_EQ(damagetint, 0);
    // under water the image is multiplied by the water tint
    beginoverlay(1, 1, 1);
    drawoverlay2d(640, 480, 60, true);
    p = readpixel(600, 400);
    EXPECT_NEAR(p.b, 255 * 80 / 102, 2);
    EXPECT_NEAR(p.r, 255 * 20 / 102, 2);
    frametime = 0;
}

} // namespace
