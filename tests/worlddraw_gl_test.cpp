// Drawing the world on a real GL context: a generated room from a fixed
// camera, read back; the draw calls the batches imply; an array behind a
// wall found hidden by its occlusion query.
#include <GL/glu.h>

#include "command.h"
#include "engine/render/glext.h"
#include "engine/render/render.h"
#include "engine/render/worldrender.h"
#include "engine/world/mapfile.h"
#include "support/rendertest.h"

namespace
{
    void needvariable(const char *name, int value)
    {
        if(!identifierexists(name))
        {
            static int store[2];
            registervariable(name, 0, value, 100000, &store[name[2] == 'v' ? 0 : 1], nullptr, false);
        }
        writevariable(name, value);
    }

    void newemptyworld()
    {
        freechildren(octreeroot);
        octreeroot = allocchildren(emptyedges);
        worldheader.worldextent = 1024;
    }

    void solid(int x, int y, int z, int size)
    {
        octnode &n = findnode(x, y, z, size);
        setedges(n, solidedges);
        for(unsigned short &t : n.texture) t = 1;
    }

    struct worldscene : ::testing::Test
    {
        physbody camera = {};
        physbody *savedplayer = nullptr, *savedcamera = nullptr;
        int savedlod = lodsize, savedsize = vakvarsize, savedmin = vakvarmin, savedzpass = zpass,
            savedfrags = oqfrags;

        void SetUp() override
        {
            needvariable("fov", 90);
            needvariable("fog", 10000);
            savedplayer = localplayer;
            savedcamera = viewcamera;
            localplayer = viewcamera = &camera;
            lodsize = 0;
            vakvarsize = 128;
            vakvarmin = 1;
        }
        void TearDown() override
        {
            localplayer = savedplayer;
            viewcamera = savedcamera;
            lodsize = savedlod;
            vakvarsize = savedsize;
            vakvarmin = savedmin;
            zpass = savedzpass;
            oqfrags = savedfrags;
            newemptyworld();
            recalc();
        }

        // Looking along -y (yaw 0, level) from the camera.
        void frame()
        {
            glViewport(0, 0, 640, 480);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glDisable(GL_FOG);
            glEnable(GL_DEPTH_TEST);
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            gluPerspective(90.0 * 480 / 640, 640.0 / 480, 1, 4000);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            // the engine's view transform at yaw, pitch and roll 0
            glRotatef(-90, 1, 0, 0);
            glScalef(1, -1, 1);
            glTranslatef(-camera.position.x, -camera.position.y, -camera.position.z);
            glEnable(GL_TEXTURE_2D);
            drawcallcount = extraarrayvertcount = 0;
            collectvisiblearrays(640, 480);
            drawgeometrypass();
            glFinish();
        }

        vertexarray *arrayholding(const vec3 &p)
        {
            for(vertexarray *va : allarrays)
            {
                if(va->full.tris && insidearray(*va, p)) return va;
            }
            return nullptr;
        }
    };
}

TEST_F(worldscene, FloorIsDrawnBelowTheHorizonWithOneCallPerBatchAxis)
{
    REQUIRE_GL();
    newemptyworld();
    for(int x = 0; x < 1024; x += 64)
    {
        for(int y = 0; y < 1024; y += 64) solid(x, y, 0, 64);
    }
    recalc();
    zpass = 0;
    oqfrags = 0;
    camera.position = vec3{512, 1000, 128};
    frame();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    int expected = 0;
    for(vertexarray *va = visiblearrays; va; va = va->nextvisible)
    {
        for(int b = 0; b < va->full.batchcount; b++)
        {
            for(int a = 0; a < 3; a++) expected += va->full.batches[b].counts[a] != 0;
        }
    }
    EXPECT_GT(expected, 0);
    EXPECT_EQ(drawcallcount, expected);
    rgbpixel floor = readpixel(320, 470), sky = readpixel(320, 10);
    EXPECT_EQ(sky, (rgbpixel{0, 0, 0}));
    EXPECT_FALSE(floor == (rgbpixel{0, 0, 0}));
}

TEST_F(worldscene, ArrayBehindAWallIsFoundHidden)
{
    REQUIRE_GL();
    if(!querysupported) GTEST_SKIP() << "no occlusion queries on this GL";
    newemptyworld();
    for(int x = 0; x < 1024; x += 64)
    {
        for(int z = 0; z < 1024; z += 64) solid(x, 896, z, 64);
    }
    solid(512, 256, 64, 64);
    recalc();
    zpass = 1;
    oqfrags = 8;
    camera.position = vec3{512, 1000, 100};
    vertexarray *cube = arrayholding(vec3{540, 280, 90});
    vertexarray *wall = arrayholding(vec3{540, 900, 90});
    ASSERT_NE(cube, nullptr);
    ASSERT_NE(wall, nullptr);
    ASSERT_NE(cube, wall);
    frame();
    frame();
    EXPECT_GE(cube->occluded, 1);
    EXPECT_EQ(wall->occluded, 0);
    EXPECT_LT(drawntricount, worldtricount);
    EXPECT_GT(usedquerycount(), 0);
    // with the wall gone the cube is drawn again
    for(int x = 0; x < 1024; x += 64)
    {
        for(int z = 0; z < 1024; z += 64) setedges(findnode(x, 896, z, 64), emptyedges);
    }
    recalc();
    cube = arrayholding(vec3{540, 280, 90});
    ASSERT_NE(cube, nullptr);
    frame();
    frame();
    EXPECT_EQ(cube->occluded, 0);
    EXPECT_EQ(drawntricount, worldtricount);
    EXPECT_FALSE(readpixel(320, 240) == (rgbpixel{0, 0, 0}));
}

TEST_F(worldscene, MaterialPassDrawsWaterWithoutGLErrors)
{
    REQUIRE_GL();
    newemptyworld();
    for(int x = 0; x < 1024; x += 64)
    {
        for(int y = 0; y < 1024; y += 64) solid(x, y, 0, 64);
    }
    for(int x = 384; x < 640; x += 64)
    {
        for(int y = 512; y < 896; y += 64) findnode(x, y, 64, 64).material = MAT_WATER;
    }
    recalc();
    zpass = 0;
    oqfrags = 0;
    camera.position = vec3{512, 1000, 200};
    frame();
    extravertcount = 0;
    drawmaterialpass();
    glFinish();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_GT(extravertcount, 0);
}
