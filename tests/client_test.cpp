// The client connection against a bare ENet server run by the test on
// loopback: connecting, packets on both channels, the server's disconnect
// reason, this client's own disconnect, the attempt's announcements and
// give-up, the update throttle and the fallback to the in-process server.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "engine/net/client.h"
#include "command.h"
#include "console.h"
#include "engine/net/server.h"
#include "support/enetclient.h"
#include "support/servertestmodule.h"
#include "wire.h"

namespace
{

// A bare server host at ip:28785 that the test drives.
struct bareserver
{
    // Owned by this struct. It stays null if the address could not be bound, which is why tests
    // assert it before connecting.
    ENetHost *host = nullptr;
    // Set by service() when a client connects and owned by the host, so it must not be used after
    // the host is destroyed.
    ENetPeer *peer = nullptr;
    std::vector<testpacket> received;
    bool peerleft = false;

    explicit bareserver(const char *ip)
    {
        testenetinit();
        ENetAddress address;
        enet_address_set_host_ip(&address, ip);
        address.port = 28785;
        // Room for four peers and two channels; the zeros leave the bandwidth unlimited.
        host = enet_host_create(&address, 4, 2, 0, 0);
    }
    ~bareserver()
    {
        // Destroying the host also frees the port, so the next server in the same test can bind
        // the same address. It sends no goodbye to a client that is still connected.
        if(host) enet_host_destroy(host);
    }
    void service()
    {
        ENetEvent event;
        // A timeout of 0 never blocks; the loop takes events until none is waiting.
        while(enet_host_service(host, &event, 0) > 0)
        {
            if(event.type == ENET_EVENT_TYPE_CONNECT) peer = event.peer;
            else if(event.type == ENET_EVENT_TYPE_RECEIVE)
            {
                testpacket p;
                p.channel = event.channelID;
                p.data.assign(event.packet->data, event.packet->data + event.packet->dataLength);
                received.push_back(p);
                // ENet hands a received packet over to the receiver, so it is freed here once its
                // bytes are copied.
                enet_packet_destroy(event.packet);
            }
            else if(event.type == ENET_EVENT_TYPE_DISCONNECT) peerleft = true;
        }
    }
    // Needs a connected peer, so call it only after service() has seen the connect event. ENet
    // copies the bytes, and the flush sends them now instead of at the next service call.
    void send(int channel, std::vector<unsigned char> bytes)
    {
        ENetPacket *packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        enet_peer_send(peer, enet_uint8(channel), packet);
        enet_host_flush(host);
    }
};

// Services both ends until done() or ms have passed.
template <class Done>
bool runboth(bareserver &server, int ms, Done done)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while(std::chrono::steady_clock::now() < end)
    {
        server.service();
        // Client and server share this thread, so neither makes progress unless both are serviced
        // in turn.
        serviceconnection();
        if(done()) return true;
        // With no event to fill in, ENet sends and receives for up to 1 ms but leaves events
        // queued for the next service() call. The wait also keeps the loop from spinning.
        enet_host_service(server.host, nullptr, 1);
    }
    // A last look, in case the condition came true during the final wait.
    return done();
}

