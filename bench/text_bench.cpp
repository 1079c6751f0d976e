// The text measures on console-sized lines (259 characters, the longest a
// console line gets), side by side with a plain sum over a width table: the
// measures classify every character (tab, space, glyph, other), the
// reference only adds table entries. Prints figures only; asserts nothing.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/render/render.h"

enum
{
    linelength = 259,
    lines = 1024,
    passes = 200
};

static volatile int sink;

template <class F>
static double nsperline(F measure, const std::vector<std::string> &text)
{
    double best = 1e30;
    for(int round = 0; round < 5; round++)
    {
        auto start = std::chrono::steady_clock::now();
        int total = 0;
        for(int p = 0; p < passes; p++)
            for(const std::string &line : text) total += measure(line.c_str());
        auto end = std::chrono::steady_clock::now();
        sink = total;
        double ns = std::chrono::duration<double, std::nano>(end - start).count() / (double(passes) * text.size());
        if(ns < best) best = ns;
    }
    return best;
}

int main()
{
    // printable text with a few spaces, tabs and colour escapes, as console lines carry
    std::mt19937 random(1234);
    std::vector<std::string> text;
    for(int i = 0; i < lines; i++)
    {
        std::string line;
        while(int(line.size()) < linelength)
        {
            int r = int(random() % 100);
            if(r < 12) line += ' ';
            else if(r < 13) line += '\t';
            else if(r < 14) line += "\f2";
            else line += char('!' + random() % 94);
        }
        line.resize(linelength);
        text.push_back(line);
    }
    int table[256] = {};
    for(int c = firstglyph; c <= lastglyph; c++) table[c] = glyphtable[c - firstglyph].width + glyphspacing;
    table[' '] = spaceadvance;
    auto reference = [&](const char *s) {
        int p = 0;
        for(; *s; s++) p += table[(unsigned char)*s];
        return p;
    };
    double plain = nsperline(reference, text);
    double width = nsperline([](const char *s) { return textpixelwidth(s, -1); }, text);
    double fit = nsperline([](const char *s) { return textfitcount(s, 1 << 30); }, text);
    printf("text measures, %d-character lines (best of 5, %d lines x %d passes)\n", linelength, lines, passes);
    printf("  %-34s %8.1f ns/line\n", "width-table sum (reference)", plain);
    printf("  %-34s %8.1f ns/line  %.2fx\n", "textpixelwidth", width, width / plain);
    printf("  %-34s %8.1f ns/line  %.2fx\n", "textfitcount (whole line fits)", fit, fit / plain);
    return 0;
}
