// Texture, material and replace edits: the order edittex steps through, the
// list kept in step with the slots, replace over the whole world, materials
// below subdivided nodes and the strip's timer.
#include <gtest/gtest.h>

#include "support/editfixture.h"
#include "command.h"
#include "console.h"
#include "engine/render/render.h"

using EditTex = edittest;

namespace
{
int toptexture(ivec3 p) { return findnode(p.x, p.y, p.z, 8).texture[5]; }
}

TEST_F(EditTex, StepsThroughTheRecentlyUsedList)
{
    slotcounter = 4;
    cursel = box({8, 8, 8}, {1, 1, 1}, 8, 5);
    runscript("edittex 1");
    EXPECT_EQ(toptexture({8, 8, 8}), 0);
    runscript("edittex 1");
    EXPECT_EQ(toptexture({8, 8, 8}), 1);
    runscript("edittex -1");
    runscript("edittex -1");
    EXPECT_EQ(curtexindex, 0);
    runscript("edittex 1");
    runscript("edittex 1");
    EXPECT_EQ(toptexture({8, 8, 8}), 2);
    // a new selection starts with the slot last applied
    cursel = box({64, 64, 64}, {1, 1, 1}, 8, 5);
    runscript("edittex 1");
    EXPECT_EQ(toptexture({64, 64, 64}), 2);
    EXPECT_EQ(texmru[0], 2);
    EXPECT_EQ(texstriptime, 5000);
}

TEST_F(EditTex, TheListFollowsTheSlots)
{
    texmru.add(5);
    texmru.add(1);
    texmru.add(7);
    slotcounter = 4;
    synctexmru();
    std::vector<int> list(texmru.begin(), texmru.end());
    EXPECT_EQ(list, (std::vector<int>{1, 0, 2, 3}));
}

TEST_F(EditTex, NoSlotsNoEdit)
{
    slotcounter = 0;
    cursel = box({8, 8, 8}, {1, 1, 1}, 8, 5);
    std::string world = treebytes();
    runscript("edittex 1");
    EXPECT_TRUE(treebytes() == world);
    EXPECT_TRUE(client.take().empty());
}

TEST_F(EditTex, ReplaceIsWorldWideAndNotUndone)
{
    cursel = box({8, 8, 8}, {1, 1, 1}, 8, 5);
    runscript("edittex 1");   // slot 0 over the default 7 of the top face
    EXPECT_EQ(replacefrom, 7);
    runscript("replace");
    EXPECT_EQ(client.take().back(), "7 7 0 0");
    EXPECT_EQ(octreeroot[7].texture[5], 0);
    runscript("undo");
    EXPECT_EQ(octreeroot[7].texture[5], 0);
    // all faces forget what to replace
    allfaces = 1;
    runscript("edittex 1");
    runscript("replace");
    EXPECT_EQ(lastline(), "can only replace after a texture edit");
}

TEST_F(EditTex, MaterialReachesEveryLeafBelow)
{
    findnode(8, 8, 8, 4);   // the cell of 8 now has children
    cursel = box({8, 8, 8}, {1, 1, 1}, 8, 5);
    runscript("editmat water");
    octnode &cell = findnode(8, 8, 8, 8);
    ASSERT_NE(cell.children, nullptr);
    EXPECT_EQ(cell.material, MAT_AIR);
    EXPECT_EQ(findnode(8, 8, 8, 4).material, MAT_WATER);
    EXPECT_EQ(findnode(15, 15, 15, 0).material, MAT_WATER);
    runscript("editmat lava");
    EXPECT_EQ(lastline(), "unknown material \"lava\"");
}

TEST_F(EditTex, GetTex)
{
    slotcounter = 4;
    synctexmru();
    cursel = box({8, 8, 8}, {1, 1, 1}, 8, 5);
    findnode(8, 8, 8, 8).texture[5] = 2;
    runscript("gettex");
    EXPECT_EQ(texmru[0], 2);
    EXPECT_EQ(curtexindex, -1);
    findnode(8, 8, 8, 8).texture[5] = 9;   // not a slot
    runscript("gettex");
    EXPECT_EQ(curtexindex, -1);
    EXPECT_EQ(texmru[0], 2);
}

TEST_F(EditTex, TheStripsTimeStopsAtZero)
{
    texstriptime = 30;
    frametime = 20;
    drawtexturestrip(640, 480);
    EXPECT_EQ(texstriptime, 10);
    drawtexturestrip(640, 480);
    drawtexturestrip(640, 480);
    EXPECT_EQ(texstriptime, 0);
    frametime = 0;
}
