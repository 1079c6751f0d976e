// Statement execution: unknown names, variables, signatures, key-down flag,
// aliases and their arguments, results, the running-text and recursion
// faults, the entry points and exec.
#include "commandtestsupport.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

// Runs small scripts through runtext, outputof and resultof, then compares the printed text, the
// result and the C++ state they leave. The variables and most commands used as probes are
// registered at file level, and the probes record what they receive in file statics. Those statics
// and the script limits outlive a single statement, so tests set them to a known value before
// relying on them. The remaining tests call the number readers, execscriptfile and runscript
// directly. The last one registers commands whose signatures do not fit and expects the process to
// end when they run.
static int testspeed = registervariable("testspeed", 10, 100, 1000, &testspeed);
static int speedhookcalls = 0;
static void speedhook() { speedhookcalls++; }
static int hookedvar = registervariable("hookedvar", 0, 0, 10, &hookedvar, speedhook);

TEST(ScriptIntegers, ConvertsLikeTheLanguage)
{
    // The prefix picks the base: 0x is hexadecimal and a leading 0 octal, so 017 gives 1*8+7 = 15,
    // while 09 stops before the 9 and gives 0. Values outside int stop at the nearest limit
    // instead of wrapping, so 0xFFFFFFFF gives INT_MAX and not -1.
    struct { const char *text; int value; } cases[] = {
        {"42", 42}, {"\t 42", 42}, {"+7", 7}, {"-31", -31}, {"0x1F", 31}, {"-0X1f", -31}, {"017", 15},
        {"09", 0}, {"12abc", 12}, {"", 0}, {"abc", 0}, {"0x", 0}, {"0xg", 0}, {"2.5", 2},
        {"2147483647", INT_MAX}, {"2147483648", INT_MAX}, {"99999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN}, {"-99999999999999999999", INT_MIN}, {"0xFFFFFFFF", INT_MAX},
    };
    for(auto &c : cases) EXPECT_EQ(scriptinteger(c.text), c.value) << "text: " << c.text;
    // The decimal reader knows no prefixes: it stops at the x after reading 0, and 010 is ten here
    // where scriptinteger would give 8.
    EXPECT_EQ(decimalinteger("0x10"), 0);
    EXPECT_EQ(decimalinteger(" -12x"), -12);
    EXPECT_EQ(decimalinteger("010"), 10);
}

TEST(ScriptExecution, UnknownNamesGiveThemselves)
{
    // Words that start with a digit stay silent, but foo and -0 bring the message. In both cases
    // the result is the word as written, so 0x10 is not turned into 16.
    struct { const char *statement; const char *output; } cases[] = {
        {"foo", "unknown command: foo\n"}, {"5", ""}, {"0x10", ""}, {"010", ""}, {"0", ""},
        {"0abc", ""}, {"-0", "unknown command: -0\n"}, {"12abc", ""},
    };
    for(auto &c : cases)
    {
        scriptoutcome outcome = runtext(c.statement);
        EXPECT_EQ(outcome.output, c.output) << c.statement;
        EXPECT_EQ(outcome.result, c.statement);
    }
    // on key release the message still comes
    EXPECT_EQ(outputof("foo", false), "unknown command: foo\n");
}

TEST(ScriptExecution, ShowsAndSetsVariablesWithinRange)
{
    // The last column is the value after the statement. An out-of-range value is reported and
    // still stored, moved to the nearer limit: 010 is octal 8 and abc reads as 0, so both end at
    // 10. An empty argument shows the variable instead of setting it to 0.
    struct { const char *statement; const char *output; int value; } cases[] = {
        {"testspeed", "testspeed = 100\n", 100},
        {"testspeed \"\"", "testspeed = 100\n", 100},
        {"testspeed 5", "valid range for testspeed is 10..1000\n", 10},
        {"testspeed 0x20", "", 32},
        {"testspeed 010", "valid range for testspeed is 10..1000\n", 10},
        {"testspeed abc", "valid range for testspeed is 10..1000\n", 10},
        {"testspeed 5000", "valid range for testspeed is 10..1000\n", 1000},
    };
    for(auto &c : cases)
    {
        // Each case starts from 100 because the one before may have left a clamped value.
        testspeed = 100;
        scriptoutcome outcome = runtext(c.statement);
        EXPECT_EQ(outcome.output, c.output) << c.statement;
        EXPECT_EQ(testspeed, c.value) << c.statement;
        EXPECT_FALSE(outcome.hasresult);
    }
    speedhookcalls = 0;
    // The second assignment stores the same 3 and must still call the hook: it follows settings,
    // not changes.
    runtext("hookedvar 3; hookedvar 3");
    EXPECT_EQ(speedhookcalls, 2);
    EXPECT_EQ(hookedvar, 3);
}

static int seeni, seenkey, seencount;
static std::string seens, seenc;
static float seenf;
// Numbers and strings arrive as pointers, and the strings are copied so that the test can read
// them after the run has ended.
static void probe(int *i, const char *s, float *f, const char *c)
{
    seeni = *i;
    seens = s;
    seenf = *f;
    seenc = c;
}
// D passes the key-down flag, and V fills two parameters, the words and their count. The count is
// checked first because words[-1] would be read when there are no arguments.
static void probekey(int *key, char **words, int *count)
{
    seenkey = *key;
    seencount = *count;
    seens = *count > 0 ? words[*count - 1] : "";
}
static void plain() { seenkey = 99; }
COMMAND(probe, "isfC");
COMMAND(probekey, "DV");
COMMAND(plain, "");

TEST(ScriptExecution, BuildsArgumentsFromSignature)
{
    runtext("probe 0x10 b 2.5 d e");
    EXPECT_EQ(seeni, 16);
    EXPECT_EQ(seens, "b");
    EXPECT_FLOAT_EQ(seenf, 2.5f);
    // C holds the whole argument text, including the words that i, s and f have already taken.
    EXPECT_EQ(seenc, "0x10 b 2.5 d e");
    // The values left by the call above differ from 0 and "", so a missing argument that kept its
    // old value would show here.
    runtext("probe");
    EXPECT_EQ(seeni, 0);
    EXPECT_EQ(seens, "");
    EXPECT_FLOAT_EQ(seenf, 0.0f);
    EXPECT_EQ(seenc, "");
    runtext("probekey a b c");
    EXPECT_EQ(seenkey, 1);
    EXPECT_EQ(seencount, 3);
    EXPECT_EQ(seens, "c");
}

// Float arguments are decimal numbers only: the words the C library would
// also read as NaN, infinity or a hexadecimal float give 0 or stop early.
TEST(ScriptFloats, ReadsDecimalNumbersOnly)
{
    struct { const char *text; float value; } cases[] = {
        {"2.5", 2.5f}, {" -0.25", -0.25f}, {"+3", 3.0f}, {".5", 0.5f}, {"5.", 5.0f}, {"1e3", 1000.0f},
        {"1.5E-2", 0.015f}, {"2e", 2.0f}, {"2e+", 2.0f}, {"7x", 7.0f}, {"", 0.0f}, {"abc", 0.0f},
        {".", 0.0f}, {"-", 0.0f}, {"nan", 0.0f}, {"NAN", 0.0f}, {"-nan", 0.0f}, {"inf", 0.0f},
        {"-infinity", 0.0f}, {"0x1p4", 0.0f}, {"0X10", 0.0f}, {"1e999", FLT_MAX}, {"-1e999", -FLT_MAX},
    };
    for(auto &c : cases)
    {
        float value = scriptfloat(c.text);
        // This check is needed beside the next one: EXPECT_FLOAT_EQ allows a few representable
        // steps of difference, and infinity lies one step above FLT_MAX, so an infinite result for
        // 1e999 would pass there.
        EXPECT_TRUE(std::isfinite(value)) << "text: " << c.text;
        EXPECT_FLOAT_EQ(value, c.value) << "text: " << c.text;
    }
    runtext("probe 1 s nan c");
    EXPECT_EQ(seenf, 0.0f);
    runtext("probe 1 s 0x1p4 c");
    EXPECT_EQ(seenf, 0.0f);
}

// The counters are static because the test never holds the registered object and reads them
// through the type.
struct cmd_probeobject : tident<void>
{
    static int runs;
    static std::string text;
    void run(const identargs &args) override
    {
        runs++;
        text = args.text ? args.text : args.words[0];
    }
};
int cmd_probeobject::runs = 0;
std::string cmd_probeobject::text;
COMMANDOBJECT(cmd_probeobject, "probeobject", "s");

TEST(ScriptExecution, KeyReleaseRunsOnlyWhatAsksForIt)
{
    // seenkey tells the outcomes apart: -1 means nothing ran, 0 a release, 1 a press, and 99 that
    // plain ran.
    seenkey = -1;
    runtext("plain", false);
    EXPECT_EQ(seenkey, -1);
    runtext("probekey x", false);
    EXPECT_EQ(seenkey, 0);
    cmd_probeobject::runs = 0;
    runtext("probeobject w", false);
    EXPECT_EQ(cmd_probeobject::runs, 0);
    runtext("probeobject w");
    EXPECT_EQ(cmd_probeobject::runs, 1);
    EXPECT_EQ(cmd_probeobject::text, "w");
    testspeed = 100;
    EXPECT_EQ(outputof("testspeed 50; testspeed", false), "");
    EXPECT_EQ(testspeed, 100);
    // an alias still runs on release and passes the flag on
    alias("releasealias", "probekey q; plain");
    seenkey = -1;
    runtext("releasealias", false);
    // plain comes after probekey in the alias, so if it ran on release it would have overwritten
    // the 0 with 99.
    EXPECT_EQ(seenkey, 0);
    runtext("released = yes", false);
    EXPECT_FALSE(identifierexists("released"));
    // onrelease runs its block on release only
    EXPECT_EQ(outputof("onrelease [echo up]", true), "");
    EXPECT_EQ(outputof("onrelease [echo up]", false), "\f1up\n");
}

TEST(ScriptExecution, BindsAliasArguments)
{
    runtext("f = [echo $arg1 $numargs]");
    EXPECT_EQ(outputof("f a b"), "\f1a 2\n");
    EXPECT_EQ(outputof("f c"), "\f1c 1\n");
    // The call with one argument leaves arg2 from the earlier call in place. A script has to look
    // at numargs to know which arguments belong to the current call.
    EXPECT_STREQ(aliasvalue("arg2"), "b");
    runtext("x =");
    EXPECT_TRUE(identifierexists("x"));
    EXPECT_STREQ(aliasvalue("x"), "");
    runtext("x = y z");
    // An assignment keeps only the first word after the equals sign; longer texts need a block or
    // quotes.
    EXPECT_STREQ(aliasvalue("x"), "y");
    numargs = 4;
    EXPECT_EQ(outputof("numargs = 3"), "cannot redefine builtin numargs with an alias\n");
    EXPECT_EQ(numargs, 4);
    EXPECT_EQ(outputof("alias echo [x]"), "cannot redefine builtin echo with an alias\n");
}

TEST(ScriptExecution, ResultIsThatOfTheLastCommand)
{
    // echo gives no result, and that replaces the earlier 5. Empty statements and comments, as two
    // lines below, leave the result alone.
    EXPECT_EQ(resultof("result 5; echo x"), "<none>");
    EXPECT_EQ(resultof("echo x; result 5"), "5");
    EXPECT_EQ(resultof("result 5;;  // trailing comment"), "5");
    EXPECT_EQ(resultof(""), "<none>");
    EXPECT_EQ(resultof("getalias nosuchalias"), "");
    alias("g", "text of g");
    EXPECT_EQ(resultof("getalias g"), "text of g");
    EXPECT_EQ(runscript("(+ 1 2)"), 3);
    EXPECT_EQ(runscript("result abc"), 0);
    EXPECT_EQ(runscript("result 0x20"), 32);
}

// An alias that rewrites itself while it runs: the running text stays alive
// (AddressSanitizer catches a read of the released text).
TEST(ScriptExecution, AliasRedefinedWhileRunningFinishesOldText)
{
    runtext("self = [self = [result new]; result old]");
    EXPECT_EQ(resultof("self"), "old");
    EXPECT_EQ(resultof("self"), "new");
    // redefined, then called again inside its own run
    runtext("deep = [deep = [deep = [result third]; result inner]; concat (deep) (deep)]");
    // The outer run replaces deep before concat calls it. The first inner call gives inner and
    // replaces deep again, so the second gives third.
    EXPECT_EQ(resultof("deep"), "inner third");
    EXPECT_EQ(resultof("deep"), "third");
}

static char rewrittenline[64];
static void rewriteline()
{
    // The new text is longer than the old one and differs at every point the reader could have
    // reached. A run still reading this buffer after the first 11 characters would go on near
    // "ten;;;" and never find echo original.
    snprintf(rewrittenline, sizeof(rewrittenline), "%s", "echo rewritten;;;;;;;;;;;;;;;;;;;;;;;;;;;;");
}
COMMAND(rewriteline, "");

// A text that the script it runs rewrites (a command line, a menu row): the
// run goes on with the text as it was.
TEST(ScriptExecution, TextRewrittenByItsScriptRunsAsGiven)
{
    snprintf(rewrittenline, sizeof(rewrittenline), "%s", "rewriteline; echo original");
    EXPECT_EQ(outputof(rewrittenline), "\f1original\n");
}

// Unbounded recursion ends with one line, the whole run abandoned, and the
// next script runs normally.
TEST(ScriptExecution, DeepRecursionStopsWithOneLine)
{
    char expected[100];
    snprintf(expected, sizeof(expected), "script abandoned: nested more than %d deep\n", int(maxscriptdepth));
    runtext("loopself = [loopself]");
    EXPECT_EQ(outputof("loopself; echo not reached"), expected);
    // Each level calls twice, so ending only the innermost call would let the others carry on and
    // repeat the message a huge number of times. A single line shows that the whole run stops.
    runtext("twice = [twice; twice]");
    EXPECT_EQ(outputof("twice"), expected);
    std::string parens;
    // The counts here and for the blocks below must stay large enough to pass maxscriptdepth, or
    // these scripts would finish without the message.
    for(int i = 0; i < 2000; i++) parens += "(";
    for(int i = 0; i < 2000; i++) parens += ")";
    EXPECT_EQ(outputof(parens.c_str()), expected);
    std::string blocks = "if 1 ";
    for(int i = 0; i < 1000; i++) blocks += "[if 1 ";
    blocks += "[echo bottom]";
    for(int i = 0; i < 1000; i++) blocks += "]";
    EXPECT_EQ(outputof(blocks.c_str()), expected);
    FILE *f = fopen("commandexec_test_selfexec.cfg", "w");
    ASSERT_NE(f, nullptr);
    fputs("exec commandexec_test_selfexec.cfg\n", f);
    fclose(f);
    EXPECT_EQ(outputof("exec commandexec_test_selfexec.cfg"), expected);
    remove("commandexec_test_selfexec.cfg");
    EXPECT_EQ(outputof("echo fine"), "\f1fine\n");
}

TEST(ScriptExecution, StepAndTextLimitsAbandonTheRun)
{
    scriptsteplimit = 1000;
    EXPECT_EQ(outputof("while [1] []; echo not reached"), "script abandoned: more than 1000 steps\n");
    EXPECT_EQ(outputof("loop i 1000000000 []"), "script abandoned: more than 1000 steps\n");
    // With 0 the step limit no longer applies, so the loops below can only be stopped by the text
    // limit.
    scriptsteplimit = 0;
    scripttextlimit = 100;
    runtext("grow = x");
    // concat puts a blank between the copies, so the length goes 1, 3, 7, 15, 31, 63, 127 and
    // passes 100 in the sixth pass, well before the loop would end.
    EXPECT_EQ(outputof("loop i 20 [grow = (concat $grow $grow)]"), "script abandoned: text longer than 100 characters\n");
    EXPECT_EQ(outputof("loop i 20 [grow = [@grow@grow]]"), "script abandoned: text longer than 100 characters\n");
    scripttextlimit = 0;
}

TEST(ScriptExecution, ExecRunsFilesAndReportsMissingOnes)
{
    FILE *f = fopen("commandexec_test_script.cfg", "w");
    ASSERT_NE(f, nullptr);
    // The carriage return must end up neither in the echoed text nor in the next statement, and
    // the comment must not become part of the value.
    fputs("echo from file\r\nexecvalue = 7 // set by the file\n", f);
    fclose(f);
    EXPECT_EQ(outputof("exec commandexec_test_script.cfg"), "\f1from file\n");
    EXPECT_STREQ(aliasvalue("execvalue"), "7");
    EXPECT_TRUE(execscriptfile("commandexec_test_script.cfg"));
    remove("commandexec_test_script.cfg");
    EXPECT_EQ(outputof("exec nosuch\\dir/file.cfg"), "could not read \"nosuch\\dir/file.cfg\"\n");
    testing::internal::CaptureStdout();
    // The function reports a missing file only through its return value; the message seen above
    // comes with the exec command.
    EXPECT_FALSE(execscriptfile("nosuch/file.cfg"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

static void badletter(const char *) {}
// Five parameters are too few for VVV, since each V fills two and three of them make six.
static void sixletters(char **, int *, char **, int *, char **) {}
static void mismatch(const char *) {}

TEST(ScriptExecutionDeath, WrongRegistrationsEndTheProgram)
{
    registercommand("badletter", badletter, "x");
    registercommand("sixletters", sixletters, "VVV");
    registercommand("mismatch", mismatch, "ss");
    // every letter is checked, also past the fifth slot and on key release
    registercommand("lateletter", sixletters, "VVsx");
    // Registration itself passes, and the signature is checked when the command is run.
    // EXPECT_EXIT runs the statement in a child process, so the exit with code 1 does not end the
    // test program.
    EXPECT_EXIT(runtext("badletter"), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(runtext("lateletter", false), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(runtext("sixletters"), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(runtext("mismatch"), testing::ExitedWithCode(1), "");
}
