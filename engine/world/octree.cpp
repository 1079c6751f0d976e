// Octree nodes and the world root: allocation and release, the point lookup
// that subdivides on demand, neighbours, the octant overlap mask, the corner
// accessors and the repair pass run after loading.
#include <cstdlib>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define MORVELT_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVELT_POISONING 1
#endif
#endif
#ifdef MORVELT_POISONING
#include <sanitizer/asan_interface.h>
#endif

#include "engine/world/world.h"
#include "engine/world/mapstream.h"
#include "engine/render/worldrender.h"
#include "command.h"
#include "console.h"

mapheader worldheader = {};
int nodearraycount = 0;
ivec3 lookuporigin = {0, 0, 0};
int lookupsize = 0;
bool lookupexact = true;

// Node arrays come from blocks of many arrays. A released array is kept for
// the next allocation; once no array is in use the blocks are handed out
// again from the first, so a tree built afresh (a map being loaded) lies in
// memory in the order it is built. The blocks stay for the next world.
// Blocks are aligned to 64 bytes, and an array is 640 bytes: every array
// starts a cache line.
namespace
{
enum { blockarrays = 512, arrayalignment = 64, prefetchahead = 4 };
static_assert(sizeof(octnode) * 8 % arrayalignment == 0, "node arrays keep the block's alignment");

struct nodepool
{
    std::vector<octnode *> blocks;
    std::vector<octnode *> released;
    size_t block = 0, used = 0;   // the next array not handed out yet
    int live = 0;
};

nodepool &pool()
{
    static nodepool *p = new nodepool;   // never destroyed: arrays outlive static destruction
    return *p;
}

void poison(octnode *nodes, size_t arrays)
{
#ifdef MORVELT_POISONING
    ASAN_POISON_MEMORY_REGION(nodes, arrays * 8 * sizeof(octnode));
#else
    (void)nodes;
    (void)arrays;
#endif
}

void unpoison(octnode *nodes)
{
#ifdef MORVELT_POISONING
    ASAN_UNPOISON_MEMORY_REGION(nodes, 8 * sizeof(octnode));
#else
    (void)nodes;
#endif
}

octnode *takearray()
{
    nodepool &p = pool();
    p.live++;
    octnode *nodes;
    if(!p.released.empty())
    {
        nodes = p.released.back();
        p.released.pop_back();
    }
    else
    {
        if(p.block < p.blocks.size() && p.used == blockarrays)
        {
            p.block++;
            p.used = 0;
        }
        if(p.block == p.blocks.size())
        {
            octnode *fresh = static_cast<octnode *>(
                ::operator new(sizeof(octnode) * 8 * blockarrays, std::align_val_t(arrayalignment)));
            poison(fresh, blockarrays);
            p.blocks.push_back(fresh);
        }
        nodes = p.blocks[p.block] + 8 * p.used++;
        // A tree being built takes the arrays that follow in turn, and the
        // block was most likely used before and is no longer cached: the
        // array a few turns ahead is fetched now, so that its lines are at
        // hand when they are written.
        if(p.used + prefetchahead <= blockarrays)
        {
            const char *ahead = reinterpret_cast<const char *>(nodes + 8 * prefetchahead);
            for(size_t line = 0; line < sizeof(octnode) * 8; line += arrayalignment) __builtin_prefetch(ahead + line, 1);
        }
    }
    unpoison(nodes);
    return nodes;
}

void givearray(octnode *nodes)
{
    nodepool &p = pool();
    poison(nodes, 1);
    if(--p.live > 0)
    {
        p.released.push_back(nodes);
        return;
    }
    p.released.clear();
    p.block = p.used = 0;
}
}

