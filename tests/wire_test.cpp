// The wire codecs byte for byte, the overread rule, the bounded writer and
// the formatted packet builders.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include <enet/enet.h>

#include "shared/wire.h"

namespace
{
// A vector lets one EXPECT_EQ compare length and contents together.
typedef std::vector<unsigned char> bytes;

// Copies the first length bytes out, so the result outlives the writer, which is a local in the
// helpers below, and is unaffected by a later reset.
bytes written(const wirewriter &w)
{
    return bytes(w.data, w.data + w.length);
}

bytes packedint(int v)
{
    wirewriter w;
    packint(w, v);
    return written(w);
}

bytes packeduint(int v)
{
    wirewriter w;
    packuint(w, v);
    return written(w);
}

// The encoding is checked in both directions: value must pack to exactly encoded, and encoded must
// unpack to value.
struct intcase
{
    int value;
    bytes encoded;
};

// Values from -126 to 127 take one byte. 0x80 announces a 16-bit and 0x81 a 32-bit value, low byte
// first, so 128 becomes 80 80 00. As single bytes, -128 and -127 would be those two markers, which
// is why they take the three-byte form.
TEST(PackInt, ByteTable)
{
    const intcase cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x80, 0x80, 0x00}},
        {-1, {0xFF}},
        {-126, {0x82}},
        {-127, {0x80, 0x81, 0xFF}},
        {-128, {0x80, 0x80, 0xFF}},
        {32767, {0x80, 0xFF, 0x7F}},
        {32768, {0x81, 0x00, 0x80, 0x00, 0x00}},
        {-32768, {0x80, 0x00, 0x80}},
        {-32769, {0x81, 0xFF, 0x7F, 0xFF, 0xFF}},
        {INT_MAX, {0x81, 0xFF, 0xFF, 0xFF, 0x7F}},
        {INT_MIN, {0x81, 0x00, 0x00, 0x00, 0x80}},
    };
    for(const intcase &c : cases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(packedint(c.value), c.encoded);
        // Decodes the table's bytes rather than the writer's output, so matching mistakes in
        // packint and unpackint cannot cancel out.
        wirereader r(c.encoded.data(), int(c.encoded.size()));
        EXPECT_EQ(unpackint(r), c.value);
        EXPECT_TRUE(r.atend());
        EXPECT_FALSE(r.overread());
    }
}

struct uintcase
{
    int value;
    bytes encoded;
    // Differs from value where the four-byte form cannot hold it.
    int readback;
};

// Seven bits go in each byte, lowest first, with the high bit meaning that more follow. A fourth
// byte is the last and carries eight bits, 21 to 28, and bit 28 is read back as the sign. So 1 <<
// 28 gives a last byte of 0x80 and returns as -(1 << 28), while 1 << 29 lies above the kept bits
// and returns as 0.
TEST(PackUint, ByteTable)
{
    const uintcase cases[] = {
        {0, {0x00}, 0},
        {127, {0x7F}, 127},
        {128, {0x80, 0x01}, 128},
        {16383, {0xFF, 0x7F}, 16383},
        {16384, {0x80, 0x80, 0x01}, 16384},
        {2097151, {0xFF, 0xFF, 0x7F}, 2097151},
        {2097152, {0x80, 0x80, 0x80, 0x01}, 2097152},
        {-1, {0xFF, 0xFF, 0xFF, 0xFF}, -1},
        {(1 << 28) - 1, {0xFF, 0xFF, 0xFF, 0x7F}, (1 << 28) - 1},
        {1 << 28, {0x80, 0x80, 0x80, 0x80}, -(1 << 28)},
        {1 << 29, {0x80, 0x80, 0x80, 0x00}, 0},
        {-(1 << 28), {0x80, 0x80, 0x80, 0x80}, -(1 << 28)},
        {INT_MIN, {0x80, 0x80, 0x80, 0x00}, 0},
    };
    for(const uintcase &c : cases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(packeduint(c.value), c.encoded);
        wirereader r(c.encoded.data(), int(c.encoded.size()));
        EXPECT_EQ(unpackuint(r), c.readback);
        EXPECT_TRUE(r.atend());
        EXPECT_FALSE(r.overread());
    }
}

