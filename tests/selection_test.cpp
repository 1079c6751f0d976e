// The cursor and the selection: the drag box and its corner range, the leaf
// count, the corner clamp, the grid hook, edit mode and grabbing a selection.
#include <gtest/gtest.h>

#include "support/editfixture.h"
#include "command.h"
#include "engine/render/render.h"

using SelectionTest = edittest;

namespace
{
const vec3 above = {4, 4, 900};   // the eye, looking down: the ray enters +z faces
const vec3 down = {0, 0, -1};

void hover(vec3 p) { updatecursor(p, above, down); }
}

TEST_F(SelectionTest, DraggingABox)
{
    struct dragcase
    {
        const char *what;
        vec3 from, to;
        bool corners;
        ivec3 origin, size;
        int cx, cxs;
    };
    const dragcase cases[] = {
        {"forward", {1, 1, 1}, {17, 1, 9}, false, {0, 0, 0}, {3, 1, 2}, 0, 6},
        {"backward", {17, 1, 9}, {1, 1, 1}, false, {0, 0, 0}, {3, 1, 2}, 0, 6},
        {"whole cells start on a cell", {5, 1, 1}, {9, 1, 1}, false, {0, 0, 0}, {2, 1, 1}, 0, 4},
        {"half cells from the upper half", {5, 1, 1}, {9, 1, 1}, true, {0, 0, 0}, {2, 1, 1}, 1, 2},
    };
    for(const dragcase &c : cases)
    {
        SCOPED_TRACE(c.what);
        cornermode = c.corners;
        hover(c.from);
        editdrag(true);
        cursel.orient = 5;
        hover(c.to);
        EXPECT_EQ(cursel.origin, c.origin);
        EXPECT_EQ(cursel.size, c.size);
        EXPECT_EQ(cursel.cx, c.cx);
        EXPECT_EQ(cursel.cxs, c.cxs);
        EXPECT_TRUE(havesel);
        editdrag(false);
        // released, the box stays where it was dragged
        hover({300, 300, 300});
        EXPECT_EQ(cursel.origin, c.origin);
    }
}

TEST_F(SelectionTest, WithoutASelectionTheCellFollowsTheCursor)
{
    hover({37, 41, 3});
    EXPECT_EQ(cursel.origin, (ivec3{32, 40, 0}));
    EXPECT_EQ(cursel.size, (ivec3{1, 1, 1}));
    EXPECT_EQ(cursel.grid, 8);
    EXPECT_EQ(cursel.cxs, 2);
}

TEST_F(SelectionTest, LeafCount)
{
    findnode(0, 0, 0, 64);   // one leaf of 64 at the origin
    hover({10, 10, 10});
    EXPECT_EQ(selleafcount, -8);
    findnode(64, 0, 0, 8);   // leaves of 8 beside it
    cursel = box({56, 0, 0}, {2, 1, 1}, 8, 5);
    havesel = true;
    hover({10, 10, 10});
    EXPECT_EQ(selleafcount, 2);
}

TEST_F(SelectionTest, AHitOnTheWorldsFarEdgeKeepsTheCornerInRange)
{
    // a point on the extent lies in the last cell, its half-cell past it
    findnode(1016, 1016, 0, 8);
    hover({1024, 1024, 4});
    EXPECT_EQ(cursel.origin, (ivec3{1016, 1016, 0}));
    EXPECT_EQ(cursel.corner, 3);
}

TEST_F(SelectionTest, GridPower)
{
    struct gridcase
    {
        const char *what;
        int extent, power;
        bool drag;
        int grid;
    };
    const gridcase cases[] = {
        {"below the extent", 1024, 4, false, 16},
        {"not below the extent", 8192, 13, false, 4096},
        {"no world yet", 0, 5, false, 32},
        {"held while dragging", 1024, 6, true, 8},
    };
    for(const gridcase &c : cases)
    {
        SCOPED_TRACE(c.what);
        worldheader.worldextent = c.extent;
        gridsize = 8;
        dragging = c.drag;
        havesel = true;
        runscript(("gridpower " + std::to_string(c.power)).c_str());
        EXPECT_EQ(gridsize, c.grid);
        EXPECT_EQ(havesel, c.drag);
        dragging = false;
    }
    worldheader.worldextent = 1024;
    runscript("gridpower 3");
}

TEST_F(SelectionTest, EditToggle)
{
    editactive = false;
    player.state = LIFE_DEAD;
    runscript("edittoggle");
    EXPECT_FALSE(editactive);
    player.state = LIFE_ALIVE;
    com.allow = false;
    runscript("edittoggle");
    EXPECT_FALSE(editactive);
    com.allow = true;
    runscript("edittoggle");
    EXPECT_TRUE(editactive);
    EXPECT_EQ(player.state, LIFE_EDITING);
    EXPECT_EQ(client.entered, 1);
    EXPECT_EQ(readvariable("editing"), 1);
    runscript("edittoggle");
    EXPECT_FALSE(editactive);
    EXPECT_EQ(player.state, LIFE_ALIVE);
    // Lowered to its feet, then raised by its eye height again by the spawn
    // spot search, which finds no free spot in the solid world.
    EXPECT_EQ(player.position.z, 512);
    EXPECT_EQ(readvariable("editing"), 0);
}

TEST_F(SelectionTest, EditMoveOutsideExtendsThenMoves)
{
    // Open space over a floor at z 8, so that the cursor's ray from the eye
    // lands in the cell under the crosshair.
    newworld(1024, emptyedges);
    for(int x = 0; x < 64; x += 8)
        for(int y = 0; y < 16; y += 8) setedges(findnode(x, y, 0, 8), solidedges);
    player.position = vec3{4, 4, 900};
    cursel = box({0, 0, 0}, {1, 1, 1}, 8, 5);
    havesel = true;
    crosshairpos = vec3{20, 4, 4};
    drawselection();
    editmove(true);
    EXPECT_EQ(cursel.size, (ivec3{3, 1, 1}));
    EXPECT_TRUE(moving);
    EXPECT_EQ(movedest, cursel.origin);
    // the grab follows the cursor on the face's plane
    crosshairpos = vec3{36, 12, 8};
    player.position = vec3{36, 12, 900};
    drawselection();
    drawselection();
    crosshairpos = vec3{52, 12, 8};
    player.position = vec3{52, 12, 900};
    drawselection();
    EXPECT_EQ(movedest, (ivec3{16, 0, 0}));
    editmove(false);
    EXPECT_FALSE(moving);
    EXPECT_EQ(client.take(), std::vector<std::string>{"8 16 0 0"});
    EXPECT_EQ(cursel.origin, (ivec3{16, 0, 0}));
}

TEST_F(SelectionTest, ExtendingASelectionWithoutAGridDoesNothing)
{
    cursel = selection{};
    cursel.ent = -1;
    hovercell = ivec3{64, 64, 64};
    runscript("selextend");
    EXPECT_EQ(cursel.size, (ivec3{0, 0, 0}));
}