void clearchildren(octnode *nodes, unsigned int edgeword)
{
    for(int i = 0; i < 8; i++)
    {
        octnode &n = nodes[i];
        n.children = nullptr;
        setedges(n, edgeword);
        for(int face = 0; face < 6; face++) n.texture[face] = static_cast<unsigned short>(face + 2);
        n.material = MAT_AIR;
        n.visiblefaces = 0;
        n.flags = 0;
        n.va = nullptr;
        n.clipplanes = nullptr;
        n.surfaces = nullptr;
        n.normals = nullptr;
        n.entities = nullptr;
    }
}

octnode *reservechildren()
{
    nodearraycount++;
    return takearray();
}

octnode *allocchildren(unsigned int edgeword)
{
    octnode *nodes = reservechildren();
    clearchildren(nodes, edgeword);
    return nodes;
}

octnode *octreeroot = allocchildren(solidedges);

void discardnode(octnode &node)
{
    // most nodes own nothing but their children
    if(node.va || node.surfaces || node.normals || node.clipplanes || node.entities)
    {
        if(node.va)
        {
            freevertexarray(node.va);
            node.va = nullptr;
        }
        freesurfaces(node);
        freenormalbuffer(node);
        releaseclipplanes(node);
        detachnodeentities(node);
    }
    if(node.children)
    {
        octnode *children = node.children;
        for(int i = 0; i < 8; i++) discardnode(children[i]);
        node.children = nullptr;
        givearray(children);
        nodearraycount--;
    }
}

void freechildren(octnode *nodes)
{
    if(!nodes) return;
    // The whole tree's arrays go in one sweep: freed node by node, each
    // would be searched for in the world's array lists.
    if(nodes == octreeroot) freeallarrays();
    for(int i = 0; i < 8; i++) discardnode(nodes[i]);
    givearray(nodes);
    nodearraycount--;
}

int countnodes(const octnode &node)
{
    int count = 1;
    if(node.children)
    {
        for(int i = 0; i < 8; i++) count += countnodes(node.children[i]);
    }
    return count;
}

ivec3 childorigin(const ivec3 &parent, int childsize, int i)
{
    return ivec3{parent.x + ((i & 1) ? childsize : 0), parent.y + ((i & 2) ? childsize : 0),
                 parent.z + ((i & 4) ? childsize : 0)};
}

// A leaf reached by a lookup of positive size gets children: a shaped one
// keeps its shape as well as the split allows, an empty one passes its
// textures and material on.
static void subdivideleaf(octnode &node)
{
    if(!isempty(node))
    {
        if(!splitnode(node, true)) lookupexact = false;
        return;
    }
    node.children = allocchildren(emptyedges);
    for(int i = 0; i < 8; i++)
    {
        octnode &child = node.children[i];
        for(int face = 0; face < 6; face++) child.texture[face] = node.texture[face];
        child.material = node.material;
    }
}

octnode &findnode(int x, int y, int z, int size)
{
    lookupexact = true;
    octnode *array = octreeroot;
    ivec3 origin = {0, 0, 0};
    int s = worldheader.worldextent;
    long long wanted = llabs(static_cast<long long>(size));
    for(;;)
    {
        s /= 2;
        int i = 0;
        if(z >= origin.z + s) { i |= 4; origin.z += s; }
        if(y >= origin.y + s) { i |= 2; origin.y += s; }
        if(x >= origin.x + s) { i |= 1; origin.x += s; }
        octnode &node = array[i];
        if(wanted >= s || (!node.children && size <= 0))
        {
            lookuporigin = origin;
            lookupsize = s;
            return node;
        }
        if(!node.children) subdivideleaf(node);
        array = node.children;
    }
}

octnode &findneighbour(int x, int y, int z, int step, int size, int o)
{
    ivec3 p = {x, y, z};
    int d = o / 2;
    long long moved = static_cast<long long>(p[d]) + ((o & 1) ? step : -static_cast<long long>(step));
    if(moved > 0x7FFFFFFF) moved = 0x7FFFFFFF;
    if(moved < -0x7FFFFFFFLL - 1) moved = -0x7FFFFFFFLL - 1;
    p[d] = static_cast<int>(moved);
    return findnode(p.x, p.y, p.z, size);
}

