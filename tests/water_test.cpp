// Water: the colour command, the wavy-water step, the grouping of surfaces
// into regions (the same regions in any order of the rects, and the roots of
// the plain pairwise walk), the reflection schedule and slots, and which
// arrays the world part of a water pass draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "commandtestsupport.h"
#include "console.h"
#include "engine/render/render.h"
#include "engine/render/worldrender.h"
#include "engine/world/mapfile.h"
#include "support/worldfixture.h"

namespace
{
    using Water = worldtest;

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

    materialrect face(int x, int y, int z, int material, int orientation)
    {
        materialrect r = surface(x, y, z, 8);
        r.material = static_cast<unsigned char>(material);
        r.orientation = static_cast<unsigned char>(orientation);
        return r;
    }

    // A stand-in array: a cube at origin with geometry filling it, batches
    // or not, and the normal view's frustum field and occlusion state.
    struct fakearray
    {
        vertexarray va{};
        texturebatch batch{};

        fakearray(ivec3 origin, int size, bool batches, int frustum, int occluded)
        {
            va.origin = origin;
            va.size = size;
            va.geommin = origin;
            va.geommax = ivec3{origin.x + size, origin.y + size, origin.z + size};
            va.full.batches = &batch;
            va.full.batchcount = batches ? 1 : 0;
            va.frustum = static_cast<unsigned char>(frustum);
            va.occluded = static_cast<unsigned char>(occluded);
        }
    };

    // Every frustum plane far in front of everything, or with cutx, the
    // planes also cut off x above cutx.
    void wideopenfrustum(float cutx = 0)
    {
        for(frustumplane &p : frustumplanes) p = frustumplane{vec3{0, 0, 0}, 100000};
        if(cutx) frustumplanes[1] = frustumplane{vec3{-1, 0, 0}, cutx};
        fogdistance = 1000000;
    }

    struct savedrenderstate
    {
        unsigned char fbo = fbosupported;
        int path = shaderpath, millis = enginemillis, dist = reflectdist, max = maxreflect, fps = reflectfps;
        vertexarray *visible = visiblearrays;
        ~savedrenderstate()
        {
            fbosupported = fbo;
            shaderpath = path;
            enginemillis = millis;
            reflectdist = dist;
            maxreflect = max;
            reflectfps = fps;
            visiblearrays = visible;
            resetreflectionslots();
        }
    };

    worldentity lights[2];
    worldentity *lightbyx(const vec3 &p) { return p.x < 100 ? &lights[0] : (p.x < 200 ? nullptr : &lights[1]); }
    float depthbyx(const vec3 &p) { return p.x; }
}

TEST_F(Water, ColourKeepsTheLowByte)
{
    runtext("watercolour 300 0 257");
    EXPECT_EQ(worldheader.watercolour[0], 44);
    EXPECT_EQ(worldheader.watercolour[1], 0);
    EXPECT_EQ(worldheader.watercolour[2], 1);
}

TEST_F(Water, LodStepGrowsWithDistance)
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

TEST_F(Water, RegionsShareLightAndDeepestDepthInAnyOrder)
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

namespace
{
    // Six lights of one reach, one picked by the sample point; some points
    // see none. A member's light replaces the root's only when it reaches
    // farther, so a region shows the light of its root.
    worldentity layoutlights[6];
    worldentity *lightbyhash(const vec3 &p)
    {
        unsigned int h = unsigned(int(p.x)) * 73856093u ^ unsigned(int(p.y)) * 19349663u ^ unsigned(int(p.z)) * 83492791u;
        h = (h ^ (h >> 15)) % 8;
        return h < 6 ? &layoutlights[h] : nullptr;
    }
    float depthbyhash(const vec3 &p) { return float((int(p.x) * 7 + int(p.y) * 13) % 97); }

    bool touching(const materialrect &a, const materialrect &b)
    {
        if(a.z != b.z) return false;
        bool ys = a.y < b.y + b.width && b.y < a.y + a.width, xs = a.x < b.x + b.height && b.x < a.x + a.height;
        return ((a.x + a.height == b.x || b.x + b.height == a.x) && ys) ||
               ((a.y + a.width == b.y || b.y + b.width == a.y) && xs);
    }

