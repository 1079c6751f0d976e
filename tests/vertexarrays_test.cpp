// Vertex arrays: the packed allocation in both vertex forms, batch order,
// and release with and without reparenting.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine/render/render.h"
#include "engine/render/worldrender.h"
#include "engine/world/mapfile.h"
#include "support/worldfixture.h"

namespace
{
    // Each test gets an empty world and a changed set of render globals. The old values are read
    // when the fixture is built, before SetUp alters them, and are restored before the final
    // recalc so that the rebuild already uses them.
    struct VertexArrays : worldtest
    {
        int savedfloat = floatvtx, savedlod = lodsize;

        void SetUp() override
        {
            worldtest::SetUp();
            newworld(1024, emptyedges);
            lodsize = 0;
        }
        void TearDown() override
        {
            floatvtx = savedfloat;
            lodsize = savedlod;
            newworld(1024, emptyedges);
            recalc();
            worldtest::TearDown();
        }
    };

    octnode &solidcube(int x, int y, int z, int size)
    {
        octnode &n = findnode(x, y, z, size);
        setedges(n, solidedges);
        // Every face gets the same texture slot.
        for(unsigned short &t : n.texture) t = 1;
        return n;
    }

    // A free-standing array of one vertex (the octree does not own it).
    vertexarray *looseblock(int x)
    {
        // createvertexarray takes its vertices from this shared list, so leftovers from an earlier
        // build must go first.
        collectedvertices.shrink(0);
        collectedvertices.add(worldvertex{short(x), 2, 3, 0, 0, {128, 128, 128}, 0});
        return createvertexarray(ivec3{x, 0, 0}, 16);
    }
}

TEST_F(VertexArrays, FloatFormIsSixBytesLargerPerVertexWithEqualPositions)
{
    solidcube(512, 512, 512, 64);
    floatvtx = 0;
    recalc();
    // Positions are copied out because the second recalc rebuilds the arrays.
    std::vector<std::array<int, 3>> shortpositions;
    long long shortbytes = 0, vertices = 0;
    for(vertexarray *va : allarrays)
    {
        shortbytes += va->allocsize;
        vertices += va->vertcount;
        for(int i = 0; i < va->vertcount; i++)
        {
            std::array<int, 3> p;
            arrayvertexposition(*va, i, p.data());
            shortpositions.push_back(p);
        }
    }
    // The vertex form is read while arrays are built, so the change shows only after the recalc.
    floatvtx = 1;
    recalc();
    long long floatbytes = 0;
    // Runs on across all arrays, so both builds must list arrays and vertices in the same order.
    size_t k = 0;
    for(vertexarray *va : allarrays)
    {
        floatbytes += va->allocsize;
        ASSERT_NE(va->vertices, nullptr);
        for(int i = 0; i < va->vertcount; i++, k++)
        {
            std::array<int, 3> p;
            arrayvertexposition(*va, i, p.data());
            EXPECT_EQ(p, shortpositions[k]);
        }
    }
    // Three coordinates growing from two bytes to four add 3 * 2 = 6 bytes per vertex; 8 vertices
    // would add 48.
    EXPECT_EQ(floatbytes - shortbytes, 6 * vertices);
}

TEST_F(VertexArrays, BatchesKeepEachLightmapAndSortBySlot)
{
    collectedvertices.shrink(0);
    collectedvertices.add(worldvertex{0, 0, 0, 0, 0, {128, 128, 128}, 0});
    // A key is a slot and then a lightmap. The slots go in as 5, 2, 2 and must come out as 2, 2,
    // 5.
    fullcollector.batches.access(batchkey{5, 0}).indices[2].add(0);
    fullcollector.batches.access(batchkey{2, 7}).indices[0].add(0);
    fullcollector.batches.access(batchkey{2, 0}).indices[1].add(0);
    fullcollector.tris = 2;   // counts are the collector's, not checked here
    vertexarray *va = createvertexarray(ivec3{0, 0, 0}, 16);
    // The collector is shared, so it is emptied before the first ASSERT, which could leave the
    // test early. The array keeps its own batches.
    fullcollector.batches.clear();
    fullcollector.tris = 0;
    ASSERT_EQ(va->full.batchcount, 3);
    EXPECT_EQ(va->full.batches[0].slot, 2);
    EXPECT_EQ(va->full.batches[1].slot, 2);
    // The comparison looks at slots alone, so the order of the two lightmaps of slot 2 is left
    // open and only their difference is checked.
    EXPECT_NE(va->full.batches[0].lightmap, va->full.batches[1].lightmap);
    EXPECT_EQ(va->full.batches[2].slot, 5);
    EXPECT_EQ(comparebatchslots(4, 4), 0);
    EXPECT_EQ(comparebatchslots(3, 4), -1);
    EXPECT_EQ(comparebatchslots(4, 3), 1);
    freevertexarray(va, false);
}

TEST_F(VertexArrays, FreeingHandsChildrenToTheParent)
{
    int arrays = vertexarraycount;
    // The links made below form a chain: p holds va, and va holds c1 and c2.
    vertexarray *p = looseblock(0), *va = looseblock(16), *c1 = looseblock(32), *c2 = looseblock(48);
    rootarrays.add(p);
    va->parent = p;
    p->children.add(va);
    for(vertexarray *c : {c1, c2})
    {
        c->parent = va;
        va->children.add(c);
    }
    // With true, the children move up to the freed array's parent, so p loses va and gains c1 and
    // c2.
    freevertexarray(va, true);
    EXPECT_EQ(allarrays.find(va), -1);
    ASSERT_EQ(p->children.length(), 2);
    for(vertexarray *c : {c1, c2})
    {
        EXPECT_EQ(c->parent, p);
        // Counts the entries, as a child listed twice under its new parent would be as wrong as a
        // missing one.
        int listed = 0;
        for(vertexarray *x : p->children) listed += x == c;
        EXPECT_EQ(listed, 1);
    }
    // a freed root leaves its children parentless and out of rootarrays
    freevertexarray(p, true);
    EXPECT_EQ(rootarrays.find(p), -1);
    for(vertexarray *c : {c1, c2})
    {
        EXPECT_EQ(c->parent, nullptr);
        EXPECT_EQ(rootarrays.find(c), -1);
    }
    // Both have neither parent nor children by now, so either form of release may be used, and the
    // count must return to its starting value.
    freevertexarray(c1, true);
    freevertexarray(c2, false);
    EXPECT_EQ(vertexarraycount, arrays);
}
