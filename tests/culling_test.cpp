// The view frustum: its planes, the strict sphere test, the fog result, the
// distance buckets of the visible list and the LOD choice.
#include <gtest/gtest.h>

#include "command.h"
#include "engine/render/render.h"
#include "engine/render/worldrender.h"
#include "support/worldfixture.h"

namespace
{
    // The frame owns fov and fog; tests register them when it is absent.
    void needvariable(const char *name, int value)
    {
        if(!identifierexists(name))
        {
            static int store[2];
            int *slot = &store[name[2] == 'v' ? 0 : 1];
            registervariable(name, 0, value, 100000, slot, nullptr, false);
        }
        writevariable(name, value);
    }

    struct Culling : worldtest
    {
        void SetUp() override
        {
            worldtest::SetUp();
            needvariable("fov", 90);
            needvariable("fog", 4000);
        }
    };

    // Looking along -y from the origin: yaw 0, pitch 0.
    void lookalongminusy(const vec3 &camera) { setupfrustum(640, 640, 0, 0, camera); }
}

TEST_F(Culling, PlanesOfAViewAlongMinusY)
{
    lookalongminusy(vec3{0, 0, 0});
    EXPECT_NEAR(frustumplanes[0].normal.y, -1, 1e-6);
    EXPECT_NEAR(frustumplanes[0].offset, 0, 1e-6);
    // fov 90: the side planes are at 45 degrees
    EXPECT_NEAR(frustumplanes[1].normal.x, frustumplanes[1].normal.y * -1, 1e-5);
    EXPECT_FLOAT_EQ(fogdistance, 4000);
}

TEST_F(Culling, SphereTestIsStrictAndSeesFog)
{
    lookalongminusy(vec3{0, 0, 0});
    struct
    {
        vec3 centre;
        float radius;
        int expected;
    } cases[] = {
        {{0, -100, 0}, 10, 0},       // ahead, inside
        {{0, 10, 0}, 10, 1},         // exactly -r behind plane 0: not outside
        {{0, 10.5f, 0}, 10, 3},      // behind
        {{0, -100, 0}, 200, 1},      // crossing
        {{0, -5000, 0}, 10, 2},      // beyond the fog
        {{0, -4000, 0}, 10, 1},      // crossing the fog distance
    };
    for(const auto &c : cases) EXPECT_EQ(spherevisibility(c.centre, c.radius), c.expected) << c.centre.y;
    writevariable("fog", 16);
    lookalongminusy(vec3{0, 0, 0});
    EXPECT_EQ(spherevisibility(vec3{0, -100, 0}, 10), 2);
}

TEST_F(Culling, ArrayDistanceAndInsideTest)
{
    vertexarray va = {};
    va.origin = ivec3{0, 0, 0};
    va.size = 64;
    va.geommin = ivec3{0, 0, 0};
    va.geommax = ivec3{-1, -1, -1};
    EXPECT_FLOAT_EQ(arraydistance(va, vec3{5, 5, 5}), 10000);
    va.geommax = ivec3{32, 32, 32};
    EXPECT_FLOAT_EQ(arraydistance(va, vec3{5, 5, 5}), 0);
    EXPECT_FLOAT_EQ(arraydistance(va, vec3{35, 36, 32}), 5);
    // the box is closed: its faces are inside
    EXPECT_TRUE(insidearray(va, vec3{0, 0, 0}));
    EXPECT_TRUE(insidearray(va, vec3{64, 1, 64}));
    EXPECT_FALSE(insidearray(va, vec3{64.01f, 1, 1}));
    EXPECT_FALSE(insidearray(va, vec3{1, -0.01f, 1}));
}

TEST_F(Culling, VisibleListRunsNearToFarAndLeavesOutOutside)
{
    newworld(1024, emptyedges);
    int savedlod = lodsize, savedloddist = loddistance;
    lodsize = 32;
    loddistance = 300;
    growarray<vertexarray *> saved;
    saved.swap(rootarrays);
    collectedvertices.shrink(0);
    collectedvertices.add(worldvertex{0, 0, 0, 0, 0, {128, 128, 128}, 0});
    // arrays ahead (-y) at increasing distance, one behind the camera
    int ys[] = {600, 900, 100, 1000};
    std::vector<vertexarray *> made;
    for(int y : ys)
    {
        vertexarray *va = createvertexarray(ivec3{500, y, 500}, 16);
        va->geommin = va->origin;
        va->geommax = ivec3{516, y + 16, 516};
        rootarrays.add(va);
        made.push_back(va);
    }
    physbody camera = {};
    camera.position = vec3{508, 1010, 508};
    physbody *savedcamera = viewcamera;
    viewcamera = &camera;
    player.yaw = 0;
    player.pitch = 0;
    collectvisiblearrays(640, 640);
    std::vector<vertexarray *> order;
    for(vertexarray *va = visiblearrays; va; va = va->nextvisible) order.push_back(va);
    // 1000 holds the camera (distance 0), then 900, 600 and 100 ahead
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], made[3]);
    EXPECT_EQ(order[1], made[1]);
    EXPECT_EQ(order[2], made[0]);
    EXPECT_EQ(order[3], made[2]);
    EXPECT_EQ(made[3]->distance, 0);
    EXPECT_EQ(made[3]->uselod, 0u);
    EXPECT_EQ(made[2]->uselod, 1u);
    // behind the camera: outside, not listed
    camera.position = vec3{508, 500, 508};
    collectvisiblearrays(640, 640);
    int listed = 0;
    for(vertexarray *va = visiblearrays; va; va = va->nextvisible) listed++;
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(made[0]->frustum, 3);
    viewcamera = savedcamera;
    for(vertexarray *va : made) freevertexarray(va, false);
    rootarrays.swap(saved);
    lodsize = savedlod;
    loddistance = savedloddist;
}

TEST_F(Culling, BoxIsHiddenOnlyWhereEveryOverlappedArrayIs)
{
    newworld(1024, emptyedges);
    octnode &a = findnode(0, 0, 0, 512), &b = findnode(512, 0, 0, 512);
    vertexarray va = {}, vb = {};
    a.va = &va;
    b.va = &vb;
    va.occluded = 2;
    vb.frustum = 2;
    ivec3 origin = {0, 0, 0};
    EXPECT_TRUE(boxhiddenbyoctree(ivec3{500, 10, 10}, ivec3{20, 20, 20}, octreeroot, origin, 512));
    vb.frustum = 1;
    EXPECT_FALSE(boxhiddenbyoctree(ivec3{500, 10, 10}, ivec3{20, 20, 20}, octreeroot, origin, 512));
    EXPECT_TRUE(boxhiddenbyoctree(ivec3{10, 10, 10}, ivec3{20, 20, 20}, octreeroot, origin, 512));
    // a node without an array is decided by its children
    EXPECT_FALSE(boxhiddenbyoctree(ivec3{10, 600, 10}, ivec3{20, 20, 20}, octreeroot, origin, 512));
    a.va = b.va = nullptr;
}
