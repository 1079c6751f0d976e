// Vertex arrays: the packing of a finished collection into one allocation
// (header, both levels' lists, and the vertices unless a GL buffer holds
// them), their release with reparenting, the world totals and the texture
// preload after a map load.
#include "engine/render/worldrender.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

#include "command.h"
#include "engine/render/glext.h"
#include "engine/render/render.h"

// Collected geometry becomes vertex arrays here, and these lists and totals track the live ones.
// createvertexarray sizes both detail levels, allocates once, lets packelements fill the lists in
// sequence, then stores or uploads the vertices. The collectors must be complete before that call,
// and floatvtx must not change between packing an array and reading it. Release goes either array
// by array through freevertexarray, which repairs parent and child links, or in bulk through
// freeallarrays.
growarray<vertexarray *> allarrays;
growarray<vertexarray *> rootarrays;
int worldtricount = 0, worldvertcount = 0, vertexarraycount = 0;

void recalc();
// The stored vertex form changes the packed arrays: rebuild them.
VARIABLEHOOK(floatvtx, 0, 0, 1, recalc);

// Orders slots by shader, then by number of overrides, then by slot number, so batches sharing a
// shader end up side by side. With one shader, slot 9 without overrides comes before slot 3 with
// two. Zero is returned only for equal slots, and the lookups pass false so that sorting loads no
// textures.
int comparebatchslots(int slota, int slotb)
{
    if(slota == slotb) return 0;
    shaderdef *sa = slotshader(slota), *sb = slotshader(slotb);
    // std::less gives a total order even for unrelated pointers, which a plain < does not
    // guarantee.
    if(sa != sb) return std::less<shaderdef *>()(sa, sb) ? -1 : 1;
    int oa = fetchtextureslot(slota, false).overrides.length();
    int ob = fetchtextureslot(slotb, false).overrides.length();
    if(oa != ob) return oa < ob ? -1 : 1;
    return slota < slotb ? -1 : 1;
}

namespace
{
    // Rounds n up to a multiple of a: alignup(13, 8) is 20 / 8 * 8 = 16.
    size_t alignup(size_t n, size_t a) { return (n + a - 1) / a * a; }
    const size_t listalign = alignof(void *);

    // Bytes of one level's lists, padded so that the next list starts aligned.
    size_t levelbytes(const geometrycollector &c)
    {
        size_t n = size_t(c.batches.count()) * sizeof(texturebatch);
        // Two indices per triangle, because a quad counts as two triangles and has four indices:
        // 10 triangles need 20 shorts.
        n += (size_t(c.tris) * 2 + c.borderskyindices.length() + c.explicitskyindices.length()) * sizeof(unsigned short);
        n = alignup(n, listalign);
        n += size_t(c.matrects.length()) * sizeof(materialrect);
        return alignup(n, listalign);
    }

    // Writes one level at p and returns the aligned address for whatever follows. The layout is
    // batches, quad indices, border sky indices, explicit sky indices, padding, then material
    // rectangles. It must match levelbytes step for step, or the writes overrun the block; p has
    // to arrive aligned for the two roundings to agree.
    unsigned char *packelements(geometrycollector &c, geometrylod &level, unsigned char *p)
    {
        growarray<batchkey> keys;
        c.batches.enumerate([&](const batchkey &k, batchentry &) { keys.add(k); });
        // The lightmap is not compared, so batches of one slot are adjacent but in no fixed order
        // among themselves.
        std::sort(keys.begin(), keys.end(),
                  [](const batchkey &a, const batchkey &b) { return comparebatchslots(a.slot, b.slot) < 0; });

        level.batches = reinterpret_cast<texturebatch *>(p);
        level.quadindices = reinterpret_cast<unsigned short *>(p + sizeof(texturebatch) * size_t(keys.length()));
        level.skyindices = level.quadindices + size_t(c.tris) * 2;
        unsigned short *sky = level.skyindices;
        for(unsigned short i : c.borderskyindices) *sky++ = i;
        for(unsigned short i : c.explicitskyindices) *sky++ = i;
        level.borderskycount = c.borderskyindices.length();
        level.explicitskycount = c.explicitskyindices.length();
        p = reinterpret_cast<unsigned char *>(sky);
        p = reinterpret_cast<unsigned char *>(alignup(reinterpret_cast<size_t>(p), listalign));
        level.matrects = reinterpret_cast<materialrect *>(p);
        level.matrectcount = c.matrects.length();
        for(int i = 0; i < c.matrects.length(); i++) new(level.matrects + i) materialrect(c.matrects[i]);
        p += sizeof(materialrect) * size_t(c.matrects.length());

        // Indices are laid down batch by batch, and within a batch by axis 0, 1, 2. Only counts
        // are recorded here, so a start is the sum of the counts before it: after a first batch of
        // {4, 8, 0}, the second begins at index 12. The batches together must hold exactly tris *
        // 2 indices, or they would run into the sky indices.
        unsigned short *quad = level.quadindices;
        for(int b = 0; b < keys.length(); b++)
        {
            batchentry *e = c.batches.find(keys[b]);
            texturebatch &tb = level.batches[b];
            tb.slot = keys[b].slot;
            tb.lightmap = keys[b].lightmap;
            for(int a = 0; a < 3; a++)
            {
                tb.counts[a] = e->indices[a].length();
                for(unsigned short i : e->indices[a]) *quad++ = i;
            }
        }
        level.tris = c.tris;
        level.batchcount = keys.length();
        return reinterpret_cast<unsigned char *>(alignup(reinterpret_cast<size_t>(p), listalign));
    }

