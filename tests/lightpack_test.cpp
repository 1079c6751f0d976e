// The rectangle packer, pages and their sharing, the fixed-function
// conversion, the BMP dump and the full-bright switch.
#include <SDL.h>

#include <sys/stat.h>

#include <set>

#include "support/mapfixture.h"
#include "engine/world/mapfile.h"
#include "command.h"

namespace {

// The packing code takes the current lightmap from globals, which the lightmap helper fills before
// each store.
struct LightPackTest : MapTest
{
    void TearDown() override
    {
        // Both flags outlive a test and would change how later ones light entities or accept
        // commands.
        fullbright = 0;
        editactive = false;
        MapTest::TearDown();
    }
    // Makes the current lightmap w x h of one colour (directions flat).
    void lightmap(int w, int h, unsigned char r, unsigned char g = 0, unsigned char b = 0)
    {
        lightmapwidth = w;
        lightmapheight = h;
        for(int i = 0; i < w * h; i++)
        {
            // Lumels are packed in rows of w, three bytes each, not in rows of the page width.
            unsigned char *p = lightmaplumels + i * 3;
            p[0] = r; p[1] = g; p[2] = b;
            unsigned char *d = lightmapdirections + i * 3;
            // Three different values let a test tell which direction component it reads back.
            d[0] = 10; d[1] = 20; d[2] = 30;
        }
    }
};

// One insert: the size asked for and the position expected.
struct placement
{
    unsigned short w, h, x, y;
};

TEST(PackingNode, PlacesRectanglesByTheSplitRule)
{
    packingnode root;
    root.available = lightmapsize;
    // The sizes add up to one 512 x 512 page: 128 + 128 + 256 across the top, 128 + 50 + 334 down
    // the left column, and 100 + 412 by 128 + 384 for the rest.
    const placement table[] = {
        {128, 128, 0, 0}, {128, 128, 128, 0}, {256, 128, 256, 0},   // the top row fills from the left
        {100, 50, 0, 128},                                          // then the room below
        {100, 334, 0, 178},                                         // finishing that column exactly
        {412, 384, 100, 128},                                       // and the rest of the page
    };
    for(const placement &p : table)
    {
        // 999 lies off the page, so a position that insert failed to set can't match the table.
        unsigned short x = 999, y = 999;
        ASSERT_TRUE(root.insert(x, y, p.w, p.h)) << p.w << "x" << p.h;
        EXPECT_EQ(x, p.x) << p.w << "x" << p.h;
        EXPECT_EQ(y, p.y) << p.w << "x" << p.h;
    }
    unsigned short x, y;
    // With every lumel taken, available is 0 and even a 1 x 1 request is refused.
    EXPECT_EQ(root.available, 0);
    EXPECT_FALSE(root.insert(x, y, 1, 1));
    EXPECT_EQ(root.children[0], nullptr);   // a full node drops its tree
    root.clear();
}

TEST_F(LightPackTest, AFullPageSendsTheNextLightmapToANewPage)
{
    // A 512 page holds 4 x 4 lightmaps of 128, so the seventeenth needs another page.
    lightmap(128, 128, 50);
    facesurface s = {};
    std::set<int> cells;
    for(int i = 0; i < 16; i++)
    {
        storelightmap(false, s);
        EXPECT_EQ(s.lmid, 6);
        // Neither remainder can be negative, so a sum of 0 means both x and y are multiples of
        // 128.
        EXPECT_EQ(s.x % 128 + s.y % 128, 0);
        // Numbers the cells 0 to 15 by row and column; 16 different numbers mean that no two
        // lightmaps overlap.
        cells.insert(s.y / 128 * 4 + s.x / 128);
    }
    EXPECT_EQ(cells.size(), 16u);
    storelightmap(false, s);
    // Page ids start at 6, so lmid 7 is lightmappages[1].
    EXPECT_EQ(s.lmid, 7);
    ASSERT_EQ(lightmappages.length(), 2);
    EXPECT_EQ(lightmappages[0].lightmaps, 16);
    EXPECT_EQ(lightmappages[0].lumels, 262144);
    EXPECT_EQ(lightmappages[0].pixels[(300 * 512 + 300) * 3], 50);
}

TEST_F(LightPackTest, IdenticalSmallLightmapsAreSharedLargerOnesAreNot)
{
    facesurface a = {}, b = {}, c = {};
    lightmap(2, 2, 90, 40, 7);
    storelightmap(false, a);
    // Differs from the first by one in red, which is enough to get its own place. Stored in
    // between, it also shows that sharing looks further back than the latest lightmap.
    lightmap(2, 2, 91, 40, 7);
    storelightmap(false, c);
    lightmap(2, 2, 90, 40, 7);
    storelightmap(false, b);
    EXPECT_EQ(a.lmid, b.lmid);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_FALSE(c.x == a.x && c.y == a.y);

    lightmap(4, 4, 90);
    storelightmap(false, a);
    storelightmap(false, b);
    EXPECT_FALSE(a.x == b.x && a.y == b.y);
    // Two different 2 x 2 lightmaps and two equal 4 x 4 ones; the shared store adds nothing to the
    // count.
    EXPECT_EQ(lightmappages[0].lightmaps, 4);

    closelightmappages();   // closed pages share nothing and take nothing
    // The same lumels already lie on the first page, but that page is closed, so a new one is
    // opened.
    lightmap(2, 2, 90, 40, 7);
    storelightmap(false, b);
    EXPECT_EQ(b.lmid, 7);
}

TEST_F(LightPackTest, NormalMappedLightmapsFillAPairOfPagesAtTheSamePlace)
{
    facesurface plain = {}, mapped = {};
    lightmap(3, 5, 200);
    storelightmap(true, mapped);
    EXPECT_EQ(mapped.lmid, 6);
    lightmap(8, 8, 100);
    storelightmap(false, plain);
    // The pair took ids 6 and 7. The plain lightmap gets a page of its own type even though the
    // pair has room left.
    EXPECT_EQ(plain.lmid, 8);
    ASSERT_EQ(lightmappages.length(), 3);
    EXPECT_EQ(lightmappages[0].type, 1);
    EXPECT_EQ(lightmappages[1].type, 2);
    EXPECT_EQ(lightmappages[2].type, 0);
    // The last lumel of the 3 x 5 lightmap, column 2 and row 4. Adding 2 to it reads the z of the
    // direction, which the helper set to 30.
    int at = ((mapped.y + 4) * 512 + mapped.x + 2) * 3;
    EXPECT_EQ(lightmappages[0].pixels[at], 200);
    EXPECT_EQ(lightmappages[1].pixels[at + 2], 30);
    EXPECT_EQ(lightmappages[1].lumels, 15);
}

TEST_F(LightPackTest, ConversionScalesByTheDirectionsZInIntegers)
{
    lightmap(4, 1, 200, 100, 10);
    facesurface s = {};
    storelightmap(true, s);
    unsigned char *dirs = lightmappages[1].pixels;
    const unsigned char zs[4] = {255, 191, 128, 0};
    // Only z is overwritten, directly in the stored direction page, before the first conversion
    // reads it.
    for(int i = 0; i < 4; i++) dirs[(s.y * 512 + s.x + i) * 3 + 2] = zs[i];
    const unsigned char *out = convertedpage(0);
    // At z 255 the colour is kept; 191 is about halfway between 128 and 255, so 200 becomes 99 and
    // 100 becomes 49, with the fraction dropped. Results under 25 are raised to 25, as the blue 10
    // and all channels at z 128 and 0 show.
    const unsigned char expected[4][3] = {{200, 100, 25}, {99, 49, 25}, {25, 25, 25}, {25, 25, 25}};
    for(int i = 0; i < 4; i++)
        for(int c = 0; c < 3; c++) EXPECT_EQ(out[(s.y * 512 + s.x + i) * 3 + c], expected[i][c]) << i << " " << c;
    EXPECT_EQ(convertedpage(0), out);   // made once
    // A direction page has no converted copy; its own pixels come back.
    EXPECT_EQ(convertedpage(1), lightmappages[1].pixels);
}

TEST_F(LightPackTest, DumpWritesOneBitmapAPageBottomUp)
{
    // With no pages the dump must write no file, so this runs before anything is stored.
    runscript("dumplms");
    struct stat st;
    EXPECT_NE(stat("lightmap_test_0.bmp", &st), 0);

    lightmap(1, 1, 0);
    facesurface s = {};
    storelightmap(false, s);
    // First lumel of the page's last row. It comes back as the first pixel of the loaded image, so
    // page row 0 is at the bottom of the picture.
    lightmappages[0].pixels[511 * 512 * 3] = 11;
    lightmappages[0].pixels[511 * 512 * 3 + 1] = 22;
    lightmappages[0].pixels[511 * 512 * 3 + 2] = 33;
    runscript("dumplms");
    SDL_Surface *image = SDL_LoadBMP("lightmap_test_0.bmp");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->w, 512);
    EXPECT_EQ(image->h, 512);
    Uint8 r, g, b;
    // Reads four bytes and masks off the one that belongs to the next 24-bit pixel.
    SDL_GetRGB(*reinterpret_cast<Uint32 *>(static_cast<unsigned char *>(image->pixels)) & 0xFFFFFF, image->format, &r,
               &g, &b);
    EXPECT_EQ(r, 11);
    EXPECT_EQ(g, 22);
    EXPECT_EQ(b, 33);
    SDL_FreeSurface(image);
}

