#include "support/tinyworld.h"
#include "console.h"

namespace {

using PlacementTest = tinyworldtest;

const char *latestline() { return consolelines().empty() ? "" : consolelines()[0].text; }

TEST_F(PlacementTest, ASpawnInOpenSpaceStaysEyeHeightAboveThePoint)
{
    physbody b = standingbody(vec3{256, 256, 512});
    seedrandom(4357);
    unsigned int first = nextrandom();
    seedrandom(4357);
    findspawnspot(b);
    EXPECT_FLOAT_EQ(b.position.z, 526);
    EXPECT_FLOAT_EQ(b.position.x, 256);
    EXPECT_EQ(nextrandom(), first);   // nothing drawn
}

TEST_F(PlacementTest, ABoxedInSpawnGivesUpAfterAHundredTests)
{
    // Deep in the solid lower half, far enough from every side that no
    // shift (at most 198 units) leaves it; solid tops block a bouncer at
    // any depth.
    physbody b = standingbody(vec3{256, 256, 242});
    b.kind = BODY_BOUNCER;
    seedrandom(4357);
    std::vector<unsigned int> reference;
    for(int i = 0; i < 301; i++) reference.push_back(nextrandom());
    seedrandom(4357);
    findspawnspot(b);
    EXPECT_EQ(std::string(latestline()).rfind("can't find entity spawn spot! (", 0), 0u) << latestline();
    EXPECT_FLOAT_EQ(b.position.x, 256);
    EXPECT_FLOAT_EQ(b.position.z, 256);
    EXPECT_EQ(nextrandom(), reference[300]);   // exactly 300 draws
}

TEST_F(PlacementTest, ASpawnNextToAWallShiftsToAFreeSpot)
{
    placeleaf(256, 256, 512, 32, solidedges);
    physbody b = standingbody(vec3{254, 270, 512});   // overlapping the block's side
    seedrandom(4357);
    findspawnspot(b);
    physbody check = b;
    EXPECT_TRUE(collidemove(check, vec3{0, 0, 0}, 0));
    EXPECT_FALSE(collisionresult.inside);
}

TEST_F(PlacementTest, SettlingDropsOntoTheFloor)
{
    module.dropheight = 4;
    int lamp = module.add(ENT_LIGHT, 256, 256, 700);
    worldentity &e = *module.ents[lamp];
    settleonfloor(e, module.dropheight, vec3{4, 4, 4});
    EXPECT_GE(e.z, 515.0f);
    EXPECT_LE(e.z, 516.01f);
    EXPECT_NEAR(e.x, 256, 0.05f);   // the drop leans by 0.0001 a unit

    // Above the void, and outside the world, nothing moves.
    newworld(1024, emptyedges);
    e.z = 700;
    settleonfloor(e, 4, vec3{4, 4, 4});
    EXPECT_FLOAT_EQ(e.z, 700);
    e.z = 2000;
    settleonfloor(e, 4, vec3{4, 4, 4});
    EXPECT_FLOAT_EQ(e.z, 2000);
}

physbody bouncer(const vec3 &p, const vec3 &velocity)
{
    physbody b = standingbody(p);
    b.radius = b.eyeheight = b.aboveeye = 1;
    b.kind = BODY_BOUNCER;
    b.motionstate = MOTION_FALL;
    b.velocity = velocity;
    return b;
}

TEST_F(PlacementTest, AHeadOnBounceReversesAndScalesTheNormalVelocity)
{
    placeleaf(320, 256, 512, 32, solidedges);   // a wall from x 320
    physbody b = bouncer(vec3{318.5f, 272, 530}, vec3{100, 0, 0});
    EXPECT_FALSE(bouncebody(b, 0.01f, 0.6f, 3));
    EXPECT_NEAR(b.velocity.x, -60, 0.05f);
    EXPECT_EQ(b.motionstate, MOTION_BOUNCE);
    EXPECT_LT(b.position.x, 318.5f);
}

TEST_F(PlacementTest, BouncingEdgeCases)
{
    // Thrown where it cannot move at all: true, still not bouncing.
    physbody stuck = bouncer(vec3{256, 256, 100}, vec3{0, 0, 0});
    EXPECT_TRUE(bouncebody(stuck, 0.01f, 0.6f, 3));
    EXPECT_EQ(stuck.motionstate, MOTION_FALL);
    EXPECT_TRUE(vfinite(stuck.velocity) && vfinite(stuck.gravity));

    // Against another body: stays where it was blocked and reports it.
    physbody other = standingbody(vec3{300, 300, 600});
    game.bodies = {&other};
    clearbodycache();   // the next frame's grid sees it
    physbody b = bouncer(vec3{294.5f, 300, 600}, vec3{100, 0, 0});
    EXPECT_TRUE(bouncebody(b, 0.01f, 0.6f, 3));
    EXPECT_NEAR(b.position.x, 295.5f, 1e-3f);
}

TEST_F(PlacementTest, RevalidatingFindsTheSlopeUnderfoot)
{
    // A 45-degree wedge falling towards +x: its top is x + z = 1040.
    octnode &wedge = placeleaf(512, 512, 512, 16, solidedges);
    wedge.edges[8] = wedge.edges[10] = 0x80;
    wedge.edges[9] = wedge.edges[11] = 0x00;
    refresh();
    physbody b = standingbody(vec3{520, 520, 538.05f});
    b.motionstate = MOTION_SLOPE;
    b.floor = vec3{0, 0, 1};
    b.timeinair = 5;
    revalidatefloor(b);
    EXPECT_NEAR(b.floor.x, 0.7071f, 0.01f);
    EXPECT_NEAR(b.floor.z, 0.7071f, 0.01f);
    EXPECT_EQ(b.timeinair, 0);
    EXPECT_FLOAT_EQ(b.position.z, 538.05f);

    // Nothing below a slope body: a floor that faces down becomes flat.
    b.position.z = 800;
    b.floor = vec3{0, 0, -1};
    revalidatefloor(b);
    EXPECT_FLOAT_EQ(b.floor.z, 1);
    // A falling body is left alone.
    b.motionstate = MOTION_FALL;
    b.floor = vec3{0, 0, -1};
    revalidatefloor(b);
    EXPECT_FLOAT_EQ(b.floor.z, -1);
}

}  // namespace
