#include "support/tinyworld.h"

namespace {

using CollisionTest = tinyworldtest;

struct collidecase
{
    const char *name;
    vec3 position;
    int kind;
    vec3 dir;
    bool free;
    vec3 wall;
    bool inside;
};

TEST_F(CollisionTest, BodiesAgainstLeaves)
{
    placeleaf(256, 256, 608, 16, emptyedges, MAT_CLIP);   // top at z 624
    placeleaf(768, 256, 608, 16, emptyedges, MAT_GLASS);
    placeleaf(256, 768, 512, 16, solidedges, MAT_NOCLIP);
    const vec3 still = {0, 0, 0}, down = {0, 0, -1}, up = {0, 0, 1};
    const collidecase cases[] = {
        {"still on the floor's exposed top", {100, 100, 525}, 0, still, false, {0, 0, 1}, false},
        {"just above the floor", {100, 100, 526.5f}, 0, still, true, {0, 0, 0}, false},
        {"moving up out of the floor", {100, 100, 525}, 0, up, true, {0, 0, 0}, true},
        {"sunk over half its height, moving down", {100, 100, 518}, 0, down, true, {0, 0, 0}, true},
        {"sunk over half its height, simple body", {100, 100, 518}, 2, down, false, {0, 0, 1}, false},
        {"deep in solid without visible faces", {100, 100, 200}, 0, still, true, {0, 0, 0}, true},
        {"clip stops a player", {264, 264, 637}, 0, still, false, {0, 0, 1}, false},
        {"clip stops a monster", {264, 264, 637}, 1, still, false, {0, 0, 1}, false},
        {"clip lets a simple body through", {264, 264, 637}, 2, still, true, {0, 0, 0}, false},
        {"glass stops a simple body", {776, 264, 637}, 2, still, false, {0, 0, 1}, false},
        {"noclip solid never blocks", {264, 776, 536}, 0, still, true, {0, 0, 0}, false},
        {"beside the clip leaf", {264 + 13, 264, 637}, 0, still, true, {0, 0, 0}, false},
    };
    for(const collidecase &c : cases)
    {
        physbody b = standingbody(c.position);
        b.kind = static_cast<unsigned char>(c.kind);
        EXPECT_EQ(collidemove(b, c.dir, 0), c.free) << c.name;
        EXPECT_EQ(collisionresult.wall.x, c.wall.x) << c.name;
        EXPECT_EQ(collisionresult.wall.y, c.wall.y) << c.name;
        EXPECT_EQ(collisionresult.wall.z, c.wall.z) << c.name;
        EXPECT_EQ(collisionresult.inside != 0, c.inside) << c.name;
    }
}

TEST_F(CollisionTest, SideOfAWallAndItsSeparation)
{
    placeleaf(512, 512, 512, 32, solidedges);   // a block standing on the floor
    physbody b = standingbody(vec3{509, 528, 530});
    EXPECT_FALSE(collidemove(b, vec3{1, 0, 0}, 0));
    EXPECT_EQ(collisionresult.wall.x, -1);
    EXPECT_FLOAT_EQ(collisionresult.separation, -1);
    // Moving away from the face it overlaps does not block.
    EXPECT_TRUE(collidemove(b, vec3{-1, 0, 0}, 0));
}

TEST_F(CollisionTest, PartlyFilledLeavesUseTheirPlanes)
{
    // A leaf of 16 whose lower quarter is solid: its top at z 516.
    octnode &slab = placeleaf(512, 512, 512, 16, solidedges);
    for(int i = 8; i < 12; i++) slab.edges[i] = 0x20;
    refresh();
    physbody b = standingbody(vec3{520, 520, 529});   // feet 1 into the slab
    EXPECT_FALSE(collidemove(b, vec3{0, 0, -1}, 0));
    EXPECT_FLOAT_EQ(collisionresult.wall.z, 1);
    // The cutoff filters planes the motion enters too little.
    EXPECT_TRUE(collidemove(b, vec3{0.8f, 0, -0.6f}, 0.7f));
    EXPECT_TRUE(collisionresult.inside);
    b.position.z = 531;   // above the slab's plane, inside its box
    EXPECT_TRUE(collidemove(b, vec3{0, 0, -1}, 0));
}

TEST_F(CollisionTest, TheVisibleFaceMaskFollowsNeighbours)
{
    // The floor's top is visible; its bottom and sides against solid are not.
    EXPECT_EQ(octreeroot[0].visiblefaces, 0x20);
    placeleaf(512, 512, 512, 32, solidedges);
    placeleaf(544, 512, 512, 32, solidedges);
    octnode &block = findnode(512, 512, 512, 0);
    EXPECT_EQ(block.visiblefaces, 0x01 | 0x04 | 0x08 | 0x20);   // all but +x (its neighbour) and -z
    octnode &half = placeleaf(0, 0, 512, 32, solidedges);
    for(int i = 8; i < 12; i++) half.edges[i] = 0x40;
    refresh();
    // Its top is bent off the node's side: seen, but not flat there.
    EXPECT_EQ(findnode(0, 0, 512, 0).visiblefaces & 0x20, 0);
}

TEST_F(CollisionTest, MapModelsWithoutASlotNeverBlock)
{
    int tree = module.add(ENT_MAPMODEL, 100, 100, 530, 0, 3);
    attachentity(true, tree);
    physbody b = standingbody(vec3{100, 100, 540});
    EXPECT_TRUE(collidemove(b, vec3{0, 0, 0}, 0));
}

// Map models block as boxes of their slot's radius and height, unless the
// slot has none or a trigger leaves them open.
TEST_F(CollisionTest, MapModelsBlockByTheirSlotAndTriggerState)
{
    squaremodelslots slots("mapmodel 8 16 0 square; mapmodel 0 16 0 square; mapmodel 8 0 0 square");
    // Each body stands one unit into the side of the box the slot would
    // make if its radius and height both counted (x 92..108, z 512..528 for
    // slot 0), feet at z 516 or 501.
    const vec3 side = {111, 100, 530};
    struct row
    {
        const char *name;
        int slot, triggertype, state;
        vec3 position;
        bool free;
    } rows[] = {
        {"radius 8, height 16", 0, 0, TRIGGER_REST, side, false},
        {"radius 0", 1, 0, TRIGGER_REST, vec3{103, 100, 530}, true},
        {"height 0", 2, 0, TRIGGER_REST, vec3{111, 100, 515}, true},
        {"colliding trigger at rest", 0, 9, TRIGGER_REST, side, false},
        {"colliding trigger closing", 0, 9, TRIGGER_CLOSING, side, false},
        {"colliding trigger open", 0, 9, TRIGGER_OPEN, side, true},
        {"colliding trigger gone", 0, 9, TRIGGER_GONE, side, true},
        {"trigger type without collision", 0, 2, TRIGGER_REST, side, true},
    };
    for(const row &r : rows)
    {
        SCOPED_TRACE(r.name);
        int model = module.add(ENT_MAPMODEL, 100, 100, 512, 0, r.slot, r.triggertype);
        module.ents[model]->triggerstate = static_cast<unsigned char>(r.state);
        attachentity(true, model);
        physbody b = standingbody(r.position);
        EXPECT_EQ(collidemove(b, vec3{0, 0, 0}, 0), r.free);
        if(!r.free)
        {
            EXPECT_FLOAT_EQ(collisionresult.wall.x, 1);
        }
        // One unit beyond the box the body is free in every row.
        physbody beside = standingbody(vec3{113, 100, 530});
        EXPECT_TRUE(collidemove(beside, vec3{0, 0, 0}, 0));
        attachentity(false, model);
    }
}

}  // namespace