TEST_F(LightPackTest, FullbrightIsRefusedOutsideEditModeAndRelightsOtherwise)
{
    newworld(1024, emptyedges);
    // Pure blue with radius 0, which means unlimited reach, so red on the item shows only the
    // minimum of 0.4.
    ents.add(ENT_LIGHT, 500, 500, 600, 0, 0, 0, 255);
    int item = ents.add(ENT_PLAYERSTART, 500, 500, 500);
    // The refused command puts the variable back to 0 but still relights the entities.
    runscript("fullbright 1");
    EXPECT_EQ(fullbright, 0);
    EXPECT_EQ(takeconsole().back(), "operation only allowed in edit mode");
    EXPECT_FLOAT_EQ(ents.ents[item]->lightcolour.z, 1.0f);   // relit by the baked light
    EXPECT_FLOAT_EQ(ents.ents[item]->lightcolour.x, 0.4f);

    editactive = true;
    runscript("fullbright 1");
    EXPECT_EQ(fullbright, 1);
    // Red rises to 1.0 although the light is blue, so the lights are not consulted; the direction
    // points straight up.
    EXPECT_FLOAT_EQ(ents.ents[item]->lightcolour.x, 1.0f);
    EXPECT_FLOAT_EQ(ents.ents[item]->lightdirection.z, 1.0f);
    // Switching back relights at once, and red returns to its minimum.
    runscript("fullbright 0");
    EXPECT_FLOAT_EQ(ents.ents[item]->lightcolour.x, 0.4f);
}

} // namespace
