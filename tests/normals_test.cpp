// Smoothed normals: the table of positions and angle groups, normals of a
// small smooth and a small sharp shape, edge subdivision, and the lightmap
// interpolator's points and edges.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "engine/world/mapfile.h"
#include "support/worldfixture.h"

namespace
{
    struct Normals : worldtest
    {
        void SetUp() override
        {
            worldtest::SetUp();
            newworld(1024, emptyedges);
            clearnormals();
        }
        void TearDown() override
        {
            clearnormals();
            lerpangle = 44;
            lerpsubdiv = 2;
            lerpsubdivsize = 4;
            worldtest::TearDown();
        }
    };

    vec3 unit(float x, float y, float z)
    {
        float l = std::sqrt(x * x + y * y + z * z);
        return vec3{x / l, y / l, z / l};
    }

    void expectnear(const vec3 &a, const vec3 &b)
    {
        EXPECT_NEAR(a.x, b.x, 0.002f);
        EXPECT_NEAR(a.y, b.y, 0.002f);
        EXPECT_NEAR(a.z, b.z, 0.002f);
    }
}

TEST_F(Normals, FacesWithinTheAngleAreAveraged)
{
    struct anglecase
    {
        float degrees;
        bool averaged;
    };
    const anglecase cases[] = {{90, false}, {30, true}};
    const ivec3 a = {0, 0, 0}, b = {8, 0, 0};
    const vertexpos p = {16, 0, 16};   // (8, 0, 8): a's high x, b's low x
    for(const anglecase &c : cases)
    {
        clearnormals();
        float r = c.degrees * 3.14159265f / 180;
        vec3 up = {0, 0, 1}, tilted = {std::sin(r), 0, std::cos(r)};
        addfacenormal(a, 5, p, up);
        addfacenormal(b, 5, p, tilted);
        addfacenormal(b, 5, p, tilted);   // the same face again counts once
        vec3 na, nb;
        ASSERT_TRUE(findvertexnormal(a, 5, p, na));
        ASSERT_TRUE(findvertexnormal(b, 5, p, nb));
        if(c.averaged)
        {
            vec3 mean = unit(up.x + tilted.x, 0, up.z + tilted.z);
            expectnear(na, mean);
            expectnear(nb, mean);
        }
        else
        {
            expectnear(na, up);
            expectnear(nb, tilted);
        }
        EXPECT_EQ(normalcount(), 1);
    }
    vec3 none;
    EXPECT_FALSE(findvertexnormal(a, 4, p, none));
    EXPECT_FALSE(findvertexnormal(a, 5, vertexpos{2, 2, 2}, none));
}

TEST_F(Normals, ASmoothSlopeAndASharpCube)
{
    // a cube at (512, 512, 512) of 8 and, beside it on +x, a slope falling
    // from 8 to 6 eighths: 14 degrees off the cube's top
    octnode &cube = findnode(512, 512, 512, 8);
    setedges(cube, solidedges);
    octnode &slope = findnode(520, 512, 512, 8);
    setedges(slope, solidedges);
    slope.edges[9] = slope.edges[11] = 0x60;   // z edges at x 1
    computenormals();
    const ivec3 co = {512, 512, 512}, so = {520, 512, 512};
    vec3 n;
    // the shared top edge: both faces get the average
    vertexpos shared = cornervertex(cube, co, 8, 4, false);   // corner (8, 0, 8)
    vec3 slopenormal = unit(2, 0, 8);
    vec3 mean = unit(slopenormal.x, 0, 1 + slopenormal.z);
    ASSERT_TRUE(findvertexnormal(co, 5, shared, n));
    expectnear(n, mean);
    ASSERT_TRUE(findvertexnormal(so, 5, shared, n));
    expectnear(n, mean);
    // the cube's far top corner meets only faces at 90 degrees
    vertexpos far = cornervertex(cube, co, 8, 5, false);   // corner (0, 0, 8)
    ASSERT_TRUE(findvertexnormal(co, 5, far, n));
    expectnear(n, vec3{0, 0, 1});
    ASSERT_TRUE(findvertexnormal(co, 0, far, n));
    expectnear(n, vec3{-1, 0, 0});
}

TEST_F(Normals, EdgesAreCutIntoPieces)
{
    struct piececase
    {
        int size, subdivsize, entries;
    };
    // a lone cube: 8 corners plus the extra points of its 12 edges
    const piececase cases[] = {{16, 4, 8 + 12 * 3}, {16, 8, 8 + 12}, {4, 4, 8}};
    for(const piececase &c : cases)
    {
        newworld(1024, emptyedges);
        clearnormals();
        setedges(findnode(512, 512, 512, c.size), solidedges);
        lerpsubdivsize = c.subdivsize;
        computenormals();
        EXPECT_EQ(normalcount(), c.entries) << c.size << " " << c.subdivsize;
    }
    clearnormals();
    lerpangle = 0;
    computenormals();
    EXPECT_EQ(normalcount(), 0);
}

