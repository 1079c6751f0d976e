// What the renderer's tests share: a scratch folder to work in, image files
// written byte by byte, the latest console lines, and one real GL window per
// test process (under Xvfb in scripts/test.sh).
#ifndef MORVELT_TESTS_RENDERTEST_H
#define MORVELT_TESTS_RENDERTEST_H

#include <gtest/gtest.h>

#include "engine/world/world.h"
#include "support/scratchfolder.h"

#include <string>
#include <vector>

// Pixels are given top row first, bpp / 8 bytes each, red first.
// An uncompressed TGA (stored bottom-up, blue first, as the format wants).
void writetestTGA(const char *path, int width, int height, int bpp, const std::vector<unsigned char> &rgb);
// A BMP written by SDL (24 bits, stored blue first with rows padded to 4).
void writetestBMP(const char *path, int width, int height, const std::vector<unsigned char> &rgb);
// A file's bytes ("" when it cannot be read).
std::string filebytes(const char *path);

// A path in the source tree, from its root ("tests/images/x").
std::string sourcefile(const char *relative);

// Console line i of the scroll-back, newest first ("" beyond it).
std::string lastline(int i = 0);

// Opens the one window of the process (w by h, OpenGL) and runs setupgl in a
// scratch folder linked to the generated data. False when no X display is
// there; see REQUIRE_GL.
bool openglwindow(int width = 640, int height = 480);

// Links packages/morvelt (the generated textures, material slots and sky)
// into the window's folder beside its data link, once.
void linkgeneratedpackages();

// Opens the window or skips the test; where MORVELT_REQUIRE_GL is set (the
// test script sets it) a missing display fails the test instead.
#define REQUIRE_GL()                                                                  \
    do                                                                                \
    {                                                                                 \
        if(!openglwindow())                                                           \
        {                                                                             \
            if(getenv("MORVELT_REQUIRE_GL")) FAIL() << "no GL window could be opened"; \
            GTEST_SKIP() << "no X display: scripts/test.sh runs this under Xvfb";     \
        }                                                                             \
    } while(0)

// The colour at a window pixel, counted from the top left.
struct rgbpixel
{
    int r, g, b;
    bool operator==(const rgbpixel &o) const { return r == o.r && g == o.g && b == o.b; }
};
rgbpixel readpixel(int x, int y);
// The whole front-facing frame buffer, rows from the top, RGB.
std::vector<unsigned char> readframe();



// The view of the world-drawing tests while it lives: a camera body that is
// both the local player and the view camera, a field of view of 90 and fog
// at 10000, and the whole tree at full detail (no LOD, vertex-array cells
// from 128 down to 1). The player, the camera, the detail settings and the
// depth pre-pass and query settings are put back when it goes.
struct testview
{
    physbody camera = {};

    testview();
    ~testview();
    testview(const testview &) = delete;
    testview &operator=(const testview &) = delete;

private:
    physbody *savedplayer, *savedcamera;
    int savedlod, savedsize, savedmin, savedzpass, savedfrags;
};

// Clears the frame to the colour and sets a projection of one unit a pixel
// (origin top left), depth test, fog and culling off, blending and 2D
// texturing on, the default shader bound: the state text drawing expects.
void begin2d(float r = 0, float g = 0, float b = 0);
#endif
