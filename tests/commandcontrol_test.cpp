// The control-flow command objects: if, loop, while, echo and the sleep queue.
#include "commandtestsupport.h"

#include "console.h"

TEST(ScriptControl, IfChoosesByFirstCharacter)
{
    struct { const char *script; const char *result; } cases[] = {
        {"if \"\" [result a] [result b]", "a"},
        {"if 1 [result a] [result b]", "a"},
        {"if x [result a] [result b]", "a"},
        {"if 0 [result a]", "<none>"},
        {"if 0x1 [result a] [result b]", "b"},
        {"if 00 [result a] [result b]", "b"},
        {"if (< 1 2) [result yes] [result no]", "yes"},
        {"if (< 2 1) [result yes] [result no]", "no"},
        {"result (if 1 [result inner])", "inner"},
    };
    for(auto &c : cases) EXPECT_EQ(resultof(c.script), c.result) << c.script;
    EXPECT_EQ(outputof("if 1 [echo then] [echo else]"), "\f1then\n");
}

TEST(ScriptControl, LoopCountsFromZero)
{
    EXPECT_EQ(outputof("loop i 3 [echo $i]"), "\f10\n\f11\n\f12\n");
    EXPECT_STREQ(aliasvalue("i"), "2");
    runtext("j = unchanged");
    EXPECT_EQ(outputof("loop j 0 [echo x]; loop j -4 [echo x]"), "");
    EXPECT_STREQ(aliasvalue("j"), "unchanged");
    EXPECT_EQ(outputof("loop k 2.5 [echo $k]"), "\f10\n\f11\n");
    // the body cannot end the loop early: the next pass sets the alias again
    EXPECT_EQ(outputof("loop m 3 [echo $m; m = 10]"), "\f10\n\f11\n\f12\n");
    EXPECT_FALSE(resultof("loop n 2 [result x]") != "<none>");
    EXPECT_EQ(outputof("loop numargs 2 []"),
              "cannot redefine builtin numargs with an alias\ncannot redefine builtin numargs with an alias\n");
}

// The loop alias is redefined at every pass: its text grows past one digit,
// starts from a longer text, and the alias may itself be the text that runs.
TEST(ScriptControl, LoopAliasIsRedefinedEachPass)
{
    runtext("total = 0; loop c 12 [total = (+ $total $c)]");
    EXPECT_STREQ(aliasvalue("total"), "66");
    EXPECT_STREQ(aliasvalue("c"), "11");
    runtext("d = [a long earlier text]");
    EXPECT_EQ(outputof("loop d 2 [echo $d]"), "\f10\n\f11\n");
    EXPECT_STREQ(aliasvalue("d"), "1");
    // an alias whose running text loops over its own name
    runtext("self = [loop self 3 [echo $self]; echo done]");
    EXPECT_EQ(outputof("self"), "\f10\n\f11\n\f12\n\f1done\n");
    EXPECT_STREQ(aliasvalue("self"), "2");
    EXPECT_EQ(outputof("loop e 2 [e]"), "");
    // a pass in override mode marks the alias like any definition
    runtext("marked = 55");
    overridemode = true;
    runtext("loop marked 2 []");
    overridemode = false;
    EXPECT_EQ(findident("marked")->savedval, 0);
    undooverrides();
    EXPECT_STREQ(aliasvalue("marked"), "");
    runtext("loop marked 2 []");
    EXPECT_EQ(findident("marked")->savedval, int(notoverridden));
}

TEST(ScriptControl, WhileRunsUntilConditionGivesZero)
{
    runtext("n = 0; while [< $n 3] [n = (+ $n 1)]");
    EXPECT_STREQ(aliasvalue("n"), "3");
    EXPECT_EQ(outputof("while [] [echo never]"), "");
    EXPECT_EQ(outputof("while [result abc] [echo never]"), "");
}

TEST(ScriptControl, EchoPrintsBlue)
{
    EXPECT_EQ(outputof("echo hello   world"), "\f1hello world\n");
    EXPECT_EQ(outputof("echo"), "\f1\n");
    EXPECT_FALSE(runtext("echo x").hasresult);
}

TEST(ScriptControl, SleepQueuesWithoutRunning)
{
    registercommandobject<cmd_sleep>("sleep", "ss");
    clearsleepqueue();
    int savedclock = enginemillis;
    enginemillis = 500;
    EXPECT_EQ(outputof("sleep 1000 [echo hi]; sleep 0x10 [x]; sleep -20"), "");
    enginemillis = savedclock;
    ASSERT_EQ(sleepqueue.length(), 3);
    EXPECT_EQ(sleepqueue[0].due, 1500);
    EXPECT_STREQ(sleepqueue[0].text, "echo hi");
    EXPECT_EQ(sleepqueue[1].due, 500);
    EXPECT_STREQ(sleepqueue[1].text, "x");
    EXPECT_EQ(sleepqueue[2].due, 480);
    EXPECT_STREQ(sleepqueue[2].text, "");
    clearsleepqueue();
    EXPECT_EQ(sleepqueue.length(), 0);
}
