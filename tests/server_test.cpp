// The server core in process, driven through a recording game module: slots,
// the local client's paths, routing of the server's messages, drops that must
// not touch a peer, the switches, the slice without a host, and (with a real
// host on loopback) client limit, relay, overread drops and the status line.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <string>
#include <thread>

#include "engine/net/client.h"
#include "console.h"
#include "engine/net/server.h"
#include "engine/net/lookup.h"
#include "support/enetclient.h"
#include "support/httplistener.h"
#include "support/servertestmodule.h"
#include "wire.h"

namespace
{

void usetestmodule()
{
    gameserver = &testserver;
    gamecom = &testcom;
}

void emptyallslots()
{
    for(clientslot *slot : clientslots) slot->type = SLOT_EMPTY;
}

std::vector<unsigned char> packed(std::initializer_list<int> values)
{
    wirewriter w(maxpacketsize);
    for(int v : values) packint(w, v);
    return std::vector<unsigned char>(w.data, w.data + w.length);
}

// Test clients bind no address; the kernel gives them this source address.
const char *const clientsource = "127.0.0.1";

// The host name the server shows for a client at ip: the resolver's name,
// else the dotted address.
std::string peername(const char *ip)
{
    ENetAddress address;
    enet_address_set_host_ip(&address, ip);
    char name[1024];
    if(enet_address_get_host(&address, name, sizeof(name)) == 0) return name;
    return ip;
}

ENetPacket *packetof(const std::vector<unsigned char> &bytes)
{
    return enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
}

TEST(ServerSwitches, ValuesAndLimits)
{
    struct
    {
        const char *arg;
        int limit;
    } cases[] = {{"-c0", 32}, {"-c-3", 32}, {"-c33", 32}, {"-cabc", 32}, {"-c", 32}, {"-c1", 1}, {"-c32", 32}, {"-c7", 7},
                 {"-c99999999999999", 32}};
    for(auto &c : cases)
    {
        clientlimit = 4;
        EXPECT_TRUE(handleserverswitch(c.arg)) << c.arg;
        EXPECT_EQ(clientlimit, c.limit) << c.arg;
    }
    clientlimit = defaultclientlimit;

    EXPECT_TRUE(handleserverswitch("-u5000"));
    EXPECT_EQ(uploadbandwidth, 5000);
    EXPECT_TRUE(handleserverswitch("-u"));
    EXPECT_EQ(uploadbandwidth, 0);
    EXPECT_TRUE(handleserverswitch("-ndescription here"));
    EXPECT_STREQ(serverdescription, "description here");
    EXPECT_TRUE(handleserverswitch("-gfps"));
    EXPECT_STREQ(modulename, "fps");

    EXPECT_FALSE(handleserverswitch("-x"));
    EXPECT_FALSE(handleserverswitch("-"));
    EXPECT_FALSE(handleserverswitch(""));
}

TEST(ConstantTimeEqual, Cases)
{
    struct
    {
        const char *given, *secret;
        bool equal;
    } cases[] = {{"secret", "secret", true}, {"", "", true},          {"secre", "secret", false},
                 {"secrets", "secret", false}, {"", "secret", false}, {"secret", "", false},
                 {"Secret", "secret", false},  {nullptr, nullptr, true}, {nullptr, "x", false}, {"x", nullptr, false}};
    for(auto &c : cases)
    {
        EXPECT_EQ(constanttimeequal(c.given, c.secret), c.equal)
            << (c.given ? c.given : "(null)") << " vs " << (c.secret ? c.secret : "(null)");
    }
}

TEST(MasterString, SplitAtFirstSlash)
{
    registerservertestmodule();
    handleserverswitch("-gservertest");
    struct
    {
        const char *master, *host, *path;
    } cases[] = {{nullptr, "127.0.0.1", "/masterserver/"},   // the module's default
                 {"master.example.org/masterserver/", "master.example.org", "/masterserver/"},
                 {"a/b/c", "a", "/b/c"},
                 {"nohostpath", "", "nohostpath"},
                 {"", "", ""}};
    for(auto &c : cases)
    {
        masterstring = c.master;
        startserver(false);
        EXPECT_STREQ(masterhost, c.host) << (c.master ? c.master : "(default)");
        EXPECT_STREQ(masterpath, c.path) << (c.master ? c.master : "(default)");
    }
    EXPECT_EQ(serverhost, nullptr) << "the mode without a host creates none";
}

TEST(ServerSlots, EmptySlotsAreReusedLowestFirst)
{
    usetestmodule();
    emptyallslots();
    int existing = clientslotcount();
    int resets = testserver.resets, allocs = testserver.allocs;
    for(int i = 0; i < existing + 3; i++)
    {
        clientslot *slot = newclientslot();
        EXPECT_EQ(slot->num, i);
        slot->type = SLOT_REMOTE;
    }
    EXPECT_EQ(testserver.resets - resets, existing);
    EXPECT_EQ(testserver.allocs - allocs, 3);

    clientslots[1]->type = SLOT_EMPTY;
    EXPECT_EQ(clientgameinfo(1), nullptr) << "an empty slot hides its record";
    resets = testserver.resets;
    allocs = testserver.allocs;
    clientslot *reused = newclientslot();
    EXPECT_EQ(reused->num, 1);
    EXPECT_EQ(testserver.resets - resets, 1);
    EXPECT_EQ(testserver.allocs - allocs, 0);
    reused->type = SLOT_REMOTE;
    EXPECT_NE(clientgameinfo(1), nullptr);
    EXPECT_EQ(newclientslot()->num, existing + 3);
    EXPECT_EQ(testserver.allocs - allocs, 1);

    EXPECT_EQ(clientgameinfo(-1), nullptr);
    EXPECT_EQ(clientgameinfo(clientslotcount()), nullptr);
    emptyallslots();
}

// The in-process client: its welcome, the server's routed messages, and
// drops and overreads that must never reach for a peer it does not have.
TEST(LocalClient, WelcomeRoutingAndDrops)
{
    usetestmodule();
    emptyallslots();
    testcom.packets.clear();
    connectlocalclient();
    ASSERT_EQ(testserver.localjoined.back(), 0);
    ASSERT_EQ(testcom.packets.size(), 1u);
    EXPECT_EQ(testcom.packets[0], packed({0, 0}));
    EXPECT_STREQ(clientslots[0]->hostname, "local");

    // to everybody: passes the module's parse as sender -1 first
    testserver.parsedsenders.clear();
    sendformatted(true, -1, "is", 21, "hi");
    ASSERT_EQ(testserver.parsedsenders, std::vector<int>{-1});
    ASSERT_EQ(testcom.packets.size(), 2u);
    EXPECT_EQ(testcom.packets[1], (std::vector<unsigned char>{21, 'h', 'i', 0}));
    testserver.parseresult = false;
    sendintpair(true, -1, 5, 1);
    EXPECT_EQ(testcom.packets.size(), 2u) << "a message the module refuses goes nowhere";
    testserver.parseresult = true;
    // to one client: no parse
    testserver.parsedsenders.clear();
    sendintlist(false, 0, 3, 1, 200, -300);
    EXPECT_TRUE(testserver.parsedsenders.empty());
    ASSERT_EQ(testcom.packets.size(), 3u);
    EXPECT_EQ(testcom.packets[2], packed({1, 200, -300}));
    sendintlist(false, 0, maxintlist + 1, 1, 2, 3, 4, 5, 6, 7);
    EXPECT_EQ(testcom.packets.size(), 3u) << "a list beyond the packet's room is not sent";

    // drops aimed at the local client or at the server itself touch nothing
    testing::internal::CaptureStdout();
    size_t left = testserver.remoteleft.size();
    dropclient(0, DISC_KICK);
    dropclient(-1, DISC_KICK);
    dropclient(clientslotcount() + 5, DISC_KICK);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(clientslots[0]->type, SLOT_LOCAL);
    EXPECT_EQ(testserver.remoteleft.size(), left);

    // the local client's own packet reaches the module as sender 0
    testserver.parsedsenders.clear();
    localmessagetoserver(packetof(packed({4, 1})));
    EXPECT_EQ(testserver.parsedsenders, std::vector<int>{0});
    EXPECT_EQ(clientslots[0]->type, SLOT_LOCAL);

    // an overread packet from the local client closes its slot, no network call
    testing::internal::CaptureStdout();
    localmessagetoserver(packetof({0x81, 1}));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("client (local) disconnected because: end of packet"), std::string::npos) << out;
    EXPECT_EQ(clientslots[0]->type, SLOT_EMPTY);
    EXPECT_EQ(testserver.localleft.back(), 0);
    EXPECT_EQ(testserver.remoteleft.size(), left);

