// Feeds edits as another editor would send them: random selections, operation
// numbers and arguments go through the checked remote path. Each step is
//   0 uint8 operation
//   1 int16 x 16 fields, little-endian: origin x, y, z, size x, y, z, grid,
//     orient, cx, cxs, cy, cys, corner, a, b, c
// (a field of 0x7fff or 0x8000 stands for INT_MAX or INT_MIN). After the run,
// with the peer's copy released, the tree's array count must match the
// allocator's, every edge must be in range and the local selection must be
// untouched.
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "engine/world/world.h"
#include "engine/render/render.h"
#include "igame.h"

namespace
{
void require(bool condition)
{
    if(!condition) abort();
}

struct bytes
{
    const uint8_t *data;
    size_t size, at;

    int next() { return at < size ? data[at++] : 0; }
    int field()
    {
        int v = static_cast<int16_t>(next() | (next() << 8));
        if(v == 0x7fff) return INT_MAX;
        if(v == -0x8000) return INT_MIN;
        return v;
    }
};

int countarrays(const octnode *array)
{
    int count = 1;
    for(int i = 0; i < 8; i++)
    {
        if(array[i].children) count += countarrays(array[i].children);
    }
    return count;
}

void checkedges(const octnode *array)
{
    for(int i = 0; i < 8; i++)
    {
        const octnode &n = array[i];
        if(n.children)
        {
            checkedges(n.children);
            continue;
        }
        for(int e = 0; e < 12; e++) require(edgeend(n.edges[e]) <= 8 && edgestart(n.edges[e]) <= 8);
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    freechildren(octreeroot);
    octreeroot = allocchildren(solidedges);
    worldheader.worldextent = 1024;
    slotcounter = 16;
    cursel = selection{};
    cursel.ent = -1;
    lastundosel.orient = -1;
    const selection local = cursel;
    copybuffer *peer = nullptr;

    bytes in = {data, size, 0};
    for(int steps = 0; steps < 8 && in.at < in.size; steps++)
    {
        int op = in.next() % 10;
        selection sel = {};
        sel.ent = -1;
        for(int i = 0; i < 3; i++) sel.origin[i] = in.field();
        for(int i = 0; i < 3; i++) sel.size[i] = in.field();
        sel.grid = in.field();
        sel.orient = in.field();
        sel.cx = in.field();
        sel.cxs = in.field();
        sel.cy = in.field();
        sel.cys = in.field();
        sel.corner = in.field();
        int a = in.field(), b = in.field(), c = in.field();
        applyremoteedit(sel, op, a, b, c, peer);
    }

    // A peer's copy holds node arrays of its own: released first, the tree
    // alone must account for every array.
    freecopybuffer(peer);
    pruneundos(0);
    require(countarrays(octreeroot) == nodearraycount);
    checkedges(octreeroot);
    require(cursel.origin == local.origin && cursel.size == local.size && cursel.orient == local.orient);
    return 0;
}
