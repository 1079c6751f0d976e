// Any byte string run as a script must neither crash nor hang nor grow
// without bound, and must do the same whether "loop" and "while" run their
// blocks from their parsed form or read them afresh at every pass.
//
// Each input runs against a table that holds only the script component's own
// identifiers (plus "sleep"), made afresh for the input, so nothing one input
// defines survives into the next and no other component's command (quit,
// writing files, network) can run. "exec" is replaced by a command that reads
// nothing, since a path such as /dev/stdin would block. The interpreter's own
// limits for unattended scripts bound the work: scriptsteplimit stops endless
// "loop" and "while" runs, scripttextlimit stops texts that double at every
// pass. Console output goes to a scratch file; each input runs twice, once
// each way, and the two runs must print the same bytes, give the same
// results and leave the same table and sleep queue.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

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
    // console output goes to an unlinked scratch file, read back after each run
    char path[] = "/tmp/morvelt_script_fuzz_XXXXXX";
    int fd = mkstemp(path);
    if(fd < 0) return false;
    unlink(path);
    if(dup2(fd, fileno(stdout)) < 0) return false;
    close(fd);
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

static void appendresult(std::string &out, char *result)
{
    out += result ? "result " + std::string(result) : std::string("no result");
    out += '\n';
    delete[] result;
}

// Everything one run of the text leaves: what it printed, its results, the
// table and the sleep queue.
static std::string runonce(const std::string &text, bool parsed)
{
    reuseparsedscripts = parsed;
    fflush(stdout);
    if(ftruncate(fileno(stdout), 0) != 0 || fseek(stdout, 0, SEEK_SET) != 0) abort();
    resettable();
    seedrandom(4357);
    std::string out;
    appendresult(out, evaluatescript(text.c_str(), true));
    // the same text again as a key release in override mode, then undone
    overridemode = true;
    appendresult(out, evaluatescript(text.c_str(), false));
    overridemode = false;
    identtable->enumerate([&out](const char *name, tident<void> &id) {
        out += std::string(name) + ' ' + std::to_string(id.kind) + ' ' + std::to_string(id.savedval) + ' ' +
               std::to_string(id.persist) + ' ';
        if(id.kind == IDENT_ALIAS && id.action) out += id.action;
        if(id.kind == IDENT_VARIABLE && id.storage) out += std::to_string(*id.storage);
        out += '\n';
    });
    undooverrides();
    for(int i = 0; i < sleepqueue.length(); i++) out += "sleep " + std::string(sleepqueue[i].text) + '\n';
    clearsleepqueue();
    delete[] commandresult;
    commandresult = nullptr;
    fflush(stdout);
    long printed = ftell(stdout);
    if(printed > 0)
    {
        std::string output(size_t(printed), '\0');
        if(pread(fileno(stdout), &output[0], output.size(), 0) != printed) abort();
        out += output;
    }
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = setup();
    if(!ready) abort();
    if(size > maxinputsize) return 0;
    // the text ends at the first NUL byte, as any script text does
    std::string text(reinterpret_cast<const char *>(data), size);
    std::string plain = runonce(text, false);
    std::string parsed = runonce(text, true);
    if(plain != parsed)
    {
        fprintf(stderr, "parsed loop blocks differ from their text\n--- read afresh:\n%s\n--- parsed:\n%s\n",
                plain.c_str(), parsed.c_str());
        abort();
    }
    return 0;
}
