// Running a script in a test and keeping what it printed and gave.
#ifndef MORVELT_COMMANDTESTSUPPORT_H
#define MORVELT_COMMANDTESTSUPPORT_H

#include <gtest/gtest.h>

#include <string>

#include "command.h"

struct scriptoutcome
{
    std::string output;   // standard output, byte for byte
    bool hasresult;
    std::string result;
};

inline scriptoutcome runtext(const char *script, bool keydown = true)
{
    scriptoutcome outcome;
    testing::internal::CaptureStdout();
    char *result = evaluatescript(script, keydown);
    outcome.output = testing::internal::GetCapturedStdout();
    outcome.hasresult = result != nullptr;
    outcome.result = result ? result : "";
    delete[] result;
    return outcome;
}

// The script's result, or "<none>".
inline std::string resultof(const char *script)
{
    scriptoutcome outcome = runtext(script);
    return outcome.hasresult ? outcome.result : "<none>";
}

inline std::string outputof(const char *script, bool keydown = true)
{
    return runtext(script, keydown).output;
}

#endif
