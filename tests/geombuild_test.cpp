// The geometry build: triangle counts per level, vertex sharing, border sky,
// array bounds and parents, the 65536-vertex split, writeobj and the rebuild
// after an edit.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "engine/render/worldrender.h"
#include "engine/world/mapfile.h"
#include "support/scratchfolder.h"
#include "support/worldfixture.h"

namespace
{
    struct GeomBuild : worldtest
    {
        int savedlod = lodsize, savedmax = vakvarmax, savedmin = vakvarmin;

        void SetUp() override
        {
            worldtest::SetUp();
            newworld(1024, emptyedges);
        }
        void TearDown() override
        {
            lodsize = savedlod;
            vakvarmax = savedmax;
            vakvarmin = savedmin;
            newworld(1024, emptyedges);
            recalc();
            worldtest::TearDown();
        }
    };

    octnode &solidcube(int x, int y, int z, int size, int texture = 1)
    {
        octnode &n = findnode(x, y, z, size);
        setedges(n, solidedges);
        for(unsigned short &t : n.texture) t = static_cast<unsigned short>(texture);
        return n;
    }

    // Distinct vertices the textured faces use.
    int facevertices()
    {
        int n = 0;
        for(vertexarray *va : allarrays)
        {
            std::set<int> used(va->full.quadindices, va->full.quadindices + va->full.tris * 2);
            n += int(used.size());
        }
        return n;
    }

    int sumtris(bool lod)
    {
        int n = 0;
        for(vertexarray *va : allarrays) n += lod ? va->lod.tris : va->full.tris;
        return n;
    }

    // Every array lies in one 8192 block, only parentless arrays are roots,
    // every child names its parent, and every index addresses a vertex.
    void expectconsistentarrays()
    {
        std::set<vertexarray *> roots(rootarrays.begin(), rootarrays.end());
        EXPECT_EQ(int(roots.size()), rootarrays.length());
        for(vertexarray *va : allarrays)
        {
            for(int a = 0; a < 3; a++) EXPECT_EQ(va->origin[a] >> 13, (va->origin[a] + va->size - 1) >> 13);
            EXPECT_EQ(va->parent == nullptr, roots.count(va) == 1);
            for(vertexarray *c : va->children) EXPECT_EQ(c->parent, va);
            EXPECT_LE(va->vertcount, maxarrayvertices);
            for(const geometrylod *l : {&va->full, &va->lod})
            {
                for(int i = 0; i < l->tris * 2; i++) ASSERT_LT(l->quadindices[i], va->vertcount);
            }
        }
    }
}

TEST_F(GeomBuild, TrianglesPerLevelFollowLodsize)
{
    struct
    {
        int lodsize, size, full, lod;
    } cases[] = {
        {0, 64, 12, 12},     // no LOD pass: every face also goes to the LOD level
        {32, 64, 12, 12},
        // smaller than lodsize: the cube itself is full level only, the LOD
        // level holds the merged node of lodsize instead
        {32, 16, 12, -1},
        {128, 64, 12, -1},
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.lodsize);
        newworld(1024, emptyedges);
        lodsize = c.lodsize;
        solidcube(512, 512, 512, c.size);
        recalc();
        EXPECT_EQ(sumtris(false), c.full);
        EXPECT_EQ(worldtricount, c.full);
        if(c.lod >= 0)
        {
            EXPECT_EQ(sumtris(true), c.lod);
        }
        else
        {
            EXPECT_GT(sumtris(true), 0);
        }
        // the cube's 24 corners share 8 vertices (same normal, no lightmap);
        // border sky adds its own
        EXPECT_EQ(facevertices(), 8);
        expectconsistentarrays();
    }
}

// The LOD pass's progress counts the nodes of one pass: every build starts
// it again, so a second build's bar runs like the first and stays within
// the node count.
TEST_F(GeomBuild, EveryLodPassCountsItsNodesFromZero)
{
    lodsize = 32;
    solidcube(512, 512, 512, 8);
    solidcube(100, 700, 520, 4);
    recalc();
    int first = lodvisits;
    EXPECT_GT(first, 0);
    EXPECT_LE(first, nodearraycount);
    recalc();
    EXPECT_EQ(lodvisits, first);
}

