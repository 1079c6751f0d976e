// Drawing the world on a real GL context: a generated room from a fixed
// camera, read back: the floor's texture and lightmap, a wall hiding what is
// behind it, the draw calls and texture binds the batches imply, an array
// behind a wall found hidden by its occlusion query, a map model standing in
// the room.
#include <GL/glu.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "engine/model/model.h"
#include "engine/render/glext.h"
#include "engine/render/render.h"
#include "engine/render/worldrender.h"
#include "engine/world/mapfile.h"
#include "support/modelfiles.h"
#include "support/rendertest.h"
#include "support/worldfixture.h"

namespace
{

    void newemptyworld()
    {
        freechildren(octreeroot);
        octreeroot = allocchildren(emptyedges);
        worldheader.worldextent = 1024;
    }

    octnode &solid(int x, int y, int z, int size, int slot = 1)
    {
        octnode &n = findnode(x, y, z, size);
        setedges(n, solidedges);
        for(unsigned short &t : n.texture) t = static_cast<unsigned short>(slot);
        return n;
    }

    // Every face of the node takes its lightmap from one texel region of a
    // page (lightmap id lmid), so each face is lit evenly.
    void lightnode(octnode &n, int lmid, int x, int y)
    {
        allocsurfaces(n);
        for(int i = 0; i < 6; i++)
        {
            facesurface &f = n.surfaces[i];
            memset(&f, 0, sizeof(f));
            f.w = f.h = 1;
            f.x = static_cast<unsigned short>(x);
            f.y = static_cast<unsigned short>(y);
            f.lmid = static_cast<unsigned short>(lmid);
        }
    }

    // A lightmap page whose left half (x below 256) is the colour bright,
    // the right half dark.
    void addlightmappage(int bright, int dark)
    {
        lightmappage &page = lightmappages.add();
        page.pixels = new unsigned char[lightmapbytes];
        for(int y = 0; y < lightmapsize; y++)
        {
            for(int x = 0; x < lightmapsize; x++)
            {
                memset(&page.pixels[(y * lightmapsize + x) * 3], x < 256 ? bright : dark, 3);
            }
        }
    }

    const rgbpixel blue = {40, 90, 200}, red = {220, 30, 30};

    // Slot 0 sky, 1 blue, 2 red, all with the world shader; the reserved
    // lightmaps uploaded as a map load does (GL set up).
    void worldslots()
    {
        clearlightmaps();
        uploadlightmaps();
        static bool written = false;
        if(!written)
        {
            mkdir("packages/worlddraw", 0700);
            for(auto &t : {std::make_pair("blue", blue), std::make_pair("red", red)})
            {
                std::vector<unsigned char> rgb;
                for(int i = 0; i < 16 * 16; i++)
                {
                    rgb.insert(rgb.end(), {(unsigned char)t.second.r, (unsigned char)t.second.g,
                                           (unsigned char)t.second.b});
                }
                writetestTGA((std::string("packages/worlddraw/") + t.first + ".tga").c_str(), 16, 16, 24, rgb);
            }
            written = true;
        }
        runscript("texturereset; setshader stdworld; texture 0 \"worlddraw/blue.tga\"; "
                  "texture 0 \"worlddraw/blue.tga\"; texture 0 \"worlddraw/red.tga\"");
    }

    int brightness(const rgbpixel &p) { return p.r + p.g + p.b; }

    struct WorldScene : ::testing::Test
    {
        testview view;
        physbody &camera = view.camera;

        void TearDown() override
        {
            newemptyworld();
            clearlightmaps();
            uploadlightmaps();
            recalc();
        }

        // Looking along -y (yaw 0, level) from the camera.
        void frame()
        {
            glViewport(0, 0, 640, 480);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            // the programs' fog option applies fog whether GL_FOG is on or not
            glDisable(GL_FOG);
            glFogf(GL_FOG_START, 1e5f);
            glFogf(GL_FOG_END, 2e5f);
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
            // as the frame draws the geometry pass
            setgeometryscale(2);
            glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
            glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
            glEnable(GL_TEXTURE_GEN_S);
            glEnable(GL_TEXTURE_GEN_T);
            drawgeometrypass();
            glDisable(GL_TEXTURE_GEN_S);
            glDisable(GL_TEXTURE_GEN_T);
            setgeometryscale(1);
            glFinish();
        }

