// Small helpers every part of the engine includes: fixed text buffers, owned
// text copies, the growable array, the chained hash table, the shared random
// generator and a few file and path helpers.
#ifndef MORVELT_TOOLS_H
#define MORVELT_TOOLS_H

#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#ifdef __GNUC__
#define PRINTFARGS(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define PRINTFARGS(fmt, first)
#endif

// ---------------------------------------------------------------------------
// Fixed text buffers
// ---------------------------------------------------------------------------

// Paths, formatted messages, console lines, key actions and player names live
// in buffers of this size; every write below keeps a terminator in the last
// place, so the text is at most fixedstringsize - 1 (259) characters.
enum { fixedstringsize = 260 };
typedef char fixedstring[fixedstringsize];

// The destination of each of these must be a buffer of fixedstringsize chars.
// Longer text is cut silently at 259 characters.
void copyfixed(char *destination, const char *source);
void appendfixed(char *destination, const char *source);
void formatfixed(char *destination, const char *format, ...) PRINTFARGS(2, 3);
void vformatfixed(char *destination, const char *format, va_list args);

// A new owned copy of the text (or of its first n characters; n beyond the
// text's end copies up to its terminator), allocated with new[]: the owner
// frees it with delete[].
char *newstring(const char *text);
char *newstring(const char *text, size_t n);

// Text from the network or a file made fit for a terminal, in place: every
// control byte but the tab, DEL and the C1 controls 0x80..0x9F (0x9B starts
// a control sequence, 0x9D an operating-system command) become '?', and so
// does the two-byte UTF-8 form of a C1 control (0xC2 0x80..0x9F), as one
// '?'. Every other byte, other UTF-8 text included, stays. Gives the new
// length (never more than the old one).
size_t cleanterminaltext(char *text);

// ---------------------------------------------------------------------------
// Growable array
// ---------------------------------------------------------------------------

// Ends the process when memory runs out or a size would overflow; nothing
// reports it.
[[noreturn]] void outofmemory();

// Elements by value, room for 8 at construction, capacity doubling when full.
// Trivially copyable elements are moved between buffers by plain memory copy;
// any other element type is move-constructed into the new buffer, which gives
// the same result without copying an object's bytes behind its back.
// Pointers to elements become invalid whenever the array grows.
template <class T>
struct growarray
{
    enum { initialcapacity = 8 };

    T *buffer;
    int capacity;
    int used;

    growarray() : buffer(allocate(initialcapacity)), capacity(initialcapacity), used(0) {}

    growarray(const growarray &other) : buffer(allocate(other.capacity)), capacity(other.capacity), used(0)
    {
        for(int i = 0; i < other.used; i++) add(other.buffer[i]);
    }

    growarray(growarray &&other) noexcept : buffer(allocate(initialcapacity)), capacity(initialcapacity), used(0)
    {
        swap(other);
    }

    growarray &operator=(const growarray &other)
    {
        if(this != &other)
        {
            growarray copy(other);
            swap(copy);
        }
        return *this;
    }

    growarray &operator=(growarray &&other) noexcept
    {
        if(this != &other)
        {
            shrink(0);
            swap(other);
        }
        return *this;
    }

    ~growarray()
    {
        shrink(0);
        ::operator delete(static_cast<void *>(buffer));
    }

    void swap(growarray &other) noexcept
    {
        std::swap(buffer, other.buffer);
        std::swap(capacity, other.capacity);
        std::swap(used, other.used);
    }

    int length() const { return used; }
    bool empty() const { return used == 0; }
    bool inrange(int i) const { return i >= 0 && i < used; }

    T &operator[](int i) { assert(inrange(i)); return buffer[i]; }
    const T &operator[](int i) const { assert(inrange(i)); return buffer[i]; }
    T &last() { assert(used > 0); return buffer[used - 1]; }
    const T &last() const { assert(used > 0); return buffer[used - 1]; }
    T *data() { return buffer; }
    const T *data() const { return buffer; }
    T *begin() { return buffer; }
    T *end() { return buffer + used; }
    const T *begin() const { return buffer; }
    const T *end() const { return buffer + used; }

    // Stores the element at the end and gives back its place.
    T &add(const T &element)
    {
        if(used == capacity)
        {
            // the element may live in this array's own buffer
            T copy(element);
            grow();
            T *place = new(buffer + used) T(std::move(copy));
            used++;
            return *place;
        }
        T *place = new(buffer + used) T(element);
        used++;
        return *place;
    }

    T &add(T &&element)
    {
        if(used == capacity)
        {
            T moved(std::move(element));
            grow();
            T *place = new(buffer + used) T(std::move(moved));
            used++;
            return *place;
        }
        T *place = new(buffer + used) T(std::move(element));
        used++;
        return *place;
    }

    // Appends a default-constructed element.
    T &add()
    {
        if(used == capacity) grow();
        T *place = new(buffer + used) T();
        used++;
        return *place;
    }

