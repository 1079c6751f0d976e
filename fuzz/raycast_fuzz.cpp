// Casts rays and collides bodies in worlds built from the input: any floats
// for origins, directions and body positions, NaN and infinities included.
// Neither may crash, trip the sanitizers or hang, and a cast with a finite
// bound returns a finite distance.
//
// Input: byte 0 picks the world's size (1024 << (b % 3)); the next 64 bytes
// shape the tree, one byte a node in depth-first order down to 3 levels:
// low two bits 0 empty, 1 solid, 2 partly filled (the next 12 bytes its
// edges), 3 split; bits 2..4 the material. Then records of 36 bytes:
//   0 float32[3] origin, 12 float32[3] direction, 24 float32 maxdist,
//   28 uint16 mode, 30 uint8 node size exponent, 31 uint8 body radius
//   (eighths; 250 and above: the maxdist float),
//   32 uint8 body kind, 33 uint8 cutoff (tenths), 34 uint16 unused.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/world/physics.h"

namespace
{
struct bytes
{
    const uint8_t *data;
    size_t size, at;

    uint8_t next() { return at < size ? data[at++] : 0; }
};

void require(bool condition)
{
    if(!condition) abort();
}

void shape(bytes &in, octnode *array, int depth)
{
    for(int i = 0; i < 8; i++)
    {
        octnode &n = array[i];
        uint8_t b = in.next();
        n.material = static_cast<unsigned char>((b >> 2) & 7);
        if(n.material > MAT_NOCLIP) n.material = MAT_AIR;
        switch(b & 3)
        {
            case 0: setedges(n, emptyedges); break;
            case 1: setedges(n, solidedges); break;
            case 2:
                for(int e = 0; e < 12; e++)
                {
                    uint8_t v = in.next();
                    int lo = v & 15, hi = v >> 4;
                    if(lo > 8) lo = 8;
                    if(hi > 8) hi = 8;
                    if(hi < lo) hi = lo;
                    n.edges[e] = static_cast<unsigned char>(lo | (hi << 4));
                }
                break;
            default:
                if(depth < 3)
                {
                    n.children = allocchildren(emptyedges);
                    shape(in, n.children, depth + 1);
                }
                break;
        }
    }
}

float readfloat(bytes &in)
{
    uint8_t raw[4];
    for(uint8_t &r : raw) r = in.next();
    float f;
    memcpy(&f, raw, 4);
    return f;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    bytes in = {data, size, 0};
    freechildren(octreeroot);
    octreeroot = allocchildren(emptyedges);
    worldheader.worldextent = 1024 << (in.next() % 3);
    shape(in, octreeroot, 0);
    updatevisiblefaces(octreeroot, ivec3{0, 0, 0}, worldheader.worldextent / 2);

    for(int records = 0; in.at < in.size && records < 64; records++)
    {
        vec3 origin = {readfloat(in), readfloat(in), readfloat(in)};
        vec3 direction = {readfloat(in), readfloat(in), readfloat(in)};
        float maxdist = readfloat(in);
        int mode = in.next() | (in.next() << 8);
        int nodesize = 1 << (in.next() % 12);
        uint8_t radius = in.next(), kind = in.next(), cutoff = in.next();
        in.next();
        in.next();

        // Any bound as given, and the same ray with a finite one.
        castray(origin, direction, maxdist, mode, nodesize, nullptr);
        float bounded = std::isfinite(maxdist) ? maxdist : 1000;
        require(std::isfinite(castray(origin, direction, bounded, mode, nodesize, nullptr)));
        vec3 unit = direction, hit;
        float d = castrayhit(origin, unit, hit, bounded, mode, nodesize);
        require(std::isfinite(d));

        physbody body = {};
        body.position = origin;
        // Radii from 250 on take the record's maxdist: any float, huge ones too.
        body.radius = radius < 250 ? radius / 8.0f : maxdist;
        body.eyeheight = 14;
        body.aboveeye = 1;
        body.kind = kind % 4;
        collidemove(body, direction, cutoff / 10.0f);
        require(vfinite(collisionresult.wall));
    }
    freechildren(octreeroot);
    octreeroot = allocchildren(solidedges);
    worldheader.worldextent = 0;
    return 0;
}