TEST_F(GeomBuild, LightmapCoordinatesSplitSharedCorners)
{
    lodsize = 0;
    octnode &a = solidcube(512, 512, 512, 64);
    allocsurfaces(a);
    while(lightmappages.length() < 1) lightmappages.add(lightmappage{});
    for(int f = 0; f < 6; f++)
    {
        a.surfaces[f].lmid = 6;
        a.surfaces[f].x = static_cast<unsigned short>(f * 40);
        a.surfaces[f].w = a.surfaces[f].h = 4;
    }
    recalc();
    for(vertexarray *va : allarrays)
    {
        if(!va->full.tris) continue;
        ASSERT_EQ(va->full.batchcount, 1);
        EXPECT_EQ(va->full.batches[0].lightmap, 6);
    }
    // each face has its own lightmap place: no corner is shared
    EXPECT_EQ(facevertices(), 24);
    lightmappages.shrink(0);
}

TEST_F(GeomBuild, BorderSkyFacesInwardWithArea)
{
    lodsize = 0;
    recalc();
    ASSERT_GT(allarrays.length(), 0);
    int area = 0, faces = 0;
    for(vertexarray *va : allarrays)
    {
        area += int(va->borderskyarea);
        EXPECT_EQ(va->full.tris, 0);
        const geometrylod &l = va->full;
        faces += l.borderskycount / 4;
        for(int q = 0; q < l.borderskycount; q += 4)
        {
            int p[4][3];
            for(int k = 0; k < 4; k++) arrayvertexposition(*va, l.skyindices[q + k], p[k]);
            float e1[3], e2[3], centre[3], n[3];
            for(int a = 0; a < 3; a++)
            {
                e1[a] = float(p[1][a] - p[0][a]);
                e2[a] = float(p[2][a] - p[0][a]);
                centre[a] = (p[0][a] + p[2][a]) / 2.0f;
            }
            n[0] = e1[1] * e2[2] - e1[2] * e2[1];
            n[1] = e1[2] * e2[0] - e1[0] * e2[2];
            n[2] = e1[0] * e2[1] - e1[1] * e2[0];
            // the world's middle in the block's half units
            float inward = 0;
            for(int a = 0; a < 3; a++) inward += n[a] * (1024.0f - centre[a]);
            EXPECT_GT(inward, 0) << "face " << q / 4;
        }
    }
    // 8 empty octants of 512, each with three faces on the border
    EXPECT_EQ(faces, 24);
    EXPECT_EQ(area, 24 * (512 / 16) * (512 / 16));
    EXPECT_EQ(borderskyarea, area);
}

TEST_F(GeomBuild, SkyCountersStartFromZeroInEveryArray)
{
    lodsize = 0;
    solidcube(0, 0, 0, 64, 0);   // explicit sky in the first octant
    recalc();
    recalc();
    int explicitfaces = 0;
    for(vertexarray *va : allarrays) explicitfaces += int(va->explicitsky);
    EXPECT_EQ(explicitskycount, explicitfaces);
    EXPECT_EQ(explicitfaces, 3);   // the cube's faces toward the inside
}

TEST_F(GeomBuild, ArraysStayInsideTheirBlockAndRootsAreParentless)
{
    newworld(32768, emptyedges);
    lodsize = 0;
    vakvarmax = 64;
    vakvarmin = 0;
    for(int i = 0; i < 40; i++) solidcube(8000 + i * 16, 8100, 8150 + (i % 3) * 32, 8);
    solidcube(20000, 20000, 100, 256);   // the node at z 0: its bottom lies on the border
    recalc();
    expectconsistentarrays();
    EXPECT_EQ(worldtricount, 40 * 12 + 10);
    // a rebuild after an edit keeps the same geometry and relinks survivors
    int tris = worldtricount, arrays = vertexarraycount;
    selection sel = {};
    sel.origin = ivec3{8000, 8100, 8150};
    sel.size = ivec3{1, 1, 1};
    sel.grid = 8;
    rebuildafteredit(sel);
    expectconsistentarrays();
    EXPECT_EQ(worldtricount, tris);
    EXPECT_EQ(vertexarraycount, arrays);
}

