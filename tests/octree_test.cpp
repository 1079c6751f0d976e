// The node kernel: lookups that subdivide on demand, neighbours, the octant
// overlap mask, corners, the repair pass after loading and node release.
#include <gtest/gtest.h>

#include "support/worldfixture.h"
#include "command.h"
#include "console.h"

using Octree = worldtest;

TEST_F(Octree, FindnodeLookupTable)
{
    struct lookupcase
    {
        const char *what;
        unsigned int world;
        int x, y, z, size;
        ivec3 origin;
        int foundsize;
        bool grows;
    };
    const lookupcase cases[] = {
        {"positive size in solid splits down to it", solidedges, 20, 36, 9, 8, {16, 32, 8}, 8, true},
        {"positive size in empty splits down to it", emptyedges, 1000, 3, 700, 16, {992, 0, 688}, 16, true},
        {"negative size in a big leaf stops at the leaf", solidedges, 20, 36, 9, -8, {0, 0, 0}, 512, false},
        {"size 0 finds the leaf", solidedges, 600, 20, 900, 0, {512, 0, 512}, 512, false},
        {"a point on the mid-plane goes up", solidedges, 0, 0, 512, -512, {0, 0, 512}, 512, false},
        {"points outside fold onto the border", solidedges, -50, 5000, 2000, -512, {0, 512, 512}, 512, false},
    };
    for(const lookupcase &c : cases)
    {
        SCOPED_TRACE(c.what);
        newworld(1024, c.world);
        int before = nodearraycount;
        octnode &n = findnode(c.x, c.y, c.z, c.size);
        EXPECT_EQ(lookuporigin, c.origin);
        EXPECT_EQ(lookupsize, c.foundsize);
        EXPECT_TRUE(lookupexact);
        EXPECT_EQ(nodearraycount > before, c.grows);
        EXPECT_EQ(n.edgewords[0], c.world);
        EXPECT_EQ(n.children, nullptr);
    }
}

TEST_F(Octree, SplitEmptyLeavesInheritTexturesAndMaterial)
{
    newworld(1024, emptyedges);
    octreeroot[7].material = MAT_WATER;
    octreeroot[7].texture[5] = 42;
    octnode &n = findnode(600, 600, 600, 64);
    EXPECT_TRUE(isempty(n));
    EXPECT_EQ(n.material, MAT_WATER);
    EXPECT_EQ(n.texture[5], 42);
    EXPECT_EQ(n.texture[0], 2);
    // a negative lookup now stops at the deeper node of that size
    findnode(600, 600, 600, -128);
    EXPECT_EQ(lookupsize, 128);
    EXPECT_EQ(lookuporigin, (ivec3{512, 512, 512}));
}

TEST_F(Octree, FindneighbourStepsAlongEachOrientation)
{
    findnode(256, 256, 256, 128);
    const int expected[6][3] = {{128, 256, 256}, {384, 256, 256}, {256, 128, 256},
                                {256, 384, 256}, {256, 256, 128}, {256, 256, 384}};
    for(int o = 0; o < 6; o++)
    {
        findneighbour(256, 256, 256, 128, 128, o);
        EXPECT_EQ(lookuporigin, (ivec3{expected[o][0], expected[o][1], expected[o][2]})) << o;
    }
}

TEST(OctreeMask, ChildOverlapMaskIsHalfOpen)
{
    struct maskcase
    {
        ivec3 boxorigin, boxsize;
        int mask;
    };
    // children of size 64 at the origin
    const maskcase cases[] = {
        {{0, 0, 0}, {64, 64, 64}, 0x01},       // ends exactly on the boundary
        {{0, 0, 0}, {65, 64, 64}, 0x03},
        {{64, 64, 64}, {10, 10, 10}, 0x80},    // starts exactly on it
        {{60, 60, 60}, {8, 8, 8}, 0xFF},
        {{70, 10, 10}, {8, 100, 8}, 0x0A},
        {{-10, -10, 100}, {5, 5, 5}, 0x10},
    };
    for(const maskcase &c : cases)
    {
        EXPECT_EQ(childoverlapmask(ivec3{0, 0, 0}, 64, c.boxorigin, c.boxsize), c.mask)
            << c.boxorigin.x << " " << c.boxorigin.y << " " << c.boxorigin.z;
    }
}

TEST(OctreeCorners, CornersReadAndWriteTheirOwnNibbles)
{
    octnode *array = allocchildren(solidedges);
    octnode &n = array[0];
    // corner (x 1, y 0, z 1) in the frame of z: a along x, b along y, c along z
    int values[3];
    getcorner(n, 2, 1, 0, 1, values);
    EXPECT_EQ(values[0], 8);
    EXPECT_EQ(values[1], 0);
    EXPECT_EQ(values[2], 8);
    const int pushed[3] = {5, 2, 3};
    setcorner(n, 2, 1, 0, 1, pushed);
    // x edge index: y bit + 2 z bit = 2, end nibble; y edge: z bit + 2 x bit = 3, start;
    // z edge: x bit + 2 y bit = 1, end
    EXPECT_EQ(n.edges[0 * 4 + 2], 0x50);
    EXPECT_EQ(n.edges[1 * 4 + 3], 0x82);
    EXPECT_EQ(n.edges[2 * 4 + 1], 0x30);
    // the same corner seen from the x frame (a along y, b along z, c along x)
    getcorner(n, 0, 0, 1, 1, values);
    EXPECT_EQ(values[0], 5);
    EXPECT_EQ(values[1], 2);
    EXPECT_EQ(values[2], 3);
    freechildren(array);
}

