// World entities: the nearest entity, type queries, spawn points, entity
// boxes, dropping and the local editor's adjustments of a new entity.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/worldfixture.h"
#include "console.h"

using Entities = worldtest;

namespace
{
    const char *latest() { return consolelines().empty() ? "" : consolelines()[0].text; }
}

TEST_F(Entities, NearestEntityOnlyWhileEditing)
{
    module.add(ENT_EMPTY, 512, 512, 512);
    // The search limit is exclusive: at exactly 99999 the light is not found even in edit mode,
    // and the empty slot at the player's own position never counts.
    module.add(ENT_LIGHT, 512 + 99999, 512, 512);   // exactly 99999 away
    EXPECT_EQ(nearestentity(), -1);
    editactive = true;
    EXPECT_EQ(nearestentity(), -1);
    module.add(ENT_PLAYERSTART, 600, 512, 512);
    // Both are 88 units away, so only a strict comparison keeps index 2 over index 3.
    module.add(ENT_MAPMODEL, 424, 512, 512);        // as near: the lower index stays
    EXPECT_EQ(nearestentity(), 2);
    editactive = false;
    EXPECT_EQ(nearestentity(), -1);
}

TEST_F(Entities, FindEntityOfTypeWrapsToTheStart)
{
    for(int i = 0; i < 8; i++) module.add(i == 2 ? 16 : 4, 0, 0, 0);
    // Type 16 sits at index 2 alone, so a search from 5 passes 6 and 7 and goes on from 0. The
    // start index itself is tried first, as the next check shows.
    EXPECT_EQ(findentityoftype(16, 5), 2);
    EXPECT_EQ(findentityoftype(4, 5), 5);
    EXPECT_EQ(findentityoftype(16, 0), 2);
    EXPECT_EQ(findentityoftype(17, 0), -1);
}

TEST_F(Entities, TypeByName)
{
    EXPECT_EQ(findentitytype("playerstart"), ENT_PLAYERSTART);
    EXPECT_EQ(findentitytype("monster"), 5);
    // An unknown name yields type 0 besides the console line, not a negative value, so a caller
    // cannot detect it by sign.
    EXPECT_EQ(findentitytype("spaceship"), 0);
    EXPECT_STREQ(latest(), "unknown entity type \"spaceship\"");
}

TEST_F(Entities, SpawnCyclesThroughPlayerStarts)
{
    module.add(ENT_PLAYERSTART, 10, 10, 10, 90);
    module.add(ENT_LIGHT, 0, 0, 0);
    module.add(ENT_PLAYERSTART, 20, 20, 20, 180);
    module.add(ENT_PLAYERSTART, 30, 30, 30, 270);
    // Each of the first two placements uses up one cycle and takes five steps; only then does the
    // random choice begin. The light at index 1 is never a stop.
    spawncycles = 2;
    lastspawn = -1;
    physbody body = {};
    body.pitch = 10;
    // five steps from -1: first, second, third, first, second
    placeatspawnpoint(body, -1);
    EXPECT_EQ(lastspawn, 2);
    EXPECT_EQ(spawncycles, 1);
    EXPECT_FLOAT_EQ(body.position.x, 20);
    EXPECT_FLOAT_EQ(body.yaw, 180);
    EXPECT_FLOAT_EQ(body.pitch, 0);
    // five more from the second: third, first, second, third, first
    placeatspawnpoint(body, -1);
    EXPECT_EQ(lastspawn, 0);
    EXPECT_EQ(spawncycles, 0);
    // afterwards 1..10 steps from the shared generator
    const int starts[3] = {0, 2, 3};
    for(unsigned int seed : {7u, 99u, 12345u})
    {
        // The first draw predicts the step count; seeding again makes placeatspawnpoint draw the
        // same number.
        seedrandom(seed);
        int steps = randombelow(10) + 1;
        seedrandom(seed);
        // Turns the entity index 0, 2 or 3 into its place among the starts. From entity 0, four
        // steps give (0 + 4) % 3 = 1, which is entity 2.
        int from = lastspawn == 0 ? 0 : (lastspawn == 2 ? 1 : 2);
        placeatspawnpoint(body, -1);
        EXPECT_EQ(lastspawn, starts[(from + steps) % 3]) << seed;
    }
    // an explicit index is taken as it is
    placeatspawnpoint(body, 3);
    EXPECT_FLOAT_EQ(body.position.z, 30);
}

TEST_F(Entities, SpawnWithoutPlayerStartUsesTheWorldCentre)
{
    module.add(ENT_LIGHT, 5, 5, 5);
    lastspawn = -1;
    physbody body = {};
    body.yaw = 33;
    placeatspawnpoint(body, -1);
    // With nothing to cycle through, lastspawn stays -1, and the body is moved but keeps its yaw.
    EXPECT_EQ(lastspawn, -1);
    EXPECT_FLOAT_EQ(body.position.x, 512);
    EXPECT_FLOAT_EQ(body.position.z, 512);
    EXPECT_FLOAT_EQ(body.yaw, 33);
}

