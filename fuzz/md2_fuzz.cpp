// Feeds any bytes to the md2 reader. A file it takes must then survive every
// query the engine makes of a model: each frame decoded, posed and blended,
// its sphere and top, the triangles of the GL command list, the sphere tree
// and the frame-0 vertex buffer. Reads beyond the input, overflows and
// unbounded allocation show up under the sanitizers and libFuzzer's limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/model/md2.h"
#include "engine/model/raytree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    md2 m("fuzz");
    if(!m.parse(data, size)) return 0;
    int frames = m.header.numframes, vertices = m.header.numvertices;
    std::vector<vec3> positions(static_cast<size_t>(vertices)), normals(static_cast<size_t>(vertices));
    for(int f = 0; f < frames; f++)
    {
        vec3 centre;
        m.framesphere(f, centre);
        m.topheight(f);
        animpose pose = {{f, (f + 1) % frames, 0.5f}, {0, f, 0.25f}, 0.5f, true};
        m.posevertices(pose, positions.data(), normals.data());
    }
    for(int anim = 0; anim < NUMANIMS; anim++)
    {
        animstate s;
        if(m.animation(anim | ANIM_LOOP, int(size), 100, 0, s)) animframesof(s, 12345);
    }
    SphereTree *tree = m.raytree();
    if(tree)
    {
        float d;
        tree->rayhit(vec3{0, 0, 100}, vec3{0, 0, -1}, 1000, d);
    }
    m.buildbuffer();
    if(m.buffervertices.size() > maxbuffervertices) abort();
    for(unsigned short i : m.indices) if(i >= m.buffervertices.size()) abort();
    return 0;
}
