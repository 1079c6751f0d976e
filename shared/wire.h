// The wire encoding of game messages, server-information replies and files:
// three small codecs on a byte cursor, the bounded writer and reader they work
// on, the builders of the server's formatted packets, the two channels of a
// connection and the disconnect reasons both ends show.
#ifndef MORVELT_WIRE_H
#define MORVELT_WIRE_H

#include <cstdarg>

#include "tools.h"

typedef struct _ENetPacket ENetPacket;

// ---------------------------------------------------------------------------
// Limits and channels
// ---------------------------------------------------------------------------

enum
{
    maxpacketsize = 5000,        // a game packet or information datagram
    maxwirestring = 5000,        // unpackstring's destination, terminator included
    intlistpacketsize = 32,      // packet of sendintlist
    maxintlist = 6,              // ints that always fit intlistpacketsize (6 x 5 bytes)
    maxgrowbytes = 1 << 24       // most bytes a growable writer ever holds
};

// Channel 0 carries game packets, channel 1 whole files (one file per packet,
// its raw bytes and nothing else).
enum
{
    CHANNEL_GAME = 0,
    CHANNEL_FILE = 1,
    numchannels = 2
};

// ---------------------------------------------------------------------------
// Writer
// ---------------------------------------------------------------------------

// Appends bytes at its end. A fixed writer works on the caller's buffer, a
// growable one owns a buffer that doubles up to its limit. A write that does
// not fit is dropped and sets the sticky overflowed flag, so nothing is ever
// written past a buffer: callers test the flag before using the bytes.
struct wirewriter
{
    unsigned char *data;
    int length;       // bytes written so far
    int capacity;     // bytes data has room for
    int limit;        // most bytes this writer may ever hold
    bool owned;       // data is ours and grows
    bool overflowed;

    // Growable, starting empty, holding at most limit bytes.
    explicit wirewriter(int limit = maxgrowbytes);
    // Fixed, on capacity bytes at buffer.
    wirewriter(void *buffer, int capacity);
    ~wirewriter();
    wirewriter(const wirewriter &) = delete;
    wirewriter &operator=(const wirewriter &) = delete;

    // Appends one byte / n bytes; false (and overflowed set) when they do not fit.
    bool put(unsigned char byte);
    bool put(const void *bytes, int n);
    // Forgets what was written (the flag too); the buffer stays.
    void reset();
};

// ---------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------

// Reads received bytes in order. The position may run past the end: a byte at
// or beyond the end reads as 0 and the position still moves on, so a message
// cut short leaves the reader overread. After a parse the caller tests
// overread(): such a packet is dropped (the sender with "end of packet").
struct wirereader
{
    const unsigned char *data;
    int length;       // received bytes
    long long pos;    // next byte to read; may exceed length

    wirereader(const void *bytes, int length) : data(static_cast<const unsigned char *>(bytes)), length(length < 0 ? 0 : length), pos(0) {}

    bool atend() const { return pos >= length; }       // nothing left to read
    bool overread() const { return pos > length; }     // a read went past the end
    int remaining() const { return pos >= length ? 0 : int(length - pos); }
    // The next byte (0 at or beyond the end), moving on.
    unsigned char get()
    {
        unsigned char byte = pos < length ? data[pos] : 0;
        pos++;
        return byte;
    }
};

// ---------------------------------------------------------------------------
// Codecs
// ---------------------------------------------------------------------------

// Compact signed integer:
//   -126..127            one byte, the value itself (0x82..0xFF = -126..-1)
//   -32768..32767 else   0x80, then int16 little-endian
//   anything else        0x81, then int32 little-endian
void packint(wirewriter &w, int value);
int unpackint(wirereader &r);

// 7-bit groups, lowest first, bit 7 set on every byte another follows:
//   0..0x7F              1 byte
//   ..0x3FFF             2 bytes
//   ..0x1FFFFF           3 bytes
//   above (or negative)  3 bytes of groups, then bits 21..28 as a full byte
// A 4-byte value is read back sign-extended from bit 28, so -2^28..2^28-1
// survive exactly.
void packuint(wirewriter &w, int value);
int unpackuint(wirereader &r);

// Every character as packint of its signed value, then 0. The reader fills at
// most maxwirestring characters, terminator included: a longer text is cut to
// 4999 characters and the reader stops right after the 5000th, leaving the
// rest at the position. The end of the bytes reads as a terminator.
void packstring(const char *text, wirewriter &w);
void unpackstring(char *destination, wirereader &r);

// ---------------------------------------------------------------------------
// The server's formatted messages
// ---------------------------------------------------------------------------

// Walks the format: 'i' writes the next int argument with packint, 's' the
// next text argument with packstring, any other letter writes nothing and
// takes no argument. Callers pass at most two texts of at most 259
// characters, so a message stays far below maxpacketsize.
void packformatted(wirewriter &w, const char *format, ...);
void vpackformatted(wirewriter &w, const char *format, va_list args);
// Writes count ints with packint.
void packintlist(wirewriter &w, int count, const int *values);

// An ENet packet of exactly the bytes written (ENET_PACKET_FLAG_RELIABLE when
// reliable, else no flags), its reference count 0: whoever sends it destroys
// it when no peer holds it afterwards. Null when the writer overflowed.
ENetPacket *makepacket(const wirewriter &w, bool reliable);
// sendformatted's packet: the message built from format and arguments in a
// packet of maxpacketsize bytes, trimmed to what was written.
ENetPacket *buildformattedpacket(bool reliable, const char *format, va_list args);
// sendintlist's packet: count (at most maxintlist) ints in a packet of
// intlistpacketsize bytes, trimmed.
ENetPacket *buildintlistpacket(bool reliable, int count, const int *values);

// ---------------------------------------------------------------------------
// Disconnect reasons
// ---------------------------------------------------------------------------

// Sent by the server as the data of a graceful disconnect.
enum
{
    DISC_NONE = 0,          // "normal"
    DISC_EOP,               // "end of packet": a packet was overread
    DISC_CN,                // "client num": a position message named another client
    DISC_KICK,              // "kicked/banned"
    DISC_TAGT,              // "tag type": a message the sender may not send
    DISC_IPBAN,             // "ip is banned"
    DISC_PRIVATE,           // "server is in private mode"
    DISC_MAXCLIENTS,        // "server FULL (maxlients)"
    numdisconnectreasons
};

extern const char *const disconnectreasons[numdisconnectreasons];
// The text of a reason code; any code outside the table gives the text of
// code 0, so a number off the network never indexes past it.
const char *disconnectreasontext(int code);

#endif
