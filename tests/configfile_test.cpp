// config.cfg: the golden file for a known set of registrations, the
// whole-file replacement, and texts the script language could not read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "command.h"
#include "engine/console/commandline.h"
#include "engine/console/configfile.h"
#include "console.h"
#include "igame.h"
#include "engine/console/keymap.h"
#include "support/nullgame.h"

namespace
{

// Writes the two settings lines the fps client writes.
struct settingscom : nullclientcom
{
    void writeplayercfg(FILE *file) override { fprintf(file, "name \"%s\"\nteam \"%s\"\n", "tester", "red"); }
};
settingscom settings;

std::string readfile(const char *path)
{
    std::string text;
    FILE *file = fopen(path, "rb");
    if(!file) return text;
    char buffer[4096];
    size_t n;
    while((n = fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, n);
    fclose(file);
    return text;
}

const char *latestconsoleline()
{
    return consolelines().empty() ? "" : consolelines()[0].text;
}

// Each test works in a fresh temporary folder.
class ConfigFile : public ::testing::Test
{
protected:
    char folder[64] = "/tmp/morvelt-configXXXXXX";
    char previous[4096] = "";

    void SetUp() override
    {
        ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
        ASSERT_NE(mkdtemp(folder), nullptr);
        ASSERT_EQ(chdir(folder), 0);
        gamecom = &settings;
        overridemode = false;
        persistaliases = true;
        clearkeymap();
    }

    void TearDown() override
    {
        gamecom = nullptr;
        overridemode = false;
        persistaliases = true;
        clearkeymap();
        ASSERT_EQ(chdir(previous), 0);
        std::string command = std::string("rm -rf ") + folder;
        ASSERT_EQ(system(command.c_str()), 0);
    }
};

TEST(ConfigText, QuotedTextDropsQuotesAndLineEnds)
{
    struct { const char *in, *out; int dropped; } cases[] = {
        {"plain name", "plain name", 0},
        {"a\"b", "ab", 1},
        {"line\nbreak\r", "linebreak", 2},
        {"; [ ] @ //", "; [ ] @ //", 0},
    };
    for(auto &c : cases)
    {
        std::string out;
        EXPECT_EQ(quotablecfgtext(c.in, out), c.dropped) << c.in;
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(ConfigText, BracketedTextKeepsOnlyWhatReadsBack)
{
    struct { const char *in, *out; int dropped; } cases[] = {
        {"echo hi; jump", "echo hi; jump", 0},
        {"if $x [a] [b [c]]", "if $x [a] [b [c]]", 0},
        {"multi\nline", "multi\nline", 0},
        {"say \"]\"", "say \"]\"", 0},                 // a closed quote keeps its brackets
        {"say \"@x // y\"", "say \"@x // y\"", 0},
        {"a]; quit; [b", "a; quit; b", 2},               // would close the block early
        {"a [b", "a b", 1},                              // would swallow the closing bracket
        {"[[x]", "[x]", 1},
        {"echo @(quit)", "echo (quit)", 1},              // would run at read-back
        {"a // b ]", "a / b ", 2},                       // a comment would eat the bracket
        {"x\r\ny", "x\ny", 1},
        {"say \"open", "say open", 1},                   // an unclosed quote takes the rest
        {"say \"a\nb\"", "say \"a\nb", 1},              // cut by a line end the first quote reads back; the second stays open
        {"/[/", "/", 2},                                 // dropping the bracket brings "//" together
        {"loop i 3 [echo @i]", "loop i 3 [echo @i]", 0}, // fewer at-signs than levels are kept as they are
        {"a [b [@@c] @d] @@e", "a [b [@@c] @d] e", 2},
        {"[[@@x]", "[x]", 3},                            // the unpaired bracket lowers the level
        {"say \"a\rb\" c\"d", "say \"ab\" cd", 2},    // a carriage return would end the quote early
    };
    for(auto &c : cases)
    {
        std::string out;
        EXPECT_EQ(bracketablecfgtext(c.in, out), c.dropped) << c.in;
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(ConfigText, EveryKeptPieceReadsBackAsItself)
{
    // whatever the input, the kept text parsed as a [ block gives itself back
    const char *inputs[] = {"a]b[c", "\"x]\" ]", "@@v [@v]", "a//b\n]c", "[\"]", "\"\"]\"[", "x [y \"z\n] w",
                            "a\"x\ry\"b\"c", "[@@x] [[@@y]] @", "[[@x]"};
    for(const char *in : inputs)
    {
        std::string out;
        bracketablecfgtext(in, out);
        std::string block = "[" + out + "]";
        const char *cursor = block.c_str();
        char *word = parsebracketed(cursor, ']');
        ASSERT_NE(word, nullptr) << in;
        EXPECT_EQ(std::string(word), out) << in;
        EXPECT_EQ(*cursor, '\0') << in;
        delete[] word;
    }
}

TEST_F(ConfigFile, HostileTextsReadBackWithoutRunningAnything)
{
    addkeymapentry("32", "SPACE");
    fixedstring key = "SPACE";
    setbinding(key, "echo x]; alias pwnedbind [1]; [", false);
    setalias("cfgvictim", newstring("say hi]; alias pwnedalias [1]; echo [x"));
    writecfg();
    EXPECT_STREQ(latestconsoleline(), "config.cfg: dropped 2 unsafe characters");
    setalias("cfgvictim", newstring(""));
    setbinding(key, "", false);

    ASSERT_TRUE(execscriptfile("config.cfg"));
    EXPECT_FALSE(identifierexists("pwnedbind"));
    EXPECT_FALSE(identifierexists("pwnedalias"));
    // the alias goes in double quotes, which hold it as it is
    EXPECT_STREQ(aliasvalue("cfgvictim"), "say hi]; alias pwnedalias [1]; echo [x");
    EXPECT_STREQ(keymapentries[0].action, "echo x; alias pwnedbind [1]; ");
    setalias("cfgvictim", newstring(""));
}

// Aliases whose names or texts no single form holds get the form that does:
// each one of this table survives a write, a run of the file and a second
// write byte for byte, running nothing on the way. Only what no form can
// carry (a carriage return, a quote together with "//") is dropped.
TEST_F(ConfigFile, AwkwardAliasesSurviveWriteAndExec)
{
    struct
    {
        const char *name, *action;
    } kept[] = {
        {"cfgurl", "http://x"},
        {"cfgbracket", "a]b"},
        {"cfgopen", "a[b"},
        {"cfgat", "mail a@b"},
        {"cfgats", "@@x [@y]"},
        {"cfgparen", "(writecfg)"},
        {"cfgsemi", "a; alias cfgpwned [1]"},
        {"cfgquoted", "echo \"a]b\" [c]"},
        {"cfgquotedurl", "echo \"http://x\""},
        {"cfglines", "echo a\necho b"},
        {"cfgdollar", "$numargs"},
        {"/cfgslash", "b"},
        {"//cfgslashes", "c"},
        {"/", "d"},
        {"cfg odd name", "e"},
        {"cfg;name", "f"},
        {"cfg\"quote", "g"},
        {"cfg\"quote name\"", "h"},
        {"cfg//name", "i"},
        {"cfg@name", "j"},
        {"[cfgbr]", "k"},
    };
    for(auto &k : kept) setalias(k.name, newstring(k.action));
    printconsole("before the write");
    writecfg();
    EXPECT_STREQ(latestconsoleline(), "before the write");  // nothing dropped
    std::string first = readfile("config.cfg");
    for(auto &k : kept) setalias(k.name, newstring("changed"));

    ASSERT_TRUE(execscriptfile("config.cfg"));
    EXPECT_FALSE(identifierexists("cfgpwned"));
    for(auto &k : kept) EXPECT_STREQ(aliasvalue(k.name), k.action) << k.name;
    writecfg();
    EXPECT_EQ(readfile("config.cfg"), first);

    // what no form holds: the form that drops least, and only those characters
    setalias("cfgnoform", newstring("say \"http://x\r"));
    writecfg();
    EXPECT_STREQ(latestconsoleline(), "config.cfg: dropped 2 unsafe characters");
    setalias("cfgnoform", newstring(""));
    ASSERT_TRUE(execscriptfile("config.cfg"));
    EXPECT_STREQ(aliasvalue("cfgnoform"), "say http://x");
    setalias("cfgnoform", newstring("a \"b\" @c [d"));
    writecfg();
    EXPECT_STREQ(latestconsoleline(), "config.cfg: dropped 2 unsafe characters");
    setalias("cfgnoform", newstring(""));
    ASSERT_TRUE(execscriptfile("config.cfg"));
    EXPECT_STREQ(aliasvalue("cfgnoform"), "a \"b\" c d");
    setalias("cfgnoform", newstring(""));
    for(auto &k : kept) setalias(k.name, newstring(""));
}

TEST_F(ConfigFile, AliasNamesReadBackAsThemselves)
{
    setalias("odd\"name", newstring("a"));
    setalias("//slashed", newstring("b"));
    setalias("", newstring("c"));
    writecfg();
    std::string text = readfile("config.cfg");
    EXPECT_NE(text.find("\nodd\"name = [a]\n"), std::string::npos);
    EXPECT_NE(text.find("\n\"///slashed\" = [b]\n"), std::string::npos);
    EXPECT_EQ(text.find("\"\" ="), std::string::npos);    // an empty name is left out
    setalias("odd\"name", newstring(""));
    setalias("//slashed", newstring(""));
    setalias("", newstring(""));
}

TEST_F(ConfigFile, ReplacesTheWholeFileAndLeavesNoTemporary)
{
    FILE *old = fopen("config.cfg", "w");
    ASSERT_NE(old, nullptr);
    fputs("old contents that are much longer than nothing at all ...\n", old);
    fclose(old);
    writecfg();
    std::string text = readfile("config.cfg");
    EXPECT_EQ(text.compare(0, 48, "// automatically written on exit, DO NOT MODIFY\n"), 0);
    EXPECT_EQ(text.find("old contents"), std::string::npos);
    EXPECT_EQ(system("test $(ls -A | wc -l) -eq 1"), 0) << "a temporary file is left";
}

// A config.cfg its owner made read-only is kept, whoever runs (root
// included); a symbolic link stays a link and its target gets the file.
TEST_F(ConfigFile, KeepsProtectionAndLinks)
{
    FILE *old = fopen("config.cfg", "w");
    ASSERT_NE(old, nullptr);
    fputs("kept\n", old);
    fclose(old);
    ASSERT_EQ(chmod("config.cfg", 0444), 0);
    writecfg();
    EXPECT_EQ(readfile("config.cfg"), "kept\n");
    EXPECT_STREQ(latestconsoleline(), COLOUR_RED "could not write config.cfg");
    struct stat info;
    ASSERT_EQ(stat("config.cfg", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0444u);

    ASSERT_EQ(chmod("config.cfg", 0600), 0);
    ASSERT_EQ(mkdir("real", 0700), 0);
    ASSERT_EQ(rename("config.cfg", "real/target.cfg"), 0);
    ASSERT_EQ(symlink("real/target.cfg", "config.cfg"), 0);
    writecfg();
    ASSERT_EQ(lstat("config.cfg", &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(readfile("real/target.cfg").compare(0, 48, "// automatically written on exit, DO NOT MODIFY\n"), 0);
    ASSERT_EQ(stat("real/target.cfg", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(system("test $(ls -A real | wc -l) -eq 1"), 0) << "a temporary file is left";
}

TEST_F(ConfigFile, AnInvalidTargetReportsAndKeepsNothingHalfWritten)
{
    // config.cfg is a folder: nothing is written, no temporary is left
    ASSERT_EQ(mkdir("config.cfg", 0700), 0);
    writecfg();
    EXPECT_STREQ(latestconsoleline(), COLOUR_RED "could not write config.cfg");
    EXPECT_EQ(system("test $(ls -A | wc -l) -eq 1"), 0) << "a temporary file is left";
}

// Runs last in this file: it empties the identifier table to know every record.
TEST_F(ConfigFile, GoldenFileForAKnownSetOfRegistrations)
{
    freeidentifiers();
    // hud and msg share a bucket, so do boc and fog; the newer comes first
    static int hud, msg, fog, boc;
    hud = registervariable("hud", 0, 3, 10, &hud, nullptr, true);
    msg = registervariable("msg", 0, 1, 1, &msg, nullptr, false);
    fog = registervariable("fog", -10, -5, 10, &fog, nullptr, true);
    boc = registervariable("boc", 0, 7, 10, &boc, nullptr, true);

    addkeymapentry("32", "SPACE");
    addkeymapentry("13", "RETURN");
    addkeymapentry("97", "A");
    fixedstring space = "space", a = "a";
    setbinding(space, "jump", false);
    setbinding(space, "editmode", true);
    setbinding(a, "copy", true);

    setalias("aim", newstring("shoot"));
    setalias("fol", newstring("follow [me]"));
    setalias("nextmap_base", newstring("map next"));
    setalias("mynextmap_x", newstring("map other"));
    setalias("emptyone", newstring(""));
    persistaliases = false;
    setalias("notpersistent", newstring("x"));
    persistaliases = true;
    overridemode = true;
    setalias("overridden", newstring("y"));
    overridemode = false;

    complete("gone", "x", "y");
    complete("gone", "", "");
    complete("map", "packages/base//", "ogz");
    complete("demo", "demos", "*");

    writecfg();
    EXPECT_EQ(readfile("config.cfg"),
              "// automatically written on exit, DO NOT MODIFY\n"
              "// delete this file to have defaults.cfg overwrite these settings\n"
              "// modify settings in game, or put settings in autoexec.cfg to override anything\n"
              "\n"
              "name \"tester\"\n"
              "team \"red\"\n"
              "\n"
              "hud 3\n"
              "boc 7\n"
              "fog -5\n"
              "\n"
              "bind \"SPACE\" [jump]\n"
              "editbind \"SPACE\" [editmode]\n"
              "editbind \"A\" [copy]\n"
              "\n"
              "\"fol\" = [follow [me]]\n"
              "\"aim\" = [shoot]\n"
              "\n"
              "complete \"map\" \"packages/base\" \"ogz\"\n"
              "complete \"demo\" \"demos\" \"*\"\n");
}

TEST_F(ConfigFile, EmptyTableGivesHeaderAndFourSeparators)
{
    freeidentifiers();
    complete("map", "", "");
    complete("demo", "", "");
    gamecom = nullptr;
    writecfg();
    EXPECT_EQ(readfile("config.cfg"),
              "// automatically written on exit, DO NOT MODIFY\n"
              "// delete this file to have defaults.cfg overwrite these settings\n"
              "// modify settings in game, or put settings in autoexec.cfg to override anything\n"
              "\n\n\n\n\n");
}

}
