// Splitting shaped leaves, merging children back (remip) and the LOD merge.
#include <gtest/gtest.h>

#include "support/worldfixture.h"

using Subdivide = worldtest;

namespace
{
    enum { EMPTY, SOLID, SHAPED };

    int kind(const octnode &n) { return isempty(n) ? EMPTY : (issolid(n) ? SOLID : SHAPED); }
}

TEST(Split, ShapesSurviveASplit)
{
    struct splitcase
    {
        const char *what;
        unsigned int z;        // z edge word; x and y stay full
        // The high nibble of an edge byte is the edge's upper end in eighths: 0x40 ends at 4, 0x80
        // at 8.
        unsigned char z0, z2;  // z edges at x 0 (y 0 and y 1), or 0xFF to keep the word
        int kinds[8];
    };
    // A child's number adds 1 for high x, 2 for high y and 4 for high z. The ramp is 4 high at the
    // middle, so it cuts children 0 and 2, fills 1 and 3, misses 4 and 6, and cuts 5 and 7.
    const splitcase cases[] = {
        {"solid", solidedges, 0xFF, 0xFF, {SOLID, SOLID, SOLID, SOLID, SOLID, SOLID, SOLID, SOLID}},
        {"top at 4 of 8", 0x40404040, 0xFF, 0xFF, {SOLID, SOLID, SOLID, SOLID, EMPTY, EMPTY, EMPTY, EMPTY}},
        // the top rises from 0 at low x to 8 at high x
        {"ramp along x", solidedges, 0x00, 0x00, {SHAPED, SOLID, SHAPED, SOLID, EMPTY, SHAPED, EMPTY, SHAPED}},
    };
    for(const splitcase &c : cases)
    {
        SCOPED_TRACE(c.what);
        // The node is taken from an allocated array so that freechildren can release it together
        // with the children the split adds.
        octnode *array = allocchildren(solidedges);
        octnode &n = array[0];
        // This word and edges 8 to 11 are the same storage, so the single edges have to be written
        // after it.
        n.edgewords[2] = c.z;
        if(c.z0 != 0xFF)
        {
            n.edges[8] = c.z0;
            n.edges[10] = c.z2;
        }
        n.material = MAT_GLASS;
        n.texture[3] = 77;
        EXPECT_TRUE(splitnode(n, true));
        for(int i = 0; i < 8; i++)
        {
            EXPECT_EQ(kind(n.children[i]), c.kinds[i]) << "child " << i;
            EXPECT_EQ(n.children[i].material, MAT_GLASS);
            EXPECT_EQ(n.children[i].texture[3], 77);
        }
        freechildren(array);
    }
}

TEST(Split, RampChildrenAreHalfRamps)
{
    octnode *array = allocchildren(solidedges);
    octnode &n = array[0];
    n.edges[8] = n.edges[10] = 0x00;
    splitnode(n, true);
    // low x, low z: its top rises 0 to 8 over its own width
    const octnode &low = n.children[0];
    EXPECT_EQ(low.edges[8], 0x00);
    EXPECT_EQ(low.edges[9], 0x80);
    // high x, high z: the same
    const octnode &high = n.children[5];
    // At high x the parent's top runs from 4 to 8; less this child's floor at 4 and doubled to its
    // own scale, that is 0 to 8.
    EXPECT_EQ(high.edges[8], 0x00);
    EXPECT_EQ(high.edges[9], 0x80);
    freechildren(array);
}

TEST(Split, MiddleCrossingOffTheSixteenthsIsInexact)
{
    struct exactcase
    {
        unsigned char xedge;   // x edge at y 0, z 1
        bool exact;
    };
    // the top edge along x at y 0 rises from 6 to 7 eighths
    const exactcase cases[] = {{0x80, true}, {0x81, false}};
    // With the edge starting at x 0, the height at the middle is 6.5 eighths, or 13 sixteenths,
    // and can be stored. Starting at x 1 it is 6 + 3/7, which has to be rounded, so the split
    // reports false.
    for(const exactcase &c : cases)
    {
        octnode *array = allocchildren(solidedges);
        octnode &n = array[0];
        n.edges[2] = c.xedge;
        n.edges[8] = 0x60;
        n.edges[9] = 0x70;
        EXPECT_EQ(splitnode(n, false), c.exact) << int(c.xedge);
        freechildren(array);
    }
}

TEST(Split, ANodeWithChildrenIsLeftAlone)
{
    octnode *array = allocchildren(solidedges);
    array[0].children = allocchildren(emptyedges);
    octnode *before = array[0].children;
    // Existing children count as success, and the pointer check shows that they were not replaced.
    EXPECT_TRUE(splitnode(array[0], true));
    EXPECT_EQ(array[0].children, before);
    freechildren(array);
}

