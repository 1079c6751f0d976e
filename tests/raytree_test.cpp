// Sphere trees: construction (duplicates, single leaves, coordinates that
// defeat fixed sentinels), the sphere and triangle rules, agreement with a
// brute-force test over every triangle, and the map-model ray test.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "command.h"
#include "engine/model/md2.h"
#include "engine/model/raytree.h"
#include "support/modelfiles.h"

namespace
{

vec3 v(float x, float y, float z) { return vec3{x, y, z}; }

// Counts leaves by walking both sides of each branch, with a null tree counting as 0.
// holdstriangle() is what tells the node kinds apart: the cast to SphereBranch is unchecked, so a
// node that answers false has to be a branch.
int leaves(SphereTree *t)
{
    if(!t) return 0;
    if(t->holdstriangle()) return 1;
    SphereBranch *b = static_cast<SphereBranch *>(t);
    return leaves(b->first) + leaves(b->second);
}

TEST(RayTreeBuild, LeavesBranchesAndDuplicates)
{
    EXPECT_EQ(makeraytree(0, nullptr), nullptr);
    raytriangle one = {v(0, 0, 0), v(3, 0, 0), v(0, 3, 0)};
    SphereTree *t = makeraytree(1, &one);
    ASSERT_TRUE(t->holdstriangle()) << "one triangle: a single leaf";
    // The centre is the mean of the corners, (0 + 3 + 0) / 3 = 1 in x and in y. The radius reaches
    // the farthest corner: from (1, 1, 0) to (3, 0, 0) is sqrt(4 + 1).
    EXPECT_FLOAT_EQ(t->centre.x, 1);
    EXPECT_FLOAT_EQ(t->radius, sqrtf(5));
    delete t;

    raytriangle point = {v(1, 1, 1), v(1, 1, 1), v(1, 1, 1)};
    raytriangle points[3] = {point, point, point};
    t = makeraytree(3, points);
    EXPECT_EQ(leaves(t), 1) << "identical degenerate triangles make one leaf";
    delete t;

    raytriangle same[2] = {one, one};
    t = makeraytree(2, same);
    EXPECT_FALSE(t->holdstriangle());
    EXPECT_EQ(leaves(t), 2) << "identical ordinary triangles stay two leaves";
    delete t;

    raytriangle apart[2] = {one, {v(10, 0, 0), v(13, 0, 0), v(10, 3, 0)}};
    t = makeraytree(2, apart);
    // the branch spans both leaf spheres along the line through their centres
    EXPECT_FLOAT_EQ(t->radius, (10 + 2 * sqrtf(5)) / 2);
    // The leaf centres lie at x 1 and x 11 with equal radii, so the branch centre falls midway.
    EXPECT_FLOAT_EQ(t->centre.x, 6);
    delete t;
}

// Fixed sentinels of +-1e16 are beaten by these coordinates; the build must
// still end with every triangle in the tree.
TEST(RayTreeBuild, HugeAndNonFiniteCoordinatesEnd)
{
    float bad[] = {1e30f, -1e30f, INFINITY, -INFINITY, NAN};
    std::vector<raytriangle> tris;
    // Each bad value brings one spoilt triangle and one copy of the same ordinary triangle, ten in
    // all. The check below asks for at least six leaves, not for all ten.
    for(float b : bad)
    {
        tris.push_back({v(b, 0, 0), v(0, b, 0), v(0, 0, b)});
        tris.push_back({v(0, 0, 0), v(1, 0, 0), v(0, 1, 0)});
    }
    SphereTree *t = makeraytree(int(tris.size()), tris.data());
    ASSERT_NE(t, nullptr);
    EXPECT_GE(leaves(t), 6);
    delete t;
    // NaN compares unequal even to itself, so these five count as different triangles and keep
    // five leaves, where the three identical points above made one.
    std::vector<raytriangle> nans(5, raytriangle{v(NAN, NAN, NAN), v(NAN, 0, 0), v(0, NAN, 0)});
    t = makeraytree(5, nans.data());
    EXPECT_EQ(leaves(t), 5);
    delete t;
}

// The table sends rays through a tree of one leaf, so no branch takes part in the result. The
// checks after it call spherehit alone, which is a coarser rule than the triangle's.
TEST(RayTreeRays, SphereAndTriangleRules)
{
    raytriangle tri = {v(0, 0, 0), v(1, 0, 0), v(0, 1, 0)};
    float d = -1;
    struct { const char *what; vec3 origin, direction; float maxdist; bool hit; float distance; } cases[] = {
        {"straight down onto it", v(0.25f, 0.25f, 5), v(0, 0, -1), 100, true, 5},
        {"from below: both faces", v(0.25f, 0.25f, -2), v(0, 0, 1), 100, true, 2},
        {"grazing the edge u + v = 1", v(0.5f, 0.5f, 1), v(0, 0, -1), 100, true, 1},
        {"in the plane: det 0", v(-1, 0.25f, 0), v(1, 0, 0), 100, false, 0},
        {"behind the origin", v(0.25f, 0.25f, 5), v(0, 0, 1), 100, false, 0},
        {"beyond the distance", v(0.25f, 0.25f, 5), v(0, 0, -1), 4.9f, false, 0},
        {"beside it", v(1, 1, 5), v(0, 0, -1), 100, false, 0},
    };
    for(auto &c : cases)
    {
        SphereTree *t = makeraytree(1, &tri);
        d = -1;
        EXPECT_EQ(t->rayhit(c.origin, c.direction, c.maxdist, d), c.hit) << c.what;
        // The distance in the miss rows is a filler and is not compared.
        if(c.hit)
        {
            EXPECT_FLOAT_EQ(d, c.distance) << c.what;
        }
        delete t;
    }
    SphereTree sphere;
    sphere.centre = v(0, 0, 0);
    sphere.radius = 2;
    EXPECT_TRUE(spherehit(sphere, v(1, 0, 0), v(1, 0, 0), 0)) << "inside: passes whatever the direction";
    // The sphere passes although the ray leads away from it and the bound is 0, so a true result
    // only means that the triangles inside still have to be tested.
    EXPECT_TRUE(spherehit(sphere, v(10, 0, 0), v(1, 0, 0), 0)) << "wholly behind passes";
    // The near side of the sphere is 10 - 2 = 8 away: a bound of 7.9 falls short, and 8 just
    // reaches it. The last ray runs 3 units beside the centre, outside the radius of 2.
    EXPECT_FALSE(spherehit(sphere, v(10, 0, 0), v(-1, 0, 0), 7.9f));
    EXPECT_TRUE(spherehit(sphere, v(10, 0, 0), v(-1, 0, 0), 8));
    EXPECT_FALSE(spherehit(sphere, v(10, 3, 0), v(-1, 0, 0), 100));
}

// Tests every triangle against the full maxdist with no spheres involved, which makes it the
// reference for the tree. Without a hit it returns INFINITY and sets hit to false.
float brute(const std::vector<raytriangle> &tris, const vec3 &o, const vec3 &d, float maxdist, bool &hit)
{
    float best = INFINITY, t;
    hit = false;
    for(const raytriangle &tri : tris)
    {
        if(trianglehit(tri, o, d, maxdist, t))
        {
            hit = true;
            best = fminf(best, t);
        }
    }
    return best;
}

// The tree hits exactly when some triangle does within the distance; the
// distance reported is that of a triangle it hit (not always the nearest).
void checkagainstbrute(const std::vector<raytriangle> &tris, unsigned seed, int rays)
{
    SphereTree *tree = makeraytree(int(tris.size()), tris.data());
    // A count of zero gives a null tree, so this also returns before tris[0] is read from an empty
    // list.
    ASSERT_NE(tree, nullptr);
    vec3 lo = tris[0].a, hi = tris[0].a;
    for(const raytriangle &t : tris)
    {
        for(const vec3 &p : {t.a, t.b, t.c})
        {
            lo = v(fminf(lo.x, p.x), fminf(lo.y, p.y), fminf(lo.z, p.z));
            hi = v(fmaxf(hi.x, p.x), fmaxf(hi.y, p.y), fmaxf(hi.z, p.z));
        }
    }
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0, 1);
    int hits = 0;
    for(int i = 0; i < rays; i++)
    {
        vec3 target = v(lo.x + (hi.x - lo.x) * unit(random), lo.y + (hi.y - lo.y) * unit(random),
                        lo.z + (hi.z - lo.z) * unit(random));
        // The origin lies up to 25 units from the target on each axis, at most about 43.3 in all.
        // As maxdist runs from 0 to 60, some rays end before their target and others go past it.
        vec3 origin = v(target.x + 50 * (unit(random) - 0.5f), target.y + 50 * (unit(random) - 0.5f),
                        target.z + 50 * (unit(random) - 0.5f));
        vec3 d = v(target.x - origin.x, target.y - origin.y, target.z - origin.z);
        float length = sqrtf(d.x * d.x + d.y * d.y + d.z * d.z);
        // With a direction of length 1, hit distances and maxdist are in the same units.
        d = v(d.x / length, d.y / length, d.z / length);
        float maxdist = 60 * unit(random);
        bool expected;
        // Only the hit flag is used here, because the tree may report a triangle that is not the
        // nearest.
        brute(tris, origin, d, maxdist, expected);
        float got = -1;
        bool hit = tree->rayhit(origin, d, maxdist, got);
        ASSERT_EQ(hit, expected) << "ray " << i;
        if(hit)
        {
            hits++;
            bool onone = false;
            for(const raytriangle &t : tris)
            {
                float td;
                // The comparison is exact on purpose: the tree has to report the very value
                // trianglehit gives for one of the triangles, with no tolerance.
                if(trianglehit(t, origin, d, maxdist, td) && td == got) onone = true;
            }
            ASSERT_TRUE(onone) << "ray " << i;
        }
    }
    // Keeps the test from passing on misses alone: with 3000 rays, more than 150 must hit.
    EXPECT_GT(hits, rays / 20);
    delete tree;
}