TEST_F(Entities, EntityBounds)
{
    struct boundscase
    {
        int type;
        float x, y, z;
        bool has;
        ivec3 origin;
        int size;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Coordinates are cut towards zero before 2 is subtracted: 10.7 gives 10 - 2 = 8, and -3.5
    // gives -3 - 2 = -5, where rounding down would give -6. NaN counts as 0, and huge values are
    // clamped to 1 << 28 on either side.
    const boundscase cases[] = {
        {ENT_LIGHT, 10.7f, 20.2f, 30.9f, true, {8, 18, 28}, 4},
        {ENT_MAPMODEL, -3.5f, 0, 1, true, {-5, -2, -1}, 4},   // no model: the selection box
        {ENT_EMPTY, 10, 10, 10, false, {0, 0, 0}, 0},
        // positions from a file or a peer stay inside the int range
        {ENT_LIGHT, 1e20f, nan, -1e20f, true, {(1 << 28) - 2, -2, -(1 << 28) - 2}, 4},
    };
    for(const boundscase &c : cases)
    {
        worldentity &e = *module.ents[module.add(c.type, c.x, c.y, c.z)];
        ivec3 origin = {}, size = {};
        ASSERT_EQ(entitybounds(e, origin, size), c.has);
        if(!c.has) continue;
        EXPECT_EQ(origin, c.origin);
        EXPECT_EQ(size, (ivec3{c.size, c.size, c.size}));
    }
}

TEST_F(Entities, DropOntoTheSelectedFace)
{
    struct dropcase
    {
        const char *what;
        int type, orient, cx, cxs, cy, cys;
        vec3 at;
    };
    // A span of 2 means the middle of the cell, 64 + 8 = 72; a span of 1 means one corner, so cx 1
    // gives 64 + 16 = 80 and cy 0 gives 64. Along the face's axis the entity stands off by its
    // radius: the top is at 16, so a player start lands at 20 and a map model, with none, at 16.
    const dropcase cases[] = {
        {"player start on +z", ENT_PLAYERSTART, 5, 0, 2, 0, 2, {72, 72, 20}},
        {"map model without a slot radius", ENT_MAPMODEL, 5, 0, 2, 0, 2, {72, 72, 16}},
        {"one corner selected", ENT_PLAYERSTART, 5, 1, 1, 0, 1, {80, 64, 20}},
        {"below the -z face", ENT_LIGHT, 4, 0, 2, 0, 2, {72, 72, -4}},
        {"on the +x face", ENT_PLAYERSTART, 1, 0, 2, 0, 2, {84, 72, 8}},
    };
    for(const dropcase &c : cases)
    {
        SCOPED_TRACE(c.what);
        cursel = selection{-1, 0, c.cx, c.cxs, c.cy, c.cys, {64, 64, 0}, {1, 1, 1}, 16, c.orient};
        worldentity &e = *module.ents[module.add(c.type, 1, 2, 3)];
        EXPECT_TRUE(dropentity(e, 2));
        EXPECT_FLOAT_EQ(e.x, c.at.x);
        EXPECT_FLOAT_EQ(e.y, c.at.y);
        EXPECT_FLOAT_EQ(e.z, c.at.z);
    }
    // mode 0 leaves it where it is; a negative mode takes entdrop
    worldentity &e = *module.ents[module.add(ENT_LIGHT, 1, 2, 3)];
    dropentity(e, 0);
    EXPECT_FLOAT_EQ(e.x, 1);
    // The loop ends with the +x face selected, which would put x at 84; facing +z again makes 72
    // the expected value.
    cursel.orient = 5;
    entdrop = 2;
    dropentity(e, -1);
    EXPECT_FLOAT_EQ(e.x, 72);
    // entdrop is global and outlives this test, so it is put back.
    entdrop = 1;
}

TEST_F(Entities, NewLocalEntityTakesThePlayersYaw)
{
    player.yaw = 123.9f;
    // For a map model the yaw, cut to 123, goes in front: 5, 6 and 7 move up one attribute and the
    // 8 is dropped, leaving attr5 at 0. A player start only has attr1 overwritten.
    worldentity *model = newentity(true, vec3{1, 2, 3}, ENT_MAPMODEL, 5, 6, 7, 8);
    EXPECT_EQ(model->attr1, 123);
    EXPECT_EQ(model->attr2, 5);
    EXPECT_EQ(model->attr3, 6);
    EXPECT_EQ(model->attr4, 7);
    EXPECT_EQ(model->attr5, 0);
    EXPECT_FLOAT_EQ(model->lightcolour.y, 1);
    worldentity *start = newentity(true, vec3{1, 2, 3}, ENT_PLAYERSTART, 5, 6, 7, 8);
    EXPECT_EQ(start->attr1, 123);
    EXPECT_EQ(start->attr2, 6);
    worldentity *remote = newentity(false, vec3{1, 2, 3}, ENT_MAPMODEL, 5, 6, 7, 8);
    EXPECT_EQ(remote->attr1, 5);
    // Just the two local entities reach the module's hook, with -1 because they have no place in
    // the list yet.
    EXPECT_EQ(module.takecalls(), (std::vector<std::string>{"initnewentity -1", "initnewentity -1"}));
    // None of the three was added to the module's list, so the test has to free them itself.
    delete model;
    delete start;
    delete remote;
}
