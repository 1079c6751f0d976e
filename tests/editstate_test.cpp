// The shared editor state: the refusal check, cancelling the selection and
// the undo list's memory budget.
#include <gtest/gtest.h>

#include "support/worldfixture.h"
#include "command.h"
#include "console.h"

using EditState = worldtest;

namespace
{
    // The tests read index 0 as the newest console line. With no lines it gives "", so a string
    // comparison fails cleanly instead of reading past the list.
    const char *latest() { return consolelines().empty() ? "" : consolelines()[0].text; }

    // An entity record of n entries: 28 bytes each.
    undorecord *entityrecord(int n)
    {
        undorecord *record = new undorecord;
        record->ents = new entityundo[n];
        record->numents = n;
        for(int i = 0; i < n; i++) record->ents[i] = entityundo{i, mapentity{}};
        return record;
    }
}

TEST_F(EditState, RefusedOutsideEditMode)
{
    EXPECT_TRUE(editrefused(true));
    EXPECT_STREQ(latest(), "operation only allowed in edit mode");
    editactive = true;
    EXPECT_FALSE(editrefused(true));
    EXPECT_FALSE(editrefused(false));
}

TEST_F(EditState, CancelselDropsTheSelection)
{
    cursel.ent = 3;
    havesel = moving = true;
    lastundosel.orient = 2;
    runscript("cancelsel");
    EXPECT_EQ(cursel.ent, -1);
    EXPECT_FALSE(havesel);
    EXPECT_FALSE(moving);
    EXPECT_EQ(lastundosel.orient, -1);
    EXPECT_EQ(gridsize, 8);
}

TEST_F(EditState, UndoListKeepsWithinItsBudget)
{
    struct budgetcase
    {
        const char *what;
        int limit;
        int sizes[3];   // entries of the records pushed, oldest first
        int kept;
    };
    // Limits are in bytes. In the second case the records take 28, 56 and 84 bytes, 168 in all
    // against 140; dropping the oldest leaves exactly 140, which still fits. In the third the
    // newest alone takes 84 of 56, so nothing can stay.
    const budgetcase cases[] = {
        {"everything fits", 1000, {1, 2, 3}, 3},
        {"the oldest go once the sum is over", 28 * 5, {1, 2, 3}, 2},
        {"a newest record over the limit goes at once", 28 * 2, {1, 1, 3}, 0},
        {"a zero budget keeps nothing", 0, {1, 1, 1}, 0},
    };
    for(const budgetcase &c : cases)
    {
        SCOPED_TRACE(c.what);
        // A zero limit empties the history left by the previous case.
        pruneundos(0);
        for(int n : c.sizes) undohistory.add(entityrecord(n));
        // The redo list must be emptied by every prune, even in the first case, where no undo
        // record goes.
        redolist.add(entityrecord(1));
        pruneundos(c.limit);
        EXPECT_EQ(undohistory.length(), c.kept);
        EXPECT_TRUE(redolist.empty());
        if(c.kept)
        {
            // Records go from the front, so whenever any are kept the newest is still last.
            EXPECT_EQ(undohistory.last()->numents, c.sizes[2]);
        }
    }
    // pushundo prunes to undomegs megabytes
    pruneundos(0);
    undomegs = 0;
    pushundo(entityrecord(1));
    EXPECT_TRUE(undohistory.empty());
    undomegs = 5;
    pushundo(entityrecord(1));
    EXPECT_EQ(undohistory.length(), 1);
}

TEST_F(EditState, BlockSizesCountEveryCopiedNode)
{
    selection sel = {-1, 0, 0, 2, 0, 2, {0, 0, 0}, {2, 1, 1}, 8, 5};
    undorecord record;
    record.block = newblock(sel);
    // Two cells cost 4 + 52 bytes each, 112 in all. Giving one of them children adds eight nodes
    // of 52 but no further 4s, which makes 528.
    EXPECT_EQ(undosize(record), 2 * 4 + 2 * 52);
    record.block->cells()[1].children = allocchildren(solidedges);
    EXPECT_EQ(undosize(record), 2 * 4 + 10 * 52);
}