TEST(RayTreeRays, AgreesWithBruteForceOnRandomMeshes)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-20, 20), step(-3, 3);
    std::vector<raytriangle> tris;
    for(int i = 0; i < 600; i++)
    {
        // The seed repeats the same mesh on each run of one build. Other compilers or libraries
        // may give another mesh, since the order of evaluating arguments and the distribution's
        // algorithm are left to them.
        vec3 a = v(coordinate(random), coordinate(random), coordinate(random));
        tris.push_back({a, v(a.x + step(random), a.y + step(random), a.z + step(random)),
                        v(a.x + step(random), a.y + step(random), a.z + step(random))});
    }
    checkagainstbrute(tris, 1, 3000);
}

TEST(RayTreeRays, AgreesWithBruteForceOnRealMeshes)
{
    const char *path = "/usr/share/assimp/models/MD2/faerie.md2";
    int size = 0;
    char *data = readwholefile(path, &size);
    if(!data) GTEST_SKIP() << "assimp-testmodels is not installed";
    md2 m("faerie");
    ASSERT_TRUE(m.parse(reinterpret_cast<unsigned char *>(data), size_t(size)));
    // The buffer goes before frametriangles() is called, so the triangles have to come from what
    // parse() stored.
    delete[] data;
    checkagainstbrute(m.frametriangles(), 2, 3000);
}

