/*
 * Runs shader definitions through the script interpreter and checks the resulting GL programs,
 * both in the engine's shader table and in what the driver reports. The shipped definitions are
 * found by scanning their config text, while the other cases define small shaders of their own.
 * Shader table, detail level and current binding are shared state, so the tests that bind finish
 * on baseshader.
 */
#include "engine/render/render.h"
#include "engine/render/glext.h"
#include "command.h"
#include "console.h"
#include "support/rendertest.h"

#include <SDL.h>

#include <regex>
#include <string>

namespace
{

GLint boundprogram(GLenum target)
{
    // The lookup runs once, on the first call, so GL must already be up by then.
    static auto getprogramiv = reinterpret_cast<PFNGLGETPROGRAMIVARBPROC>(SDL_GL_GetProcAddress("glGetProgramivARB"));
    // A failed query leaves this untouched, and -1 cast to GLuint is no plausible program name.
    GLint value = -1;
    getprogramiv(target, GL_PROGRAM_BINDING_ARB, &value);
    return value;
}

TEST(ShadersGL, EveryShippedShaderCompiles)
{
    REQUIRE_GL();
    std::string text = filebytes("data/stdshader.cfg");
    // Captures lowercase quoted names only: shader 0 "default" yields default. Names written any
    // other way are covered by the explicit list below.
    std::regex definition("shader [0-9]+ \"([a-z]+)\"");
    int count = 0;
    for(std::sregex_iterator i(text.begin(), text.end(), definition), end; i != end; ++i, count++)
    {
        std::string name = (*i)[1];
        shaderdef *s = findshader(name.c_str());
        ASSERT_NE(s, nullptr) << name;
        EXPECT_NE(s->vertexprogram, 0u) << name;
        EXPECT_NE(s->fragmentprogram, 0u) << name;
    }
    // Without a minimum, an empty file or a pattern that matched nothing would pass with no shader
    // checked.
    EXPECT_GE(count, 3);
    for(const char *name : {"default", "notexture", "nocolor", "stdppmodel", "nospecpvmodel", "masksppmodel",
                            "explosion", "water", "waterreflect", "waterrefract"})
        EXPECT_NE(findshader(name), nullptr) << name;
    for(consoleline &line : consolelines()) EXPECT_EQ(strstr(line.text, "COMPILE ERROR"), nullptr) << line.text;
    // a program GL rejected cannot be bound without an error; these all bind
    for(std::sregex_iterator i(text.begin(), text.end(), definition), end; i != end; ++i)
    {
        bindshader(findshader(std::string((*i)[1]).c_str()));
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << (*i)[1];
    }
    bindshader(baseshader);
}

TEST(ShadersGL, CompileErrorsMarkThePlace)
{
    REQUIRE_GL();
    testing::internal::CaptureStdout();
    runscript("shader 0 sbroken [\n\n  !!ARBvp1.0\nBOGUS result.color;\nEND] [!!ARBfp1.0\nMOV result.color, fragment.color;\nEND]");
    std::string output = testing::internal::GetCapturedStdout();
    const std::string head = "COMPILE ERROR (VS:sbroken) - ";
    // Searching backwards from position 0 can match only there, so this means "starts with".
    ASSERT_EQ(output.rfind(head, 0), 0u) << output;
    size_t marker = output.find(" <<HERE>> \n");
    ASSERT_NE(marker, std::string::npos) << output;
    size_t textstart = output.find("!!ARB");   // GL's message may hold line ends of its own
    // the marked text is the program without its leading blanks, cut at GL's position
    std::string before = output.substr(textstart, marker - textstart);
    std::string after = output.substr(marker + strlen(" <<HERE>> \n"));
    // Joining the halves shows the marker dropped no character, wherever the driver put it, and
    // that no further output followed.
    EXPECT_EQ(before + after, "!!ARBvp1.0\nBOGUS result.color;\nEND");
    EXPECT_FALSE(before.empty());   // llvmpipe puts the mark inside the text, past its start
    shaderdef *s = findshader("sbroken");
    ASSERT_NE(s, nullptr);
    EXPECT_NE(s->vertexprogram, 0u);       // the name is kept after the error
    EXPECT_NE(s->fragmentprogram, 0u);
    // GL holds an error until it is read, so one left here would surface in a later check.
    glGetError();
}

TEST(ShadersGL, FastVariantByDetail)
{
    REQUIRE_GL();
    const char *vs = "[!!ARBvp1.0\nOPTION ARB_position_invariant;\nEND]";
    const char *ps = "[!!ARBfp1.0\nMOV result.color, fragment.color;\nEND]";
    // Both shaders share the same source, so only their program names tell them apart.
    runscript((std::string("shader 0 sfull ") + vs + " " + ps + "; shader 0 sfast " + vs + " " + ps +
               "; fastshader sfull sfast 2")
                  .c_str());
    shaderdef *full = findshader("sfull"), *fast = findshader("sfast");
    ASSERT_NE(full, nullptr);
    ASSERT_NE(fast, nullptr);
    // The threshold of 2 is inclusive: 3 keeps sfull, while 2 and 0 switch to sfast.
    struct { int detail; shaderdef *bound; } cases[] = {{3, full}, {2, fast}, {0, fast}};
    for(auto c : cases)
    {
        shaderdetail = c.detail;
        bindshader(full);
        EXPECT_EQ(GLuint(boundprogram(GL_VERTEX_PROGRAM_ARB)), c.bound->vertexprogram) << c.detail;
        EXPECT_EQ(GLuint(boundprogram(GL_FRAGMENT_PROGRAM_ARB)), c.bound->fragmentprogram) << c.detail;
    }
    shaderdetail = 3;
    // The last case left sfast bound, and binding nullptr must not disturb it.
    GLint before = boundprogram(GL_VERTEX_PROGRAM_ARB);
    bindshader(nullptr);
    EXPECT_EQ(boundprogram(GL_VERTEX_PROGRAM_ARB), before);
    bindshader(baseshader);
}

}
