/*
 * Writes small MD2 and MD3 model files as byte vectors, from descriptions that a test can fill in
 * or take ready made. The append helpers grow the vector by one field, and putint() overwrites a
 * field whose value is known only later, such as an offset or a count. Integers and floats are
 * stored low byte first whatever the host's order. The serialisers mostly trust the description,
 * so its arrays must be long enough for the frame and vertex counts it declares.
 */
#include "support/modelfiles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// Overwrites four bytes that must already exist; the vector is not grown. 258 is stored as 2, 1,
// 0, 0.
void putint(bytes &b, size_t offset, int32_t value)
{
    for(int i = 0; i < 4; i++) b[offset + size_t(i)] = static_cast<unsigned char>(uint32_t(value) >> (8 * i));
}

int32_t getint(const bytes &b, size_t offset)
{
    uint32_t v = 0;
    for(int i = 0; i < 4; i++) v |= uint32_t(b[offset + size_t(i)]) << (8 * i);
    return int32_t(v);
}

void putfloat(bytes &b, size_t offset, float value)
{
    int32_t word;
    memcpy(&word, &value, 4);
    putint(b, offset, word);
}

static void appendint(bytes &b, int32_t v)
{
    b.resize(b.size() + 4);
    putint(b, b.size() - 4, v);
}

static void appendfloat(bytes &b, float v)
{
    b.resize(b.size() + 4);
    putfloat(b, b.size() - 4, v);
}

// Pads a short name with zeros; a name of size bytes or more is cut and has no terminator.
static void appendname(bytes &b, const std::string &name, size_t size)
{
    size_t at = b.size();
    b.resize(at + size, 0);
    memcpy(&b[at], name.data(), name.size() < size ? name.size() : size);
}

void writebytes(const std::string &path, const bytes &b)
{
    FILE *f = fopen(path.c_str(), "wb");
    if(!f) abort();
    fwrite(b.data(), 1, b.size(), f);
    fclose(f);
}

void writetext(const std::string &path, const std::string &text)
{
    writebytes(path, bytes(text.begin(), text.end()));
}

void md2build::command(bool fan, const std::vector<int> &indices)
{
    int n = int(indices.size());
    // The sign carries the primitive: a positive count is a strip, a negative one a fan. Three
    // words per vertex follow, so a strip of 4 indices adds 13 words.
    glcommands.push_back(fan ? -n : n);
    for(size_t i = 0; i < indices.size(); i++)
    {
        // s follows the position in the command and t the vertex index, so index 3 in second place
        // gets s 0.125 and t 0.375.
        float s = float(i) / 8, t = float(indices[i]) / 8;
        int32_t word;
        memcpy(&word, &s, 4);
        glcommands.push_back(word);
        memcpy(&word, &t, 4);
        glcommands.push_back(word);
        glcommands.push_back(indices[i]);
    }
}

bytes md2bytes(const md2build &m)
{
    // A frame is 12 bytes of scale, 12 of translate, a 16-byte name and 4 bytes per vertex. With 4
    // vertices that is 56, so two frames after the 68-byte header put the commands at 180.
    int framesize = 40 + 4 * m.numvertices;
    int offsetframes = 68;
    int offsetgl = offsetframes + framesize * int(m.frames.size());
    int end = offsetgl + 4 * int(m.glcommands.size());
    bytes b;
    appendint(b, 'I' | ('D' << 8) | ('P' << 16) | ('2' << 24));
    appendint(b, 8);
    appendint(b, 64);
    appendint(b, 64);
    appendint(b, framesize);
    appendint(b, 0);
    appendint(b, m.numvertices);
    appendint(b, 0);
    appendint(b, m.numtriangles);
    appendint(b, int(m.glcommands.size()));
    appendint(b, int(m.frames.size()));
    // Skins, texture coordinates and triangles have no records here, so their offsets point at the
    // end. The triangle count is still written, but the geometry is in the gl commands.
    appendint(b, end);
    appendint(b, end);
    appendint(b, end);
    appendint(b, offsetframes);
    appendint(b, offsetgl);
    appendint(b, end);
    for(const md2build::frame &f : m.frames)
    {
        for(float v : f.scale) appendfloat(b, v);
        for(float v : f.translate) appendfloat(b, v);
        appendname(b, "frame", 16);
        bytes vertices(f.vertices.begin(), f.vertices.end());
        // Pads or cuts the vertex bytes to the size already counted in framesize, which keeps the
        // later offsets right.
        vertices.resize(size_t(4 * m.numvertices), 0);
        b.insert(b.end(), vertices.begin(), vertices.end());
    }
    for(int32_t w : m.glcommands) appendint(b, w);
    return b;
}

md2build squaremd2()
{
    md2build m;
    m.numvertices = 4;
    m.numtriangles = 2;
    // vertices (0,0,0) (10,0,0) (0,0,10) (10,0,10), normal 0
    md2build::frame f0 = {{1, 1, 1}, {0, 0, 0}, {0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 10, 0, 10, 0, 10, 0}};
    // Same vertex bytes with the z scale doubled, so the upper edge moves from z 10 to z 20 in the
    // second frame.
    md2build::frame f1 = {{1, 1, 2}, {0, 0, 0}, f0.vertices};
    m.frames = {f0, f1};
    m.command(false, {0, 1, 2, 3});
    m.end();
    return m;
}

