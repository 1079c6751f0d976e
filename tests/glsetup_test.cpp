#include "engine/render/render.h"
#include "engine/render/glext.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace
{

// The required extensions are checked before any GL call, so no context is needed.
TEST(GLSetup, MissingRequiredExtensionsAreFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct { const char *extensions; const char *message; } cases[] = {
        {"GL_ARB_multitexture", "No texture_env_combine extension! \\(your video card is WAY too old\\)"},
        {"GL_ARB_texture_env_combine", "no multitexture extension!"},
        {"", "No texture_env_combine"},
    };
    for(auto &c : cases)
    {
        EXPECT_EXIT(
            {
                // fatalerror writes to standard output: let the death test see it
                dup2(2, 1);
                probeglextensions("Mesa", c.extensions);
            },
            testing::ExitedWithCode(1), c.message)
            << c.extensions;
    }
}

}
