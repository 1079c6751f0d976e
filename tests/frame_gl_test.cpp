// Whole frames drawn into a real GL window, read back.
#include "engine/render/render.h"
#include "engine/render/glext.h"
#include "console.h"
#include "support/rendertest.h"
#include "support/tinyworld.h"

#include <cstring>
#include <unistd.h>

namespace
{

struct FrameDrawing : tinyworldtest
{
    void SetUp() override
    {
        tinyworldtest::SetUp();
        player = standingbody(vec3{512, 512, 600});
        localplayer = &player;
        viewcamera = &player;
    }
    void TearDown() override
    {
        viewcamera = nullptr;
        tinyworldtest::TearDown();
    }
    // The sky box of the generated data, reached from the window's folder.
    void loadgeneratedsky()
    {
        if(access("packages/morvelt", F_OK) != 0)
        {
            char target[4096] = {};
            ASSERT_GT(readlink("data", target, sizeof(target) - 20), 5);
            strcpy(strrchr(target, '/'), "/packages/morvelt");
            ASSERT_EQ(symlink(target, "packages/morvelt"), 0);
        }
        loadsky("morvelt/sky");
    }
};

TEST_F(FrameDrawing, FrameRaisesNoErrorAndDrawsTheCrosshairAtTheCentre)
{
    REQUIRE_GL();
    loadgeneratedsky();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    extravertcount = 12345;
    renderframe(640, 480, 60.5f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // reset by the frame, then counted by what it drew (at least the crosshair)
    EXPECT_LT(extravertcount, 12345);
    EXPECT_GE(extravertcount, 4);
    int lit = 0;
    for(int y = 236; y <= 244; y++)
        for(int x = 316; x <= 324; x++)
        {
            rgbpixel p = readpixel(x, y);
            if(p.r + p.g + p.b > 30) lit++;
        }
    EXPECT_GT(lit, 20);
    EXPECT_EQ(viewcamera, &player);
    EXPECT_TRUE(glIsEnabled(GL_FOG));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
}

TEST_F(FrameDrawing, UnderWaterTheImageIsTinted)
{
    REQUIRE_GL();
    loadgeneratedsky();
    placeleaf(512, 512, 512, 128, emptyedges, MAT_WATER);
    EXPECT_TRUE(cameraunderwater());
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    renderframe(640, 480, 60);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    rgbpixel p = readpixel(600, 300);
    EXPECT_NEAR(p.r, 255 * 20 / 102, 3);
    EXPECT_NEAR(p.b, 255 * 80 / 102, 3);
}

} // namespace