    int rootof(std::vector<int> &parent, int i, bool compress)
    {
        int root = i;
        while(parent[size_t(root)] >= 0) root = parent[size_t(root)];
        while(compress && parent[size_t(i)] >= 0)
        {
            int next = parent[size_t(i)];
            parent[size_t(i)] = root;
            i = next;
        }
        return root;
    }

    // The grouping written as the plain walk: every rect compared with each
    // earlier one, joined at once.
    void groupslowly(std::vector<materialrect> &rects)
    {
        size_t n = rects.size();
        std::vector<int> parent(n, -1), rank(n, 0);
        for(size_t i = 0; i < n; i++)
            for(size_t j = 0; j < i; j++)
            {
                if(!touching(rects[i], rects[j])) continue;
                int ra = rootof(parent, int(j), true), rb = rootof(parent, int(i), true);
                if(ra == rb) continue;
                if(rank[size_t(ra)] > rank[size_t(rb)]) parent[size_t(rb)] = ra;
                else if(rank[size_t(ra)] < rank[size_t(rb)]) parent[size_t(ra)] = rb;
                else
                {
                    parent[size_t(ra)] = rb;
                    rank[size_t(rb)]++;
                }
            }
        std::vector<float> depth(n);
        for(size_t i = 0; i < n; i++)
        {
            materialrect &r = rects[i];
            vec3 p = {float(r.x + r.height / 2), float(r.y + r.width / 2), r.z - 1.1f};
            r.light = lightbyhash(p);
            depth[i] = depthbyhash(p);
        }
        for(size_t i = 0; i < n; i++)
        {
            size_t root = size_t(rootof(parent, int(i), false));
            if(root == i) continue;
            worldentity *mine = rects[i].light, *&theirs = rects[root].light;
            if(mine && (mine->attr1 == 0 || !theirs || (theirs->attr1 != 0 && theirs->attr1 < mine->attr1))) theirs = mine;
            depth[root] = std::max(depth[root], depth[i]);
        }
        for(size_t i = 0; i < n; i++)
        {
            size_t root = size_t(rootof(parent, int(i), false));
            rects[i].light = rects[root].light;
            rects[i].depth = static_cast<short>(int(depth[root]));
        }
    }
}

// Which rect ends up the root decides the region's light: random layouts of
// tiles at two heights give the same lights and depths as the plain walk.
TEST_F(Water, RegionsPickTheLightsOfThePlainPairwiseWalk)
{
    for(worldentity &l : layoutlights) l.attr1 = 50;
    unsigned int seed = 12345;
    auto next = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % unsigned(n));
    };
    int differ = 0;
    for(int layout = 0; layout < 200; layout++)
    {
        // tiles of a 16 x 16 grid of 8-unit cells, in random order, some
        // at another height
        std::vector<materialrect> rects;
        std::vector<int> cells;
        for(int c = 0; c < 256; c++)
            if(next(3)) cells.push_back(c);
        for(size_t i = cells.size(); i > 1; i--) std::swap(cells[i - 1], cells[size_t(next(int(i)))]);
        for(int c : cells) rects.push_back(surface(c % 16 * 8, c / 16 * 8, next(8) ? 64 : 72, 8));
        std::vector<materialrect> slow = rects;
        groupslowly(slow);
        std::vector<materialrect *> list;
        for(materialrect &r : rects) list.push_back(&r);
        groupwaterrects(list.data(), int(list.size()), lightbyhash, depthbyhash);
        bool same = true;
        for(size_t i = 0; i < rects.size(); i++)
            same = same && rects[i].light == slow[i].light && rects[i].depth == slow[i].depth;
        differ += !same;
    }
    EXPECT_EQ(differ, 0);
}

TEST_F(Water, ScheduleRendersMaxreflectPlusOneAndCatchesUp)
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

