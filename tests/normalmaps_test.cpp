/*
 * Runs the console commands flipnormalmapy and mergenormalmaps on tiny pictures written into a
 * scratch folder. Each test writes its inputs, runs a script line and then checks the printed
 * text, the raw bytes of the resulting TGA or its pixels after loading it again. A successful flip
 * or merge prints nothing, so printed text stands for a refusal, which must leave the files as
 * they were.
 */
#include "engine/render/render.h"
#include "command.h"
#include "support/rendertest.h"

#include <SDL.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{

class NormalMaps : public testing::Test
{
protected:
    // The test framework builds a new fixture object for each test, so each one starts with a
    // folder of its own.
    scratchfolder folder;
    // No subsystem is started: reading and writing pictures in memory needs no video.
    void SetUp() override { SDL_Init(0); }
    static std::string run(const char *script)
    {
        testing::internal::CaptureStdout();
        runscript(script);
        return testing::internal::GetCapturedStdout();
    }
    // The 18 byte TGA header the command must write: type 2 is uncompressed colour, sizes are
    // stored low byte first, and a pixel has 24 bits. The last byte stays 0, which puts the first
    // row at the bottom.
    static std::string header(int w, int h)
    {
        std::string bytes(18, '\0');
        bytes[2] = 2;
        bytes[12] = char(w), bytes[13] = char(w >> 8), bytes[14] = char(h), bytes[15] = char(h >> 8);
        bytes[16] = 24;
        return bytes;
    }
};

TEST_F(NormalMaps, FlipWritesBlueInvertedGreenRed)
{
    writetestBMP("in.bmp", 2, 2, std::vector<unsigned char>{10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30});
    EXPECT_EQ(run("flipnormalmapy out.tga in.bmp"), "");
    std::string expected = header(2, 2);
    // Pixel (10, 20, 30) is stored blue first with green inverted: 30, 255 - 20 = 235, 10.
    for(int i = 0; i < 4; i++) expected += std::string{char(30), char(235), char(10)};
    EXPECT_EQ(filebytes("out.tga"), expected);
}

TEST_F(NormalMaps, FlipWritesRowsBottomFirst)
{
    // a 3 x 2 TGA (rows padded by nothing) with a different pixel at the top left
    std::vector<unsigned char> rgb(18, 0);
    // Only the top left pixel is red, so rows written in the wrong order would show it at the
    // start of the second row, index 3 * 3.
    rgb[0] = 255;
    writetestTGA("in.tga", 3, 2, 24, rgb);
    run("flipnormalmapy out.tga in.tga");
    std::string bytes = filebytes("out.tga");
    ASSERT_EQ(bytes.size(), 18u + 18u);
    // the written file is itself a picture of the flipped map
    imagedata *back = loadimagefile("out.tga");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->pixels[0], 255);
    EXPECT_EQ(back->pixels[1], 255);
    EXPECT_EQ(back->pixels[3 * 3 + 1], 255);
    EXPECT_EQ(back->pixels[3 * 3], 0);
    freeimage(back);
}

TEST_F(NormalMaps, MergeOfFlatMapsAndTheByteOrder)
{
    std::vector<unsigned char> flat;
    for(int i = 0; i < 4; i++) flat.insert(flat.end(), {128, 128, 255});
    writetestBMP("a.bmp", 2, 2, flat);
    writetestTGA("b.tga", 2, 2, 24, flat);
    // The result replaces the second file, and the extra argument has no effect.
    EXPECT_EQ(run("mergenormalmaps a.bmp b.tga ignored"), "");
    // Byte 128 maps to 0.0039. After normalizing, the values fall just short of 128 and 255 and
    // are cut down, not rounded, hence 127 and 254.
    imagedata *merged = loadimagefile("b.tga");
    ASSERT_NE(merged, nullptr);
    // regression: the TGA held red and blue swapped
    for(int i = 0; i < 4; i++)
        EXPECT_EQ(std::vector<unsigned char>(merged->pixels + i * 3, merged->pixels + i * 3 + 3),
                  (std::vector<unsigned char>{127, 127, 254}));
    freeimage(merged);
    EXPECT_EQ(filebytes("b.tga").substr(18, 3), (std::string{char(254), char(127), char(127)}));
}

TEST_F(NormalMaps, MergeWeighsTheSecondMapTwice)
{
    writetestTGA("a.tga", 1, 1, 24, {255, 128, 128});   // pointing along +x
    writetestTGA("b.tga", 1, 1, 24, {128, 128, 255});   // pointing out
    run("mergenormalmaps a.tga b.tga");
    // The x part is 0.4493, and (0.4493 + 1) * 127.5 = 184.8 is cut to 184.
    imagedata *merged = loadimagefile("b.tga");
    ASSERT_NE(merged, nullptr);
    // normalize(2 * (0, 0, 1) + (1, 0, 0)), near (0.449, 0.005, 0.893) as bytes map to [-1, 1]
    EXPECT_EQ(merged->pixels[0], 184);
    EXPECT_EQ(merged->pixels[1], 128);
    EXPECT_EQ(merged->pixels[2], 241);
    freeimage(merged);
}

TEST_F(NormalMaps, RefusalsLeaveFilesAlone)
{
    writetestTGA("small.tga", 1, 1, 24, {1, 2, 3});
    writetestTGA("big.tga", 2, 1, 24, {1, 2, 3, 4, 5, 6});
    std::string before = filebytes("big.tga");
    // An 8 bit picture loads but has the wrong depth, which reaches a different refusal than a
    // file that isn't there.
    SDL_Surface *grey = SDL_CreateRGBSurface(SDL_SWSURFACE, 2, 2, 8, 0, 0, 0, 0);
    ASSERT_EQ(SDL_SaveBMP(grey, "grey.bmp"), 0);
    SDL_FreeSurface(grey);
    struct { const char *script; const char *output; } cases[] = {
        {"flipnormalmapy out.tga missing.png", "flipnormalmapy: could not load missing.png\n"},
        {"flipnormalmapy out.tga grey.bmp", "flipnormalmapy: cannot use grey.bmp (depth)\n"},
        {"mergenormalmaps small.tga big.tga", "mergenormalmaps: small.tga is 1x1 but big.tga is 2x1\n"},
        {"mergenormalmaps missing.png big.tga", "mergenormalmaps: could not load missing.png\n"},
        {"mergenormalmaps small.tga missing.png", "mergenormalmaps: could not load missing.png\n"},
        {"flipnormalmapy nofolder/out.tga small.tga", "flipnormalmapy: could not write nofolder/out.tga\n"},
    };
    for(auto &c : cases) EXPECT_EQ(run(c.script), c.output) << c.script;
    EXPECT_NE(access("out.tga", F_OK), 0);
    EXPECT_NE(access("missing.png", F_OK), 0);
    EXPECT_EQ(filebytes("big.tga"), before);
    // The refused merges must not leave a temporary file beside the target either.
    EXPECT_NE(access("big.tga.tmp", F_OK), 0);
}

}
