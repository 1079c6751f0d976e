// The key map: key names and codes, bind and editbind, and the texts a key
// runs on press and release.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "command.h"
#include "console.h"
#include "engine/console/keymap.h"
#include "engine/world/world.h"

namespace
{

// Records every call with its key-down flag: "probe" runs on press and
// release (signature "D"), "pressonly" only on press.
std::string calls;
// Appends no space after its mark, while pressonly ends its own with one, so one press of "probe;
// pressonly x" leaves "probe+press:x " in calls.
void probe(int *down) { calls += *down ? "probe+" : "probe-"; }
void pressonly(const char *word) { calls += std::string("press:") + word + " "; }

// The key map, the console and the mode flags are globals, so the fixture resets the map and flags
// on both sides of a test.
class Keymap : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registercommand("probe", probe, "D");
        registercommand("pressonly", pressonly, "s");
        clearkeymap();
        calls.clear();
        overridemode = false;
        editactive = false;
    }
    void TearDown() override
    {
        clearkeymap();
        overridemode = false;
        editactive = false;
    }
    static void bind(const char *name, const char *action, bool edit = false)
    {
        // The name is handed over in a local writable buffer, not as the string literal itself.
        fixedstring key;
        copyfixed(key, name);
        setbinding(key, action, edit);
    }
    static const char *latest() { return consolelines().empty() ? "" : consolelines()[0].text; }
};

