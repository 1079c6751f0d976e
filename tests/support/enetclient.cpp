/*
 * Drives a real server from outside, either as an ENet client or with a single raw datagram, and
 * runs the server program as a child process. A testclient has no thread of its own: ENet traffic
 * moves only while one of its methods services the host, and pump() stores packets that receive()
 * later hands out in order of arrival. The server process writes into a pipe whose read end goes
 * to the output collector, and stop() ends and reaps it.
 */
#include "support/enetclient.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

void testenetinit()
{
    static bool done = false;
    if(done) return;
    enet_initialize();
    done = true;
}

testclient::testclient()
{
    testenetinit();
}

testclient::~testclient()
{
    if(host) enet_host_destroy(host);
}

bool testclient::beginconnect(const char *ip, int port)
{
    // A second call reuses the host, which has room for one peer; enet_host_connect returns null
    // while that peer is still in use.
    if(!host) host = enet_host_create(nullptr, 1, 2, 0, 0);
    if(!host) return false;
    ENetAddress address;
    enet_address_set_host_ip(&address, ip);
    address.port = enet_uint16(port);
    peer = enet_host_connect(host, &address, 2, 0);
    // Puts the connection request on the wire now instead of at the next service call.
    enet_host_flush(host);
    return peer != nullptr;
}

