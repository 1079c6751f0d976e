// The map stream's reading side, shared by the map reader and the checking
// read: a buffered inflating input that reads zeros past the end of the
// stream, the header's decoding and checks, and the node reader, which
// either builds the octree or only walks the bytes.
#ifndef MORVELT_MAPSTREAM_H
#define MORVELT_MAPSTREAM_H

#include <zlib.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/world/mapfile.h"

// The reader's own part of a load: from opening the file to closing it
// (header, game block, textures, entities, octree and its repair,
// lightmaps); false when the file cannot be opened. readmapfile runs it,
// then starts the map and rebuilds the geometry.
bool readmapworld(const char *name, const char *cname);

// Little-endian fields of a byte buffer.
inline unsigned int getu16(const unsigned char *p) { return p[0] | (p[1] << 8); }
inline unsigned int getu32(const unsigned char *p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<unsigned int>(p[3]) << 24);
}
inline void putu16(unsigned char *p, unsigned int v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void putu32(unsigned char *p, unsigned int v)
{
    putu16(p, v);
    putu16(p + 2, v >> 16);
}

// An inflating input over a gzip file or a gzip stream in memory. Whatever
// cannot be read (the stream ended, was damaged, or passed the byte limit)
// reads as zero bytes, and ended() tells that it happened.
class mapinput
{
public:
    // gzread's buffer for a file: half a chunk, so that every refill is
    // inflated straight into the chunk
    enum { chunk = 256 * 1024, maxwindow = 256, gzbuffersize = chunk / 2 };
    static_assert(gzbuffersize >= 128 * 1024, "gzread's buffer keeps its reads of the file large");

    mapinput();
    ~mapinput();
    mapinput(const mapinput &) = delete;
    mapinput &operator=(const mapinput &) = delete;

    // False when the file cannot be opened.
    bool openfile(const char *path);
    void openmemory(const unsigned char *data, size_t length);
    // Closes the file; everything after reads as the end of the stream.
    void close();
    // Inflated bytes beyond the limit are not read: the stream ends there.
    void setlimit(size_t limit) { bytelimit = limit; }
    bool overlimit() const { return limithit; }
    // The gzip data was corrupt (a bad check value, a broken block).
    bool damaged() const { return corrupt; }
    // The gzip stream stopped before its end (a cut file or transfer).
    bool cutshort() const { return truncated; }

    void read(void *destination, size_t n)
    {
        if(length - position >= n)
        {
            memcpy(destination, buffer + position, n);
            position += n;
        }
        else readslow(static_cast<unsigned char *>(destination), n);
    }
    unsigned int u8()
    {
        if(position < length) return buffer[position++];
        unsigned char c;
        readslow(&c, 1);
        return c;
    }
    unsigned int u16()
    {
        unsigned char b[2];
        read(b, 2);
        return getu16(b);
    }
    // The next n (at most maxwindow) bytes in one piece, without moving
    // on; bytes past the end of the stream read as zero.
    const unsigned char *peek(size_t n)
    {
        if(length - position < n) fillwindow(n);
        return buffer + position;
    }
    // Moves on by n bytes of the last window; going past the end of the
    // stream is a short read.
    void advance(size_t n)
    {
        if(length - position < n)
        {
            shortread = true;
            position = length;
        }
        else position += n;
    }
    void skip(size_t n);
    // True when at least n bytes can be read without refilling.
    bool holds(size_t n) const { return length - position >= n; }
    // The bytes read but not taken yet: available() of them from window().
    const unsigned char *window() const { return buffer + position; }
    size_t available() const { return length - position; }
    // True when no byte is left.
    bool atend() { return position == length && !refill(); }
    bool ended() const { return shortread; }
    // Reads (and drops) the rest of the stream, so that its check value is
    // tested as the reader's whole-chunk reads test it.
    void drain()
    {
        position = length;
        while(refill()) position = length;
    }

private:
    gzFile file = nullptr;
    z_stream memory;
    bool inmemory = false;
    bool finished = false;     // the source has nothing more
    bool shortread = false;
    bool limithit = false;
    bool corrupt = false;
    bool truncated = false;
    size_t bytelimit = SIZE_MAX;
    size_t total = 0;
    unsigned char *buffer;
    size_t position = 0, length = 0;

    bool refill();
    void fillwindow(size_t n);
    void readslow(unsigned char *destination, size_t n);
};

// Decodes the 196-byte header and checks it: magic, version, world extent
// and the entity and page counts. Null when it is good, else the problem.
const char *readmapheader(mapinput &in, mapheader &h);
// The identifier of a version 16 or later writer (always terminated), the
// stored extra size and the module data.
void readgameblock(mapinput &in, int version, char gameid[257], int &extrasize, growarray<unsigned char> *extras);
// Reads the texture list into list (or skips it when null).
void readtexturelist(mapinput &in, int version, growarray<unsigned short> *list);

// The lmid of a face record of the given version as the current version
// numbers it.
int upgradelmid(int lmid, int version);

// The test of a leaf that the repair after loading keeps: no axis group
// whose four edges all start where they end, and no edge byte whose end is
// above 8 or below its start. Each group is one word: its start nibbles
// and end nibbles are compared four at a time (no nibble sum carries into
// the next byte).
inline bool leafedgesvalid(const octnode &node)
{
    // the three groups' failures are gathered without a branch: the map
    // reader tests leaves in no predictable order
    unsigned int bad = 0;
    for(int axis = 0; axis < 3; axis++)
    {
        unsigned int word = node.edgewords[axis];
        unsigned int start = word & 0x0F0F0F0Fu, end = (word >> 4) & 0x0F0F0F0Fu;
        bad |= start == end;                                                            // flat group
        bad |= ((end + 0x07070707u) & 0x10101010u) != 0;                                // an end above 8
        bad |= (((end | 0x10101010u) - start) & 0x10101010u) != 0x10101010u;            // an end below its start
    }
    return !bad;
}

// A node as allocchildren leaves it.
const octnode &blanknode();

// What a node's fields before its faces are decoded from: the stream at the
// first edge byte, the masks that pick the stream's edge words (kind 3) or
// the kind's word, the texture slots' width, the face mask and whether the
// leaf is repaired.
struct nodefieldinput
{
    const unsigned char *p;
    unsigned int streamed, kindword, shaped;
    size_t texturebytes;
    unsigned int mask;
    int version;
    bool repairing;
};

// The edge words, the six texture slots and the material into a node whose
// other fields become blank; where the faces start. Two forms with the same
// results: field by field, and with SSE2, where the edge words are tested
// for the repair in one register before they are stored (tested from the
// node, they would wait for the stores) and the node is written whole in
// five 16-byte stores. The map reader uses the SSE2 one where it exists;
// both read up to 16 bytes past the edges and the slots.
__attribute__((always_inline)) inline const unsigned char *decodenodefieldsplain(octnode &node, const nodefieldinput &in)
{
    const unsigned char *p = in.p;
    node = blanknode();
    unsigned int words[3];
    memcpy(words, p, 12);
    node.edgewords[0] = (words[0] & in.streamed) | in.kindword;
    node.edgewords[1] = (words[1] & in.streamed) | in.kindword;
    node.edgewords[2] = (words[2] & in.streamed) | in.kindword;
    if(in.repairing)
    {
        unsigned int keep = leafedgesvalid(node) ? ~0u : 0u;
        for(int axis = 0; axis < 3; axis++) node.edgewords[axis] &= keep;
    }
    p += 12 * in.shaped;
    for(int i = 0; i < 6; i++) node.texture[i] = static_cast<unsigned short>(in.version < 14 ? p[i] : getu16(p + 2 * i));
    p += in.texturebytes;
    if(in.version < 7) p += 3;
    else
    {
        unsigned int hasmaterial = in.mask >> 7;
        node.material = hasmaterial ? p[1] : static_cast<unsigned char>(MAT_AIR);
        p += 1 + hasmaterial;
    }
    return p;
}

#ifdef __SSE2__
__attribute__((always_inline)) inline const unsigned char *decodenodefieldsvector(octnode &node, const nodefieldinput &in)
{
    const unsigned char *p = in.p;
    __m128i edges = _mm_or_si128(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)),
                                               _mm_set1_epi32(static_cast<int>(in.streamed))),
                                 _mm_set1_epi32(static_cast<int>(in.kindword)));
    if(in.repairing)
    {
        const __m128i nibble = _mm_set1_epi8(0x0F);
        __m128i from = _mm_and_si128(edges, nibble), to = _mm_and_si128(_mm_srli_epi16(edges, 4), nibble);
        __m128i bad = _mm_or_si128(_mm_cmpgt_epi8(to, _mm_set1_epi8(8)), _mm_cmpgt_epi8(from, to));   // an end above 8 or below its start
        bad = _mm_or_si128(bad, _mm_cmpeq_epi32(from, to));                                           // a flat group
        int failed = _mm_movemask_epi8(bad) & 0x0FFF;                                                 // the 12 edge bytes
        edges = _mm_andnot_si128(_mm_cmpgt_epi32(_mm_set1_epi32(failed), _mm_setzero_si128()), edges);
    }
    p += 12 * in.shaped;
    // the six slots (one byte each before version 14) as six 16-bit words
    // and two more that are not stored
    __m128i textures = in.version < 14 ? _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)), _mm_setzero_si128())
                                       : _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    p += in.texturebytes;
    unsigned int material = MAT_AIR;
    if(in.version < 7) p += 3;
    else
    {
        unsigned int hasmaterial = in.mask >> 7;
        material = hasmaterial ? p[1] : static_cast<unsigned char>(MAT_AIR);
        p += 1 + hasmaterial;
    }
    // No children, the edges, the textures, the material, and neither
    // visible faces, flags nor anything owned.
    static_assert(offsetof(octnode, children) == 0 && offsetof(octnode, edgewords) == 8 && offsetof(octnode, texture) == 20 &&
                      offsetof(octnode, material) == 32 && offsetof(octnode, visiblefaces) == 33 &&
                      offsetof(octnode, flags) == 34 && offsetof(octnode, va) == 40 && sizeof(octnode) == 80,
                  "the node's layout the five stores write");
    static_assert(MAT_AIR == 0, "a node without a material stores a zero byte");
    __m128i *out = reinterpret_cast<__m128i *>(&node);
    _mm_storeu_si128(out, _mm_slli_si128(edges, 8));
    _mm_storeu_si128(out + 1, _mm_or_si128(_mm_and_si128(_mm_srli_si128(edges, 8), _mm_cvtsi32_si128(-1)), _mm_slli_si128(textures, 4)));
    _mm_storeu_si128(out + 2, _mm_cvtsi32_si128(static_cast<int>(material)));
    _mm_storeu_si128(out + 3, _mm_setzero_si128());
    _mm_storeu_si128(out + 4, _mm_setzero_si128());
    return p;
}
#endif

