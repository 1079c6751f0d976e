// Reflected water on a real GL context: a generated room with a pool, seen
// from a fixed camera above the water, read back. The reflection of a wall
// past the pool, out of the camera's sight, shows in the water; a missing
// water shader makes the frame draw the pool wavy instead.
#include <GL/glu.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <unistd.h>

#include "command.h"
#include "console.h"
#include "engine/render/glext.h"
#include "engine/render/render.h"
#include "engine/render/worldrender.h"
#include "engine/world/mapfile.h"
#include "support/rendertest.h"

namespace
{
    void solid(int x, int y, int z, int size, int texture)
    {
        octnode &n = findnode(x, y, z, size);
        setedges(n, solidedges);
        for(unsigned short &t : n.texture) t = static_cast<unsigned short>(texture);
    }

    const char *missingshader = "waterrefract";
    shaderdef *lookupwithout(const char *name)
    {
        return strcmp(name, missingshader) == 0 ? nullptr : findshader(name);
    }

    struct WaterScene : ::testing::Test
    {
        testview view;
        physbody &camera = view.camera;
        int savedmillis = enginemillis, savedrefract = waterrefract, savedreflect = waterreflect;

        void SetUp() override
        {
            if(!openglwindow()) return;
            // the generated textures and material slots
            linkgeneratedpackages();
            execscriptfile("data/default_map_settings.cfg");
            loadsky("morvelt/sky");
            // Unlit geometry binds texture 0 as its lightmap: make it the
            // full-bright grey, which the doubling of the world pass turns
            // into the textures' own colours.
            const unsigned char grey[3] = {128, 128, 128};
            glBindTexture(GL_TEXTURE_2D, 0);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, grey);
            zpass = 0;
            oqfrags = 0;
            enginemillis = 100000;
        }
        void TearDown() override
        {
            enginemillis = savedmillis;
            waterrefract = savedrefract;
            waterreflect = savedreflect;
            watershaderlookup = findshader;
            forgetwatershaders();
            freechildren(octreeroot);
            octreeroot = allocchildren(emptyedges);
            recalc();
        }

        // A floor with a pool of water 64 deep in its middle (surface at
        // z 128) and, with wall, a brick wall hanging across the room past
        // the pool, above the camera's view but in the view's mirror image.
        void build(bool wall)
        {
            releasereflectiontargets();   // as a map load does
            freechildren(octreeroot);
            octreeroot = allocchildren(emptyedges);
            worldheader.worldextent = 1024;
            for(int x = 0; x < 1024; x += 64)
            {
                for(int y = 0; y < 1024; y += 64)
                {
                    bool pool = x >= 256 && x < 768 && y >= 384 && y < 960;
                    solid(x, y, 0, 64, 3);
                    if(pool) findnode(x, y, 64, 64).material = MAT_WATER;
                    else solid(x, y, 64, 64, 3);
                }
            }
            if(wall)
            {
                for(int x = 0; x < 1024; x += 64)
                {
                    for(int z = 384; z < 640; z += 64) solid(x, 256, z, 64, 2);
                }
            }
            recalc();
        }

        // One frame looking along -y and 30 degrees down from (512, 1000,
        // 200), step milliseconds after the last: the world, the
        // reflections, the materials.
        void frame(int step = 1000)
        {
            enginemillis += step;
            camera.position = vec3{512, 1000, 200};
            camera.pitch = -30;
            glViewport(0, 0, 640, 480);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            // the programs fog by distance whatever GL_FOG says: far away
            glFogi(GL_FOG_START, 80000);
            glFogi(GL_FOG_END, 100000);
            glEnable(GL_DEPTH_TEST);
            glEnable(GL_CULL_FACE);
            glCullFace(GL_FRONT);
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            gluPerspective(90.0 * 480 / 640, 640.0 / 480, 1, 20000);
            glMatrixMode(GL_MODELVIEW);
            applyviewtransform();
            glEnable(GL_TEXTURE_2D);
            bindshader(baseshader);
            collectvisiblearrays(640, 480);
            drawgeometrypass();
            preparewaterreflections();
            updatewaterreflections();
            bindshader(baseshader);
            drawmaterialpass();
            glFinish();
        }

        // Whether a pixel of the frame leans to red (the bricks) or to blue
        // (the sky): red minus blue.
        int redness(int x, int y)
        {
            rgbpixel p = readpixel(x, y);
            return p.r - p.b;
        }
    };
}