TEST_F(Subdivide, RemipMergesOnlyExactCopies)
{
    struct remipcase
    {
        const char *what;
        // The child to alter before merging, or -1 to leave all eight alike.
        int child, material, face, texture;
        bool merges;
    };
    // Face 1 is the high x side. On child 1 it lies on the outside of the node, while on child 0
    // it is covered by solid child 1, so its texture does not matter.
    const remipcase cases[] = {
        {"eight equal solid children", -1, 0, 0, 0, true},
        {"one child of another material", 6, MAT_WATER, 0, 0, false},
        {"another texture on a visible face", 1, MAT_AIR, 1, 99, false},
        {"another texture on a hidden face", 0, MAT_AIR, 1, 99, true},
    };
    for(const remipcase &c : cases)
    {
        SCOPED_TRACE(c.what);
        newworld(1024, emptyedges);
        octnode &n = octreeroot[0];
        n.children = allocchildren(solidedges);
        if(c.child >= 0)
        {
            n.children[c.child].material = static_cast<unsigned char>(c.material);
            if(c.texture) n.children[c.child].texture[c.face] = static_cast<unsigned short>(c.texture);
        }
        // Counted after the children are allocated, so a merge lowers it by exactly one array.
        int before = nodearraycount;
        EXPECT_EQ(remipnode(n, ivec3{0, 0, 0}, 256), c.merges);
        EXPECT_EQ(n.children == nullptr, c.merges);
        EXPECT_EQ(nodearraycount, c.merges ? before - 1 : before);
        // Holds for refused merges too: the node began empty, yet takes on the solid shape of its
        // children.
        EXPECT_TRUE(issolid(n));
    }
}

TEST_F(Subdivide, RemipMergesAShapedSplitBack)
{
    newworld(1024, emptyedges);
    octnode &n = octreeroot[0];
    setedges(n, solidedges);
    // The split gives four solid children below four empty ones; merging has to recover the same
    // half-height word.
    n.edgewords[2] = 0x40404040;
    ASSERT_TRUE(splitnode(n, true));
    EXPECT_TRUE(remipnode(n, ivec3{0, 0, 0}, 256));
    EXPECT_EQ(n.children, nullptr);
    EXPECT_EQ(n.edgewords[2], 0x40404040u);
    EXPECT_EQ(n.edgewords[0], solidedges);
}

TEST_F(Subdivide, GeneratelodMergesSmallParentsAndKeepsChildren)
{
    // The sizes in the table assume this limit: 32 still merges and 64 does not.
    ASSERT_EQ(lodsize, 32);
    struct lodcase
    {
        const char *what;
        int size;
        bool lowerhalf, hasarray;
        unsigned int z;
    };
    const lodcase cases[] = {
        {"half-height children merge", 32, true, false, 0x40404040},
        {"all-empty children empty the parent", 32, false, false, emptyedges},
        {"too large to merge", 64, true, false, solidedges},
        {"a parent with its own vertex array", 32, true, true, solidedges},
    };
    for(const lodcase &c : cases)
    {
        SCOPED_TRACE(c.what);
        octnode *array = allocchildren(solidedges);
        octnode &n = array[0];
        n.material = MAT_WATER;
        n.children = allocchildren(emptyedges);
        if(c.lowerhalf)
        {
            // Children 0 to 3 are the low z half, so together they form a block with its top at 4
            // of 8.
            for(int i = 0; i < 4; i++) setedges(n.children[i], solidedges);
        }
        // Only its being non-null matters here, so the node's own address serves. It is cleared
        // again before the node is freed.
        if(c.hasarray) n.va = reinterpret_cast<vertexarray *>(&n);
        generatelod(n, c.size);
        n.va = nullptr;
        EXPECT_EQ(n.edgewords[2], c.z);
        // Unlike remip, the LOD merge shapes the parent but leaves the children in place.
        EXPECT_NE(n.children, nullptr);
        freechildren(array);
    }
}

TEST(Lod, TextureChoicePrefersARepeat)
{
    struct texturecase
    {
        int textures[4];   // the +z side's children 4, 5, 6, 7
        int chosen;
    };
    // Zeros are skipped. The first texture seen twice wins, and without a repeat the first one
    // collected does.
    const texturecase cases[] = {
        {{10, 11, 11, 12}, 11},
        {{10, 11, 12, 13}, 10},
        {{0, 0, 0, 0}, 7},      // none collected: the node's own
        {{0, 9, 0, 0}, 9},
    };
    for(const texturecase &c : cases)
    {
        octnode *array = allocchildren(solidedges);
        octnode &n = array[0];
        n.children = allocchildren(solidedges);
        for(int i = 0; i < 4; i++) n.children[4 + i].texture[5] = static_cast<unsigned short>(c.textures[i]);
        EXPECT_EQ(lodtexture(n, 5), c.chosen);
        freechildren(array);
    }
}
