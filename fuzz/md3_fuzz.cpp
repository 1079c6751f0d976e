// Feeds any bytes to the md3 part reader. A part it takes is then queried as
// the engine would: every frame's sphere and top, its tags interpolated, its
// vertices assembled, and the sphere tree over its triangles. A second part
// from the same bytes is hung at every tag to walk the links too.
#include <cstddef>
#include <cstdint>

#include "engine/model/md3.h"
#include "engine/model/raytree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    md3 m("fuzz");
    md3part *part = new md3part(0);
    m.parts.push_back(part);
    if(!part->parse(data, size)) return 0;
    md3part *child = new md3part(1);
    m.parts.push_back(child);
    child->parse(data, size);
    for(md3part *&link : part->links) link = child;
    m.loaded = true;
    for(int f = 0; f < part->numframes; f++)
    {
        vec3 centre;
        m.framesphere(f, centre);
        m.topheight(f);
        animpose pose = {{f, (f + 1) % part->numframes, 0.5f}, {0, f, 0.5f}, 0.5f, true};
        float matrix[16];
        for(int t = 0; t < part->numtags; t++) part->tagmatrix(pose, t, matrix);
    }
    std::vector<vec3> all;
    m.assembledvertices(0, all);
    SphereTree *tree = m.raytree();
    if(tree)
    {
        float d;
        tree->rayhit(vec3{0, 0, 100}, vec3{0, 0, -1}, 1000, d);
    }
    return 0;
}