// The pass before a bake answers the bake's timer like the bake does: Esc
// read at that check stops the walk before the next face.
TEST_F(Normals, EscapeAtTheBakesPollStopsTheWalk)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_NE(SDL_SetVideoMode(64, 64, 0, SDL_SWSURFACE), nullptr) << SDL_GetError();
    setedges(findnode(512, 512, 512, 8), solidedges);
    SDL_Event esc = {};
    esc.type = SDL_KEYDOWN;
    esc.key.keysym.sym = SDLK_ESCAPE;
    ASSERT_EQ(SDL_PushEvent(&esc), 0);
    requestlightpoll();
    computenormals();
    EXPECT_EQ(normalcount(), 0);
    // without the timer's poll nothing is checked and the walk runs whole
    computenormals();
    EXPECT_EQ(normalcount(), 8 + 12);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(Normals, NodeBuffersStartAtZero)
{
    octnode &n = findnode(0, 0, 0, 8);
    allocnormalbuffer(n);
    ASSERT_NE(n.normals, nullptr);
    EXPECT_EQ(n.normals->normals[5][3][2], 128);
    nodenormals *first = n.normals;
    allocnormalbuffer(n);
    EXPECT_EQ(n.normals, first);
    freenormalbuffer(n);
    EXPECT_EQ(n.normals, nullptr);
}

TEST(Lerp, CollapsedCornersAreDropped)
{
    const vec3 origin = {0, 0, 0}, u = {1, 0, 0}, v = {0, 1, 0};
    const vec3 up = {0, 0, 1};
    const vec3 positions[4] = {{0, 0, 0}, {4, 0, 0}, {4, 0, 0}, {0, 4, 0}};
    const vec3 normals[4] = {up, up, up, up};
    lerppoint points[4];
    int count = 0;
    buildlerppoints(origin, positions, normals, 4, u, v, points, count);
    EXPECT_EQ(count, 3);
    EXPECT_FLOAT_EQ(points[2].v, 4);
    // the last corner repeating the first goes too
    const vec3 closing[4] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 0, 0}};
    buildlerppoints(origin, closing, normals, 4, vec3{2, 0, 0}, v, points, count);
    EXPECT_EQ(count, 3);
    EXPECT_FLOAT_EQ(points[1].u, 2);
}

TEST(Lerp, ScanRowsInterpolateBetweenTheEdges)
{
    // a square whose left column points -x and right column +x
    const vec3 left = unit(-1, 0, 1), right = unit(1, 0, 1);
    const lerppoint square[4] = {{left, 0, 0}, {right, 4, 0}, {right, 4, 4}, {left, 0, 4}};
    lerpedge l, r;
    initlerpedges(square, 4, l, r);
    // the two top points share row 0: the left edge starts at the smaller u
    EXPECT_EQ(l.current, &square[0]);
    EXPECT_EQ(r.current, &square[1]);
    EXPECT_EQ(l.next, &square[3]);
    EXPECT_EQ(r.next, &square[2]);
    vec3 start, step;
    lerpscanrow(0, square, 4, l, r, start, step);
    expectnear(start, left);
    vec3 middle = {start.x + 2 * step.x, start.y + 2 * step.y, start.z + 2 * step.z};
    EXPECT_NEAR(middle.x, 0, 0.002f);
    lerpscanrow(1, square, 4, l, r, start, step);
    expectnear(start, left);
}

// Regression: a key that ORed the block offset into the position gave the far
// corner of a node on an odd 8192 block a second key in worlds of 16384 and more.
TEST_F(Normals, OnePointHasOneKeyAcrossBlocks)
{
    newworld(32768, emptyedges);
    const vec3 up = {0, 0, 1};
    addfacenormal(ivec3{8192, 0, 0}, 5, vertexpos{16384, 0, 0}, up);
    addfacenormal(ivec3{16384, 0, 0}, 5, vertexpos{0, 0, 0}, up);
    EXPECT_EQ(normalcount(), 1);
}

TEST_F(Normals, GrowingTheTableKeepsEveryPoint)
{
    const vec3 up = {0, 0, 1}, side = {1, 0, 0};
    for(int i = 0; i < 3000; i++)
    {
        vertexpos p = {static_cast<unsigned short>(i % 61), static_cast<unsigned short>(i / 61), 7};
        addfacenormal(ivec3{0, 0, 0}, i % 2 ? 5 : 1, p, i % 2 ? up : side);
    }
    EXPECT_EQ(normalcount(), 3000);
    for(int i = 0; i < 3000; i++)
    {
        vertexpos p = {static_cast<unsigned short>(i % 61), static_cast<unsigned short>(i / 61), 7};
        vec3 n;
        ASSERT_TRUE(findvertexnormal(ivec3{0, 0, 0}, i % 2 ? 5 : 1, p, n)) << i;
        expectnear(n, i % 2 ? up : side);
    }
}
