// The value-producing builtins: exact results, 32-bit wrapping and the
// defined answers for division by zero and for INT_MIN / -1.
#include "commandtestsupport.h"

TEST(ScriptBuiltins, GiveExactResults)
{
    // Numbers are read with C prefixes, so 010 is octal 8 and "div 010 0x2" gives 4. Products keep
    // their low 32 bits: 0x7fffffff * 3 is 6442450941, less 4294967296 leaves 2147483645. Division
    // truncates toward zero, and mod takes the sign of its first operand.
    struct { const char *script; const char *result; } cases[] = {
        {"+ 2 3", "5"},
        {"+ 2147483647 1", "-2147483648"},
        {"- -2147483648 1", "2147483647"},
        {"* 65536 65536", "0"},
        {"* -2147483648 -1", "-2147483648"},
        {"* 0x7fffffff 3", "2147483645"},
        {"div -7 2", "-3"},
        {"mod -7 2", "-1"},
        {"mod 7 -2", "1"},
        {"div 5 0", "0"},
        {"mod 5 0", "0"},
        {"div -2147483648 -1", "-2147483648"},
        {"mod -2147483648 -1", "0"},
        {"div 010 0x2", "4"},
        {"+ 1", "1"},
        {"= 3 3", "1"},
        {"= 3 4", "0"},
        {"< -1 0", "1"},
        {"> -1 0", "0"},
        {"strcmp abc abc", "1"},
        {"strcmp abc ABC", "0"},
        {"strcmp \"\" \"\"", "1"},
        {"concat a  b c", "a b c"},
        {"concat", ""},
        {"result [x y]", "x y"},
        {"concatword", ""},
        {"concatword a b c", "abc"},
        {"format %1-%2 x", "x-"},
        {"format [%2 %1 %3] a b", "b a "},
        {"format 50%", "50"},
        {"format %%", "%"},
        {"format %a%", "a"},
        {"format", ""},
        {"listlen \"\"", "0"},
        {"listlen [ \t ]", "0"},
        {"listlen [a b \"c d\" c]", "4"},
        {"listlen [a\"b\"c]", "1"},
        {"listlen [\"x\"y]", "2"},
        {"at [a b \"c d\" c] 2", "c d"},
        {"at [a b \"c d\" c] 3", "c"},
        {"at [a b \"c d\" c] 9", ""},
        {"at [a b \"c d\" c] -1", "a"},
        {"at [\"ab\nc] 0", "ab"},
        {"at [\"ab\nc] 1", "c"},
        {"at [\"x\"y] 1", "y"},
        {"rnd 0", "0"},
        {"rnd -3", "0"},
        {"rnd 1", "0"},
    };
    for(auto &c : cases)
    {
        scriptoutcome outcome = runtext(c.script);
        EXPECT_EQ(outcome.hasresult ? outcome.result : "<none>", c.result) << c.script;
        // Even the division by zero cases must print nothing.
        EXPECT_EQ(outcome.output, "") << c.script;
    }
}

TEST(ScriptBuiltins, RndDrawsOnlyForPositiveLimits)
{
    seedrandom(1234);
    unsigned int first = nextrandom();
    unsigned int second = nextrandom();
    seedrandom(1234);
    runtext("rnd 0; rnd -3");
    // Had either call drawn a number, this would be the second of the sequence or a later one.
    EXPECT_EQ(nextrandom(), first);
    seedrandom(1234);
    // The limit is applied to the low 24 bits of the draw, not to the whole number.
    EXPECT_EQ(resultof("rnd 1000"), std::to_string((first & 0xFFFFFF) % 1000));
    // Getting the second number here shows that rnd consumed exactly one draw.
    EXPECT_EQ(nextrandom(), second);
}

TEST(ScriptBuiltins, ReturnintWritesDecimal)
{
    returnint(-42);
    ASSERT_NE(commandresult, nullptr);
    EXPECT_STREQ(commandresult, "-42");
    returnint(7);
    EXPECT_STREQ(commandresult, "7");
    // The result is a heap array; clearing the pointer after the delete keeps later code from
    // reading or freeing it again.
    delete[] commandresult;
    commandresult = nullptr;
}
