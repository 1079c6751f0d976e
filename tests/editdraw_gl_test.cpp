#include "engine/render/render.h"
#include "engine/render/glext.h"
#include "engine/world/world.h"
#include "engine/render/worldrender.h"
#include "command.h"
#include "console.h"
#include "support/rendertest.h"

#include <vector>

namespace
{

// Flat colour, no texture, the plane z = 0 facing the screen one unit per
// pixel; view depth from -1 to 1.
void beginflat()
{
    begin2d(0, 0, 0);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    bindshader(untexturedshader);
    glColor3ub(255, 0, 0);
}

TEST(EditDrawing, FaceQuadsLieInTheirPlaneAndMoveOutWithOutline)
{
    REQUIRE_GL();
    struct facecase
    {
        int orient, depth, outlineon;
        bool drawn;
    } cases[] = {
        {5, 0, 0, true},
        {4, 0, 1, true},
        {5, 1, 1, false},   // +0.2 out of a +z face: past the far plane
        {4, 1, 1, true},    // -0.2 for a -z face: back inside
        {5, 1, 0, true},
    };
    for(const facecase &c : cases)
    {
        beginflat();
        outline = c.outlineon;
        drawfacequad(c.orient, 100, 200, 50, 30, c.depth);
        rgbpixel inside = readpixel(125, 215);
        bool red = inside.r > 200 && inside.g < 64 && inside.b < 64;   // the shader path may fog by depth
        EXPECT_EQ(red, c.drawn) << c.orient << " " << c.depth << " " << c.outlineon;
        EXPECT_EQ(readpixel(95, 215), (rgbpixel{0, 0, 0}));
        EXPECT_EQ(readpixel(125, 235), (rgbpixel{0, 0, 0}));   // h runs along y
    }
    outline = 0;
}

TEST(EditDrawing, TextureStripShowsTheCurrentSlotWhileItsTimeLasts)
{
    REQUIRE_GL();
    scratchfolder folder;
    writetestTGA("packages/strip.tga", 4, 4, 24, std::vector<unsigned char>(4 * 4 * 3, 200));
    runscript("texturereset; texture 0 strip.tga");
    ASSERT_EQ(slotcounter, 1);
    texmru.shrink(0);
    texmru.add(0);
    curtexindex = 0;
    int savedframetime = frametime;
    frametime = 100;
    // The current slot is the middle quad: x from 2400 - 335 to 2400 - 50 and
    // y from 740 in a space 1800 high, so about (590, 235) on a 640 x 480 window.
    struct stripcase
    {
        bool edit;
        int time;
        bool drawn;
        int timeafter;
    } cases[] = {
        {true, 2000, true, 1900},
        {false, 2000, false, 1900},
        {true, 50, false, 0},   // runs out this frame and stops at 0
    };
    for(const stripcase &c : cases)
    {
        begin2d(0, 0, 0);
        editactive = c.edit;
        texstriptime = c.time;
        // drawn every frame: it writes nothing to the standard streams
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        drawtexturestrip(640, 480);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(!(readpixel(590, 235) == (rgbpixel{0, 0, 0})), c.drawn) << c.edit << " " << c.time;
        EXPECT_EQ(readpixel(400, 235), (rgbpixel{0, 0, 0}));
        EXPECT_EQ(texstriptime, c.timeafter);
    }
    // Slots the list has not caught up with are passed over.
    begin2d(0, 0, 0);
    editactive = true;
    texstriptime = 2000;
    texmru.shrink(0);
    drawtexturestrip(640, 480);
    EXPECT_EQ(readpixel(590, 235), (rgbpixel{0, 0, 0}));
    editactive = false;
    frametime = savedframetime;
    runscript("texturereset");
}

}
