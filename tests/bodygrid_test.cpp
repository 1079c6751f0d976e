/*
 * Checks collisions between bodies through the grid that lists them by cell. Cells are filled from
 * the game's body list when first looked up in an epoch and then reused, so a test that moves or
 * kills a body, or changes the list, must clear the cache before the grid shows it. On top of that
 * come the collision rules for body kinds and states, and the distance, segment and push-out
 * helpers, which are tested on plain body records. The cell size and the epoch are globals shared
 * by the tests.
 */
#include "support/tinyworld.h"
#include "engine/main/scanner.h"
#include "command.h"

namespace {

struct BodyGridTest : tinyworldtest
{
    // Six units apart with radius 4 each, so the two overlap as soon as they are tested against
    // each other.
    physbody a = standingbody(vec3{300, 300, 526});
    physbody b = standingbody(vec3{306, 300, 526});

    void SetUp() override
    {
        tinyworldtest::SetUp();
        game.bodies = {&a, &b};
    }
};

bool lists(const growarray<physbody *> &cell, const physbody *body)
{
    for(int i = 0; i < cell.length(); i++)
    {
        if(cell[i] == body) return true;
    }
    return false;
}

TEST_F(BodyGridTest, CellsFillOncePerEpoch)
{
    // A cell index is the coordinate shifted right by the size: with 8, 300 falls in cell 1 and
    // 900 in cell 3.
    const int cx = 300 >> dynentsize;
    EXPECT_TRUE(lists(lookupbodycell(cx, cx), &a));
    // Moving away within the epoch does not refill the cell...
    a.position.x = 900;
    EXPECT_TRUE(lists(lookupbodycell(cx, cx), &a));
    // ...the next epoch does. Dead bodies are never listed.
    b.state = LIFE_DEAD;
    clearbodycache();
    EXPECT_FALSE(lists(lookupbodycell(cx, cx), &a));
    EXPECT_FALSE(lists(lookupbodycell(cx, cx), &b));
    // A body moving in is added to filled cells only.
    a.position.x = 300;
    updatebodycell(a);
    EXPECT_TRUE(lists(lookupbodycell(cx, cx), &a));
    EXPECT_EQ(lookupbodycell(cx, cx).length(), 1);
    // A second update in the same cell must not list the body twice.
    updatebodycell(a);
    EXPECT_EQ(lookupbodycell(cx, cx).length(), 1);
}

TEST_F(BodyGridTest, ChangingTheCellSizeRefills)
{
    unsigned int before = bodygridepoch;
    // Cells filled under the old size cover other areas, so the change has to start a new epoch.
    runscript("dynentsize 7");
    EXPECT_EQ(dynentsize, 7);
    EXPECT_EQ(bodygridepoch, before + 1);
    // The size is a global that outlives the test, so it is put back.
    runscript("dynentsize 8");
}

TEST_F(BodyGridTest, TheEpochWrapsWithoutLookingFresh)
{
    // A cell filled in epoch 1 must not pass for filled after the counter
    // wraps back to 1.
    bodygridepoch = 0;
    clearbodycache();
    ASSERT_EQ(bodygridepoch, 1u);
    const int cx = 300 >> dynentsize;
    EXPECT_TRUE(lists(lookupbodycell(cx, cx), &a));
    a.position.x = 900;
    // The next increment gives 0, which is skipped, and the counter lands on 1 again. The cell
    // still carries epoch 1 from when the body stood in it, so unless the wrap resets the stamps
    // it would still list the body.
    bodygridepoch = 0xFFFFFFFFu;
    clearbodycache();
    EXPECT_EQ(bodygridepoch, 1u);
    EXPECT_FALSE(lists(lookupbodycell(cx, cx), &a));
}

TEST_F(BodyGridTest, BodiesBlockEachOther)
{
    // At 306 the distance 6 is under the radius sum 8, at 309 the distance 9 is over it. In the
    // third case the radii sum to 60, yet 21 apart is free: large radii do not extend the reach of
    // the test.
    struct bodycase
    {
        const char *name;
        float bx;
        float radius;
        int kind;
        int state;
        bool free;
    } cases[] = {
        {"overlapping", 306, 4, 0, 0, false},
        {"apart", 309, 4, 0, 0, true},
        {"21 apart with huge radii", 321, 30, 0, 0, true},
        {"the other is dead", 306, 4, 0, 1, true},
    };
    for(const bodycase &c : cases)
    {
        // Death is noticed when a cell is filled, and the position decides the cell, so both need
        // a fresh fill.
        clearbodycache();
        b.position.x = c.bx;
        a.radius = b.radius = c.radius;
        b.state = static_cast<unsigned char>(c.state);
        EXPECT_EQ(collidemove(a, vec3{0, 0, 0}, 0), c.free) << c.name;
        EXPECT_EQ(collisionresult.hitbody != 0, !c.free) << c.name;
    }
}

TEST_F(BodyGridTest, SimpleBodiesPassTheLocalPlayerOnly)
{
    physbody simple = standingbody(vec3{303, 300, 526});
    simple.kind = BODY_SIMPLE;
    localplayer = &a;
    game.bodies = {&a};
    EXPECT_TRUE(collidemove(simple, vec3{0, 0, 0}, 0));
    // The body list changes next, and a cell already filled would not pick up the second body.
    clearbodycache();
    game.bodies = {&a, &b};
    EXPECT_FALSE(collidemove(simple, vec3{0, 0, 0}, 0));
    // A body that is not alive collides with no body.
    simple.state = LIFE_EDITING;
    EXPECT_TRUE(collidemove(simple, vec3{0, 0, 0}, 0));
}

TEST_F(BodyGridTest, BodiesNearAPoint)
{
    // The body's radius adds to the range: 12 + 4 = 16 lies between 15 and 17.
    EXPECT_TRUE(bodywithin(vec3{300, 315, 526}, 12));   // 15 away, radius 4
    EXPECT_FALSE(bodywithin(vec3{300, 317, 526}, 12));
}

TEST(SegmentHitsBody, Cases)
{
    physbody t = standingbody(vec3{0, 0, 0});   // box x, y in [-4, 4], z in [-14, 1]
    // Segments without length have no direction to divide by, so they come down to whether the
    // point is inside the box.
    struct segcase
    {
        const char *name;
        vec3 from, to;
        bool hit;
    } cases[] = {
        {"through the middle", {-20, 0, 0}, {20, 0, 0}, true},
        {"passing above", {-20, 0, 3}, {20, 0, 3}, false},
        {"from inside pointing away", {0, 0, -5}, {0, 50, -5}, true},
        {"ending before the body", {-20, 0, 0}, {-10, 0, 0}, false},
        {"no length, inside", {1, 1, 0}, {1, 1, 0}, true},
        {"no length, outside", {9, 1, 0}, {9, 1, 0}, false},
    };
    for(const segcase &c : cases) EXPECT_EQ(segmenthitsbody(t, c.from, c.to), c.hit) << c.name;
}

TEST(MoveOutOfBody, LeavesJustOutsideTheOwner)
{
    physbody owner = standingbody(vec3{100, 100, 100});
    physbody grenade = standingbody(vec3{100, 100, 100});
    grenade.radius = 1;
    moveoutofbody(grenade, vec3{1, 0, 0}, owner, 0.5f);
    // The distance is the sum of both radii, 4 + 1, plus the gap of 0.5.
    EXPECT_FLOAT_EQ(grenade.position.x, 100 + 5 + 0.5f);
    EXPECT_FLOAT_EQ(grenade.position.y, 100);
    physbody still = grenade;
    // Without a direction there is nowhere to push, so the position has to stay as it was.
    moveoutofbody(grenade, vec3{0, 0, 0}, owner, 0.5f);
    EXPECT_FLOAT_EQ(grenade.position.x, still.position.x);
}

}  // namespace