int childoverlapmask(const ivec3 &o, int s, const ivec3 &bo, const ivec3 &bs)
{
    static const int upper[3] = {0xAA, 0xCC, 0xF0}, lower[3] = {0x55, 0x33, 0x0F};
    int mask = 0xFF;
    for(int d = 2; d >= 0; d--)
    {
        long long middle = static_cast<long long>(o[d]) + s;
        if(bo[d] >= middle) mask &= upper[d];
        if(middle >= static_cast<long long>(bo[d]) + bs[d]) mask &= lower[d];
    }
    return mask;
}

// Corner bits along x, y, z from the frame of dimension d.
static void framebits(int d, int a, int b, int c, int bits[3])
{
    bits[d] = c;
    bits[rdim(d)] = a;
    bits[cdim(d)] = b;
}

static int cornerbyte(const int bits[3], int axis)
{
    return axis * 4 + bits[rdim(axis)] + 2 * bits[cdim(axis)];
}

void getcorner(const octnode &node, int d, int a, int b, int c, int values[3])
{
    int bits[3];
    framebits(d, a, b, c, bits);
    for(int i = 0; i < 3; i++)
    {
        unsigned char e = node.edges[cornerbyte(bits, i)];
        values[i] = bits[i] ? edgeend(e) : edgestart(e);
    }
}

void setcorner(octnode &node, int d, int a, int b, int c, const int values[3])
{
    int bits[3];
    framebits(d, a, b, c, bits);
    for(int i = 0; i < 3; i++)
    {
        unsigned char &e = node.edges[cornerbyte(bits, i)];
        int v = values[i] & 0xF;
        e = static_cast<unsigned char>(bits[i] ? (e & 0x0F) | (v << 4) : (e & 0xF0) | v);
    }
}

static bool groupflat(const octnode &node, int axis)
{
    for(int i = 0; i < 4; i++)
    {
        unsigned char e = node.edges[axis * 4 + i];
        if(edgestart(e) != edgeend(e)) return false;
    }
    return true;
}

void emptyifflat(int axis, octnode &node)
{
    if(groupflat(node, axis)) setedges(node, emptyedges);
}

bool validshape(const octnode &node)
{
    clipplaneset shape;
    const ivec3 origin = {0, 0, 0};
    computeclipplanes(node, origin, 256, shape);
    for(int corner = 0; corner < 8; corner++)
    {
        vertexpos p = cornervertex(node, origin, 256, corner, false);
        vec3 point = {p.x / 2.0f, p.y / 2.0f, p.z / 2.0f};
        if(!pointinclipplanes(shape, point)) return false;
    }
    return true;
}

// A leaf that fails the word test becomes empty: a flat group empties it,
// and so does a bad edge byte (an emptied leaf has no bad byte left).
void validatenodes(octnode *array, int size)
{
    for(int i = 0; i < 8; i++)
    {
        octnode &node = array[i];
        if(node.children)
        {
            if(size > 4) validatenodes(node.children, size / 2);
            else
            {
                setedges(node, solidedges);
                discardnode(node);
            }
        }
        else if(!leafedgesvalid(node)) setedges(node, emptyedges);
    }
}

bool insideworld(const vec3 &p)
{
    float extent = static_cast<float>(worldheader.worldextent);
    return p.x >= 0 && p.x < extent && p.y >= 0 && p.y < extent && p.z >= 0 && p.z < extent;
}

static void printkvar()
{
    octnode &node = findnode(lookuporigin.x, lookuporigin.y, lookuporigin.z, 0);
    printconsole("= %p =", static_cast<void *>(&node));
    printconsole(" x  %.8x", node.edgewords[0]);
    printconsole(" y  %.8x", node.edgewords[1]);
    printconsole(" z  %.8x", node.edgewords[2]);
}
COMMAND(printkvar, "");
