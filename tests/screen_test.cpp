#include "engine/render/render.h"
#include "command.h"
#include "console.h"
#include "support/rendertest.h"

#include <SDL.h>
#include <unistd.h>

#include <string>

namespace
{

std::string run(const char *script)
{
    testing::internal::CaptureStdout();
    runscript(script);
    return testing::internal::GetCapturedStdout();
}

TEST(FrameLimiter, DelaysAndCarry)
{
    int saved = maxfps;
    maxfps = 200;
    struct { int taken, carry, delay, carryafter; } at200[] = {
        {6, 7, 0, 0},     // longer than 5 ms: no sleep, carry dropped
        {5, 7, 0, 7},     // exactly 5 ms: no sleep, carry kept (1000 % 200 is 0)
        {0, 0, 5, 0},
        {2, 199, 3, 199},
    };
    for(auto c : at200)
    {
        framedelaycarry = c.carry;
        EXPECT_EQ(framedelay(100 + c.taken, 100), c.delay) << c.taken;
        EXPECT_EQ(framedelaycarry, c.carryafter) << c.taken;
    }
    // 300 fps: 3 ms a frame and 100 left over each time, paid out every third frame
    maxfps = 300;
    framedelaycarry = 0;
    int delays[6];
    for(int &d : delays) d = framedelay(0, 0);
    EXPECT_EQ(std::vector<int>(delays, delays + 6), (std::vector<int>{3, 3, 4, 3, 3, 4}));
    // the limiter sleeps the delay and moves the clock on by it
    maxfps = 500;
    framedelaycarry = 0;
    int now = 1000;
    limitframerate(&now, 1000);
    EXPECT_EQ(now, 1002);
    maxfps = saved;
    framedelaycarry = 0;
}

TEST(ScreenCommands, ScreenModesAreNotSupported)
{
    EXPECT_EQ(run("fullscreen"), "\"fullscreen\" command not supported on this platform. Use the -t command-line option.\n");
    EXPECT_EQ(run("screenres 1 2 3"),
              "\"screenres\" command not supported on this platform. Use the -w and -h command-line options.\n");
}

TEST(ScreenCommands, SpeedAndPauseOutsideMultiplayer)
{
    EXPECT_EQ(run("gamespeed 250; paused 1"), "");
    EXPECT_EQ(gamespeed, 250);
    EXPECT_EQ(paused, 1);
    EXPECT_EQ(run("gamespeed 5"), "valid range for gamespeed is 10..1000\n");
    run("gamespeed 100; paused 0");
}

TEST(ScreenCommands, KeyRepeat)
{
    int delay = -1, interval = -1;
    setkeyrepeat(true);
    SDL_GetKeyRepeat(&delay, &interval);
    EXPECT_EQ(delay, 500);
    EXPECT_EQ(interval, 30);
    setkeyrepeat(false);
    SDL_GetKeyRepeat(&delay, &interval);
    EXPECT_EQ(delay, 0);
}

// Without a GL context nothing draws or reads the screen, and nothing breaks.
TEST(ScreenCommands, NothingTouchesGLBeforeItIsSetUp)
{
    ASSERT_FALSE(glready);
    scratchfolder folder;
    run("screenshot");
    EXPECT_NE(access("screenshot_0.bmp", F_OK), 0);
    showprogress = true;
    drawprogress(0.5f, "a", 0.5f, "b");
    showprogress = false;
    showloadingscreen("x");
    extravertcount = 0;
    drawstring("abc", 0, 0, 255, 255, 255, 255);
    shadedpanel(0, 0, 10, 10, true);
    EXPECT_EQ(extravertcount, 0);
    bindtexturefile("data/none.png");
    EXPECT_EQ(fonttexture, nullptr);
}

}
