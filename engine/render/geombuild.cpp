// Geometry building: the walk that decides which octree nodes own a vertex
// array, the collection of a subtree's visible faces into a full and a LOD
// level with shared vertices, sky and material faces, the build of the
// arrays an edit dropped, and the commands and variables around it (recalc,
// remip, writeobj).
#include "engine/render/worldrender.h"

#include <algorithm>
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

    // Absolute corner positions in half units (the block offset added back),
    // so the corners of nodes in different 8192 blocks compare.
    ivec3 absolutecorner(const vertexpos &p, const ivec3 &o)
    {
        return ivec3{2 * (o.x & ~(maxarrayblock - 1)) + p.x, 2 * (o.y & ~(maxarrayblock - 1)) + p.y,
                     2 * (o.z & ~(maxarrayblock - 1)) + p.z};
    }

    // The corners of the visible faces of every other leaf that touches the
    // closed box [lo, hi]: the points that can lie on the edges of a face
    // of the node of that box. A solid leaf at least as large as the node
    // only has corners at multiples of its size, none strictly inside one
    // of the node's edges, and is passed over.
    growarray<ivec3> neighbourcorners;

    // The children arrays the walks are inside of, outermost (the root)
    // first: the search for a node's neighbours starts from the innermost
    // one whose box holds the node's box strictly inside, which holds every
    // leaf that touches it.
    struct enclosing
    {
        octnode *children;
        ivec3 origin;
        int childsize;
    };
    growarray<enclosing> enclosingarrays;

    struct enclosingscope
    {
        enclosingscope(octnode *children, const ivec3 &o, int childsize)
        {
            enclosingarrays.add(enclosing{children, o, childsize});
        }
        ~enclosingscope() { enclosingarrays.pop(); }
        enclosingscope(const enclosingscope &) = delete;
        enclosingscope &operator=(const enclosingscope &) = delete;
    };

    void gatherneighbourcorners(octnode *array, const ivec3 &o, int s, const octnode &self, const ivec3 &lo,
                                const ivec3 &hi, int selfsize)
    {
        // the children of each half the box touches, axis by axis
        int lowhigh[3];
        for(int a = 0; a < 3; a++) lowhigh[a] = (lo[a] <= o[a] + s ? 1 : 0) | (hi[a] >= o[a] + s ? 2 : 0);
        for(int i = 0; i < 8; i++)
        {
            if(!(lowhigh[0] & (i & 1 ? 2 : 1)) || !(lowhigh[1] & (i & 2 ? 2 : 1)) || !(lowhigh[2] & (i & 4 ? 2 : 1)))
                continue;
            ivec3 co = childat(o, s, i);
            octnode &c = array[i];
            if(&c == &self) continue;
            if(c.children)
            {
                gatherneighbourcorners(c.children, co, s / 2, self, lo, hi, selfsize);
                continue;
            }
            if(isempty(c) || (s >= selfsize && issolid(c))) continue;
            vertexpos positions[8];
            bool visible[6];
            int uses[8];
            usedcornervertices(c, co, s, positions, visible, uses, false);
            for(int k = 0; k < 8; k++)
            {
                if(uses[k]) neighbourcorners.add(absolutecorner(positions[k], co));
            }
        }
    }

    // A point of a face's polygon: absolute half units; for a point added
    // on an edge, the edge (corner j to j + 1) and how far along it (the
    // dot product with the edge), for a corner edge -1.
    struct cornerpoint
    {
        long long p[3];
        long long along;
        int edge;
        unsigned short index;
    };

    void cross(const long long a[3], const long long b[3], long long out[3])
    {
        out[0] = a[1] * b[2] - a[2] * b[1];
        out[1] = a[2] * b[0] - a[0] * b[2];
        out[2] = a[0] * b[1] - a[1] * b[0];
    }

    bool collinear(const long long a[3], const long long b[3], const long long c[3])
    {
        long long u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]}, n[3];
        cross(u, v, n);
        return n[0] == 0 && n[1] == 0 && n[2] == 0;
    }

    // The four corners of a face (in drawing order) when they lie in one
    // plane and bound a convex polygon: false otherwise.
    bool planarconvex(const ivec3 c[4])
    {
        long long n[3] = {0, 0, 0};
        for(int j = 0; j < 4; j++)
        {
            // Newell's normal: exact in integers, whatever corners coincide
            const ivec3 &a = c[j], &b = c[(j + 1) & 3];
            n[0] += (long long)(a.y - b.y) * (a.z + b.z);
            n[1] += (long long)(a.z - b.z) * (a.x + b.x);
            n[2] += (long long)(a.x - b.x) * (a.y + b.y);
        }
        if(!n[0] && !n[1] && !n[2]) return false;
        for(int j = 1; j < 4; j++)
        {
            long long d = n[0] * (c[j].x - c[0].x) + n[1] * (c[j].y - c[0].y) + n[2] * (c[j].z - c[0].z);
            if(d) return false;
        }
        for(int j = 0; j < 4; j++)
        {
            const ivec3 &a = c[(j + 3) & 3], &b = c[j], &d = c[(j + 1) & 3];
            long long u[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, v[3] = {d.x - b.x, d.y - b.y, d.z - b.z}, k[3];
            cross(u, v, k);
            if(k[0] * n[0] + k[1] * n[1] + k[2] * n[2] < 0) return false;
        }
        return true;
    }

    // The polygon of the face being built, and the triangles cut from it
    // (three positions in it each).
    growarray<cornerpoint> facepoints;
    growarray<int> facetriangles;

    bool degenerate(const cornerpoint &a, const cornerpoint &b, const cornerpoint &c)
    {
        return collinear(a.p, b.p, c.p);
    }

    // Cuts the convex polygon of facepoints (its sides may carry extra points)
    // into triangles that have every piece of its sides as an edge: a strip
    // from the corner at start that runs along both sides of the polygon at
    // once, each triangle taking the next piece of one of them, as long as
    // what is left still bends at a corner (else its straight pieces would
    // be left without a triangle). False when the polygon cannot be cut so
    // from start.
    bool stripfrom(int start)
    {
        int n = facepoints.length();
        facetriangles.shrink(0);
        auto at = [&](int i) -> const cornerpoint & { return facepoints[(i % n + n) % n]; };
        // the corners where the polygon bends
        int bends[4], nbends = 0;
        for(int i = 0; i < n && nbends < 4; i++)
        {
            if(facepoints[i].edge < 0 && !degenerate(at(i - 1), at(i), at(i + 1))) bends[nbends++] = i;
        }
        // whether a bend lies strictly between positions a < b (counted on
        // from start, so up to start + n)
        auto bendbetween = [&](int a, int b) {
            for(int k = 0; k < nbends; k++)
            {
                for(int c = bends[k]; c < b; c += n)
                {
                    if(c > a) return true;
                }
            }
            return false;
        };
        if(degenerate(at(start - 1), at(start), at(start + 1))) return false;
        facetriangles.add(start);
        facetriangles.add(start + 1);
        facetriangles.add(start - 1);
        int l = start + 1, r = start - 1 + n;
        if(l + 1 < r && !bendbetween(l, r)) return false;
        while(l + 1 < r)
        {
            bool forward = !degenerate(at(l), at(l + 1), at(r)) && (l + 2 == r || bendbetween(l + 1, r));
            bool backward = !degenerate(at(l), at(r - 1), at(r)) && (l + 2 == r || bendbetween(l, r - 1));
            if(!forward && !backward) return false;
            // the side that has moved on less goes next, keeping the
            // triangles even
            if(forward && (!backward || l - start <= start + n - r))
            {
                facetriangles.add(l);
                facetriangles.add(l + 1);
                facetriangles.add(r);
                l++;
            }
            else
            {
                facetriangles.add(l);
                facetriangles.add(r - 1);
                facetriangles.add(r);
                r--;
            }
        }
        for(int &i : facetriangles) i = (i % n + n) % n;
        return true;
    }

    // The triangles go out as quads: two neighbouring triangles of the cut
    // as one quad where no three of its corners are in line (either
    // diagonal then keeps every piece of the sides as an edge), any other
    // one alone with its last corner twice, which draws that triangle
    // whichever diagonal splits it. Returns the number of quads.
    int emittriangles(int start, growarray<unsigned short> *fulllist, growarray<unsigned short> *lodlist)
    {
        int n = facepoints.length(), quads = 0;
        int count = facetriangles.length() / 3;
        for(int k = 0; k < count; k++)
        {
            int q[4] = {facetriangles[3 * k], facetriangles[3 * k + 1], facetriangles[3 * k + 2],
                        facetriangles[3 * k + 2]};
            if(k + 1 < count)
            {
                // the corner of the next triangle that this one lacks
                int other = -1, shared = 0;
                for(int m = 0; m < 3; m++)
                {
                    int v = facetriangles[3 * (k + 1) + m];
                    if(v == q[0] || v == q[1] || v == q[2]) shared++;
                    else other = v;
                }
                if(shared == 2)
                {
                    int p[4] = {q[0], q[1], q[2], other};
                    // in the polygon's order, counted from the strip's start
                    std::sort(p, p + 4, [&](int x, int y) { return (x - start + n) % n < (y - start + n) % n; });
                    bool inline3 = false;
                    for(int m = 0; m < 4 && !inline3; m++)
                        inline3 = degenerate(facepoints[p[m]], facepoints[p[(m + 1) & 3]], facepoints[p[(m + 2) & 3]]);
                    if(!inline3)
                    {
                        memcpy(q, p, sizeof(q));
                        k++;
                    }
                }
            }
            for(growarray<unsigned short> *list : {fulllist, lodlist})
            {
                if(!list) continue;
                for(int m = 0; m < 4; m++) list->add(facepoints[q[m]].index);
            }
            quads++;
        }
        return quads;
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
        // Corners of smaller or shaped neighbours that lie on an edge of a
        // face (a T-junction) become vertices of that face too, so both
        // sides of the edge are drawn to the same points and no pixel
        // slips between them. Gathered once, at the first visible face.
        bool gathered = lodonly;
        neighbourcorners.shrink(0);
        for(int i = 0; i < 6; i++)
        {
            if(!isfacevisible(node, i, o, s, MAT_AIR, lodonly)) continue;
            int axis = i / 2;
            // the same rule as visiblefacemask, which collision reads
            if(faceonboundary(node, i)) node.visiblefaces |= 1 << i;
            geometrystats[depth].faces++;
            if(!gathered)
            {
                gathered = true;
                ivec3 hi{o.x + s, o.y + s, o.z + s};
                enclosing from{octreeroot, ivec3{0, 0, 0}, worldheader.worldextent / 2};
                for(int k = enclosingarrays.length() - 1; k >= 0; k--)
                {
                    const enclosing &e = enclosingarrays[k];
                    int size = 2 * e.childsize;
                    if(o.x > e.origin.x && o.y > e.origin.y && o.z > e.origin.z && hi.x < e.origin.x + size &&
                       hi.y < e.origin.y + size && hi.z < e.origin.z + size)
                    {
                        from = e;
                        break;
                    }
                }
                gatherneighbourcorners(from.children, from.origin, from.childsize, node, o, hi, s);
            }

            int t = node.texture[i];
            const facesurface *surface = node.surfaces ? &node.surfaces[i] : nullptr;
            int lightmap = surface && surface->lmid < lightmapidcount() ? surface->lmid : 0;
            growarray<unsigned short> *fulllist = lodonly ? nullptr : &indexlist(fullcollector, t, lightmap, axis);
            growarray<unsigned short> *lodlist = tolod ? &indexlist(lodcollector, t, lightmap, axis) : nullptr;
            bool plain = !node.normals && !(surface && surface->lmid > 5);
            static const unsigned char flatnormal[3] = {128, 128, 128};
            vertexpos positions[4];
            short us[4] = {0, 0, 0, 0}, vs[4] = {0, 0, 0, 0};
            const unsigned char *normals[4];
            unsigned short indices[4];
            for(int j = 0; j < 4; j++)
            {
                int corner = facecornerindex(node, i, j);
                positions[j] = cornervertex(node, o, s, corner, false);
                normals[j] = node.normals ? node.normals->normals[i][j] : flatnormal;
                if(plain && cornerindex[corner] >= 0)
                {
                    indices[j] = static_cast<unsigned short>(cornerindex[corner]);
                    continue;
                }
                if(surface && surface->lmid > 5)
                {
                    int tu = surface->texcoords[j * 2], tv = surface->texcoords[j * 2 + 1];
                    us[j] = short(int((surface->x + (surface->w - 1) * tu / 255.0f + 0.5f) * 32767.0f / 512.0f));
                    vs[j] = short(int((surface->y + (surface->h - 1) * tv / 255.0f + 0.5f) * 32767.0f / 512.0f));
                }
                int found = findvertex(positions[j], us[j], vs[j], normals[j]);
                if(plain) cornerindex[corner] = found;
                indices[j] = static_cast<unsigned short>(found);
            }

            // The polygon: each corner followed by the neighbours' corners
            // strictly inside its edge to the next, in order along it.
            facepoints.shrink(0);
            int extra = 0;
            ivec3 absolute[4];
            for(int j = 0; j < 4; j++) absolute[j] = absolutecorner(positions[j], o);
            for(int j = 0; j < 4 && !lodonly && !neighbourcorners.empty(); j++)
            {
                const ivec3 &a = absolute[j], &b = absolute[(j + 1) & 3];
                if(j == 0 || !(a == absolute[j - 1])) facepoints.add(cornerpoint{{a.x, a.y, a.z}, 0, -1, indices[j]});
                long long d[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
                long long len = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
                if(!len) continue;
                int first = facepoints.length();
                for(const ivec3 &q : neighbourcorners)
                {
                    long long e[3] = {q.x - a.x, q.y - a.y, q.z - a.z}, k[3];
                    long long along = e[0] * d[0] + e[1] * d[1] + e[2] * d[2];
                    if(along <= 0 || along >= len) continue;
                    cross(d, e, k);
                    if(k[0] || k[1] || k[2]) continue;
                    facepoints.add(cornerpoint{{q.x, q.y, q.z}, along, j, 0});
                }
                std::sort(facepoints.begin() + first, facepoints.end(),
                          [](const cornerpoint &x, const cornerpoint &y) { return x.along < y.along; });
                // a corner that several neighbours share is one point
                int kept = first;
                for(int m = first; m < facepoints.length(); m++)
                {
                    if(kept > first && facepoints[kept - 1].along == facepoints[m].along) continue;
                    facepoints[kept++] = facepoints[m];
                }
                facepoints.shrink(kept);
                extra += kept - first;
            }
            if(extra && facepoints.length() > 1 && facepoints[0].edge < 0 &&
               facepoints.last().edge < 0 && facepoints[0].p[0] == facepoints.last().p[0] &&
               facepoints[0].p[1] == facepoints.last().p[1] && facepoints[0].p[2] == facepoints.last().p[2])
                facepoints.pop();

            int quads = 1, start = 0;
            bool cut = false;
            if(extra && planarconvex(absolute))
            {
                for(start = 0; start < facepoints.length(); start++)
                {
                    if(facepoints[start].edge < 0 && stripfrom(start))
                    {
                        cut = true;
                        break;
                    }
                }
            }
            if(cut)
            {
                // the extra vertices take the lightmap coordinates and the
                // normal interpolated between their edge's two corners
                for(cornerpoint &c : facepoints)
                {
                    if(c.edge < 0) continue;
                    int j = c.edge, nj = (j + 1) & 3;
                    const ivec3 &a = absolute[j], &b = absolute[nj];
                    long long len = (long long)(b.x - a.x) * (b.x - a.x) + (long long)(b.y - a.y) * (b.y - a.y) +
                                    (long long)(b.z - a.z) * (b.z - a.z);
                    auto lerp = [&](int from, int to) {
                        long long step = (long long)(to - from) * c.along * 2;
                        return from + int((step + (step >= 0 ? len : -len)) / (2 * len));
                    };
                    vertexpos p;
                    p.x = static_cast<unsigned short>(positions[j].x + (c.p[0] - a.x));
                    p.y = static_cast<unsigned short>(positions[j].y + (c.p[1] - a.y));
                    p.z = static_cast<unsigned short>(positions[j].z + (c.p[2] - a.z));
                    unsigned char normal[3];
                    for(int k = 0; k < 3; k++) normal[k] = static_cast<unsigned char>(lerp(normals[j][k], normals[nj][k]));
                    c.index = static_cast<unsigned short>(findvertex(p, short(lerp(us[j], us[nj])), short(lerp(vs[j], vs[nj])), normal));
                }
                quads = emittriangles(start, fulllist, lodlist);
            }
            else
            {
                for(int j = 0; j < 4; j++)
                {
                    if(fulllist) fulllist->add(indices[j]);
                    if(lodlist) lodlist->add(indices[j]);
                }
            }
            // each list entry of four indices counts as two triangles
            if(t)
            {
                if(!lodonly) fullcollector.tris += 2 * quads;
                if(tolod) lodcollector.tris += 2 * quads;
            }
            else if(!lodonly) collectedexplicitsky++;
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
            enclosingscope inside(node.children, o, s / 2);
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
            enclosingscope inside(node.children, o, s / 2);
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
        enclosingscope inside(array, o, s);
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