    // reopened: slot 0 again with a fresh welcome
    testcom.packets.clear();
    connectlocalclient();
    EXPECT_EQ(clientslots[0]->type, SLOT_LOCAL);
    ASSERT_EQ(testcom.packets.size(), 1u);
    droplocalclients();
    EXPECT_EQ(clientslots[0]->type, SLOT_EMPTY);
    EXPECT_EQ(testserver.localleft.back(), 0);
}

// A welcome larger than a game packet arrives whole at exactly its size.
TEST(LocalClient, WelcomeSizedToContent)
{
    usetestmodule();
    emptyallslots();
    testcom.packets.clear();
    testserver.welcomeextra = 4000;
    connectlocalclient();
    testserver.welcomeextra = 0;
    ASSERT_EQ(testcom.packets.size(), 1u);
    EXPECT_EQ(testcom.packets[0].size(), size_t(2 + 4000 * 3));
    droplocalclients();
}

TEST(ServerSlice, WithoutHostOnlyTicks)
{
    usetestmodule();
    ASSERT_EQ(serverhost, nullptr);
    int ticks = testserver.ticks;
    auto start = std::chrono::steady_clock::now();
    runserverframe(77, 500);
    auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(testserver.ticks, ticks + 1);
    EXPECT_EQ(testserver.lastseconds, 77);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(spent).count(), 100) << "no wait without a host";
}

