// Water passes drawn into a real GL window, read back.
#include "engine/render/render.h"
#include "engine/render/glext.h"
#include "console.h"
#include "support/rendertest.h"

#include <cstring>
#include <unistd.h>

namespace
{

TEST(WaterPass, RefractionWithoutWaterFogOnlyClearsToTheWaterColour)
{
    REQUIRE_GL();
    begin2d(1, 1, 1);
    int saved = waterfog;
    waterfog = 0;
    renderwaterpass(100, true, true);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // (20, 70, 80) / 256
    rgbpixel p = readpixel(10, 10);
    EXPECT_NEAR(p.r, 20, 1);
    EXPECT_NEAR(p.g, 70, 1);
    EXPECT_NEAR(p.b, 80, 1);
    EXPECT_FALSE(waterpassactive);
    waterfog = saved;
}

TEST(WaterPass, PassesRestoreTheFogAndTheirFlags)
{
    REQUIRE_GL();
    // reflections draw the sky: the generated one, reached from the window's folder
    if(access("packages/morvelt", F_OK) != 0)
    {
        char target[4096] = {};
        ASSERT_GT(readlink("data", target, sizeof(target) - 20), 5);
        strcpy(strrchr(target, '/'), "/packages/morvelt");
        ASSERT_EQ(symlink(target, "packages/morvelt"), 0);
    }
    loadsky("morvelt/sky");
    begin2d();
    glFogi(GL_FOG_START, 11);
    glFogi(GL_FOG_END, 222);
    physbody camera = {};
    camera.position = {0, 0, 50};
    physbody *saved = viewcamera;
    viewcamera = &camera;
    for(bool refract : {true, false})
    {
        renderwaterpass(100, refract, false);   // the camera is below the water
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << refract;
        GLfloat start = 0, end = 0;
        glGetFloatv(GL_FOG_START, &start);
        glGetFloatv(GL_FOG_END, &end);
        EXPECT_EQ(start, 11);
        EXPECT_EQ(end, 222);
        EXPECT_FALSE(waterpassactive);
        EXPECT_EQ(refractionheight, 0);
    }
    viewcamera = saved;
}

} // namespace
