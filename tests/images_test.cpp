/*
 * Checks the image code that runs before any GL upload: surfaces of varied layouts are normalised
 * to packed RGB or RGBA, then rotated, mirrored and shifted, loaded from files or texture slots,
 * and kept in a store by key. Most tests use images whose bytes encode their own coordinates, so a
 * moved pixel tells where it came from. The transforms may return the image they were given or a
 * replacement, so callers carry on with the returned pointer and free just that one.
 */
#include "engine/render/render.h"
#include "support/rendertest.h"

#include <SDL.h>

#include <vector>

namespace
{

// Copies rowbytes() * height bytes, so any padding left in an image's rows would show up as a
// mismatch.
std::vector<unsigned char> pixelsof(const imagedata *image)
{
    return std::vector<unsigned char>(image->pixels, image->pixels + size_t(image->rowbytes()) * image->height);
}

// An image whose pixel (x, y) holds (x, y, 10 * x + y): every position is told apart.
imagedata *positionimage(int w, int h, int bpp)
{
    imagedata *image = newimage(w, h, bpp);
    for(int y = 0; y < h; y++)
        for(int x = 0; x < w; x++)
        {
            // The stride is 3 or 4 bytes, without row padding. The third channel stays unique as
            // long as the height is at most 10 and the values fit a byte.
            unsigned char *p = image->pixels + (y * w + x) * (bpp / 8);
            p[0] = (unsigned char)x;
            p[1] = (unsigned char)y;
            p[2] = (unsigned char)(10 * x + y);
            if(bpp == 32) p[3] = 200;
        }
    return image;
}

TEST(Normalise, HonoursPitchMasksAndDepth)
{
    // two pixels a row, rows padded to 8 bytes; the bytes of each layout
    // describe the pixels (1, 2, 3) and (4, 5, 6) in its own order
    struct
    {
        const char *name;
        // The fields are width, height, pitch, bytes per pixel, then the red, green, blue and
        // alpha masks. A mask applies to the pixel read as a little-endian word, so 0xFF0000 picks
        // the third byte.
        surfacelayout layout;
        std::vector<unsigned char> bytes;
        std::vector<unsigned char> expected;
    } cases[] = {
        {"24-bit BGR as SDL_image gives BMP and TGA",
         {2, 2, 8, 3, 0xFF0000, 0x00FF00, 0x0000FF, 0},
         {3, 2, 1, 6, 5, 4, 0xEE, 0xEE, 3, 2, 1, 6, 5, 4, 0xEE, 0xEE},
         {1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6}},
        {"24-bit RGB",
         {2, 1, 8, 3, 0x0000FF, 0x00FF00, 0xFF0000, 0},
         {1, 2, 3, 4, 5, 6, 0xEE, 0xEE},
         {1, 2, 3, 4, 5, 6}},
        {"32-bit ARGB words",
         {1, 1, 4, 4, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
         {3, 2, 1, 9},
         {1, 2, 3, 9}},
        {"32-bit without alpha is opaque",
         {1, 1, 4, 4, 0x000000FF, 0x0000FF00, 0x00FF0000, 0},
         {1, 2, 3, 0x55},
         {1, 2, 3, 255}},
        {"a 4-bit channel is widened to the full byte",
         {1, 1, 4, 4, 0xF, 0xF0, 0xF00, 0xF000},
         {0xFF, 0x07, 0, 0},
         {255, 255, 119, 0}},
    };
    for(auto &c : cases)
    {
        // In the 4-bit case the bytes FF 07 form the word 0x07FF: red and green are 15 and widen
        // to 255, blue is 7 and becomes 7 * 17 = 119, and alpha is 0.
        imagedata *image = normalisepixels(c.layout, c.bytes.data(), c.bytes.size());
        ASSERT_NE(image, nullptr) << c.name;
        EXPECT_EQ(image->bpp, c.layout.bytesperpixel * 8) << c.name;
        EXPECT_EQ(pixelsof(image), c.expected) << c.name;
        freeimage(image);
    }
}

// Each layout breaks one rule. A pitch of 11 is below the 4 * 3 = 12 bytes of a row, and 35 bytes
// fall one short of three rows of 12. The oversized width has a matching pitch, so that its size
// is what gets it refused.
TEST(Normalise, RefusesWhatItCannotRead)
{
    unsigned char bytes[64] = {};
    struct { surfacelayout layout; size_t size; const char *reason; } cases[] = {
        {{2, 2, 2, 1, 0xE0, 0x1C, 0x03, 0}, sizeof(bytes), "depth"},
        {{2, 2, 4, 2, 0xF800, 0x7E0, 0x1F, 0}, sizeof(bytes), "depth"},
        {{0, 2, 8, 3, 0xFF, 0xFF00, 0xFF0000, 0}, sizeof(bytes), "size"},
        {{2, -1, 8, 3, 0xFF, 0xFF00, 0xFF0000, 0}, sizeof(bytes), "size"},
        {{maximagesize + 1, 1, 3 * (maximagesize + 1), 3, 0xFF, 0xFF00, 0xFF0000, 0}, sizeof(bytes), "size"},
        {{4, 2, 11, 3, 0xFF, 0xFF00, 0xFF0000, 0}, sizeof(bytes), "pitch"},
        {{4, 3, 12, 3, 0xFF, 0xFF00, 0xFF0000, 0}, 35, "truncated"},
        // the last row needs only its pixels, not the whole pitch
        {{2, 2, 40, 4, 0xFF, 0xFF00, 0xFF0000, 0}, 47, "truncated"},
    };
    for(auto &c : cases)
    {
        // The reason is an optional output; the accepted call below leaves it out.
        const char *reason = nullptr;
        EXPECT_EQ(normalisepixels(c.layout, bytes, c.size, &reason), nullptr) << c.reason;
        EXPECT_STREQ(reason, c.reason);
    }
    // One full pitch of 40 plus 2 * 4 bytes of the last row makes 48, the smallest size accepted
    // for this layout.
    surfacelayout exact = {2, 2, 40, 4, 0xFF, 0xFF00, 0xFF0000, 0};
    imagedata *image = normalisepixels(exact, bytes, 48);
    EXPECT_NE(image, nullptr);
    freeimage(image);
}

// Codes 1 and 3 are quarter turns and swap width and height, 2 is a half turn, 4 mirrors left to
// right and 5 top to bottom.
TEST(ImageTransforms, Rotations)
{
    // 4 x 2 source: results listed as the x, y of the source pixel at each destination, rows from the top
    struct { int code; int w, h; std::vector<int> from; } cases[] = {
        {1, 2, 4, {0, 1, 0, 0, 1, 1, 1, 0, 2, 1, 2, 0, 3, 1, 3, 0}},   // clockwise: top row = left column bottom-up
        {2, 4, 2, {3, 1, 2, 1, 1, 1, 0, 1, 3, 0, 2, 0, 1, 0, 0, 0}},
        {3, 2, 4, {3, 0, 3, 1, 2, 0, 2, 1, 1, 0, 1, 1, 0, 0, 0, 1}},
        {4, 4, 2, {3, 0, 2, 0, 1, 0, 0, 0, 3, 1, 2, 1, 1, 1, 0, 1}},
        {5, 4, 2, {0, 1, 1, 1, 2, 1, 3, 1, 0, 0, 1, 0, 2, 0, 3, 0}},
    };
    for(auto &c : cases)
    {
        // The source is handed over: the test keeps no pointer to it and frees just the result.
        imagedata *image = rotateimage(positionimage(4, 2, 24), c.code, IMAGE_PRIMARY);
        ASSERT_EQ(image->width, c.w) << c.code;
        ASSERT_EQ(image->height, c.h) << c.code;
        for(int i = 0; i < c.w * c.h; i++)
        {
            // Channel 0 of a pixel holds its source x and channel 1 its source y, so both can be
            // compared with the listed pair.
            EXPECT_EQ(image->pixels[i * 3], c.from[i * 2]) << "code " << c.code << " pixel " << i;
            EXPECT_EQ(image->pixels[i * 3 + 1], c.from[i * 2 + 1]) << "code " << c.code << " pixel " << i;
        }
        freeimage(image);
    }
    imagedata *same = positionimage(4, 2, 24);
    // Codes that turn nothing return the same image rather than a copy, so it is freed once.
    EXPECT_EQ(rotateimage(same, 6, IMAGE_PRIMARY), same);
    EXPECT_EQ(rotateimage(same, 0, IMAGE_PRIMARY), same);
    freeimage(same);
}

// Turning a normal map must turn the stored vectors as well as move the pixels, or the lighting
// would follow the old orientation. Inverting a component maps v to 255 - v; the third channel
// points out of the surface and stays as it is. With a single pixel there is nothing to move, so
// just the vector change shows.
TEST(ImageTransforms, NormalMapsTurnTheirVectors)
{
    struct { int code; int type; unsigned char expected[3]; } cases[] = {
        {4, IMAGE_NORMAL, {255 - 10, 20, 30}},        // mirror: x inverted
        {1, IMAGE_NORMAL, {255 - 20, 10, 30}},        // flip y, then swap
        {2, IMAGE_NORMALSOLO, {255 - 10, 255 - 20, 30}},
        {4, IMAGE_DECAL, {10, 20, 30}},               // other types keep their bytes
    };
    for(auto &c : cases)
    {
        imagedata *image = newimage(1, 1, 24);
        image->pixels[0] = 10, image->pixels[1] = 20, image->pixels[2] = 30;
        image = rotateimage(image, c.code, c.type);
        EXPECT_EQ(std::vector<unsigned char>(image->pixels, image->pixels + 3),
                  std::vector<unsigned char>(c.expected, c.expected + 3)) << c.code;
        freeimage(image);
    }
}

TEST(ImageTransforms, Shifts)
{
    imagedata *image = positionimage(3, 2, 32);
    // Offsets wrap around, negative ones too: -3 on a width of 3 is a whole turn, and the same
    // image comes back.
    EXPECT_EQ(shiftimage(image, -3, 0), image);
    EXPECT_EQ(shiftimage(image, 3, 2), image);        // whole turns move nothing
    image = shiftimage(image, 3 + 1, 0);
    // source (c, r) lands at (c + 1 mod 3, r): the first column now holds source column 2
    EXPECT_EQ(image->pixels[0], 2);
    // At 4 bytes a pixel, index 4 is the x of the second pixel, which came from source column 0.
    EXPECT_EQ(image->pixels[4], 0);
    EXPECT_EQ(image->pixels[3], 200);                 // alpha travels along
    image = shiftimage(image, 0, 1);
    EXPECT_EQ(image->pixels[1], 1);                   // row 0 now holds source row 1
    EXPECT_EQ(image->pixels[0], 2);
    freeimage(image);
}

class ImageFiles : public testing::Test
{
protected:
    scratchfolder folder;
    // SDL_Init(0) starts no subsystem; reading and writing surfaces needs no video.
    void SetUp() override { SDL_Init(0); }
};

// The loader has to undo what the file formats do: the BMP's 9-byte rows are stored as 12, and
// blue precedes red. The 32-bit TGA must keep its alpha bytes 4 and 8.
TEST_F(ImageFiles, BMPAndTGALoadAsPackedRGB)
{
    // 3 pixels a row: SDL pads BMP rows to 12 bytes and keeps blue first
    std::vector<unsigned char> rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    writetestBMP("a.bmp", 3, 2, rgb);
    writetestTGA("a.tga", 3, 2, 24, rgb);
    std::vector<unsigned char> rgba = {1, 2, 3, 4, 5, 6, 7, 8};
    writetestTGA("b.tga", 2, 1, 32, rgba);
    for(const char *path : {"a.bmp", "a.tga"})
    {
        imagedata *image = loadtextureimage(path, nullptr, true);
        ASSERT_NE(image, nullptr) << path;
        EXPECT_EQ(image->bpp, 24);
        EXPECT_EQ(pixelsof(image), rgb) << path;
        freeimage(image);
    }
    imagedata *image = loadtextureimage("b.tga", nullptr, true);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->bpp, 32);
    EXPECT_EQ(pixelsof(image), rgba);
    freeimage(image);
}

TEST_F(ImageFiles, FailuresAndTheirMessages)
{
    // an 8-bit image is refused with its message even when no warning is asked for
    SDL_Surface *grey = SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 4, 8, 0, 0, 0, 0);
    ASSERT_EQ(SDL_SaveBMP(grey, "grey.bmp"), 0);
    SDL_FreeSurface(grey);
    // The warn flag governs the message for a file that cannot be loaded, not the one for a wrong
    // depth.
    struct { const char *path; bool warn; const char *output; } cases[] = {
        {"grey.bmp", false, "texture must be 24 or 32 bpp: grey.bmp\n"},
        {"missing.png", true, "could not load texture missing.png\n"},
        {"missing.png", false, ""},
    };
    for(auto &c : cases)
    {
        // The capture has to begin before the call, as the messages go to stdout; fetching the
        // text also ends it.
        testing::internal::CaptureStdout();
        EXPECT_EQ(loadtextureimage(c.path, nullptr, c.warn), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.path;
    }
}

TEST_F(ImageFiles, SlotImagesComeFromPackagesTurnedAndShifted)
{
    ASSERT_EQ(system("mkdir -p packages"), 0);
    std::vector<unsigned char> rgb;
    for(int y = 0; y < 2; y++)
        for(int x = 0; x < 4; x++) rgb.insert(rgb.end(), {(unsigned char)x, (unsigned char)y, 0});
    writetestTGA("packages/p.tga", 4, 2, 24, rgb);
    // With a null path the slot supplies the name, which is looked up under packages/. The zeroed
    // fields leave the other adjustments off.
    slotimage slot = {};
    copyfixed(slot.name, "p.tga");
    slot.rotation = 1;
    slot.xoffset = 1;
    imagedata *image = loadtextureimage(nullptr, &slot, true);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->width, 2);
    ASSERT_EQ(image->height, 4);
    // turned: top row = source left column bottom-up (0,1) (0,0); then shifted right by one
    EXPECT_EQ(image->pixels[0], 0);
    EXPECT_EQ(image->pixels[1], 0);
    EXPECT_EQ(image->pixels[3], 0);
    EXPECT_EQ(image->pixels[4], 1);
    freeimage(image);
}

