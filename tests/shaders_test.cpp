/*
 * Runs shader commands through the script interpreter and checks the definitions, the pending
 * parameters and the current shader they leave behind, without a GL context. The shader table and
 * the pending list outlive a single test, so each test uses shader names of its own and has to
 * leave the pending list empty for the next one.
 */
#include "engine/render/render.h"
#include "command.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

std::string run(const char *script)
{
    testing::internal::CaptureStdout();
    runscript(script);
    return testing::internal::GetCapturedStdout();
}

TEST(Shaders, DefinitionTakesThePendingParameters)
{
    // The third command finds vertex index 0 already pending and overwrites its values in place,
    // so the list keeps two entries with the vertex one first.
    run("setvertexparam 0 1 2 3 4; setpixelparam 3 5 6 7 8; setvertexparam 0 9 9 9 9");
    ASSERT_EQ(pendingshaderparams().length(), 2);    // index 0 replaced, not added
    run("shader 2 sdefined [!!ARBvp1.0 END] [!!ARBfp1.0 END]");
    shaderdef *s = findshader("sdefined");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->name, "sdefined");
    EXPECT_EQ(s->type, 2);
    EXPECT_EQ(s->fastvariant, nullptr);
    EXPECT_EQ(s->fastdetail, -1);
    EXPECT_EQ(s->vertexprogram, 0u);                 // nothing is compiled without GL
    ASSERT_EQ(s->defaults.length(), 2);
    EXPECT_EQ(s->defaults[0].type, 0);
    EXPECT_EQ(s->defaults[0].values[0], 9);
    EXPECT_EQ(s->defaults[1].type, 1);
    EXPECT_EQ(s->defaults[1].index, 3);
    EXPECT_EQ(pendingshaderparams().length(), 0);
}

TEST(Shaders, FirstDefinitionWins)
{
    // The parameter is set between the two definitions: the refused second one must not consume
    // it, and setshader then clears it.
    run("shader 1 sfirst [a] [b]; setpixelparam 1 1 1 1 1; shader 5 sfirst [c] [d]");
    EXPECT_EQ(findshader("sfirst")->type, 1);
    EXPECT_EQ(pendingshaderparams().length(), 1);    // left for the next definition
    run("setshader sfirst");
    EXPECT_EQ(pendingshaderparams().length(), 0);
    EXPECT_EQ(currentshader(), findshader("sfirst"));
}

TEST(Shaders, MessagesForBadNamesAndIndices)
{
    run("shader 0 sknown [a] [b]; setshader sknown");
    struct { const char *script; const char *output; } cases[] = {
        {"setshader snone", "no such shader: snone\n"},
        {"fastshader snone sknown 1", "no such shader: snone\n"},
        {"fastshader sknown snone 1", "no such shader: snone\n"},
        {"fastshader snone sother 1", "no such shader: snone\nno such shader: sother\n"},
        {"setvertexparam 10 0 0 0 0", "shader param index must be 0..9\n\n"},
        {"setpixelparam -1 0 0 0 0", "shader param index must be 0..9\n\n"},
    };
    for(auto &c : cases) EXPECT_EQ(run(c.script), c.output) << c.script;
    EXPECT_EQ(currentshader(), findshader("sknown"));  // a bad name keeps the current shader
    EXPECT_EQ(pendingshaderparams().length(), 0);
    // a fast name that does not exist leaves no variant
    EXPECT_EQ(findshader("sknown")->fastvariant, nullptr);
    // Set by the third case, which stores the detail level although the fast name was not found.
    EXPECT_EQ(findshader("sknown")->fastdetail, 1);
}

TEST(Shaders, BindingNothingOrWithoutGLDoesNothing)
{
    int saved = shaderpath;
    // A global shared by the whole process, so it is put back after the calls.
    shaderpath = 1;
    bindshader(nullptr);
    run("shader 0 sbind [a] [b]");
    bindshader(findshader("sbind"));      // no GL: must not reach a GL call
    shaderpath = saved;
}

TEST(Shaders, ErrorPositionsAreClampedToTheText)
{
    // Only -1 passes through, being GL's value for no error; -7 becomes 0, and 11 in a text of 10
    // becomes 10.
    struct { int position, length, expected; } cases[] = {
        {-1, 10, -1}, {0, 10, 0}, {10, 10, 10}, {11, 10, 10}, {1 << 30, 10, 10}, {-7, 10, 0}};
    for(auto c : cases) EXPECT_EQ(clamperrorposition(c.position, c.length), c.expected) << c.position;
}

}
