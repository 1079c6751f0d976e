// The scanner's options and its scan pass: counting printed and empty scans,
// the end conditions, the lines it leaves out and what reaches the terminal.
// The server list stays empty here, so a rebuild leaves menu 1 as the test
// wrote it.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "engine/console/menus.h"
#include "engine/main/scanner.h"
#include "engine/net/serverbrowser.h"
#include "shared/console.h"

namespace
{

void setlines(const std::vector<std::string> &lines)
{
    while(menus.length() < 2) newmenu("menu");
    if(lines.empty())
    {
        // an empty menu 1: write one row, then empty it through row 0 of nothing
        setmenuitem(serverbrowsermenu, 0, "");
        menuentry row = menus[serverbrowsermenu].items.pop();
        if(row.action != row.text) delete[] row.action;
        delete[] row.text;
        return;
    }
    for(size_t i = 0; i < lines.size(); i++) setmenuitem(serverbrowsermenu, int(i), lines[i].c_str());
}

std::string scan()
{
    testing::internal::CaptureStdout();
    VudeZuze();
    return testing::internal::GetCapturedStdout();
}

class ScanPass : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(serverentrycount(), 0);
        scancounter = -2;
        emptyscans = 0;
        scanlimit = 5;
        quitrequested = false;
    }
};

const std::vector<std::string> answering = {"3/4|8|dust|ffa/default|alpha|desc", "[waiting for response] beta",
                                            "[unknown host] gamma\t", "[older protocol] delta",
                                            "[different protocol] eps", "1/4|2|mill|ffa/default|zeta|"};
const std::vector<std::string> allwaiting = {"[waiting for response] a", "[waiting for response] b"};

TEST_F(ScanPass, WarmUpThenPrintsOnlyAnswering)
{
    setlines(answering);
    EXPECT_EQ(scan(), "");
    EXPECT_EQ(scancounter, -1);
    EXPECT_EQ(scan(), "### VudeZuze #1.\n3/4|8|dust|ffa/default|alpha|desc\n1/4|2|mill|ffa/default|zeta|\n");
    EXPECT_FALSE(quitrequested);
}

TEST_F(ScanPass, WhatCountsAsEmpty)
{
    struct
    {
        std::vector<std::string> lines;
        std::string out;
    } cases[] = {
        {allwaiting, ""},
        {{}, ""},
        {{"[unknown host] a\t"}, "### VudeZuze #1.\n"},
        {{"[newer protocol] a", "[waiting for response] b"}, "### VudeZuze #1.\n"},
        {{"short"}, "### VudeZuze #1.\nshort\n"},
    };
    for(auto &c : cases)
    {
        SetUp();
        setlines(c.lines);
        scan();
        EXPECT_EQ(scan(), c.out);
        EXPECT_EQ(emptyscans, c.out.empty() ? 1 : 0);
    }
}

// With limit 5: two empty scans, three printed, three more empty: the fifth
// empty scan ends the run after the header numbered 3.
TEST_F(ScanPass, EmptyScansAddUpOverTheWholeRun)
{
    scan();
    std::string out;
    setlines(allwaiting);
    for(int i = 0; i < 2; i++) out += scan();
    setlines({"x|1"});
    for(int i = 0; i < 3; i++) out += scan();
    setlines(allwaiting);
    for(int i = 0; i < 2; i++) out += scan();
    EXPECT_FALSE(quitrequested);
    out += scan();
    EXPECT_TRUE(quitrequested);
    EXPECT_EQ(out, "### VudeZuze #1.\nx|1\n### VudeZuze #2.\nx|1\n### VudeZuze #3.\nx|1\n"
                   "maximum number of empty result sets reached!\nend of program\n");
}

TEST_F(ScanPass, EndsAtTheScanLimit)
{
    for(int limit : {1, 5})
    {
        SetUp();
        scanlimit = limit;
        setlines({"x|1"});
        scan();
        int printed = 0;
        while(!quitrequested && printed < 10)
        {
            scan();
            printed++;
        }
        EXPECT_EQ(printed, limit);
        EXPECT_EQ(scancounter + 1, limit);
    }
}

// Descriptions and map names come from the network: no escape sequence or
// line break of theirs reaches the terminal, but the menu keeps the text.
TEST_F(ScanPass, ControlBytesAreShownAsQuestionMarks)
{
    std::string hostile = "1|2|map\x1b[2J|mode|name|desc\nforged line\r\x7f\tok\x01";
    setlines({hostile});
    scan();
    EXPECT_EQ(scan(), "### VudeZuze #1.\n1|2|map?[2J|mode|name|desc?forged line??\tok?\n");
    EXPECT_EQ(std::string(menuitemtext(serverbrowsermenu, 0)), hostile);

    // C1 controls, alone and in their UTF-8 form; other UTF-8 text stays
    struct
    {
        const char *text, *shown;
    } c1[] = {
        {"a\x9b" "2Jb", "a?2Jb"},
        {"\x9d" "0;t\x07", "?0;t?"},
        {"\x80\x9f\xa0", "??\xa0"},
        {"x\xc2\x9b" "2J", "x?2J"},
        {"\xc2\x85\xc2\xa0\xc3\xa9", "?\xc2\xa0\xc3\xa9"},
        {"end\xc2", "end\xc2"},
    };
    for(auto &c : c1)
    {
        testing::internal::CaptureStdout();
        printscanline(c.text);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(c.shown) + "\n") << c.text;
    }
}

