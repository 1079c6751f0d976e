// Master-server requests against a scripted TCP peer on 127.0.3.11: the
// request goes out whole however long, the list fetch ends within its one
// time limit without spinning, replies are cut at the buffer, and the
// registration reply is printed without control bytes.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "engine/net/master.h"
#include "shared/igame.h"
#include "support/nullgame.h"

namespace
{

nullgameserver game;

// Accepts one connection, reads the request up to its blank line, sends the
// reply, then closes or (hold) keeps the connection open for holdms.
class fakemaster
{
public:
    std::string request;

    fakemaster(std::string reply, int holdms) : reply(std::move(reply)), holdms(holdms)
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = inet_addr("127.0.3.11");
        a.sin_port = 0;
        if(bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 || listen(listener, 1) != 0)
        {
            close(listener);
            listener = -1;
            return;
        }
        socklen_t len = sizeof(a);
        getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        worker = std::thread([this] { serve(); });
    }

    ~fakemaster()
    {
        stop = true;
        if(worker.joinable()) worker.join();
        if(listener >= 0) close(listener);
    }

    bool ok() const { return listener >= 0; }
    int port = 0;

private:
    std::string reply;
    int holdms;
    int listener = -1;
    std::atomic<bool> stop{false};
    std::thread worker;

    void serve()
    {
        int c = accept(listener, nullptr, nullptr);
        if(c < 0) return;
        char buf[1024];
        while(request.find("\n\n") == std::string::npos)
        {
            ssize_t n = recv(c, buf, sizeof(buf), 0);
            if(n <= 0) break;
            request.append(buf, size_t(n));
        }
        size_t sent = 0;
        while(sent < reply.size())
        {
            ssize_t n = send(c, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if(n <= 0) break;
            sent += size_t(n);
        }
        for(int waited = 0; waited < holdms && !stop; waited += 10) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        close(c);
    }
};

class Master : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gameserver = &game;
        ASSERT_EQ(enet_initialize(), 0);
    }
    void pointat(const fakemaster &m)
    {
        if(!m.ok()) GTEST_SKIP() << "cannot listen on 127.0.3.11";
        masteraddress.host = inet_addr("127.0.3.11");
        masteraddress.port = enet_uint16(m.port);
    }
};

double cpuseconds()
{
    return double(clock()) / CLOCKS_PER_SEC;
}

// A cut request would lose its blank line and leave the master waiting.
TEST_F(Master, LongRequestGoesOutWhole)
{
    fakemaster m("HTTP/1.0 200 OK\r\nServer: t\r\n\r\naddserver a\r\n", 0);
    pointat(m);
    std::string path = "/" + std::string(600, 'p') + "/";
    static char buffer[masterlistsize];
    bool ended = false;
    const char *body = fetchmasterlist("masterhost.example", path.c_str(), buffer, sizeof(buffer), &ended);
    EXPECT_STREQ(body, "\n\r\naddserver a\r\n");
    EXPECT_TRUE(ended);
    EXPECT_EQ(m.request, "GET " + path + "retrieve.do?item=list HTTP/1.0\nHost: masterhost.example\n"
                         "Referer: morveltserver\nUser-Agent: morveltserver\n\n");
}

// A master that never closes is cut off at the one limit; what arrived is
// used, and the wait sleeps rather than spins.
TEST_F(Master, SilentMasterIsCutOffAtTheLimit)
{
    fakemaster m("HTTP/1.0 200 OK\n\naddserver b\n", masterlistlimitms + 3000);
    pointat(m);
    static char buffer[masterlistsize];
    Uint32 start = SDL_GetTicks();
    double cpu = cpuseconds();
    bool ended = true;
    const char *body = fetchmasterlist("h", "/", buffer, sizeof(buffer), &ended);
    Uint32 took = SDL_GetTicks() - start;
    EXPECT_STREQ(body, "\n\naddserver b\n");
    EXPECT_FALSE(ended);  // the time limit cut it
    EXPECT_GE(took, Uint32(masterlistlimitms) - 50);
    EXPECT_LT(took, Uint32(masterlistlimitms) + 1000);
    EXPECT_LT(cpuseconds() - cpu, 0.5);
    EXPECT_FALSE(masterrequestopen());
}

TEST_F(Master, ReplyIsCutAtTheBuffer)
{
    std::string reply = "HTTP/1.0 200 OK\n\n" + std::string(40000, 'x');
    fakemaster m(reply, 0);
    pointat(m);
    static char buffer[masterlistsize];
    bool ended = true;
    fetchmasterlist("h", "/", buffer, sizeof(buffer), &ended);
    EXPECT_FALSE(ended);
    EXPECT_EQ(strlen(buffer), size_t(masterlistsize - 1));
    EXPECT_EQ(std::string(buffer), reply.substr(0, masterlistsize - 1));
}

TEST_F(Master, RefusedConnectionIsReported)
{
    masteraddress.host = inet_addr("127.0.3.11");
    masteraddress.port = 1;  // nothing listens there
    static char buffer[masterlistsize];
    testing::internal::CaptureStdout();
    const char *body = fetchmasterlist("h", "/", buffer, sizeof(buffer));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "could not connect\n");
    EXPECT_STREQ(body, "");
}

// The registration: its request line, and its reply printed once the master
// has closed, cut to the reply buffer and with control bytes shown as '?'.
TEST_F(Master, RegistrationReplyIsPrintedClean)
{
    std::string content = "ok\x1b[2J\x9b" "1m\xc2\x9d" + std::string(6000, 'r');
    fakemaster m("HTTP/1.0 200 OK\r\n\r\n" + content, 0);
    pointat(m);
    registerwithmaster("h", "/masterserver/");
    testing::internal::CaptureStdout();
    for(int i = 0; i < 500 && masterrequestopen(); i++)
    {
        printmasterreply();
        SDL_Delay(2);
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(m.request.substr(0, m.request.find('\n')), "GET /masterserver/register.do?action=add HTTP/1.0");
    std::string shown = "\n\nok?[2J?1m?" + std::string(masterreplysize - 1 - 19 - 11, 'r');
    EXPECT_EQ(out, "masterserver reply: " + shown + "\n");
}

}
