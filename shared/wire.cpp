// The wire codecs, the bounded writer and the server's packet builders.
#include "wire.h"

#include <climits>
#include <cstdint>

#include <enet/enet.h>

wirewriter::wirewriter(int limit)
    : data(nullptr), length(0), capacity(0), limit(limit < 0 ? 0 : limit), owned(true), overflowed(false)
{
}

wirewriter::wirewriter(void *buffer, int capacity)
    : data(static_cast<unsigned char *>(buffer)), length(0), capacity(capacity < 0 ? 0 : capacity),
      limit(capacity < 0 ? 0 : capacity), owned(false), overflowed(false)
{
}

wirewriter::~wirewriter()
{
    if(owned) delete[] data;
}

// Makes room for n more bytes; a growable writer doubles up to its limit.
static bool makeroom(wirewriter &w, int n)
{
    if(w.overflowed) return false;
    if(n < 0 || n > w.limit - w.length)
    {
        w.overflowed = true;
        return false;
    }
    int needed = w.length + n;
    if(needed <= w.capacity) return true;
    if(!w.owned)
    {
        w.overflowed = true;
        return false;
    }
    int newcapacity = w.capacity > 0 ? w.capacity : 64;
    while(newcapacity < needed) newcapacity = newcapacity > w.limit / 2 ? w.limit : newcapacity * 2;
    if(newcapacity > w.limit) newcapacity = w.limit;
    unsigned char *grown = new(std::nothrow) unsigned char[size_t(newcapacity)];
    if(!grown) outofmemory();
    if(w.length > 0) memcpy(grown, w.data, size_t(w.length));
    delete[] w.data;
    w.data = grown;
    w.capacity = newcapacity;
    return true;
}

bool wirewriter::put(unsigned char byte)
{
    if(!makeroom(*this, 1)) return false;
    data[length++] = byte;
    return true;
}

bool wirewriter::put(const void *bytes, int n)
{
    if(!makeroom(*this, n)) return false;
    if(n > 0) memcpy(data + length, bytes, size_t(n));
    length += n;
    return true;
}

void wirewriter::reset()
{
    length = 0;
    overflowed = false;
}

// Each encoded value goes in with one put, so it is written whole or not at
// all: a writer that cannot take all of its bytes keeps what it had and sets
// its overflow flag.
void packint(wirewriter &w, int value)
{
    unsigned int bits = unsigned(value);
    if(value >= -126 && value <= 127)
    {
        unsigned char b = (unsigned char)(bits & 0xFF);
        w.put(&b, 1);
    }
    else if(value >= -32768 && value <= 32767)
    {
        unsigned char b[3] = {0x80, (unsigned char)(bits & 0xFF), (unsigned char)((bits >> 8) & 0xFF)};
        w.put(b, 3);
    }
    else
    {
        unsigned char b[5] = {0x81, (unsigned char)(bits & 0xFF), (unsigned char)((bits >> 8) & 0xFF),
                              (unsigned char)((bits >> 16) & 0xFF), (unsigned char)((bits >> 24) & 0xFF)};
        w.put(b, 5);
    }
}

// The value bits, taken as two's complement, as a signed int without an
// implementation-defined conversion.
static int tosigned(uint32_t bits)
{
    if(bits <= uint32_t(INT_MAX)) return int(bits);
    return int(bits - 0x80000000u) + INT_MIN;
}

int unpackint(wirereader &r)
{
    unsigned char first = r.get();
    if(first == 0x80)
    {
        uint32_t lo = r.get();
        uint32_t hi = r.get();
        uint32_t v = lo | (hi << 8);
        return v >= 0x8000u ? int(v) - 0x10000 : int(v);
    }
    if(first == 0x81)
    {
        uint32_t v = r.get();
        v |= uint32_t(r.get()) << 8;
        v |= uint32_t(r.get()) << 16;
        v |= uint32_t(r.get()) << 24;
        return tosigned(v);
    }
    return first >= 0x80 ? int(first) - 0x100 : int(first);
}

