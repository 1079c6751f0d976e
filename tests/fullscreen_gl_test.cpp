// Water passes and the full-screen shader drawn into a real GL window, read
// back.
#include "engine/render/render.h"
#include "engine/render/glext.h"
#include "command.h"
#include "console.h"
#include "support/rendertest.h"

#include <cstring>
#include <string>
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
        // the pass turns fog off for its effects; it is back as it was after
        for(bool fogon : {true, false})
        {
            setfog(fogon);
            renderwaterpass(100, refract, false);   // the camera is below the water
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << refract;
            GLfloat start = 0, end = 0;
            glGetFloatv(GL_FOG_START, &start);
            glGetFloatv(GL_FOG_END, &end);
            EXPECT_EQ(start, 11);
            EXPECT_EQ(end, 222);
            EXPECT_EQ(glIsEnabled(GL_FOG) != GL_FALSE, fogon) << refract;
            EXPECT_FALSE(waterpassactive);
            EXPECT_EQ(refractionheight, 0);
        }
    }
    viewcamera = saved;
}

TEST(FullScreenPass, ShaderRedrawsTheFinishedImagePixelForPixel)
{
    REQUIRE_GL();
    if(!shaderpath || !rectsupported) GTEST_SKIP() << "no assembly shaders or rectangle textures on this GL";
    // takes each pixel from the copy of the frame and draws 1 - it, the 1
    // coming from the choice's parameters (255 / 255)
    runscript("shader 0 fsinvert [\n!!ARBvp1.0\n"
              "MOV result.position, vertex.position;\n"
              "MOV result.texcoord[0], vertex.texcoord[0];\n"
              "END\n] [\n!!ARBfp1.0\n"
              "TEMP c;\n"
              "TEX c, fragment.texcoord[0], texture[0], RECT;\n"
              "SUB result.color, program.env[0], c;\n"
              "END\n]");
    ASSERT_NE(findshader("fsinvert"), nullptr);
    runscript("setfullscreenshader fsinvert 255 255 255 255");
    ASSERT_EQ(currentfullscreenshader(), findshader("fsinvert"));
    EXPECT_EQ(std::string(consolelines()[0].text), "now rendering with: fsinvert");
    // a red top-left quarter on black
    for(int round = 0; round < 2; round++)   // the second reuses the level textures
    {
        begin2d(0, 0, 0);
        glDisable(GL_TEXTURE_2D);
        bindshader(untexturedshader);
        glColor3f(1, 0, 0);
        glBegin(GL_QUADS);
        glVertex2i(0, 0);
        glVertex2i(320, 0);
        glVertex2i(320, 240);
        glVertex2i(0, 240);
        glEnd();
        glEnable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        applyfullscreenshader(screenwidth, screenheight);
        glFinish();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << round;
        // upright and pixel for pixel: the edges of the quarter stay put
        EXPECT_EQ(readpixel(0, 0), (rgbpixel{0, 255, 255})) << round;
        EXPECT_EQ(readpixel(319, 239), (rgbpixel{0, 255, 255})) << round;
        EXPECT_EQ(readpixel(320, 239), (rgbpixel{255, 255, 255})) << round;
        EXPECT_EQ(readpixel(319, 240), (rgbpixel{255, 255, 255})) << round;
        EXPECT_EQ(readpixel(639, 479), (rgbpixel{255, 255, 255})) << round;
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    }
    runscript("setfullscreenshader \"\"");
    EXPECT_EQ(currentfullscreenshader(), nullptr);
}

} // namespace
