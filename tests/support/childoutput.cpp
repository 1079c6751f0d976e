/*
 * A reader thread appends what arrives on the pipe to one string, and the test's thread searches
 * or copies that string under the same lock. Taking a mark before triggering output keeps a wait
 * from matching older text.
 */
#include "support/childoutput.h"

#include <unistd.h>

#include <chrono>

long long steadyms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

childoutput::~childoutput()
{
    join();
    if(fd >= 0) close(fd);
}

void childoutput::collect(int pipefd)
{
    fd = pipefd;
    reader = std::thread([this]() {
        char buf[4096];
        for(;;)
        {
            ssize_t n = read(fd, buf, sizeof(buf));
            // Zero means every write end is closed, so a copy left open elsewhere keeps join
            // waiting.
            if(n <= 0) break;
            std::lock_guard<std::mutex> guard(lock);
            collected.append(buf, size_t(n));
        }
    });
}

void childoutput::join()
{
    if(reader.joinable()) reader.join();
}

size_t childoutput::mark()
{
    std::lock_guard<std::mutex> guard(lock);
    return collected.size();
}

bool childoutput::waitfor(const std::string &text, size_t from, int timeoutms)
{
    long long deadline = steadyms() + timeoutms;
    for(;;)
    {
        {
            // The lock is released before the sleep, so the reader can append between two
            // searches.
            std::lock_guard<std::mutex> guard(lock);
            if(collected.size() > from && collected.find(text, from) != std::string::npos) return true;
        }
        if(steadyms() >= deadline) return false;
        usleep(5000);
    }
}

std::string childoutput::text()
{
    std::lock_guard<std::mutex> guard(lock);
    return collected;
}

std::string childoutput::textfrom(size_t from)
{
    std::lock_guard<std::mutex> guard(lock);
    return from < collected.size() ? collected.substr(from) : "";
}
