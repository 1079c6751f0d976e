// Relayed messages per second through the dedicated server (build/bin/
// morveltserver, fps rules) with 32 clients, side by side with a bare ENet
// re-broadcast server of the same shape (32 peers, 2 channels, one event per
// service call with a 5 ms wait, each received packet sent on to every other
// peer, the same raised priority). Both run
// in their own process on loopback; the clients run here on four threads.
//
//   relay_bench [seconds per step]        (default 3)
//
// The program is found through MORVELT_BIN, else beside this binary's
// folder (../bin/morveltserver).
#include <enet/enet.h>

#include <limits.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/platform.h"
#include "wire.h"

namespace
{

enum
{
    benchclients = 32,
    benchthreads = 4,
    gameport = 28785
};

long long msnow()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// MSG_POSITION of client cn (fields as the fps protocol lays them out).
std::vector<unsigned char> positionupdate(int cn, int step)
{
    wirewriter w(maxpacketsize);
    packint(w, 2);
    packint(w, cn);
    packuint(w, 512 * 16 + step % 1000);
    packuint(w, 512 * 16);
    packuint(w, 520 * 16);
    packuint(w, step % 360);
    for(int i = 0; i < 7; i++) packint(w, 0);
    return std::vector<unsigned char>(w.data, w.data + w.length);
}

// The bare re-broadcast server, run in a child process until killed.
[[noreturn]] void runbareserver(const char *ip)
{
    ENetAddress address;
    enet_address_set_host_ip(&address, ip);
    address.port = gameport;
    ENetHost *host = enet_host_create(&address, benchclients, 2, 0, 0);
    if(!host) _exit(1);
    // the dedicated server raises its priority at start; so does this one
    raiseprocesspriority();
    int next = 0;
    for(;;)
    {
        ENetEvent event;
        if(enet_host_service(host, &event, 5) <= 0) continue;
        if(event.type == ENET_EVENT_TYPE_CONNECT)
        {
            // the same first bytes as the game's welcome: type 0, client number
            unsigned char welcome[2] = {0, (unsigned char)next++};
            enet_peer_send(event.peer, 0, enet_packet_create(welcome, 2, ENET_PACKET_FLAG_RELIABLE));
        }
        else if(event.type == ENET_EVENT_TYPE_RECEIVE)
        {
            for(size_t i = 0; i < host->peerCount; i++)
            {
                ENetPeer *peer = &host->peers[i];
                if(peer != event.peer && peer->state == ENET_PEER_STATE_CONNECTED) enet_peer_send(peer, 0, event.packet);
            }
            if(event.packet->referenceCount == 0) enet_packet_destroy(event.packet);
        }
    }
}

struct benchclient
{
    ENetHost *host = nullptr;
    ENetPeer *peer = nullptr;
    int cn = -1;
};

// Connects all clients and reads each one's client number from its welcome.
bool connectclients(std::vector<benchclient> &clients, const char *ip)
{
    ENetAddress address;
    enet_address_set_host_ip(&address, ip);
    address.port = gameport;
    for(benchclient &c : clients)
    {
        c.host = enet_host_create(nullptr, 1, 2, 0, 0);
        c.peer = c.host ? enet_host_connect(c.host, &address, 2, 0) : nullptr;
        if(!c.peer) return false;
        long long deadline = msnow() + 3000;
        while(c.cn < 0 && msnow() < deadline)
        {
            ENetEvent event;
            if(enet_host_service(c.host, &event, 10) <= 0) continue;
            if(event.type == ENET_EVENT_TYPE_RECEIVE)
            {
                if(event.packet->dataLength >= 2 && event.packet->data[0] == 0) c.cn = event.packet->data[1];
                enet_packet_destroy(event.packet);
            }
            if(event.type == ENET_EVENT_TYPE_DISCONNECT) return false;
        }
        if(c.cn < 0) return false;
    }
    return true;
}

void closeclients(std::vector<benchclient> &clients)
{
    for(benchclient &c : clients)
    {
        if(c.peer) enet_peer_disconnect_now(c.peer, 0);
        if(c.host) enet_host_destroy(c.host);
    }
    clients.clear();
}

// Each client sends rate updates a second for ms; returns the relayed
// position messages received by all clients per second, and the number sent.
double measure(std::vector<benchclient> &clients, int rate, int ms, long &sentall)
{
    std::atomic<long> received{0}, sent{0};
    // drain what is still in flight from an earlier step
    for(benchclient &c : clients)
    {
        ENetEvent event;
        while(enet_host_service(c.host, &event, 0) > 0)
            if(event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
    }
    long long start = msnow(), end = start + ms;
    std::vector<std::thread> threads;
    for(int t = 0; t < benchthreads; t++)
    {
        threads.emplace_back([&, t]() {
            long mine = 0, mysent = 0;
            int step = 0;
            double interval = 1000.0 / rate;
            std::vector<double> due;
            for(size_t i = t; i < clients.size(); i += benchthreads) due.push_back(double(start) + interval * i / clients.size());
            while(msnow() < end)
            {
                long long now = msnow();
                int k = 0;
                for(size_t i = t; i < clients.size(); i += benchthreads, k++)
                {
                    benchclient &c = clients[i];
                    while(due[k] <= now)
                    {
                        std::vector<unsigned char> bytes = positionupdate(c.cn, step++);
                        enet_peer_send(c.peer, 0, enet_packet_create(bytes.data(), bytes.size(), 0));
                        mysent++;
                        due[k] += interval;
                    }
                    ENetEvent event;
                    while(enet_host_service(c.host, &event, 0) > 0)
                    {
                        if(event.type != ENET_EVENT_TYPE_RECEIVE) continue;
                        if(event.packet->dataLength > 0 && event.packet->data[0] == 2) mine++;
                        enet_packet_destroy(event.packet);
                    }
                }
                usleep(200);
            }
            received += mine;
            sent += mysent;
        });
    }
    for(std::thread &t : threads) t.join();
    sentall = sent;
    return double(received) * 1000.0 / ms;
}

std::string serverprogram(const char *argv0)
{
    if(const char *bin = getenv("MORVELT_BIN")) return std::string(bin) + "/morveltserver";
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    std::string self = n > 0 ? std::string(path, size_t(n)) : std::string(argv0);
    std::string folder = self.substr(0, self.find_last_of('/'));
    return folder + "/../bin/morveltserver";
}

pid_t spawn(const std::string &program, const std::vector<std::string> &args)
{
    pid_t pid = fork();
    if(pid != 0) return pid;
    int null = open("/dev/null", 1);
    if(null >= 0) dup2(null, 1);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for(const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

void stopchild(pid_t pid)
{
    kill(pid, SIGTERM);
    int status;
    waitpid(pid, &status, 0);
}

}

int main(int argc, char **argv)
{
    int stepms = (argc > 1 ? atoi(argv[1]) : 3) * 1000;
    if(stepms <= 0) stepms = 3000;
    enet_initialize();
    const char *dedicatedip = "127.0.5.30", *bareip = "127.0.5.31";
    std::string program = serverprogram(argv[0]);
    if(access(program.c_str(), X_OK) != 0)
    {
        fprintf(stderr, "cannot run %s\n", program.c_str());
        return 1;
    }
    pid_t dedicated = spawn(program, {std::string("-i") + dedicatedip, "-m", "-c32"});
    pid_t bare = fork();
    if(bare == 0) runbareserver(bareip);
    usleep(500 * 1000);

    std::vector<benchclient> toserver(benchclients), tobare(benchclients);
    if(!connectclients(toserver, dedicatedip) || !connectclients(tobare, bareip))
    {
        fprintf(stderr, "clients could not connect\n");
        stopchild(dedicated);
        stopchild(bare);
        return 1;
    }

    printf("relayed messages per second, %d clients, %d s per step (offered = sent x %d receivers)\n", benchclients,
           stepms / 1000, benchclients - 1);
    printf("%12s %14s %16s %16s %8s\n", "updates/s", "offered/s", "morveltserver", "bare enet", "ratio");
    for(int rate : {30, 100, 400, 1600, 3200, 6400})
    {
        // the clients share the machine with both servers: each figure is the
        // better of two interleaved runs
        long sentserver = 0, sentbare = 0;
        double server = 0, barerate = 0;
        for(int round = 0; round < 2; round++)
        {
            server = std::max(server, measure(toserver, rate, stepms, sentserver));
            barerate = std::max(barerate, measure(tobare, rate, stepms, sentbare));
        }
        double offered = double(sentserver) * (benchclients - 1) * 1000.0 / stepms;
        printf("%12d %14.0f %16.0f %16.0f %8.2f\n", rate * benchclients, offered, server, barerate,
               barerate > 0 ? server / barerate : 0.0);
        fflush(stdout);
    }
    closeclients(toserver);
    closeclients(tobare);
    stopchild(dedicated);
    stopchild(bare);
    enet_deinitialize();
    return 0;
}
