/*
 * Checks how script commands build texture slots, how a slot's images are loaded and folded
 * together, and the pixel arithmetic of folding itself. Slot tests run commands and then fetch the
 * slot; passing true to fetchtextureslot loads its images, while false only looks. The shaderpath
 * global chooses between folding companions into the primary image and packing a partner into the
 * normal map's alpha, so tests that depend on it set it before the slot is loaded. The Folding
 * tests call the fold functions directly on small buffers.
 */
#include "engine/render/render.h"
#include "command.h"
#include "support/rendertest.h"

#include <SDL.h>

#include <string>
#include <vector>

namespace
{

class TextureSlots : public testing::Test
{
protected:
    scratchfolder folder;
    int savedpath = shaderpath;

    void SetUp() override
    {
        SDL_Init(0);
        ASSERT_EQ(system("mkdir -p packages"), 0);
        releasetexturestore();
        // no slots, and no parameters left pending by an earlier test
        run("texturereset; materialreset; setshader nosuchshader");
    }
    void TearDown() override
    {
        shaderpath = savedpath;
        // Slots point at textures, so they are emptied before the store is released.
        runscript("texturereset; materialreset");
        releasetexturestore();
    }
    // Fills every channel, alpha included, with 100 and writes under packages/, the folder that
    // slot image names are looked up in.
    static void image(const char *name, int w, int h, int bpp = 24)
    {
        std::vector<unsigned char> pixels(size_t(w) * h * (bpp / 8), 100);
        writetestTGA((std::string("packages/") + name).c_str(), w, h, bpp, pixels);
    }
    // Google Test allows one stdout capture at a time, so run must not be called while a test has
    // its own capture open.
    static std::string run(const char *script)
    {
        testing::internal::CaptureStdout();
        runscript(script);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(TextureSlots, CompanionImagesFindTheirSlot)
{
    run("texture n x.tga");                        // no slot yet and no material: nothing
    EXPECT_EQ(textureslotcount(), 0);
    run("texture water w.tga; texture n x.tga");   // a material name starts that material's slot
    EXPECT_EQ(textureslotcount(), 0);
    EXPECT_EQ(fetchtextureslot(-1, false).images.length(), 2);
    // The new primary takes over as the target: slot 0 ends with three images while water, slot
    // -1, keeps its two.
    run("texture c a.tga; texture n b.tga; texture 2 d.tga");   // "2" is a decal by number
    ASSERT_EQ(textureslotcount(), 1);
    texslot &slot = fetchtextureslot(0, false);
    ASSERT_EQ(slot.images.length(), 3);
    EXPECT_EQ(slot.images[1].type, IMAGE_NORMAL);
    EXPECT_EQ(slot.images[2].type, IMAGE_DECAL);
    EXPECT_EQ(fetchtextureslot(-1, false).images.length(), 2);
    EXPECT_EQ(slot.shader, baseshader);
}

TEST_F(TextureSlots, NumbersOutOfRangeGiveSlotZero)
{
    // with no numbered slot at all, a built-in empty slot shows the fallback
    texslot &none = fetchtextureslot(3, true);
    EXPECT_EQ(slotimagetexture(none, 0), fallbacktexture);
    EXPECT_EQ(slotimagetexture(none, 5), fallbacktexture);
    run("texture c a.tga; texture c b.tga");
    // Two slots exist, 0 and 1, so 2 is just past the end. Addresses are compared to show that the
    // result is slot 0 itself.
    for(int n : {70000, -5, 2, 65535}) EXPECT_EQ(&fetchtextureslot(n, false), &fetchtextureslot(0, false)) << n;
    EXPECT_EQ(&fetchtextureslot(1, false), &fetchtextureslot(1, false));
    EXPECT_NE(&fetchtextureslot(1, false), &fetchtextureslot(0, false));
    for(int n : {70000, -5}) EXPECT_EQ(slotshader(n), baseshader) << n;
}

TEST_F(TextureSlots, ArgumentsAreCleanedAndCrowdedSlotsWarned)
{
    // The backslash becomes a slash and the negative rotation and x offset become 0, while the y
    // offset 7 is kept.
    run("texture c \"sub\\a.tga\" -2 -1 7");
    slotimage &first = fetchtextureslot(0, false).images[0];
    EXPECT_STREQ(first.name, "sub/a.tga");
    EXPECT_EQ(first.rotation, 0);
    EXPECT_EQ(first.xoffset, 0);
    EXPECT_EQ(first.yoffset, 7);
    EXPECT_EQ(first.combinedinto, -1);
    EXPECT_EQ(run("loop i 7 [texture u x.tga]"), "");
    // The primary and seven companions make eight images without a warning; the ninth warns but is
    // still added.
    EXPECT_EQ(run("texture u x.tga"), "warning: too many textures in slot 1\n");
    EXPECT_EQ(fetchtextureslot(0, false).images.length(), 9);
}

TEST_F(TextureSlots, AtMost65536NumberedSlots)
{
    // One primary more than the table holds: the count stays at the limit, and a reset makes the
    // numbers usable again.
    runscript("loop i 65537 [texture c x.tga]");
    EXPECT_EQ(textureslotcount(), maxtextureslots);
    runscript("texturereset; texture c y.tga");
    EXPECT_EQ(textureslotcount(), 1);
}

TEST_F(TextureSlots, FixedPathFoldsCompanionsIntoThePrimary)
{
    shaderpath = 0;
    image("p.tga", 4, 4);
    image("d.tga", 2, 2, 32);
    image("n.tga", 4, 4);
    image("g.tga", 4, 4);
    run("texture c p.tga 1; texture d d.tga; texture n n.tga; texture s s.tga; setpixelparam 0 0.5 1 0.25 0; "
        "texture g g.tga 0 3 4");
    texslot &slot = fetchtextureslot(0, true);
    EXPECT_TRUE(slot.loaded);
    loadedtexture *primary = slotimagetexture(slot, 0);
    // The combined name records placement and glow colour: #1 is the primary's rotation and +3,4
    // the glow map's offsets. The colour stays 1,1,1 because setpixelparam ran after the slot's
    // primary was added.
    EXPECT_STREQ(primary->name,
                 "packages/p.tga#1&packages/d.tga&packages/n.tga&packages/g.tga+3,4?1.00,1.00,1.00");
    for(int i : {1, 2, 4}) EXPECT_EQ(slot.images[i].combinedinto, 0) << i;
    // the specular map takes no part on this path and gets the fallback
    EXPECT_EQ(slot.images[3].combinedinto, -1);
    EXPECT_EQ(slot.images[3].texture, fallbacktexture);
    for(int i : {1, 2, 4}) EXPECT_EQ(slotimagetexture(slot, i), fallbacktexture) << i;
    EXPECT_EQ(findtexture(primary->name), primary);
}

TEST_F(TextureSlots, GlowColourComesFromPixelParameterZero)
{
    shaderpath = 0;
    image("p.tga", 2, 2);
    image("g.tga", 2, 2);
    // The parameter is set before the second primary, so slot 1 takes it; the first three of its
    // values enter the name.
    run("texture c p.tga; setpixelparam 0 0.5 1 0.25 0; texture c p.tga; texture g g.tga");
    EXPECT_STREQ(slotimagetexture(fetchtextureslot(1, true), 0)->name, "packages/p.tga&packages/g.tga?0.50,1.00,0.25");
}

TEST_F(TextureSlots, ProgramPathGivesNormalMapsTheirAlphaPartner)
{
    shaderpath = 1;
    image("c.tga", 2, 2);
    image("s.tga", 2, 2);
    image("n.tga", 2, 2);
    run("texture c c.tga; texture s s.tga; texture n n.tga");
    texslot &slot = fetchtextureslot(0, true);
    EXPECT_STREQ(slotimagetexture(slot, 0)->name, "packages/c.tga");
    EXPECT_STREQ(slot.images[1].texture->name, "packages/s.tga");   // loaded on its own first
    // 2 is the index of the normal map whose alpha takes the specular image, which turns that map
    // from 24 to 32 bits.
    EXPECT_EQ(slot.images[1].combinedinto, 2);
    EXPECT_STREQ(slotimagetexture(slot, 2)->name, "packages/n.tga&packages/s.tga");
    EXPECT_EQ(slotimagetexture(slot, 2)->bpp, 32);
}

TEST_F(TextureSlots, SameFileAndPlacementShareOneTexture)
{
    image("a.tga", 2, 2);
    // Rotation is part of a texture's identity: slots 0 and 1 share one texture, while rotation 2
    // gives slot 2 its own.
    run("texture c a.tga; texture c a.tga; texture c a.tga 2; texture c missing.tga");
    loadedtexture *t0 = slotimagetexture(fetchtextureslot(0, true), 0);
    EXPECT_EQ(slotimagetexture(fetchtextureslot(1, true), 0), t0);
    EXPECT_NE(slotimagetexture(fetchtextureslot(2, true), 0), t0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(slotimagetexture(fetchtextureslot(3, true), 0), fallbacktexture);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "could not load texture packages/missing.tga\n");
    // adding an image asks for a new walk; images already folded stay folded
    run("texture u a.tga");
    EXPECT_FALSE(fetchtextureslot(3, false).loaded);
}

TEST_F(TextureSlots, PendingParametersBecomeOverridesUnlessTheShaderHasThem)
{
    run("setvertexparam 1 1 2 3 4; shader 0 slotparamtest [x] [y]");
    shaderdef *shader = findshader("slotparamtest");
    ASSERT_NE(shader, nullptr);
    // Vertex parameter 1 repeats the shader's default of 1 2 3 4 and is dropped, which leaves
    // pixel parameter 2 as the one override. Type 0 stands for vertex and 1 for pixel.
    run("setshader slotparamtest; setvertexparam 1 1 2 3 4; setpixelparam 2 5 6 7 8; texture c a.tga");
    texslot &slot = fetchtextureslot(0, false);
    EXPECT_EQ(slot.shader, shader);
    ASSERT_EQ(slot.overrides.length(), 1);        // the vertex parameter equals the shader's default
    EXPECT_EQ(slot.overrides[0].type, 1);
    EXPECT_EQ(slotparam(slot, 1, 2)->values[3], 8);
    const progparam *fromshader = slotparam(slot, 0, 1);
    ASSERT_NE(fromshader, nullptr);
    // The pointer lies inside the shader's own defaults, so the lookup went on to them after
    // finding no override.
    EXPECT_GE(fromshader, shader->defaults.begin());
    EXPECT_LT(fromshader, shader->defaults.end());
    EXPECT_EQ(slotparam(slot, 0, 2), nullptr);
    run("texture c b.tga");                       // the pending list was copied, not consumed
    EXPECT_EQ(fetchtextureslot(1, false).overrides.length(), 1);
    run("setshader default");
}

TEST_F(TextureSlots, MaterialResetEmptiesTheMaterialSlots)
{
    run("texture glass g.tga; texture n n.tga; materialreset");
    texslot &glass = fetchtextureslot(-3, false);
    EXPECT_EQ(glass.images.length(), 0);
    EXPECT_EQ(glass.shader, nullptr);
    EXPECT_EQ(slotshader(-3), nullptr);
}

TEST_F(TextureSlots, TextureByFile)
{
    image("f.tga", 2, 2);
    loadedtexture *t = texturebyfile("packages\\f.tga", false, true, true);
    EXPECT_NE(t, fallbacktexture);
    EXPECT_STREQ(t->name, "packages/f.tga");
    EXPECT_EQ(texturebyfile("packages/f.tga", true, false, false), t);
    testing::internal::CaptureStdout();
    EXPECT_EQ(texturebyfile("packages/none.png", false, true, true), fallbacktexture);
    EXPECT_EQ(texturebyfile("packages/none.png", false, true, false), fallbacktexture);
    // Two failed loads but one line: the last argument decides whether a failure is reported.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "could not load texture packages/none.png\n");
}

// Folding on packed buffers: one base pixel (100, 100, 100) against one
// partner pixel, by partner type.
TEST(Folding, PrimaryImageArithmetic)
{
    // Expected values are cut down, not rounded. Alpha 128 mixes (200 * 128 + 100 * 127) / 255 =
    // 150.2 to 150, and a decal byte of 0 gives 49.8, so 49. A normal's blue byte sets the shade:
    // 191 gives (2 * 191 - 255) / 255 = 0.498, so 100 becomes 49, and 64 gives a negative shade,
    // held at 0.
    struct
    {
        const char *name;
        int type, partnerbpp;
        std::vector<unsigned char> partner;
        std::vector<unsigned char> expected;
    } cases[] = {
        {"opaque decal", IMAGE_DECAL, 32, {200, 0, 50, 255}, {200, 0, 50}},
        {"half decal", IMAGE_DECAL, 32, {200, 0, 50, 128}, {150, 49, 74}},
        {"decal without alpha is ignored", IMAGE_DECAL, 24, {200, 0, 50}, {100, 100, 100}},
        {"facing normal keeps the colour", IMAGE_NORMAL, 24, {128, 128, 255}, {100, 100, 100}},
        {"tilted normal darkens", IMAGE_NORMALSOLO, 24, {0, 0, 191}, {49, 49, 49}},
        // regression: a normal facing away gave a negative shade that wrapped to a bright byte
        {"normal facing away stays black", IMAGE_NORMAL, 24, {0, 0, 64}, {0, 0, 0}},
        {"glow adds and saturates", IMAGE_GLOW, 24, {200, 100, 40}, {255, 150, 110}},
        {"specular takes no part", IMAGE_SPECULAR, 24, {0, 0, 0}, {100, 100, 100}},
    };
    // Scales the glow per channel: 100 + 200 * 1 is held at 255, 100 + 100 * 0.5 gives 150 and 100
    // + 40 * 0.25 gives 110.
    const float glow[3] = {1.0f, 0.5f, 0.25f};
    for(auto &c : cases)
    {
        imagedata *base = newimage(2, 2, 24);
        memset(base->pixels, 100, 12);
        imagedata *partner = newimage(1, 1, c.partnerbpp);
        memcpy(partner->pixels, c.partner.data(), c.partner.size());
        foldintoprimary(base, partner, c.type, glow);
        for(int i = 0; i < 4; i++)   // the 1 x 1 partner repeats over the base
            EXPECT_EQ(std::vector<unsigned char>(base->pixels + i * 3, base->pixels + i * 3 + 3), c.expected) << c.name;
        freeimage(base);
        freeimage(partner);
    }
}

TEST(Folding, PartnerSizeMustDivideThePrimary)
{
    imagedata *base = newimage(3, 2, 24);
    memset(base->pixels, 100, 18);
    imagedata *decal = newimage(2, 2, 32);
    memset(decal->pixels, 255, 16);
    // The base width 3 is no multiple of 2, so the fold leaves it alone; the opaque white decal
    // would otherwise have made this pixel 255.
    foldintoprimary(base, decal, IMAGE_DECAL, nullptr);
    EXPECT_EQ(base->pixels[0], 100);
    freeimage(decal);
    freeimage(base);
}

TEST(Folding, AlphaFromSpecularOrHeight)
{
    // Specular alpha is the mean of the partner's channels, 60 here; height takes the first
    // channel, 30; -1 marks a type that adds no alpha.
    struct { int type; int expectedalpha; int bpp; } cases[] = {
        {IMAGE_SPECULAR, (30 + 60 + 90) / 3, 3}, {IMAGE_HEIGHT, 30, 3}, {IMAGE_DECAL, -1, 3}};
    for(auto &c : cases)
    {
        imagedata *base = newimage(2, 1, 24);
        memset(base->pixels, 7, 6);
        imagedata *partner = newimage(1, 1, 24);
        partner->pixels[0] = 30, partner->pixels[1] = 60, partner->pixels[2] = 90;
        // The returned image replaces base, since a 24-bit one has no room for alpha; the caller
        // frees the result and the partner.
        base = foldintoalpha(base, partner, c.type);
        if(c.expectedalpha < 0) EXPECT_EQ(base->bpp, 24);
        else
        {
            ASSERT_EQ(base->bpp, 32);
            EXPECT_EQ(base->pixels[0], 7);
            EXPECT_EQ(base->pixels[3], c.expectedalpha);
            EXPECT_EQ(base->pixels[7], c.expectedalpha);
        }
        freeimage(base);
        freeimage(partner);
    }
}

}
