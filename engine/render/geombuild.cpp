// Geometry building: the walk that decides which octree nodes own a vertex
// array, the collection of a subtree's visible faces into a full and a LOD
// level with shared vertices, sky and material faces, the build of the
// arrays an edit dropped, and the commands and variables around it (recalc,
// remip, writeobj).
#include "engine/render/worldrender.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "command.h"
#include "console.h"
#include "engine/render/render.h"
#include "engine/world/mapfile.h"

growarray<worldvertex> collectedvertices;
geometrycollector fullcollector, lodcollector;
int collectedexplicitsky = 0, collectedborderskyarea = 0;
geometrystat geometrystats[32];
int borderskyarea = 0, explicitskycount = 0;

namespace
{
    // Heads of the chains of shared vertices, by position hash. The table
    // starts small (most arrays hold a few hundred vertices, and a small
    // table stays in cache) and doubles while the collection outgrows it.
    enum { minhashbits = 10, maxhashbits = 18 };
    int hashbits = 0;
    growarray<int> vertexhash;
    growarray<int> vertexchain;
    int progresscount = 0;

    // The position's 48 bits mixed by one multiplication, the top bits
    // taken: grid-aligned corners spread evenly over the heads. (The hash
    // only picks a chain; a position is stored once whatever its chain.)
    unsigned int positionhash(short x, short y, short z)
    {
        unsigned long long key = (unsigned long long)(unsigned short)x |
                                 (unsigned long long)(unsigned short)y << 16 |
                                 (unsigned long long)(unsigned short)z << 32;
        return unsigned((key * 0x9E3779B97F4A7C15ull) >> (64 - hashbits));
    }

    // A table of 2^bits empty heads, the collected vertices chained into it.
    void sizevertexhash(int bits)
    {
        hashbits = bits;
        vertexhash.shrink(0);
        for(int i = 0; i < 1 << bits; i++) vertexhash.add(-1);
        for(int i = 0; i < collectedvertices.length(); i++)
        {
            const worldvertex &w = collectedvertices[i];
            unsigned int h = positionhash(w.x, w.y, w.z);
            vertexchain[i] = vertexhash[h];
            vertexhash[h] = i;
        }
    }

    int findvertex(const vertexpos &p, short u, short v, const unsigned char normal[3])
    {
        if(!hashbits) sizevertexhash(minhashbits);
        short x = short(p.x), y = short(p.y), z = short(p.z);
        unsigned int h = positionhash(x, y, z);
        for(int i = vertexhash[h]; i >= 0; i = vertexchain[i])
        {
            const worldvertex &w = collectedvertices[i];
            if(w.x == x && w.y == y && w.z == z && w.u == u && w.v == v && memcmp(w.normal, normal, 3) == 0)
                return i;
        }
        worldvertex w;
        w.x = x;
        w.y = y;
        w.z = z;
        w.u = u;
        w.v = v;
        memcpy(w.normal, normal, 3);
        w.pad = 0;
        collectedvertices.add(w);
        vertexchain.add(vertexhash[h]);
        vertexhash[h] = collectedvertices.length() - 1;
        if(hashbits < maxhashbits && collectedvertices.length() > 2 << hashbits) sizevertexhash(hashbits + 1);
        return collectedvertices.length() - 1;
    }

    ivec3 boundsmin, boundsmax;

    // childorigin, here where the walks call it for every node.
    inline ivec3 childat(const ivec3 &o, int childsize, int i)
    {
        return ivec3{o.x + ((i & 1) ? childsize : 0), o.y + ((i & 2) ? childsize : 0),
                     o.z + ((i & 4) ? childsize : 0)};
    }

    // An empty table has no chains to clear: small arrays skip the 1024
    // buckets.
    void clearbatches()
    {
        for(geometrycollector *c : {&fullcollector, &lodcollector})
        {
            if(c->batches.count()) c->batches.clear();
        }
    }

    void resetcollector(geometrycollector &c)
    {
        c.tris = 0;
        c.matrects.shrink(0);
        c.borderskyindices.shrink(0);
        c.explicitskyindices.shrink(0);
    }

    // Every array starts from an empty collection: the sky counters and the
    // lists of the last array never carry over into the next.
    void resetcollection()
    {
        // Only the heads of the collected vertices are in use: clearing
        // them is cheaper than the whole table for every small array. A
        // table grown for a large array goes back to the small size.
        if(hashbits == minhashbits)
        {
            for(const worldvertex &w : collectedvertices) vertexhash[positionhash(w.x, w.y, w.z)] = -1;
        }
        collectedvertices.shrink(0);
        vertexchain.shrink(0);
        if(hashbits > minhashbits) sizevertexhash(minhashbits);
        collectedborderskyarea = 0;
        collectedexplicitsky = 0;
        resetcollector(fullcollector);
        resetcollector(lodcollector);
        clearbatches();
    }

