/*
 * Runs the client driver program as a child process, sends it command lines through one pipe and
 * collects its standard output and error through another. A caller starts it, sends lines, waits
 * for text or asks for a report, and finally stops it. The report is parsed from the collected
 * text, so it depends on marks to tell new output from old.
 */
#include "support/clientdriver.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "support/enetclient.h"

namespace
{
reportline parseline(const std::string &line)
{
    reportline fields;
    std::istringstream in(line);
    std::string word;
    in >> word;
    // The first word, the line's kind, is already consumed. Words without "=" are skipped, and a
    // value cannot contain spaces.
    while(in >> word)
    {
        size_t eq = word.find('=');
        if(eq != std::string::npos) fields[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return fields;
}
}

const reportline *driverreport::player(const std::string &name) const
{
    for(const reportline &p : players)
    {
        auto it = p.find("name");
        if(it != p.end() && it->second == name) return &p;
    }
    return nullptr;
}

bool reportposition(const reportline &line, float &x, float &y, float &z)
{
    auto it = line.find("pos");
    return it != line.end() && sscanf(it->second.c_str(), "%f,%f,%f", &x, &y, &z) == 3;
}

clientdriver::~clientdriver()
{
    if(pid > 0) stop(2000);
}

std::string clientdriver::programpath()
{
    std::string server = testserverprocess::programpath();
    if(server.empty()) return "";
    // The driver is expected in the same folder as the server program.
    std::string program = server.substr(0, server.find_last_of('/')) + "/fpsclientdriver";
    return access(program.c_str(), X_OK) == 0 ? program : "";
}

bool clientdriver::start(const std::string &map)
{
    std::string program = programpath();
    if(program.empty()) return false;
    // close-on-exec: another driver started later must not hold this one's
    // pipes open
    int in[2], out[2];
    if(pipe2(in, O_CLOEXEC) != 0) return false;
    if(pipe2(out, O_CLOEXEC) != 0)
    {
        close(in[0]);
        close(in[1]);
        return false;
    }
    pid = fork();
    if(pid < 0) return false;
    if(pid == 0)
    {
        // The copies made by dup2 do not inherit close-on-exec, so these three stay open in the
        // new program.
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        if(!map.empty()) argv.push_back(const_cast<char *>(map.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only if execv fails; _exit keeps the child from running the test process's exit
        // handlers.
        _exit(127);
    }
    close(in[0]);
    // While this copy of the write end stayed open, the reader would never see the end of the
    // output.
    close(out[1]);
    inputfd = in[1];
    this->out.collect(out[0]);
    return waitfor("driver ready\n");
}

void clientdriver::send(const std::string &line)
{
    if(inputfd < 0) return;
    std::string text = line + "\n";
    ssize_t written = write(inputfd, text.data(), text.size());
    (void)written;
}

size_t clientdriver::mark()
{
    return out.mark();
}

bool clientdriver::waitfor(const std::string &text, size_t from, int timeoutms)
{
    return out.waitfor(text, from, timeoutms);
}

std::string clientdriver::output()
{
    return out.text();
}

std::string clientdriver::outputfrom(size_t from)
{
    return out.textfrom(from);
}

driverreport clientdriver::report()
{
    driverreport r;
    // Marked before the request, so that the end of an earlier report cannot satisfy the wait.
    size_t from = mark();
    send(".report");
    if(!waitfor("end report\n", from)) return r;
    std::istringstream in(outputfrom(from));
    std::string line;
    bool started = false;
    while(std::getline(in, line))
    {
        if(line.compare(0, 3, "me ") == 0)
        {
            // Each "me" line starts the report afresh, dropping players collected before it.
            r = driverreport();
            r.me = parseline(line);
            started = true;
        }
        else if(started && line.compare(0, 7, "player ") == 0) r.players.push_back(parseline(line));
        else if(started && line == "end report") break;
    }
    return r;
}

int clientdriver::stop(int timeoutms)
{
    if(pid <= 0) return -1;
    send(".quit");
    if(inputfd >= 0)
    {
        // Closing the pipe also gives the child an end of input after the quit line.
        close(inputfd);
        inputfd = -1;
    }
    long long deadline = steadyms() + timeoutms;
    int status = 0;
    for(;;)
    {
        if(waitpid(pid, &status, WNOHANG) == pid) break;
        if(steadyms() >= deadline)
        {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            // A killed child gives -1 in place of its wait status.
            status = -1;
            break;
        }
        usleep(5000);
    }
    pid = -1;
    // The child has been reaped by now, so its end of the pipe is closed and the reader can
    // finish.
    out.join();
    return status;
}
