// Interpreter speed on three loops, side by side with the same loops in
// tclsh (inside a proc; the counting loop also with eval of the body text)
// and in lua5.4 when those are installed. Every pass of every interpreter is
// timed by this program's own wall clock, and the passes take turns (one of
// each in every round), so that a change of load moves all of them alike.
// The other interpreters run as child processes that wait on standard input
// for the word to run one pass and answer with the pass's result. Prints
// figures only; asserts nothing.
//
//   counting      x = 0; loop i 1000000 [x = (+ $x 1)]
//   alias call    an alias with two arguments called at every pass
//   joining text  concat and format at every pass
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"

enum
{
    iterations = 1000000,
    passes = 3
};

struct benchloop
{
    const char *name;
    const char *setup;      // run once before the passes
    const char *script;     // one pass: iterations iterations
    const char *check;      // its result after a pass must be expected
    const char *expected;
    const char *tclbody;    // body of a tcl proc "bench" running the loop
    const char *tclprocs;   // procs it calls
    const char *luabody;    // body of a lua function "bench" running the loop
    const char *luafunctions;
};

static const benchloop loops[] = {
    {"counting", "", "x = 0; loop i 1000000 [x = (+ $x 1)]", "result $x", "1000000",
     "    set x 0\n"
     "    for {set i 0} {$i < 1000000} {incr i} { set x [expr {$x + 1}] }\n"
     "    return $x\n",
     "",
     "    local x = 0\n"
     "    for i = 0, 999999 do x = x + 1 end\n"
     "    return x\n",
     ""},
    {"alias call", "add2 = [result (+ $arg1 $arg2)]", "x = 0; loop i 1000000 [x = (add2 $x 1)]", "result $x", "1000000",
     "    set x 0\n"
     "    for {set i 0} {$i < 1000000} {incr i} { set x [add2 $x 1] }\n"
     "    return $x\n",
     "proc add2 {a b} { return [expr {$a + $b}] }\n",
     "    local x = 0\n"
     "    for i = 0, 999999 do x = add2(x, 1) end\n"
     "    return x\n",
     "local function add2(a, b) return a + b end\n"},
    {"joining text", "", "loop i 1000000 [s = (format %1:%2 (concat item $i) done)]", "result $s", "item 999999:done",
     "    for {set i 0} {$i < 1000000} {incr i} { set s [format %s:%s [concat item $i] done] }\n"
     "    return $s\n",
     "",
     "    local s\n"
     "    for i = 0, 999999 do s = string.format('%s:%s', 'item ' .. i, 'done') end\n"
     "    return s\n",
     ""},
};

static double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// One pass of a loop in this interpreter: its seconds, negative when the pass
// does not leave the expected value.
static double morveltpass(const benchloop &loop)
{
    double start = now();
    delete[] evaluatescript(loop.script, true);
    double spent = now() - start;
    char *result = evaluatescript(loop.check, true);
    bool right = result && std::string(result) == loop.expected;
    if(!right) fprintf(stderr, "%s: unexpected loop result %s\n", loop.name, result ? result : "(none)");
    delete[] result;
    return right ? spent : -1;
}

static bool installed(const char *program)
{
    std::string check = std::string("command -v ") + program + " >/dev/null 2>&1";
    return system(check.c_str()) == 0;
}

// Another interpreter running a script that, for every line it reads, runs
// one pass and writes the pass's result on a line of its own.
struct childinterpreter
{
    pid_t pid = -1;
    FILE *to = nullptr, *from = nullptr;
    std::string path;

