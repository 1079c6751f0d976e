// Any byte string run as a script must neither crash nor hang nor grow
// without bound.
//
// Each input runs against a table that holds only the script component's own
// identifiers (plus "sleep"), made afresh for the input, so nothing one input
// defines survives into the next and no other component's command (quit,
// writing files, network) can run. "exec" is replaced by a command that reads
// nothing, since a path such as /dev/stdin would block. The interpreter's own
// limits for unattended scripts bound the work: scriptsteplimit stops endless
// "loop" and "while" runs, scripttextlimit stops texts that double at every
// pass. Console output goes to /dev/null; it is not what is tested here.
#include <cstdint>
#include <cstdio>
#include <string>

#include "command.h"

enum
{
    maxinputsize = 4096,
    fuzzsteplimit = 2000,
    fuzztextlimit = 4096
};

static void inertexec(const char *) {}

static bool setup()
{
    if(!freopen("/dev/null", "w", stdout)) return false;
    scriptsteplimit = fuzzsteplimit;
    scripttextlimit = fuzztextlimit;
    return true;
}

static void resettable()
{
    freeidentifiers();
    registerscriptidentifiers();
    registercommandobject<cmd_sleep>("sleep", "ss");
    registercommand("exec", inertexec, "s");
    overridemode = false;
    persistaliases = true;
    numargs = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = setup();
    (void)ready;
    if(size > maxinputsize) return 0;
    // the text ends at the first NUL byte, as any script text does
    std::string text(reinterpret_cast<const char *>(data), size);
    resettable();
    delete[] evaluatescript(text.c_str(), true);
    // the same text again as a key release in override mode, then undone
    overridemode = true;
    delete[] evaluatescript(text.c_str(), false);
    overridemode = false;
    undooverrides();
    clearsleepqueue();
    delete[] commandresult;
    commandresult = nullptr;
    return 0;
}
