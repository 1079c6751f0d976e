// Small MD2 and MD3 files made in memory for the model tests, fuzz seeds and
// benchmarks, and a scratch folder holding "packages/models/..." to load from.
#ifndef MORVELT_TESTS_MODELFILES_H
#define MORVELT_TESTS_MODELFILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "support/scratchfolder.h"

typedef std::vector<unsigned char> bytes;

void putint(bytes &b, size_t offset, int32_t value);
int32_t getint(const bytes &b, size_t offset);
void putfloat(bytes &b, size_t offset, float value);
void writebytes(const std::string &path, const bytes &b);
void writetext(const std::string &path, const std::string &text);

// An MD2 file: frames of {scale, translate, per vertex x, y, z, normal}, and a
// GL command list (words; floats as their bits) ending in 0.
struct md2build
{
    struct frame
    {
        float scale[3];
        float translate[3];
        std::vector<unsigned char> vertices;   // 4 bytes a vertex
    };
    int numvertices = 0;
    int numtriangles = 0;
    std::vector<frame> frames;
    std::vector<int32_t> glcommands;

    // A command of vertices {s, t, index}; count > 0 strip, < 0 fan.
    void command(bool fan, const std::vector<int> &indices);
    void end() { glcommands.push_back(0); }
};
// Header at 0, frames at 68, GL commands after them; the MD2 header's field
// offsets: framesize 16, numvertices 24, numglcommands 36, numframes 40,
// offsetframes 56, offsetglcommands 60.
bytes md2bytes(const md2build &m);
// A square of two triangles (one strip of four vertices) in two frames,
// frame 1 twice as tall.
md2build squaremd2();

// An MD3 file: frames (boxes), tags (per frame), surfaces with vertices per
// frame (int16 x, y, z in 1/64 units) and triangles.
struct md3build
{
    struct tag
    {
        std::string name;
        std::vector<float> origins;   // 3 a frame
        std::vector<float> axes;      // 9 a frame (empty: identity)
    };
    struct surface
    {
        std::string name;
        int numvertices = 0;
        std::vector<int16_t> xyz;       // 3 a vertex, frame-major
        std::vector<int32_t> triangles; // 3 a triangle
    };
    int numframes = 1;
    std::vector<float> boxes;           // 6 a frame: min then max
    std::vector<tag> tags;
    std::vector<surface> surfaces;
};
// Header at 0 (frame count at 76, tag count 80, surface count 84, frame
// offset 92, tag offset 96, surface offset 100), frames at 108, tags after
// them, surfaces after the tags.
bytes md3bytes(const md3build &m);
// One part: a unit triangle mesh (values in 1/64) in n frames, box around it,
// with the given tags at origin (f, 0, 0) in frame f.
md3build trianglemd3(int frames, const std::vector<std::string> &tagnames);
// size bytes of one frame and as many surfaces as fit in half of them, every
// surface's texture coordinates and vertices pointing at the one block of
// zeros that fills the other half.
bytes sharedblockmd3(size_t size);


#endif
