/*
 * Drives the console through its global state: the scroll-back list, the scroll offset, the
 * full-console flag and the engine clock. Text enters through printconsole or addconsoleline, and
 * the checks look at the captured standard output, the stored pieces, or the line indexes and
 * heights picked for drawing. Ages come from enginemillis, which the tests set by hand, so no real
 * time passes. The last two tests stand outside the fixture: one needs a child process because the
 * call under test exits, the other reads start values.
 */
#include "console.h"
#include "command.h"
#include "engine/render/render.h"
#include "engine/world/world.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

class Console : public testing::Test
{
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    // The scroll-back and its settings are globals that outlive a test, so they are cleared on
    // both sides of each one, and between table cases that need an empty list. The texts are heap
    // arrays and are freed before the records pointing to them are dropped.
    static void reset()
    {
        growarray<consoleline> &lines = consolelines();
        for(consoleline &line : lines) delete[] line.text;
        lines.shrink(0);
        consolescroll = 0;
        fullconsole = false;
        enginemillis = 0;
    }

    // Runs printconsole with the text as its argument and gives back what it
    // wrote to standard output.
    static std::string print(const std::string &text)
    {
        testing::internal::CaptureStdout();
        printconsole("%s", text.c_str());
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    // The scroll-back, oldest first.
    static std::vector<std::string> scrollback()
    {
        std::vector<std::string> out;
        growarray<consoleline> &lines = consolelines();
        // Index 0 is the newest line, so walking down from the end gives the order of printing.
        for(int i = lines.length() - 1; i >= 0; i--) out.push_back(lines[i].text);
        return out;
    }
};

// A message is first cut to 259 characters. For 'W', 37 * 49 = 1813 fits in 1856 and a 38th would
// reach 1862, giving 7 * 37 = 259. For 'a', 71 * 26 = 1846 fits, and 259 - 3 * 71 leaves 46.
// Standard output gets the cut text in one run, without the wrapping.
TEST_F(Console, LongMessageIsCutThenWrappedAtTheVirtualWidth)
{
    // 'W' advances 49 units and 'a' 26; the limit on a 640-wide screen is 1856
    struct { char c; std::vector<size_t> pieces; } cases[] = {
        {'W', {37, 37, 37, 37, 37, 37, 37}},
        {'a', {71, 71, 71, 46}},
    };
    for(auto &c : cases)
    {
        reset();
        std::string text(300, c.c);
        EXPECT_EQ(print(text), std::string(259, c.c) + "\n");
        std::vector<std::string> lines = scrollback();
        ASSERT_EQ(lines.size(), c.pieces.size()) << c.c;
        for(size_t i = 0; i < lines.size(); i++)
        {
            std::string expected = (i ? "\f0" : "") + std::string(c.pieces[i], c.c);
            EXPECT_EQ(lines[i], expected) << c.c << " piece " << i;
        }
    }
}

TEST_F(Console, NewlinesEndPieces)
{
    // A newline stays at the end of the piece it closes, and later pieces start with "\f0". A
    // trailing newline opens no further piece, and empty text stores nothing although a bare
    // newline is still printed.
    struct { const char *text; std::vector<std::string> lines; } cases[] = {
        {"ab\ncd", {"ab\n", "\f0cd"}},
        {"ab\n", {"ab\n"}},
        {"\n\nx", {"\n", "\f0\n", "\f0x"}},
        {"\f3error", {"\f3error"}},
        {"", {}},
    };
    for(auto &c : cases)
    {
        reset();
        EXPECT_EQ(print(c.text), std::string(c.text) + "\n");
        EXPECT_EQ(scrollback(), c.lines) << c.text;
    }
}

TEST_F(Console, FormatIsAppliedOnceAndEscapesPassThrough)
{
    testing::internal::CaptureStdout();
    printconsole("%d%% of %s", 50, "100%s");
    printconsole("\f1blue");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "50% of 100%s\n\f1blue\n");
}

TEST_F(Console, ScrollBackKeeps101LinesReusingTheOldestBuffer)
{
    testing::internal::CaptureStdout();
    for(int i = 0; i < 101; i++)
    {
        enginemillis = i;
        printconsole("line %d", i);
    }
    char *oldest = consolelines()[100].text;
    EXPECT_STREQ(oldest, "line 0");
    enginemillis = 500;
    printconsole("line 101");
    testing::internal::GetCapturedStdout();
    growarray<consoleline> &lines = consolelines();
    ASSERT_EQ(lines.length(), 101);
    EXPECT_STREQ(lines[0].text, "line 101");
    EXPECT_EQ(lines[0].time, 500);
    EXPECT_EQ(lines[0].text, oldest);
    EXPECT_STREQ(lines[100].text, "line 1");
}

TEST_F(Console, ContinuationIsCutTo259WithItsColour)
{
    // zero-width characters all fit one piece, so the second piece is long
    std::string text = "x\n" + std::string(257, '\x01');
    print(text);
    std::vector<std::string> lines = scrollback();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "\f0" + std::string(257, '\x01'));
    // The two-character colour prefix counts towards the 259, so 257 of the 259 characters remain.
    addconsoleline(std::string(259, 'y').c_str(), true);
    EXPECT_EQ(std::string(consolelines()[0].text), "\f0" + std::string(257, 'y'));
}

TEST_F(Console, ConskipNeverGoesBelowZeroNorOverflows)
{
    // The sum is held between 0 and INT_MAX: 10 + INT_MAX would overflow an int and stays at
    // INT_MAX.
    struct { int start, n, result; } cases[] = {
        {2, -5, 0}, {0, 3, 3}, {3, -1, 2}, {0, INT_MIN, 0}, {10, INT_MAX, INT_MAX}, {5, INT_MIN, 0},
    };
    for(auto c : cases)
    {
        consolescroll = c.start;
        conskip(c.n);
        EXPECT_EQ(consolescroll, c.result) << c.start << " + " << c.n;
    }
}

