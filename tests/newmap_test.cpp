// New maps, the world's doubling and the split of large worlds into leaves
// of at most 8192 units; the map-start reset they end with.
#include "support/mapfixture.h"
#include "command.h"
#include "console.h"

namespace
{
struct NewMapTest : MapTest
{
};

TEST_F(NewMapTest, SizeChoosesTheWorldExtent)
{
    editactive = true;
    struct
    {
        // A size is the power of two of the extent, held between 10 and 20: 12 gives 4096, 9 is
        // raised to 1024 and 25 is cut to 1 << 20. Zero or less keeps the previous extent, or
        // takes 2048 if that was 0.
        int previous, size, extent;
    } cases[] = {{1024, 0, 1024}, {1024, 12, 4096}, {1024, 25, 1 << 20}, {0, 0, 2048}, {0, -3, 2048}, {0, 9, 1024},
                 {4096, 10, 1024}};
    for(const auto &c : cases)
    {
        // Written straight into the header, since createnewmap reads the previous extent from
        // there when no size is given.
        worldheader.worldextent = c.previous;
        createnewmap(c.size, false);
        EXPECT_EQ(worldheader.worldextent, c.extent) << c.previous << " " << c.size;
    }
}

TEST_F(NewMapTest, NewMapResetsTheWorldAndKeepsTheLookSettings)
{
    editactive = true;
    // Leftovers of an old map: the entity, texture list, title and selection must go, while
    // ambient, water colour and lerp angle must survive.
    ents.add(ENT_LIGHT, 1, 1, 1);
    texmru.add(7);
    worldheader.ambient = 40;
    worldheader.watercolour[1] = 99;
    worldheader.lerpangle = 60;
    snprintf(worldheader.title, sizeof(worldheader.title), "Old");
    cursel.ent = 0;
    player.position.z = 100;
    createnewmap(10, false);

    EXPECT_STREQ(worldheader.title, "Untitled Map by Unknown");
    EXPECT_EQ(worldheader.version, 19);
    EXPECT_EQ(worldheader.reservedword, -100000);
    EXPECT_EQ(worldheader.lighterror, 8);
    EXPECT_EQ(worldheader.lightprecision, 32);
    EXPECT_EQ(worldheader.ambient, 40);
    EXPECT_EQ(worldheader.watercolour[1], 99);
    EXPECT_EQ(worldheader.lerpangle, 60);
    EXPECT_TRUE(ents.ents.empty());
    EXPECT_TRUE(texmru.empty());
    for(int i = 0; i < 8; i++)
    {
        EXPECT_EQ(octreeroot[i].children, nullptr);
        // Nodes 0 to 3 are the lower half of the world and 4 to 7 the upper, so a new map is solid
        // ground up to mid-height with empty space above.
        EXPECT_EQ(issolid(octreeroot[i]), i < 4) << i;
        EXPECT_EQ(isempty(octreeroot[i]), i >= 4) << i;
    }
    EXPECT_FLOAT_EQ(player.position.z, 100 + 14 + 1);
    EXPECT_EQ(cursel.ent, -1);
    ASSERT_EQ(client.mapstarts.size(), 1u);
    // The client is told of the start with an empty map name.
    EXPECT_EQ(client.mapstarts[0], "");
}

TEST_F(NewMapTest, RefusedOutsideEditModeUnlessForced)
{
    ents.add(ENT_LIGHT, 1, 1, 1);
    createnewmap(12, false);
    EXPECT_EQ(takeconsole().back(), "newmap only allowed in edit mode");
    EXPECT_EQ(worldheader.worldextent, 1024);
    EXPECT_EQ(ents.ents.length(), 1);
    // The second argument forces the new map without edit mode.
    createnewmap(12, true);
    EXPECT_EQ(worldheader.worldextent, 4096);
    EXPECT_TRUE(ents.ents.empty());
}

TEST_F(NewMapTest, LargeWorldsAreSplitToLeavesOf8192)
{
    editactive = true;
    // The extent is 32768, so root nodes are 16384 and need one split to reach 8192.
    createnewmap(15, false);
    for(int i = 0; i < 8; i++)
    {
        ASSERT_NE(octreeroot[i].children, nullptr);
        for(int j = 0; j < 8; j++)
        {
            const octnode &child = octreeroot[i].children[j];
            EXPECT_EQ(child.children, nullptr);
            EXPECT_EQ(issolid(child), i < 4);
        }
    }
    createnewmap(13, false);   // 8192: root nodes of 4096 stay leaves
    for(int i = 0; i < 8; i++) EXPECT_EQ(octreeroot[i].children, nullptr);
}

TEST_F(NewMapTest, SplitLargeWorldGoesDownTo8192AndKeepsExistingChildren)
{
    newworld(1 << 16, emptyedges);
    setedges(octreeroot[2], solidedges);
    // Node 5 already has solid children under a root node that is itself empty. They must stay
    // solid and be split further, not be replaced by copies of the empty parent.
    octreeroot[5].children = allocchildren(solidedges);
    splitlargeworld(octreeroot, 1 << 15);
    // 32768 -> 16384 -> 8192
    const octnode &deep = octreeroot[2].children[7].children[3];
    EXPECT_EQ(deep.children, nullptr);
    EXPECT_TRUE(issolid(deep));
    EXPECT_TRUE(isempty(octreeroot[0].children[0].children[0]));
    EXPECT_TRUE(issolid(octreeroot[5].children[1]));
    ASSERT_NE(octreeroot[5].children[1].children, nullptr);
    EXPECT_TRUE(issolid(octreeroot[5].children[1].children[6]));
}

TEST_F(NewMapTest, MapEnlargeDoublesTheWorldAroundTheOldOne)
{
    mapenlarge();
    EXPECT_EQ(takeconsole().back(), "mapenlarge only allowed in edit mode");
    editactive = true;
    createnewmap(12, true);
    ents.add(ENT_LIGHT, 100, 200, 300);
    // The doubling hangs the old root array under node 0 of the new one. The old world therefore
    // keeps its low corner and its coordinates, and entities need no shift.
    octnode *old = octreeroot;
    mapenlarge();
    EXPECT_EQ(worldheader.worldextent, 8192);
    EXPECT_EQ(octreeroot[0].children, old);
    for(int i = 1; i < 8; i++)
    {
        EXPECT_EQ(octreeroot[i].children, nullptr);
        EXPECT_EQ(issolid(octreeroot[i]), i < 4);
    }
    EXPECT_FLOAT_EQ(ents.ents[0]->x, 100);
    // The old world of 4096 has ground up to 2048. New ground reaches 4096 in nodes 1 to 3 only,
    // so z 3000 above the old part is still sky.
    EXPECT_TRUE(issolid(findnode(2000, 100, 100, 0)));   // old ground
    EXPECT_TRUE(isempty(findnode(100, 100, 3000, 0)));    // old sky

    mapenlarge();   // 16384: the new root nodes of 8192 are leaves
    EXPECT_EQ(octreeroot[1].children, nullptr);
    mapenlarge();   // 32768: each root node is split once
    ASSERT_NE(octreeroot[1].children, nullptr);
    EXPECT_EQ(octreeroot[1].children[0].children, nullptr);
    // Each of the three doublings put one more level above the old root array.
    EXPECT_EQ(octreeroot[0].children[0].children[0].children, old);

    // At the largest extent the command changes nothing, and even the root array stays the same
    // one.
    worldheader.worldextent = 1 << 20;
    old = octreeroot;
    mapenlarge();
    EXPECT_EQ(worldheader.worldextent, 1 << 20);
    EXPECT_EQ(octreeroot, old);
}

TEST_F(NewMapTest, MapStartResetClearsTheOldMapsState)
{
    // A delayed script of the old map must not run in the next one, so the reset drops it from the
    // queue.
    runscript("sleep 1000 [echo late]");
    cursel.ent = 3;
    havesel = true;
    undorecord *record = new undorecord;
    record->numents = 1;
    undohistory.add(record);
    // Switched on here so that the reset has something to undo; the variable must read 0
    // afterwards.
    writevariable("wireframe", 1);
    mapstartreset("dm/arena");
    EXPECT_TRUE(sleepqueue.empty());
    EXPECT_EQ(cursel.ent, -1);
    EXPECT_TRUE(undohistory.empty());
    EXPECT_EQ(readvariable("wireframe"), 0);
    ASSERT_EQ(client.mapstarts.size(), 1u);
    EXPECT_EQ(client.mapstarts[0], "dm/arena");
}
}
