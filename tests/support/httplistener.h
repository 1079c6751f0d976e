// A minimal HTTP listener standing in for the master server: it answers
// every request with the same reply and closes the connection, keeping the
// first request's text and counting the requests.
#ifndef MORVELT_TESTS_HTTPLISTENER_H
#define MORVELT_TESTS_HTTPLISTENER_H

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

struct httplistener
{
    std::atomic<int> requests{0};

    // Listens on ip:port; false when the address cannot be bound.
    bool start(const char *ip, int port, const std::string &answer);
    // The first request up to and including its blank line.
    std::string firstrequest();
    ~httplistener();

private:
    int fd = -1;
    std::thread worker;
    std::mutex lock;
    std::string first;
    std::atomic<bool> stopping{false};
};

#endif
