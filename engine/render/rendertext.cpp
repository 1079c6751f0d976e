#include "engine/render/render.h"

#include <array>

// The cells of the 94 glyphs '!'..'~' in the 512 by 512 font image
// "data/newerchars.png": {left edge, top of the cell, width}, in pixels. The
// cells lie in seven rows at y = 0, 71, 142, 213, 284, 355 and 426.
constexpr glyph glyphtable[glyphcount] = {
    {7, 0, 12}, // !
    {26, 0, 19}, // "
    {52, 0, 35}, // #
    {94, 0, 27}, // $
    {128, 0, 50}, // %
    {185, 0, 38}, // &
    {230, 0, 9}, // quote
    {246, 0, 19}, // (
    {272, 0, 18}, // )
    {297, 0, 27}, // *
    {331, 0, 35}, // +
    {373, 0, 13}, // ,
    {393, 0, 17}, // -
    {417, 0, 11}, // .
    {435, 0, 20}, // /
    {462, 0, 27}, // 0
    {0, 71, 25}, // 1
    {32, 71, 27}, // 2
    {173, 71, 26}, // 3
    {206, 71, 28}, // 4
    {241, 71, 27}, // 5
    {275, 71, 28}, // 6
    {310, 71, 28}, // 7
    {345, 71, 27}, // 8
    {379, 71, 27}, // 9
    {413, 71, 13}, // :
    {433, 71, 15}, // ;
    {455, 71, 33}, // <
    {0, 142, 34}, // =
    {148, 142, 34}, // >
    {189, 142, 24}, // ?
    {220, 142, 46}, // @
    {273, 142, 33}, // A
    {313, 142, 30}, // B
    {350, 142, 31}, // C
    {388, 142, 35}, // D
    {430, 142, 28}, // E
    {465, 142, 27}, // F
    {0, 213, 33}, // G
    {40, 213, 32}, // H
    {79, 213, 18}, // I
    {104, 213, 19}, // J
    {130, 213, 32}, // K
    {169, 213, 27}, // L
    {310, 213, 37}, // M
    {354, 213, 32}, // N
    {393, 213, 36}, // O
    {436, 213, 29}, // P
    {472, 213, 36}, // Q
    {0, 284, 34}, // R
    {41, 284, 29}, // S
    {77, 284, 32}, // T
    {116, 284, 32}, // U
    {155, 284, 33}, // V
    {195, 284, 48}, // W
    {250, 284, 31}, // X
    {288, 284, 32}, // Y
    {327, 284, 29}, // Z
    {363, 284, 18}, // [
    {388, 284, 21}, // backslash
    {416, 284, 16}, // ]
    {439, 284, 36}, // ^
    {0, 355, 31}, // _
    {203, 213, 18}, // `
    {38, 355, 25}, // a
    {70, 355, 28}, // b
    {105, 355, 24}, // c
    {136, 355, 26}, // d
    {169, 355, 27}, // e
    {203, 355, 19}, // f
    {229, 355, 26}, // g
    {262, 355, 27}, // h
    {296, 355, 9}, // i
    {312, 355, 15}, // j
    {334, 355, 28}, // k
    {369, 355, 9}, // l
    {385, 355, 42}, // m
    {434, 355, 27}, // n
    {468, 355, 28}, // o
    {0, 426, 28}, // p
    {35, 426, 26}, // q
    {68, 426, 19}, // r
    {94, 426, 23}, // s
    {124, 426, 18}, // t
    {149, 426, 26}, // u
    {182, 426, 27}, // v
    {216, 426, 39}, // w
    {262, 426, 26}, // x
    {295, 426, 27}, // y
    {329, 426, 23}, // z
    {359, 426, 23}, // {
    {496, 426, 13}, // |
    {389, 426, 23}, // }
    {419, 426, 34}, // ~
};

void virtualscreensize(int &width, int &height)
{
    if(width >= minvirtualwidth && height >= minvirtualheight) return;
    if(width <= 0 || height <= 0)
    {
        // a window without area has no aspect ratio to keep
        width = minvirtualwidth;
        height = minvirtualheight;
        return;
    }
    // widened so that a huge window size cannot overflow the products
    long long t = (long long)width * minvirtualheight / height;
    if(t >= minvirtualwidth)
    {
        width = t > 0x7FFFFFFF ? 0x7FFFFFFF : int(t);
        height = minvirtualheight;
    }
    else
    {
        long long h = (long long)height * minvirtualwidth / width;
        width = minvirtualwidth;
        height = h > 0x7FFFFFFF ? 0x7FFFFFFF : int(h);
    }
}

int glyphadvance(int c, int p)
{
    if(c == '\t') return (p + tabadvance) / tabadvance * tabadvance;
    if(c == ' ') return p + spaceadvance;
    if(c >= firstglyph && c <= lastglyph) return p + glyphtable[c - firstglyph].width + glyphspacing;
    return p;
}

// The advance of every byte, by the same classes as glyphadvance, made at
// compile time so the console can measure lines during static start-up; the
// tab (its advance depends on the pen) is marked with tabmark.
enum { tabmark = 0xFF };

static constexpr std::array<unsigned char, 256> makeadvances()
{
    std::array<unsigned char, 256> advances = {};
    for(int c = firstglyph; c <= lastglyph; c++) advances[c] = (unsigned char)(glyphtable[c - firstglyph].width + glyphspacing);
    advances[' '] = spaceadvance;
    advances['\t'] = tabmark;
    return advances;
}
static constexpr std::array<unsigned char, 256> advances = makeadvances();
static_assert(advances['A'] == 34 && advances[0xE9] == 0 && advances['\n'] == 0, "advances follow the glyph classes");

// Tabs are rare: the common step is one addition. The tab stop is a call of
// its own so that the compiler branches around it instead of computing both
// and selecting, which would lengthen the pen's chain of additions.
__attribute__((noinline)) static int tabstop(int p)
{
    return (p + tabadvance) / tabadvance * tabadvance;
}

static inline int advance(unsigned char c, int p)
{
    int a = advances[c];
    if(__builtin_expect(a == tabmark, 0)) return tabstop(p);
    return p + a;
}

int textpixelwidth(const char *text, int n)
{
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    int p = 0;
    if(n < 0)
    {
        for(; *s; s++) p = advance(*s, p);
        return p;
    }
    for(int i = 0; i < n && s[i]; i++) p = advance(s[i], p);
    return p;
}

int textfitcount(const char *text, int limit)
{
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    int p = 0;
    int i = 0;
    // no character advances the pen by more than a tab: while four of them
    // cannot pass the limit, the limit needs no checking
    for(long long safe = (long long)limit - 4 * tabadvance; p <= safe; i += 4)
    {
        if(!s[i]) return i;
        p = advance(s[i], p);
        if(!s[i + 1]) return i + 1;
        p = advance(s[i + 1], p);
        if(!s[i + 2]) return i + 2;
        p = advance(s[i + 2], p);
        if(!s[i + 3]) return i + 3;
        p = advance(s[i + 3], p);
    }
    for(; s[i]; i++)
    {
        p = advance(s[i], p);
        if(p > limit) break;
    }
    return i;
}
