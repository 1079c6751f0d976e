// drawmodel's culling and drawcharactermodel's choices without a GL context:
// a model that is drawn keeps its animation in the body's records, one that
// is culled or not drawn leaves them untouched.
#include "engine/model/md2.h"
#include "console.h"
#include "engine/render/render.h"
#include "support/modelfiles.h"

#include <gtest/gtest.h>

namespace
{

class ModelDraw : public ::testing::Test
{
protected:
    scratchfolder folder;
    physbody camera = {};
    model *square = nullptr, *gun = nullptr;

    void SetUp() override
    {
        folder.modelfolder("drawsquare");
        writebytes("packages/models/drawsquare/tris.md2", md2bytes(squaremd2()));
        // the built-in ranges lie past the square's two frames
        writetext("packages/models/drawsquare/md2.cfg", "md2anim dead 1 1; md2anim idle 0 2\n");
        folder.modelfolder("drawgun");
        writebytes("packages/models/drawgun/tris.md2", md2bytes(squaremd2()));
        writetext("packages/models/drawgun/md2.cfg", "mdlvwep 1; md2anim dead 1 1; md2anim idle 0 2\n");
        square = fetchmodel("drawsquare", -1);
        gun = fetchmodel("drawgun", -1);
        ASSERT_NE(square, nullptr);
        ASSERT_NE(gun, nullptr);
        viewcamera = &camera;
        enginemillis = 100000;
    }
    void TearDown() override
    {
        viewcamera = nullptr;
        freeallmodels();
    }

    // Draws the square with its sphere's centre at distance d along x from
    // the camera; true when it was drawn.
    bool drawnat(float d, int cull, float z = 0)
    {
        vec3 c;
        square->framesphere(0, c);
        animbody body;
        vec3 colour = {1, 1, 1}, direction = {0, 0, 1};
        drawmodel(colour, direction, "drawsquare", ANIM_MAPMODEL, 0, 0, d - c.x, -c.y, z - c.z, 0, 0, 100, 0, &body,
                  cull, 0);
        return body.lastanimmodel[0] == square;
    }
};

TEST_F(ModelDraw, DistanceCullingCountsRadii)
{
    vec3 c;
    float r = square->framesphere(0, c);
    maxmodelradiusdistance = 80;
    struct
    {
        float distance;
        int cull;
        bool drawn;
    } cases[] = {
        {80 * r - 0.5f, MDL_CULL_DIST, true},
        {80 * r + 0.5f, MDL_CULL_DIST, false},
        {80 * r + 0.5f, MDL_CULL_VFC | MDL_CULL_OCCLUDED, true},   // only flag 2 measures distance
        {80 * r + 0.5f, 0, true},
    };
    for(auto &k : cases) EXPECT_EQ(drawnat(k.distance, k.cull), k.drawn) << k.distance << " cull " << k.cull;
    maxmodelradiusdistance = 40;
    EXPECT_FALSE(drawnat(80 * r - 0.5f, MDL_CULL_DIST));
    maxmodelradiusdistance = 80;
}

// In a water reflection, flag 1 leaves out models deeper below the water
// than waterfog.
TEST_F(ModelDraw, ReflectionSkipsModelsFarBelowTheWater)
{
    vec3 c;
    float r = square->framesphere(0, c);
    int savedfog = waterfog;
    waterfog = 150;
    struct
    {
        float height;     // the reflection's water height, 0 outside one
        float top;        // of the model's sphere
        int cull;
        bool drawn;
    } cases[] = {
        {100, -60, MDL_CULL_VFC, false},
        {100, -40, MDL_CULL_VFC, true},
        {100, -60, MDL_CULL_DIST | MDL_CULL_OCCLUDED, true},
        {0, -60, MDL_CULL_VFC, true},
    };
    for(auto &k : cases)
    {
        reflectionheight = k.height;
        EXPECT_EQ(drawnat(10, k.cull, k.top - r), k.drawn) << k.height << " " << k.top << " cull " << k.cull;
    }
    reflectionheight = 0;
    waterfog = savedfog;
}

TEST_F(ModelDraw, UnknownModelDrawsNothing)
{
    animbody body;
    vec3 colour = {1, 1, 1}, direction = {0, 0, 1};
    int lines = consolelines().length();
    drawmodel(colour, direction, "drawnothing", ANIM_IDLE, 0, 0, 0, 0, 0, 0, 0, 100, 0, &body, 0, 0);
    EXPECT_EQ(body.lastanimmodel[0], nullptr);
    EXPECT_EQ(consolelines().length(), lines);
}

// Players are not culled by distance, monsters are; a weapon model goes to
// record 1; a corpse older than 20 s is not drawn.
TEST_F(ModelDraw, CharacterBodyAndWeapon)
{
    struct
    {
        int kind;
        int state;
        int sincedeath;
        bool drawn;
        int anim;
    } cases[] = {
        {0, LIFE_ALIVE, 0, true, ANIM_IDLE | ANIM_LOOP},
        {1, LIFE_ALIVE, 0, false, 0},
        {0, LIFE_DEAD, 1000, true, ANIM_DEAD | ANIM_LOOP},
        {0, LIFE_DEAD, 20001, false, 0},
    };
    for(auto &k : cases)
    {
        animbody body;
        body.kind = static_cast<unsigned char>(k.kind);
        body.state = static_cast<unsigned char>(k.state);
        body.eyeheight = 14;
        body.maxspeed = 100;
        // far beyond maxmodelradiusdistance radii of the square
        body.position = vec3{100000, 0, 14};
        int lastaction = k.state == LIFE_DEAD ? enginemillis - k.sincedeath : -10000;
        drawcharactermodel(&body, "drawsquare", "drawgun", false, lastaction, -10000, 0);
        SCOPED_TRACE(k.kind * 100 + k.sincedeath);
        EXPECT_EQ(body.lastanimmodel[0], k.drawn ? square : nullptr);
        EXPECT_EQ(body.lastanimmodel[1], k.drawn ? gun : nullptr);
        if(k.drawn)
        {
            EXPECT_EQ(body.curanim[0].anim, k.anim);
            EXPECT_EQ(body.curanim[1].anim, k.anim);
        }
    }
}

}