// More vertices than 16-bit indices address in one collection: the node's
// children become arrays of their own, and no geometry is lost.
TEST_F(GeomBuild, CollectionsOverTheIndexRangeSplit)
{
    lodsize = 0;
    vakvarmax = 65536;
    vakvarmin = 65536;
    const int side = 200;
    int cubes = 0;
    for(int x = 0; x < side; x++)
    {
        for(int y = 0; y < side; y++)
        {
            if((x + y) & 1) continue;
            solidcube(16 + x, 16 + y, 16, 1);
            cubes++;
        }
    }
    recalc();
    expectconsistentarrays();
    long long vertices = 0;
    for(vertexarray *va : allarrays) vertices += va->vertcount;
    EXPECT_GT(vertices, maxarrayvertices);
    EXPECT_GT(vertexarraycount, 2);
    EXPECT_EQ(worldtricount, cubes * 12);
}

TEST_F(GeomBuild, WriteobjWritesFacesWithRelativeIndices)
{
    lodsize = 0;
    solidcube(512, 512, 512, 64);
    recalc();
    scratchfolder dir;
    std::string base = dir.path + "/level";
    writeobj(base.c_str());
    std::ifstream in(base + ".obj");
    ASSERT_TRUE(in.good());
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "# obj file of morvelt level");
    int vertices = 0, faces = 0, arraystart = 0;
    std::vector<std::array<int, 3>> positions;
    while(std::getline(in, line))
    {
        std::istringstream s(line);
        std::string kind;
        s >> kind;
        if(kind == "v")
        {
            std::array<int, 3> p;
            s >> p[0] >> p[1] >> p[2];
            positions.push_back(p);
            vertices++;
            continue;
        }
        ASSERT_EQ(kind, "f");
        faces++;
        int idx[4];
        for(int &i : idx) s >> i;
        // a cube face is flat on one axis
        bool flat = false;
        for(int a = 0; a < 3; a++)
        {
            bool same = true;
            for(int i : idx)
            {
                ASSERT_LT(i, 0);
                ASSERT_GE(int(positions.size()) + i, arraystart);
                same = same && positions[positions.size() + i][a] == positions[positions.size() + idx[0]][a];
            }
            flat = flat || same;
        }
        EXPECT_TRUE(flat) << line;
    }
    EXPECT_EQ(vertices, worldvertcount);
    EXPECT_EQ(faces, worldtricount / 2);
    EXPECT_EQ(faces, 6);

    // a file that cannot be opened is ignored, the arrays are rebuilt
    int arrays = vertexarraycount;
    writeobj((dir.path + "/missing/folder/level").c_str());
    EXPECT_EQ(vertexarraycount, arrays);
}

