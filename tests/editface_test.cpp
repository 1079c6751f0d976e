// Face pushing: the three modes on small fixtures, the carried nibble, the
// world-border stop and the moving selection.
#include <gtest/gtest.h>

#include "support/editfixture.h"
#include "command.h"

using EditFace = edittest;

namespace
{
// The +z edge bytes (group 2) of the cell at p of size 8.
unsigned int zword(ivec3 p) { return findnode(p.x, p.y, p.z, 8).edgewords[2]; }
}

TEST_F(EditFace, PushingTheTopFaceInStepsItsEndNibbleDown)
{
    cursel = box({8, 8, 8}, {1, 1, 1}, 8, 5);
    runscript("editface 1 0");
    EXPECT_EQ(zword({8, 8, 8}), 0x70707070u);
    EXPECT_EQ(client.take(), std::vector<std::string>{"0 1 0 0"});
    for(int i = 0; i < 7; i++) runscript("editface 1 0");
    EXPECT_TRUE(isempty(findnode(8, 8, 8, 8)));
    // pulling a full face out stays clamped at 8
    cursel = box({16, 16, 16}, {1, 1, 1}, 8, 5);
    runscript("editface -1 0");
    EXPECT_EQ(zword({16, 16, 16}), solidedges);
}

TEST_F(EditFace, ThePushedEndCarriesTheOtherAlong)
{
    octnode &n = findnode(8, 8, 8, 8);
    n.edgewords[2] = 0x43434343u;   // start 3, end 4 on all four z edges
    cursel = box({8, 8, 8}, {1, 1, 1}, 8, 5);
    // two eighths at once: the end goes to 2 past the start, which follows
    // to 2, so every edge is flat and the cell empty
    runscript("editface 2 0");
    EXPECT_TRUE(isempty(findnode(8, 8, 8, 8)));
}

TEST_F(EditFace, CornerModeMovesOnlyTheChosenCorner)
{
    cursel = box({8, 8, 8}, {1, 1, 1}, 8, 5);
    cursel.corner = 3;
    runscript("editface 1 2");
    const octnode &n = findnode(8, 8, 8, 8);
    EXPECT_EQ(n.edges[8 + 3], 0x70);
    for(int e = 0; e < 3; e++) EXPECT_EQ(n.edges[8 + e], 0x80) << e;
}

TEST_F(EditFace, LayerMode)
{
    struct layercase
    {
        const char *what;
        selection sel;
        const char *command;
        ivec3 origin, size;   // the selection afterwards
        bool changed;
        ivec3 probe;          // a cell that is empty afterwards or not
        bool empty;
    };
    const layercase cases[] = {
        {"half-cell range is mode 0", [] { selection s = box({8, 8, 8}, {1, 1, 1}, 8, 5); s.cx = 1; s.cxs = 1; return s; }(),
         "editface 1 1", {8, 8, 8}, {1, 1, 1}, true, {8, 8, 8}, false},
        {"pulling -x at the world's edge", box({0, 8, 8}, {1, 1, 1}, 8, 0), "editface -1 1", {0, 8, 8}, {1, 1, 1},
         false, {0, 8, 8}, false},
        {"pushing empties the face layer", box({8, 8, 8}, {1, 1, 2}, 8, 5), "editface 1 1", {8, 8, 8}, {1, 1, 1}, true,
         {8, 8, 16}, true},
    };
    for(const layercase &c : cases)
    {
        SCOPED_TRACE(c.what);
        newworld(1024, solidedges);
        pruneundos(0);
        lastundosel.orient = -1;
        std::string before = treebytes();
        cursel = c.sel;
        runscript(c.command);
        EXPECT_EQ(cursel.origin, c.origin);
        EXPECT_EQ(cursel.size, c.size);
        EXPECT_EQ(treebytes() != before, c.changed);
        EXPECT_EQ(undohistory.length(), c.changed ? 1 : 0);
        EXPECT_EQ(isempty(findnode(c.probe.x, c.probe.y, c.probe.z, 8)), c.empty);
    }

}

TEST_F(EditFace, PullingALayerAddsSolidCellsWithTheTexturesBehind)
{
    newworld(1024, emptyedges);
    // a 2 x 1 x 2 block of solid cells with texture 7 on every face
    for(int x : {8, 16})
    {
        for(int z : {8, 16})
        {
            octnode &n = findnode(x, 8, z, 8);
            setedges(n, solidedges);
            for(unsigned short &t : n.texture) t = 7;
        }
    }
    cursel = box({8, 8, 8}, {2, 1, 2}, 8, 3);
    runscript("editface -1 1");
    EXPECT_EQ(cursel.origin, (ivec3{8, 16, 8}));
    EXPECT_EQ(cursel.size, (ivec3{2, 1, 2}));
    for(int x : {8, 16})
    {
        for(int z : {8, 16})
        {
            const octnode &n = findnode(x, 16, z, 8);
            EXPECT_TRUE(issolid(n));
            EXPECT_EQ(n.texture[0], 7);
        }
    }
    EXPECT_TRUE(isempty(findnode(8, 24, 8, 8)));
}

TEST_F(EditFace, PushingTheLayerInMovesTheSelectionWithIt)
{
    cursel = box({8, 8, 8}, {1, 1, 1}, 8, 5);
    runscript("editface 1 1");
    EXPECT_TRUE(isempty(findnode(8, 8, 8, 8)));
    EXPECT_EQ(cursel.origin, (ivec3{8, 8, 0}));
}

TEST_F(EditFace, WhileMovingOnlyTheDestinationSteps)
{
    cursel = box({8, 8, 8}, {1, 1, 1}, 8, 5);
    moving = true;
    movedest = ivec3{8, 8, 8};
    std::string before = treebytes();
    runscript("editface 1 0");
    EXPECT_EQ(movedest, (ivec3{8, 8, 0}));
    EXPECT_TRUE(treebytes() == before);
    EXPECT_TRUE(client.take().empty());
}