    bool start(const char *program, const char *suffix, const std::string &script)
    {
        char name[] = "/tmp/morvelt_script_bench_XXXXXX";
        int fd = mkstemp(name);
        if(fd < 0) return false;
        FILE *f = fdopen(fd, "w");
        if(!f) return false;
        fputs(script.c_str(), f);
        fclose(f);
        path = std::string(name) + suffix;
        if(rename(name, path.c_str()) != 0) return false;
        // Close-on-exec, so that a later child does not hold this one's pipe
        // open and the end of its input reaches it.
        int down[2], up[2];
        if(pipe2(down, O_CLOEXEC) != 0) return false;
        if(pipe2(up, O_CLOEXEC) != 0) return false;
        pid = fork();
        if(pid < 0) return false;
        if(pid == 0)
        {
            dup2(down[0], 0);
            dup2(up[1], 1);
            execlp(program, program, path.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(down[0]);
        close(up[1]);
        to = fdopen(down[1], "w");
        from = fdopen(up[0], "r");
        return to && from;
    }

    // One pass: its seconds by this program's clock, negative when the
    // child did not answer with the expected result.
    double pass(const char *expected)
    {
        if(!to || !from) return -1;
        double start = now();
        fputs("go\n", to);
        fflush(to);
        char line[256];
        if(!fgets(line, sizeof(line), from)) return -1;
        double spent = now() - start;
        line[strcspn(line, "\n")] = '\0';
        return std::string(line) == expected ? spent : -1;
    }

    ~childinterpreter()
    {
        if(to) fclose(to);
        if(from) fclose(from);
        if(pid > 0) waitpid(pid, nullptr, 0);
        if(!path.empty()) remove(path.c_str());
    }
};

static std::string tclscript(const std::string &procs, const std::string &body)
{
    return procs + "proc bench {} {\n" + body +
           "}\n"
           "while {[gets stdin line] >= 0} {\n"
           "    puts [bench]\n"
           "    flush stdout\n"
           "}\n";
}

static std::string luascript(const std::string &functions, const std::string &body)
{
    return functions + "local function bench()\n" + body +
           "end\n"
           "for line in io.lines() do\n"
           "    io.write(tostring(bench()), '\\n')\n"
           "    io.flush()\n"
           "end\n";
}

// The counting loop with the body as text evaluated at every pass, which is
// what this interpreter does with a loop body.
static const char *tclevalbody =
    "    set x 0\n"
    "    set body {set x [expr {$x + 1}]}\n"
    "    for {set i 0} {$i < 1000000} {incr i} { eval $body }\n"
    "    return $x\n";

struct figure
{
    std::string name;
    double best = 1e9;   // seconds of the best pass; negative when a pass failed
    std::string note;     // why it was not measured
    childinterpreter *child = nullptr;
};

int main()
{
    const bool tcl = installed("tclsh"), lua = installed("lua5.4");
    printf("best of %d interleaved passes of %d iterations; ratio = morvelt time / that time\n", passes,
           int(iterations));
    for(const benchloop &loop : loops)
    {
        std::vector<figure> figures(1);
        figures[0].name = "morvelt script";
        std::vector<childinterpreter> children(3);
        auto addchild = [&](const char *name, childinterpreter &child, bool started) {
            figure f;
            f.name = name;
            if(started) f.child = &child;
            else f.note = "could not start";
            figures.push_back(f);
        };
        if(tcl)
        {
            addchild("tclsh, in a proc", children[0],
                     children[0].start("tclsh", ".tcl", tclscript(loop.tclprocs, loop.tclbody)));
            if(&loop == &loops[0])
                addchild("tclsh, eval of body text", children[1],
                         children[1].start("tclsh", ".tcl", tclscript("", tclevalbody)));
        }
        else figures.push_back({"tclsh", -1, "not installed", nullptr});
        if(lua)
            addchild("lua5.4, local in a function", children[2],
                     children[2].start("lua5.4", ".lua", luascript(loop.luafunctions, loop.luabody)));
        else figures.push_back({"lua5.4", -1, "not installed", nullptr});

        delete[] evaluatescript(loop.setup, true);
        for(int p = 0; p < passes; p++)
        {
            for(figure &f : figures)
            {
                if(f.best < 0 || !f.note.empty()) continue;
                double spent = f.child ? f.child->pass(loop.expected) : morveltpass(loop);
                f.best = spent < 0 ? -1 : std::min(f.best, spent);
            }
        }

        printf("\n%s: %s\n", loop.name, loop.script);
        if(loop.setup[0]) printf("  with: %s\n", loop.setup);
        printf("%-30s %14s %16s %10s\n", "interpreter", "ms per pass", "ns per iteration", "ratio");
        for(const figure &f : figures)
        {
            if(f.best < 0 || !f.note.empty())
            {
                printf("%-30s %14s\n", f.name.c_str(), f.note.empty() ? "failed" : f.note.c_str());
                continue;
            }
            printf("%-30s %14.1f %16.1f", f.name.c_str(), f.best * 1e3, f.best * 1e9 / iterations);
            if(figures[0].best > 0) printf(" %9.2fx", figures[0].best / f.best);
            printf("\n");
        }
    }
    return 0;
}