// Every value of the exact range survives, sampled across all byte lengths.
TEST(PackUint, RoundTripsThe29BitRange)
{
    // The step is odd, so successive samples also run through different low bits instead of
    // repeating one final byte pattern.
    for(long long v = -(1LL << 28); v < (1LL << 28); v += 4099)
    {
        wirewriter w;
        packuint(w, int(v));
        wirereader r(w.data, w.length);
        ASSERT_EQ(unpackuint(r), int(v));
        ASSERT_FALSE(r.overread());
    }
}

TEST(PackString, EmptyAndHighCharacters)
{
    wirewriter w;
    packstring("", w);
    EXPECT_EQ(written(w), bytes({0x00}));

    w.reset();
    // Each character is packed as a signed int: \x80 is -128 and \x81 is -127, so both need three
    // bytes, while 'a' and 'z' need one.
    packstring("a\x80\x81z", w);
    EXPECT_EQ(written(w), bytes({0x61, 0x80, 0x80, 0xFF, 0x80, 0x81, 0xFF, 0x7A, 0x00}));

    char text[maxwirestring];
    wirereader r(w.data, w.length);
    unpackstring(text, r);
    EXPECT_STREQ(text, "a\x80\x81z");
    EXPECT_TRUE(r.atend());
    EXPECT_FALSE(r.overread());
}

// A 6000-character text is cut to 4999 characters; the reader stops right
// after the 5000th character and the rest stays at the position.
TEST(UnpackString, CutsAtFiveThousand)
{
    std::string longtext(6000, 'x');
    // These two mark the cut: 'y' is the 5000th character, consumed but not stored, and 'z' is the
    // first one left for the next read. Each character packs to one byte here, so the position
    // equals the number of characters read.
    longtext[4999] = 'y';
    longtext[5000] = 'z';
    wirewriter w;
    packstring(longtext.c_str(), w);
    ASSERT_FALSE(w.overflowed);

    // The nonzero fill means the terminator found below must have been written by unpackstring.
    std::vector<char> text(maxwirestring, '#');
    wirereader r(w.data, w.length);
    unpackstring(text.data(), r);
    EXPECT_EQ(std::string(text.data()), std::string(4999, 'x'));
    EXPECT_EQ(r.pos, 5000);
    EXPECT_EQ(unpackint(r), 'z');
}

// Reads beyond the received bytes give 0 and move on; the reader reports the
// overread, and a string meets the end as its terminator.
TEST(WireReader, OverreadRule)
{
    // The marker 0x81 promises four bytes but two follow. The missing high bytes count as 0,
    // giving 0x2010, and the position still advances by the full five.
    const unsigned char cut[] = {0x81, 0x10, 0x20};
    wirereader r(cut, sizeof(cut));
    EXPECT_EQ(unpackint(r), 0x2010);
    EXPECT_EQ(r.pos, 5);
    EXPECT_TRUE(r.overread());

    const unsigned char text[] = {'a', 'b'};
    wirereader s(text, sizeof(text));
    char out[maxwirestring];
    unpackstring(out, s);
    EXPECT_STREQ(out, "ab");
    // Two characters plus the terminator read past the end.
    EXPECT_EQ(s.pos, 3);
    EXPECT_TRUE(s.overread());

    wirereader empty(nullptr, 0);
    EXPECT_TRUE(empty.atend());
    EXPECT_EQ(unpackuint(empty), 0);
    EXPECT_TRUE(empty.overread());
}

// A full packet: every read lands on exactly the end, no overread.
TEST(WireReader, MessageRunEndsExactly)
{
    // The bytes carry no type, so reads must repeat the order and codec of the writes. For
    // example, 1600 packs as C0 0C; unpackint would take C0 alone as -64 and leave 0C for the next
    // read.
    wirewriter w;
    packint(w, 2);
    packint(w, 3);
    packuint(w, 1600);
    packstring("hello", w);
    packint(w, -1);
    wirereader r(w.data, w.length);
    EXPECT_EQ(unpackint(r), 2);
    EXPECT_EQ(unpackint(r), 3);
    EXPECT_EQ(unpackuint(r), 1600);
    char text[maxwirestring];
    unpackstring(text, r);
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(unpackint(r), -1);
    EXPECT_TRUE(r.atend());
    EXPECT_FALSE(r.overread());
}

