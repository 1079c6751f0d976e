// The sky box's faces and the loading of sky images, without GL.
#include "engine/render/render.h"
#include "console.h"
#include "support/rendertest.h"

namespace
{

// Runs first in the process: no sky has been loaded yet.
TEST(SkyDeathTest, DrawingBeforeAnySkyIsFatal)
{
    ASSERT_FALSE(skytexture(0));
    EXPECT_DEATH(drawskyboxquads(2000, 0), "no skybox");
}

TEST(Sky, BoxFacesOfTheFrameAndOfAWaterPass)
{
    skyvertex quads[6][4];
    int faces[6];
    // the frame: all six, sides reaching the far "dn" face at +a
    ASSERT_EQ(skyboxquads(2000, 0, quads, faces), 6);
    int order[6] = {0, 1, 2, 3, 4, 5};
    for(int i = 0; i < 6; i++) EXPECT_EQ(faces[i], order[i]);
    EXPECT_EQ(quads[0][2].z, 2000);   // ft side top corner at e = a
    EXPECT_EQ(quads[0][2].t, 1);
    for(const skyvertex &v : quads[5]) EXPECT_EQ(v.z, -2000);   // up
    for(const skyvertex &v : quads[4]) EXPECT_EQ(v.z, 2000);    // dn
    EXPECT_EQ(quads[2][0].s, 0);
    EXPECT_EQ(quads[2][1].y, 2000);
    // a water pass at 512 in a 1024 world: no "dn", sides end at z 0, t up to 0.5
    ASSERT_EQ(skyboxquads(1000, 512.0f / 1024, quads, faces), 5);
    EXPECT_EQ(faces[4], 5);
    for(int f = 0; f < 4; f++)
    {
        float top = -1e9f, tmax = 0;
        for(const skyvertex &v : quads[f]) top = std::max(top, v.z), tmax = std::max(tmax, v.t);
        EXPECT_EQ(top, 0) << f;
        EXPECT_EQ(tmax, 0.5f) << f;
    }
}

TEST(Sky, LoadingTwiceOrEmptyLoadsNothing)
{
    scratchfolder folder;
    loadsky("");   // the empty name is the initial last name
    EXPECT_FALSE(skytexture(0));
    int before = consolelines().length();
    loadsky("nowhere/sky");
    EXPECT_EQ(consolelines().length() - before, 12);   // six missing images, each reported twice
    EXPECT_EQ(lastline(0), "could not load sky textures");
    EXPECT_EQ(skytexture(3), fallbacktexture);
    before = consolelines().length();
    loadsky("nowhere/sky");
    EXPECT_EQ(consolelines().length(), before);
}

} // namespace
