// Full-screen levels, the water clip parameter, the oblique near plane and
// the full-screen shader choice, without GL.
#include "engine/render/render.h"
#include "command.h"
#include "console.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{

// Checks the full-screen and water-clip calculations by value, with no GL window. The level sizes
// and clip parameters are compared with tables, and the shader choice is driven through script
// commands and read back from the engine and the console. The oblique projection is tested by its
// effect: points on the clip plane are sent through the changed matrix and must land on the near
// plane.
TEST(FullScreen, LevelSizesHalveStepByStep)
{
    int sizes[fullscreenlevels][2];
    fullscreenlevelsizes(1000, 600, sizes);
    // Odd sizes round down at each step: 125 x 75 gives 62 x 37, then 31 x 18.
    int expected[fullscreenlevels][2] = {{1000, 600}, {500, 300}, {250, 150}, {125, 75}, {62, 37}, {31, 18}, {15, 9}};
    for(int i = 0; i < fullscreenlevels; i++)
    {
        EXPECT_EQ(sizes[i][0], expected[i][0]) << i;
        EXPECT_EQ(sizes[i][1], expected[i][1]) << i;
    }
}

TEST(FullScreen, ChoiceNeedsRectangleTexturesAndAShader)
{
    unsigned char saved = rectsupported;
    rectsupported = 0;
    runscript("setfullscreenshader default 1 2 3 4");
    EXPECT_FALSE(currentfullscreenshader());
    // With support switched on by hand, the command gets as far as looking up the name, so the
    // failure is now the unknown shader.
    rectsupported = 1;
    runscript("setfullscreenshader nosuchshader 1 2 3 4");
    EXPECT_EQ(std::string(consolelines()[0].text), "no such fullscreen shader: nosuchshader");
    EXPECT_FALSE(currentfullscreenshader());
    runscript("setfullscreenshader \"\"");
    EXPECT_FALSE(currentfullscreenshader());
    rectsupported = saved;
}

TEST(WaterClip, ParameterTable)
{
    struct
    {
        float s, z;
        // The third value is s and the fourth is -z for either sign of s. A zero s gives {1, 0, 0,
        // 0} whatever z is.
        float p[4];
    } cases[] = {{1, 512, {0, 0, 1, -512}}, {-1, 100, {0, 0, -1, -100}}, {0, 512, {1, 0, 0, 0}}};
    for(auto &c : cases)
    {
        float p[4];
        waterclipparam(c.s, c.z, p);
        for(int i = 0; i < 4; i++) EXPECT_EQ(p[i], c.p[i]) << c.s << " " << i;
    }
}

// A column-major perspective matrix as gluPerspective makes it.
void perspective(float fovy, float aspect, float n, float f, float m[16])
{
    // Dividing by 360 rather than 180 halves the angle as it turns degrees into radians.
    float t = 1 / tanf(fovy * float(M_PI) / 360);
    for(int i = 0; i < 16; i++) m[i] = 0;
    m[0] = t / aspect;
    m[5] = t;
    m[10] = (f + n) / (n - f);
    m[11] = -1;
    m[14] = 2 * f * n / (n - f);
}

float ndcz(const float m[16], float x, float y, float z)
{
    // The point's w is taken as 1, so the last column is added unscaled.
    float cz = m[2] * x + m[6] * y + m[10] * z + m[14];
    float cw = m[3] * x + m[7] * y + m[11] * z + m[15];
    return cz / cw;
}

TEST(WaterClip, ObliquePlaneBecomesTheNearPlane)
{
    struct
    {
        double plane[4];
        float points[2][3];   // points on the plane, in front of the eye
    } cases[] = {
        {{0, 1, 0, 2}, {{0, -2, -10}, {3, -2, -40}}},          // a horizontal plane below the eye
        {{0, -1, 0, 5}, {{1, 5, -20}, {-2, 5, -100}}},         // above the eye, facing down
        {{0, 0.6, 0.8, 8}, {{0, 0, -10}, {5, -20, 5}}},        // tilted
    };
    for(auto &c : cases)
    {
        float m[16];
        // obliqueprojection changes the matrix in place, so each case starts from a fresh one.
        perspective(67.5f, 4.0f / 3, 0.54f, 4000, m);
        obliqueprojection(c.plane, m);
        for(auto &p : c.points) EXPECT_NEAR(ndcz(m, p[0], p[1], p[2]), -1, 1e-3) << c.plane[1];
    }
}

} // namespace