TEST_F(Keymap, CodesReadAsLeadingDecimalNumbers)
{
    // Blanks and a sign may lead, and reading stops at the first non-digit. The base stays ten:
    // "0x10" stops at the x and gives 0, "010" gives 10 and not octal 8. Values too large for an
    // int clamp to its limits.
    struct { const char *text; int code; } cases[] = {
        {"32", 32}, {"  273", 273}, {"-5x", -5}, {"+7", 7}, {"abc", 0}, {"", 0}, {"12abc", 12},
        {"0x10", 0}, {"010", 10}, {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
    };
    for(auto &c : cases) addkeymapentry(c.text, "K");
    // Stops the test on a wrong count, because the loop uses the entry index to read cases.
    ASSERT_EQ(keymapentries.length(), int(sizeof(cases) / sizeof(cases[0])));
    for(int i = 0; i < keymapentries.length(); i++) EXPECT_EQ(keymapentries[i].code, cases[i].code) << cases[i].text;
}

TEST_F(Keymap, BindingComparesUpcasedNames)
{
    addkeymapentry("32", "SPACE");
    addkeymapentry("97", "a");
    // The typed "space" is upcased to "SPACE" before the search, so it matches entry 0.
    bind("space", "probe");
    EXPECT_STREQ(keymapentries[0].action, "probe");
    // a lower-case name in the map can never be bound
    bind("a", "probe");
    EXPECT_STREQ(latest(), "unknown key \"A\"");
    EXPECT_STREQ(keymapentries[1].action, "");
    bind("nosuch", "x", true);
    EXPECT_STREQ(latest(), "unknown key \"NOSUCH\"");
}

TEST_F(Keymap, DuplicateNamesAndCodesReachOnlyTheFirst)
{
    addkeymapentry("1", "DUP");
    addkeymapentry("2", "DUP");
    addkeymapentry("1", "OTHER");
    bind("dup", "pressonly first");
    bind("other", "pressonly other");
    // The name search ends at entry 0, which leaves the second DUP unbound.
    EXPECT_STREQ(keymapentries[1].action, "");
    // Code 1 belongs to entries 0 and 2, both bound, and only entry 0 runs.
    dispatchkey(1, true);
    EXPECT_EQ(calls, "press:first ");
}

TEST_F(Keymap, PressAndReleaseRunWithTheKeydownFlag)
{
    addkeymapentry("32", "SPACE");
    addkeymapentry("13", "RETURN");
    bind("SPACE", "probe; pressonly x");
    // onrelease holds its body back on the press and runs it on the release, where pressonly then
    // does take effect.
    bind("RETURN", "onrelease [pressonly up]");
    dispatchkey(32, true);
    dispatchkey(32, false);
    EXPECT_EQ(calls, "probe+press:x probe-");
    calls.clear();
    dispatchkey(13, true);
    EXPECT_EQ(calls, "");
    dispatchkey(13, false);
    EXPECT_EQ(calls, "press:up ");
    calls.clear();
    dispatchkey(999, true);     // no such code
    EXPECT_EQ(calls, "");
}

TEST_F(Keymap, EditModePrefersANonEmptyEditAction)
{
    addkeymapentry("1", "ONE");
    addkeymapentry("2", "TWO");
    // ONE gets no edit action, so it falls back to its normal action in edit mode.
    bind("ONE", "pressonly play");
    bind("TWO", "pressonly play");
    bind("TWO", "pressonly edit", true);
    editactive = true;
    dispatchkey(1, true);
    dispatchkey(2, true);
    EXPECT_EQ(calls, "press:play press:edit ");
    editactive = false;
    calls.clear();
    dispatchkey(2, true);
    EXPECT_EQ(calls, "press:play ");
}

TEST_F(Keymap, OverrideModeRefusesKeyMapAndBindings)
{
    addkeymapentry("32", "SPACE");
    overridemode = true;
    bind("space", "probe");
    // The refusal quotes the name as typed, unlike the unknown key message, which shows it
    // upcased.
    EXPECT_STREQ(latest(), "cannot override bind \"space\"");
    bind("Space", "probe", true);
    EXPECT_STREQ(latest(), "cannot override editbind \"Space\"");
    addkeymapentry("5", "FIVE");
    EXPECT_STREQ(latest(), "cannot override keymap 5");
    // The refused keymap call adds no entry, so FIVE never reaches the map.
    EXPECT_EQ(keymapentries.length(), 1);
    EXPECT_STREQ(keymapentries[0].action, "");
    EXPECT_STREQ(keymapentries[0].editaction, "");
}

TEST_F(Keymap, ScriptCommandsAndLongActions)
{
    // Covers an action given in brackets and one given in quotes.
    runscript("keymap 32 SPACE; keymap 9 TAB; bind space [probe]; editbind tab \"pressonly t\"");
    ASSERT_EQ(keymapentries.length(), 2);
    EXPECT_STREQ(keymapentries[0].action, "probe");
    EXPECT_STREQ(keymapentries[1].editaction, "pressonly t");
    std::string longaction(400, 'x');
    bind("SPACE", longaction.c_str());
    // An action that is too long is cut to 259 characters and still bound.
    EXPECT_EQ(strlen(keymapentries[0].action), 259u);
}

TEST_F(Keymap, SaveBindingsWritesInKeyMapOrder)
{
    addkeymapentry("1", "ONE");
    addkeymapentry("2", "TWO");
    addkeymapentry("3", "THREE");
    // Bound in a different order from the map, so the expected text can only come from walking the
    // entries. An empty action writes no line: TWO has no bind and THREE no editbind.
    bind("THREE", "c");
    bind("ONE", "a");
    bind("ONE", "b", true);
    bind("TWO", "d", true);
    char *text = nullptr;
    size_t size = 0;
    FILE *file = open_memstream(&text, &size);
    EXPECT_EQ(savebindings(file), 0);
    // The stream sets text and size only on a flush or close, so it must be closed before text is
    // read. The buffer then belongs to the caller, hence the free.
    fclose(file);
    EXPECT_STREQ(text, "bind \"ONE\" [a]\neditbind \"ONE\" [b]\neditbind \"TWO\" [d]\nbind \"THREE\" [c]\n");
    free(text);
}

TEST_F(Keymap, ClearKeyMapEmptiesTheMap)
{
    addkeymapentry("1", "ONE");
    bind("ONE", "pressonly x");
    clearkeymap();
    EXPECT_EQ(keymapentries.length(), 0);
    // Code 1 has no entry any more, so the press runs nothing.
    dispatchkey(1, true);
    EXPECT_EQ(calls, "");
}

}