// A fixed writer never writes past its buffer: a value that does not fit is
// dropped whole and the flag sticks.
TEST(WireWriter, FixedBufferOverflowIsSticky)
{
    unsigned char buffer[8];
    memset(buffer, 0xEE, sizeof(buffer));
    // The writer is told of only half the buffer, so the remaining 0xEE bytes reveal a write past
    // its limit.
    wirewriter w(buffer, 4);
    packint(w, 1);
    // 1 takes one byte and 1000 takes three, so the four bytes are filled exactly, which is not
    // yet an overflow.
    packint(w, 1000);
    EXPECT_EQ(w.length, 4);
    EXPECT_FALSE(w.overflowed);
    packint(w, 2);
    EXPECT_TRUE(w.overflowed);
    EXPECT_EQ(w.length, 4);
    EXPECT_EQ(buffer[4], 0xEE);
    w.reset();
    EXPECT_FALSE(w.overflowed);
    EXPECT_EQ(w.length, 0);
}

TEST(WireWriter, GrowableHonoursItsLimit)
{
    wirewriter big;
    for(int i = 0; i < 20000; i++) packint(big, i);
    EXPECT_FALSE(big.overflowed);
    wirereader r(big.data, big.length);
    // ASSERT stops at the first mismatch, since each later read would start from a wrong position.
    for(int i = 0; i < 20000; i++) ASSERT_EQ(unpackint(r), i);
    EXPECT_TRUE(r.atend());

    // The ten digits fill the limit and only the terminator is dropped: a value is dropped whole,
    // but a string is a run of separate values and can be left cut short.
    wirewriter small(10);
    packstring("0123456789", small);
    EXPECT_TRUE(small.overflowed);
    EXPECT_EQ(small.length, 10);
}

// Copies the data, so the result stays valid after the packet is destroyed; destroying it remains
// the caller's job.
bytes packetbytes(ENetPacket *packet)
{
    bytes b(packet->data, packet->data + packet->dataLength);
    return b;
}

// Turns a plain argument list into the va_list that buildformattedpacket takes. The caller owns
// the returned packet.
ENetPacket *formatted(bool reliable, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    ENetPacket *packet = buildformattedpacket(reliable, format, args);
    va_end(args);
    return packet;
}

TEST(FormattedPacket, LettersAndTrim)
{
    // an unknown letter writes nothing and takes no argument
    ENetPacket *p = formatted(false, "ixs", 5, "ab");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(packetbytes(p), bytes({0x05, 0x61, 0x62, 0x00}));
    EXPECT_EQ(p->flags & ENET_PACKET_FLAG_RELIABLE, 0u);
    // p is reused for the next packet, so this one has to be released first.
    enet_packet_destroy(p);

    p = formatted(true, "iissi", 42, 3, "ab", "", 99);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(packetbytes(p), bytes({42, 3, 'a', 'b', 0, 0, 99}));
    EXPECT_NE(p->flags & ENET_PACKET_FLAG_RELIABLE, 0u);
    enet_packet_destroy(p);
}

TEST(IntListPacket, SixIntsAlwaysFit)
{
    // All six lie outside the 16-bit range, two of them by just one, so each takes the longest
    // form: 6 * 5 = 30 bytes.
    const int values[maxintlist] = {INT_MIN, INT_MAX, -32769, 32768, 1 << 30, -(1 << 30)};
    ENetPacket *p = buildintlistpacket(true, maxintlist, values);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->dataLength, size_t(30));
    wirereader r(p->data, int(p->dataLength));
    for(int v : values) EXPECT_EQ(unpackint(r), v);
    enet_packet_destroy(p);

    const int pair[2] = {15, 1234};
    p = buildintlistpacket(false, 2, pair);
    ASSERT_NE(p, nullptr);
    // 15 fits one byte; 1234 is 0x04D2 and takes the 0x80 marker, then D2 04.
    EXPECT_EQ(packetbytes(p), bytes({15, 0x80, 0xD2, 0x04}));
    enet_packet_destroy(p);
}

// A reason code from the network never indexes past the table.
TEST(DisconnectReasons, TextsAndOutOfRange)
{
    EXPECT_STREQ(disconnectreasontext(DISC_EOP), "end of packet");
    EXPECT_STREQ(disconnectreasontext(DISC_MAXCLIENTS), "server FULL (maxlients)");
    // Codes past either end of the table share one fallback text, so the range check has to cover
    // negative values as well as large ones.
    EXPECT_STREQ(disconnectreasontext(8), "normal");
    EXPECT_STREQ(disconnectreasontext(-1), "normal");
    EXPECT_STREQ(disconnectreasontext(INT_MAX), "normal");
}
}
