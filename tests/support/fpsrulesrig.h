// A harness for tests of the fps server's rules. One fpsserver is driven
// directly, through its igameserver operations; its clients are real ENet
// connections on loopback (127.0.7.1, an ephemeral port, so parallel tests
// never collide), placed in the server core's client slots. Every message the
// rules send therefore reaches exactly the client it was meant for, and a
// client packet is relayed, or not, as the server core relays it. The test
// owns the clock: it calls tick() with the seconds it wants.
#ifndef MORVELT_TESTS_FPSRULESRIG_H
#define MORVELT_TESTS_FPSRULESRIG_H

#include <string>
#include <vector>

#include <enet/enet.h>

#include "games/fps/fpsserver.h"
#include "support/enetclient.h"
#include "support/packetbuilder.h"

// One decoded message: its type, its integer fields and its texts in order.
struct rigmessage
{
    int type = -1;
    std::vector<int> ints;
    std::vector<std::string> texts;
    size_t begin = 0, end = 0;   // its bytes in the packet
};

// Every message of a packet, decoded with the catalogue's field lists; a
// type the catalogue does not know ends the list.
std::vector<rigmessage> decodemessages(const std::vector<unsigned char> &bytes);
// The server gathers what it sends one client into few packets: true when
// the packet is these bytes, or holds them as a run of whole messages (at
// [begin, end) when asked).
bool holdsmessages(const std::vector<unsigned char> &packet, const std::vector<unsigned char> &run,
                   size_t *begin = nullptr, size_t *end = nullptr);

struct rigclient
{
    ENetHost *host = nullptr;
    ENetPeer *peer = nullptr;      // the client's peer of the server
    ENetPeer *serverside = nullptr;
    int cn = -1;
    bool disconnected = false;
    unsigned int reason = 0;
    // Channel-0 packets received since the last clear().
    std::vector<std::vector<unsigned char>> packets;

    // Every message of the packets received, in order; the caller's
    // packets are decoded with the same catalogue.
    std::vector<rigmessage> messages() const;
    // Messages of one type.
    std::vector<rigmessage> messages(int type) const;
    // Whether a packet equal to these bytes, or holding them as a run of
    // messages, arrived.
    bool received(const std::vector<unsigned char> &bytes) const;
    // The texts of every MSG_SERVERTEXT received.
    std::vector<std::string> servertexts() const;
    void clear() { packets.clear(); }
};

struct fpsrulesrig
{
    fpsserver server;
    ENetHost *host = nullptr;
    std::vector<rigclient *> clients;

    fpsrulesrig();
    ~fpsrulesrig();
    fpsrulesrig(const fpsrulesrig &) = delete;
    fpsrulesrig &operator=(const fpsrulesrig &) = delete;

    // The host could be made (tests skip otherwise).
    bool ready() const { return host != nullptr; }
    // Connects a client, gives it a server slot with a fresh record and
    // admits it as the server core does; with welcome, the welcome packet
    // follows. Null when the connection does not come up.
    rigclient *join(bool welcome = false);
    clientrecord &record(const rigclient *client);
    // The client sends a game packet; the server parses and relays it.
    void send(rigclient *client, const bytes &packet);
    // Services every host until nothing has moved for a while.
    void settle();
    // One server tick at this second, then the messages are delivered.
    void tick(int seconds);
    // Empties every client's received packets.
    void clearall();
};

// End-to-end checks against build/bin/morveltserver.

// Starts the program bound to ip, without master registration; false when
// it was not built (MORVELT_BIN unset) or did not start.
bool startrulesserver(testserverprocess &server, const char *ip);
// Receives on a test client until a game message of this type arrives (true,
// with it in found when given) or timeoutms pass. Every packet received
// meanwhile is appended to packets when given.
bool awaitmessage(testclient &client, int type, rigmessage *found, int timeoutms,
                  std::vector<std::vector<unsigned char>> *packets = nullptr);

#endif