TEST_F(Water, SlotsServeOneHeightEachAndTheLeastRecentlyUsedIsTakenOver)
{
    savedrenderstate saved;
    resetreflectionslots();
    enginemillis = 1000;
    std::vector<materialrect> rects;
    for(int i = 0; i < 18; i++) rects.push_back(surface(0, 0, 64 + 8 * i, 8));
    materialrect again = surface(8, 0, 64, 8);
    assignreflectionslot(rects[0]);
    assignreflectionslot(again);                    // same height, same frame: joins slot 0
    for(int i = 1; i < 17; i++) assignreflectionslot(rects[size_t(i)]);
    EXPECT_EQ(activereflections, 16);
    ASSERT_EQ(findreflectionslot(64), &reflectionslots[0]);
    EXPECT_EQ(reflectionslots[0].surfaces.length(), 2);
    EXPECT_EQ(findreflectionslot(64 + 8 * 15), &reflectionslots[15]);
    EXPECT_EQ(reflectionslots[15].nextupdate, 1000);
    EXPECT_EQ(findreflectionslot(64 + 8 * 16), nullptr);   // every slot used this frame

    // the next frame: the seventeenth height takes the least recently used
    // slot (the first on ties), and the height it displaced the next one
    enginemillis = 2000;
    assignreflectionslot(rects[16]);
    EXPECT_EQ(findreflectionslot(64 + 8 * 16), &reflectionslots[0]);
    EXPECT_EQ(reflectionslots[0].surfaces.length(), 1);
    EXPECT_EQ(reflectionslots[0].nextupdate, 2000);
    EXPECT_EQ(reflectionslots[0].lastupdate, 2000);
    EXPECT_EQ(findreflectionslot(64), nullptr);
    assignreflectionslot(rects[0]);
    EXPECT_EQ(findreflectionslot(64), &reflectionslots[1]);
    // a slot keeping its height keeps its schedule
    reflectionslots[5].nextupdate = 1500;
    assignreflectionslot(rects[5]);
    EXPECT_EQ(reflectionslots[5].nextupdate, 1500);
    EXPECT_EQ(reflectionslots[5].lastused, 2000);
}

TEST_F(Water, PreparationTakesTheVisibleUpwardWaterOnlyWithFramebuffersAndPrograms)
{
    savedrenderstate saved;
    resetreflectionslots();
    enginemillis = 5000;
    reflectfps = 30;
    materialrect shown[] = {surface(0, 0, 64, 8), face(8, 0, 64, 1, 1), face(16, 0, 64, 3, 5), surface(24, 0, 64, 8)};
    materialrect hidden[] = {surface(0, 0, 96, 8)};
    fakearray a(ivec3{0, 0, 0}, 64, true, 0, 0), b(ivec3{64, 0, 0}, 64, true, 0, 2);
    a.va.full.matrects = shown;
    a.va.full.matrectcount = 4;
    b.va.full.matrects = hidden;
    b.va.full.matrectcount = 1;
    a.va.nextvisible = &b.va;
    visiblearrays = &a.va;

    fbosupported = 0;
    shaderpath = 1;
    preparewaterreflections();
    EXPECT_EQ(activereflections, 0);
    EXPECT_EQ(findreflectionslot(64), nullptr);

    fbosupported = 1;
    for(int frame = 0; frame < 2; frame++)
    {
        // a second frame within the same millisecond does not pile up surfaces
        preparewaterreflections();
        EXPECT_EQ(activereflections, 1);
        reflectionslot *s = findreflectionslot(64);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->surfaces.length(), 2);
        EXPECT_EQ(s->surfaces[0], &shown[0]);
        EXPECT_EQ(s->surfaces[1], &shown[3]);
        EXPECT_EQ(findreflectionslot(96), nullptr);   // its array is hidden
    }
    // due this frame: scheduled (nothing is drawn without GL)
    updatewaterreflections();
    EXPECT_EQ(findreflectionslot(64)->lastupdate, 5000);
    EXPECT_EQ(findreflectionslot(64)->nextupdate, 5033);
}