// A map model in a scratch folder: a square in the x-z plane (the md2 square),
// entity at (100, 100, 0).
class MapModelRays : public ::testing::Test
{
protected:
    scratchfolder folder;
    worldentity entity = {};

    void SetUp() override
    {
        writebytes(folder.modelfolder("square") + "/tris.md2", md2bytes(squaremd2()));
        // Clearing the slots first makes the two mapmodel lines below slots 0 and 1, the numbers
        // attr2 selects.
        mapmodelreset();
        runscript("mapmodel 4 4 0 square; mapmodel 4 4 0 square 0");
        entity.x = 100;
        entity.y = 100;
        entity.type = ENT_MAPMODEL;
    }
    void TearDown() override
    {
        freeallmodels();
        mapmodelreset();
    }

    // A ray along -y from y = 110 through the point (100 + dx, _, 1).
    bool hits(float dx, int mode, float &d)
    {
        // The ray starts 10 units in front of the square's plane at y = 100, so a hit gives d =
        // 10, well within the bound of 100.
        return mapmodelraytest(entity, v(100 + dx, 110, 1), v(0, -1, 0), 100, mode, d);
    }
};

TEST_F(MapModelRays, YawRoundingShadowAndSlots)
{
    // Yaw goes to a multiple of 15. The results fit adding 7 and taking off the remainder: 52
    // gives 59 - 14 = 45, and 53 gives 60. For -8 the sum is -1 with remainder -1, hence 0,
    // although -15 is nearer.
    EXPECT_EQ(mapmodelyaw(52), 45);
    EXPECT_EQ(mapmodelyaw(53), 60);
    EXPECT_EQ(mapmodelyaw(-8), 0) << "remainder of truncating division";
    EXPECT_EQ(mapmodelyaw(-23), -15);
    float d = 0;
    // yaw 0: drawn turned by 180 degrees, the square spans x -2.5..0 of the entity
    entity.attr1 = 0;
    EXPECT_TRUE(hits(-1, 0, d));
    EXPECT_FLOAT_EQ(d, 10);
    EXPECT_FALSE(hits(1, 0, d));
    // yaw 180: not turned, x 0..2.5
    entity.attr1 = 180;
    EXPECT_TRUE(hits(1, 0, d));
    EXPECT_FALSE(hits(-1, 0, d));
    entity.attr1 = 173;   // rounds to 180
    EXPECT_TRUE(hits(1, 0, d));
    EXPECT_TRUE(hits(1, RAY_FIRSTENTITY, d)) << "slot 0 casts shadows";
    entity.attr2 = 1;
    // The same slot still stops an ordinary ray, so its shadow setting matters only with
    // RAY_FIRSTENTITY.
    EXPECT_TRUE(hits(1, 0, d));
    EXPECT_FALSE(hits(1, RAY_FIRSTENTITY, d)) << "shadow 0: shadow rays pass";
    entity.attr2 = 2;
    EXPECT_FALSE(hits(1, 0, d)) << "no such slot";
}

} // namespace