// Points the engine's game interfaces at the recording test modules. Each test calls it before it
// touches the connection, since the callbacks it counts arrive there.
void usetestmodule()
{
    gameserver = &testserver;
    gamecom = &testcom;
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// The recorder is shared between tests, so a new connect is told by the count growing. The wait
// also needs the server's peer, because the client may hear of the connection first and send()
// would then have none. A failed assertion returns from this helper only; the calling test goes
// on.
void connectto(bareserver &server, const char *ip)
{
    size_t connects = testcom.connects.size();
    connectserver(ip);
    ASSERT_TRUE(hasserverconnection());
    ASSERT_TRUE(runboth(server, 3000, [&]() { return testcom.connects.size() > connects && server.peer; }));
    EXPECT_TRUE(testcom.connects.back()) << "onconnect(true) for a remote server";
    EXPECT_TRUE(serverconnectionestablished());
}

TEST(ClientConnection, PacketsAndTheServersReason)
{
    usetestmodule();
    // Codes 3 and 7 have their own texts; 9 and the largest unsigned value show that a code
    // without one falls back to "normal" and does not index past the table.
    struct
    {
        unsigned int code;
        const char *text;
    } cases[] = {{3, "kicked/banned"}, {7, "server FULL (maxlients)"}, {9, "normal"}, {0xFFFFFFFFu, "normal"}};
    for(auto &c : cases)
    {
        bareserver server("127.0.5.20");
        ASSERT_NE(server.host, nullptr);
        // Starts before the connection so that the "attempting" line is part of the text compared
        // below.
        testing::internal::CaptureStdout();
        connectto(server, "127.0.5.20");

        testcom.packets.clear();
        testcom.files.clear();
        server.send(0, {1, 2, 3});
        server.send(1, {9, 9});
        // Channel 0 arrives as game packets and channel 1 as files, so the wait asks for one of
        // each.
        ASSERT_TRUE(runboth(server, 2000, [&]() { return testcom.packets.size() == 1 && testcom.files.size() == 1; }));
        EXPECT_EQ(testcom.packets[0], (std::vector<unsigned char>{1, 2, 3}));
        EXPECT_EQ(testcom.files[0], (std::vector<unsigned char>{9, 9}));

        sendtoserver(enet_packet_create("\x04\x05", 2, ENET_PACKET_FLAG_RELIABLE));
        // an unreliable packet is freed by the library as the flush sends it:
        // the sender must not touch it afterwards (the sanitizer build sees it)
        sendtoserver(enet_packet_create("\x06", 1, 0));
        ASSERT_TRUE(runboth(server, 2000, [&]() { return server.received.size() == 2; }));
        EXPECT_EQ(server.received[0].channel, 0);
        EXPECT_EQ(server.received[0].data, (std::vector<unsigned char>{4, 5}));
        EXPECT_EQ(server.received[1].data, (std::vector<unsigned char>{6}));

        // Both counts are taken just before the server hangs up, so the differences below belong
        // to this disconnect alone.
        size_t joined = testserver.localjoined.size();
        int disconnects = testcom.disconnects;
        enet_peer_disconnect(server.peer, c.code);
        enet_host_flush(server.host);
        ASSERT_TRUE(runboth(server, 2000, [&]() { return !hasserverconnection(); }));
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(contains(out, "attempting to connect to 127.0.5.20\n")) << out;
        EXPECT_TRUE(contains(out, "connected to server\n")) << out;
        // Matched as one string, which also fixes the order: the reason comes first, then the
        // disconnect message.
        EXPECT_TRUE(contains(out, std::string("\f3server network error, disconnecting (") + c.text + ") ...\ndisconnected\n"))
            << out;
        // back to the in-process server
        EXPECT_EQ(testcom.disconnects, disconnects + 1);
        EXPECT_EQ(testserver.localjoined.size(), joined + 1);
        EXPECT_FALSE(testcom.connects.back()) << "onconnect(false) for the local server";
    }
    // The client connection is global, so each test closes it for the next one.
    closeconnection(true, false);
}

TEST(ClientConnection, OwnDisconnectWaitsThenASecondCuts)
{
    usetestmodule();
    {
        bareserver server("127.0.5.22");
        ASSERT_NE(server.host, nullptr);
        connectto(server, "127.0.5.22");
        // Capturing only after the connection is up keeps its messages out, so the output can be
        // compared as a whole.
        testing::internal::CaptureStdout();
        disconnectcommand();
        EXPECT_TRUE(hasserverconnection()) << "the polite disconnect waits for the server";
        EXPECT_TRUE(inmultiplayer(false));
        // The answer to the disconnect has to come from the server, so both ends are serviced
        // until the client lets go.
        ASSERT_TRUE(runboth(server, 2000, [&]() { return !hasserverconnection(); }));
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "attempting to disconnect...\ndisconnected\n") << "code 0 after our own request is no error";
        EXPECT_TRUE(server.peerleft);
    }
    {
        bareserver server("127.0.5.22");
        connectto(server, "127.0.5.22");
        testing::internal::CaptureStdout();
        disconnectcommand();
        // Nothing services the connection between the two commands, so the server cannot have
        // answered yet. The client has to drop it on its own.
        disconnectcommand();
        EXPECT_FALSE(hasserverconnection()) << "a second disconnect cuts at once";
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "attempting to disconnect...\nattempting to disconnect...\ndisconnected\n");
    }
    testing::internal::CaptureStdout();
    disconnectcommand();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "not connected\n");
    closeconnection(true, false);
}

// Nobody answers at 127.0.5.21: an announcement at each crossing of a multiple
// of 3000 clock units, and the fourth gives up.
TEST(ClientConnection, AttemptAnnouncementsAndGiveUp)
{
    usetestmodule();
    testing::internal::CaptureStdout();
    // Starting one unit before a multiple of 3000 shows that crossings count, not elapsed time:
    // the first announcement comes after a single unit.
    enginemillis = 2999;
    connectserver("127.0.5.21");
    ASSERT_TRUE(hasserverconnection());
    // An attempt already counts as multiplayer, before any server has answered.
    EXPECT_TRUE(inmultiplayer(true));
    struct
    {
        int clock;
        bool announced;
    } steps[] = {{2999, false}, {3000, true}, {5999, false}, {6000, true}, {8999, false}, {9000, true}};
    for(auto &s : steps)
    {
        enginemillis = s.clock;
        // Only one capture can be open at a time. This one is closed and its text dropped, so that
        // the new one holds just what the next service call prints.
        testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        serviceconnection();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(contains(out, "attempting to connect...\n"), s.announced) << "clock " << s.clock;
        // Opened again for the next round; after the last step this capture is the one read after
        // the give-up.
        testing::internal::CaptureStdout();
        EXPECT_TRUE(hasserverconnection());
    }
    // The fourth crossing, after 3000, 6000 and 9000.
    enginemillis = 12000;
    serviceconnection();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(contains(out, "\f3could not connect to server\n")) << out;
    EXPECT_FALSE(contains(out, "disconnected")) << "the connection never came up";
    EXPECT_FALSE(hasserverconnection());
    // The clock is a global too, so it goes back to 0 for later tests.
    enginemillis = 0;
    closeconnection(true, false);
}