// A real host on loopback, run by the test's own slices.
class DedicatedCore : public testing::Test
{
protected:
    static const char *ip;
    static int seconds;

    // One host per process, bound to an address of the first test that runs,
    // so that tests run as parallel processes never share an address.
    void SetUp() override
    {
        if(serverhost) return;
        std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
        ip = test == "StatusLineFigures"   ? "127.0.5.3"
             : test == "FilesOnChannelOne" ? "127.0.5.4"
             : test == "RegistrationHourly" ? "127.0.5.5"
             : test == "NameLookupNeverHoldsTheLoop" ? "127.0.5.7"
             : test == "SlowLinkClientsJoin" ? "127.0.5.8"
                                            : "127.0.5.2";
        testenetinit();
        registerservertestmodule();
        handleserverswitch("-gservertest");
        // switches keep pointers into their argument: it must outlive the server
        static std::string bindswitch;
        bindswitch = std::string("-i") + ip;
        handleserverswitch(bindswitch.c_str());
        handleserverswitch("-m");    // empty master path: never registers
        handleserverswitch("-c2");
        handleserverswitch("-ntest server");
        startserver(true);
        gamecom = &testcom;
        seconds = 1000000;
    }

    // Runs server slices and services the clients for ms.
    static void run(int ms, std::initializer_list<testclient *> clients)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while(std::chrono::steady_clock::now() < end)
        {
            runserverframe(seconds, 1);
            for(testclient *c : clients) c->pump(0);
        }
    }
};
const char *DedicatedCore::ip = "";
int DedicatedCore::seconds = 0;

