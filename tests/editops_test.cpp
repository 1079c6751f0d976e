// The edit operations together: the hand-off comes before the snapshot and
// never for a received edit, received edits are checked and leave cursel
// alone, and a seeded run of random edits undoes and redoes exactly.
#include <gtest/gtest.h>

#include <random>

#include "support/editfixture.h"
#include "command.h"

using EditOps = edittest;

// The fixture's client notes the undo history's length at each hand-off. A snapshot taken first
// would already have added its record, so the noted length would be one more than the length read
// before the command.
TEST_F(EditOps, HandOffComesBeforeTheSnapshot)
{
    cursel = box({8, 8, 8}, {1, 1, 1}, 8, 5);
    const char *commands[] = {"editface 1 0", "edittex 1", "editmat water", "flip", "rotate 1", "copy", "paste"};
    for(const char *command : commands)
    {
        // No selection has orientation -1, so the edit cannot pass for a continuation of the
        // previous one and share its undo record.
        lastundosel.orient = -1;
        int before = undohistory.length();
        runscript(command);
        ASSERT_FALSE(client.undolengths.empty()) << command;
        EXPECT_EQ(client.undolengths.back(), before) << command;
    }
    // Each message is the operation's code followed by its three arguments: "editface 1 0" gives
    // code 0 with direction 1 and mode 0, and "rotate 1" gives code 6 with direction 1.
    EXPECT_EQ(client.take(), (std::vector<std::string>{"0 1 0 0", "1 0 0 0", "2 1 0 0", "3 0 0 0", "6 1 0 0",
                                                        "4 0 0 0", "5 0 0 0"}));
}

TEST_F(EditOps, AReceivedEditAppliesToItsSelectionWithoutHandOff)
{
    // The local selection lies well away from the received box, so an edit that overwrote cursel
    // would show in its origin.
    cursel = box({64, 64, 64}, {1, 1, 1}, 8, 5);
    selection before = cursel;
    copybuffer *peer = nullptr;
    selection received = box({8, 8, 8}, {1, 1, 1}, 8, 5);
    EXPECT_TRUE(applyremoteedit(received, EDIT_FACE, 1, 0, 0, peer));
    // The high nibble of each edge byte is the edge's end: one step in takes it from 8 to 7, so
    // 0x80 becomes 0x70.
    EXPECT_EQ(findnode(8, 8, 8, 8).edgewords[2], 0x70707070u);
    EXPECT_TRUE(client.take().empty());
    EXPECT_EQ(cursel.origin, before.origin);
    EXPECT_TRUE(applyremoteedit(received, EDIT_COPY, 0, 0, 0, peer));
    ASSERT_NE(peer, nullptr);
    EXPECT_NE(peer->block, nullptr);
    // A received copy fills the buffer passed in for that peer; the local user's own copy must
    // stay untouched.
    EXPECT_EQ(localcopybuffer, nullptr);
    freecopybuffer(peer);
}

