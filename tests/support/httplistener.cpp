/*
 * Accepts connections one at a time on a worker thread, reads the request, sends back a fixed
 * reply and closes the connection. The worker shares the first request's text under a mutex and
 * the count as an atomic, so a test can read both while it runs. The destructor stops and joins
 * the worker.
 */
#include "support/httplistener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

bool httplistener::start(const char *ip, int port, const std::string &answer)
{
    fd = socket(AF_INET, SOCK_STREAM, 0);
    if(fd < 0) return false;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, ip, &address.sin_addr);
    if(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 || listen(fd, 4) != 0) return false;
    worker = std::thread([this, answer]() {
        while(!stopping)
        {
            int c = accept(fd, nullptr, nullptr);
            if(c < 0) return;
            std::string request;
            char buf[2048];
            while(request.find("\n\n") == std::string::npos)
            {
                ssize_t n = recv(c, buf, sizeof(buf), 0);
                if(n <= 0) break;
                request.append(buf, size_t(n));
            }
            {
                std::lock_guard<std::mutex> guard(lock);
                if(requests == 0) first = request;
            }
            // Counted after the text is stored, so a test that sees a nonzero count finds the
            // first request in place.
            requests++;
            send(c, answer.data(), answer.size(), 0);
            close(c);
        }
    });
    return true;
}

std::string httplistener::firstrequest()
{
    std::lock_guard<std::mutex> guard(lock);
    return first;
}

httplistener::~httplistener()
{
    stopping = true;
    // shutdown() wakes an accept() that is blocked in the worker, which then returns and can be
    // joined.
    if(fd >= 0) shutdown(fd, SHUT_RDWR), close(fd);
    if(worker.joinable()) worker.join();
}
