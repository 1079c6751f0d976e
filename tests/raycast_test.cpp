#include <cmath>
#include <cstring>
#include <utility>
#include <vector>
#include <random>

#include "support/tinyworld.h"

namespace {

struct raycase
{
    const char *name;
    vec3 origin, direction;
    float maxdist;
    int mode;
    int nodesize;
    float expected;
};

using RaycastTest = tinyworldtest;

TEST_F(RaycastTest, DistancesThroughTheTinyWorld)
{
    // A leaf of size 8 whose lower half is solid (its surface at z 604).
    octnode &half = placeleaf(512, 512, 600, 8, solidedges);
    for(int i = 8; i < 12; i++) half.edges[i] = 0x40;
    placeleaf(256, 768, 640, 16, emptyedges, MAT_GLASS);
    placeleaf(768, 256, 640, 16, emptyedges, MAT_WATER);
    refresh();
    const vec3 down = {0, 0, -1}, up = {0, 0, 1};
    const raycase cases[] = {
        {"down onto the floor", {256, 256, 700}, down, 0, 0, 0, 188.1f},
        {"up out of the world", {256, 256, 700}, up, 0, 0, 0, 324.1f},
        {"leaving with maxdist", {256, 256, 700}, up, 1000, 0, 0, 1000},
        {"past maxdist returns the distance reached", {256, 256, 700}, up, 100, 0, 0, 324.1f},
        {"entering from outside", {-100, 256, 100}, {1, 0, 0}, 0, 0, 0, 100.1f},
        {"outside pointing away, maxdist", {-100, 256, 100}, {-1, 0, 0}, 50, 0, 0, 50},
        {"outside pointing away, no bound", {-100, 256, 100}, {-1, 0, 0}, 0, 0, 0, -1},
        {"outside beside the world on a still axis", {-100, 256, 700}, {0, 0, -1}, 0, 0, 0, -1},
        {"inside solid", {256, 256, 100}, up, 0, 0, 0, 0},
        {"inside solid, skipping the start", {256, 256, 100}, up, 0, RAY_SKIPSTART, 0, 924.1f},
        {"zero direction", {256, 256, 700}, {0, 0, 0}, 0, 0, 0, 0},
        {"node size stops at the leaf's entry", {516, 516, 700}, down, 0, 0, 8, 92.1f},
        {"ignoring the size stops on the surface", {516, 516, 700}, down, 0, RAY_IGNORESIZE, 8, 96.1f},
        {"no node size stops on the surface", {516, 516, 700}, down, 0, 0, 0, 96.1f},
        {"glass passes without RAY_GLASS", {260, 772, 700}, down, 0, 0, 0, 188.1f},
        {"glass stops with RAY_GLASS", {260, 772, 700}, down, 0, RAY_GLASS, 0, 44.1f},
        {"water stops with RAY_MATERIALS", {772, 260, 700}, down, 0, RAY_MATERIALS, 0, 44.1f},
        {"water passes RAY_GLASS", {772, 260, 700}, down, 0, RAY_GLASS, 0, 188.1f},
    };
    for(const raycase &c : cases)
    {
        float d = castray(c.origin, c.direction, c.maxdist, c.mode, c.nodesize, nullptr);
        EXPECT_NEAR(d, c.expected, 0.002f) << c.name;
    }
}

TEST_F(RaycastTest, EntitySpheresAndTheFirstEntity)
{
    int lamp = module.add(ENT_LIGHT, 256, 256, 600);
    attachentity(true, lamp);
    const vec3 origin = {256, 256, 700}, down = {0, 0, -1};
    const int spheres = RAY_ENTITIES | RAY_ENTITYSPHERES;

    rayhitentity = -1;
    EXPECT_NEAR(castray(origin, down, 0, spheres, 0, nullptr), 100 - entselradius, 0.001f);
    EXPECT_EQ(rayhitentity, lamp);
    // The first entity ends the cast at its own distance, though the node
    // that lists it was entered at distance 0.
    EXPECT_NEAR(castray(origin, down, 0, spheres | RAY_FIRSTENTITY, 0, nullptr), 100 - entselradius, 0.001f);
    // The skipped entity and a mode without entities both reach the floor.
    EXPECT_NEAR(castray(origin, down, 0, spheres, 0, module.ents[lamp]), 188.1f, 0.002f);
    EXPECT_NEAR(castray(origin, down, 0, RAY_ENTITYSPHERES, 0, nullptr), 188.1f, 0.002f);

    vec3 dir = {0, 0, -5};
    EXPECT_EQ(castrayentity(origin, dir), lamp);
    EXPECT_FLOAT_EQ(dir.z, -1);
    vec3 hit, d2 = {0, 0, -2};
    EXPECT_NEAR(castrayhit(origin, d2, hit, 0, 0, 0), 188.1f, 0.002f);
    EXPECT_NEAR(hit.z, 511.9f, 0.002f);
}

TEST_F(RaycastTest, AWallInFrontOfTheEntityHidesIt)
{
    int buried = module.add(ENT_LIGHT, 256, 256, 505);
    attachentity(true, buried);
    vec3 down = {0, 0, -1};
    EXPECT_EQ(castrayentity(vec3{256, 256, 700}, down), -1);
    EXPECT_EQ(rayhitentity, buried);   // found, but behind the floor
    // A later cast without a closer hit leaves the record alone.
    rayhitentity = 77;
    castray(vec3{100, 100, 700}, down, 0, RAY_ENTITIES | RAY_ENTITYSPHERES, 0, nullptr);
    EXPECT_EQ(rayhitentity, 77);
}

// Which map models a cast tests: untriggered ones always, trigger models
// whose type collides unless open or gone, and with entity spheres every
// trigger model whatever its state.
TEST_F(RaycastTest, TriggerMapModelsByTypeStateAndMode)
{
    squaremodelslots slots("mapmodel 4 4 0 square");
    const int models = RAY_ENTITIES | RAY_MAPMODELS, spheres = models | RAY_ENTITYSPHERES;
    struct row
    {
        const char *name;
        int triggertype, state, mode;
        bool hit;
    } rows[] = {
        {"no trigger", 0, TRIGGER_REST, models, true},
        {"colliding trigger at rest", 9, TRIGGER_REST, models, true},
        {"colliding trigger opening", 9, TRIGGER_OPENING, models, true},
        {"colliding trigger open", 9, TRIGGER_OPEN, models, false},
        {"colliding trigger gone", 9, TRIGGER_GONE, models, false},
        {"trigger type without collision", 2, TRIGGER_REST, models, false},
        {"open trigger with spheres", 9, TRIGGER_OPEN, spheres, true},
        {"gone trigger with spheres", 9, TRIGGER_GONE, spheres, true},
        {"models not asked for", 0, TRIGGER_REST, RAY_ENTITIES, false},
    };
    for(const row &r : rows)
    {
        SCOPED_TRACE(r.name);
        // The square stands in the plane y = 100 over x 97.5..100 (yaw 0).
        int model = module.add(ENT_MAPMODEL, 100, 100, 512, 0, 0, r.triggertype);
        module.ents[model]->triggerstate = static_cast<unsigned char>(r.state);
        attachentity(true, model);
        rayhitentity = -1;
        float d = castray(vec3{99, 110, 513}, vec3{0, -1, 0}, 50, r.mode, 0, nullptr);
        if(r.hit)
        {
            EXPECT_NEAR(d, 10, 0.01f);
            EXPECT_EQ(rayhitentity, model);
        }
        else
        {
            EXPECT_GE(d, 50);
            EXPECT_EQ(rayhitentity, -1);
        }
        attachentity(false, model);
    }
}

TEST(RaySphere, Cases)
{
    struct spherecase
    {
        const char *name;
        vec3 origin, direction;
        bool hit;
        float dist;
    } cases[] = {
        {"in front", {0, 0, 0}, {1, 0, 0}, true, 108},
        {"missed", {0, 0, 5}, {1, 0, 0}, false, 100},
        {"from inside", {10, 0, 0}, {1, 0, 0}, true, 98},
        {"behind the origin", {20, 0, 0}, {1, 0, 0}, true, 88},
    };
    for(const spherecase &c : cases)
    {
        float dist = 100;
        EXPECT_EQ(raysphereintersect(10, 0, 0, 2, c.origin, c.direction, dist), c.hit) << c.name;
        EXPECT_NEAR(dist, c.dist, 1e-4f) << c.name;
    }
}

TEST(RayBox, Cases)
{
    const ivec3 origin = {0, 0, 0}, size = {8, 8, 8};
    struct boxcase
    {
        const char *name;
        vec3 from, ray;
        bool hit;
        float dist;
        int orientation;
    } cases[] = {
        {"low x face", {-5, 4, 4}, {1, 0, 0}, true, 5, 0},
        {"high z face from above", {4, 4, 20}, {0, 0, -1}, true, 12, 5},
        {"exactly on an edge", {-2, 8, 8}, {1, 0, 0}, true, 2, 0},
        {"behind the origin", {4, 4, 20}, {0, 0, 1}, true, -20, 4},
        {"missed: orientation ends at 5", {-5, 20, 4}, {1, 0, 0}, false, 0, 5},
        // Parallel to the y and z faces: only the x face is tried.
        {"parallel faces skipped", {-1, 4, 4}, {1, 0, 0}, true, 1, 0},
    };
    for(const boxcase &c : cases)
    {
        float dist = 0;
        int orientation = -1;
        EXPECT_EQ(rayboxintersect(origin, size, c.from, c.ray, dist, orientation), c.hit) << c.name;
        EXPECT_NEAR(dist, c.dist, 1e-4f) << c.name;
        EXPECT_EQ(orientation, c.orientation) << c.name;
    }
}

// The brute-force oracle: the ray against every solid leaf's box. Chords
// shorter than the walk's 0.1 overshoot may be stepped over, so the cast
// must stop no later than the first long chord and no earlier than the
// first chord of any length.
struct chordhits
{
    float first = 1e30f;      // first entry into any solid leaf
    float firstlong = 1e30f;  // first entry whose chord is at least 0.25
};

static void raysolidleaves(const octnode *array, const ivec3 &origin, int size, const vec3 &o, const vec3 &d,
                           chordhits &hits)
{
    for(int i = 0; i < 8; i++)
    {
        ivec3 c = {origin.x + ((i & 1) ? size : 0), origin.y + ((i & 2) ? size : 0), origin.z + ((i & 4) ? size : 0)};
        const octnode &n = array[i];
        if(n.children)
        {
            raysolidleaves(n.children, c, size / 2, o, d, hits);
            continue;
        }
        if(!issolid(n)) continue;
        float t0 = 0, t1 = 1e30f;
        for(int a = 0; a < 3; a++)
        {
            float lo = float(c[a]), hi = float(c[a] + size);
            if(d[a] == 0)
            {
                if(o[a] < lo || o[a] >= hi) t1 = -1;
                continue;
            }
            float ta = (lo - o[a]) / d[a], tb = (hi - o[a]) / d[a];
            if(ta > tb) std::swap(ta, tb);
            t0 = std::max(t0, ta);
            t1 = std::min(t1, tb);
        }
        if(t1 < t0) continue;
        hits.first = std::min(hits.first, t0);
        if(t1 - t0 >= 0.25f) hits.firstlong = std::min(hits.firstlong, t0);
    }
}

static float worldexit(const vec3 &o, const vec3 &d)
{
    float t = 1e30f;
    for(int a = 0; a < 3; a++)
    {
        if(d[a] > 0) t = std::min(t, (worldheader.worldextent - o[a]) / d[a]);
        if(d[a] < 0) t = std::min(t, -o[a] / d[a]);
    }
    return t;
}

// Splits random leaves down to size 8 and makes each solid or empty.
static void randomworld(std::mt19937 &rng, octnode *array, int size)
{
    for(int i = 0; i < 8; i++)
    {
        octnode &n = array[i];
        if(size > 8 && rng() % 2 == 0)
        {
            n.children = allocchildren(emptyedges);
            randomworld(rng, n.children, size / 2);
        }
        else setedges(n, rng() % 4 == 0 ? solidedges : emptyedges);
    }
}

TEST_F(RaycastTest, AgreesWithBruteForceOnRandomWorlds)
{
    int checked = 0;
    for(unsigned seed : {1u, 2u, 3u})
    {
        std::mt19937 rng(seed);
        newworld(1024, emptyedges);
        randomworld(rng, octreeroot, 512);
        std::uniform_real_distribution<float> coord(1, 1023), unit(-1, 1);
        for(int r = 0; r < 3000; r++)
        {
            vec3 o = {coord(rng), coord(rng), coord(rng)};
            if(issolid(findnode(int(o.x), int(o.y), int(o.z), 0))) continue;
            vec3 d = {unit(rng), unit(rng), unit(rng)};
            if(r % 10 == 0) d = vec3{0, 0, (r % 20) ? 1.0f : -1.0f};   // axis-aligned rays too
            float length = vlength(d);
            if(length < 0.1f) continue;
            d = vscale(d, 1 / length);
            chordhits hits;
            raysolidleaves(octreeroot, ivec3{0, 0, 0}, 512, o, d, hits);
            float exit = worldexit(o, d);
            float latest = std::min(hits.firstlong, exit) + 0.1f;
            float earliest = std::min(hits.first, exit);
            float got = castray(o, d, 0, 0, 0, nullptr);
            ASSERT_LE(got, latest + 0.01f) << "seed " << seed << " ray " << r;
            ASSERT_GE(got, earliest - 0.01f) << "seed " << seed << " ray " << r;
            checked++;
        }
    }
    EXPECT_GT(checked, 5000);
}

// The bit walk of power-of-two worlds against the general walk: equal results,
// to the bit, on rays along cell borders and through corners, rays from
// outside, zero directions and rays through shaped, glass and water leaves,
// in every mode in use, with and without a node size and a bound.
TEST_F(RaycastTest, BitWalkEqualsTheGeneralWalk)
{
    std::mt19937 rng(7);
    randomworld(rng, octreeroot, 512);
    for(int i = 0; i < 4; i++) setedges(octreeroot[i], solidedges);
    octnode &half = placeleaf(512, 512, 600, 8, solidedges);
    for(int i = 8; i < 12; i++) half.edges[i] = 0x40;
    octnode &wedge = placeleaf(520, 512, 600, 8, solidedges);
    wedge.edges[0] = 0x80;
    wedge.edges[4] = 0x48;
    placeleaf(256, 768, 640, 16, emptyedges, MAT_GLASS);
    placeleaf(768, 256, 640, 16, emptyedges, MAT_WATER);
    // Children below unit size: the bit walk hands such a ray to the general one.
    octnode &unit = findnode(700, 700, 700, 1);
    discardnode(unit);
    unit.children = allocchildren(solidedges);
    refresh();
    int lamp = module.add(ENT_LIGHT, 520, 520, 650);
    attachentity(true, lamp);

    std::vector<std::pair<vec3, vec3>> rays = {
        {{512, 256, 700}, {0, 0, -1}},                // along the x border of two columns
        {{512, 512, 700}, {0, 0, -1}},                // down an edge shared by four leaves
        {{256, 512, 640}, {1, 0, 0}},                 // along the y and z borders
        {{256, 256, 520}, {0.57735027f, 0.57735027f, 0.57735027f}},   // through cell corners
        {{516, 516, 700}, {0, 0, -1}},                // onto the shaped leaf
        {{524, 516, 700}, {0, 0, -1}},                // onto the wedge
        {{500, 516, 604}, {1, 0, 0}},                 // into the shaped leaf's side
        {{260, 772, 700}, {0, 0, -1}},                // through glass
        {{772, 260, 700}, {0, 0, -1}},                // through water
        {{520, 520, 700}, {0, 0, -1}},                // through the lamp
        {{700.5f, 700.5f, 800}, {0, 0, -1}},          // into the node below unit size
        {{-100, 256, 600}, {1, 0, 0}},                // from outside, entering
        {{-100, 256, 600}, {-1, 0, 0}},               // from outside, away
        {{1100, 1100, 1100}, {-0.57735027f, -0.57735027f, -0.57735027f}},
        {{0, 300, 600}, {0, 1, 0}},                   // on the world's low face
        {{1023.9f, 1023.9f, 1023.9f}, {0, 0, -1}},    // in the last unit cell
        {{300, 300, 600}, {0, 0, 0}},                 // zero direction
    };
    std::uniform_int_distribution<int> lattice(0, 1024), step(-1, 1);
    std::uniform_real_distribution<float> coord(-50, 1074), unit01(-1, 1);
    for(int i = 0; i < 400; i++)
    {
        // Integer origins and directions of -1, 0 and 1 run along borders.
        vec3 o = {float(lattice(rng)), float(lattice(rng)), float(lattice(rng))};
        vec3 d = {float(step(rng)), float(step(rng)), float(step(rng))};
        if(!viszero(d)) d = vscale(d, 1 / vlength(d));
        rays.push_back({o, d});
        vec3 r = {unit01(rng), unit01(rng), unit01(rng)};
        if(vlength(r) > 0.1f) rays.push_back({vec3{coord(rng), coord(rng), coord(rng)}, vscale(r, 1 / vlength(r))});
    }

    const int modes[] = {0, 11, 16, 19, 32, 41, 48, 128, 131, 288, 0x60, 0x1ff};
    const int nodesizes[] = {0, 8, 16};
    const float bounds[] = {0, 50, 1e20f};
    int compared = 0;
    for(const auto &ray : rays)
        for(int mode : modes)
            for(int nodesize : nodesizes)
                for(float maxdist : bounds)
                {
                    rayhitentity = -1;
                    rayhitdistance = 1e20f;
                    float general = castraygeneral(ray.first, ray.second, maxdist, mode, nodesize, nullptr);
                    int generalentity = rayhitentity;
                    float generaldistance = rayhitdistance;
                    rayhitentity = -1;
                    rayhitdistance = 1e20f;
                    float bits = castray(ray.first, ray.second, maxdist, mode, nodesize, nullptr);
                    ASSERT_EQ(std::memcmp(&bits, &general, sizeof bits), 0)
                        << bits << " != " << general << " from " << ray.first.x << " " << ray.first.y << " "
                        << ray.first.z << " along " << ray.second.x << " " << ray.second.y << " " << ray.second.z
                        << " mode " << mode << " size " << nodesize << " bound " << maxdist;
                    ASSERT_EQ(rayhitentity, generalentity);
                    ASSERT_EQ(rayhitdistance, generaldistance);
                    compared++;
                }
    EXPECT_GT(compared, 10000);
}

}  // namespace
