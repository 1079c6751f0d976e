// Editing speed: one single-cell face push on a large map, from the edit to
// the rebuilt world, split into the edit itself, the dirtying of the area and
// the re-attachment of the entities, beside the 16 ms of one frame; and 1000
// edits with a full undo budget, the cost of a push early and late in the
// history beside a prune that counts every node of the history again at
// every push. Prints figures only; asserts nothing.
#include "tests/support/nullgame.h"
#include <chrono>
#include <cstdio>

#include "engine/world/world.h"
#include "igame.h"

namespace
{
using clock_ = std::chrono::steady_clock;

double millis(clock_::time_point since) { return std::chrono::duration<double, std::milli>(clock_::now() - since).count(); }

using benchentities = listentities;

// A terrain of 8-unit cells over the whole floor of a 2048 world, rolling
// heights, and 2000 lights above it.
long buildmap(benchentities &module)
{
    freechildren(octreeroot);
    octreeroot = allocchildren(emptyedges);
    worldheader.worldextent = 2048;
    long cells = 0;
    for(int x = 0; x < 2048; x += 8)
    {
        for(int y = 0; y < 2048; y += 8)
        {
            octnode &n = findnode(x, y, 512, 8);
            setedges(n, solidedges);
            n.edgewords[2] = 0x80808080u - 0x10101010u * unsigned((x / 8 + y / 8) % 4);
            cells++;
        }
    }
    unsigned int lcg = 7;
    for(int i = 0; i < 2000; i++)
    {
        worldentity *e = module.allocentity();
        e->type = ENT_LIGHT;
        lcg = lcg * 1664525u + 1013904223u;
        e->x = float((lcg >> 8) % 2048);
        lcg = lcg * 1664525u + 1013904223u;
        e->y = float((lcg >> 8) % 2048);
        e->z = 540;
        module.ents.add(e);
    }
    attachentities();
    return cells;
}
}

int main()
{
    benchentities module;
    gameentities = &module;
    editactive = true;
    undomegs = 100;
    long cells = buildmap(module);
    std::printf("map: %ld cells of 8 on a 2048 world, %d entities, %d node arrays\n", cells, module.ents.length(),
                nodearraycount);

    const int runs = 200;
    double total = 0, dirty = 0, attach = 0;
    for(int i = 0; i < runs; i++)
    {
        int x = 8 * ((i * 37) % 256), y = 8 * ((i * 91) % 256);
        cursel = selection{};
        cursel.ent = -1;
        cursel.origin = ivec3{x, y, 512};
        cursel.size = ivec3{1, 1, 1};
        cursel.grid = 8;
        cursel.orient = 5;
        cursel.cxs = cursel.cys = 2;
        auto start = clock_::now();
        pushfaces(1, 0, cursel, true);
        total += millis(start);
        // the rebuild's two steps again on the same box, timed apart
        start = clock_::now();
        for(int a = 0; a < 3; a++)
        {
            ivec3 o = cursel.origin, e = {8, 8, 8};
            o[a] -= 1;
            e[a] += 2;
            dirtyarea(o, e, octreeroot, ivec3{0, 0, 0}, worldheader.worldextent / 2);
        }
        dirty += millis(start);
        start = clock_::now();
        attachentities();
        attach += millis(start);
    }
    std::printf("one editface, edit to rebuilt world (vertex arrays not built yet):\n");
    std::printf("  whole edit      %8.3f ms   (frame budget 16.000 ms)\n", total / runs);
    std::printf("  of it dirtyarea %8.3f ms\n", dirty / runs);
    std::printf("  of it re-attach %8.3f ms\n", attach / runs);
    std::printf("  the edit itself %8.3f ms\n", (total - dirty - attach) / runs);

    // 1000 edits with a full budget: cost per push early and late, and the
    // same prune recounting every record's nodes as the reference
    pruneundos(0);
    freechildren(octreeroot);
    octreeroot = allocchildren(solidedges);
    worldheader.worldextent = 2048;
    module.ents.deletecontents();
    double first = 0, last = 0, recount = 0;
    const int edits = 1000;
    for(int i = 0; i < edits; i++)
    {
        cursel.origin = ivec3{8 * (i % 200), 8 * (i / 200), 64};
        cursel.size = ivec3{4, 4, 4};
        auto start = clock_::now();
        makeundo();
        double t = millis(start);
        if(i < 100) first += t;
        if(i >= edits - 100)
        {
            last += t;
            start = clock_::now();
            long long sum = 0;
            for(undorecord *r : undohistory) sum += undosize(*r);
            recount += millis(start);
            if(sum < 0) std::printf("?");
        }
    }
    std::printf("1000 pushes of 4x4x4 snapshots, budget %d MB, %d kept:\n", undomegs, undohistory.length());
    std::printf("  push, first 100 %8.4f ms each\n", first / 100);
    std::printf("  push, last 100  %8.4f ms each   (recounting the history: %8.4f ms each)\n", last / 100,
                recount / 100);
    pruneundos(0);
    return 0;
}