// Every byte value, alone, before a plain letter and after 0xC2, is shown as
// the rule says: controls but the tab, DEL and the C1 controls as '?', the
// two-byte form of a C1 control as one '?', everything else as it is.
TEST_F(ScanPass, EveryByteShownByTheRule)
{
    auto control = [](int b) { return (b < 0x20 && b != '\t') || (b >= 0x7F && b <= 0x9F); };
    auto printed = [](const std::string &text) {
        testing::internal::CaptureStdout();
        printscanline(text.c_str());
        return testing::internal::GetCapturedStdout();
    };
    for(int b = 1; b < 256; b++)
    {
        std::string one(1, char(b)), shown = control(b) ? "?" : one;
        EXPECT_EQ(printed(one + "x"), shown + "x\n") << b;
        EXPECT_EQ(printed("x" + one), "x" + shown + "\n") << b;
        std::string after = b >= 0x80 && b <= 0x9F ? "?" : "\xc2" + shown;
        EXPECT_EQ(printed("\xc2" + one), after + "\n") << b;
    }
}

TEST(ScannerOptions, NumbersAndLimits)
{
    struct
    {
        const char *arg;
        int value;
    } numbers[] = {
        {"-s5", 5}, {"-s  -12x", -12}, {"-s", 0}, {"-sx", 0}, {"-w+7", 7},
        {"-w99999999999999999999", INT_MAX}, {"-w-99999999999999999999", INT_MIN},
    };
    for(auto &n : numbers) EXPECT_EQ(optionnumber(n.arg), n.value) << n.arg;

    struct
    {
        const char *arg;
        int scans, wait;
    } cases[] = {
        {"-s1", 1, 10},   {"-s512", 512, 10}, {"-s0", 3, 10},  {"-s-1", 3, 10},    {"-s513", 3, 10},
        {"-sx", 3, 10},   {"-w0", 5, 1},      {"-w-5", 5, 1},  {"-wx", 5, 1},      {"-w1", 5, 10},
        {"-w3", 5, 30},   {"-w2147483647", 5, INT_MAX},        {"-w-2147483648", 5, 1},
        {"-w4294967", 5, 42949670},           {"-w214748364", 5, 2147483640},
        {"-w214748365", 5, INT_MAX},
    };
    for(auto &c : cases)
    {
        scanlimit = defaultscanlimit;
        waitunit = defaultwaitunit;
        scanneroption(c.arg);
        EXPECT_EQ(scanlimit, c.scans) << c.arg;
        EXPECT_EQ(waitunit, c.wait) << c.arg;
    }

    for(const char *arg : {"-c7", "-c-1"})
    {
        scanneroption(arg);
        EXPECT_EQ(sortcolumn, optionnumber(arg));
    }
    verbosescan = skipmaster = false;
    scanneroption("-dx");
    scanneroption("-o");
    EXPECT_TRUE(verbosescan);
    EXPECT_TRUE(skipmaster);
}

// The ping interval of a huge wait unit does not wrap around: no sweep is
// due long before it, and a normal unit still sweeps on time.
TEST_F(ScanPass, HugeWaitunitDelaysThePingSweep)
{
    verbosescan = true;
    waitunit = INT_MAX;
    enginemillis = INT_MAX - 1;
    testing::internal::CaptureStdout();
    rebuildserverlist();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    waitunit = 1;
    testing::internal::CaptureStdout();
    rebuildserverlist();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "pinging the servers\n");
    verbosescan = false;
    waitunit = defaultwaitunit;
    enginemillis = 0;
}

TEST(ScannerOptions, UnknownArgumentsPrintTheirLine)
{
    testing::internal::CaptureStdout();
    scanneroption("servers");
    scanneroption("-t");
    scanneroption("-");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "unknown commandline argument\nunknown commandline option\nunknown commandline option\n");
}

TEST(ScannerOptions, HeadlessDriversUnlessNamed)
{
    unsetenv("SDL_VIDEODRIVER");
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    useheadlessdrivers();
    EXPECT_STREQ(getenv("SDL_VIDEODRIVER"), "dummy");
    EXPECT_STREQ(getenv("SDL_AUDIODRIVER"), "alsa");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

}
