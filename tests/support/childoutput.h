// What a child process of a test prints, collected from the read end of its
// output pipe by a thread of its own, so that the test can wait for text.
#ifndef MORVELT_TESTS_CHILDOUTPUT_H
#define MORVELT_TESTS_CHILDOUTPUT_H

#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

struct childoutput
{
    childoutput() = default;
    childoutput(const childoutput &) = delete;
    childoutput &operator=(const childoutput &) = delete;
    // Waits for the reader and closes the pipe.
    ~childoutput();

    // Starts collecting from the pipe's read end, which it then owns.
    void collect(int fd);
    // Waits until the reader has seen the end of the pipe (the child ended).
    void join();
    // Where the output stands now, to wait for text printed after it.
    size_t mark();
    // Waits until text appears at or after from; false on time-out.
    bool waitfor(const std::string &text, size_t from, int timeoutms);
    std::string text();
    std::string textfrom(size_t from);

private:
    int fd = -1;
    std::thread reader;
    std::mutex lock;
    std::string collected;
};

// Milliseconds of the steady clock, for the tests' time-outs.
long long steadyms();

#endif