    void tofloat(const worldvertex &v, floatvertex &f)
    {
        f.x = v.x;
        f.y = v.y;
        f.z = v.z;
        f.u = v.u;
        f.v = v.v;
        memcpy(f.normal, v.normal, 3);
        f.pad = 0;
    }
}

vertexarray *createvertexarray(const ivec3 &origin, int size)
{
    geometrycollector &full = fullcollector;
    // Merging can shorten the rectangle list, so it has to come before levelbytes measures it.
    sortmaterialrects(full.matrects.data(), full.matrects.length());
    full.matrects.shrink(buildmaterialrects(full.matrects.data(), full.matrects.length()));

    int count = collectedvertices.length();
    // This flag decides both whether the block has room for vertices and where they are written,
    // so the two uses must agree.
    bool usebuffer = vbosupported && glready && count > 0;
    size_t vertexbytes = floatvtx ? sizeof(floatvertex) : sizeof(worldvertex);
    size_t header = alignup(sizeof(vertexarray), listalign);
    size_t total = header + levelbytes(full) + levelbytes(lodcollector);
    if(!usebuffer) total += vertexbytes * size_t(count);

    unsigned char *block = static_cast<unsigned char *>(malloc(total));
    if(!block) outofmemory();
    // The object is constructed inside the malloc block, so release takes an explicit destructor
    // call followed by free, never delete.
    vertexarray *va = new(block) vertexarray();
    unsigned char *p = packelements(full, va->full, block + header);
    p = packelements(lodcollector, va->lod, p);

    va->vertices = nullptr;
    va->buffer = 0;
    if(usebuffer)
    {
        glGenBuffersARB(1, &va->buffer);
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, va->buffer);
        if(floatvtx)
        {
            growarray<floatvertex> converted;
            for(const worldvertex &v : collectedvertices)
            {
                floatvertex f;
                tofloat(v, f);
                converted.add(f);
            }
            glBufferDataARB(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(sizeof(floatvertex) * size_t(count)), converted.data(),
                            GL_STATIC_DRAW_ARB);
        }
        else
        {
            glBufferDataARB(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(sizeof(worldvertex) * size_t(count)),
                            collectedvertices.data(), GL_STATIC_DRAW_ARB);
        }
        // While a buffer stays bound, GL reads vertex pointers as offsets into it, which would
        // break arrays drawn from client memory.
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    }
    else
    {
        // The vertices follow the second level's lists inside the same block and are freed with
        // it. With no vertices this points just past the lists and must not be read.
        va->vertices = p;
        if(floatvtx)
        {
            floatvertex *f = reinterpret_cast<floatvertex *>(p);
            for(int i = 0; i < count; i++) tofloat(collectedvertices[i], f[i]);
        }
        else if(count > 0)
        {
            memcpy(p, collectedvertices.data(), sizeof(worldvertex) * size_t(count));
        }
    }

    va->parent = nullptr;
    va->allocsize = static_cast<unsigned int>(total);
    va->origin = origin;
    va->size = size;
    va->frustum = 3;
    va->occluded = 0;
    va->query = nullptr;
    va->uselod = 0;
    va->distance = 0;
    va->nextvisible = nullptr;
    va->explicitsky = static_cast<unsigned int>(collectedexplicitsky);
    va->borderskyarea = static_cast<unsigned int>(collectedborderskyarea);
    va->vertcount = count;
    va->geommin = ivec3{0, 0, 0};
    // A maximum below the minimum on each axis makes the box empty.
    va->geommax = ivec3{-1, -1, -1};

    // Only the full level's triangles are counted, and freevertexarray subtracts the same figure.
    worldtricount += va->full.tris;
    worldvertcount += count;
    vertexarraycount++;
    allarrays.add(va);
    return va;
}

