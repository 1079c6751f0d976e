// Feeds any bytes to the wire readers, steered by the bytes themselves: each
// step's first byte picks a codec. Checks that a reader never touches a byte
// beyond the input (the input sits in a buffer of exactly its size), that
// every read moves the position on and overruns the end by at most one
// value, and that everything read encodes and decodes back to itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shared/wire.h"

namespace
{
void require(bool condition)
{
    if(!condition) abort();
}

void checkint(int value)
{
    wirewriter w;
    packint(w, value);
    wirereader back(w.data, w.length);
    require(unpackint(back) == value);
    require(back.atend() && !back.overread());
}

// Values unpackuint gives are always in the exact 29-bit range.
void checkuint(int value)
{
    require(value >= -(1 << 28) && value < (1 << 28));
    wirewriter w;
    packuint(w, value);
    require(w.length >= 1 && w.length <= 4);
    wirereader back(w.data, w.length);
    require(unpackuint(back) == value);
    require(back.atend() && !back.overread());
}

void checkstring(const char *text)
{
    size_t length = strnlen(text, maxwirestring);
    require(length < size_t(maxwirestring));
    wirewriter w;
    packstring(text, w);
    std::vector<char> again(maxwirestring);
    wirereader back(w.data, w.length);
    unpackstring(again.data(), back);
    require(strcmp(text, again.data()) == 0);
    require(back.atend() && !back.overread());
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if(size > 65536) return 0;
    std::vector<unsigned char> input(data, data + size);
    wirereader r(input.empty() ? nullptr : input.data(), int(size));
    std::vector<char> text(maxwirestring);
    while(!r.atend())
    {
        long long before = r.pos;
        switch(r.get() % 3)
        {
            case 0: checkint(unpackint(r)); break;
            case 1: checkuint(unpackuint(r)); break;
            default: unpackstring(text.data(), r); checkstring(text.data()); break;
        }
        require(r.pos > before);
        // one value read from the last byte on runs at most 5 bytes past it
        require(r.pos <= (long long)size + 5);
    }
    return 0;
}
