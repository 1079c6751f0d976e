// Flip, rotate and move: the node transforms, their identities over a shaped
// subtree, squaring by rotate, and moves with their two undo records.
#include <gtest/gtest.h>

#include <random>

#include "support/editfixture.h"
#include "engine/world/mapfile.h"
#include "engine/render/worldrender.h"
#include "command.h"

using Transform = edittest;

namespace
{
// A 4 x 4 x 4 block of grid 8 at 64 with random shapes, textures and a
// subdivided cell.
void shapedblock()
{
    std::mt19937 rng(7);
    for(int x = 64; x < 96; x += 8)
    {
        for(int y = 64; y < 96; y += 8)
        {
            for(int z = 64; z < 96; z += 8)
            {
                octnode &n = findnode(x, y, z, 8);
                for(int e = 0; e < 12; e++)
                {
                    int start = rng() % 4, end = 4 + rng() % 5;
                    n.edges[e] = static_cast<unsigned char>(start | end << 4);
                }
                for(unsigned short &t : n.texture) t = static_cast<unsigned short>(rng() % 16);
            }
        }
    }
    findnode(72, 72, 72, 4).edgewords[0] = 0x70717273u;
}
}

TEST_F(Transform, FlipNodeMirrorsTheEdges)
{
    octnode n = {};
    setedges(n, solidedges);
    n.edgewords[0] = 0x60606060u;   // x edges from 0 to 6
    flipnode(n, 0);
    EXPECT_EQ(n.edgewords[0], 0x82828282u);
    octnode empty = {};
    flipnode(empty, 0);
    EXPECT_EQ(empty.edgewords[0], 0u);
}

TEST_F(Transform, FlipTwiceAndRotateFourTimesAreIdentities)
{
    shapedblock();
    // Built once as a loaded map is, so that its nodes carry their level of
    // detail as every rebuild after an edit leaves them.
    recalc();
    std::string original = treebytes();
    for(int orient = 0; orient < 6; orient++)
    {
        SCOPED_TRACE(orient);
        cursel = box({64, 64, 64}, {4, 4, 4}, 8, orient);
        runscript("flip");
        EXPECT_TRUE(treebytes() != original);
        runscript("flip");
        EXPECT_TRUE(treebytes() == original);
        for(int i = 0; i < 4; i++) runscript("rotate 1");
        EXPECT_TRUE(treebytes() == original);
        runscript("rotate -1");
        std::string back = treebytes();
        runscript("rotate 1");
        for(int i = 0; i < 3; i++) runscript("rotate 1");
        EXPECT_TRUE(treebytes() == back);
        runscript("rotate 1");
    }
}

TEST_F(Transform, RotateSquaresTheSelection)
{
    cursel = box({64, 64, 64}, {3, 1, 1}, 8, 5);
    runscript("rotate 1");
    EXPECT_EQ(cursel.size, (ivec3{3, 3, 1}));
}

TEST_F(Transform, AnOverlappingMoveIsCompleteAtItsDestination)
{
    newworld(1024, emptyedges);
    for(int x : {64, 72, 80}) setedges(findnode(x, 64, 64, 8), solidedges);
    findnode(80, 64, 64, 8).texture[5] = 9;
    cursel = box({64, 64, 64}, {3, 1, 1}, 8, 5);
    moveselection(ivec3{72, 64, 64}, cursel, true);
    EXPECT_TRUE(isempty(findnode(64, 64, 64, 8)));
    for(int x : {72, 80, 88}) EXPECT_TRUE(issolid(findnode(x, 64, 64, 8))) << x;
    EXPECT_EQ(findnode(88, 64, 64, 8).texture[5], 9);
    EXPECT_EQ(undohistory.length(), 2);
    runscript("undo");
    EXPECT_TRUE(isempty(findnode(88, 64, 64, 8)));
    EXPECT_TRUE(isempty(findnode(64, 64, 64, 8)));
    runscript("undo");
    for(int x : {64, 72, 80}) EXPECT_TRUE(issolid(findnode(x, 64, 64, 8))) << x;
    EXPECT_TRUE(isempty(findnode(88, 64, 64, 8)));
}

TEST_F(Transform, RefusedWhileAHeightMapExists)
{
    cursel = box({64, 64, 64}, {2, 2, 1}, 8, 5);
    runscript("getheightmap");
    ASSERT_TRUE(hasheightmap());
    client.take();
    runscript("flip");
    runscript("rotate 1");
    EXPECT_TRUE(client.take().empty());
}
