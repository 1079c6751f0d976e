// Interpreter speed on one counting loop, side by side with the same loop in
// tclsh (inside a proc, and with eval of the body text) and in lua5.4 when
// those are installed. Prints figures only; asserts nothing.
//
//   x = 0; loop i 1000000 [x = (+ $x 1)]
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

static const char *benchscript = "x = 0; loop i 1000000 [x = (+ $x 1)]";

struct figure
{
    std::string name;
    double seconds;  // per pass, best of the passes; negative when not measured
    std::string note;
};

static double morveltpass()
{
    auto start = std::chrono::steady_clock::now();
    delete[] evaluatescript(benchscript, true);
    auto end = std::chrono::steady_clock::now();
    if(runscript("result $x") != iterations) fprintf(stderr, "unexpected loop result %d\n", runscript("result $x"));
    return std::chrono::duration<double>(end - start).count();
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

static const char *tclproc =
    "proc bench {} {\n"
    "    set x 0\n"
    "    for {set i 0} {$i < 1000000} {incr i} { set x [expr {$x + 1}] }\n"
    "    return $x\n"
    "}\n"
    "set best 1e9\n"
    "for {set p 0} {$p < 3} {incr p} {\n"
    "    set t [lindex [time bench 1] 0]\n"
    "    if {$t < $best} { set best $t }\n"
    "}\n"
    "puts [expr {$best / 1e6}]\n";

static const char *tcleval =
    "proc bench {} {\n"
    "    set x 0\n"
    "    set body {set x [expr {$x + 1}]}\n"
    "    for {set i 0} {$i < 1000000} {incr i} { eval $body }\n"
    "    return $x\n"
    "}\n"
    "set best 1e9\n"
    "for {set p 0} {$p < 3} {incr p} {\n"
    "    set t [lindex [time bench 1] 0]\n"
    "    if {$t < $best} { set best $t }\n"
    "}\n"
    "puts [expr {$best / 1e6}]\n";

static const char *lualoop =
    "local function bench()\n"
    "    local x = 0\n"
    "    for i = 0, 999999 do x = x + 1 end\n"
    "    return x\n"
    "end\n"
    "local best = 1e9\n"
    "for p = 1, 3 do\n"
    "    local t0 = os.clock()\n"
    "    bench()\n"
    "    local t = os.clock() - t0\n"
    "    if t < best then best = t end\n"
    "end\n"
    "print(string.format('%.6f', best))\n";

int main()
{
    std::vector<figure> figures;
    double best = 1e9;
    for(int p = 0; p < passes; p++)
    {
        double t = morveltpass();
        if(t < best) best = t;
    }
    figures.push_back({"morvelt script", best, ""});
    if(installed("tclsh"))
    {
        figures.push_back({"tclsh, in a proc", externalpass("tclsh", ".tcl", tclproc), ""});
        figures.push_back({"tclsh, eval of body text", externalpass("tclsh", ".tcl", tcleval), ""});
    }
    else figures.push_back({"tclsh", -1, "not installed"});
    if(installed("lua5.4")) figures.push_back({"lua5.4, local in a function", externalpass("lua5.4", ".lua", lualoop), ""});
    else figures.push_back({"lua5.4", -1, "not installed"});

    printf("loop: %s\n", benchscript);
    printf("best of %d passes; ratio = morvelt time / that time\n\n", passes);
    printf("%-30s %14s %16s %10s\n", "interpreter", "ms per pass", "ns per iteration", "ratio");
    for(const figure &f : figures)
    {
        if(f.seconds < 0)
        {
            printf("%-30s %14s\n", f.name.c_str(), f.note.empty() ? "failed" : f.note.c_str());
            continue;
        }
        printf("%-30s %14.1f %16.1f %9.2fx\n", f.name.c_str(), f.seconds * 1e3, f.seconds * 1e9 / iterations,
               figures[0].seconds / f.seconds);
    }
    return 0;
}
