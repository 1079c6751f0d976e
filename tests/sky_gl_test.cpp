// The sky box drawn into a real GL window, read back.
#include "engine/render/render.h"
#include "engine/render/glext.h"
#include "console.h"
#include "support/rendertest.h"

#include <cstring>
#include <unistd.h>

namespace
{

void perspective()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(90, double(screenwidth) / screenheight, 0.54, 4000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
}

TEST(SkyDrawing, BoxFillsTheViewAndShowsOnlyThroughSkyFacesWhenFirst)
{
    REQUIRE_GL();
    // the window's scratch folder links the generated data; the sky box is in packages/morvelt
    if(access("packages/morvelt", F_OK) != 0)
    {
        char target[4096] = {};
        ASSERT_GT(readlink("data", target, sizeof(target) - 20), 5);
        strcpy(strrchr(target, '/'), "/packages/morvelt");
        ASSERT_EQ(symlink(target, "packages/morvelt"), 0);
    }
    loadsky("morvelt/sky");
    for(int i = 0; i < 6; i++) ASSERT_NE(skytexture(i), fallbacktexture) << i;
    physbody *saved = localplayer;
    localplayer = nullptr;
    perspective();
    extravertcount = 0;
    skypass(4000, false, 0, false);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(extravertcount, 24);
    std::vector<unsigned char> frame = readframe();
    int black = 0;
    for(size_t i = 0; i < frame.size(); i += 3)
        if(frame[i] + frame[i + 1] + frame[i + 2] < 10) black++;
    EXPECT_EQ(black, 0);
    // drawn first with no sky faces in the depth buffer, nothing of it shows
    perspective();
    skypass(4000, true, 0, false);
    EXPECT_EQ(readpixel(320, 240), (rgbpixel{0, 0, 0}));
    EXPECT_EQ(readpixel(10, 10), (rgbpixel{0, 0, 0}));
    GLint func = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &func);
    EXPECT_EQ(func, GL_LESS);
    localplayer = saved;
}

} // namespace
