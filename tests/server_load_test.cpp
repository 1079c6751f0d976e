// Load on the dedicated server program over loopback.
//
// Relay under noise: 32 clients send position updates at 30 Hz for 60 s (the
// environment variable MORVELT_LOAD_SECONDS shortens it) while another socket
// throws random datagrams at the game and information ports. No client may be
// dropped, every client must receive the others' updates, the server must
// live and its memory stay level.
//
// Abuse during the relay: 31 clients relay their updates while the 32nd, the
// master, floods the server with the requests that each used to make it queue
// thousands of packets: map requests in coopedit, then in capture mode
// positions that step in and out of 256 bases on one spot, and all along
// pings and master modes. The server's memory growth, the packets it queues
// for each client, the delivery of the other clients' updates and the answer
// time of the information socket are printed.
//
// Silent handshakes: 32 connection attempts that send the library's connect
// command and then never answer occupy every peer slot; the time a real client
// then needs to get in shows how soon the server gives such peers up.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include <functional>

#include "support/enetclient.h"
#include "wire.h"

namespace
{

using steadyclock = std::chrono::steady_clock;

long long msnow()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(steadyclock::now().time_since_epoch()).count();
}

// Resident memory of a process in KiB, from /proc.
long residentkib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while(std::getline(status, line))
    {
        if(line.compare(0, 6, "VmRSS:") == 0) return std::stol(line.substr(6));
    }
    return -1;
}

bool startserver(testserverprocess &server, const char *ip)
{
    if(!server.start({std::string("-i") + ip, "-m", "-c32"})) return false;
    return server.waitforoutput("Ctrl-C to exit\n");
}

// MSG_POSITION: cn, uint x, y, z (x16), uint yaw, pitch, roll, velocity x, y,
// z, motion state, flags.
std::vector<unsigned char> positionupdate(int cn, int step)
{
    wirewriter w(maxpacketsize);
    packint(w, 2);
    packint(w, cn);
    packuint(w, 512 * 16 + step % 1000);
    packuint(w, 512 * 16);
    packuint(w, 520 * 16);
    packuint(w, step % 360);
    for(int i = 0; i < 5; i++) packint(w, 0);
    packint(w, 0);
    packint(w, 0);
    return std::vector<unsigned char>(w.data, w.data + w.length);
}

// Connects the clients one after another, each taking its welcome (type 0)
// and client number before the next one connects.
void connectpeers(const char *ip, int clients, std::vector<std::unique_ptr<testclient>> &peers, std::vector<int> &cn)
{
    cn.assign(size_t(clients), -1);
    for(int i = 0; i < clients; i++)
    {
        peers.emplace_back(new testclient());
        ASSERT_TRUE(peers[i]->connect(ip)) << "client " << i;
        testpacket welcome;
        ASSERT_TRUE(peers[i]->receive(welcome));
        wirereader r(welcome.data.data(), int(welcome.data.size()));
        ASSERT_EQ(unpackint(r), 0) << "welcome";
        cn[size_t(i)] = unpackint(r);
        for(auto &p : peers) p->pump(0);
    }
}

int loadseconds()
{
    const char *text = getenv("MORVELT_LOAD_SECONDS");
    int seconds = text ? atoi(text) : 60;
    return seconds > 0 ? seconds : 60;
}

