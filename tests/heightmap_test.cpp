// Height maps and brushes: one brush step at the cursor's corner, growing
// the selection, the clamp rule, the brush file's text, and arrays that
// outlive a change of the selection's shape.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "engine/render/render.h"
#include "support/editfixture.h"
#include "command.h"

namespace
{
struct Heightmaps : edittest
{
    // A flat solid layer of 4 x 4 cells of 8 at z 56, selected by its top.
    void SetUp() override
    {
        edittest::SetUp();
        newworld(1024, emptyedges);
        for(int x = 64; x < 96; x += 8)
        {
            for(int y = 64; y < 96; y += 8) setedges(findnode(x, y, 56, 8), solidedges);
        }
        cursel = box({64, 64, 56}, {4, 4, 1}, 8, 5);
        havesel = true;
        runscript("getheightmap");
        runscript("clearbrush");
        runscript("brushx 0; brushy 0");
        hovercell = ivec3{72, 72, 56};   // the corner at column 1, row 1
        cursel.corner = 0;
    }
    void TearDown() override
    {
        runscript("clearbrush; brushx 25; brushy 25");
        edittest::TearDown();
    }
};

int zend(int x, int y, int edge) { return edgeend(findnode(x, y, 56, 8).edges[8 + edge]); }

std::string readfile(const char *path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
}

TEST_F(Heightmaps, AFlatLayerGivesFlatHeightsAndKeepsTheWorld)
{
    ASSERT_TRUE(hasheightmap());
    for(int i = 0; i < 25; i++) EXPECT_EQ(heightmap[i], 64);
    EXPECT_EQ(zend(64, 64, 3), 8);
}

TEST_F(Heightmaps, OneBrushStepLowersTheCursorsCorner)
{
    runscript("brushvert 0 0 8");
    runscript("editface 1 0");
    EXPECT_EQ(heightmap[1 + 1 * 5], 56);
    EXPECT_EQ(heightmap[0], 64);
    // the four cells meeting at that corner drop it, the rest stay full
    EXPECT_EQ(zend(64, 64, 3), 0);
    EXPECT_EQ(zend(72, 64, 2), 0);
    EXPECT_EQ(zend(64, 72, 1), 0);
    EXPECT_EQ(zend(72, 72, 0), 0);
    EXPECT_EQ(zend(72, 72, 3), 8);
    EXPECT_EQ(zend(88, 88, 0), 8);
    EXPECT_TRUE(client.take().empty());
}

TEST_F(Heightmaps, RaisingPastTheTopDeepensTheSelection)
{
    runscript("brushvert 0 0 -8");
    runscript("editface 1 0");
    EXPECT_EQ(heightmap[1 + 1 * 5], 72);
    EXPECT_EQ(cursel.size.z, 2);
    EXPECT_EQ(cursel.origin.z, 56);
}

TEST_F(Heightmaps, ClampKeepsCornersWithinACellOfTheLowest)
{
    struct clampcase
    {
        const char *what;
        int before[4], after[4];   // corners (0,0), (1,0), (0,1), (1,1)
    };
    const clampcase cases[] = {
        {"one corner too high", {0, 24, 0, 0}, {0, 8, 0, 0}},
        {"raised diagonal may reach 16", {0, 0, 0, 16}, {0, 0, 0, 8}},
        {"opposite corners one up stay", {0, 8, 8, 0}, {0, 8, 8, 0}},
        {"lowest rounds down to 8", {3, 20, 12, 3}, {3, 8, 8, 3}},
    };
    for(const clampcase &c : cases)
    {
        SCOPED_TRACE(c.what);
        cursel = box({64, 64, 56}, {1, 1, 1}, 8, 5);
        makeheightmap();
        ASSERT_TRUE(hasheightmap());
        int index[4] = {0, 1, 2, 3};
        for(int i = 0; i < 4; i++) heightmap[index[i]] = c.before[i];
        selection area = cursel;
        clampheightmap(area);
        for(int i = 0; i < 4; i++) EXPECT_EQ(heightmap[index[i]], c.after[i]) << i;
    }
}

TEST_F(Heightmaps, SavedBrushText)
{
    char folder[] = "/tmp/brushesXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    char *previous = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(folder), 0);
    runscript("clearbrush; brushx 25; brushy 25; brushvert 0 0 2; brushvert 1 0 3; brushvert 0 2 1; savebrush b");
    const char *one = "newbrush \"b\" 25 25 [\n\"2 3 \"\n\"\"\n\"1 \"\n]\n\n";
    EXPECT_EQ(readfile("mybrushes.cfg"), one);
    EXPECT_EQ(lastline(), "Brush \"b\" saved");
    // a copied brush is written though its extents stay 0
    runscript("clearbrush; brushx 0; brushy 0; brushvert 0 0 8; editface 1 0; copybrush");
    EXPECT_EQ(brushmaxx, 0);
    runscript("savebrush c");
    EXPECT_EQ(readfile("mybrushes.cfg"), std::string(one) + "newbrush \"c\" 1 1 [\n\"\"\n\"0 8 \"\n]\n\n");
    ASSERT_EQ(chdir(previous), 0);
    free(previous);
    std::string cleanup = std::string("rm -rf ") + folder;
    EXPECT_EQ(system(cleanup.c_str()), 0);
}

TEST_F(Heightmaps, TooBigForABrush)
{
    cursel = box({0, 0, 0}, {49, 1, 1}, 8, 5);
    makeheightmap();
    runscript("copybrush");
    EXPECT_EQ(lastline(), "Selection is too big to generate brush");
}

TEST_F(Heightmaps, APasteThatReshapesTheSelectionReleasesTheMap)
{
    selection other = box({256, 256, 256}, {6, 6, 1}, 8, 5);
    copyselection(localcopybuffer, other, false);
    runscript("paste");
    EXPECT_EQ(cursel.size, (ivec3{6, 6, 1}));
    EXPECT_FALSE(hasheightmap());
    EXPECT_EQ(heightmap, nullptr);
    // the next editface pushes faces instead of reading the old arrays
    runscript("editface 1 0");
    EXPECT_EQ(client.take().back(), "0 1 0 0");
}

// Growing or grabbing the selection while a height map exists keeps the
// grown box: the cursor update must not drop the map for a shape it is about
// to be rebuilt for.
TEST_F(Heightmaps, ExtendingOrMovingKeepsTheGrownSelectionAndItsMap)
{
    for(int y = 64; y < 96; y += 8) setedges(findnode(96, y, 56, 8), solidedges);
    for(const char *command : {"selextend", "editmove 1; editmove 0"})
    {
        SCOPED_TRACE(command);
        cursel = box({64, 64, 56}, {4, 4, 1}, 8, 5);
        makeheightmap();
        ASSERT_TRUE(hasheightmap());
        havesel = false;
        player.position = vec3{101, 77, 900};
        crosshairpos = vec3{101, 77, 60};
        drawselection();
        EXPECT_EQ(hovercell, (ivec3{96, 72, 56}));
        runscript(command);
        EXPECT_EQ(cursel.origin, (ivec3{64, 64, 56}));
        EXPECT_EQ(cursel.size, (ivec3{5, 4, 1}));
        EXPECT_TRUE(hasheightmap());
        if(heightmap)
        {
            EXPECT_EQ(heightmap[6 * 5 - 1], 64);   // the far corner of the 6 x 5 map
        }
    }
}
