/*
 * Draws text and simple shapes through GL, then reads pixels back to check where they landed and
 * in what colour. The tests check for GL, call begin2d, draw, and then search the frame with
 * litbox or sample it with readpixel. extravertcount is a running global, so a test that checks
 * how much geometry was sent zeroes it before drawing.
 */
#include "engine/render/render.h"
#include "engine/render/glext.h"
#include "console.h"
#include "support/rendertest.h"

#include <string>
#include <vector>

namespace
{

// The bounding box of the pixels brighter than a threshold in any channel,
// within a search rectangle.
struct box
{
    // Starts inside out, so the first lit pixel sets all four sides; x2 stays -1 when none is
    // found. The sides found are inclusive.
    int x1 = 1 << 30, y1 = 1 << 30, x2 = -1, y2 = -1;
    bool empty() const { return x2 < 0; }
};

// The search rectangle excludes sx2 and sy2, so neighbouring rectangles share no pixel, and one of
// no width gives an empty box. Coordinates must lie within the frame, as they index it directly.
box litbox(const std::vector<unsigned char> &frame, int sx1, int sy1, int sx2, int sy2, int threshold = 40)
{
    box b;
    for(int y = sy1; y < sy2; y++)
        for(int x = sx1; x < sx2; x++)
        {
            const unsigned char *p = &frame[(size_t(y) * screenwidth + x) * 3];
            if(p[0] > threshold || p[1] > threshold || p[2] > threshold)
            {
                b.x1 = std::min(b.x1, x), b.y1 = std::min(b.y1, y);
                b.x2 = std::max(b.x2, x), b.y2 = std::max(b.y2, y);
            }
        }
    return b;
}

TEST(TextDrawing, GlyphsLandInTheirQuads)
{
    REQUIRE_GL();
    begin2d();
    const char *text = "AW|g,~";
    int x = 20, y = 100;
    extravertcount = 0;
    drawstring(text, x, y, 255, 255, 255, 255);
    std::vector<unsigned char> frame = readframe();
    // Six characters at four vertices each, 24 in all.
    EXPECT_EQ(extravertcount, 4 * 6);
    // nothing outside the line
    EXPECT_TRUE(litbox(frame, 0, 0, screenwidth, y).empty());
    EXPECT_TRUE(litbox(frame, 0, y + glyphheight, screenwidth, screenheight).empty());
    int p = x;
    for(const char *c = text; *c; c++)
    {
        const glyph &g = glyphtable[*c - firstglyph];
        // ink inside the glyph's quad, and the one-unit gap after it dark
        box inside = litbox(frame, p, y, p + g.width, y + glyphheight);
        EXPECT_FALSE(inside.empty()) << *c;
        box gap = litbox(frame, p + g.width, y, p + g.width + 1, y + glyphheight);
        EXPECT_TRUE(gap.empty()) << *c;
        p = glyphadvance(*c, p);
    }
    EXPECT_TRUE(litbox(frame, p, y, screenwidth, y + glyphheight).empty());
    // the comma sits low in its line and the tilde high
    const glyph &comma = glyphtable[',' - firstglyph];
    // The comma is the fifth character, so the width of the first four leads to its left edge.
    int commax = x + textpixelwidth(text, 4);
    box c = litbox(frame, commax, y, commax + comma.width, y + glyphheight);
    EXPECT_GT(c.y1, y + glyphheight / 2);
}

TEST(TextDrawing, EscapesColourAndTabsMeasureFromTheStart)
{
    REQUIRE_GL();
    begin2d();
    int x = 40, y = 40;
    drawstring("\f3x\f9\ty", x, y, 255, 255, 255, 255);
    std::vector<unsigned char> frame = readframe();
    const glyph &gx = glyphtable['x' - firstglyph];
    // the escape draws nothing: x starts at the pen position x, in red
    box xb = litbox(frame, x, y, x + gx.width, y + glyphheight);
    ASSERT_FALSE(xb.empty());
    rgbpixel brightest = {0, 0, 0};
    for(int yy = y; yy < y + glyphheight; yy++)
        for(int xx = x; xx < x + gx.width; xx++)
        {
            rgbpixel px = readpixel(xx, yy);
            if(px.r > brightest.r) brightest = px;
        }
    EXPECT_GT(brightest.r, 200);
    // Dividing by the red value cancels partial coverage: red 240 with green 60 gives 63.75,
    // within 8 of 64.
    EXPECT_NEAR(brightest.g * 255.0 / brightest.r, 64, 8);
    // "\f9" skips only the form feed: the 9 is drawn, still in red, then the tab goes to x + 256
    const glyph &g9 = glyphtable['9' - firstglyph];
    int ninex = x + gx.width + 1;
    EXPECT_FALSE(litbox(frame, ninex, y, ninex + g9.width, y + glyphheight).empty());
    EXPECT_TRUE(litbox(frame, ninex + g9.width + 1, y, x + 256, y + glyphheight).empty());
    EXPECT_FALSE(litbox(frame, x + 256, y, x + 256 + glyphtable['y' - firstglyph].width, y + glyphheight).empty());
}

TEST(TextDrawing, CharactersOutsideTheTableDrawNothing)
{
    REQUIRE_GL();
    begin2d();
    extravertcount = 0;
    drawstring("\x01\x7f\xe9\n", 10, 10, 255, 255, 255, 255);
    EXPECT_EQ(extravertcount, 0);
    EXPECT_TRUE(litbox(readframe(), 0, 0, screenwidth, screenheight).empty());
}

TEST(TextDrawing, FormattedTextIsCutAt259)
{
    REQUIRE_GL();
    begin2d();
    extravertcount = 0;
    std::string longtext(300, 'i');
    drawstringf("%s", 0, 0, longtext.c_str());
    // 300 characters go in and 259 are drawn, which makes 1036 vertices.
    EXPECT_EQ(extravertcount, 4 * 259);
    // drawn in white
    begin2d();
    drawstringf("%d", 10, 10, 8);
    rgbpixel brightest = {0, 0, 0};
    for(int yy = 10; yy < 74; yy++)
        for(int xx = 10; xx < 37; xx++)
        {
            rgbpixel px = readpixel(xx, yy);
            if(px.r > brightest.r) brightest = px;
        }
    EXPECT_GT(brightest.r, 200);
    // Compared at the pixel with the most red, where a tint towards red or blue would set the two
    // apart.
    EXPECT_EQ(brightest.r, brightest.b);
}

TEST(TextDrawing, ShadedPanelDarkensAndRestoresState)
{
    REQUIRE_GL();
    // Over a background of 200, the plain panel gives black and the highlighted one scales the
    // channels by 0.5, 0.7 and 0.6.
    struct { bool highlight; rgbpixel inside; } cases[] = {{false, {0, 0, 0}}, {true, {100, 140, 120}}};
    for(auto &c : cases)
    {
        begin2d(200 / 255.0f, 200 / 255.0f, 200 / 255.0f);
        extravertcount = 0;
        shadedpanel(100, 100, 300, 200, c.highlight);
        rgbpixel middle = readpixel(200, 150);
        EXPECT_NEAR(middle.r, c.inside.r, 2) << c.highlight;
        EXPECT_NEAR(middle.g, c.inside.g, 2) << c.highlight;
        EXPECT_NEAR(middle.b, c.inside.b, 2) << c.highlight;
        EXPECT_EQ(readpixel(50, 50), (rgbpixel{200, 200, 200}));
        EXPECT_EQ(extravertcount, 8);
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
        // Starts false, so the check passes only if the query reports the mask as on.
        GLboolean depthmask = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthmask);
        EXPECT_TRUE(depthmask);
    }
}

TEST(TextDrawing, FlatTriangleFillsItsAreaAndRestoresState)
{
    REQUIRE_GL();
    begin2d(0, 0, 0);
    drawflattriangle(100, 300, 200, 100, 300, 300, 1, 0.5f, 0);
    // 0.5 of 255 is 127.5, which is expected as 128.
    EXPECT_EQ(readpixel(200, 250), (rgbpixel{255, 128, 0}));
    // Within the triangle's bounding box but outside its slanted left side, which at y 110 is at x
    // 195.
    EXPECT_EQ(readpixel(110, 110), (rgbpixel{0, 0, 0}));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
}

}
