// One fps client of our own engine as its own process (build/bin/
// fpsclientdriver, one engine a process), driven by lines on its standard
// input; the test reads what it prints.
#ifndef MORVELT_TESTS_CLIENTDRIVER_H
#define MORVELT_TESTS_CLIENTDRIVER_H

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "support/childoutput.h"

// A player line of the driver's report: its fields by name ("cn", "name",
// "pos", "frags", ...).
typedef std::map<std::string, std::string> reportline;

struct driverreport
{
    reportline me;
    std::vector<reportline> players;
    // The remote player of that name; null when the client knows none.
    const reportline *player(const std::string &name) const;
};

struct clientdriver
{
    pid_t pid = -1;
    int inputfd = -1;
    childoutput out;

    ~clientdriver();
    // The program's path beside morveltserver; "" when it is not built.
    static std::string programpath();
    // Starts the driver in the working folder with the map it loads first
    // ("" none) and waits until it is ready.
    bool start(const std::string &map);
    // Sends one line (a script statement or a driver command).
    void send(const std::string &line);
    // Where the output stands now, to wait for text printed after it.
    size_t mark();
    // Waits until text appears in the output after mark; false on time-out.
    bool waitfor(const std::string &text, size_t from = 0, int timeoutms = 10000);
    std::string output();
    std::string outputfrom(size_t from);
    // The driver's report of itself and the players it knows.
    driverreport report();
    // Asks the driver to end and waits; kills it after timeoutms. The exit
    // status as waitpid gives it, -1 when it had to be killed or was not
    // running.
    int stop(int timeoutms = 5000);
};

// The x, y and z of a report's "pos" field.
bool reportposition(const reportline &line, float &x, float &y, float &z);

#endif
