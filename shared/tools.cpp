#include "tools.h"

#include <cstdio>

void outofmemory()
{
    fputs("out of memory\n", stderr);
    abort();
}

// ---------------------------------------------------------------------------
// Fixed text buffers
// ---------------------------------------------------------------------------

void copyfixed(char *destination, const char *source)
{
    strncpy(destination, source, fixedstringsize);
    destination[fixedstringsize - 1] = '\0';
}

void appendfixed(char *destination, const char *source)
{
    size_t length = strlen(destination);
    if(length >= fixedstringsize - 1) return;
    strncpy(destination + length, source, fixedstringsize - length);
    destination[fixedstringsize - 1] = '\0';
}

void vformatfixed(char *destination, const char *format, va_list args)
{
    // vsnprintf stops one character short of the size and terminates, which is
    // the same as writing 260 characters and forcing the terminator at 259
    vsnprintf(destination, fixedstringsize, format, args);
    destination[fixedstringsize - 1] = '\0';
}

void formatfixed(char *destination, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vformatfixed(destination, format, args);
    va_end(args);
}

char *newstring(const char *text, size_t n)
{
    size_t length = 0;
    while(length < n && text[length]) length++;
    char *copy = new(std::nothrow) char[length + 1];
    if(!copy) outofmemory();
    memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

char *newstring(const char *text)
{
    return newstring(text, strlen(text));
}

// ---------------------------------------------------------------------------
// Random numbers: MT19937 with the 69069 linear-congruential seeding
// ---------------------------------------------------------------------------

namespace
{
    enum
    {
        statewords = 624,
        middleword = 397,
        unseededcount = -1,
        defaultseed = 4357
    };
    const unsigned int matrixconstant = 0x9908B0DFu;
    const unsigned int upperbit = 0x80000000u;
    const unsigned int lowerbits = 0x7FFFFFFFu;

    unsigned int randomstate[statewords];
    int readposition = 0;
    // how many words are left before the next refill; -1 until the first draw
    int remaining = unseededcount;

    unsigned int temper(unsigned int y)
    {
        y ^= y >> 11;
        y ^= (y << 7) & 0x9D2C5680u;
        y ^= (y << 15) & 0xEFC60000u;
        return y ^ (y >> 18);
    }

    unsigned int refillrandom()
    {
        if(remaining < -1) seedrandom(defaultseed);
        for(int i = 0; i < statewords; i++)
        {
            unsigned int next = randomstate[(i + 1) % statewords];
            unsigned int y = (randomstate[i] & upperbit) | (next & lowerbits);
            randomstate[i] = randomstate[(i + middleword) % statewords] ^ (y >> 1) ^ ((next & 1) ? matrixconstant : 0);
        }
        remaining = statewords - 1;
        readposition = 1;
        return temper(randomstate[0]);
    }
}

void seedrandom(unsigned int seed)
{
    randomstate[0] = seed | 1u;
    for(int i = 1; i < statewords; i++) randomstate[i] = randomstate[i - 1] * 69069u;
    remaining = 0;
}

unsigned int nextrandom()
{
    remaining--;
    if(remaining >= 0) return temper(randomstate[readposition++]);
    return refillrandom();
}

int randombelow(int n)
{
    if(n <= 0) return 0;
    return int((nextrandom() & 0xFFFFFFu) % unsigned(n));
}

// ---------------------------------------------------------------------------
// Files and paths
// ---------------------------------------------------------------------------

char *readwholefile(const char *path, int *size)
{
    FILE *file = fopen(path, "rb");
    if(!file) return nullptr;
    if(fseek(file, 0, SEEK_END) != 0)
    {
        fclose(file);
        return nullptr;
    }
    long length = ftell(file);
    // a length that does not fit the int the callers keep is refused too
    if(length <= 0 || length >= 0x7FFFFFFFL || fseek(file, 0, SEEK_SET) != 0)
    {
        fclose(file);
        return nullptr;
    }
    char *buffer = new(std::nothrow) char[size_t(length) + 1];
    if(!buffer) outofmemory();
    size_t got = fread(buffer, 1, size_t(length), file);
    fclose(file);
    if(got != size_t(length))
    {
        delete[] buffer;
        return nullptr;
    }
    buffer[length] = '\0';
    if(size) *size = int(length);
    return buffer;
}

char *nativepath(char *path)
{
    for(char *c = path; *c; c++) if(*c == '/' || *c == '\\') *c = PATHSEPARATOR;
    return path;
}

char *stripfilename(const char *path)
{
    const char *slash = strrchr(path, '/');
    return newstring(path, slash ? size_t(slash - path) : 0);
}

void littleendianswap(void *buffer, int elementsize, int count)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    unsigned char *bytes = static_cast<unsigned char *>(buffer);
    for(int i = 0; i < count; i++, bytes += elementsize)
    {
        for(int a = 0, b = elementsize - 1; a < b; a++, b--)
        {
            unsigned char t = bytes[a];
            bytes[a] = bytes[b];
            bytes[b] = t;
        }
    }
#else
    (void)buffer;
    (void)elementsize;
    (void)count;
#endif
}