TEST_F(Water, MirroredWalkUsesTheNormalViewsCullingState)
{
    savedrenderstate saved;
    wideopenfrustum(500);
    reflectdist = 2000;
    physbody camera = {};
    camera.position = vec3{100, 100, 200};
    struct
    {
        const char *what;
        ivec3 origin;
        int size;
        bool batches;
        int frustum, occluded;
        int parent;       // index of the parent case, -1 for a root
        bool drawn, drawnbelow;
    } cases[] = {
        {"inside the view, visible", {0, 0, 0}, 128, true, 0, 0, -1, true, true},
        {"top at the water", {128, 0, 0}, 64, true, 0, 0, -1, false, true},
        {"  under it, reaching above", {128, 0, 0}, 128, true, 1, 0, 1, false, true},
        {"inside, hidden", {256, 0, 64}, 128, true, 0, 2, -1, false, false},
        {"  under it, crossing", {256, 0, 64}, 64, true, 1, 0, 3, false, false},
        {"inside, found hidden once", {0, 128, 64}, 128, true, 0, 1, -1, false, false},
        {"  under it, outside and hidden", {0, 128, 64}, 64, true, 3, 3, 5, true, true},
        {"outside the view, hidden", {0, 256, 128}, 128, true, 3, 2, -1, true, false},
        {"beyond the fog", {0, 384, 0}, 128, true, 2, 0, -1, false, false},
        {"no batches", {128, 256, 0}, 128, false, 0, 0, -1, false, false},
        {"  under it", {128, 256, 0}, 128, true, 1, 0, 9, true, true},
        {"farther than reflectdist", {0, 4000, 0}, 128, true, 1, 0, -1, false, false},
        {"outside the mirrored view", {600, 0, 0}, 128, true, 1, 0, -1, false, false},
    };
    std::vector<std::unique_ptr<fakearray>> arrays;
    growarray<vertexarray *> roots;
    for(auto &c : cases)
    {
        arrays.emplace_back(new fakearray(c.origin, c.size, c.batches, c.frustum, c.occluded));
        vertexarray *va = &arrays.back()->va;
        if(c.parent < 0) roots.add(va);
        else
        {
            va->parent = &arrays[size_t(c.parent)]->va;
            va->parent->children.add(va);
        }
    }
    for(bool below : {false, true})
    {
        growarray<vertexarray *> drawn;
        collectmirroredarrays(roots, 64, below, camera.position, drawn);
        std::vector<vertexarray *> expected;
        for(size_t i = 0; i < arrays.size(); i++)
        {
            if(below ? cases[i].drawnbelow : cases[i].drawn) expected.push_back(&arrays[i]->va);
        }
        std::vector<vertexarray *> got(drawn.begin(), drawn.end());
        EXPECT_EQ(got, expected) << "below " << below;
        for(size_t i = 0; i < arrays.size(); i++)
        {
            bool in = std::find(got.begin(), got.end(), &arrays[i]->va) != got.end();
            EXPECT_EQ(in, below ? cases[i].drawnbelow : cases[i].drawn) << cases[i].what << ", below " << below;
        }
    }
}

TEST_F(Water, VisibleListWalkOfAWaterPass)
{
    savedrenderstate saved;
    reflectdist = 2000;
    vec3 camera = {0, 0, 300};
    struct
    {
        int z, size;
        bool batches;
        int frustum, occluded;
        bool refract, above, drawn;
    } cases[] = {
        // a refraction seen from above: arrays starting at or below the water
        {64, 64, true, 0, 0, true, true, true},
        {65, 64, true, 0, 0, true, true, false},
        // every other case: arrays reaching above the water
        {0, 65, true, 0, 0, true, false, true},
        {0, 64, true, 0, 0, true, false, false},
        {0, 65, true, 0, 0, false, false, true},
        {0, 64, true, 0, 0, false, false, false},
        {0, 128, true, 0, 1, false, false, false},   // not found visible
        {0, 128, true, 2, 0, false, false, false},   // beyond the fog
        {0, 128, false, 0, 0, false, false, false},
        {0, 128, true, 3, 0, false, false, true},
    };
    for(auto &c : cases)
    {
        fakearray a(ivec3{0, 0, c.z}, c.size, c.batches, c.frustum, c.occluded);
        EXPECT_EQ(drawninwaterpass(a.va, 64, c.refract, c.above, camera), c.drawn)
            << "z " << c.z << " size " << c.size << " refract " << c.refract << " above " << c.above;
    }
    fakearray far(ivec3{3000, 0, 0}, 128, true, 0, 0);
    EXPECT_FALSE(drawninwaterpass(far.va, 64, false, false, camera));
}
