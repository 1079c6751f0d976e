// Interpreter speed on three loops, side by side with the same loops in
// tclsh (inside a proc; the counting loop also with eval of the body text)
// and in lua5.4 when those are installed. Prints figures only; asserts
// nothing.
//
//   counting      x = 0; loop i 1000000 [x = (+ $x 1)]
//   alias call    an alias with two arguments called at every pass
//   joining text  concat and format at every pass
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

struct figure
{
    std::string name;
    double seconds;  // per pass, best of the passes; negative when not measured
    std::string note;
};

// Best of the passes of one loop in this interpreter; negative when a pass
// does not leave the expected value.
static double morveltbest(const benchloop &loop)
{
    delete[] evaluatescript(loop.setup, true);
    double best = 1e9;
    for(int p = 0; p < passes; p++)
    {
        auto start = std::chrono::steady_clock::now();
        delete[] evaluatescript(loop.script, true);
        auto end = std::chrono::steady_clock::now();
        char *result = evaluatescript(loop.check, true);
        bool right = result && std::string(result) == loop.expected;
        if(!right) fprintf(stderr, "%s: unexpected loop result %s\n", loop.name, result ? result : "(none)");
        delete[] result;
        if(!right) return -1;
        best = std::min(best, std::chrono::duration<double>(end - start).count());
    }
    return best;
}

static bool installed(const char *program)
{
    std::string check = std::string("command -v ") + program + " >/dev/null 2>&1";
    return system(check.c_str()) == 0;
}

// Runs the program on a script file that prints the seconds of its best pass
// as its last line.
static double externalpass(const char *program, const char *suffix, const std::string &script)
{
    char path[] = "/tmp/morvelt_script_bench_XXXXXX";
    int fd = mkstemp(path);
    if(fd < 0) return -1;
    FILE *f = fdopen(fd, "w");
    if(!f) return -1;
    fputs(script.c_str(), f);
    fclose(f);
    std::string named = std::string(path) + suffix;
    if(rename(path, named.c_str()) != 0) return -1;
    std::string command = std::string(program) + " " + named + " 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    double seconds = -1;
    if(pipe)
    {
        char line[256];
        while(fgets(line, sizeof(line), pipe)) seconds = atof(line);
        pclose(pipe);
    }
    remove(named.c_str());
    return seconds;
}

static std::string tclscript(const std::string &procs, const std::string &body)
{
    return procs + "proc bench {} {\n" + body +
           "}\n"
           "set best 1e9\n"
           "for {set p 0} {$p < 3} {incr p} {\n"
           "    set t [lindex [time bench 1] 0]\n"
           "    if {$t < $best} { set best $t }\n"
           "}\n"
           "puts [expr {$best / 1e6}]\n";
}

static std::string luascript(const std::string &functions, const std::string &body)
{
    return functions + "local function bench()\n" + body +
           "end\n"
           "local best = 1e9\n"
           "for p = 1, 3 do\n"
           "    local t0 = os.clock()\n"
           "    bench()\n"
           "    local t = os.clock() - t0\n"
           "    if t < best then best = t end\n"
           "end\n"
           "print(string.format('%.6f', best))\n";
}

// The counting loop with the body as text evaluated at every pass, which is
// what this interpreter does with a loop body.
static const char *tclevalbody =
    "    set x 0\n"
    "    set body {set x [expr {$x + 1}]}\n"
    "    for {set i 0} {$i < 1000000} {incr i} { eval $body }\n"
    "    return $x\n";

int main()
{
    const bool tcl = installed("tclsh"), lua = installed("lua5.4");
    printf("best of %d passes of %d iterations; ratio = morvelt time / that time\n", passes, int(iterations));
    for(const benchloop &loop : loops)
    {
        std::vector<figure> figures;
        figures.push_back({"morvelt script", morveltbest(loop), ""});
        if(tcl)
        {
            figures.push_back({"tclsh, in a proc", externalpass("tclsh", ".tcl", tclscript(loop.tclprocs, loop.tclbody)), ""});
            if(&loop == &loops[0])
                figures.push_back({"tclsh, eval of body text", externalpass("tclsh", ".tcl", tclscript("", tclevalbody)), ""});
        }
        else figures.push_back({"tclsh", -1, "not installed"});
        if(lua)
            figures.push_back({"lua5.4, local in a function",
                               externalpass("lua5.4", ".lua", luascript(loop.luafunctions, loop.luabody)), ""});
        else figures.push_back({"lua5.4", -1, "not installed"});

        printf("\n%s: %s\n", loop.name, loop.script);
        if(loop.setup[0]) printf("  with: %s\n", loop.setup);
        printf("%-30s %14s %16s %10s\n", "interpreter", "ms per pass", "ns per iteration", "ratio");
        for(const figure &f : figures)
        {
            if(f.seconds < 0)
            {
                printf("%-30s %14s\n", f.name.c_str(), f.note.empty() ? "failed" : f.note.c_str());
                continue;
            }
            printf("%-30s %14.1f %16.1f", f.name.c_str(), f.seconds * 1e3, f.seconds * 1e9 / iterations);
            if(figures[0].seconds > 0) printf(" %9.2fx", figures[0].seconds / f.seconds);
            printf("\n");
        }
    }
    return 0;
}
