// Copy and paste: a copy leaves the world whole, pastes lay the block out by
// its own orientation at the target's grid, and entity copies.
#include <gtest/gtest.h>

#include "support/editfixture.h"
#include "command.h"

using CopyPaste = edittest;

TEST_F(CopyPaste, CopyInsideALeafLeavesTheLeafWhole)
{
    findnode(0, 0, 0, 64).edgewords[2] = 0x80808000u | 0x40;   // one shaped leaf of 64
    std::string world = treebytes();
    cursel = box({8, 8, 8}, {2, 2, 2}, 8, 5);
    runscript("copy");
    EXPECT_TRUE(treebytes() == world);
    findnode(8, 8, 8, 0);
    EXPECT_EQ(lookupsize, 64);
    ASSERT_NE(localcopybuffer, nullptr);
    ASSERT_NE(localcopybuffer->block, nullptr);
    EXPECT_EQ(localcopybuffer->block->cellcount(), 8);
    for(int i = 0; i < 8; i++) EXPECT_EQ(countnodes(localcopybuffer->block->cells()[i]), 1);
}

TEST_F(CopyPaste, PasteBeforeAnyCopyDoesNothing)
{
    cursel = box({8, 8, 8}, {1, 1, 1}, 8, 5);
    std::string world = treebytes();
    runscript("paste");
    EXPECT_TRUE(treebytes() == world);
    EXPECT_TRUE(client.take().empty());
}

TEST_F(CopyPaste, PasteTakesTheBlocksShapeAndScalesByGrid)
{
    newworld(1024, emptyedges);
    // a 2 x 1 x 1 row of grid 16: solid, then half height
    setedges(findnode(0, 0, 0, 16), solidedges);
    octnode &half = findnode(16, 0, 0, 16);
    setedges(half, solidedges);
    half.edgewords[2] = 0x40404040u;
    cursel = box({0, 0, 0}, {2, 1, 1}, 16, 0);
    runscript("copy");
    cursel = box({512, 512, 512}, {1, 1, 1}, 8, 5);
    runscript("paste");
    EXPECT_EQ(cursel.orient, 0);
    EXPECT_EQ(cursel.size, (ivec3{2, 1, 1}));
    EXPECT_TRUE(issolid(findnode(512, 512, 512, 8)));
    EXPECT_EQ(findnode(520, 512, 512, 8).edgewords[2], 0x40404040u);
    EXPECT_TRUE(isempty(findnode(528, 512, 512, 8)));
    EXPECT_EQ(client.take(), (std::vector<std::string>{"4 0 0 0", "5 0 0 0"}));
}

TEST_F(CopyPaste, EntityCopies)
{
    int e = module.add(ENT_LIGHT, 100, 100, 100, 7);
    cursel = box({8, 8, 8}, {1, 1, 1}, 8, 5);
    runscript("copy");
    ASSERT_NE(localcopybuffer, nullptr);
    cursel.ent = e;
    runscript("copy");
    EXPECT_EQ(lastcopiedent, e);
    EXPECT_NE(localcopybuffer->block, nullptr);
    cursel.ent = -1;
    runscript("paste");
    EXPECT_EQ(module.ents.length(), 2);
    EXPECT_EQ(cursel.ent, 1);
    EXPECT_EQ(module.ents[1]->attr1, 7);
    // a map load since the copy: the index lies past the list
    module.ents.deletecontents();
    cursel.ent = -1;
    runscript("paste");
    EXPECT_EQ(module.ents.length(), 0);
    EXPECT_EQ(cursel.ent, -1);
}