void packuint(wirewriter &w, int value)
{
    uint32_t v = uint32_t(value);
    if(v < 0x80u)
    {
        unsigned char b = (unsigned char)v;
        w.put(&b, 1);
    }
    else if(v < 0x4000u)
    {
        unsigned char b[2] = {(unsigned char)((v & 0x7F) | 0x80), (unsigned char)(v >> 7)};
        w.put(b, 2);
    }
    else if(v < 0x200000u)
    {
        unsigned char b[3] = {(unsigned char)((v & 0x7F) | 0x80), (unsigned char)(((v >> 7) & 0x7F) | 0x80),
                              (unsigned char)(v >> 14)};
        w.put(b, 3);
    }
    else
    {
        // The last byte is bits 21..28 of the value; an arithmetic shift of
        // the signed value gives the same low 8 bits as the unsigned one.
        unsigned char b[4] = {(unsigned char)((v & 0x7F) | 0x80), (unsigned char)(((v >> 7) & 0x7F) | 0x80),
                              (unsigned char)(((v >> 14) & 0x7F) | 0x80), (unsigned char)((v >> 21) & 0xFF)};
        w.put(b, 4);
    }
}

// b0 [b1 [b2 [b3]]]: each of the first three bytes carries 7 value bits and,
// in bit 7, whether another byte follows; b3 carries bits 21..28 whole.
// Computed on unsigned 32-bit values, then sign-extended from bit 28.
int unpackuint(wirereader &r)
{
    uint32_t v = r.get();
    if(v & 0x80u)
    {
        v += (uint32_t(r.get()) << 7) - 0x80u;
        if(v & (1u << 14)) v += (uint32_t(r.get()) << 14) - (1u << 14);
        if(v & (1u << 21)) v += (uint32_t(r.get()) << 21) - (1u << 21);
        if(v & (1u << 28)) v |= 0xF0000000u;
    }
    return tosigned(v);
}

void packstring(const char *text, wirewriter &w)
{
    for(const char *c = text; *c; c++) packint(w, int((signed char)*c));
    packint(w, 0);
}

void unpackstring(char *destination, wirereader &r)
{
    for(int stored = 0;; stored++)
    {
        if(stored == maxwirestring)
        {
            destination[maxwirestring - 1] = '\0';
            return;
        }
        char c = char((unsigned char)(unsigned(unpackint(r)) & 0xFF));
        destination[stored] = c;
        if(c == '\0') return;
    }
}

void vpackformatted(wirewriter &w, const char *format, va_list args)
{
    for(const char *f = format; *f; f++)
    {
        switch(*f)
        {
            case 'i': packint(w, va_arg(args, int)); break;
            case 's': packstring(va_arg(args, const char *), w); break;
            default: break;
        }
    }
}

void packformatted(wirewriter &w, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vpackformatted(w, format, args);
    va_end(args);
}

void packintlist(wirewriter &w, int count, const int *values)
{
    for(int i = 0; i < count; i++) packint(w, values[i]);
}

ENetPacket *makepacket(const wirewriter &w, bool reliable)
{
    if(w.overflowed) return nullptr;
    ENetPacket *packet = enet_packet_create(w.data, size_t(w.length), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if(!packet) outofmemory();
    return packet;
}

ENetPacket *buildformattedpacket(bool reliable, const char *format, va_list args)
{
    unsigned char buffer[maxpacketsize];
    wirewriter w(buffer, maxpacketsize);
    vpackformatted(w, format, args);
    return makepacket(w, reliable);
}

ENetPacket *buildintlistpacket(bool reliable, int count, const int *values)
{
    unsigned char buffer[intlistpacketsize];
    wirewriter w(buffer, intlistpacketsize);
    packintlist(w, count, values);
    return makepacket(w, reliable);
}

const char *const disconnectreasons[numdisconnectreasons] = {
    "normal",
    "end of packet",
    "client num",
    "kicked/banned",
    "tag type",
    "ip is banned",
    "server is in private mode",
    "server FULL (maxlients)",
};

const char *disconnectreasontext(int code)
{
    if(code < 0 || code >= numdisconnectreasons) code = DISC_NONE;
    return disconnectreasons[code];
}