bool testclient::connect(const char *ip, int port, int timeoutms)
{
    if(!beginconnect(ip, port)) return false;
    long long deadline = steadyms() + timeoutms;
    while(steadyms() < deadline)
    {
        ENetEvent event;
        int r = enet_host_service(host, &event, 10);
        if(r <= 0) continue;
        if(event.type == ENET_EVENT_TYPE_CONNECT)
        {
            connected = true;
            return true;
        }
        // A failed or refused attempt ends in a disconnect event, so the rest of the time-out need
        // not be waited for.
        if(event.type == ENET_EVENT_TYPE_DISCONNECT)
        {
            disconnected = true;
            disconnectreason = event.data;
            return false;
        }
        if(event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
    }
    return false;
}

void testclient::send(int channel, const void *data, int length, bool reliable)
{
    if(!peer) return;
    ENetPacket *packet = enet_packet_create(data, size_t(length), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    // ENet owns the packet once the send succeeds; on failure it stays ours and must be freed
    // here.
    if(enet_peer_send(peer, enet_uint8(channel), packet) < 0) enet_packet_destroy(packet);
    enet_host_flush(host);
}

void testclient::send(int channel, const std::vector<unsigned char> &data, bool reliable)
{
    send(channel, data.data(), int(data.size()), reliable);
}

void testclient::pump(int ms)
{
    if(!host) return;
    long long deadline = steadyms() + ms;
    for(;;)
    {
        ENetEvent event;
        int r = enet_host_service(host, &event, 0);
        if(r <= 0)
        {
            // The time is checked only when no event is waiting, so pump(0) still takes in what
            // has already arrived.
            if(steadyms() >= deadline || disconnected) return;
            // With a null event ENet does its sending and receiving but delivers no event, so none
            // is lost here; the next round picks it up.
            enet_host_service(host, nullptr, 0);
            usleep(500);
            continue;
        }
        if(event.type == ENET_EVENT_TYPE_CONNECT) connected = true;
        else if(event.type == ENET_EVENT_TYPE_RECEIVE)
        {
            testpacket p;
            p.channel = event.channelID;
            p.data.assign(event.packet->data, event.packet->data + event.packet->dataLength);
            pending.push_back(std::move(p));
            enet_packet_destroy(event.packet);
        }
        else if(event.type == ENET_EVENT_TYPE_DISCONNECT)
        {
            connected = false;
            disconnected = true;
            disconnectreason = event.data;
        }
    }
}

bool testclient::receive(testpacket &packet, int timeoutms)
{
    long long deadline = steadyms() + timeoutms;
    for(;;)
    {
        // Stored packets come before the check for a disconnect, so those that arrived ahead of it
        // can still be read afterwards.
        if(!pending.empty())
        {
            packet = std::move(pending.front());
            pending.erase(pending.begin());
            return true;
        }
        if(disconnected || !host || steadyms() >= deadline) return false;
        ENetEvent event;
        int r = enet_host_service(host, &event, 5);
        if(r <= 0) continue;
        if(event.type == ENET_EVENT_TYPE_CONNECT) connected = true;
        if(event.type == ENET_EVENT_TYPE_RECEIVE)
        {
            packet.channel = event.channelID;
            packet.data.assign(event.packet->data, event.packet->data + event.packet->dataLength);
            enet_packet_destroy(event.packet);
            return true;
        }
        if(event.type == ENET_EVENT_TYPE_DISCONNECT)
        {
            connected = false;
            disconnected = true;
            disconnectreason = event.data;
            return false;
        }
    }
}

bool testclient::waitdisconnect(int timeoutms)
{
    long long deadline = steadyms() + timeoutms;
    while(!disconnected && steadyms() < deadline)
    {
        testpacket p;
        // receive() does the servicing and its packet is dropped. The time left is worked out
        // anew: with 3000 ms and a packet after 1000, the next wait is at most about 2000.
        receive(p, int(deadline - steadyms()));
    }
    pending.clear();
    return disconnected;
}

void testclient::disconnect()
{
    if(!host || !peer || !connected) return;
    // Only connected is cleared at the end; disconnected stays as it was, so it keeps meaning that
    // the server closed the connection. Packets that arrive while waiting are freed unread.
    enet_peer_disconnect(peer, 0);
    long long deadline = steadyms() + 500;
    while(steadyms() < deadline)
    {
        ENetEvent event;
        int r = enet_host_service(host, &event, 10);
        if(r <= 0) continue;
        if(event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        if(event.type == ENET_EVENT_TYPE_DISCONNECT) break;
    }
    connected = false;
}

bool testinfoquery(const char *ip, int port, const std::vector<unsigned char> &request,
                   std::vector<unsigned char> &reply, int timeoutms)
{
    testenetinit();
    ENetSocket sock = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if(sock == ENET_SOCKET_NULL) return false;
    ENetAddress address;
    enet_address_set_host_ip(&address, ip);
    address.port = enet_uint16(port);
    ENetBuffer buf;
    // ENetBuffer serves both directions and so has no const pointer; sending only reads the bytes.
    buf.data = const_cast<unsigned char *>(request.data());
    buf.dataLength = request.size();
    enet_socket_send(sock, &address, &buf, 1);
    bool got = false;
    long long deadline = steadyms() + timeoutms;
    while(!got && steadyms() < deadline)
    {
        // The wait call overwrites events with what it found, so the request has to be set again
        // each round.
        enet_uint32 events = ENET_SOCKET_WAIT_RECEIVE;
        if(enet_socket_wait(sock, &events, 10) < 0) break;
        if(!(events & ENET_SOCKET_WAIT_RECEIVE)) continue;
        // Larger than the biggest UDP datagram, so a reply is never cut off; the vector is then
        // shrunk to the bytes received.
        std::vector<unsigned char> data(65536);
        ENetBuffer in;
        in.data = data.data();
        in.dataLength = data.size();
        ENetAddress from;
        int n = enet_socket_receive(sock, &from, &in, 1);
        if(n <= 0) continue;
        data.resize(size_t(n));
        reply = std::move(data);
        got = true;
    }
    enet_socket_destroy(sock);
    return got;
}

testserverprocess::~testserverprocess()
{
    if(pid > 0) stop(SIGKILL, 2000);
}

std::string testserverprocess::programpath()
{
    if(const char *bin = getenv("MORVELT_BIN")) return std::string(bin) + "/morveltserver";
    // tests live in <build>/tests, the programs in <build>/bin
    char self[4096];
    // readlink writes no terminating zero, so the string below is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if(n <= 0) return "";
    std::string path(self, size_t(n));
    // A test at /b/tests/unit looks for /b/tests/../bin/morveltserver.
    std::string program = path.substr(0, path.find_last_of('/')) + "/../bin/morveltserver";
    return access(program.c_str(), X_OK) == 0 ? program : "";
}

bool testserverprocess::start(const std::vector<std::string> &args)
{
    std::string program = programpath();
    // A path taken from MORVELT_BIN comes back unchecked, so the program is tested for here as
    // well.
    if(program.empty() || access(program.c_str(), X_OK) != 0) return false;
    int fds[2];
    if(pipe(fds) != 0) return false;
    pid = fork();
    if(pid < 0)
    {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if(pid == 0)
    {
        // Output and error share one pipe, so the collected text holds both. The originals can be
        // closed because descriptors 1 and 2 keep the write end open.
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        for(const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffered output that
        // the child copied from the test process.
        _exit(127);
    }
    // The parent must give up its write end, or the reader would never see end of file after the
    // server exits.
    close(fds[1]);
    out.collect(fds[0]);
    return true;
}

bool testserverprocess::waitforoutput(const std::string &text, int timeoutms)
{
    return out.waitfor(text, 0, timeoutms);
}

std::string testserverprocess::output()
{
    return out.text();
}

int testserverprocess::stop(int signal, int timeoutms)
{
    if(pid <= 0) return -1;
    kill(pid, signal);
    long long deadline = steadyms() + timeoutms;
    int status = 0;
    for(;;)
    {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if(r == pid) break;
        if(steadyms() >= deadline)
        {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            pid = -1;
            out.join();
            return -1;
        }
        usleep(5000);
    }
    // With pid cleared, a later stop(), the destructor's included, returns at once instead of
    // signalling a number the system may have given to another process.
    pid = -1;
    out.join();
    // The raw wait status, not the exit code: on Linux an exit code of 3 comes back as 768, so
    // read it with WIFEXITED and WEXITSTATUS.
    return status;
}