TEST(TextureStore, SameKeySharesOneRecordAndWithoutGLUploadsNothing)
{
    // Without GL the store still keeps the records, with a GL name of 0.
    ASSERT_FALSE(glready);
    loadedtexture *first = storetexture("store/key", newimage(2, 2, 24), false, true);
    EXPECT_EQ(first->glname, 0u);
    EXPECT_STREQ(first->name, "store/key");
    loadedtexture *again = storetexture("store/key", newimage(4, 1, 32), true, false);
    // Storing again updates the shared record in place, so the first pointer now shows the new
    // size and depth.
    EXPECT_EQ(again, first);
    EXPECT_EQ(first->width, 4);
    EXPECT_EQ(first->bpp, 32);
    EXPECT_EQ(findtexture("store/key"), first);
    std::string longkey(300, 'k');
    // The name field is cut to 259 characters, while the lookup uses all 300; two long keys with
    // the same beginning therefore stay apart.
    EXPECT_EQ(strlen(storetexture(longkey.c_str(), newimage(1, 1, 24), false, false)->name), 259u);
    EXPECT_NE(findtexture(longkey.c_str()), nullptr);   // the key itself is kept whole
    // Emptying the store ends the use of the record pointers obtained above.
    releasetexturestore();
    EXPECT_EQ(findtexture("store/key"), nullptr);
}

}