TEST_F(DedicatedCore, LimitRelayOverreadAndRefusal)
{
    ASSERT_NE(serverhost, nullptr);
    EXPECT_EQ(testserver.description, "test server");
    EXPECT_FALSE(testserver.passwordgiven);

    testing::internal::CaptureStdout();
    testclient a, b, c;
    ASSERT_TRUE(a.beginconnect(ip));
    ASSERT_TRUE(b.beginconnect(ip));
    run(300, {&a, &b});
    ASSERT_TRUE(a.connected && b.connected);
    // the name the server resolved for the clients' source address
    std::string name;
    for(clientslot *slot : clientslots) if(slot->type == SLOT_REMOTE) name = slot->hostname;
    EXPECT_EQ(name, peername(clientsource));
    ASSERT_EQ(a.pending.size(), 1u) << "welcome";
    ASSERT_EQ(b.pending.size(), 1u) << "welcome";
    a.pending.clear();
    b.pending.clear();

    // a third client is over the limit of 2; refused at once, it is shown
    // by its address (nobody waits for its name)
    size_t broadcasts = testserver.broadcasts.size();
    ASSERT_TRUE(c.beginconnect(ip));
    run(300, {&a, &b, &c});
    EXPECT_TRUE(c.disconnected);
    EXPECT_EQ(c.disconnectreason, unsigned(DISC_MAXCLIENTS));
    ASSERT_EQ(testserver.broadcasts.size(), broadcasts + 1);
    EXPECT_EQ(testserver.broadcasts.back(), std::string("client (") + clientsource + ") disconnected because: server FULL (maxlients)\n");

    // relay: the other client gets the bytes as sent, the sender nothing
    int sentbefore = bytessent;
    std::vector<unsigned char> message = packed({4, 7, 300});
    a.send(0, message);
    run(200, {&a, &b});
    ASSERT_EQ(b.pending.size(), 1u);
    EXPECT_EQ(b.pending[0].data, message);
    EXPECT_TRUE(a.pending.empty());
    EXPECT_EQ(bytessent - sentbefore, int(message.size()));
    b.pending.clear();

    // an overread packet drops its sender with reason 1 and is not relayed
    a.send(0, std::vector<unsigned char>{4, 0x80, 1});
    run(300, {&a, &b});
    EXPECT_TRUE(a.disconnected);
    EXPECT_EQ(a.disconnectreason, unsigned(DISC_EOP));
    EXPECT_TRUE(b.pending.empty());

    // the module's refusal reason reaches the client
    testserver.admitreason = DISC_IPBAN;
    testclient d;
    ASSERT_TRUE(d.beginconnect(ip));
    run(300, {&b, &d});
    testserver.admitreason = 0;
    EXPECT_EQ(d.disconnectreason, unsigned(DISC_IPBAN));

    b.disconnect();
    run(200, {});
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("client connected (" + name + ")\n"), std::string::npos) << out;
    struct
    {
        std::string shown;
        const char *reason;
    } drops[] = {{clientsource, "server FULL (maxlients)"}, {name, "end of packet"}, {clientsource, "ip is banned"}};
    for(auto &d : drops)
    {
        std::string line = "client (" + d.shown + ") disconnected because: " + d.reason + "\n\n";
        EXPECT_NE(out.find("client connected (" + d.shown + ")\n" ), std::string::npos) << out;
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    }
    EXPECT_NE(out.find("disconnected client (" + name + ")\n"), std::string::npos) << out;
}

TEST_F(DedicatedCore, StatusLineFigures)
{
    testing::internal::CaptureStdout();
    seconds += 61;
    runserverframe(seconds, 0);   // closes whatever period ran before
    testing::internal::GetCapturedStdout();

    testing::internal::CaptureStdout();
    bytessent = 61440;
    bytesreceived = 6144;
    seconds += 60;
    runserverframe(seconds, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "60 seconds is not above the period";
    testing::internal::CaptureStdout();
    seconds += 1;
    runserverframe(seconds, 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" remote clients, 1.0 send, 0.1 rec (K/sec)\n"), std::string::npos) << out;
    EXPECT_EQ(bytessent, 0);
    EXPECT_EQ(bytesreceived, 0);

    // a quiet period prints nothing
    testing::internal::CaptureStdout();
    seconds += 61;
    runserverframe(seconds, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("status:"), std::string::npos);
}

// Whole files travel on channel 1 both ways, outside the traffic counters.
TEST_F(DedicatedCore, FilesOnChannelOne)
{
    testing::internal::CaptureStdout();
    testclient a;
    ASSERT_TRUE(a.beginconnect(ip));
    run(300, {&a});
    ASSERT_TRUE(a.connected);
    a.pending.clear();
    int cn = -1;
    for(clientslot *slot : clientslots) if(slot->type == SLOT_REMOTE) cn = slot->num;
    ASSERT_GE(cn, 0);

    std::vector<unsigned char> map(200000);
    for(size_t i = 0; i < map.size(); i++) map[i] = (unsigned char)(i * 7);
    testserver.uploads.clear();
    a.send(1, map);
    run(500, {&a});
    ASSERT_EQ(testserver.uploads.size(), 1u);
    EXPECT_EQ(testserver.uploads[0], map);

    FILE *file = tmpfile();
    ASSERT_NE(file, nullptr);
    fwrite(map.data(), 1, map.size(), file);
    int sent = bytessent;
    sendfiledata(cn, file);
    sendfiledata(cn + 100, file);   // no such client: nothing
    sendfiledata(-1, file);         // no client connection of our own: nothing
    fclose(file);
    run(500, {&a});
    ASSERT_EQ(a.pending.size(), 1u);
    EXPECT_EQ(a.pending[0].channel, 1);
    EXPECT_EQ(a.pending[0].data, map);
    EXPECT_EQ(bytessent, sent) << "files are not counted";
    a.disconnect();
    run(100, {});
    testing::internal::GetCapturedStdout();
}