    // Appends a default element, moves index..end one place up starting from
    // the end, then stores the element at index.
    T &insert(int index, const T &element)
    {
        assert(index >= 0 && index <= used);
        T copy(element);
        add();
        for(int i = used - 1; i > index; i--) buffer[i] = std::move(buffer[i - 1]);
        buffer[index] = std::move(copy);
        return buffer[index];
    }

    // Moves every later element one place down and gives back the removed one.
    T remove(int index)
    {
        assert(inrange(index));
        T removed = std::move(buffer[index]);
        for(int i = index; i + 1 < used; i++) buffer[i] = std::move(buffer[i + 1]);
        used--;
        buffer[used].~T();
        return removed;
    }

    // Gives back the last element.
    T pop()
    {
        assert(used > 0);
        T element = std::move(buffer[used - 1]);
        used--;
        buffer[used].~T();
        return element;
    }

    // Lowers the length to n, one element at a time from the end.
    void shrink(int n)
    {
        assert(n >= 0 && n <= used);
        while(used > n)
        {
            used--;
            buffer[used].~T();
        }
    }

    int find(const T &element) const
    {
        for(int i = 0; i < used; i++) if(buffer[i] == element) return i;
        return -1;
    }

    void removeobj(const T &element)
    {
        int i = find(element);
        if(i >= 0) remove(i);
    }

    // Sorts with a strict "comes before" comparison (insertion sort: stable,
    // and the arrays sorted here are short).
    template <class Less>
    void sort(Less less)
    {
        for(int i = 1; i < used; i++)
        {
            for(int j = i; j > 0 && less(buffer[j], buffer[j - 1]); j--) std::swap(buffer[j], buffer[j - 1]);
        }
    }

    // For arrays of owned pointers: deletes each element (delete / delete[])
    // and empties the array.
    void deletecontents()
    {
        while(used > 0) delete pop();
    }

    void deletearrays()
    {
        while(used > 0) delete[] pop();
    }

private:
    static T *allocate(int count)
    {
        if(count <= 0 || size_t(count) > size_t(-1) / sizeof(T)) outofmemory();
        void *storage = ::operator new(size_t(count) * sizeof(T), std::nothrow);
        if(!storage) outofmemory();
        return static_cast<T *>(storage);
    }

    // New capacity twice the length (which equals the capacity).
    void grow()
    {
        if(used > (1 << 30)) outofmemory();
        int newcapacity = used * 2;
        T *newbuffer = allocate(newcapacity);
        if constexpr(std::is_trivially_copyable<T>::value)
        {
            if(used > 0) memcpy(static_cast<void *>(newbuffer), static_cast<const void *>(buffer), size_t(used) * sizeof(T));
        }
        else
        {
            for(int i = 0; i < used; i++)
            {
                new(newbuffer + i) T(std::move(buffer[i]));
                buffer[i].~T();
            }
        }
        ::operator delete(static_cast<void *>(buffer));
        buffer = newbuffer;
        capacity = newcapacity;
    }
};

// ---------------------------------------------------------------------------
// Chained hash table
// ---------------------------------------------------------------------------

// Text hash: h = 5381, then h = (h * 33) xor c for each character taken as a
// signed byte (so characters above 127 enter as negative numbers), 32-bit
// wrapping.
// Inline: every script statement hashes its command name.
inline unsigned int hashtext(const char *text)
{
    unsigned int h = 5381;
    for(const char *c = text; *c; c++)
    {
        int value = static_cast<signed char>(*c);
        h = (h * 33) ^ static_cast<unsigned int>(value);
    }
    return h;
}

inline unsigned int hashkey(const char *key) { return hashtext(key); }
inline bool keysequal(const char *a, const char *b) { return strcmp(a, b) == 0; }

// The compound key of the completion folder table: hashed on the folder only;
// equal when the folders are equal and the extensions are both absent or both
// present and equal.
struct folderkey
{
    const char *folder;
    const char *extension;
};

inline unsigned int hashkey(const folderkey &key) { return hashtext(key.folder); }
inline bool keysequal(const folderkey &a, const folderkey &b)
{
    if(strcmp(a.folder, b.folder) != 0) return false;
    if(!a.extension || !b.extension) return !a.extension && !b.extension;
    return strcmp(a.extension, b.extension) == 0;
}

// Fixed bucket count (a power of two), never rehashed; nodes come 16 to a
// chunk, handed out from the chunk's last node down, and are never freed
// singly. A new node goes to the head of its chain. Keys are stored as given:
// whoever inserts a text key keeps the text alive as long as the table.
// Enumeration walks buckets 0..size-1 and each chain from its head, so the
// newest node of a bucket comes first; files written by walking a table
// follow that order.
template <class K, class T>
struct chaintable
{
    enum { defaultbuckets = 1024, chunknodes = 16 };

    struct node
    {
        T value;
        K key;
        node *next;
    };

    struct chunk
    {
        node nodes[chunknodes];
        chunk *previous;
    };

    int buckets;
    int entries;
    node **chains;
    node *cursor;
    int nodesleft;
    chunk *newestchunk;

