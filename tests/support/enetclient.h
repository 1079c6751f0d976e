// Test helpers for end-to-end server tests: an ENet game client that speaks
// to a real server on loopback, a raw information query, and a dedicated
// server process (build/bin/morveltserver) whose output the test reads.
#ifndef MORVELT_TESTS_ENETCLIENT_H
#define MORVELT_TESTS_ENETCLIENT_H

#include <sys/types.h>

#include <string>
#include <vector>

#include <enet/enet.h>

#include "support/childoutput.h"

// Calls enet_initialize once per process.
void testenetinit();

// One received packet.
struct testpacket
{
    int channel = -1;
    std::vector<unsigned char> data;
};

// An ENet client with one peer and the game's two channels.
struct testclient
{
    ENetHost *host = nullptr;
    ENetPeer *peer = nullptr;
    bool connected = false;
    bool disconnected = false;       // the server ended the connection
    unsigned int disconnectreason = 0;

    testclient();
    ~testclient();
    testclient(const testclient &) = delete;
    testclient &operator=(const testclient &) = delete;

    // Connects to ip:port (dotted text) and waits for the connection; false
    // when it does not come up within timeoutms.
    bool connect(const char *ip, int port = 28785, int timeoutms = 3000);
    // Starts connecting without waiting; pump() or receive() completes it.
    bool beginconnect(const char *ip, int port = 28785);
    // Sends bytes on a channel (0 game, 1 files) and flushes.
    void send(int channel, const void *data, int length, bool reliable = true);
    void send(int channel, const std::vector<unsigned char> &data, bool reliable = true);
    // The next packet within timeoutms; false on time-out or when the server
    // disconnects (then disconnected and disconnectreason are set).
    bool receive(testpacket &packet, int timeoutms = 2000);
    // Waits for the server to end the connection, dropping packets meanwhile;
    // true with disconnectreason set.
    bool waitdisconnect(int timeoutms = 3000);
    // Services the host for ms, keeping received packets for receive().
    void pump(int ms);
    // Disconnects politely and waits briefly for the acknowledgement.
    void disconnect();

    std::vector<testpacket> pending;
};

// Sends one datagram to ip:port and waits for one answer; false on time-out.
bool testinfoquery(const char *ip, int port, const std::vector<unsigned char> &request,
                   std::vector<unsigned char> &reply, int timeoutms = 1000);

// build/bin/morveltserver run with the given arguments,
// its standard output and error collected.
struct testserverprocess
{
    pid_t pid = -1;
    childoutput out;

    ~testserverprocess();
    // The program's path: in MORVELT_BIN, else in the bin folder beside the
    // test's own folder; "" when neither has it.
    static std::string programpath();
    bool start(const std::vector<std::string> &args);
    // Waits until the output contains text; false on time-out.
    bool waitforoutput(const std::string &text, int timeoutms = 5000);
    std::string output();
    // Sends a signal and waits for the exit; the exit status as waitpid gives
    // it, or -1 when the process did not end within timeoutms (it is then
    // killed).
    int stop(int signal, int timeoutms = 5000);
};

// A host name that never resolves and never leaves this machine: a label of
// more than 63 characters is refused inside the resolver before any query
// goes out, where a name like "x.invalid" would still ask the name server.
#define UNRESOLVABLEHOST "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx.invalid"

#endif