// Reads the octree in pre-order. Building, the nodes go into the given
// arrays with their surfaces and normals; otherwise the bytes are only
// walked and checked. The first problem stops it ("garbage in map").
struct nodereader
{
    mapinput &in;
    int version;
    bool build;
    int nodes = 0;
    const char *error = nullptr;
    // When positive, the size of the top-level nodes: each node is then
    // repaired as validatenodes repairs it, as soon as it is read, which
    // spares the repair its own pass over the tree.
    int repairsize = 0;

    nodereader(mapinput &input, int mapversion, bool building) : in(input), version(mapversion), build(building) {}
    // depth: the nesting level of the array's nodes (top level 1).
    bool loadchildren(octnode *array, int depth);

private:
    // the longest node: kind, edges, textures, mask, material, six faces
    // with normals
    enum { longestnode = 1 + 12 + 12 + 2 + 6 * (16 + 12) };

    bool countnode();
    bool loadnode(octnode &node, int depth, int size);
    const unsigned char *decodenode(octnode &node, const unsigned char *start, unsigned int kind, int size);
    const unsigned char *decodefaces(octnode &node, const unsigned char *p, unsigned int mask);
    bool loadarray(octnode *array, int depth, int size);
    bool loadsubtree(octnode &node, int depth, int size);
};

#endif