    explicit chaintable(int bucketcount = defaultbuckets)
        : buckets(bucketcount), entries(0), chains(nullptr), cursor(nullptr), nodesleft(0), newestchunk(nullptr)
    {
        assert(bucketcount > 0 && (bucketcount & (bucketcount - 1)) == 0);
        chains = new(std::nothrow) node *[size_t(buckets)];
        if(!chains) outofmemory();
        for(int i = 0; i < buckets; i++) chains[i] = nullptr;
    }

    chaintable(const chaintable &) = delete;
    chaintable &operator=(const chaintable &) = delete;

    ~chaintable()
    {
        clear();
        delete[] chains;
    }

    int count() const { return entries; }

    int bucketof(const K &key) const { return int(hashkey(key) & unsigned(buckets - 1)); }

    node *findnode(const K &key) const
    {
        for(node *n = chains[bucketof(key)]; n; n = n->next) if(keysequal(n->key, key)) return n;
        return nullptr;
    }

    // The value stored under the key, or null.
    T *find(const K &key)
    {
        node *n = findnode(key);
        return n ? &n->value : nullptr;
    }

    const T *find(const K &key) const
    {
        node *n = findnode(key);
        return n ? &n->value : nullptr;
    }

    // The value stored under the key; a node is taken and linked at the head
    // of its chain when there is none (its value is whatever the chunk's
    // construction or an earlier clear left: the caller sets it).
    T &access(const K &key)
    {
        node *n = findnode(key);
        if(n) return n->value;
        if(nodesleft == 0)
        {
            chunk *c = new(std::nothrow) chunk();
            if(!c) outofmemory();
            c->previous = newestchunk;
            newestchunk = c;
            nodesleft = chunknodes;
        }
        nodesleft--;
        n = &newestchunk->nodes[nodesleft];
        n->key = key;
        int b = bucketof(key);
        n->next = chains[b];
        chains[b] = n;
        entries++;
        return n->value;
    }

    T &access(const K &key, const T &value)
    {
        T &stored = access(key);
        stored = value;
        return stored;
    }

    // Empties the table and frees every chunk (their values are destroyed).
    void clear()
    {
        for(int i = 0; i < buckets; i++) chains[i] = nullptr;
        entries = 0;
        nodesleft = 0;
        cursor = nullptr;
        while(newestchunk)
        {
            chunk *previous = newestchunk->previous;
            delete newestchunk;
            newestchunk = previous;
        }
    }

    // Calls visit(key, value) for every entry in enumeration order. The
    // visitor may change values and may insert (new nodes of an already
    // visited bucket are not met), but clear() must not be called meanwhile.
    template <class Visit>
    void enumerate(Visit visit)
    {
        for(int i = 0; i < buckets; i++)
        {
            for(cursor = chains[i]; cursor;)
            {
                node *n = cursor;
                cursor = n->next;
                visit(static_cast<const K &>(n->key), n->value);
            }
        }
        cursor = nullptr;
    }
};

// ---------------------------------------------------------------------------
// Random numbers
// ---------------------------------------------------------------------------

// One MT19937 generator for the whole process; it seeds itself with 4357 on
// first use and is never reseeded by the engine. Main thread only.
void seedrandom(unsigned int seed);
unsigned int nextrandom();
// A number in 0..n-1 from the low 24 bits of one draw: (draw & 0xFFFFFF) % n.
// Callers pass n >= 1; n <= 0 gives 0 without drawing.
int randombelow(int n);

// ---------------------------------------------------------------------------
// Files and paths
// ---------------------------------------------------------------------------

#ifdef _WIN32
#define PATHSEPARATOR '\\'
#else
#define PATHSEPARATOR '/'
#endif

// The whole file read byte for byte into a new terminated buffer (new[], the
// caller deletes it with delete[]); the size goes to *size when given. Null
// when the file cannot be opened or read in full, or is empty.
char *readwholefile(const char *path, int *size = nullptr);
// Writes a file whole: open() gives a temporary file beside the file that
// path names (beside the target of a symbolic link, which is left as it is),
// finish() flushes it and renames it over that file, which so holds either
// its old contents or the new ones. An existing file keeps its permission
// bits (and its owner and group where the process may give them); one whose
// permission bits do not let this process write it is left alone, whoever
// runs (root included), and so is anything but a plain file. open() gives
// null, and finish() false, when the file is not written; the temporary file
// is then removed.
struct wholefilewriter
{
    FILE *file = nullptr;

    wholefilewriter() = default;
    wholefilewriter(const wholefilewriter &) = delete;
    wholefilewriter &operator=(const wholefilewriter &) = delete;
    ~wholefilewriter() { abandon(); }

    FILE *open(const char *path);
    // ok: the caller's own writes went well; false abandons the file.
    bool finish(bool ok = true);
    void abandon();

private:
    char *target = nullptr;     // the file renamed over (new[])
    char *temporary = nullptr;  // new[]
};

// Replaces every '/' and '\' by the platform's separator, in place; returns path.
char *nativepath(char *path);
// A new owned text (delete[]) of the path up to, not including, its last '/';
// "" when there is none.
char *stripfilename(const char *path);
// Converts elements between file byte order (little-endian) and the host's.
void littleendianswap(void *buffer, int elementsize, int count);

#endif