TEST_F(EditOps, InvalidReceivedSelectionsAreDropped)
{
    struct remotecase
    {
        const char *what;
        // Takes everything by reference so that a case can spoil one part of an otherwise valid
        // edit. The lambdas must stay free of captures to convert to this plain function pointer.
        void (*spoil)(selection &sel, int &op, int &a, int &b, int &c);
    };
    // The overflow case needs a range check that does not multiply first: 0x7fffffff * 8 wraps to
    // -8 in 32 bits, and 8 - 8 = 0 would look like a box inside the world.
    const remotecase cases[] = {
        {"orient 6", [](selection &s, int &, int &, int &, int &) { s.orient = 6; }},
        {"grid 0", [](selection &s, int &, int &, int &, int &) { s.grid = 0; }},
        {"grid not a power of two", [](selection &s, int &, int &, int &, int &) { s.grid = 12; }},
        {"grid of the whole world", [](selection &s, int &, int &, int &, int &) { s.grid = 1024; }},
        {"size 0", [](selection &s, int &, int &, int &, int &) { s.size.y = 0; }},
        {"negative origin", [](selection &s, int &, int &, int &, int &) { s.origin.x = -8; }},
        {"box past the world", [](selection &s, int &, int &, int &, int &) { s.size.z = 200; }},
        {"size that overflows", [](selection &s, int &, int &, int &, int &) { s.size.x = 0x7fffffff; }},
        {"corner 4", [](selection &s, int &, int &, int &, int &) { s.corner = 4; }},
        {"cx 2", [](selection &s, int &, int &, int &, int &) { s.cx = 2; }},
        {"cys past the face", [](selection &s, int &, int &, int &, int &) { s.cys = 5; }},
        {"material 5", [](selection &, int &op, int &a, int &, int &) { op = EDIT_MAT; a = 5; }},
        {"texture past the slots", [](selection &, int &op, int &a, int &, int &) { op = EDIT_TEX; a = 16; }},
        {"replace to a missing slot", [](selection &, int &op, int &a, int &b, int &) { op = EDIT_REPLACE; a = 1; b = -1; }},
        {"move past the world", [](selection &, int &op, int &a, int &, int &) { op = EDIT_MOVE; a = 1020; }},
        {"operation 9", [](selection &, int &op, int &, int &, int &) { op = 9; }},
        {"rotate squares past the world", [](selection &s, int &op, int &, int &, int &) {
             // The box itself fits, as y ends at 1016 + 8 = 1024. Turning a 4 x 1 face needs a 4 x
             // 4 square, which would reach 1016 + 32 = 1048.
             op = EDIT_ROTATE;
             s.origin.y = 1016;
             s.size.x = 4;
             s.cxs = 8;
         }},
    };
    for(const remotecase &c : cases)
    {
        SCOPED_TRACE(c.what);
        selection sel = box({8, 8, 8}, {1, 1, 2}, 8, 5);
        int op = EDIT_FACE, a = 1, b = 0, z = 0;
        c.spoil(sel, op, a, b, z);
        std::string before = treebytes();
        copybuffer *peer = nullptr;
        EXPECT_FALSE(applyremoteedit(sel, op, a, b, z, peer));
        EXPECT_TRUE(treebytes() == before);
        EXPECT_EQ(peer, nullptr);
    }
    // every operation of a valid peer passes
    copybuffer *peer = nullptr;
    // Relies on the operation codes being consecutive. The peer buffer is kept across the rounds,
    // so the copy (4) fills it before the paste (5) uses it.
    for(int op = EDIT_FACE; op <= EDIT_MOVE; op++)
    {
        selection sel = box({8, 8, 8}, {2, 1, 2}, 8, 5);
        int a = op == EDIT_MOVE ? 64 : 1, b = op == EDIT_REPLACE ? 2 : 0, z = op == EDIT_MOVE ? 64 : 0;
        EXPECT_TRUE(applyremoteedit(sel, op, a, b, z, peer)) << op;
    }
    freecopybuffer(peer);
    EXPECT_TRUE(client.take().empty());
}

// One random local edit on a random small selection, as a mapper would.
static void randomedit(std::mt19937 &rng)
{
    // A plain remainder rather than a library distribution, whose results may differ between
    // standard libraries; the generator's own sequence is fixed by the standard.
    auto pick = [&](int n) { return static_cast<int>(rng() % unsigned(n)); };
    int grid = 8 << pick(3);
    // Origins are multiples of the grid from 256 to at most 504, so edits overlap often yet stay
    // clear of the world's borders. Braces also fix the order of the picks as x, y, z.
    ivec3 origin = {pick(256 / grid) * grid + 256, pick(256 / grid) * grid + 256, pick(256 / grid) * grid + 256};
    ivec3 size = {1 + pick(3), 1 + pick(3), 1 + pick(3)};
    cursel = box(origin, size, grid, pick(6));
    cursel.corner = pick(4);
    // Only about one edit in four forces a fresh record, so the run also covers edits that share
    // one.
    if(pick(4) == 0) lastundosel.orient = -1;
    static const char *const commands[] = {"editface 1 0", "editface -1 0", "editface 1 1", "editface -1 1",
                                           "editface 2 2", "edittex 1",    "editmat water", "editmat glass",
                                           "flip",         "rotate 1",     "rotate -1",     "copy",
                                           "paste"};
    // The extra value, one past the last command, selects the move below.
    int n = pick(sizeof(commands) / sizeof(commands[0]) + 1);
    if(n < int(sizeof(commands) / sizeof(commands[0]))) runscript(commands[n]);
    else
    {
        // x shifts by -2 to 2 cells, but z always rises by one, so the destination never equals
        // the origin.
        ivec3 dest = {origin.x + grid * (pick(5) - 2), origin.y, origin.z + grid};
        moveselection(dest, cursel, true);
    }
}

