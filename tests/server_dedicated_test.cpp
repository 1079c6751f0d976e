// The dedicated server program (build/bin/morveltserver with the fps module)
// over real ENet and UDP on loopback: welcome, relay, refusal reasons, the
// information answer and its rate limit, master registration against a real
// HTTP listener, the master password kept out of every output, and a clean
// exit on SIGTERM and SIGINT.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/enetclient.h"
#include "support/httplistener.h"
#include "wire.h"

namespace
{

std::vector<unsigned char> packed(std::initializer_list<int> values)
{
    wirewriter w(maxpacketsize);
    for(int v : values) packint(w, v);
    return std::vector<unsigned char>(w.data, w.data + w.length);
}

// The next packet equal to bytes within ms; other packets (the server's own
// messages) are passed over.
bool receivematching(testclient &c, const std::vector<unsigned char> &bytes, int ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for(;;)
    {
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if(left <= 0) return false;
        testpacket p;
        if(!c.receive(p, left)) return false;
        if(p.channel == 0 && p.data == bytes) return true;
    }
}

// Starts the server bound to ip with extra switches; skips the test when
// the program was not built.
#define START_SERVER(server, ip, ...)                                                                        \
    do                                                                                                       \
    {                                                                                                        \
        if(testserverprocess::programpath().empty()) GTEST_SKIP() << "morveltserver not built";                 \
        std::vector<std::string> args = {std::string("-i") + (ip), "-m", ##__VA_ARGS__};                    \
        ASSERT_TRUE((server).start(args));                                                                   \
        ASSERT_TRUE((server).waitforoutput("dedicated server started, waiting for clients...\nCtrl-C to exit\n\n")) \
            << (server).output();                                                                            \
    } while(0)

TEST(DedicatedServer, WelcomeAndRelay)
{
    testserverprocess server;
    START_SERVER(server, "127.0.5.10");
    testclient a, b;
    ASSERT_TRUE(a.connect("127.0.5.10"));
    ASSERT_TRUE(b.connect("127.0.5.10"));
    testpacket welcome;
    ASSERT_TRUE(a.receive(welcome));
    // MSG_WELCOME, client number 0, protocol 251, no map running
    EXPECT_EQ(welcome.channel, 0);
    EXPECT_EQ(welcome.data, packed({0, 0, 251, 0}));
    ASSERT_TRUE(b.receive(welcome));
    EXPECT_EQ(welcome.data, packed({0, 1, 251, 0}));

    // MSG_SOUND is relayed byte for byte to the other client only
    std::vector<unsigned char> sound = packed({4, 3});
    a.send(0, sound);
    EXPECT_TRUE(receivematching(b, sound, 2000));
    EXPECT_FALSE(receivematching(a, sound, 300)) << "the sender gets its own packet back";

    EXPECT_TRUE(server.waitforoutput("client connected ("));
    a.disconnect();
    EXPECT_TRUE(server.waitforoutput("disconnected client (")) << server.output();
}

// Reason 1 for a packet cut short, reason 7 beyond -c, each with its line.
TEST(DedicatedServer, RefusalReasons)
{
    testserverprocess server;
    START_SERVER(server, "127.0.5.11", "-c1");
    testclient a, b;
    ASSERT_TRUE(a.connect("127.0.5.11"));
    testpacket welcome;
    ASSERT_TRUE(a.receive(welcome));

    // the second client is over the limit of one
    ASSERT_TRUE(b.connect("127.0.5.11"));
    ASSERT_TRUE(b.waitdisconnect());
    EXPECT_EQ(b.disconnectreason, 7u);
    EXPECT_TRUE(server.waitforoutput("disconnected because: server FULL (maxlients)\n\n")) << server.output();

    // MSG_SOUND without its sound number: the parse runs past the end
    a.send(0, std::vector<unsigned char>{4});
    ASSERT_TRUE(a.waitdisconnect());
    EXPECT_EQ(a.disconnectreason, 1u);
    EXPECT_TRUE(server.waitforoutput("disconnected because: end of packet\n\n")) << server.output();
}

// Reads the fps information record behind the echoed request.
void expectfpsrecord(const std::vector<unsigned char> &reply, size_t echolength, int limit)
{
    ASSERT_GT(reply.size(), echolength);
    wirereader r(reply.data() + echolength, int(reply.size() - echolength));
    EXPECT_EQ(unpackint(r), 0) << "players";
    EXPECT_EQ(unpackint(r), 5) << "attributes";
    EXPECT_EQ(unpackint(r), 251) << "protocol";
    unpackint(r);   // mode
    unpackint(r);   // minutes left
    EXPECT_EQ(unpackint(r), limit) << "client limit";
    EXPECT_EQ(unpackint(r), 0) << "master mode";
    char text[maxwirestring];
    unpackstring(text, r);
    EXPECT_STREQ(text, "");
    unpackstring(text, r);
    EXPECT_STREQ(text, "info test");
    EXPECT_TRUE(r.atend() && !r.overread());
}

TEST(DedicatedServer, InformationAnswer)
{
    testserverprocess server;
    START_SERVER(server, "127.0.5.12", "-c6", "-ninfo test");
    std::vector<unsigned char> reply;

    std::vector<unsigned char> ping = packed({123456});
    ASSERT_TRUE(testinfoquery("127.0.5.12", 28786, ping, reply));
    EXPECT_TRUE(std::equal(ping.begin(), ping.end(), reply.begin())) << "the request comes back first";
    expectfpsrecord(reply, ping.size(), 6);

    ASSERT_TRUE(testinfoquery("127.0.5.12", 28786, {}, reply));
    expectfpsrecord(reply, 0, 6);

    std::vector<unsigned char> biggest(5000, 0x41);
    ASSERT_TRUE(testinfoquery("127.0.5.12", 28786, biggest, reply));
    EXPECT_TRUE(std::equal(biggest.begin(), biggest.end(), reply.begin()));
    expectfpsrecord(reply, biggest.size(), 6);

    std::vector<unsigned char> toolong(5001, 0x41);
    EXPECT_FALSE(testinfoquery("127.0.5.12", 28786, toolong, reply, 300)) << "more than 5000 bytes is not answered";
}

// One address flooding the information port gets a burst, then only the
// refill rate; the excess is dropped silently and the address recovers.
TEST(DedicatedServer, InformationRateLimit)
{
    testserverprocess server;
    START_SERVER(server, "127.0.5.13");
    testenetinit();
    ENetSocket sock = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ASSERT_NE(sock, ENET_SOCKET_NULL);
    ENetAddress to;
    enet_address_set_host_ip(&to, "127.0.5.13");
    to.port = 28786;
    unsigned char request = 1;
    ENetBuffer out = {&request, 1};
    auto countreplies = [&](int ms) {
        int replies = 0;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while(std::chrono::steady_clock::now() < end)
        {
            enet_uint32 events = ENET_SOCKET_WAIT_RECEIVE;
            if(enet_socket_wait(sock, &events, 10) < 0 || !(events & ENET_SOCKET_WAIT_RECEIVE)) continue;
            unsigned char data[6000];
            ENetBuffer in = {data, sizeof(data)};
            ENetAddress from;
            if(enet_socket_receive(sock, &from, &in, 1) > 0) replies++;
        }
        return replies;
    };
    for(int i = 0; i < 200; i++) enet_socket_send(sock, &to, &out, 1);
    int replies = countreplies(500);
    EXPECT_GE(replies, 16) << "a burst is answered";
    EXPECT_LE(replies, 40) << "a flood is not";

    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    for(int i = 0; i < 4; i++) enet_socket_send(sock, &to, &out, 1);
    EXPECT_EQ(countreplies(500), 4) << "the address recovers";
    enet_socket_destroy(sock);
}

// Registration at the first slice, the reply printed once the master has
// closed the connection; the password never shows anywhere.
TEST(DedicatedServer, RegistrationAndPasswordKeptSecret)
{
    httplistener master;
    if(!master.start("127.0.5.1", 80, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nserver registered\n"))
        GTEST_SKIP() << "cannot listen on 127.0.5.1:80";
    const char *secret = "Pw-9f3a1c77e2";
    testserverprocess server;
    if(testserverprocess::programpath().empty()) GTEST_SKIP() << "morveltserver not built";
    ASSERT_TRUE(server.start({"-i127.0.5.14", "-m127.0.5.1/masterserver/", std::string("-p") + secret}));
    ASSERT_TRUE(server.waitforoutput("masterserver reply: ")) << server.output();
    ASSERT_TRUE(server.waitforoutput("server registered\n")) << server.output();
    EXPECT_EQ(master.firstrequest(), "GET /masterserver/register.do?action=add HTTP/1.0\nHost: 127.0.5.1\n"
                              "Referer: morveltserver\nUser-Agent: morveltserver\n\n");
    EXPECT_NE(server.output().find("masterserver reply: \n\nserver registered\n"), std::string::npos) << server.output();

    // claims of the master with a wrong and with the right password
    testclient a;
    ASSERT_TRUE(a.connect("127.0.5.14"));
    for(const char *password : {"wrong", secret})
    {
        wirewriter w(maxpacketsize);
        packint(w, 39);
        packint(w, 1);
        packstring(password, w);
        a.send(0, w.data, w.length);
    }
    a.pump(500);
    for(const testpacket &p : a.pending)
    {
        std::string bytes(p.data.begin(), p.data.end());
        EXPECT_EQ(bytes.find(secret), std::string::npos) << "the password came back to the client";
    }
    a.disconnect();
    EXPECT_EQ(server.stop(SIGTERM), 0);
    EXPECT_EQ(server.output().find(secret), std::string::npos) << server.output();
}

TEST(DedicatedServer, CleanExitOnSignals)
{
    for(int sig : {SIGTERM, SIGINT})
    {
        testserverprocess server;
        START_SERVER(server, "127.0.5.15");
        testclient a;
        ASSERT_TRUE(a.connect("127.0.5.15"));
        auto start = std::chrono::steady_clock::now();
        int status = server.stop(sig, 3000);
        auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << sig << " status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_LT(spent.count(), 1000);
        // the same address and ports are free again at once
        testserverprocess again;
        START_SERVER(again, "127.0.5.15");
        EXPECT_EQ(again.stop(SIGTERM), 0);
    }
}

}
