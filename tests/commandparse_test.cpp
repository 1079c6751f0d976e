// The script parser: word splitting, blocks, comments, substitutions, the
// statement word limit and unterminated blocks.
#include "commandtestsupport.h"

#include <vector>

// The words parseword reads from the text until the statement ends.
static std::vector<std::string> wordsof(const char *text)
{
    std::vector<std::string> words;
    const char *cursor = text;
    testing::internal::CaptureStdout();
    while(char *word = parseword(cursor))
    {
        words.push_back(word);
        delete[] word;
    }
    testing::internal::GetCapturedStdout();
    return words;
}

struct wordcase
{
    const char *text;
    std::vector<std::string> words;
};

TEST(ScriptParser, SplitsWords)
{
    const wordcase cases[] = {
        {"echo a b", {"echo", "a", "b"}},
        {"echo a//b", {"echo", "a"}},
        {"echo a/b", {"echo", "a/b"}},
        {"packages/base/x", {"packages/base/x"}},
        {"a/", {"a/"}},
        {"// only a comment", {}},
        {"  \t", {}},
        {"a ; b", {"a"}},
        {"a\nb", {"a"}},
        {"a\rb", {"a", "b"}},
        {"\"quoted word\" x", {"quoted word", "x"}},
        {"\"\" x", {"", "x"}},
        {"\"$v\"", {"$v"}},
        {"\"no end\nnext", {"no end"}},
        {"a\"b )x ]y", {"a\"b", ")x", "]y"}},
        {"[a [b] c]", {"a [b] c"}},
        {"[x \"]\" y]", {"x \"]\" y"}},
        {"[a ( b]", {"a ( b"}},
        {"(a [ b)", {"a"}},
        {"[a // gone\nb]", {"a \nb"}},
        {"[a\r\nb]", {"a\nb"}},
        {"[] ()", {"", ""}},
        {"(+ 1 2)", {"3"}},
        {"(+ 1 (+ 2 (+ 3 4)))", {"10"}},
    };
    for(const wordcase &c : cases) EXPECT_EQ(wordsof(c.text), c.words) << "text: " << c.text;
}

TEST(ScriptParser, EvaluatedBlockPrintsAndGivesEmptyWord)
{
    scriptoutcome outcome = runtext("result (echo x)");
    EXPECT_EQ(outcome.output, "\f1x\n");
    EXPECT_TRUE(outcome.hasresult);
    EXPECT_EQ(outcome.result, "");
}

TEST(ScriptParser, SubstitutesAtSigns)
{
    alias("v", "5");
    const wordcase cases[] = {
        {"[a @v b]", {"a 5 b"}},
        {"[[@v]]", {"[@v]"}},
        {"[[@@v]]", {"[5]"}},
        {"[@@v]", {"5"}},
        {"[@v@v]", {"55"}},
        {"[@(+ 1 2)]", {"3"}},
        {"[@nosuch x]", {" x"}},
        {"[@ x]", {" x"}},
        {"[\"@v\"]", {"\"@v\""}},
        {"(result @v)", {"@v"}},
        {"[@numargs]", {""}},
    };
    for(const wordcase &c : cases) EXPECT_EQ(wordsof(c.text), c.words) << "text: " << c.text;
}

TEST(ScriptParser, SubstitutesDollarWords)
{
    alias("v", "5");
    numargs = 3;
    EXPECT_EQ(wordsof("$v $numargs"), (std::vector<std::string>{"5", "3"}));
    scriptoutcome outcome = runtext("result $nosuch");
    EXPECT_EQ(outcome.output, "unknown alias lookup: nosuch\n");
    EXPECT_EQ(outcome.result, "$nosuch");
    EXPECT_EQ(outputof("echo $echo"), "unknown alias lookup: echo\n\f1$echo\n");
}

TEST(ScriptParser, SeparatesStatements)
{
    EXPECT_EQ(outputof("echo a; echo b"), "\f1a\n\f1b\n");
    EXPECT_EQ(outputof("echo a\necho b"), "\f1a\n\f1b\n");
    EXPECT_EQ(outputof("echo a\recho b"), "\f1a echo b\n");
    EXPECT_EQ(outputof("/echo slash"), "\f1slash\n");
    EXPECT_EQ(outputof("\"\" ignored; / ignored too; echo c"), "\f1c\n");
}

TEST(ScriptParser, KeepsTwentyFiveWords)
{
    // 30 words: the command word and 24 arguments are kept
    EXPECT_EQ(resultof("concatword a b c d e f g h i j k l m n o p q r s t u v w x 25 26 27 28 29 30"),
              "abcdefghijklmnopqrstuvwx");
    // dropping ends at a ';' even inside a quoted word among the dropped ones
    EXPECT_EQ(outputof("concatword 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 \"x;echo hi\""),
              "\f1hi\"\n");
}

// Statements whose words together are longer than what a statement keeps
// without allocating: every word still arrives whole and in order.
TEST(ScriptParser, LongWordsAndManyWordsArriveWhole)
{
    const std::string a(200, 'a'), b(100, 'b'), c(300, 'c');
    alias("longvalue", c.c_str());
    struct { std::string script, result; } cases[] = {
        {"concatword " + a + " " + b + " x", a + b + "x"},
        {"concatword [" + c + "] \"" + b + "\" y", c + b + "y"},
        {"concatword " + a + " $longvalue " + a + " $longvalue", a + c + a + c},
        {"concat " + c + " " + c, c + " " + c},
        {"concatword (concat " + c + ") " + a, c + a},
    };
    for(auto &k : cases) EXPECT_EQ(resultof(k.script.c_str()), k.result) << k.script.substr(0, 40);
    // 24 arguments of 20 characters: the command word and all of them
    std::string script = "concatword", expected;
    for(int i = 0; i < 24; i++)
    {
        std::string word(20, char('a' + i));
        script += " " + word;
        expected += word;
    }
    EXPECT_EQ(resultof(script.c_str()), expected);
    // long alias arguments and an assigned long value are handed over whole
    runtext(("longargs = [result $arg2]; longset = " + c).c_str());
    EXPECT_EQ(resultof(("longargs " + a + " " + c).c_str()), c);
    EXPECT_EQ(std::string(aliasvalue("longset")), c);
    EXPECT_EQ(outputof(("echo " + c).c_str()), "\f1" + c.substr(0, 257) + "\n");
}

TEST(ScriptParser, UnterminatedBlockRunsWordsBeforeIt)
{
    EXPECT_EQ(outputof("echo a [b\necho c"), "missing \"]\"\n\f1a\n");
    EXPECT_EQ(outputof("echo a (b"), "missing \")\"\n\f1a\n");
    // a nested block after an at-sign reports its own end, then the outer one
    EXPECT_EQ(outputof("echo [x @(y"), "missing \")\"\nmissing \"]\"\n\f1\n");
}

TEST(ScriptParser, NestsParenthesesBeyondInitialBuffers)
{
    std::string text;
    for(int i = 0; i < 30; i++) text += "(+ 1 ";
    text += "0";
    for(int i = 0; i < 30; i++) text += ")";
    EXPECT_EQ(resultof(text.c_str()), "30");
    // every level keeps its own text while deeper ones are read
    EXPECT_EQ(resultof("concat [a] (concat [b] (concat [c] (concat [d] [e])))"), "a b c d e");
}