        // The floor of the room: 64-unit cubes over the whole world at z 0.
        void floor(int slot = 1)
        {
            for(int x = 0; x < 1024; x += 64)
            {
                for(int y = 0; y < 1024; y += 64) solid(x, y, 0, 64, slot);
            }
        }

        // A wall of 64-unit cubes across the world at y 896 and, in front of
        // it as the camera beyond the wall sees the world, a lone cube at
        // (512, 256, 64); the arrays built.
        void wallbeforecube()
        {
            newemptyworld();
            for(int x = 0; x < 1024; x += 64)
            {
                for(int z = 0; z < 1024; z += 64) solid(x, 896, z, 64);
            }
            solid(512, 256, 64, 64);
            recalc();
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

TEST_F(WorldScene, FloorIsDrawnBelowTheHorizonWithOneCallPerBatchAxis)
{
    REQUIRE_GL();
    worldslots();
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

TEST_F(WorldScene, ArrayBehindAWallIsFoundHidden)
{
    REQUIRE_GL();
    worldslots();
    if(!querysupported) GTEST_SKIP() << "no occlusion queries on this GL";
    wallbeforecube();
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

// An eye on an array's face sees the faces of its query box that face it
// only edge-on: such an array, once found hidden, is drawn again instead of
// staying hidden behind a query that can never pass a sample.
TEST_F(WorldScene, AnArrayFoundHiddenShowsAgainWithTheEyeOnItsFace)
{
    REQUIRE_GL();
    worldslots();
    if(!querysupported) GTEST_SKIP() << "no occlusion queries on this GL";
    newemptyworld();
    floor();
    recalc();
    zpass = 1;
    oqfrags = 8;
    // on x = 512: the far face of the array under x < 512, the near face of
    // the one beside it
    camera.position = vec3{512, 500, 100};
    vertexarray *left = arrayholding(vec3{500, 450, 10});
    vertexarray *right = arrayholding(vec3{520, 450, 10});
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    ASSERT_NE(left, right);
    ASSERT_EQ(left->origin.x + left->size, 512);
    ASSERT_EQ(right->origin.x, 512);
    for(vertexarray *va : {left, right})
    {
        va->occluded = 2;
        frame();
        frame();
        EXPECT_EQ(va->occluded, 0) << va->origin.x;
        EXPECT_FALSE(readpixel(100, 470) == (rgbpixel{0, 0, 0}));
        EXPECT_FALSE(readpixel(540, 470) == (rgbpixel{0, 0, 0}));
    }
}

TEST_F(WorldScene, MaterialPassDrawsWaterWithoutGLErrors)
{
    REQUIRE_GL();
    worldslots();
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

// The floor shows its texture's colour scaled by its lightmap: cubes left of
// the camera lit from the bright half of the page, those right of it from
// the dark half; on both render paths.
TEST_F(WorldScene, FloorCarriesItsTextureAndItsLightmap)
{
    REQUIRE_GL();
    worldslots();
    newemptyworld();
    floor();
    addlightmappage(255, 60);
    for(int x = 0; x < 1024; x += 64)
    {
        for(int y = 0; y < 1024; y += 64) lightnode(findnode(x, y, 0, 64), reservedlightmaps, x < 512 ? 8 : 300, 8);
    }
    uploadlightmaps();
    recalc();
    ASSERT_NE(lightmaptexture(reservedlightmaps), 0u);
    zpass = 0;
    oqfrags = 0;
    camera.position = vec3{512, 1000, 128};
    int savedpath = shaderpath;
    for(int path : {1, 0})
    {
        SCOPED_TRACE(path ? "program path" : "fixed-function path");
        if(path && !savedpath) continue;
        shaderpath = path;
        if(!path)
        {
            glDisable(GL_VERTEX_PROGRAM_ARB);
            glDisable(GL_FRAGMENT_PROGRAM_ARB);
        }
        frame();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        rgbpixel lit = readpixel(100, 470), unlit = readpixel(540, 470);
        // the texture's hue: blue over green over red
        for(const rgbpixel &p : {lit, unlit})
        {
            EXPECT_GT(p.b, p.g);
            EXPECT_GT(p.g, p.r);
        }
        EXPECT_GT(lit.b, 150);
        EXPECT_GT(brightness(lit), 2 * brightness(unlit)) << "the lit spot is brighter";
        EXPECT_GT(brightness(unlit), 0);
    }
    shaderpath = savedpath;
    if(shaderpath)
    {
        glEnable(GL_VERTEX_PROGRAM_ARB);
        glEnable(GL_FRAGMENT_PROGRAM_ARB);
        bindshader(baseshader);
    }
}

// A red wall across the room hides the blue cube behind it; taken away, the
// cube shows.
TEST_F(WorldScene, WallHidesWhatIsBehindIt)
{
    REQUIRE_GL();
    worldslots();
    newemptyworld();
    floor();
    solid(512, 256, 64, 64, 1);
    for(int x = 0; x < 1024; x += 64)
    {
        for(int z = 64; z < 1024; z += 64) solid(x, 768, z, 64, 2);
    }
    recalc();
    zpass = 0;
    oqfrags = 0;
    camera.position = vec3{544, 1000, 96};
    frame();
    rgbpixel centre = readpixel(320, 240);
    EXPECT_GT(centre.r, centre.b) << "the wall's red";
    for(int x = 0; x < 1024; x += 64)
    {
        for(int z = 64; z < 1024; z += 64) setedges(findnode(x, 768, z, 64), emptyedges);
    }
    recalc();
    frame();
    centre = readpixel(320, 240);
    EXPECT_GT(centre.b, centre.r) << "the cube's blue";
}

// One draw call a non-empty (batch, axis) pair; the slot texture is bound
// once a run of equal slots and the lightmap once a run of equal lightmaps
// in the batch order, however the batches interleave.
TEST_F(WorldScene, DrawCallsAndTextureBindsFollowTheBatchOrder)
{
    REQUIRE_GL();
    worldslots();
    newemptyworld();
    addlightmappage(255, 60);
    addlightmappage(200, 100);
    for(int x = 0; x < 1024; x += 64)
    {
        for(int y = 0; y < 1024; y += 64)
        {
            octnode &n = solid(x, y, 0, 64, 1 + (x / 64) % 2);
            lightnode(n, reservedlightmaps + (y / 64) % 2, 8, 8);
        }
    }
    solid(512, 512, 64, 64, 2);
    uploadlightmaps();
    recalc();
    zpass = 0;
    oqfrags = 0;
    camera.position = vec3{512, 1000, 200};
    unsigned int binds = worldtexturebinds;
    frame();
    binds = worldtexturebinds - binds;
    int calls = 0, expectedbinds = 0, multibatch = 0;
    for(vertexarray *va = visiblearrays; va; va = va->nextvisible)
    {
        const geometrylod &l = va->uselod ? va->lod : va->full;
        multibatch += l.batchcount >= 4;
        for(int b = 0; b < l.batchcount; b++)
        {
            const texturebatch &t = l.batches[b];
            for(int a = 0; a < 3; a++) calls += t.counts[a] != 0;
            if(!b || t.slot != l.batches[b - 1].slot) expectedbinds++;
            if(!b || lightmaptexture(t.lightmap) != lightmaptexture(l.batches[b - 1].lightmap)) expectedbinds++;
        }
    }
    EXPECT_GT(multibatch, 0) << "arrays with every (slot, lightmap) pair";
    EXPECT_EQ(drawcallcount, calls);
    EXPECT_EQ(binds, unsigned(expectedbinds));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Without a depth pre-pass a query is read on the next frame: the cube behind
// the wall is drawn with its query on the first frame and found hidden on
// the second.
TEST_F(WorldScene, QueryFindsAnArrayHiddenOnTheNextFrame)
{
    REQUIRE_GL();
    if(!querysupported) GTEST_SKIP() << "no occlusion queries on this GL";
    wallbeforecube();
    zpass = 0;
    oqfrags = 8;
    camera.position = vec3{512, 1000, 100};
    vertexarray *cube = arrayholding(vec3{540, 280, 90});
    ASSERT_NE(cube, nullptr);
    frame();
    EXPECT_EQ(cube->occluded, 0);
    EXPECT_NE(cube->query, nullptr);
    frame();
    EXPECT_EQ(cube->occluded, 1);
    EXPECT_LT(drawntricount, worldtricount);
}

namespace
{
    // A 40-unit square md2 in the x-z plane as map model slot 0, drawn in
    // texture slot 2 (red); the entities bound as the game's for the test.
    struct mapmodelroom
    {
        fakeentities module;
        icliententities *savedentities = gameentities;

        mapmodelroom()
        {
            mkdir("packages/models/worldpost", 0700);
            // corners at 0 and 255 scaled by 0.64 (a quarter of it a unit): the
            // bounding sphere of the byte range fits the square
            md2build m = squaremd2();
            for(md2build::frame &f : m.frames)
            {
                f.scale[0] = f.scale[1] = f.scale[2] = 0.64f;
                f.vertices = {0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 0, 255, 0, 255, 0};
            }
            writebytes("packages/models/worldpost/tris.md2", md2bytes(m));
            writetext("packages/models/worldpost/md2.cfg", "mdlcullface 0; mdlspec -1; mdlambient 100\n");
            runscript("mapmodelreset; mapmodel 8 40 2 worldpost");
            gameentities = &module;
        }
        ~mapmodelroom()
        {
            for(int i = 0; i < module.ents.length(); i++) attachentity(false, i);
            gameentities = savedentities;
            runscript("mapmodelreset");
            freeallmodels();
        }
    };
}

// A map model standing in the room changes the pixels where it stands, in
// its slot's texture.
TEST_F(WorldScene, MapModelStandsInTheRoom)
{
    REQUIRE_GL();
    worldslots();
    newemptyworld();
    floor();
    recalc();
    mapmodelroom room;
    fakeentities &module = room.module;
    int post = module.add(ENT_MAPMODEL, 532, 850, 64, 0, 0);
    attachentities();
    zpass = 0;
    oqfrags = 0;
    camera.position = vec3{512, 1000, 100};
    frame();
    std::vector<unsigned char> before = readframe();
    drawmapmodelpass();
    glFinish();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    std::vector<unsigned char> after = readframe();
    ASSERT_EQ(mapmodeldrawlist.length(), 1);
    EXPECT_EQ(mapmodeldrawlist[0], module.ents[post]);
    int changed = 0, reddish = 0;
    for(size_t i = 0; i + 2 < after.size(); i += 3)
    {
        if(!memcmp(&before[i], &after[i], 3)) continue;
        changed++;
        reddish += after[i] > after[i + 1] && after[i] > after[i + 2];
    }
    EXPECT_GT(changed, 200);
    EXPECT_EQ(reddish, changed);
}

// A map model behind a wall: drawn with its node's query on the first frame,
// then found hidden: not drawn, its node queried every frame with a box
// around it; seen again once the camera passes the wall.
TEST_F(WorldScene, HiddenMapModelNodeIsQueriedWithItsBox)
{
    REQUIRE_GL();
    if(!querysupported) GTEST_SKIP() << "no occlusion queries on this GL";
    worldslots();
    newemptyworld();
    for(int x = 0; x < 1024; x += 64)
    {
        for(int z = 0; z < 1024; z += 64) solid(x, 896, z, 64, 2);
    }
    recalc();
    mapmodelroom room;
    // its box inside one node of the entity lists
    int post = room.module.add(ENT_MAPMODEL, 300, 448, 72, 0, 0);
    ivec3 bo, bs;
    ASSERT_TRUE(entitybounds(*room.module.ents[post], bo, bs));
    ASSERT_GE(bo.x, 256);
    ASSERT_LE(bo.x + bs.x, 384);
    attachentities();
    zpass = 0;
    oqfrags = 8;
    int savedoqmm = oqmm;
    oqmm = 1;
    camera.position = vec3{512, 1000, 100};
    struct
    {
        float cameray;
        int drawn;
    } frames[] = {{1000, 1}, {1000, 0}, {1000, 0}, {700, 0}, {700, 1}};
    for(const auto &f : frames)
    {
        SCOPED_TRACE(int(&f - frames));
        camera.position.y = f.cameray;
        frame();
        extravertcount = 0;
        drawmapmodelpass();
        glFinish();
        ASSERT_EQ(mapmodeldrawlist.length(), f.drawn);
        if(!f.drawn)
        {
            EXPECT_GT(extravertcount, 0) << "the hidden node's query box";
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    EXPECT_EQ(mapmodeldrawlist[0], room.module.ents[post]);
    oqmm = savedoqmm;
}
