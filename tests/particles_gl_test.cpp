// Particles drawn into a real GL window, read back.
#include "engine/render/render.h"
#include "engine/render/glext.h"
#include "console.h"
#include "support/rendertest.h"

namespace
{

TEST(ParticleDrawing, BillboardAndFlareLandWhereTheyShould)
{
    REQUIRE_GL();
    begin2d();
    loadparticletextures();
    physbody camera = {};
    camera.position = {320, 240, 100};
    physbody *saved = viewcamera;
    viewcamera = &camera;
    // one pixel a unit: right along x, up along y
    setparticleaxes(vec3{1, 0, 0}, vec3{0, 1, 0});
    particlesize = 500;   // type 4: 4.8 * 5 = 24 units either side
    enginemillis = 0;
    addparticle(vec3{160, 240, 0}, vec3{0, 0, 0}, 1000, 4);
    addflareparticle(vec3{400, 100, 0}, vec3{600, 100, 0}, 1000);
    extravertcount = 0;
    drawparticles(0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(extravertcount, 8);
    rgbpixel centre = readpixel(160, 240), outside = readpixel(160, 240 + 30), band = readpixel(500, 100),
             offband = readpixel(500, 120);
    EXPECT_GT(centre.r, 100);
    EXPECT_EQ(outside, (rgbpixel{0, 0, 0}));
    EXPECT_GT(band.r + band.g, 100);
    EXPECT_EQ(offband, (rgbpixel{0, 0, 0}));
    // both are still alive; the depth mask is back on and blending off
    EXPECT_TRUE(particlelist(4) && particlelist(flareparticle));
    GLboolean depthmask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthmask);
    EXPECT_TRUE(depthmask);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    drawparticles(1 << 30);
    particlesize = 100;
    viewcamera = saved;
}

TEST(ParticleDrawing, TextParticlesDrawWithoutError)
{
    REQUIRE_GL();
    begin2d();
    physbody camera = {};
    physbody *saved = viewcamera;
    viewcamera = &camera;
    addtextparticle(vec3{0, 0, 0}, "@door", 11, 1);
    addtextparticle(vec3{0, 0, 0}, "100", 8, 10);
    drawparticles(1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_FALSE(particlelist(11));   // fade 1: drawn once, then gone
    EXPECT_TRUE(particlelist(8));
    drawparticles(1 << 30);
    viewcamera = saved;
}

} // namespace