// Bandwidth and throttle settings wait for the connection to come up, then
// apply at once; aborting an attempt never prints "disconnected".
TEST(ClientConnection, SettingsApplyOnceConnectedAndAbort)
{
    usetestmodule();
    // Starts from no bandwidth limit, so the zeros expected during the attempt cannot be left over
    // from an earlier setting.
    runscript("rate 0");
    {
        bareserver server("127.0.5.23");
        ASSERT_NE(server.host, nullptr);
        connectserver("127.0.5.23");
        ASSERT_TRUE(hasserverconnection());
        // Set before the first service call, while the connection is certainly still being
        // attempted.
        runscript("rate 5000");
        runscript("throttle_accel 9");
        EXPECT_EQ(clienthost->incomingBandwidth, 0u) << "not while attempting";
        EXPECT_EQ(clienthost->outgoingBandwidth, 0u) << "not while attempting";
        // Waits on the client's own view, because that is the moment the stored settings are
        // applied.
        ASSERT_TRUE(runboth(server, 3000, [&]() { return serverconnectionestablished(); }));
        EXPECT_EQ(clienthost->incomingBandwidth, 5000u);
        EXPECT_EQ(clienthost->outgoingBandwidth, 5000u);
        EXPECT_EQ(serverpeer()->packetThrottleAcceleration, 9u);
        EXPECT_EQ(serverpeer()->packetThrottleInterval, 5000u);
        runscript("rate 7000");
        runscript("throttle_decel 11");
        EXPECT_EQ(clienthost->incomingBandwidth, 7000u) << "at once while connected";
        EXPECT_EQ(clienthost->outgoingBandwidth, 7000u);
        EXPECT_EQ(serverpeer()->packetThrottleDeceleration, 11u);
        closeconnection(true, false);
    }
    // The script variables outlive the connection and would be applied to the next test's host.
    runscript("rate 0");
    runscript("throttle_accel 2");
    runscript("throttle_decel 2");

    // nobody answers at 127.0.5.21
    testing::internal::CaptureStdout();
    size_t joined = testserver.localjoined.size();
    connectserver("127.0.5.21");
    ASSERT_TRUE(hasserverconnection());
    // One command is enough here. With no server to answer, an attempt is dropped at once instead
    // of waiting for a polite disconnect.
    disconnectcommand();
    EXPECT_FALSE(hasserverconnection());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "attempting to connect to 127.0.5.21\naborting connection attempt\n");
    EXPECT_EQ(testserver.localjoined.size(), joined + 1) << "back to the in-process server";
    closeconnection(true, false);
}

TEST(ClientConnection, UpdatesThrottledAndLocalFallback)
{
    usetestmodule();
    closeconnection(false, false);   // opens the in-process client
    ASSERT_FALSE(hasserverconnection());
    enginemillis = 100000;
    // Sets the time of the last update to 100000, and the line after it discards what this call
    // sent.
    sendclientupdate(nullptr);
    testserver.parsedsenders.clear();
    int built = testcom.updatesbuilt;
    // An update goes out once 33 units have passed since the last one sent: 100032 is 32 after and
    // is held back, 100033 is sent. The count then starts from there, so 100065 waits and 100066
    // goes.
    struct
    {
        int clock;
        bool sent;
    } steps[] = {{100032, false}, {100033, true}, {100065, false}, {100066, true}};
    for(auto &s : steps)
    {
        enginemillis = s.clock;
        size_t before = testserver.parsedsenders.size();
        sendclientupdate(nullptr);
        EXPECT_EQ(testserver.parsedsenders.size() > before, s.sent) << "clock " << s.clock;
    }
    // Held back calls do not even build an update, so the count grows by the two that were sent.
    EXPECT_EQ(testcom.updatesbuilt, built + 2);
    EXPECT_EQ(testserver.parsedsenders, (std::vector<int>{0, 0})) << "as the local client's packets";

    // a clock far behind the last update never overflows into a send storm
    enginemillis = -2147483647;
    size_t before = testserver.parsedsenders.size();
    sendclientupdate(nullptr);
    EXPECT_EQ(testserver.parsedsenders.size(), before);
    enginemillis = 0;
    closeconnection(true, false);
}

TEST(ClientConnection, UnresolvableName)
{
    usetestmodule();
    testing::internal::CaptureStdout();
    // A name that cannot be resolved ends the attempt inside this call: the message is already
    // printed when it returns, and no connection is left to service.
    connectserver(UNRESOLVABLEHOST);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(contains(out, "could not resolve server " UNRESOLVABLEHOST "\n")) << out;
    EXPECT_FALSE(hasserverconnection());
    closeconnection(true, false);
}

}
