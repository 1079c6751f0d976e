// Building and culling the world's vertex arrays on a large generated
// terrain: the build's faces per second against the same corners shared
// through std::unordered_map, the rebuild after a one-cell edit, the water
// grouping at 1,000 and 10,000 rects against the pairwise comparison, and
// the per-frame culling walk against the same work done flat: the frustum
// set up, every array tested, its distance taken and the visible ones sorted
// near to far. Prints figures only; asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "engine/render/render.h"
#include "engine/render/worldrender.h"
#include "engine/world/mapfile.h"

namespace
{
    using clock_ = std::chrono::steady_clock;

    double seconds(clock_::time_point since) { return std::chrono::duration<double>(clock_::now() - since).count(); }

    unsigned int lcg = 12345;
    // The fixed seed makes the terrain the same in every run. Heights and textures draw from one
    // sequence, so changing the order of the draws changes the whole terrain. The result lies in
    // 0..n-1.
    int randombelow_(int n)
    {
        lcg = lcg * 1664525u + 1013904223u;
        return static_cast<int>((lcg >> 8) % unsigned(n));
    }

    void buildterrain(int extent, int cell)
    {
        freechildren(octreeroot);
        octreeroot = allocchildren(emptyedges);
        worldheader.worldextent = extent;
        for(int x = 0; x < extent; x += cell)
        {
            for(int y = 0; y < extent; y += cell)
            {
                // Each column is a stack of 1 to 8 solid cells from the ground up: h = 3 with
                // 16-unit cells fills z = 0, 16 and 32. Varying heights expose side faces between
                // neighbouring columns, and the textures are numbered 1 to 4.
                int h = 1 + randombelow_(8);
                for(int z = 0; z < h * cell; z += cell)
                {
                    octnode &n = findnode(x, y, z, cell);
                    setedges(n, solidedges);
                    for(unsigned short &t : n.texture) t = static_cast<unsigned short>(1 + randombelow_(4));
                }
            }
        }
    }

    // The same visible corners, shared through a standard hash map.
    long long baselineshare(octnode *array, const ivec3 &o, int s, long long &faces)
    {
        // The map is shared by the whole recursion and emptied only by the outermost call, the
        // only one whose s is half the world extent. Results of the inner calls are ignored since
        // the outermost returns the final size. faces only accumulates, so the caller must start
        // it at 0.
        static std::unordered_map<unsigned long long, int> shared;
        if(s == worldheader.worldextent / 2) shared.clear();
        for(int i = 0; i < 8; i++)
        {
            octnode &n = array[i];
            ivec3 co = childorigin(o, s, i);
            if(n.children)
            {
                baselineshare(n.children, co, s / 2, faces);
                continue;
            }
            if(isempty(n)) continue;
            for(int f = 0; f < 6; f++)
            {
                if(!isfacevisible(n, f, co, s)) continue;
                faces++;
                for(int j = 0; j < 4; j++)
                {
                    vertexpos p = cornervertex(n, co, s, facecornerindex(n, f, j), false);
                    // 16 bits per axis, so the key is unique only while each coordinate stays
                    // below 65536.
                    unsigned long long key = p.x | (unsigned long long)p.y << 16 | (unsigned long long)p.z << 32;
                    // emplace leaves an existing entry alone, so each corner keeps the index of
                    // its first appearance: 0, 1, 2 and so on.
                    shared.emplace(key, int(shared.size()));
                }
            }
        }
        return (long long)shared.size();
    }

    // Counts pairs at the same z that share a stretch of edge, each pair once because j stays
    // below i. A rect spans height along x and width along y. Rects of 8 units at (0,0) and (8,0)
    // join; those at (0,0) and (8,8) touch only at a corner, fail the strict overlap test and do
    // not. The work is quadratic: 10,000 rects make 49,995,000 comparisons.
    int pairwisejoins(const std::vector<materialrect> &r)
    {
        int joins = 0;
        for(size_t i = 0; i < r.size(); i++)
        {
            for(size_t j = 0; j < i; j++)
            {
                const materialrect &a = r[i], &b = r[j];
                if(a.z != b.z) continue;
                if((a.x + a.height == b.x || b.x + b.height == a.x) && a.y < b.y + b.width && b.y < a.y + a.width) joins++;
                else if((a.y + a.width == b.y || b.y + b.width == a.y) && a.x < b.x + b.height && b.x < a.x + a.height)
                    joins++;
            }
        }
        return joins;
    }

    // Constant answers for the two callbacks of groupwaterrects, so that no light or depth lookup
    // enters its time.
    worldentity *nolight(const vec3 &) { return nullptr; }
    float nodepth(const vec3 &) { return 10; }
}

