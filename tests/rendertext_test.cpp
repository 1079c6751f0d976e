/*
 * Checks how text is measured in pixels and how a window size maps to a virtual screen. Fixed
 * tables pin down the advance of single characters, the width of a text and the number of
 * characters that fit a limit, and tie them to the glyph table. The seeded test then steps through
 * random text with glyphadvance alone and demands the same results from textpixelwidth and
 * textfitcount, so it leans on the tab cases checked before it.
 */
#include "engine/render/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace
{

TEST(TextMeasures, PixelWidths)
{
    // An advance is the glyph's table width plus one: 'a' is 25 wide and moves 26. A tab after it
    // jumps to 256 and 'b' adds 29, giving 285. A negative n measures the whole text.
    struct { std::string text; int n, width; } cases[] = {
        {"A", -1, 34},
        {"Hi", -1, 43},
        {" ", -1, 32},
        {"", -1, 0},
        {"abc", 0, 0},
        {"abc", 1, 26},
        {"abc", 99, 26 + 29 + 25},     // the text ends at its terminator
        {"a\tb", 1, 26},
        {"a\tb", 2, 256},
        {"a\tb", -1, 285},
        {"\f3x", -1, 54},              // form feed 0, digit 27, x 27
        {"\n\x7f\xe9\x01", -1, 0},     // characters outside the table move nothing
        {"!~_`\\", -1, 13 + 35 + 32 + 19 + 22},
    };
    for(auto &c : cases) EXPECT_EQ(textpixelwidth(c.text.c_str(), c.n), c.width) << c.text << " n=" << c.n;
}

TEST(TextMeasures, TabAdvancesToNextMultipleOf256Above)
{
    // A tab that starts on a multiple of 256 still moves: 256 goes to 512.
    struct { int p, after; } cases[] = {{0, 256}, {255, 256}, {256, 512}, {300, 512}};
    for(auto c : cases) EXPECT_EQ(glyphadvance('\t', c.p), c.after) << c.p;
}

TEST(TextMeasures, FitCount)
{
    // The limit is inclusive: 'a' and 'b' need 26 + 29 = 55, so 54 fits one character and 55 fits
    // two.
    struct { std::string text; int limit, fits; } cases[] = {
        {"abc", 25, 0},
        {"abc", 26, 1},
        {"abc", 54, 1},
        {"abc", 55, 2},
        {"abc", 1000, 3},
        {"", 1000, 0},
        {"\n\xe9\n", 0, 3},           // zero advances fit any limit
        {"W\nW", 50, 2},
    };
    for(auto &c : cases) EXPECT_EQ(textfitcount(c.text.c_str(), c.limit), c.fits) << c.text << " limit " << c.limit;
}

TEST(TextMeasures, GlyphTableEntries)
{
    // spot checks across the seven image rows and the two out-of-order entries
    struct { char c; short x, y, width; } cases[] = {
        {'!', 7, 0, 12}, {'0', 462, 0, 27}, {'1', 0, 71, 25}, {'<', 455, 71, 33}, {'=', 0, 142, 34},
        {'F', 465, 142, 27}, {'G', 0, 213, 33}, {'Q', 472, 213, 36}, {'R', 0, 284, 34}, {'^', 439, 284, 36},
        {'_', 0, 355, 31}, {'`', 203, 213, 18}, {'a', 38, 355, 25}, {'o', 468, 355, 28}, {'p', 0, 426, 28},
        {'|', 496, 426, 13}, {'~', 419, 426, 34},
    };
    for(auto c : cases)
    {
        const glyph &g = glyphtable[c.c - firstglyph];
        EXPECT_EQ(g.x, c.x) << c.c;
        EXPECT_EQ(g.y, c.y) << c.c;
        EXPECT_EQ(g.width, c.width) << c.c;
    }
    // every cell lies inside the 512 by 512 image
    for(const glyph &g : glyphtable)
    {
        EXPECT_GE(g.x, 0);
        EXPECT_LE(g.x + g.width, fontimagesize);
        // Rows are 71 apart, so the seventh starts at 426 and ends at 497.
        EXPECT_LE(g.y + 71, fontimagesize);
    }
}

TEST(TextMeasures, VirtualScreenSize)
{
    // Both sides grow by one factor until they reach 640 by 480, fractions dropped: 400 by 100
    // needs 4.8 for its height and becomes 1920 by 480.
    struct { int w, h, vw, vh; } cases[] = {
        {800, 600, 800, 600}, {640, 480, 640, 480}, {320, 240, 640, 480}, {400, 100, 1920, 480},
        {300, 400, 640, 853}, {640, 479, 641, 480}, {0, 0, 640, 480}, {100, 0, 640, 480},
    };
    for(auto c : cases)
    {
        int w = c.w, h = c.h;
        virtualscreensize(w, h);
        EXPECT_EQ(w, c.vw) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.vh) << c.w << "x" << c.h;
    }
}

// The table-driven measures against the character classes applied one by
// one, on seeded text with tabs, spaces, escapes and bytes above 127, at
// every kind of limit (none fits, some fit, all fit, negative).
TEST(TextMeasures, MatchTheClassesOnSeededText)
{
    std::mt19937 random(99);
    const char extras[] = {'\t', ' ', '\f', '\n', char(0x7f), char(0xe9), char(0x80)};
    for(int round = 0; round < 2000; round++)
    {
        std::string text;
        int length = int(random() % 300);
        for(int i = 0; i < length; i++)
            text += random() % 6 ? char('!' + random() % 94) : extras[random() % sizeof(extras)];
        int limit = int(random() % 9000) - 100;
        int p = 0, fits = 0, n = int(random() % 320) - 10, width = 0;
        bool stopped = false;
        for(int i = 0; i < length; i++)
        {
            // The cast makes bytes above 127 negative whether plain char is signed or not.
            p = glyphadvance(static_cast<signed char>(text[i]), p);
            if(!stopped && p > limit) stopped = true;
            // Once the limit is passed, later characters that move nothing no longer count.
            if(!stopped) fits = i + 1;
            if(i + 1 == (n < 0 ? length : std::min(n, length))) width = p;
        }
        if(n == 0 || length == 0) width = 0;
        ASSERT_EQ(textfitcount(text.c_str(), limit), fits) << "round " << round << " limit " << limit;
        ASSERT_EQ(textpixelwidth(text.c_str(), n), width) << "round " << round << " n " << n;
    }
}

}
