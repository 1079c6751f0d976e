/*
 * Uploads images through the texture store into a real GL context and reads them back with
 * glGetTexImage, so that channel order, sampling parameters and decal blending are checked on what
 * GL holds. Two helpers bind a record's GL name and query it; the tests write small BMP and TGA
 * files under packages, load them by path or through script-defined slots, and compare bytes. The
 * helpers leave their texture bound, and the store's records outlive the single test.
 */
#include "engine/render/render.h"
#include "engine/render/glext.h"
#include "command.h"
#include "support/rendertest.h"

#include <vector>

namespace
{

// Reads mip level 0 as tightly packed rows. The default pack alignment of 4 would pad a 3-pixel
// RGB row from 9 to 12 bytes, so a 3 x 2 image would write 21 bytes into an 18-byte vector.
std::vector<unsigned char> texturepixels(const loadedtexture *t, GLenum format)
{
    std::vector<unsigned char> pixels(size_t(t->width) * t->height * (format == GL_RGBA ? 4 : 3));
    glBindTexture(GL_TEXTURE_2D, t->glname);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// GL answers for the texture bound to the target, so the bind has to come before the query.
GLint parameter(const loadedtexture *t, GLenum name)
{
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, t->glname);
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    return value;
}

TEST(TextureUpload, ChannelsArriveInOrderFromEveryFormat)
{
    REQUIRE_GL();
    ASSERT_EQ(system("mkdir -p packages"), 0);
    // 3 x 2, so the BMP rows carry padding
    std::vector<unsigned char> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 40, 50, 60, 70, 80, 90};
    writetestBMP("packages/c.bmp", 3, 2, rgb);
    writetestTGA("packages/c.tga", 3, 2, 24, rgb);
    std::vector<unsigned char> rgba = {255, 0, 0, 10, 0, 255, 0, 20, 0, 0, 255, 30, 1, 2, 3, 40};
    writetestTGA("packages/a.tga", 2, 2, 32, rgba);
    for(const char *name : {"packages/c.bmp", "packages/c.tga"})
    {
        // The first flag clamps the edges and the second asks for mipmaps; the TGA with alpha
        // below takes the opposite of both.
        loadedtexture *t = texturebyfile(name, true, false, true);
        ASSERT_NE(t, fallbacktexture) << name;
        EXPECT_EQ(t->bpp, 24);
        EXPECT_EQ(texturepixels(t, GL_RGB), rgb) << name;
        EXPECT_EQ(parameter(t, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
        EXPECT_EQ(parameter(t, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    }
    loadedtexture *t = texturebyfile("packages/a.tga", false, true, true);
    EXPECT_EQ(t->bpp, 32);
    EXPECT_EQ(texturepixels(t, GL_RGBA), rgba);
    EXPECT_EQ(parameter(t, GL_TEXTURE_WRAP_T), GL_REPEAT);
    EXPECT_EQ(parameter(t, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(parameter(t, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    GLint env = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
    EXPECT_EQ(env, GL_MODULATE);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Holders of the record pointer see the new image without a new lookup, since the record stays and
// its GL name and format change.
TEST(TextureUpload, StoringUnderAKeyAgainTakesANewName)
{
    REQUIRE_GL();
    imagedata *first = newimage(1, 1, 24);
    first->pixels[0] = 1, first->pixels[1] = 2, first->pixels[2] = 3;
    loadedtexture *t = storetexture("upload/again", first, false, false);
    GLuint oldname = t->glname;
    EXPECT_TRUE(glIsTexture(oldname));
    imagedata *second = newimage(1, 1, 32);
    memset(second->pixels, 9, 4);
    EXPECT_EQ(storetexture("upload/again", second, false, false), t);
    EXPECT_NE(t->glname, oldname);
    EXPECT_EQ(texturepixels(t, GL_RGBA), std::vector<unsigned char>(4, 9));
}

TEST(TextureUpload, FixedPathSlotCarriesItsDecal)
{
    REQUIRE_GL();
    int saved = shaderpath;
    // The fixed path has to be chosen before the slot is fetched, since that is when the decal is
    // combined with the base.
    shaderpath = 0;
    ASSERT_EQ(system("mkdir -p packages"), 0);
    writetestBMP("packages/base.bmp", 2, 2, std::vector<unsigned char>(12, 100));
    writetestTGA("packages/decal.tga", 1, 1, 32, {200, 0, 0, 255});
    runscript("texturereset; texture c base.bmp; texture d decal.tga");
    texslot &slot = fetchtextureslot(0, true);
    loadedtexture *t = slotimagetexture(slot, 0);
    ASSERT_NE(t, fallbacktexture);
    // The key joins both paths, so the combined image does not share a record with the plain base
    // texture.
    EXPECT_STREQ(t->name, "packages/base.bmp&packages/decal.tga");
    std::vector<unsigned char> expected;
    // The opaque 1 x 1 decal covers the whole 2 x 2 base: no 100 remains in any texel.
    for(int i = 0; i < 4; i++) expected.insert(expected.end(), {200, 0, 0});
    EXPECT_EQ(texturepixels(t, GL_RGB), expected);
    runscript("texturereset");
    shaderpath = saved;
}

TEST(TextureUpload, FallbackIsTheGeneratedCrosshair)
{
    REQUIRE_GL();
    ASSERT_TRUE(glIsTexture(fallbacktexture->glname));
    EXPECT_EQ(fallbacktexture->width, 64);
    EXPECT_EQ(fallbacktexture->height, 64);
    std::vector<unsigned char> pixels = texturepixels(fallbacktexture, GL_RGB);
    EXPECT_EQ(pixels[0], 0);                           // black corner: adds nothing as a crosshair
    // The index is the red byte of row 32, column 31 - 20 = 11.
    EXPECT_EQ(pixels[(32 * 64 + 31) * 3 - 3 * 20], 255);   // the cross's bar left of the middle
}

}