int main()
{
    lodsize = 0;
    buildterrain(2048, 16);

    auto t = clock_::now();
    recalc();
    double build = seconds(t);
    // Every face counts as two triangles.
    long long faces = worldtricount / 2;
    long long basefaces = 0;
    t = clock_::now();
    // The size must be half the extent given to buildterrain: it is the size of the root nodes,
    // and baselineshare recognises its outermost call by it.
    long long basevertices = baselineshare(octreeroot, ivec3{0, 0, 0}, 1024, basefaces);
    double base = seconds(t);
    printf("buildworldarrays: %lld faces, %d vertices, %d arrays: %.3f s, %.0f faces/s\n", faces, worldvertcount,
           vertexarraycount, build, faces / build);
    printf("  reference unordered_map sharing of the same corners: %lld faces, %lld vertices: %.3f s, %.0f faces/s\n",
           basefaces, basevertices, base, basefaces / base);

    // One 16-unit cell at the middle of the terrain. The geometry itself is left as it is, so all
    // the rebuilds work on the same world and their average is meaningful.
    selection sel = {};
    sel.origin = ivec3{1024, 1024, 0};
    sel.size = ivec3{1, 1, 1};
    sel.grid = 16;
    const int edits = 20;
    t = clock_::now();
    for(int i = 0; i < edits; i++) rebuildafteredit(sel);
    printf("rebuild after a one-cell edit: %.2f ms (goal under 16 ms); full build %.2f ms\n",
           seconds(t) * 1000 / edits, build * 1000);

    for(int n : {1000, 10000})
    {
        std::vector<materialrect> rects;
        // side becomes the smallest square that holds n rects: 32 for 1,000, with a last row of 8,
        // and 100 for 10,000. The rects lie edge to edge, so the full square of 10,000 has 2 x 100
        // x 99 = 19,800 joins.
        int side = 1;
        while(side * side < n) side++;
        for(int i = 0; i < n; i++)
        {
            materialrect r = {};
            r.x = (i % side) * 8;
            r.y = (i / side) * 8;
            r.z = 64;
            r.width = r.height = 8;
            r.material = MAT_WATER;
            r.orientation = 5;
            rects.push_back(r);
        }
        // Pointers are taken only once rects is complete, because its growth would move the
        // elements and leave earlier pointers dangling.
        std::vector<materialrect *> list;
        for(materialrect &r : rects) list.push_back(&r);
        t = clock_::now();
        groupwaterrects(list.data(), n, nolight, nodepth);
        double grouped = seconds(t);
        t = clock_::now();
        int joins = pairwisejoins(rects);
        double pairwise = seconds(t);
        printf("groupwatersurfaces %d rects: %.3f ms; reference pairwise comparison (%d joins): %.3f ms\n", n,
               grouped * 1000, joins, pairwise * 1000);
    }

    physbody camera = {};
    camera.position = vec3{1024, 1024, 200};
    viewcamera = &camera;
    localplayer = &camera;
    const int frames = 200;
    t = clock_::now();
    for(int i = 0; i < frames; i++)
    {
        // Turns the view by 7 degrees a frame, wrapping at 360 (frame 52 looks along 4). The flat
        // loop below repeats the same yaws, so both timings cover the same views.
        camera.yaw = float(i * 7 % 360);
        collectvisiblearrays(640, 480);
    }
    double cull = seconds(t) / frames;
    t = clock_::now();
    int outside = 0;
    std::vector<std::pair<int, vertexarray *>> sorted;
    for(int i = 0; i < frames; i++)
    {
        camera.yaw = float(i * 7 % 360);
        setupfrustum(640, 480, camera.yaw, camera.pitch, camera.position);
        sorted.clear();
        for(vertexarray *va : allarrays)
        {
            // A result of 3 is treated as entirely outside the view; anything else is kept for
            // sorting.
            if(boxvisibility(va->origin, va->size) == 3)
            {
                outside++;
                continue;
            }
            // Distances are cut to whole units, so 40.2 and 40.9 compare equal, and the stable
            // sort then keeps such arrays in the order of allarrays.
            sorted.emplace_back(int(arraydistance(*va, camera.position)), va);
        }
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const std::pair<int, vertexarray *> &a, const std::pair<int, vertexarray *> &b) {
                             return a.first < b.first;
                         });
    }
    double flat = seconds(t) / frames;
    printf("cullarrays per frame over %d arrays: %.1f us; reference, the same work flat (frustum set-up, every array "
           "tested, distances, visible ones sorted): %.1f us (%d outside)\n",
           vertexarraycount, cull * 1e6, flat * 1e6, outside / frames);
    return 0;
}