// Registration is due in the first slice, then only once the time is above
// the last one plus an hour; the reply is printed once the master closes.
TEST_F(DedicatedCore, RegistrationHourly)
{
    httplistener master;
    if(!master.start("127.0.5.6", 80, "HTTP/1.0 200 OK\r\n\r\nregistered")) GTEST_SKIP() << "cannot listen on 127.0.5.6:80";
    copyfixed(masterhost, "127.0.5.6");
    copyfixed(masterpath, "/ms/");
    auto slicesuntil = [&](int at, int ms, const std::string &wanted) {
        std::string out;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while(std::chrono::steady_clock::now() < end)
        {
            testing::internal::CaptureStdout();
            runserverframe(at, 1);
            out += testing::internal::GetCapturedStdout();
            if(!wanted.empty() && out.find(wanted) != std::string::npos) break;
        }
        return out;
    };
    // carriage returns from the master are not shown on the terminal
    const std::string printed = "masterserver reply: \n\nregistered\n";
    std::string out = slicesuntil(seconds, 2000, printed);
    EXPECT_NE(out.find(printed), std::string::npos) << out;
    EXPECT_EQ(master.requests, 1);

    out = slicesuntil(seconds + 3600, 300, "");
    EXPECT_EQ(master.requests, 1) << "an hour later is not above the due time";
    EXPECT_EQ(out.find("masterserver reply"), std::string::npos) << out;

    out = slicesuntil(seconds + 3601, 2000, printed);
    EXPECT_NE(out.find(printed), std::string::npos) << out;
    EXPECT_EQ(master.requests, 2);
    masterpath[0] = '\0';
}

}

// The reverse name lookup at a connect used to run on the server's loop: a
// slow reverse zone stopped everything for seconds. Now the client is in at
// once, shown by its address, and the connect line waits for the name or
// for the time limit.
namespace
{
    std::atomic<bool> releasenamer{false};
    std::atomic<bool> namerbusy{false};

    bool hangingnamer(unsigned int, std::string &name)
    {
        namerbusy = true;
        for(int i = 0; i < 1000 && !releasenamer; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        namerbusy = false;
        name = "late.example";
        return true;
    }

    bool quicknamer(unsigned int, std::string &name)
    {
        name = "player\x1b\x9b" "2J\xc2\x9d.caf\xc3\xa9";
        return true;
    }
}

TEST_F(DedicatedCore, NameLookupNeverHoldsTheLoop)
{
    ASSERT_NE(serverhost, nullptr);
    testing::internal::CaptureStdout();
    setaddressnamer(hangingnamer);
    testclient a, b;
    ASSERT_TRUE(a.beginconnect(ip));
    run(500, {&a});
    ASSERT_TRUE(a.connected);
    EXPECT_TRUE(namerbusy) << "the lookup is still hanging";
    EXPECT_EQ(a.pending.size(), 1u) << "and the welcome has come all the same";
    std::string shown;
    for(clientslot *slot : clientslots) if(slot->type == SLOT_REMOTE) shown = slot->hostname;
    EXPECT_EQ(shown, clientsource) << "the dotted address until the name is known";
    std::string early = testing::internal::GetCapturedStdout();
    EXPECT_EQ(early.find("client connected"), std::string::npos) << early;

    // past the limit the line shows the address; the late name is dropped
    testing::internal::CaptureStdout();
    run(reverselookuplimitms, {&a});
    releasenamer = true;
    run(200, {&a});
    std::string late = testing::internal::GetCapturedStdout();
    EXPECT_NE(late.find(std::string("client connected (") + clientsource + ")\n"), std::string::npos) << late;
    EXPECT_EQ(late.find("late.example"), std::string::npos) << late;

    // a name that comes back in time is shown, without its control bytes (C1
    // ones and their UTF-8 form too), other UTF-8 text kept
    testing::internal::CaptureStdout();
    setaddressnamer(quicknamer);
    ASSERT_TRUE(b.beginconnect(ip));
    run(500, {&a, &b});
    a.disconnect();
    b.disconnect();
    run(200, {});
    setaddressnamer(nullptr);
    std::string quick = testing::internal::GetCapturedStdout();
    EXPECT_NE(quick.find("client connected (player??2J?.caf\xc3\xa9)\n"), std::string::npos) << quick;
    EXPECT_NE(quick.find("disconnected client (player??2J?.caf\xc3\xa9)\n"), std::string::npos) << quick;
}

// A UDP relay on 127.0.5.9 that holds every datagram for a while in each
// direction: the client talks to the relay's port, the relay to the server.
// It runs on its own thread for at most 30 s.
class delayingrelay
{
public:
    int port = 0;