    int lightmapidcount() { return lightmappages.length() + 6; }

    // The list a face's indices go to: the explicit sky list for slot 0,
    // else its batch's list of the face axis; looked up once a face.
    growarray<unsigned short> &indexlist(geometrycollector &c, int slot, int lightmap, int axis)
    {
        if(slot == 0) return c.explicitskyindices;
        return c.batches.access(batchkey{slot, lightmap}).indices[axis];
    }

    void buildnodegeometry(octnode &node, const ivec3 &o, int s, int depth, bool lodonly)
    {
        releaseclipplanes(node);
        node.visiblefaces = 0;
        bool tolod = s >= lodsize;
        // The index of each corner the faces share when they carry no
        // lightmap coordinate and no normal of their own: the vertex
        // findvertex would give for it again.
        int cornerindex[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
        for(int i = 0; i < 6; i++)
        {
            if(!isfacevisible(node, i, o, s, MAT_AIR, lodonly)) continue;
            int axis = i / 2;
            // the same rule as visiblefacemask, which collision reads
            if(faceonboundary(node, i)) node.visiblefaces |= 1 << i;
            geometrystats[depth].faces++;

            int t = node.texture[i];
            if(t)
            {
                if(!lodonly) fullcollector.tris += 2;
                if(tolod) lodcollector.tris += 2;
            }
            else if(!lodonly) collectedexplicitsky++;

            const facesurface *surface = node.surfaces ? &node.surfaces[i] : nullptr;
            int lightmap = surface && surface->lmid < lightmapidcount() ? surface->lmid : 0;
            growarray<unsigned short> *fulllist = lodonly ? nullptr : &indexlist(fullcollector, t, lightmap, axis);
            growarray<unsigned short> *lodlist = tolod ? &indexlist(lodcollector, t, lightmap, axis) : nullptr;
            bool plain = !node.normals && !(surface && surface->lmid > 5);
            for(int j = 0; j < 4; j++)
            {
                int corner = facecornerindex(node, i, j);
                if(plain && cornerindex[corner] >= 0)
                {
                    unsigned short index = static_cast<unsigned short>(cornerindex[corner]);
                    if(fulllist) fulllist->add(index);
                    if(lodlist) lodlist->add(index);
                    continue;
                }
                vertexpos p = cornervertex(node, o, s, corner, false);
                short u = 0, v = 0;
                if(surface && surface->lmid > 5)
                {
                    int tu = surface->texcoords[j * 2], tv = surface->texcoords[j * 2 + 1];
                    u = short(int((surface->x + (surface->w - 1) * tu / 255.0f + 0.5f) * 32767.0f / 512.0f));
                    v = short(int((surface->y + (surface->h - 1) * tv / 255.0f + 0.5f) * 32767.0f / 512.0f));
                }
                static const unsigned char flatnormal[3] = {128, 128, 128};
                const unsigned char *normal = node.normals ? node.normals->normals[i][j] : flatnormal;
                int found = findvertex(p, u, v, normal);
                if(plain) cornerindex[corner] = found;
                unsigned short index = static_cast<unsigned short>(found);
                if(fulllist) fulllist->add(index);
                if(lodlist) lodlist->add(index);
            }
        }
    }

    void addborderskyfaces(const octnode &node, const ivec3 &o, int s)
    {
        if(issolid(node)) return;
        int faces[6];
        int n = worldborderfaces(node, o, s, faces);
        if(n <= 0) return;
        collectedborderskyarea += n * (s / 16) * (s / 16);
        static const unsigned char flatnormal[3] = {128, 128, 128};
        for(int k = 0; k < n; k++)
        {
            int f = faces[k];
            int c = faceconvexity(node, f) < 0 ? 1 : 0;
            for(int j = 0; j < 4; j++)
            {
                int corner = facecorners[f][(c - j - 1) & 3];
                vertexpos p = cornervertex(node, o, s, corner, true);
                int index = findvertex(p, 0, 0, flatnormal);
                fullcollector.borderskyindices.add(static_cast<unsigned short>(index));
            }
        }
    }

    void collectsubtree(octnode &node, const ivec3 &o, int s, int depth)
    {
        if(node.va) return;
        if(depth < 32) geometrystats[depth].size = s;
        int statdepth = depth < 32 ? depth : 31;
        bool lodonly = false;
        if(node.children)
        {
            geometrystats[statdepth].nodes++;
            for(int i = 0; i < 8; i++) collectsubtree(node.children[i], childat(o, s / 2, i), s / 2, depth + 1);
            if(s != lodsize) return;
            lodonly = true;
        }
        else addborderskyfaces(node, o, s);

        if(!isempty(node))
        {
            buildnodegeometry(node, o, s, statdepth, lodonly);
            for(int a = 0; a < 3; a++)
            {
                if(o[a] < boundsmin[a]) boundsmin[a] = o[a];
                if(o[a] + s > boundsmax[a]) boundsmax[a] = o[a] + s;
            }
        }
        if(lodonly) return;
        if(node.material != MAT_AIR)
        {
            for(int i = 0; i < 6; i++)
            {
                int m = materialfacevisible(node, i, o, s);
                if(!m) continue;
                materialrect r;
                r.x = o.x;
                r.y = o.y;
                r.z = o.z;
                if(i & 1) r.coord(i / 2) += s;
                r.width = r.height = s;
                r.material = static_cast<unsigned char>(node.material + (m == 2 ? 5 : 0));
                r.orientation = static_cast<unsigned char>(i);
                r.depth = 0;
                r.light = nullptr;
                fullcollector.matrects.add(r);
            }
        }
        geometrystats[statdepth].leafs++;
    }

    void adoptsurvivors(vertexarray *owner, int from, const ivec3 &o, int s);

    // Collects one subtree into one array. A collection that would need more
    // vertices than 16-bit indices address is dropped and the node's children
    // are built as arrays of their own instead.
    void buildsubtreearray(octnode &node, const ivec3 &o, int s, int depth)
    {
        resetcollection();
        boundsmin = ivec3{o.x + s, o.y + s, o.z + s};
        boundsmax = o;
        collectsubtree(node, o, s, depth);
        if(collectedvertices.length() > maxarrayvertices && node.children)
        {
            resetcollection();
            // The arrays that survived below this node are already listed in
            // rootarrays; each new child array adopts those in its box.
            const int from = 0;
            for(int i = 0; i < 8; i++)
            {
                octnode &child = node.children[i];
                if(child.va) continue;
                ivec3 co = childorigin(o, s / 2, i);
                buildsubtreearray(child, co, s / 2, depth + 1);
                if(child.va)
                {
                    adoptsurvivors(child.va, from, co, s / 2);
                    rootarrays.add(child.va);
                }
            }
            return;
        }
        if(!collectedvertices.empty())
        {
            vertexarray *va = createvertexarray(o, s);
            node.va = va;
            va->geommin = boundsmin;
            va->geommax = boundsmax;
        }
        clearbatches();
    }

    bool insidebox(const ivec3 &p, const ivec3 &o, int s)
    {
        return p.x >= o.x && p.x < o.x + s && p.y >= o.y && p.y < o.y + s && p.z >= o.z && p.z < o.z + s;
    }

    // Moves the parentless arrays of rootarrays from position from on that
    // lie in the box under owner.
    void adoptsurvivors(vertexarray *owner, int from, const ivec3 &o, int s)
    {
        for(int k = rootarrays.length() - 1; k >= from; k--)
        {
            vertexarray *va = rootarrays[k];
            if(va == owner || !insidebox(va->origin, o, s)) continue;
            rootarrays.remove(k);
            va->parent = owner;
            owner->children.add(va);
        }
    }

    void showprogressstep(const char *text)
    {
        if((progresscount & 2047) == 0)
        {
            drawprogress(float(progresscount + 1) / float(nodearraycount > 0 ? nodearraycount : 1), text, 0, nullptr);
        }
        progresscount++;
    }

    int choosearraybounds(octnode *array, const ivec3 &o, int s, int depth)
    {
        showprogressstep("recalculating geometry...");
        int pending = 0;
        int cap = worldheader.worldextent / 2 < maxarrayblock ? worldheader.worldextent / 2 : maxarrayblock;
        for(int i = 0; i < 8; i++)
        {
            octnode &child = array[i];
            ivec3 co = childat(o, s, i);
            int remembered = rootarrays.length();
            int h;
            if(child.va)
            {
                rootarrays.add(child.va);
                continue;
            }
            if(child.children) h = choosearraybounds(child.children, co, s / 2, depth + 1);
            else if(!isempty(child)) h = 1;
            else
            {
                int faces[6];
                h = worldborderfaces(child, co, s, faces) > 0 ? 1 : 0;
            }
            bool build = h > vakvarmax || (h >= vakvarmin && s == vakvarsize) || (h > 0 && s == cap);
            if(!build)
            {
                pending += h;
                continue;
            }
            buildsubtreearray(child, co, s, depth);
            if(child.va)
            {
                vertexarray *va = child.va;
                while(rootarrays.length() > remembered)
                {
                    vertexarray *survivor = rootarrays.pop();
                    if(survivor == va) continue;
                    survivor->parent = va;
                    va->children.add(survivor);
                }
                rootarrays.add(va);
            }
        }
        return pending;
    }
}

VARIABLE(loddistance, 0, 2000, 100000);
VARIABLEHOOK(vakvarmax, 64, 2048, 65536, recalc);
VARIABLEHOOK(vakvarsize, 128, 128, 8192, recalc);
VARIABLEHOOK(vakvarmin, 0, 128, 65536, recalc);
VARIABLE(showcstats, 0, 0, 1);

void buildworldarrays()
{
    int extent = worldheader.worldextent;
    if(extent <= 0) return;
    if(lodsize)
    {
        progresscount = 0;
        lodvisits = 0;
        for(int i = 0; i < 8; i++)
        {
            octnode &octant = octreeroot[i];
            if(!octant.children || octant.va) continue;
            if((progresscount & 2047) == 0)
            {
                drawprogress(float(progresscount + 1) / float(nodearraycount > 0 ? nodearraycount : 1),
                             "generating LOD...", 0, nullptr);
            }
            progresscount++;
            for(int c = 0; c < 8; c++) generatelod(octant.children[c], extent / 4);
            if(lodsize >= extent / 2)
            {
                octant.material = MAT_AIR;
                bool any = false;
                for(int c = 0; c < 8; c++) any = any || !isempty(octant.children[c]);
                if(any) mergelodnode(octant);
                else setedges(octant, emptyedges);
            }
        }
    }
    progresscount = 0;
    rootarrays.shrink(0);
    choosearraybounds(octreeroot, ivec3{0, 0, 0}, extent / 2, 0);

    // The totals of the largest worlds pass what an int holds; the frame only
    // compares them, so they stop at the largest value.
    long long area = 0, sky = 0;
    for(vertexarray *va : allarrays)
    {
        area += va->borderskyarea;
        sky += va->explicitsky;
    }
    borderskyarea = int(area < INT_MAX ? area : INT_MAX);
    explicitskycount = int(sky < INT_MAX ? sky : INT_MAX);
    groupwatersurfaces();
}


void recalc()
{
    drawprogress(0, "clearing VBOs...", 0, nullptr);
    freeallarrays();
    memset(geometrystats, 0, sizeof(geometrystats));
    clearqueryowners();
    buildworldarrays();
    if(showcstats)
    {
        for(int d = 0; d < 32 && geometrystats[d].size; d++)
        {
            const geometrystat &g = geometrystats[d];
            printconsole("%d: %d faces, %d leafs, %d nodes", g.size, g.faces, g.leafs, g.nodes);
        }
    }
}
COMMAND(recalc, "");

void preloadtextures()
{
    preloadgeometrytextures();
}

static void remipcommand()
{
    remip();
}
COMMANDNAMED("remip", remipcommand, "");

void writeobj(const char *name)
{
    unsigned char savedvbo = vbosupported;
    vbosupported = 0;
    recalc();
    fixedstring path;
    formatfixed(path, "%s.obj", name);
    FILE *f = fopen(nativepath(path), "w");
    if(f)
    {
        fprintf(f, "# obj file of morvelt level\n");
        for(vertexarray *va : allarrays)
        {
            if(!va->vertices) continue;
            for(int i = 0; i < va->vertcount; i++)
            {
                int p[3];
                arrayvertexposition(*va, i, p);
                fprintf(f, "v %d %d %d\n", p[0], p[1], p[2]);
            }
            const geometrylod &level = va->uselod ? va->lod : va->full;
            const unsigned short *index = level.quadindices;
            for(int b = 0; b < level.batchcount; b++)
            {
                for(int a = 0; a < 3; a++)
                {
                    for(int q = 0; q < level.batches[b].counts[a] / 4; q++, index += 4)
                    {
                        fprintf(f, "f");
                        for(int k = 3; k >= 0; k--) fprintf(f, " %d", int(index[k]) - va->vertcount);
                        fprintf(f, "\n");
                    }
                }
            }
        }
        fclose(f);
    }
    vbosupported = savedvbo;
    recalc();
}
COMMAND(writeobj, "s");