// For seeded random worlds of solid cubes, the built faces cover exactly the
// area of the visible faces, orientation by orientation.
TEST_F(GeomBuild, TrianglesCoverTheVisibleFacesOfRandomWorlds)
{
    lodsize = 0;
    for(unsigned seed : {1u, 7u, 42u})
    {
        SCOPED_TRACE(seed);
        newworld(1024, emptyedges);
        unsigned int state = seed;
        auto next = [&](int n) {
            state = state * 1664525u + 1013904223u;
            return int((state >> 8) % unsigned(n));
        };
        for(int k = 0; k < 60; k++)
        {
            int size = 8 << next(4);
            solidcube(next(1024 / size) * size, next(1024 / size) * size, next(1024 / size) * size, size);
        }
        // the visible faces, by the face rule over every leaf
        long long expected[6] = {};
        std::function<void(octnode *, ivec3, int)> walk = [&](octnode *array, ivec3 o, int s) {
            for(int i = 0; i < 8; i++)
            {
                octnode &n = array[i];
                ivec3 co = childorigin(o, s, i);
                if(n.children) walk(n.children, co, s / 2);
                else if(!isempty(n))
                {
                    for(int f = 0; f < 6; f++) if(isfacevisible(n, f, co, s)) expected[f] += (long long)s * s;
                }
            }
        };
        walk(octreeroot, ivec3{0, 0, 0}, 512);
        recalc();
        long long built[6] = {};
        for(vertexarray *va : allarrays)
        {
            const unsigned short *index = va->full.quadindices;
            for(int b = 0; b < va->full.batchcount; b++)
            {
                for(int a = 0; a < 3; a++)
                {
                    for(int q = 0; q < va->full.batches[b].counts[a]; q += 4, index += 4)
                    {
                        int p[4][3];
                        for(int k = 0; k < 4; k++) arrayvertexposition(*va, index[k], p[k]);
                        // twice the signed area along axis a, in half units
                        int u = (a + 1) % 3, v = (a + 2) % 3;
                        long long area2 = 0;
                        for(int k = 0; k < 4; k++)
                        {
                            const int *c = p[k], *d = p[(k + 1) & 3];
                            area2 += (long long)c[u] * d[v] - (long long)d[u] * c[v];
                        }
                        int side = area2 > 0 ? 1 : 0;
                        built[a * 2 + side] += (area2 < 0 ? -area2 : area2) / 8;   // half units squared / 2
                    }
                }
            }
        }
        // the winding tells the side; compare per axis pair and in total
        for(int a = 0; a < 3; a++) EXPECT_EQ(built[a * 2] + built[a * 2 + 1], expected[a * 2] + expected[a * 2 + 1]) << a;
        for(int a = 0; a < 3; a++)
        {
            bool matched = (built[a * 2] == expected[a * 2] && built[a * 2 + 1] == expected[a * 2 + 1]) ||
                           (built[a * 2] == expected[a * 2 + 1] && built[a * 2 + 1] == expected[a * 2]);
            EXPECT_TRUE(matched) << a;
        }
    }
}

