/*
 * Checks the renderer's OpenGL start-up in a live context: the state left after initialisation,
 * how the extension probe turns driver strings into feature flags and warnings, and the gamma
 * command. The flags are globals that the tests share. The probe test overwrites them row by row,
 * then probes again with the real driver's strings so that later code sees the true capabilities.
 * Messages are checked in two places, the console scrollback for start-up and captured standard
 * output for the later calls.
 */
#include "engine/render/render.h"
#include "engine/render/glext.h"
#include "command.h"
#include "console.h"
#include "support/rendertest.h"

#include <SDL.h>

#include <string>

namespace
{

// Compares whole lines, so a message with extra text before or after it does not count as found.
bool scrollbackhas(const std::string &text)
{
    for(consoleline &line : consolelines()) if(text == line.text) return true;
    return false;
}

TEST(GLSetup, StateFlagsAndReportOnLlvmpipe)
{
    REQUIRE_GL();
    EXPECT_TRUE(glready);
    EXPECT_EQ(shaderpath, 1);
    EXPECT_EQ(vbosupported, 1);
    EXPECT_EQ(querysupported, 1);
    EXPECT_EQ(fbosupported, 1);
    EXPECT_EQ(rectsupported, 1);
    for(const char *line : {"Using GL_ARB_vertex_buffer_object extension.",
                            "Rendering using the OpenGL 1.5 assembly shader path.",
                            "Using GL_ARB_occlusion_query extension.", "Using GL_EXT_framebuffer_object extension.",
                            "Using GL_ARB_texture_rectangle extension."})
        EXPECT_TRUE(scrollbackhas(line)) << line;
    std::string renderer = std::string("Renderer: ") + reinterpret_cast<const char *>(glGetString(GL_RENDERER)) + " (" +
                           reinterpret_cast<const char *>(glGetString(GL_VENDOR)) + ")";
    EXPECT_TRUE(scrollbackhas(renderer)) << renderer;

    // The background is cleared to the fog colour, so geometry that has faded fully into fog
    // blends into it.
    GLfloat clear[4], fog[4], offset[2];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glGetFloatv(GL_FOG_COLOR, fog);
    for(int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(clear[i], fog[i]);
    EXPECT_NEAR(clear[1], 0.6f, 1e-6);
    GLint value;
    glGetIntegerv(GL_FOG_MODE, &value);
    EXPECT_EQ(value, GL_LINEAR);
    glGetIntegerv(GL_CULL_FACE_MODE, &value);
    EXPECT_EQ(value, GL_FRONT);
    glGetIntegerv(GL_DEPTH_FUNC, &value);
    EXPECT_EQ(value, GL_LESS);
    // Each query writes one float, so factor lands in offset[0] and units in offset[1].
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, offset);
    glGetFloatv(GL_POLYGON_OFFSET_UNITS, offset + 1);
    EXPECT_EQ(offset[0], -3.0f);
    EXPECT_EQ(offset[1], -3.0f);
    for(GLenum cap : {GLenum(GL_DEPTH_TEST), GLenum(GL_FOG), GLenum(GL_LINE_SMOOTH), GLenum(GL_POLYGON_OFFSET_LINE),
                      GLenum(GL_CULL_FACE), GLenum(GL_VERTEX_PROGRAM_ARB), GLenum(GL_FRAGMENT_PROGRAM_ARB)})
        EXPECT_TRUE(glIsEnabled(cap)) << cap;
    EXPECT_TRUE(glIsList(spherelist));
    EXPECT_NE(spherequadric, nullptr);
    // These are assertions because a null baseshader would be dereferenced further down.
    ASSERT_NE(baseshader, nullptr);
    ASSERT_NE(untexturedshader, nullptr);
    ASSERT_NE(colourlessshader, nullptr);
    // the default shader is bound at the end
    auto getprogramiv = reinterpret_cast<PFNGLGETPROGRAMIVARBPROC>(SDL_GL_GetProcAddress("glGetProgramivARB"));
    getprogramiv(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_BINDING_ARB, &value);
    EXPECT_EQ(GLuint(value), baseshader->vertexprogram);
    // fog is on for the programs too, from the first frame
    auto getenv4 =
        reinterpret_cast<PFNGLGETPROGRAMENVPARAMETERFVARBPROC>(SDL_GL_GetProcAddress("glGetProgramEnvParameterfvARB"));
    // Starts at zero so that a query that writes nothing fails the check below instead of passing
    // on leftover memory.
    GLfloat fogswitch[4] = {0, 0, 0, 0};
    getenv4(GL_VERTEX_PROGRAM_ARB, 8, fogswitch);
    EXPECT_EQ(fogswitch[0], 1.0f);
    EXPECT_TRUE(glIsTexture(fallbacktexture->glname));
    // OpenGL holds an error until it is read, so this also catches one raised by the queries
    // above.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Puts the flags back to their values before a probe. Without this a row would inherit results:
// rows expecting fbo 0 would fail after a probe that had set it to 1. zpass starts at 1 because
// the probe clears it, as the rows expecting 0 show.
void resetflags()
{
    shaderpath = 0;
    vbosupported = querysupported = fbosupported = rectsupported = 0;
    ati_texgen_bug = nvidia_texgen_bug = 0;
    floatvtx = 0;
    zpass = 1;
}

TEST(GLSetup, ProbeByDriverStrings)
{
    REQUIRE_GL();
    const char *base = "GL_ARB_multitexture GL_EXT_texture_env_combine ";
    struct
    {
        const char *vendor;
        std::string extensions;
        int precision;
        // Expected flags after the probe, in the order the rows list them after precision. The
        // first row's 0, 0, 0, 0, 1, 0, 0, 0, 1 reads as precision 0, no shader path, fbo or rect,
        // query 1, no workarounds, zpass still 1.
        int shaderpath, fbo, rect, query, ati, nvidia, floatvtx, zpass;
        // One probe can print several warnings and a row names a part of that output, so rows with
        // identical inputs can each look for a different message.
        const char *mustprint;
    } cases[] = {
        // programs refused by shaderprecision 0: framebuffers and rectangles are not probed
        {"Mesa", std::string(base) + "GL_ARB_vertex_program GL_ARB_fragment_program GL_EXT_framebuffer_object "
                                     "GL_ARB_texture_rectangle GL_ARB_occlusion_query",
         0, 0, 0, 0, 1, 0, 0, 0, 1, "WARNING: No shader support! Using fixed function fallback. (no fancy visuals for you)\n"},
        {"ATI Technologies", base, 0, 0, 0, 0, 0, 1, 0, 1, 0,
         "WARNING: Using ATI texgen bug workaround. (use \"/ati_texgen_bug 0\" to disable if unnecessary)\n"},
        // with shaderprecision set an ATI vendor falls through to the NVIDIA test
        {"ATI Technologies", base, 1, 0, 0, 0, 0, 0, 0, 1, 0, "WARNING: Using floating point vertexes. (use \"/floatvtx 0\" to disable)\n"},
        {"NVIDIA Corporation", base, 1, 0, 0, 0, 0, 0, 1, 0, 0,
         "WARNING: Using NVIDIA texgen bug workaround. (use \"/nvidia_texgen_bug 0\" to disable if unnecessary)\n"},
        {"Tungsten Graphics", std::string(base) + "GL_ARB_vertex_program GL_ARB_fragment_program", 1, 1, 0, 0, 0, 0, 0, 1,
         1, "WARNING: No framebuffer object support. (no reflections)\nWARNING: No texture rectangle support. (no full screen shaders)\n"},
        {"Mesa", base, 1, 0, 0, 0, 0, 0, 0, 0, 0, "WARNING: No vertex_buffer_object extension! (geometry heavy maps will be SLOW)\n"},
        {"Mesa", base, 1, 0, 0, 0, 0, 0, 0, 0, 0, "WARNING: Non-power-of-two textures not supported!\n"},
        {"Mesa", std::string(base) + "GL_ARB_texture_non_power_of_two", 1, 0, 0, 0, 0, 0, 0, 0, 0,
         "WARNING: No occlusion query support! (large maps may be SLOW)\n"},
    };
    int savedprecision = shaderprecision;
    for(auto &c : cases)
    {
        resetflags();
        // Set before the probe, which reads it: the same vendor and extensions give different
        // flags for 0 and 1.
        shaderprecision = c.precision;
        testing::internal::CaptureStdout();
        probeglextensions(c.vendor, c.extensions.c_str());
        std::string output = testing::internal::GetCapturedStdout();
        std::string label = std::string(c.vendor) + " / " + c.extensions;
        EXPECT_EQ(shaderpath, c.shaderpath) << label;
        EXPECT_EQ(fbosupported, c.fbo) << label;
        EXPECT_EQ(rectsupported, c.rect) << label;
        EXPECT_EQ(querysupported, c.query) << label;
        EXPECT_EQ(ati_texgen_bug, c.ati) << label;
        EXPECT_EQ(nvidia_texgen_bug, c.nvidia) << label;
        EXPECT_EQ(floatvtx, c.floatvtx) << label;
        EXPECT_EQ(zpass, c.zpass) << label;
        // A substring search, since other warnings may surround the expected one.
        EXPECT_NE(output.find(c.mustprint), std::string::npos) << label << "\n" << output;
        // Also checks that the workaround's message stays silent when its flag is not expected.
        if(!c.nvidia)
        {
            EXPECT_EQ(output.find("NVIDIA texgen"), std::string::npos) << label;
        }
    }
    // Restore the precision before probing again, because it decides whether the shader path is
    // accepted.
    shaderprecision = savedprecision;
    resetflags();
    probeglextensions(reinterpret_cast<const char *>(glGetString(GL_VENDOR)),
                      reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS)));
    EXPECT_EQ(shaderpath, 1);
}

TEST(GLSetup, GammaKeepsItsValueWhateverTheDisplaySays)
{
    REQUIRE_GL();
    testing::internal::CaptureStdout();
    runscript("gamma 150");
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(displaygamma, 150);
    // either the display took it, or both lines of the refusal were printed
    if(!output.empty())
    {
        // rfind from position 0 can match at the start alone, so this is a prefix test; the SDL
        // error text that follows may vary.
        EXPECT_EQ(output.rfind("Could not set gamma (card/driver doesn't support it?)\nsdl: ", 0), 0u) << output;
    }
    // Display gamma outlasts this test, so set it back to 100. This runs after the capture has
    // ended, so its output is not examined.
    runscript("gamma 100");
}

}