bytes md3bytes(const md3build &m)
{
    bytes b;
    b.resize(108, 0);
    memcpy(&b[0], "IDP3", 4);
    putint(b, 4, 15);
    memcpy(&b[8], "part", 4);
    putint(b, 76, m.numframes);
    putint(b, 80, int(m.tags.size()));
    putint(b, 84, int(m.surfaces.size()));
    // The first section starts right after the 108-byte header. The offsets at 96, 100 and 104 are
    // filled in as each later section's start, or the end, is reached.
    putint(b, 92, 108);
    for(int f = 0; f < m.numframes; f++)
    {
        for(int i = 0; i < 6; i++) appendfloat(b, size_t(6 * f + i) < m.boxes.size() ? m.boxes[size_t(6 * f + i)] : 0);
        for(int i = 0; i < 4; i++) appendfloat(b, 0);
        appendname(b, "frame", 16);
    }
    putint(b, 96, int(b.size()));
    for(int f = 0; f < m.numframes; f++)
    {
        // Tags are grouped by frame: all tags of frame 0, then all of frame 1. Empty axes give the
        // identity matrix, whose ones are at 0, 4 and 8.
        for(const md3build::tag &t : m.tags)
        {
            appendname(b, t.name, 64);
            for(int i = 0; i < 3; i++) appendfloat(b, t.origins[size_t(3 * f + i)]);
            for(int i = 0; i < 9; i++)
                appendfloat(b, t.axes.empty() ? (i % 4 == 0 ? 1.0f : 0.0f) : t.axes[size_t(9 * f + i)]);
        }
    }
    putint(b, 100, int(b.size()));
    for(const md3build::surface &s : m.surfaces)
    {
        size_t start = b.size();
        int ntris = int(s.triangles.size() / 3);
        appendname(b, "IDP3", 4);
        appendname(b, s.name, 64);
        appendint(b, 0);
        appendint(b, m.numframes);
        appendint(b, 0);
        appendint(b, s.numvertices);
        appendint(b, ntris);
        // Offsets count from the surface's own start, not the file's. One triangle with 3 vertices
        // and 1 frame gives 120, 144 and an end of 168.
        int offtris = 108, offst = offtris + 12 * ntris, offxyz = offst + 8 * s.numvertices;
        int offend = offxyz + 8 * s.numvertices * m.numframes;
        appendint(b, offtris);
        appendint(b, offtris);
        appendint(b, offst);
        appendint(b, offxyz);
        appendint(b, offend);
        for(int32_t t : s.triangles) appendint(b, t);
        for(int v = 0; v < s.numvertices; v++)
        {
            appendfloat(b, float(v) / 4);
            appendfloat(b, 0.5f);
        }
        for(int i = 0; i < s.numvertices * m.numframes; i++)
        {
            for(int c = 0; c < 3; c++)
            {
                int16_t v = s.xyz[size_t(3 * i + c)];
                b.push_back(static_cast<unsigned char>(uint16_t(v)));
                b.push_back(static_cast<unsigned char>(uint16_t(v) >> 8));
            }
            b.push_back(0);
            b.push_back(0);
        }
        // The next surface is found through offend, so a mismatch with the bytes written stops the
        // process.
        if(b.size() != start + size_t(offend)) abort();
    }
    putint(b, 104, int(b.size()));
    return b;
}

md3build trianglemd3(int frames, const std::vector<std::string> &tagnames)
{
    md3build m;
    m.numframes = frames;
    md3build::surface s;
    s.name = "mesh";
    s.numvertices = 3;
    for(int f = 0; f < frames; f++)
    {
        // (0,0,0) (64,0,0) (0,64,64) in 1/64 units: a unit triangle
        int16_t v[9] = {0, 0, 0, 64, 0, 0, 0, 64, 64};
        s.xyz.insert(s.xyz.end(), v, v + 9);
        float box[6] = {0, 0, 0, 1, 1, 1};
        m.boxes.insert(m.boxes.end(), box, box + 6);
    }
    s.triangles = {0, 1, 2};
    m.surfaces.push_back(s);
    for(const std::string &name : tagnames)
    {
        md3build::tag t;
        t.name = name;
        for(int f = 0; f < frames; f++)
        {
            // The tag moves one unit along x per frame, at (2,0,0) in frame 2, while the mesh
            // stays still.
            float o[3] = {float(f), 0, 0};
            t.origins.insert(t.origins.end(), o, o + 3);
        }
        m.tags.push_back(t);
    }
    return m;
}

// Fills about half the space with surface headers that all point at one zeroed block in the other
// half. size must be larger than the file without surfaces, as the subtraction is unsigned.
bytes sharedblockmd3(size_t size)
{
    md3build m;
    m.boxes = {0, 0, 0, 1, 1, 1};
    bytes b = md3bytes(m);
    size_t headers = b.size();
    // Rounded down to whole 8-byte vertices. With headers of 164 and a size of 2164, block is
    // 1000, count 9 and start 1136.
    size_t block = (size - headers) / 2 / 8 * 8;
    int count = int((size - headers - block) / 108);
    size_t start = headers + size_t(count) * 108;
    putint(b, 84, count);
    for(int s = 0; s < count; s++)
    {
        size_t pos = b.size();
        // Relative to this surface, so it shrinks by 108 each time: 972 for the first of 9, 108
        // for the last. The end offset of 108 makes the next header follow directly.
        int32_t toblock = int32_t(start - pos);
        appendname(b, "IDP3", 4);
        appendname(b, "shared", 64);
        for(int32_t v : {0, 1, 0, int32_t(block / 8), 0, 108, 108, toblock, toblock, 108}) appendint(b, v);
    }
    b.resize(size, 0);
    return b;
}