// A face's edge that passes the corners of smaller faces beside it (in the
// same array or the next one) holds those corners as vertices too: no
// drawn edge of the floor has another floor vertex strictly inside it, the
// floor keeps its area, and the added vertices carry the lightmap
// coordinates interpolated along their edge.
TEST_F(GeomBuild, CornersOnAFacesEdgeAreVerticesOfThatFace)
{
    lodsize = 0;
    // the floor at z 512: one 512 leaf (its own root array) beside cubes
    // of 256 down to 32 along x 512 in the next root array, and a 64 cube
    // beside a 128 one in the same array, and a row of 64 cubes of 8 along
    // the big leaf's edge at y 512
    octnode &big = solidcube(0, 0, 0, 512);
    allocsurfaces(big);
    while(lightmappages.length() < 1) lightmappages.add(lightmappage{});
    const unsigned char texcoords[8] = {0, 0, 255, 0, 255, 255, 0, 255};
    for(int f = 0; f < 6; f++)
    {
        big.surfaces[f].lmid = 6;
        big.surfaces[f].x = big.surfaces[f].y = 0;
        big.surfaces[f].w = big.surfaces[f].h = 128;
        memcpy(big.surfaces[f].texcoords, texcoords, 8);
    }
    int y = 0;
    for(int size : {256, 128, 64, 32, 32})
    {
        solidcube(512, y, 512 - size, size);
        solidcube(512 + size, y, 512 - size, size);
        y += size;
    }
    solidcube(768, 640, 384, 128);
    solidcube(896, 640, 448, 64);
    solidcube(896, 704, 448, 64);
    for(int x = 0; x < 512; x += 8) solidcube(x, 512, 504, 8);
    recalc();
    expectconsistentarrays();

    struct polygon
    {
        std::vector<std::array<int, 3>> corners;
        std::vector<std::array<int, 2>> uv;
    };
    std::vector<polygon> floor;
    std::set<std::array<int, 3>> points;
    for(vertexarray *va : allarrays)
    {
        ASSERT_NE(va->vertices, nullptr);
        const worldvertex *verts = static_cast<const worldvertex *>(va->vertices);
        const unsigned short *index = va->full.quadindices;
        for(int b = 0; b < va->full.batchcount; b++)
        {
            for(int a = 0; a < 3; a++)
            {
                for(int q = 0; q < va->full.batches[b].counts[a]; q += 4, index += 4)
                {
                    polygon p;
                    for(int k = 0; k < 4; k++)
                    {
                        if(k && index[k] == index[k - 1]) continue;
                        int pos[3];
                        arrayvertexposition(*va, index[k], pos);
                        p.corners.push_back({pos[0], pos[1], pos[2]});
                        p.uv.push_back({verts[index[k]].u, verts[index[k]].v});
                    }
                    bool onfloor = a == 2;
                    for(const auto &c : p.corners) onfloor = onfloor && c[2] == 1024;
                    if(!onfloor) continue;
                    for(const auto &c : p.corners) points.insert(c);
                    floor.push_back(p);
                }
            }
        }
    }
    long long area2 = 0;
    for(const polygon &p : floor)
    {
        int n = int(p.corners.size());
        for(int k = 0; k < n; k++)
        {
            const auto &a = p.corners[k], &b = p.corners[(k + 1) % n];
            area2 += (long long)a[0] * b[1] - (long long)b[0] * a[1];
            for(const auto &c : points)
            {
                long long dx = b[0] - a[0], dy = b[1] - a[1], ex = c[0] - a[0], ey = c[1] - a[1];
                long long along = dx * ex + dy * ey, len = dx * dx + dy * dy;
                EXPECT_FALSE(dx * ey == dy * ex && along > 0 && along < len)
                    << "(" << c[0] << "," << c[1] << ") inside the edge (" << a[0] << "," << a[1] << ")-(" << b[0]
                    << "," << b[1] << ")";
            }
        }
    }
    // the big leaf's top and the cubes' tops, half units squared, doubled
    long long expected = 1024LL * 1024 + 2 * (512LL * 512 + 256 * 256 + 128 * 128 + 2 * 64 * 64) + 256 * 256 +
                         2 * 128 * 128 + 64 * 16 * 16;
    EXPECT_EQ((area2 < 0 ? -area2 : area2) / 2, expected);

    // every vertex of the big leaf's top (the only lit face) on x 512 lies
    // between the corners' lightmap coordinates, in proportion to how far
    // along it is
    int interpolated = 0;
    std::map<std::array<int, 3>, std::array<int, 2>> lit;
    for(const polygon &p : floor)
    {
        for(size_t k = 0; k < p.corners.size(); k++)
        {
            if(p.uv[k][0]) lit[p.corners[k]] = p.uv[k];
        }
    }
    ASSERT_EQ(lit.count({1024, 0, 1024}), 1u);
    ASSERT_EQ(lit.count({1024, 1024, 1024}), 1u);
    std::array<int, 2> from = lit[{1024, 0, 1024}], to = lit[{1024, 1024, 1024}];
    for(const auto &l : lit)
    {
        const auto &c = l.first;
        if(c[0] != 1024 || c[1] <= 0 || c[1] >= 1024) continue;
        EXPECT_NEAR(l.second[0], from[0] + (to[0] - from[0]) * c[1] / 1024.0, 1.0) << c[1];
        EXPECT_NEAR(l.second[1], from[1] + (to[1] - from[1]) * c[1] / 1024.0, 1.0) << c[1];
        interpolated++;
    }
    EXPECT_EQ(interpolated, 4);
    lightmappages.shrink(0);
}