TEST(OctreeRepair, ValidatenodesTable)
{
    struct repaircase
    {
        const char *what;
        int edge;
        unsigned char value;
        bool empty;
    };
    const repaircase cases[] = {
        {"an end above 8", 3, 0x91, true},
        {"an end below its start", 7, 0x34, true},
        {"a shaped edge", 9, 0x62, false},
        {"a collapsed edge with its group intact", 1, 0x44, false},
    };
    for(const repaircase &c : cases)
    {
        SCOPED_TRACE(c.what);
        octnode *array = allocchildren(solidedges);
        array[2].edges[c.edge] = c.value;
        validatenodes(array, 64);
        EXPECT_EQ(isempty(array[2]), c.empty);
        EXPECT_TRUE(issolid(array[1]));
        freechildren(array);
    }
    // a whole group collapsed
    octnode *array = allocchildren(solidedges);
    array[5].edgewords[1] = 0x33333333;
    validatenodes(array, 64);
    EXPECT_TRUE(isempty(array[5]));
    freechildren(array);
}

// The repair tests whole edge words; each leaf must end as the rule says
// byte by byte: empty when a group is flat or a byte ends above 8 or below
// its start, else unchanged.
TEST(OctreeRepair, WordTestAgreesWithTheRuleByteByByte)
{
    unsigned int seed = 7;
    auto draw = [&seed](unsigned int n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for(int round = 0; round < 4000; round++)
    {
        octnode *array = allocchildren(solidedges);
        unsigned char before[8][12];
        for(int i = 0; i < 8; i++)
        {
            for(int e = 0; e < 12; e++)
            {
                unsigned int start = draw(9), end = start + draw(9 - start);
                unsigned char b = static_cast<unsigned char>((end << 4) | start);
                if(draw(4) == 0) b = static_cast<unsigned char>((end << 4) | end);      // flat edge
                if(draw(30) == 0) b = static_cast<unsigned char>(draw(256));            // anything
                array[i].edges[e] = b;
            }
            memcpy(before[i], array[i].edges, 12);
        }
        validatenodes(array, 64);
        for(int i = 0; i < 8; i++)
        {
            bool repair = false;
            for(int axis = 0; axis < 3; axis++)
            {
                bool flat = true;
                for(int k = 0; k < 4; k++) flat &= edgestart(before[i][axis * 4 + k]) == edgeend(before[i][axis * 4 + k]);
                repair |= flat;
            }
            for(int e = 0; e < 12; e++)
                repair |= edgeend(before[i][e]) > 8 || edgeend(before[i][e]) < edgestart(before[i][e]);
            unsigned char expected[12];
            if(repair) memset(expected, 0, 12);
            else memcpy(expected, before[i], 12);
            ASSERT_EQ(memcmp(array[i].edges, expected, 12), 0) << round << " " << i;
        }
        freechildren(array);
    }
}

TEST(OctreeRepair, NoNodeSmallerThanFourSurvives)
{
    int before = nodearraycount;
    octnode *array = allocchildren(emptyedges);
    array[3].children = allocchildren(emptyedges);
    array[3].children[1].children = allocchildren(emptyedges);
    array[3].children[1].children[0].children = allocchildren(emptyedges);
    // array nodes 16, children 8, grandchildren 4 (their children go), 2
    validatenodes(array, 16);
    octnode &four = array[3].children[1].children[0];
    EXPECT_EQ(four.children, nullptr);
    EXPECT_TRUE(issolid(four));
    EXPECT_NE(array[3].children[1].children, nullptr);
    EXPECT_EQ(nodearraycount, before + 3);
    EXPECT_EQ(countnodes(array[3]), 1 + 8 + 8);
    EXPECT_EQ(countnodes(array[0]), 1);
    freechildren(array);
    EXPECT_EQ(nodearraycount, before);
}

TEST_F(Octree, EmptyifflatAndInsideworld)
{
    octnode *array = allocchildren(solidedges);
    array[0].edgewords[2] = 0x44444444;
    emptyifflat(1, array[0]);
    EXPECT_FALSE(isempty(array[0]));
    emptyifflat(2, array[0]);
    EXPECT_TRUE(isempty(array[0]));
    freechildren(array);

    EXPECT_TRUE(insideworld(vec3{0, 0, 0}));
    EXPECT_TRUE(insideworld(vec3{1023.5f, 10, 10}));
    EXPECT_FALSE(insideworld(vec3{1024, 10, 10}));
    EXPECT_FALSE(insideworld(vec3{10, -0.5f, 10}));
}

TEST_F(Octree, LookupexactReportsASplitThatLostTheShape)
{
    octnode &n = octreeroot[0];
    findnode(0, 0, 0, 256);
    EXPECT_TRUE(lookupexact);
    freechildren(n.children);
    n.children = nullptr;
    // the top edge along x at y 0 starts at 1 and rises from 6 to 7 eighths
    n.edges[2] = 0x81;
    n.edges[8] = 0x60;
    n.edges[9] = 0x70;
    findnode(0, 0, 0, 256);
    EXPECT_FALSE(lookupexact);
    // the next lookup that splits nothing is exact again
    findnode(0, 0, 0, 256);
    EXPECT_TRUE(lookupexact);
}

TEST_F(Octree, PrintkvarShowsTheLookedUpNode)
{
    octnode &n = findnode(40, 40, 40, 32);
    n.edgewords[2] = 0x40404040;
    runscript("printkvar");
    EXPECT_STREQ(consolelines()[0].text, " z  40404040");
}