// Reads the block's own copy, so it must not be called for an array whose vertices went into a GL
// buffer, where va.vertices is null. The index is not checked, and float coordinates are truncated
// towards zero.
void arrayvertexposition(const vertexarray &va, int i, int out[3])
{
    if(floatvtx)
    {
        const floatvertex &f = static_cast<const floatvertex *>(va.vertices)[i];
        out[0] = int(f.x);
        out[1] = int(f.y);
        out[2] = int(f.z);
    }
    else
    {
        const worldvertex &v = static_cast<const worldvertex *>(va.vertices)[i];
        out[0] = v.x;
        out[1] = v.y;
        out[2] = v.z;
    }
}

static void removeall(growarray<vertexarray *> &list, vertexarray *va)
{
    // Walking downwards means a removal cannot make the loop skip an entry, so duplicates go too.
    for(int i = list.length() - 1; i >= 0; i--)
    {
        if(list[i] == va) list.remove(i);
    }
}

// Null is ignored. For a chain A, B, C, freeing B with reparent hangs C under A; without it C is
// left with no parent. Octree nodes are not touched, so the caller must clear the node's va, as
// freesubtreearrays does.
void freevertexarray(vertexarray *va, bool reparent)
{
    if(!va) return;
    if(vbosupported && glready && va->buffer) glDeleteBuffersARB(1, &va->buffer);
    vertexarraycount--;
    worldvertcount -= va->vertcount;
    worldtricount -= va->full.tris;
    removeall(allarrays, va);
    if(!va->parent) removeall(rootarrays, va);
    if(reparent)
    {
        if(va->parent) removeall(va->parent->children, va);
        for(vertexarray *child : va->children)
        {
            child->parent = va->parent;
            if(va->parent) va->parent->children.add(child);
        }
    }
    else
    {
        // Children that outlive this array must not point at freed memory.
        for(vertexarray *child : va->children) child->parent = nullptr;
        if(va->parent) removeall(va->parent->children, va);
    }
    va->~vertexarray();
    free(va);
}

// Expects a block of eight nodes. A node's array goes before those of its descendants; this works
// because freevertexarray nulls the children's parent pointers, so freeing them later does not
// reach back into released memory.
void freesubtreearrays(octnode *nodes)
{
    for(int i = 0; i < 8; i++)
    {
        if(nodes[i].va)
        {
            freevertexarray(nodes[i].va, false);
            nodes[i].va = nullptr;
        }
        if(nodes[i].children) freesubtreearrays(nodes[i].children);
    }
}

void preloadgeometrytextures()
{
    for(vertexarray *va : allarrays)
    {
        // Slots already loaded return at once, so a slot shared by many arrays is loaded on its
        // first visit.
        for(int i = 0; i < va->full.batchcount; i++) fetchtextureslot(va->full.batches[i].slot, true);
        for(int i = 0; i < va->lod.batchcount; i++) fetchtextureslot(va->lod.batches[i].slot, true);
    }
}

static void unlinkarrays(octnode *nodes)
{
    for(int i = 0; i < 8; i++)
    {
        nodes[i].va = nullptr;
        if(nodes[i].children) unlinkarrays(nodes[i].children);
    }
}

// Every array at once: the node links are cleared and the lists emptied in
// one go (freeing one by one would search the lists for each array).
void freeallarrays()
{
    unlinkarrays(octreeroot);
    // Parent and child links need no repair because the arrays they join are released together.
    // The loop takes its pointers from the list, which is emptied only afterwards.
    for(vertexarray *va : allarrays)
    {
        if(vbosupported && glready && va->buffer) glDeleteBuffersARB(1, &va->buffer);
        va->~vertexarray();
        free(va);
    }
    allarrays.shrink(0);
    rootarrays.shrink(0);
    worldtricount = worldvertcount = vertexarraycount = 0;
}
