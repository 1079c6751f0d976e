// Builds a tree from bytes: shapes written into leaves, lookups that split,
// remips, repairs, and entities attached, moved and detached; then checks the
// tree's invariants: the count of node arrays, edges valid after repair, and
// entity lists that hold exactly the attached entities on exactly the nodes
// their boxes overlap.
#include "tests/support/nullgame.h"
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/world/world.h"
#include "igame.h"

namespace
{
void require(bool condition)
{
    // Aborting makes a broken invariant a crash, which the fuzzer records together with its input.
    if(!condition) abort();
}

using fuzzentities = listentities;

// A cursor over the input. Past the end `next` yields zeros, so a step that runs out of bytes
// midway still completes.
struct bytes
{
    const uint8_t *data;
    size_t size, at;

    int next() { return at < size ? data[at++] : 0; }
    // The mask leaves 0..1023, so a coordinate always lies inside the 1024-unit world.
    int coordinate() { return ((next() << 8) | next()) & 1023; }
};

// Counts this array and each one below it. The result must equal `nodearraycount`, so an array
// leaked or released twice shows as a difference.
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
        // Empty leaves are exempt from the range rule; any other leaf needs start <= end <= 8 on
        // all 12 edges.
        if(isempty(n)) continue;
        for(int e = 0; e < 12; e++) require(edgeend(n.edges[e]) <= 8 && edgestart(n.edges[e]) <= edgeend(n.edges[e]));
    }
}

// How often each entity is listed, and every listing on a node its box overlaps.
void checklists(const octnode *array, const ivec3 &origin, int size, std::vector<int> &listed)
{
    for(int k = 0; k < 8; k++)
    {
        const octnode &n = array[k];
        ivec3 o = childorigin(origin, size, k);
        if(n.entities)
        {
            // The origin and size stored in the list must match the cube reached by descending,
            // and a list with nothing in it must have been released.
            require(n.entities->origin == o && n.entities->size == size);
            require(!n.entities->mapmodels.empty() || !n.entities->others.empty());
            for(int i : n.entities->others)
            {
                worldentity *e = entityat(i);
                require(e && e->inoctree);
                ivec3 bo, bs;
                require(entitybounds(*e, bo, bs));
                require(childoverlapmask(origin, size, bo, bs) & (1 << k));
                // A node with children may hold a listing only at `octaentsize` or below; above
                // that the entity belongs on the children.
                require(!n.children || size <= octaentsize);
                listed[i]++;
            }
        }
        if(n.children) checklists(n.children, o, size / 2, listed);
    }
}

// Edits change the tree with their entities detached, as the editor does.
void detachall(fuzzentities &module)
{
    for(int i = 0; i < module.ents.length(); i++) attachentity(false, i);
}

// The number of nodes an entity's box should be listed on.
int expectedlistings(const octnode *array, const ivec3 &origin, int size, const ivec3 &bo, const ivec3 &bs)
{
    // Follows the same rule as `checklists`: descend while a node is split and larger than
    // `octaentsize`, otherwise count it once. A box overlapping two unsplit top-level nodes gives
    // 2.
    int count = 0, mask = childoverlapmask(origin, size, bo, bs);
    for(int k = 0; k < 8; k++)
    {
        if(!(mask & (1 << k))) continue;
        const octnode &n = array[k];
        if(n.children && size > octaentsize) count += expectedlistings(n.children, childorigin(origin, size, k), size / 2, bo, bs);
        else count++;
    }
    return count;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The module outlives each input, so its entities are deleted below, after the old tree has
    // been freed.
    static fuzzentities module;
    gameentities = &module;
    freechildren(octreeroot);
    octreeroot = allocchildren(solidedges);
    worldheader.worldextent = 1024;
    module.ents.deletecontents();

    bytes in = {data, size, 0};
    for(int steps = 0; steps < 64 && in.at < in.size; steps++)
    {
        int op = in.next() % 7;
        int x = in.coordinate(), y = in.coordinate(), z = in.coordinate();
        // Gives 4, 8, 16 and so on up to 512, the size of a top-level node.
        int size = 4 << (in.next() % 8);
        bool edit = op <= 3;
        if(edit) detachall(module);
        switch(op)
        {
            case 0:   // a shape into the leaf there
            {
                octnode &n = findnode(x, y, z, 0);
                if(n.children) break;
                detachnodeentities(n);
                // Raw bytes may put an edge's start after its end or beyond 8, so edges are
                // checked only after `validatenodes` has run.
                for(int e = 0; e < 12; e++) n.edges[e] = static_cast<unsigned char>(in.next());
                // Planes that operation 6 built from the old edges would not fit the new shape.
                releaseclipplanes(n);
                break;
            }
            case 1: findnode(x, y, z, size); break;
            case 2: validatenodes(octreeroot, worldheader.worldextent / 2); break;
            case 3:
            {
                octnode &n = findnode(x, y, z, -size);
                // `lookuporigin` and `lookupsize` describe the node `findnode` has just returned,
                // so no other lookup may come between. Half the size is that of its children.
                remipnode(n, lookuporigin, lookupsize / 2);
                break;
            }
            case 4:
            {
                worldentity *e = module.allocentity();
                e->type = static_cast<unsigned char>(in.next() % 2);
                // Shifts x to -4..1019, so some entities stand just outside the world's lower
                // border.
                e->x = float(x) - 4;
                e->y = float(y);
                e->z = float(z);
                module.ents.add(e);
                attachentity(true, module.ents.length() - 1);
                break;
            }
            case 5:
                // The check for an empty list also prevents a modulo by zero. The entity stays in
                // the list, so one already detached can be picked again.
                if(!module.ents.empty()) attachentity(false, in.next() % module.ents.length());
                break;
            case 6:
            {
                octnode &n = findnode(x, y, z, -size);
                if(n.clipplanes || !n.children) getclipplanes(n, lookuporigin, lookupsize);
                break;
            }
        }
        if(edit)
        {
            // The edit itself must not have attached anything; only then are the entities listed
            // again on the changed tree.
            for(worldentity *e : module.ents) require(!e->inoctree);
            attachentities();
        }
    }

    // Counted once before the repair and again after it, so a wrong count can be traced to the
    // steps or to the repair.
    require(countarrays(octreeroot) == nodearraycount);
    detachall(module);
    validatenodes(octreeroot, worldheader.worldextent / 2);
    checkedges(octreeroot);
    attachentities();
    require(countarrays(octreeroot) == nodearraycount);
    std::vector<int> listed(module.ents.length(), 0);
    checklists(octreeroot, ivec3{0, 0, 0}, worldheader.worldextent / 2, listed);
    for(int i = 0; i < module.ents.length(); i++)
    {
        worldentity &e = *module.ents[i];
        ivec3 bo, bs;
        // An entity that is detached or has no box must not be listed anywhere.
        if(!e.inoctree || !entitybounds(e, bo, bs))
        {
            require(listed[i] == 0);
            continue;
        }
        require(listed[i] == expectedlistings(octreeroot, ivec3{0, 0, 0}, worldheader.worldextent / 2, bo, bs));
    }
    freechildren(octreeroot);
    octreeroot = allocchildren(solidedges);
    // Only the new root array may remain. The entities are still alive here, to show that freeing
    // the tree cleared their `inoctree` flags.
    require(nodearraycount == 1);
    for(worldentity *e : module.ents) require(!e->inoctree);
    module.ents.deletecontents();
    worldheader.worldextent = 0;
    gameentities = nullptr;
    return 0;
}