    delayingrelay(const char *server, int serverport, int delayms) : delay(delayms)
    {
        near = socket(AF_INET, SOCK_DGRAM, 0);
        far = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = inet_addr("127.0.5.9");
        bind(near, (sockaddr *)&local, sizeof(local));
        bind(far, (sockaddr *)&local, sizeof(local));
        socklen_t length = sizeof(local);
        getsockname(near, (sockaddr *)&local, &length);
        port = ntohs(local.sin_port);
        target.sin_family = AF_INET;
        target.sin_addr.s_addr = inet_addr(server);
        target.sin_port = htons(uint16_t(serverport));
        worker = std::thread([this] { relay(); });
    }

    ~delayingrelay()
    {
        stop = true;
        worker.join();
        close(near);
        close(far);
    }

private:
    struct held
    {
        std::chrono::steady_clock::time_point due;
        bool toserver;
        std::vector<unsigned char> bytes;
    };

    int near = -1, far = -1, delay;
    sockaddr_in target{}, client{};
    bool haveclient = false;
    std::atomic<bool> stop{false};
    std::deque<held> queue;
    std::thread worker;

    void relay()
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        unsigned char buffer[4096];
        while(!stop && std::chrono::steady_clock::now() < end)
        {
            pollfd fds[2] = {{near, POLLIN, 0}, {far, POLLIN, 0}};
            poll(fds, 2, 2);
            auto now = std::chrono::steady_clock::now();
            if(fds[0].revents & POLLIN)
            {
                socklen_t length = sizeof(client);
                ssize_t n = recvfrom(near, buffer, sizeof(buffer), 0, (sockaddr *)&client, &length);
                haveclient = true;
                if(n > 0) queue.push_back({now + std::chrono::milliseconds(delay), true, {buffer, buffer + n}});
            }
            if(fds[1].revents & POLLIN)
            {
                ssize_t n = recv(far, buffer, sizeof(buffer), 0);
                if(n > 0) queue.push_back({now + std::chrono::milliseconds(delay), false, {buffer, buffer + n}});
            }
            while(!queue.empty() && queue.front().due <= now)
            {
                held &h = queue.front();
                if(h.toserver) sendto(far, h.bytes.data(), h.bytes.size(), 0, (sockaddr *)&target, sizeof(target));
                else if(haveclient) sendto(near, h.bytes.data(), h.bytes.size(), 0, (sockaddr *)&client, sizeof(client));
                queue.pop_front();
            }
        }
    }
};

// Clients whose round trip takes seconds complete their handshake and get
// the welcome while the server has peers to spare.
TEST_F(DedicatedCore, SlowLinkClientsJoin)
{
    ASSERT_NE(serverhost, nullptr);
    testing::internal::CaptureStdout();
    delayingrelay slower(ip, 28785, 1500), slow(ip, 28785, 800);
    testclient a, b;
    ASSERT_TRUE(a.beginconnect("127.0.5.9", slower.port));
    ASSERT_TRUE(b.beginconnect("127.0.5.9", slow.port));
    auto start = std::chrono::steady_clock::now();
    while(std::chrono::steady_clock::now() - start < std::chrono::seconds(15) && (a.pending.empty() || b.pending.empty()))
        run(50, {&a, &b});
    EXPECT_TRUE(a.connected) << "round trip 3 s";
    EXPECT_EQ(a.pending.size(), 1u) << "round trip 3 s: the welcome";
    EXPECT_TRUE(b.connected) << "round trip 1.6 s";
    EXPECT_EQ(b.pending.size(), 1u) << "round trip 1.6 s: the welcome";
    a.disconnect();
    b.disconnect();
    run(200, {});
    testing::internal::GetCapturedStdout();
}

