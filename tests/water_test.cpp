// Water: the colour command, the wavy-water step, the grouping of surfaces
// into regions (independent of the order of the rects) and the reflection
// schedule.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "commandtestsupport.h"
#include "engine/render/worldrender.h"
#include "engine/world/mapfile.h"
#include "support/worldfixture.h"

namespace
{
    using water = worldtest;

    materialrect surface(int x, int y, int z, int s)
    {
        materialrect r = {};
        r.x = x;
        r.y = y;
        r.z = z;
        r.width = r.height = s;
        r.material = MAT_WATER;
        r.orientation = 5;
        return r;
    }

    worldentity lights[2];
    worldentity *lightbyx(const vec3 &p) { return p.x < 100 ? &lights[0] : (p.x < 200 ? nullptr : &lights[1]); }
    float depthbyx(const vec3 &p) { return p.x; }
}

TEST_F(water, ColourKeepsTheLowByte)
{
    runtext("watercolour 300 0 257");
    EXPECT_EQ(worldheader.watercolour[0], 44);
    EXPECT_EQ(worldheader.watercolour[1], 0);
    EXPECT_EQ(worldheader.watercolour[2], 1);
}

TEST_F(water, LodStepGrowsWithDistance)
{
    int savedsub = watersubdiv, savedlod = waterlod;
    watersubdiv = 2;
    waterlod = 1;
    player.position = vec3{10, 10, 100};
    EXPECT_EQ(waterlodstep(0, 0, 0, 64), 8u);          // above: n = 2 + 100 / 64
    player.position = vec3{10, 10, 10};
    EXPECT_EQ(waterlodstep(0, 0, 0, 64), 4u);
    player.position = vec3{100000, 0, 0};
    EXPECT_EQ(waterlodstep(0, 0, 0, 64), 0xFFFFFFFFu);  // beyond 2^31
    watersubdiv = savedsub;
    waterlod = savedlod;
}

TEST_F(water, RegionsShareLightAndDeepestDepthInAnyOrder)
{
    lights[0].attr1 = 50;
    lights[1].attr1 = 80;
    // at z 64: 0 touches 1 along x, 1 touches 2 along y, 1 touches 3 (no
    // light below it) along x, 3 touches 4 (the strongest light); 5 lies at
    // another height, 6 apart from everything
    std::vector<materialrect> base = {surface(0, 0, 64, 64),   surface(64, 0, 64, 64), surface(64, 64, 64, 64),
                                      surface(128, 0, 64, 72), surface(200, 0, 64, 64), surface(128, 0, 32, 64),
                                      surface(300, 300, 64, 8)};
    std::vector<std::vector<int>> orders = {{0, 1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1, 0}, {2, 0, 5, 4, 6, 1, 3}};
    for(const std::vector<int> &o : orders)
    {
        std::vector<materialrect> rects = base;
        std::vector<materialrect *> list;
        for(int i : o) list.push_back(&rects[size_t(i)]);
        groupwaterrects(list.data(), int(list.size()), lightbyx, depthbyx);
        for(int i = 0; i < 5; i++)
        {
            EXPECT_EQ(rects[size_t(i)].depth, 232) << i;   // the deepest, under rect 4
            EXPECT_EQ(rects[size_t(i)].light, &lights[1]) << i;
        }
        EXPECT_EQ(rects[5].depth, 160);
        EXPECT_EQ(rects[5].light, nullptr);
        EXPECT_EQ(rects[6].depth, 304);
        EXPECT_EQ(rects[6].light, &lights[1]);
    }
}

TEST_F(water, ScheduleRendersMaxreflectPlusOneAndCatchesUp)
{
    int savedmax = maxreflect, savedfps = reflectfps;
    maxreflect = 1;
    reflectfps = 30;
    reflectionschedule slots[3] = {{1000, 0}, {1000, 0}, {1000, 0}};
    bool due[3] = {true, true, true}, rendered[3];
    EXPECT_EQ(schedulereflections(slots, due, 3, 1050, rendered), 2);
    EXPECT_TRUE(rendered[0]);
    EXPECT_TRUE(rendered[1]);
    EXPECT_FALSE(rendered[2]);
    EXPECT_EQ(slots[0].nextupdate, 1066);
    EXPECT_EQ(slots[0].lastupdate, 1050);
    EXPECT_EQ(slots[2].nextupdate, 1000);
    bool one[3] = {false, false, true};
    schedulereflections(slots, one, 3, 2500, rendered);
    EXPECT_EQ(slots[2].nextupdate, 2533);
    maxreflect = savedmax;
    reflectfps = savedfps;
}