TEST(ServerLoad, RelayUnderNoise)
{
    if(testserverprocess::programpath().empty()) GTEST_SKIP() << "morveltserver not built";
    const char *ip = "127.0.5.40";
    const int clients = 32, updatehz = 30;
    testserverprocess server;
    ASSERT_TRUE(startserver(server, ip)) << server.output();

    std::vector<std::unique_ptr<testclient>> peers;
    std::vector<int> cn;
    ASSERT_NO_FATAL_FAILURE(connectpeers(ip, clients, peers, cn));
    std::map<int, int> indexofcn;
    for(int i = 0; i < clients; i++) indexofcn[cn[i]] = i;
    for(auto &p : peers) p->pending.clear();

    testenetinit();
    ENetSocket noise = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ASSERT_NE(noise, ENET_SOCKET_NULL);
    ENetAddress gameport, infoport;
    enet_address_set_host_ip(&gameport, ip);
    gameport.port = 28785;
    infoport = gameport;
    infoport.port = 28786;
    std::mt19937 random(12345);

    // received[receiver][sender index]
    std::vector<std::vector<int>> received(clients, std::vector<int>(clients, 0));
    std::vector<int> sent(clients, 0);
    long noisesent = 0;
    const int seconds = loadseconds();
    long long start = msnow(), end = start + seconds * 1000LL, warm = start + std::min(10, seconds / 2) * 1000LL;
    long warmrss = -1;
    int period = 1000 / updatehz;
    std::vector<long long> nextupdate(clients);
    for(int i = 0; i < clients; i++) nextupdate[i] = start + i * period / clients;
    long long nextnoise = start;
    int step = 0;
    while(msnow() < end)
    {
        long long now = msnow();
        for(int i = 0; i < clients; i++)
        {
            if(now >= nextupdate[i])
            {
                peers[i]->send(0, positionupdate(cn[i], step++), false);
                sent[i]++;
                nextupdate[i] += period;
            }
            peers[i]->pump(0);
            for(testpacket &p : peers[i]->pending)
            {
                if(p.channel != 0 || p.data.size() < 2 || p.data[0] != 2) continue;
                wirereader r(p.data.data(), int(p.data.size()));
                unpackint(r);
                auto from = indexofcn.find(unpackint(r));
                if(from != indexofcn.end()) received[i][from->second]++;
            }
            peers[i]->pending.clear();
        }
        // about 600 random datagrams a second, split between the two ports
        while(now >= nextnoise)
        {
            unsigned char junk[1400];
            size_t length = 1 + random() % sizeof(junk);
            for(size_t k = 0; k < length; k++) junk[k] = (unsigned char)random();
            ENetBuffer b = {junk, length};
            enet_socket_send(noise, (noisesent & 1) ? &infoport : &gameport, &b, 1);
            noisesent++;
            nextnoise += 1000 / 600 + 1;
        }
        if(warmrss < 0 && now >= warm) warmrss = residentkib(server.pid);
        usleep(500);
    }
    long endrss = residentkib(server.pid);
    enet_socket_destroy(noise);

    int dropped = 0;
    for(auto &p : peers) dropped += p->disconnected ? 1 : 0;
    double worst = 1.0;
    long total = 0;
    for(int r = 0; r < clients; r++)
    {
        for(int s = 0; s < clients; s++)
        {
            if(r == s || sent[s] == 0) continue;
            total += received[r][s];
            worst = std::min(worst, double(received[r][s]) / sent[s]);
        }
    }
    long sentall = 0;
    for(int s : sent) sentall += s;
    printf("relay under noise: %d clients, %d s, %ld updates sent, %ld relayed updates received (%.1f%% of %ld due), "
           "worst pair %.1f%%, %ld random datagrams, %d clients dropped, server memory %ld KiB at warm-up, %ld KiB at end\n",
           clients, seconds, sentall, total, 100.0 * total / (double(sentall) * (clients - 1)), sentall * (clients - 1),
           100.0 * worst, noisesent, dropped, warmrss, endrss);
    fflush(stdout);

    EXPECT_EQ(dropped, 0);
    EXPECT_GE(worst, 0.5) << "every client receives the others' updates";
    EXPECT_EQ(waitpid(server.pid, nullptr, WNOHANG), 0) << "the server is alive";
    // The noise came from this host too and drew on the reply budgets (the
    // host's own and the server's); once it has stopped they fill again and
    // the server answers.
    std::vector<unsigned char> reply;
    bool answered = false;
    for(int attempt = 0; attempt < 5 && !answered; attempt++) answered = testinfoquery(ip, 28786, {1}, reply);
    EXPECT_TRUE(answered) << "and answers";
    ASSERT_GT(warmrss, 0);
#ifndef __SANITIZE_ADDRESS__
    // (the address sanitizer's quarantine holds freed memory, so its builds
    // only report the figures)
    EXPECT_LT(endrss - warmrss, 4096) << "memory stays level";
#endif
    for(auto &p : peers) p->disconnect();
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

std::vector<unsigned char> packedmessages(const std::function<void(wirewriter &)> &write)
{
    wirewriter w(1 << 20);
    write(w);
    return std::vector<unsigned char>(w.data, w.data + w.length);
}

// MSG_POSITION of a live player at x, y, z.
void packposition(wirewriter &w, int cn, int x, int y, int z)
{
    packint(w, 2);
    packint(w, cn);
    packuint(w, x * 16);
    packuint(w, y * 16);
    packuint(w, z * 16);
    packuint(w, 0);
    for(int i = 0; i < 5; i++) packint(w, 0);
    packint(w, 0);
    packint(w, 0);
}

// Types the server sends of its own accord: what a client receives in a
// packet starting with one of these was queued by the server, not relayed.
bool serversent(int type)
{
    switch(type)
    {
        case 0: case 5: case 11: case 15: case 18: case 19: case 20: case 21: case 23:
        case 37: case 38: case 40: case 42: case 43: case 46:
            return true;
        default:
            return false;
    }
}

TEST(ServerLoad, AbuseDuringRelay)
{
    if(testserverprocess::programpath().empty()) GTEST_SKIP() << "morveltserver not built";
    const char *ip = "127.0.5.42";
    const int clients = 32, abuser = clients - 1, updatehz = 30;
    const int abuseseconds = std::min(10, loadseconds());
#ifdef __SANITIZE_ADDRESS__
    // every relayed flood is copied to 31 clients on both sides of the
    // sanitizer's slower code: fewer floods keep the relay within its reach
    const int abuseinterval = 250;
#else
    const int abuseinterval = 50;    // ms between two floods
#endif
    testserverprocess server;
    ASSERT_TRUE(startserver(server, ip)) << server.output();

    std::vector<std::unique_ptr<testclient>> peers;
    std::vector<int> cn;
    ASSERT_NO_FATAL_FAILURE(connectpeers(ip, clients, peers, cn));
    std::map<int, int> indexofcn;
    for(int i = 0; i < clients; i++) indexofcn[cn[i]] = i;
    testclient &bad = *peers[abuser];
    const int badcn = cn[abuser];

    // the abuser is master under master mode 1, so its map changes pass
    // alone; coopedit first, with an uploaded map of 100 KB
    auto changemode = [&](const char *map, int mode) {
        bad.send(0, packedmessages([&](wirewriter &w) {
            packint(w, 35);
            packint(w, 1);
            packint(w, 10);
            packstring(map, w);
            packint(w, mode);
        }));
    };
    bad.send(0, packedmessages([](wirewriter &w) {
        packint(w, 39);
        packint(w, 1);
        packstring("", w);
    }));
    bad.send(0, packedmessages([](wirewriter &w) {
        packint(w, 1);
        packstring("abuser", w);
        packstring("red", w);
        packint(w, 0);
        packint(w, 100);
        packint(w, 0);
    }));
    changemode("abuse", 1);
    std::vector<unsigned char> map(100000);
    for(size_t k = 0; k < map.size(); k++) map[k] = (unsigned char)(k * 131);
    bad.send(1, map);

    // the floods
    std::vector<unsigned char> maprequests(5000, 34);
    std::vector<unsigned char> pings = packedmessages([](wirewriter &w) {
        for(int k = 0; k < 40000; k++)
        {
            packint(w, 14);
            packint(w, k % 100);
        }
    });
    std::vector<unsigned char> mastermodes = packedmessages([](wirewriter &w) {
        for(int k = 0; k < 40000; k++)
        {
            packint(w, 35);
            packint(w, 2 - k % 2);
        }
    });
    std::vector<unsigned char> crossings = packedmessages([&](wirewriter &w) {
        for(int k = 0; w.length < 56000; k++)
        {
            if(k % 2) packposition(w, badcn, 300, 300, 0);
            else packposition(w, badcn, 100, 100, 0);
        }
    });
    std::vector<unsigned char> capturestart = packedmessages([](wirewriter &w) {
        packint(w, 22);
        packint(w, -1);
        packint(w, 41);
        for(int k = 0; k < 256; k++)
        {
            packint(w, 100 * 16);
            packint(w, 100 * 16);
            packint(w, 0);
        }
        packint(w, -1);
    });

    // received[receiver][sender index], server packets per receiver
    std::vector<std::vector<long>> received(clients, std::vector<long>(clients, 0));
    std::vector<long> sent(clients, 0), serverpackets(clients, 0);
    long abuserreceived = 0, abusivesent = 0;
    int period = 1000 / updatehz, step = 0;
    std::vector<long long> nextupdate(clients, msnow());
    auto run = [&](long long ms, bool sending, bool abusing, bool capture, long *maxrss) {
        long long start = msnow(), end = start + ms, nextabuse = start, nextsample = start;
        for(int i = 0; i < clients; i++) nextupdate[i] = start + i * period / clients;
        int kind = 0;
        while(msnow() < end)
        {
            long long now = msnow();
            for(int i = 0; i < clients; i++)
            {
                if(sending && i != abuser && now >= nextupdate[i])
                {
                    peers[i]->send(0, positionupdate(cn[i], step++), true);
                    sent[i]++;
                    nextupdate[i] += period;
                }
                peers[i]->pump(0);
                for(testpacket &p : peers[i]->pending)
                {
                    if(i == abuser)
                    {
                        abuserreceived++;
                        continue;
                    }
                    if(p.channel != 0 || p.data.empty()) continue;
                    wirereader r(p.data.data(), int(p.data.size()));
                    int type = unpackint(r);
                    if(abusing && serversent(type)) serverpackets[i]++;
                    if(type != 2) continue;
                    auto from = indexofcn.find(unpackint(r));
                    if(from != indexofcn.end() && from->second != abuser) received[i][from->second]++;
                }
                peers[i]->pending.clear();
            }
            if(abusing && now >= nextabuse)
            {
                const std::vector<unsigned char> *flood[] = {capture ? &crossings : &maprequests, &pings, &mastermodes};
                bad.send(0, *flood[kind++ % 3]);
                abusivesent++;
                nextabuse += abuseinterval;
            }
            if(maxrss && now >= nextsample)
            {
                *maxrss = std::max(*maxrss, residentkib(server.pid));
                nextsample += 250;
            }
            usleep(500);
        }
    };

    run(1000, false, false, false, nullptr);
    run(3000, true, false, false, nullptr);
    long startrss = residentkib(server.pid), maxrss = startrss;

    // the information socket is asked five times a second meanwhile
    std::atomic<bool> asking{true};
    std::vector<long long> answers;
    int unanswered = 0;
    std::thread asker([&] {
        while(asking)
        {
            std::vector<unsigned char> reply;
            long long before = msnow();
            if(testinfoquery(ip, 28786, {1}, reply, 1000)) answers.push_back(msnow() - before);
            else unanswered++;
            usleep(200 * 1000);
        }
    });
    run(abuseseconds * 500LL, true, true, false, &maxrss);
    changemode("abusectf", 12);
    bad.send(0, capturestart);
    run(abuseseconds * 500LL, true, true, true, &maxrss);
    asking = false;
    asker.join();
    // then every update sent arrives, however slow the build
    auto delivered = [&] {
        long n = 0;
        for(int r = 0; r < abuser; r++)
        {
            for(int s = 0; s < abuser; s++) n += r == s ? 0 : received[r][s];
        }
        return n;
    };
    long alldue = 0;
    for(int s = 0; s < abuser; s++) alldue += sent[s] * (abuser - 1);
    for(int k = 0; k < 60 && delivered() < alldue; k++) run(500, false, false, true, &maxrss);
    long endrss = residentkib(server.pid);

    int dropped = 0;
    for(int i = 0; i < abuser; i++) dropped += peers[i]->disconnected ? 1 : 0;
    long due = 0, got = 0;
    double worst = 1.0;
    for(int r = 0; r < abuser; r++)
    {
        for(int s = 0; s < abuser; s++)
        {
            if(r == s) continue;
            due += sent[s];
            got += received[r][s];
            if(sent[s]) worst = std::min(worst, double(received[r][s]) / sent[s]);
        }
    }
    long serverpacketsall = 0, serverpacketsmost = 0;
    for(int i = 0; i < abuser; i++)
    {
        serverpacketsall += serverpackets[i];
        serverpacketsmost = std::max(serverpacketsmost, serverpackets[i]);
    }
    std::sort(answers.begin(), answers.end());
    long long median = answers.empty() ? -1 : answers[answers.size() / 2];
    long long slowest = answers.empty() ? -1 : answers.back();
    printf("abuse during relay: %d s of floods (%ld packets: map requests, capture crossings, pings, master modes) "
           "while %d clients relay; server memory %ld KiB before, %ld KiB at most, %ld KiB after (growth %ld KiB); "
           "packets queued by the server per other client during the floods: %.1f on average, %ld at most; the abuser "
           "received %ld packets; updates delivered %ld of %ld (%.2f%%, worst pair %.2f%%), %d clients dropped; "
           "information answers %zu, median %lld ms, slowest %lld ms, %d unanswered\n",
           abuseseconds, abusivesent, abuser, startrss, maxrss, endrss, maxrss - startrss,
           double(serverpacketsall) / abuser, serverpacketsmost, abuserreceived, got, due, 100.0 * got / double(due),
           100.0 * worst, dropped, answers.size(), median, slowest, unanswered);
    fflush(stdout);

    EXPECT_FALSE(bad.disconnected) << "every flood is made of valid packets";
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(got, due) << "every legitimate update is delivered";
    EXPECT_EQ(unanswered, 0);
    EXPECT_EQ(waitpid(server.pid, nullptr, WNOHANG), 0) << "the server is alive";
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(maxrss - startrss, 10 * 1024) << "memory growth";
#endif
    for(auto &p : peers) p->disconnect();
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

// The library's connect command as its first datagram from a new client:
//   header:  peer id 0xFFF with the sent-time flag (uint16), sent time (uint16)
//   command: CONNECT | acknowledge flag, channel 0xFF, reliable sequence 1
//   connect: outgoing peer id (uint16), incoming and outgoing session (uint8
//            each), mtu, window size, channel count, incoming and outgoing
//            bandwidth, throttle interval, acceleration, deceleration, connect
//            id, data (uint32 each); all big-endian.
std::vector<unsigned char> handshakedatagram(unsigned int connectid)
{
    std::vector<unsigned char> d;
    auto u16 = [&](unsigned v) { d.push_back((unsigned char)(v >> 8)); d.push_back((unsigned char)v); };
    auto u32 = [&](unsigned v) { u16(v >> 16); u16(v & 0xFFFF); };
    u16(0xFFF | (1 << 15));
    u16(1234);
    d.push_back(2 | 0x80);
    d.push_back(0xFF);
    u16(1);
    u16(0);
    d.push_back(0xFF);
    d.push_back(0xFF);
    u32(1400);
    u32(32768);
    u32(2);
    u32(0);
    u32(0);
    u32(5000);
    u32(2);
    u32(2);
    u32(connectid);
    u32(0);
    return d;
}

TEST(ServerLoad, SilentHandshakes)
{
    if(testserverprocess::programpath().empty()) GTEST_SKIP() << "morveltserver not built";
    const char *ip = "127.0.5.41";
    testserverprocess server;
    ASSERT_TRUE(startserver(server, ip)) << server.output();
    testenetinit();
    ENetAddress gameport;
    enet_address_set_host_ip(&gameport, ip);
    gameport.port = 28785;

    // 32 half-open connections from 32 source ports
    std::vector<ENetSocket> silent;
    for(int i = 0; i < 32; i++)
    {
        ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        ASSERT_NE(s, ENET_SOCKET_NULL);
        std::vector<unsigned char> d = handshakedatagram(0x10000u + unsigned(i));
        ENetBuffer b = {d.data(), d.size()};
        enet_socket_send(s, &gameport, &b, 1);
        silent.push_back(s);
    }
    usleep(100 * 1000);

    // every slot is taken: a real client has to wait until they are given up
    testclient real;
    long long start = msnow();
    bool in = real.connect(ip, 28785, 40000);
    long long waited = msnow() - start;
    testpacket welcome;
    bool welcomed = in && real.receive(welcome, 2000);
    printf("silent handshakes: 32 half-open connections; a real client got in after %lld ms%s\n", waited,
           in ? "" : " (never)");
    fflush(stdout);
    for(ENetSocket s : silent) enet_socket_destroy(s);

    EXPECT_TRUE(in);
    EXPECT_TRUE(welcomed);
    // the library's own timeouts keep such peers about 30 s
    EXPECT_LT(waited, 5000);
    real.disconnect();
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

}
