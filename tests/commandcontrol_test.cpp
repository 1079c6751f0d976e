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

// Loop and while blocks and alias texts run from a parsed form; every case
// here runs both ways and must print, give and leave exactly what reading the
// text afresh at every run does. Each run gets its own names (Q is replaced
// by a prefix of its own) so the second run does not find what the first
// defined.
TEST(ScriptControl, ParsedTextsRunLikeTheirText)
{
    const char *cases[] = {
        // aliases called again and again, redefined between and during calls
        "Qa = [echo $arg1 $numargs]; Qa x; Qa y z; Qa = [echo other $arg1]; Qa w; Qa v",
        "Qs = [Qs = [echo second]; echo first]; Qs; Qs; Qs",
        "Qd = [Qd = [Qd = [result third]; result inner]; concat (Qd) (Qd)]; echo (Qd); echo (Qd)",
        // the text rewritten in place at the same address: the next call runs the new text
        "Qk = [echo aaaa]; Qk; Qk; loop Qk 2 []; echo (Qk); Qk = [echo (+ 1 $arg1)]; Qk 1; Qk 2",
        // redefinition inside the loop takes effect at the next statement
        "Qf = [echo old]; loop i 3 [Qf; Qf = [echo new $i]]",
        "Qg = [result one]; loop i 3 [echo (Qg); Qg = [result two]]",
        "loop i 2 [Qlate; Qlate = [echo now $i]]",
        "Qv = 5; loop i 3 [echo [a @Qv b] [[@Qv]] [[@@Qv]] [@(+ $i 1)]; Qv = (* $Qv 2)]",
        // an alias that redefines itself while it runs
        "Qh = [echo first $i; Qh = [echo then $i]]; loop i 3 [Qh]",
        "Qr = [loop i 2 [Qr = [echo replaced]; echo pass $i]]; Qr; Qr",
        // numbers at the limits of int32
        "Qn = 2147483646; loop i 3 [Qn = (+ $Qn 1); echo $Qn]",
        "Qm = -2147483647; loop i 3 [Qm = (- $Qm 1); echo $Qm (* $Qm 2) (div $Qm -1) (mod $Qm -1)]",
        "loop i 2 [echo (+ 2147483648 0) (+ -2147483649 0) (+ 999999999 $i) (+ 1000000000 $i) (+ 4294967296 0)]",
        "loop i 2 [echo (+ 0x7fffffff $i) (+ 017 $i) (+ \" 12\" 0) (+ 12abc 0) (+ -0 $i) (+ +5 0)]",
        "numargs 0; loop i 2 [numargs; numargs 30; echo $numargs]",
        // words, quotes, comments, statements
        "loop i 2 [echo \"a;b\" // comment ; echo not\necho \"open\n;;/echo $i\r x]",
        "loop i 2 [echo $Qnosuch \"$i\" [$i] a$i; echo]",
        "loop i 2 [echo 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26; echo after]",
        "loop i 2 [echo [x \"]\" y] [a ( b] [a [b] c] (concat [p q] (result r)) () (echo inner)]",
        "loop i 2 (result \"echo (missing $i\")",
        "loop i 2 (result \"echo [missing $i\")",
        "loop i 2 [echo ((((((((((((((((((((((((((((((((((((+ $i 1))))))))))))))))))))))))))))))))))))]",
        // arguments, results, nesting
        "Qa = [echo $arg1 $numargs; result $arg2]; loop i 3 [echo (Qa x $i)]",
        "Qc = 0; while [< $Qc 3] [Qc = (+ $Qc 1); loop j $Qc [echo $Qc $j]]",
        "Qw = 0; while [Qw = (+ $Qw 1); < $Qw 4] [echo $Qw]",
        "result (loop i 2 [result $i]); loop i 2 [if (= $i 1) [echo one] [echo zero]]",
        "Qs = [a b c]; loop i 2 [echo (at $Qs $i) (listlen $Qs) (format %1-%2 $i) (concatword $i x)]",
    };
    const bool savedparse = reuseparsedscripts;
    for(const char *text : cases)
    {
        scriptoutcome outcomes[2];
        for(int parsed = 0; parsed < 2; parsed++)
        {
            std::string script = text, prefix = parsed ? "Fast" : "Plain";
            for(size_t at; (at = script.find('Q')) != std::string::npos;) script.replace(at, 1, prefix);
            reuseparsedscripts = parsed != 0;
            outcomes[parsed] = runtext(script.c_str());
            for(size_t at; (at = outcomes[parsed].output.find(prefix)) != std::string::npos;)
                outcomes[parsed].output.replace(at, prefix.size(), "Q");
        }
        EXPECT_EQ(outcomes[1].output, outcomes[0].output) << text;
        EXPECT_EQ(outcomes[1].hasresult, outcomes[0].hasresult) << text;
        EXPECT_EQ(outcomes[1].result, outcomes[0].result) << text;
    }
    reuseparsedscripts = savedparse;
}

// The limits for unattended scripts stop a parsed text at the same step and
// on the same over-long text as the plain reader.
TEST(ScriptControl, ParsedTextsKeepTheRunLimits)
{
    const char *cases[] = {
        "loop i 100 [echo $i]",
        "loop i 3 [echo [a block longer than the text limit of thirty characters]]",
        "loop i 3 [echo (result [a block longer than the text limit of thirty characters])]",
        "Qt = x; loop i 10 [Qt = (concatword $Qt $Qt); echo $Qt]",
        "Qd = [loop i 2 [Qd]]; Qd",
    };
    const bool savedparse = reuseparsedscripts;
    const int savedsteps = scriptsteplimit, savedtext = scripttextlimit;
    scriptsteplimit = 7;
    scripttextlimit = 30;
    for(const char *text : cases)
    {
        std::string outputs[2];
        for(int parsed = 0; parsed < 2; parsed++)
        {
            std::string script = text, prefix = parsed ? "Fast" : "Plain";
            for(size_t at; (at = script.find('Q')) != std::string::npos;) script.replace(at, 1, prefix);
            reuseparsedscripts = parsed != 0;
            outputs[parsed] = outputof(script.c_str());
        }
        EXPECT_EQ(outputs[1], outputs[0]) << text;
        EXPECT_NE(outputs[0].find("script abandoned"), std::string::npos) << text;
    }
    scriptsteplimit = savedsteps;
    scripttextlimit = savedtext;
    reuseparsedscripts = savedparse;
}
