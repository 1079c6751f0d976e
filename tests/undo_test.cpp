// Undo and redo: the budget, one snapshot for a run of edits on one
// selection, cell sizes of snapshots inside bigger leaves, and entity records.
#include <gtest/gtest.h>

#include "support/editfixture.h"
#include "command.h"

using Undo = edittest;

TEST_F(Undo, AZeroBudgetKeepsNothingToUndo)
{
    undomegs = 0;
    cursel = box({8, 8, 8}, {1, 1, 1}, 8, 5);
    runscript("editface 1 0");
    EXPECT_TRUE(undohistory.empty());
    runscript("undo");
    EXPECT_EQ(lastline(), "nothing more to undo");
}

TEST_F(Undo, ARunOfPushesSharesOneSnapshotAndRedoPutsItBack)
{
    std::string original = treebytes();
    cursel = box({8, 8, 8}, {2, 2, 1}, 8, 5);
    for(int i = 0; i < 3; i++) runscript("editface 1 0");
    std::string edited = treebytes();
    EXPECT_EQ(undohistory.length(), 1);
    runscript("undo");
    EXPECT_TRUE(treebytes() == original);
    runscript("redo");
    EXPECT_TRUE(treebytes() == edited);
    runscript("undo");
    // a new edit after the undo drops the redo list
    cursel = box({64, 64, 64}, {1, 1, 1}, 8, 5);
    runscript("editface 1 0");
    runscript("redo");
    EXPECT_EQ(lastline(), "nothing more to redo");
    runscript("undo");
    runscript("undo");
    EXPECT_TRUE(treebytes() == original);
}

TEST_F(Undo, ASnapshotInsideABiggerLeafRestoresTheLeaf)
{
    findnode(0, 0, 0, 64);   // a leaf of 64 at the origin
    std::string original = treebytes();
    cursel = box({8, 8, 8}, {1, 1, 1}, 8, 5);
    makeundo();
    ASSERT_EQ(undohistory.length(), 1);
    EXPECT_EQ(undohistory[0]->cellsizes[0], 64);
    EXPECT_EQ(countnodes(undohistory[0]->block->cells()[0]), 1);
    findnode(8, 8, 8, 8).edgewords[2] = 0x40404040u;   // the cell split out and changed
    runscript("undo");
    findnode(8, 8, 8, 0);
    EXPECT_EQ(lookupsize, 64);
    EXPECT_TRUE(treebytes() == original);
}

TEST_F(Undo, RecordSizesAreCountedOnceAndPruneAsBefore)
{
    undomegs = 100;
    for(int i = 0; i < 4; i++)
    {
        cursel = box({8 * i, 0, 0}, {1, 1, 1}, 8, 5);
        runscript("editface 1 0");
    }
    ASSERT_EQ(undohistory.length(), 4);
    long long one = undosize(*undohistory[0]);
    for(undorecord *r : undohistory) EXPECT_EQ(r->bytes, undosize(*r));
    // a budget of three records drops the oldest
    pruneundos(static_cast<int>(3 * one));
    EXPECT_EQ(undohistory.length(), 3);
}

TEST_F(Undo, AnEntityRecordLeavesGeometryAndTheBoxAlone)
{
    int e = module.add(ENT_LIGHT, 100, 100, 100);
    cursel = box({8, 8, 8}, {1, 1, 1}, 8, 5);
    std::string world = treebytes();
    pushundo(makeentityundo(e));
    module.ents[e]->x = 200;
    runscript("undo");
    EXPECT_EQ(module.ents[e]->x, 100);
    EXPECT_EQ(cursel.origin, (ivec3{8, 8, 8}));
    EXPECT_EQ(cursel.size, (ivec3{1, 1, 1}));
    EXPECT_TRUE(treebytes() == world);
    EXPECT_EQ(redolist.length(), 1);
}

TEST_F(Undo, RefusedOutsideEditMode)
{
    editactive = false;
    runscript("undo");
    EXPECT_EQ(lastline(), "operation only allowed in edit mode");
}

TEST_F(Undo, AZeroBudgetDropsRecordsOfNoSize)
{
    // the selection before any cursor update covers no cells
    cursel = selection{};
    cursel.ent = -1;
    makeundo();
    ASSERT_EQ(undohistory.length(), 1);
    EXPECT_EQ(undosize(*undohistory[0]), 0);
    pruneundos(0);
    EXPECT_TRUE(undohistory.empty());
}
