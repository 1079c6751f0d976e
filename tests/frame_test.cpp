// The frame's numbers (projection, far plane, fog, the sky-first rule), the
// view camera and the sleep-queue runner, without GL.
#include "engine/render/render.h"
#include "command.h"
#include "console.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{

// Checks the engine's frame numbers against hand-worked values, then the view camera and the sleep
// queue, with no GL window. The first three tests set globals such as fov and fog and read the
// results of computeframeview, farplanefor and skyfirst. This fixture puts the globals back after
// each of them, so one test's settings don't leak into the next. The camera and sleep-queue tests
// do their own clean-up.
struct FrameNumbers : ::testing::Test
{
    int savedextent = 0;
    void SetUp() override { savedextent = worldheader.worldextent; }
    void TearDown() override
    {
        worldheader.worldextent = savedextent;
        fov = 105, fog = 4000, waterfog = 150;
    }
};

TEST_F(FrameNumbers, ProjectionAndFog)
{
    fov = 90, fog = 4000;
    worldheader.worldextent = 1024;
    frameview v = computeframeview(800, 600, false, 0);
    // The horizontal 90 degrees scale by height over width: 90 * 600 / 800 = 67.5.
    EXPECT_FLOAT_EQ(v.fovy, 67.5f);
    EXPECT_NEAR(v.aspect, 1.3333f, 1e-4);
    EXPECT_EQ(v.fogstart, (4000 + 64) / 8);
    EXPECT_EQ(v.fogend, 4000);
    EXPECT_EQ(v.farplane, 8000);
    struct
    {
        // The expected far planes fit the largest of twice the fog, twice the extent and 384: fog
        // 100 with extent 128 gives 200 and 256, so 384 wins.
        int fog, extent, far;
    } cases[] = {{16, 1024, 2048}, {100, 128, 384}, {100, 0, 384}, {4000, 1024, 8000}, {3000, 4096, 8192}};
    for(auto &c : cases) EXPECT_EQ(farplanefor(c.fog, c.extent), c.far) << c.fog << " " << c.extent;
}

TEST_F(FrameNumbers, UnderwaterWobblesAndFogCloses)
{
    fov = 90;
    struct
    {
        // The expected fogend is four times waterfog but at least 32, so 0 and 8 both give 32 and
        // 150 gives 600. At 1570 ms the sine is about 1, which adds 2 degrees to fovy and takes
        // 0.1 off the aspect.
        int waterfog, millis;
        float fovy, aspect;
        int fogend;
    } cases[] = {
        {0, 0, 67.5f, 4.0f / 3, 32},
        {8, 0, 67.5f, 4.0f / 3, 32},
        {150, 0, 67.5f, 4.0f / 3, 600},
        {150, int(M_PI / 2 * 1000), 69.5f, 4.0f / 3 - 0.1f, 600},
    };
    for(auto &c : cases)
    {
        waterfog = c.waterfog;
        frameview v = computeframeview(800, 600, true, c.millis);
        EXPECT_NEAR(v.fovy, c.fovy, 1e-3) << c.millis;
        EXPECT_NEAR(v.aspect, c.aspect, 1e-3) << c.millis;
        EXPECT_EQ(v.fogstart, 0);
        EXPECT_EQ(v.fogend, c.fogend);
    }
    // one period is 2 pi seconds
    frameview a = computeframeview(800, 600, true, 1000), b = computeframeview(800, 600, true, 1000 + int(2000 * M_PI));
    EXPECT_NEAR(a.fovy, b.fovy, 1e-2);
}

TEST_F(FrameNumbers, SkyFirstRule)
{
    struct
    {
        int explicitsky;
        // The largest world's area, 6 * 65536 * 65536, does not fit in 32 bits.
        long long area;
        int extent, sparkly;
        bool first;
    } cases[] = {
        {1, 0, 1024, 0, true},
        {0, 0, 1024, 0, false},
        {0, 0, 1024, 1, true},
        // a 1024 world's outside is 6 * 64^2 = 24576 units of 16 x 16
        {0, 22118, 1024, 1, true},
        {0, 22119, 1024, 1, false},
        {0, 24576, 1024, 1, false},
        {0, 0, 0, 1, false},   // no map: no divisor
        {0, 6LL * 65536 * 65536, 1 << 20, 1, false},   // the largest world, whole
    };
    // With sparkly set and no explicit sky, the answer flips at nine tenths of the outside: 0.9 *
    // 24576 = 22118.4, between the two neighbouring rows.
    for(auto &c : cases) EXPECT_EQ(skyfirst(c.explicitsky, c.area, c.extent, c.sparkly), c.first) << c.area << " " << c.extent;
}

TEST(FrameColours, ChannelsAreDividedBy256)
{
    float rgb[3];
    // 8427955 is 0x8099B3, so red 128, green 153 and blue 179 come from the high byte down.
    fogcolourof(8427955, rgb);
    EXPECT_FLOAT_EQ(rgb[0], 128 / 256.0f);
    EXPECT_FLOAT_EQ(rgb[1], 153 / 256.0f);
    EXPECT_FLOAT_EQ(rgb[2], 179 / 256.0f);
    fogcolourof(0xFFFFFF, rgb);
    EXPECT_FLOAT_EQ(rgb[0], 255 / 256.0f);
}

TEST(ViewCamera, FirstPersonIsThePlayer)
{
    physbody player = {};
    physbody *saved = localplayer;
    localplayer = &player;
    thirdperson = 0;
    placeviewcamera();
    EXPECT_EQ(viewcamera, &player);
    EXPECT_FALSE(viewshowsplayer());
    // The body is a local of this test, so both globals must stop pointing at it before it goes
    // away.
    localplayer = saved;
    viewcamera = saved;
}

TEST(SleepQueue, DueTextsRunOnceInOrder)
{
    clearsleepqueue();
    enginemillis = 1000;
    runscript("sleeptrace = \"\"");
    runscript("sleep 10 [sleeptrace = (concat $sleeptrace a)]");
    runscript("sleep 0 [sleeptrace = (concat $sleeptrace b); sleep 0 [sleeptrace = (concat $sleeptrace c)]]");
    runscript("sleep 500 [sleeptrace = (concat $sleeptrace late)]");
    // Text a falls due exactly now, at 1000 + 10. It still runs before b, whose wait ended at
    // 1000, because it was queued first.
    enginemillis = 1010;
    runsleepqueue();
    // b queues c while the queue runs: c is due and runs in the same pass
    std::unique_ptr<char[]> trace(evaluatescript("result $sleeptrace"));
    EXPECT_STREQ(trace.get(), " a b c");
    EXPECT_EQ(sleepqueue.length(), 1);
    runsleepqueue();
    trace.reset(evaluatescript("result $sleeptrace"));
    EXPECT_STREQ(trace.get(), " a b c");
    // the frame runs the queue, with no GL to draw with as here
    ASSERT_FALSE(glready);
    // The last text was queued at 1000 with a wait of 500, so this is the first millisecond at
    // which it is due.
    enginemillis = 1500;
    renderframe(640, 480, 60);
    trace.reset(evaluatescript("result $sleeptrace"));
    EXPECT_STREQ(trace.get(), " a b c late");
    EXPECT_EQ(sleepqueue.length(), 0);
    clearsleepqueue();
}

} // namespace