TEST_F(Console, ToggleConsoleFlips)
{
    toggleconsole();
    EXPECT_TRUE(fullconsole);
    toggleconsole();
    EXPECT_FALSE(fullconsole);
}

TEST_F(Console, MapmsgKeeps127Characters)
{
    mapmsg(std::string(200, 't').c_str());
    EXPECT_EQ(std::string(worldheader.title), std::string(127, 't'));
    mapmsg("short title");
    EXPECT_STREQ(worldheader.title, "short title");
}

// Fills the scroll-back with n lines, line i (0 oldest) added at clock i.
void addlines(int n)
{
    for(int i = 0; i < n; i++)
    {
        enginemillis = i;
        addconsoleline(("line " + std::to_string(i)).c_str(), false);
    }
}

std::vector<int> selection()
{
    // Only the first k entries are filled in; they are indexes into the scroll-back, 0 being the
    // newest.
    int chosen[shortconsolelines];
    int k = shortconsoleselection(chosen);
    return std::vector<int>(chosen, chosen + k);
}

TEST_F(Console, ShortConsoleWithScrollOffsetShowsFiveHeldBack)
{
    // A scroll of n starts at index n - 1, held back so that five lines still fit: with 12 lines,
    // scroll 10 would start at 9 but starts at 12 - 5 = 7.
    struct { int lines, scroll; std::vector<int> shown; } cases[] = {
        {3, 10, {0, 1, 2}},
        {12, 10, {7, 8, 9, 10, 11}},
        {12, 1, {0, 1, 2, 3, 4}},
        {12, 3, {2, 3, 4, 5, 6}},
        {0, 4, {}},
    };
    for(auto &c : cases)
    {
        reset();
        addlines(c.lines);
        consolescroll = c.scroll;
        EXPECT_EQ(selection(), c.shown) << c.lines << " lines, scroll " << c.scroll;
        EXPECT_EQ(drawconsole(640, 480), 64 * int(c.shown.size()) + 32);
    }
}

TEST_F(Console, ShortConsoleShowsLinesYoungerThan20000)
{
    addlines(8);   // times 0..7, index 0 the newest (time 7)
    // The age limit is strict, and the cap of five applies first at time 7, when all eight lines
    // are young enough.
    struct { int now; std::vector<int> shown; } cases[] = {
        {7, {0, 1, 2, 3, 4}},
        {20004, {0, 1, 2}},      // ages 19997..19999 of times 7, 6, 5
        {20006, {0}},            // time 7 is 19999 old, time 6 is 20000
        {20007, {}},
    };
    for(auto &c : cases)
    {
        enginemillis = c.now;
        EXPECT_EQ(selection(), c.shown) << "now " << c.now;
    }
}

TEST_F(Console, FullConsolePageHeight)
{
    addlines(3);
    fullconsole = true;
    // The height follows the screen, not the three stored lines: h / 64 rounded down, plus one,
    // times 64. For 480 that is (7 + 1) * 64 = 512.
    struct { int h, used; } cases[] = {{480, 512}, {63, 64}, {640, 704}};
    for(auto c : cases)
    {
        consolescroll = 50;
        EXPECT_EQ(drawconsole(640, c.h), c.used) << c.h;
    }
}

TEST_F(Console, ScriptCommands)
{
    consolescroll = 2;
    runscript("conskip -5");
    EXPECT_EQ(consolescroll, 0);
    runscript("conskip 3");
    EXPECT_EQ(consolescroll, 3);
    runscript("toggleconsole");
    EXPECT_TRUE(fullconsole);
    runscript("mapmsg [the title]");
    EXPECT_STREQ(worldheader.title, "the title");
}

TEST(FatalError, PrintsTextUnchangedAndExitsWithOne)
{
    // Percent signs in either string must come out as they are. In the second case the text is cut
    // at 200 + 59 = 259 characters, which leaves no room for the newline.
    struct { std::string msg, arg, expected; } cases[] = {
        {"bad %s and %d", " 100%", "bad %s and %d 100%\n"},
        {std::string(200, 'm'), std::string(100, 'a'), std::string(200, 'm') + std::string(59, 'a')},
    };
    for(auto &c : cases)
    {
        std::string path = testing::TempDir() + "fatalerror_stdout_" + std::to_string(getpid()) + ".txt";
        remove(path.c_str());
        // EXPECT_EXIT matches only standard error, so the child sends standard output to a file
        // that the parent reads afterwards. Exit code 3 keeps a failed redirect from passing as
        // the expected 1.
        EXPECT_EXIT(
            {
                if(!freopen(path.c_str(), "w", stdout)) _Exit(3);
                fatalerror(c.msg.c_str(), c.arg.c_str());
            },
            testing::ExitedWithCode(1), "morvelt fatal error: ");
        FILE *f = fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buffer[1024];
        size_t n = fread(buffer, 1, sizeof(buffer), f);
        fclose(f);
        remove(path.c_str());
        EXPECT_EQ(std::string(buffer, n), c.expected);
    }
}

TEST(EngineClock, StartValues)
{
    // The fixture's reset leaves these three alone, and the wrapping widths above count on the
    // 640.
    EXPECT_EQ(screenwidth, 640);
    EXPECT_EQ(screenheight, 480);
    EXPECT_EQ(frametime, 0);
}

}
