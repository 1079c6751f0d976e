#include "engine/render/render.h"
#include "engine/render/glext.h"
#include "console.h"
#include "support/rendertest.h"

#include <SDL.h>

#include <vector>

namespace
{

std::vector<unsigned char> frontframe()
{
    // llvmpipe on Xvfb swaps by copying and keeps the back buffer as it was,
    // while its front buffer reads as black: what was swapped out is read
    // from the back buffer
    return readframe();
}

rgbpixel at(const std::vector<unsigned char> &frame, int x, int y)
{
    const unsigned char *p = &frame[(size_t(y) * screenwidth + x) * 3];
    return {p[0], p[1], p[2]};
}

TEST(Screenshot, WritesTheFrameBufferAsBMP)
{
    REQUIRE_GL();
    int savedwidth = screenwidth;
    // 637 pixels a row: the BMP rows are padded to 4 bytes, the frame's are not
    for(int width : {640, 637})
    {
        begin2d(0.1f, 0.2f, 0.3f);
        glDisable(GL_TEXTURE_2D);
        bindshader(untexturedshader);
        glBegin(GL_TRIANGLES);
        glColor3ub(250, 0, 0);
        glVertex2i(0, 0);
        glColor3ub(0, 250, 0);
        glVertex2i(640, 100);
        glColor3ub(0, 0, 250);
        glVertex2i(100, 480);
        glEnd();
        bindshader(baseshader);
        std::vector<unsigned char> frame = readframe();
        screenwidth = width;
        enginemillis = 4000 + width;
        screenshot();
        fixedstring name;
        formatfixed(name, "screenshot_%d.bmp", enginemillis);
        imagedata *shot = loadimagefile(name);
        ASSERT_NE(shot, nullptr) << name;
        EXPECT_EQ(shot->width, width);
        EXPECT_EQ(shot->height, 480);
        for(int y = 0; y < 480; y++)
            ASSERT_EQ(0, memcmp(shot->pixels + size_t(y) * width * 3, &frame[size_t(y) * 640 * 3], size_t(width) * 3))
                << "row " << y << " of " << width;
        freeimage(shot);
        screenwidth = savedwidth;
    }
    enginemillis = 0;
}

TEST(LoadingScreen, CaptionAndLogoInBothBuffers)
{
    REQUIRE_GL();
    showloadingscreen("loading");
    for(int pass = 0; pass < 2; pass++)
    {
        std::vector<unsigned char> frame = frontframe();
        EXPECT_EQ(at(frame, 5, 5), (rgbpixel{38, 38, 38})) << pass;
        // the logo covers 512 x 256 in the middle, the caption starts at 70 / 3 = 23 virtual pixels
        int logo = 0, caption = 0;
        for(int y = 112; y < 368; y++)
            for(int x = 64; x < 576; x++) logo += !(at(frame, x, y) == (rgbpixel{38, 38, 38}));
        for(int y = 53; y < 75; y++)
            for(int x = 23; x < 120; x++) caption += at(frame, x, y).r > 150;
        EXPECT_GT(logo, 512 * 256 / 2) << pass;
        EXPECT_GT(caption, 20) << pass;
        EXPECT_EQ(at(frame, 30, 200), (rgbpixel{38, 38, 38})) << pass;
        SDL_GL_SwapBuffers();    // the other buffer holds the same screen
    }
    // regression: the screen left depth testing and culling off, so the first
    // frame after a map load or a light bake drew the world without them
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST(ProgressBars, ColoursAndPlaces)
{
    REQUIRE_GL();
    // regression: with the font not yet loaded, loading it for the captions
    // showed its own progress, which drew captions, which loaded the font...
    releasetexturestore();
    fonttexture = nullptr;
    struct
    {
        float done1;
        const char *text1;
        float done2;
        const char *text2;
        rgbpixel firstdone, firstrest, seconddone, secondrest;
    } cases[] = {
        {0.5f, "half", 0, nullptr, {0, 128, 255}, {0, 0, 204}, {90, 90, 90}, {90, 90, 90}},
        {0.5f, "half", 0.25f, "quarter", {0, 128, 255}, {0, 0, 204}, {191, 0, 0}, {128, 0, 0}},
        {0.5f, nullptr, 0, nullptr, {90, 90, 90}, {90, 90, 90}, {90, 90, 90}, {90, 90, 90}},
        // a count that ran past its estimate, or below 0: held to the bar
        {1.5f, "over", 1.5f, "over", {0, 128, 255}, {0, 128, 255}, {191, 0, 0}, {191, 0, 0}},
        {-0.5f, "under", 0, nullptr, {0, 0, 204}, {0, 0, 204}, {90, 90, 90}, {90, 90, 90}},
    };
    showprogress = true;
    for(auto &c : cases)
    {
        // background left by an earlier frame in both buffers
        for(int i = 0; i < 2; i++)
        {
            begin2d(90 / 255.0f, 90 / 255.0f, 90 / 255.0f);
            SDL_GL_SwapBuffers();
        }
        drawprogress(c.done1, c.text1, c.done2, c.text2);
        std::vector<unsigned char> frame = frontframe();
        // first bar rows 256..384 (85..128 on screen), second 384..512; the
        // done part ends at (50 + 1820 * done) / 3
        EXPECT_EQ(at(frame, 300, 120), c.firstdone) << (c.text1 ? c.text1 : "none");
        EXPECT_EQ(at(frame, 500, 120), c.firstrest) << (c.text1 ? c.text1 : "none");
        EXPECT_EQ(at(frame, 150, 165), c.seconddone) << (c.text1 ? c.text1 : "none");
        EXPECT_EQ(at(frame, 500, 165), c.secondrest) << (c.text1 ? c.text1 : "none");
        // nothing beyond the bars' ends, (50 + 1820) / 3 and 50 / 3
        for(int y : {120, 165})
        {
            EXPECT_EQ(at(frame, 630, y), (rgbpixel{90, 90, 90})) << (c.text1 ? c.text1 : "none") << " " << y;
            EXPECT_EQ(at(frame, 8, y), (rgbpixel{90, 90, 90})) << (c.text1 ? c.text1 : "none") << " " << y;
        }
    }
    // switched off: nothing is drawn and nothing swapped
    showprogress = false;
    begin2d(0, 0, 0);
    SDL_GL_SwapBuffers();
    drawprogress(1, "off", 1, "off");
    EXPECT_EQ(at(frontframe(), 300, 120), (rgbpixel{0, 0, 0}));
}

}
