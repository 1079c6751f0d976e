#include "tools.h"

#include <cerrno>
#include <cstdio>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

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

namespace
{

// Bytes that cleanterminaltext looks at twice: the controls it replaces and
// 0xC2, which may start the UTF-8 form of a C1 control.
struct terminalbytes
{
    bool special[256];

    terminalbytes()
    {
        for(int b = 0; b < 256; b++) special[b] = (b < 0x20 && b != '\t') || (b >= 0x7F && b <= 0x9F) || b == 0xC2;
    }
};
const terminalbytes terminalbyte;

}

size_t cleanterminaltext(char *text)
{
    size_t n = 0;
    for(const char *c = text; *c; c++)
    {
        unsigned char b = (unsigned char)*c;
        if(!terminalbyte.special[b])
        {
            text[n++] = char(b);
            continue;
        }
        if(b == 0xC2)
        {
            unsigned char next = (unsigned char)c[1];
            if(next < 0x80 || next > 0x9F)
            {
                text[n++] = char(b);
                continue;
            }
            c++;
        }
        text[n++] = '?';
    }
    text[n] = '\0';
    return n;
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

#ifndef _WIN32
namespace
{

// The file a path names once every symbolic link on its last component is
// followed (a link's relative text counts from the link's folder); a link
// that points nowhere names the file it would point to. Empty after too
// many links.
std::string linktarget(const char *path)
{
    std::string current = path;
    for(int links = 0; links < 40; links++)
    {
        struct stat info;
        if(lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        std::string text(size_t(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        ssize_t got = readlink(current.c_str(), &text[0], text.size());
        if(got <= 0 || size_t(got) >= text.size()) return std::string();
        text.resize(size_t(got));
        if(text[0] != '/')
        {
            size_t slash = current.rfind('/');
            if(slash != std::string::npos) text = current.substr(0, slash + 1) + text;
        }
        current = text;
    }
    return std::string();
}

// Whether the permission bits let this process write the file: the owner's
// bit for its owner, the group's for a member of its group, the others'
// otherwise. Root counts as the owner: its power to write anything is no
// reason to write over a file its owner has made read-only.
bool modeallowswrite(const struct stat &info)
{
    uid_t user = geteuid();
    if(user == 0 || user == info.st_uid) return (info.st_mode & S_IWUSR) != 0;
    bool member = getegid() == info.st_gid;
    if(!member)
    {
        int count = getgroups(0, nullptr);
        if(count > 0)
        {
            growarray<gid_t> groups;
            while(groups.length() < count) groups.add(0);
            count = getgroups(count, groups.data());
            for(int i = 0; i < count && !member; i++) member = groups[i] == info.st_gid;
        }
    }
    return (info.st_mode & (member ? S_IWGRP : S_IWOTH)) != 0;
}

}
#endif

FILE *wholefilewriter::open(const char *path)
{
    abandon();
#ifndef _WIN32
    std::string where = linktarget(path);
    if(where.empty()) return nullptr;
    struct stat info;
    bool exists = stat(where.c_str(), &info) == 0;
    if(!exists && errno != ENOENT) return nullptr;
    if(exists && (!S_ISREG(info.st_mode) || !modeallowswrite(info))) return nullptr;
    std::string pattern = where + ".XXXXXX";
    temporary = newstring(pattern.c_str());
    int descriptor = mkstemp(temporary);
    if(descriptor < 0)
    {
        delete[] temporary;
        temporary = nullptr;
        return nullptr;
    }
    mode_t mode;
    if(exists)
    {
        // the owner first, as changing it may clear set-id bits; a process
        // that may not give the file away keeps what it can
        if(info.st_uid != geteuid() || info.st_gid != getegid())
        {
            if(fchown(descriptor, info.st_uid, info.st_gid) != 0) (void)!fchown(descriptor, uid_t(-1), info.st_gid);
        }
        mode = info.st_mode & 07777;
    }
    else
    {
        // as a file the library opens would be made: 0666 less the umask
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    file = fchmod(descriptor, mode) == 0 ? fdopen(descriptor, "w") : nullptr;
    if(!file)
    {
        ::close(descriptor);
        abandon();
        return nullptr;
    }
    target = newstring(where.c_str());
#else
    std::string name = std::string(path) + ".tmp";
    temporary = newstring(name.c_str());
    file = fopen(temporary, "w");
    if(!file)
    {
        abandon();
        return nullptr;
    }
    target = newstring(path);
#endif
    return file;
}

bool wholefilewriter::finish(bool ok)
{
    if(!file)
    {
        abandon();
        return false;
    }
    if(ferror(file) || fflush(file) != 0) ok = false;
#ifndef _WIN32
    if(ok && fsync(fileno(file)) != 0) ok = false;
#endif
    if(fclose(file) != 0) ok = false;
    file = nullptr;
    if(ok && rename(temporary, target) != 0) ok = false;
    if(ok)
    {
        delete[] temporary;
        temporary = nullptr;
    }
    abandon();
    return ok;
}

void wholefilewriter::abandon()
{
    if(file)
    {
        fclose(file);
        file = nullptr;
    }
    if(temporary)
    {
        remove(temporary);
        delete[] temporary;
        temporary = nullptr;
    }
    delete[] target;
    target = nullptr;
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
