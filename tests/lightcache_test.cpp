// The light cache and the entity lighting queries on the tiny world (a floor
// at z 512, open space above).
#include "support/tinyworld.h"
#include "engine/world/mapfile.h"
#include "command.h"

namespace {

struct LightCacheTest : tinyworldtest
{
    void SetUp() override
    {
        tinyworldtest::SetUp();
        flushlightcache(-1);
    }
    void TearDown() override
    {
        fullbright = 0;
        flushlightcache(-1);
        tinyworldtest::TearDown();
    }
    bool lists(int x, int y, int index)
    {
        for(int i : lookuplightcache(x, y))
            if(i == index) return true;
        return false;
    }
};

// An empty slot must not pass for cell x -1, the cells just off the world.
TEST_F(LightCacheTest, CellsOffTheWorldEdgeAreFilledNotTakenForEmptySlots)
{
    int light = module.add(ENT_LIGHT, 100, 100, 600, 0, 255, 255, 255);
    EXPECT_TRUE(lists(-200, 0, light));
    EXPECT_TRUE(lists(-1, -1, light));
}

TEST_F(LightCacheTest, FlushOfALightWithARadiusEmptiesOnlyTheCellsOfItsSquare)
{
    int moving = module.add(ENT_LIGHT, 300, 300, 600, 100, 255, 255, 255);
    EXPECT_TRUE(lists(300, 300, moving));
    EXPECT_FALSE(lists(900, 100, moving));

    // A light the cache has not heard of shows which cells were refilled.
    int silent = module.add(ENT_LIGHT, 0, 0, 600, 0, 1, 1, 1);
    flushlightcache(moving);   // covers cells 0..1 on both axes (size 8)
    EXPECT_TRUE(lists(300, 300, silent));
    EXPECT_FALSE(lists(900, 100, silent));   // still the cached cell

    // Moving detaches (flush at the old square) and attaches (at the new).
    flushlightcache(moving);
    module.ents[moving]->x = 900;
    module.ents[moving]->y = 100;
    flushlightcache(moving);
    EXPECT_TRUE(lists(900, 100, moving));
    EXPECT_FALSE(lists(300, 300, moving));

    flushlightcache(silent);   // radius 0: everything
    EXPECT_TRUE(lists(900, 100, silent));
}

// Cells whose coordinates xor to the same value share a slot and evict each
// other: the diagonal cells all live in slot 0.
TEST_F(LightCacheTest, CellsSharingASlotRefillIt)
{
    int near = module.add(ENT_LIGHT, 100, 100, 600, 50, 255, 255, 255);
    int far = module.add(ENT_LIGHT, 900, 900, 600, 50, 255, 255, 255);
    EXPECT_TRUE(lists(100, 100, near));
    EXPECT_TRUE(lists(900, 900, far));
    EXPECT_FALSE(lists(900, 900, near));
    EXPECT_TRUE(lists(100, 100, near));
    EXPECT_FALSE(lists(100, 100, far));
}

TEST_F(LightCacheTest, ALightReachesCellsTouchingItsSquareInclusive)
{
    int light = module.add(ENT_LIGHT, 156, 100, 600, 100, 255, 255, 255);
    EXPECT_TRUE(lists(256, 100, light));    // square ends at 256, the cell starts there
    EXPECT_FALSE(lists(600, 100, light));
    EXPECT_TRUE(lists(0, 0, light));
}

TEST_F(LightCacheTest, LightAtPointSumsColoursAndWeighsDirectionByTheChannelProduct)
{
    module.add(ENT_LIGHT, 500, 500, 700, 200, 255, 0, 0);     // d 100: k 0.5, product 0
    module.add(ENT_LIGHT, 600, 500, 600, 0, 255, 255, 255);   // d 100, unlimited
    vec3 colour, direction;
    lightatpoint(vec3{500, 500, 600}, colour, direction, nullptr, 0.4f);
    EXPECT_FLOAT_EQ(colour.x, 1.5f);
    EXPECT_FLOAT_EQ(colour.y, 1.0f);
    EXPECT_FLOAT_EQ(colour.z, 1.0f);
    EXPECT_FLOAT_EQ(direction.x, 1.0f);
    EXPECT_FLOAT_EQ(direction.z, 0.0f);
}

TEST_F(LightCacheTest, LightAtPointEdgesShadowAndFullbright)
{
    module.add(ENT_LIGHT, 500, 500, 700, 100, 255, 255, 255);
    vec3 colour, direction;
    lightatpoint(vec3{500, 500, 600}, colour, direction, nullptr, 0.4f);   // exactly at the radius
    EXPECT_FLOAT_EQ(colour.x, 0.4f);
    EXPECT_TRUE(viszero(direction));

    lightatpoint(vec3{500, 500, 500}, colour, direction, nullptr, 0.1f);   // under the floor
    EXPECT_FLOAT_EQ(colour.y, 0.1f);
    EXPECT_TRUE(viszero(direction));

    lightatpoint(vec3{500, 500, 700}, colour, direction, nullptr, 0.1f);   // on the light: colour, no direction
    EXPECT_FLOAT_EQ(colour.z, 1.0f);
    EXPECT_TRUE(viszero(direction));

    fullbright = 1;
    lightatpoint(vec3{500, 500, 500}, colour, direction, nullptr, 0.1f);
    EXPECT_FLOAT_EQ(colour.x, 1.0f);
    EXPECT_FLOAT_EQ(direction.z, 1.0f);
}

TEST_F(LightCacheTest, StrongestLightTakesTheFirstOnTiesAndSkipsLightsBehindOrShadowed)
{
    vec3 p = {500, 500, 520}, up = {0, 0, 1};
    module.add(ENT_LIGHT, 500, 500, 500, 0, 255, 255, 255);   // behind the plane (and in the floor)
    int first = module.add(ENT_LIGHT, 450, 500, 520, 200, 255, 255, 255);
    module.add(ENT_LIGHT, 550, 500, 520, 200, 255, 255, 255);
    EXPECT_EQ(strongestlight(p, up), module.ents[first]);
    int nearer = module.add(ENT_LIGHT, 500, 530, 520, 200, 255, 255, 255);
    flushlightcache(-1);
    EXPECT_EQ(strongestlight(p, up), module.ents[nearer]);
    EXPECT_EQ(strongestlight(vec3{500, 500, 400}, up), nullptr);   // every ray stops at the floor
}

TEST_F(LightCacheTest, EntitiesAreRelitButLightsKeepTheirs)
{
    module.add(ENT_LIGHT, 500, 500, 620, 0, 255, 0, 0);
    int item = module.add(ENT_PLAYERSTART, 500, 500, 512);
    module.ents[0]->lightcolour = vec3{7, 7, 7};
    relightentities();
    EXPECT_FLOAT_EQ(module.ents[item]->lightcolour.x, 1.0f);
    EXPECT_FLOAT_EQ(module.ents[item]->lightcolour.y, 0.4f);
    EXPECT_FLOAT_EQ(module.ents[0]->lightcolour.x, 7.0f);
}

} // namespace
