// Explosion spheres' growth and removal, without GL.
#include "engine/render/render.h"

#include <gtest/gtest.h>

namespace
{

struct Explosions : ::testing::Test
{
    void SetUp() override
    {
        damagespherefactor = 100;
        explosionspheres().shrink(0);
    }
    void TearDown() override
    {
        damagespherefactor = 100;
        explosionspheres().shrink(0);
    }
};

TEST_F(Explosions, FactorSetsTheMaximumAndTenOrLessMakesNone)
{
    struct
    {
        int factor;
        int spheres;
        float maximum;
    } cases[] = {{100, 1, 40}, {200, 1, 80}, {11, 1, 4.4f}, {10, 0, 0}, {0, 0, 0}};
    for(auto &c : cases)
    {
        explosionspheres().shrink(0);
        damagespherefactor = c.factor;
        spawnexplosionsphere(vec3{1, 2, 3}, 40, 1);
        ASSERT_EQ(explosionspheres().length(), c.spheres) << c.factor;
        if(c.spheres)
        {
            EXPECT_FLOAT_EQ(explosionspheres()[0].maximum, c.maximum);
            EXPECT_EQ(explosionspheres()[0].size, 4);
        }
    }
}

TEST_F(Explosions, GrowsInFloatingPointAndGoesAfterALastDraw)
{
    // 16 ms frames: whole division would never grow the sphere
    spawnexplosionsphere(vec3{0, 0, 0}, 40, 0);
    int calls = 0;
    while(explosionspheres().length() && calls < 1000)
    {
        drawexplosionspheres(16);
        calls++;
    }
    // 4 -> past 40 takes 36 * 25 / 16 = 56.25, so 57 growing calls, and the
    // call that finds it too big removes it
    EXPECT_EQ(calls, 58);
}

TEST_F(Explosions, RemovalVisitsTheSphereThatMovesUp)
{
    // the first and second are past their maximum; the third must still grow
    for(int i = 0; i < 3; i++) spawnexplosionsphere(vec3{float(i), 0, 0}, 40, 0);
    explosionspheres()[0].size = 50;
    explosionspheres()[1].size = 50;
    drawexplosionspheres(25);
    ASSERT_EQ(explosionspheres().length(), 1);
    EXPECT_EQ(explosionspheres()[0].position.x, 2);
    EXPECT_FLOAT_EQ(explosionspheres()[0].size, 5);
}

TEST_F(Explosions, WaterPassesNeitherGrowNorRemove)
{
    spawnexplosionsphere(vec3{0, 0, 0}, 40, 0);
    spawnexplosionsphere(vec3{0, 0, 0}, 40, 0);
    explosionspheres()[1].size = 50;
    waterpassactive = true;
    drawexplosionspheres(100);
    waterpassactive = false;
    ASSERT_EQ(explosionspheres().length(), 2);
    EXPECT_EQ(explosionspheres()[0].size, 4);
}

} // namespace