TEST_F(EditOps, RandomEditsUndoAndRedoExactly)
{
    // a world with some shape: a floor, a few shaped and textured cells
    newworld(1024, emptyedges);
    for(int x = 256; x < 512; x += 32)
    {
        for(int y = 256; y < 512; y += 32)
        {
            octnode &n = findnode(x, y, 256, 32);
            setedges(n, solidedges);
            // Slots run from 0 to 14 across the floor, so a texture put back on the wrong cell
            // changes the tree's bytes.
            n.texture[5] = static_cast<unsigned short>((x + y) / 32 % 16);
        }
    }
    findnode(300, 300, 300, 16).edgewords[2] = 0x60206020u;
    // The history must keep the whole run: if the oldest record were dropped, undoing could not
    // get back to the original.
    undomegs = 100;
    std::string original = treebytes();
    std::mt19937 rng(20261227);
    const int edits = 300;
    for(int i = 0; i < edits; i++) randomedit(rng);
    std::string edited = treebytes();
    ASSERT_TRUE(edited != original);
    // Counted once before any undo, so both loops below take the same number of steps.
    int records = undohistory.length();
    // Guards against a run in which few edits took effect, which would let the comparisons pass
    // while proving little.
    EXPECT_GT(records, edits / 2);
    for(int i = 0; i < records; i++) runscript("undo");
    EXPECT_TRUE(treebytes() == original);
    for(int i = 0; i < records; i++) runscript("redo");
    EXPECT_TRUE(treebytes() == edited);
}

TEST_F(EditOps, RebuildAtTheWorldsCornerReachesBelowZero)
{
    // the grown box starts at -1: the overlap mask still takes the first node
    findnode(0, 0, 0, 8).edgewords[2] = 0x70707070u;
    cursel = box({0, 0, 0}, {1, 1, 1}, 8, 5);
    runscript("editface 1 0");
    EXPECT_EQ(findnode(0, 0, 0, 8).edgewords[2], 0x60606060u);
}

TEST_F(EditOps, TheRebuildCollapsesTinyNodesAndReattachesEntities)
{
    findnode(16, 8, 8, 2);   // a node of 4 with children touching the edited cell
    int e = module.add(ENT_LIGHT, 12, 12, 12);
    // Attached before the edit, at the middle of the edited cell, so the last check shows that the
    // entity is in the octree after the rebuild too.
    attachentity(true, e);
    ASSERT_TRUE(module.ents[e]->inoctree);
    cursel = box({8, 8, 8}, {1, 1, 1}, 8, 5);
    runscript("editface 1 0");
    // The negative size looks the node up without splitting; a positive one, as used above, could
    // create the very nodes being checked.
    findnode(16, 8, 8, -4);
    EXPECT_EQ(lookupsize, 4);
    const octnode &tiny = findnode(16, 8, 8, -4);
    // The children were all equally solid, so one leaf of size 4 can replace them without changing
    // the shape.
    EXPECT_EQ(tiny.children, nullptr);
    EXPECT_TRUE(issolid(tiny));
    EXPECT_TRUE(module.ents[e]->inoctree);
}
