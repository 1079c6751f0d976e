// The platform layer's batched datagram calls: each must give what the
// networking library's one-datagram calls give on the same datagrams.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#ifdef __linux__
#include <netinet/in.h>
#include <sys/socket.h>
#endif
#include <string>
#include <vector>

#include "engine/platform/platform.h"

namespace
{

const int room = 5000;

ENetSocket boundsocket(unsigned int host)
{
    ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    EXPECT_NE(s, ENET_SOCKET_NULL);
    ENetAddress at;
    at.host = ENET_HOST_TO_NET_32(host);
    at.port = 0;
    EXPECT_EQ(enet_socket_bind(s, &at), 0);
    EXPECT_EQ(enet_socket_get_address(s, &at), 0);
    enet_socket_set_option(s, ENET_SOCKOPT_NONBLOCK, 1);
    return s;
}

ENetAddress addressof(ENetSocket s)
{
    ENetAddress at;
    enet_socket_get_address(s, &at);
    return at;
}

void sendbytes(ENetSocket from, const ENetAddress &to, const std::string &bytes)
{
    ENetBuffer buffer;
    buffer.data = const_cast<char *>(bytes.data());
    buffer.dataLength = bytes.size();
    ASSERT_EQ(enet_socket_send(from, &to, &buffer, 1), int(bytes.size()));
}

struct taken
{
    unsigned short port;
    int length;
    std::string bytes;  // empty when the length is -1

    bool operator==(const taken &o) const { return port == o.port && length == o.length && bytes == o.bytes; }
};

// The one-datagram reading: a receive giving 0 is an empty datagram only
// when the wait still sees one waiting.
std::vector<taken> onebyone(ENetSocket s)
{
    std::vector<taken> out;
    std::vector<unsigned char> data(room);
    for(;;)
    {
        ENetAddress from;
        ENetBuffer buffer;
        buffer.data = data.data();
        buffer.dataLength = data.size();
        int len = enet_socket_receive(s, &from, &buffer, 1);
        if(len == 0)
        {
            enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
            if(enet_socket_wait(s, &condition, 0) < 0 || !(condition & ENET_SOCKET_WAIT_RECEIVE)) break;
        }
        // a lost datagram's sender is not told
        out.push_back({len < 0 ? (unsigned short)0 : from.port, len < 0 ? -1 : len,
                       len > 0 ? std::string((char *)data.data(), size_t(len)) : ""});
    }
    return out;
}

std::vector<taken> batched(ENetSocket s, int count)
{
    std::vector<taken> out;
    std::vector<unsigned char> data(size_t(count) * room, 0);
    std::vector<receiveddatagram> got(count > 0 ? size_t(count) : 0);
    int n;
    while((n = receivedatagrams(s, data.data(), room, got.data(), count)) > 0)
    {
        EXPECT_LE(n, count);
        for(int i = 0; i < n; i++)
        {
            int len = got[size_t(i)].length;
            out.push_back({len < 0 ? (unsigned short)0 : got[size_t(i)].from.port, len,
                           len > 0 ? std::string((char *)data.data() + size_t(i) * room, size_t(len)) : ""});
        }
    }
    EXPECT_EQ(n, 0);
    return out;
}

}

// Empty datagrams, one that fills its room exactly and one a byte too long
// (lost, its place kept), from two senders, read in batches smaller and
// larger than the run: the same datagrams, senders and order as one by one.
TEST(PlatformDatagrams, BatchedReceivingEqualsOneByOne)
{
    ENetSocket reader = boundsocket(0x7F000B01u);  // 127.0.11.1
    ENetSocket first = boundsocket(0x7F000B02u), second = boundsocket(0x7F000B03u);
    ENetAddress to = addressof(reader);
    const std::vector<std::pair<ENetSocket, std::string>> run = {
        {first, "\x05\x01"}, {second, ""}, {first, std::string(room, 'x')}, {second, std::string(room + 1, 'y')},
        {first, ""}, {first, ""}, {second, "last"}};
    for(int batch : {1, 3, 64})
    {
        for(auto &[from, bytes] : run) sendbytes(from, to, bytes);
        SDL_Delay(5);
        std::vector<taken> general = onebyone(reader);
        for(auto &[from, bytes] : run) sendbytes(from, to, bytes);
        SDL_Delay(5);
        std::vector<taken> fast = batched(reader, batch);
        ASSERT_EQ(general.size(), run.size()) << batch;
        EXPECT_TRUE(general == fast) << batch;
        ASSERT_EQ(fast.size(), run.size()) << batch;
        EXPECT_EQ(fast[1].length, 0);
        EXPECT_EQ(fast[2].length, room);
        EXPECT_EQ(fast[3].length, -1);
    }
    receiveddatagram got[1];
    unsigned char data[room];
    EXPECT_EQ(receivedatagrams(reader, data, room, got, 1), 0) << "nothing waits";
    EXPECT_EQ(receivedatagrams(ENET_SOCKET_NULL, data, room, got, 1), 0);
    for(ENetSocket s : {reader, first, second}) enet_socket_destroy(s);
}

// A socket whose datagrams are marked still delivers them whole (a mark on the
// null socket is nothing), and on Linux the mark is the one asked for.
TEST(PlatformDatagrams, MarkedSocketSendsAsBefore)
{
    ENetSocket from = boundsocket(0x7F000B05u), to = boundsocket(0x7F000B06u);  // 127.0.11.5, .6
    marksmalldatagrams(from);
    marksmalldatagrams(ENET_SOCKET_NULL);
#ifdef __linux__
    int mode = -1;
    socklen_t size = sizeof(mode);
    ASSERT_EQ(getsockopt(from, IPPROTO_IP, IP_MTU_DISCOVER, &mode, &size), 0);
    EXPECT_EQ(mode, IP_PMTUDISC_DO);
#endif
    ENetAddress at = addressof(to);
    EXPECT_EQ(senddatagrams(from, &at, 1, "\x05\x81", 2), 1);
    SDL_Delay(5);
    std::vector<taken> got = onebyone(to);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].port, addressof(from).port);
    EXPECT_EQ(got[0].bytes, "\x05\x81");
    for(ENetSocket s : {from, to}) enet_socket_destroy(s);
}