TEST_F(WaterScene, ReflectionShowsTheWallPastThePool)
{
    REQUIRE_GL();
    if(!fbosupported || !shaderpath) GTEST_SKIP() << "no framebuffers or no program path on this GL";
    // (320, 245) lies on the pool where the wall's mirror image shows, or the
    // mirrored sky without the wall. The wall's arrays lie outside the view,
    // so only the walk of the mirrored view reaches them.
    for(int refract : {1, 0})
    {
        waterrefract = refract;
        build(true);
        frame();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << refract;
        EXPECT_EQ(activereflections, 1);
        reflectionslot *s = findreflectionslot(128);
        ASSERT_NE(s, nullptr);
        EXPECT_NE(s->reflectionfb, 0u);
        EXPECT_EQ(s->refractionfb != 0, refract == 1);   // made only for refractions
        EXPECT_FALSE(wavywaterframe());
        EXPECT_GT(redness(320, 245), 10) << refract;
        build(false);
        frame();
        EXPECT_LT(redness(320, 245), -10) << refract;
    }
}

TEST_F(WaterScene, MissingWaterShaderDrawsThePoolWavy)
{
    REQUIRE_GL();
    if(!fbosupported || !shaderpath) GTEST_SKIP() << "no framebuffers or no program path on this GL";
    build(true);
    for(int refract : {1, 0})
    {
        waterrefract = refract;
        missingshader = refract ? "waterrefract" : "waterreflect";
        watershaderlookup = lookupwithout;
        frame();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << refract;
        EXPECT_TRUE(wavywaterframe());
        // the merged pool is drawn whole as tinted wavy squares: no
        // reflection, the same tint below the mirrored wall and beside it
        rgbpixel centre = readpixel(320, 245), side = readpixel(20, 400);
        EXPECT_LT(centre.r - centre.b, -10) << refract;
        EXPECT_NEAR(centre.r, side.r, 8);
        EXPECT_NEAR(centre.b, side.b, 8);
        // once the shader is there the reflection is back
        watershaderlookup = findshader;
        frame();
        EXPECT_FALSE(wavywaterframe());
        EXPECT_GT(redness(320, 245), 10) << refract;
    }
}

// The pool's surface moves with the clock: half a second later a good part
// of its pixels have changed, on both reflecting shaders, while the wall's
// mirror image stays red across the middle of the pool (blue, the sky's,
// without the wall).
TEST_F(WaterScene, ReflectingPoolWavesWithTheClockAndKeepsTheWall)
{
    REQUIRE_GL();
    if(!fbosupported || !shaderpath) GTEST_SKIP() << "no framebuffers or no program path on this GL";
    for(int refract : {1, 0})
    {
        SCOPED_TRACE(refract ? "waterrefract" : "waterreflect");
        waterrefract = refract;
        build(true);
        frame();
        std::vector<unsigned char> before = readframe();
        frame(500);
        std::vector<unsigned char> after = readframe();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // the pool fills the lower middle of the view
        int pool = 0, changed = 0;
        for(int y = 240; y < 460; y++)
        {
            for(int x = 200; x < 440; x++)
            {
                const unsigned char *a = &before[(size_t(y) * 640 + x) * 3], *b = &after[(size_t(y) * 640 + x) * 3];
                pool++;
                changed += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 6;
            }
        }
        EXPECT_GT(changed, pool / 10);
        // the wall's mirror image, bricks and mortar bent by the waves
        auto meanredness = [&]() {
            int sum = 0, points = 0;
            for(int y = 230; y < 280; y += 5)
            {
                for(int x = 140; x < 500; x += 10, points++) sum += redness(x, y);
            }
            return sum / points;
        };
        EXPECT_GT(meanredness(), 10);
        build(false);
        frame(500);
        EXPECT_LT(meanredness(), -10);
    }
}

// The light over the pool (here the map's ambient, there being no light
// entity) puts glints on the waves: the same frame without the highlight
// (waterspec 0) is darker there and nowhere brighter.
TEST_F(WaterScene, PoolLightGlintsOnTheWaves)
{
    REQUIRE_GL();
    if(!fbosupported || !shaderpath) GTEST_SKIP() << "no framebuffers or no program path on this GL";
    int savedambient = worldheader.ambient, savedspec = waterspec;
    build(true);
    worldheader.ambient = 255;
    recalc();   // the regions take their light again
    frame();
    std::vector<unsigned char> lit = readframe();
    waterspec = 0;
    frame(0);
    std::vector<unsigned char> plain = readframe();
    int glints = 0, dimmer = 0;
    for(size_t i = 0; i < lit.size(); i += 3)
    {
        int d = lit[i] + lit[i + 1] + lit[i + 2] - plain[i] - plain[i + 1] - plain[i + 2];
        glints += d > 60;
        dimmer += d < -3;
    }
    EXPECT_GT(glints, 200);
    EXPECT_EQ(dimmer, 0);
    worldheader.ambient = (unsigned char)savedambient;
    waterspec = savedspec;
}
