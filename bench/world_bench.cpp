// World speed and size: point and neighbour lookups on a tree of about a
// million leaves against a plain pointer chase down the same paths, smoothed
// normals of a large terrain against the same keys put into a hash table at
// load factor at most 1, and the memory of one node. Prints figures only;
// asserts nothing.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "engine/world/world.h"

namespace
{
    using clock_ = std::chrono::steady_clock;

    double seconds(clock_::time_point since) { return std::chrono::duration<double>(clock_::now() - since).count(); }

    unsigned int lcg = 12345;
    // Steps a linear congruential generator from a fixed seed, so each run gets the same tree and
    // the same points. The low bits of such a generator repeat quickly (the lowest three with
    // period 8), so the low 8 bits are dropped before the remainder is taken. The result lies in
    // 0..extent-1, and extent must not be 0.
    int randomcoordinate(int extent)
    {
        lcg = lcg * 1664525u + 1013904223u;
        return static_cast<int>((lcg >> 8) % unsigned(extent));
    }

    // Reads the second field of statm, a count of resident pages. Gives 0 when it cannot be read,
    // so the memory figure is then meaningless but the benchmark goes on.
    long residentbytes()
    {
        long pages = 0, resident = 0;
        FILE *f = fopen("/proc/self/statm", "r");
        if(!f) return 0;
        if(fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        fclose(f);
        return resident * 4096;
    }

    // Subdivides every node down to 16 units, and 3 in 8 of those to 8.
    void buildtree(octnode *array, int size, long &leaves)
    {
        for(int i = 0; i < 8; i++)
        {
            octnode &n = array[i];
            // The random draw happens only at size 16, and size 8 always stops the recursion. For
            // an extent of 1024 there are 64 x 64 x 64 = 262,144 nodes of 16 units; about 98,304
            // of them split into 8, giving roughly 163,840 + 786,432 = 950,000 leaves.
            bool deeper = size > 16 || (size == 16 && randomcoordinate(8) < 3);
            if(!deeper)
            {
                leaves++;
                continue;
            }
            n.children = allocchildren(emptyedges);
            buildtree(n.children, size / 2, leaves);
        }
    }

    // The reference: straight down the tree by the point's bits.
    const octnode *chase(int x, int y, int z, int extent)
    {
        // s is the size of the nodes being chosen from, and its bit in each coordinate picks the
        // half: x gives index bit 0, y bit 1, z bit 2. With extent 1024, x = 700 has bit 512 set
        // (upper half), bit 256 clear, bit 128 set. The extent must be a power of two, and higher
        // bits are ignored, so x = 1024 would wrap round to 0.
        int s = extent / 2;
        const octnode *n = &octreeroot[((x & s) ? 1 : 0) | ((y & s) ? 2 : 0) | ((z & s) ? 4 : 0)];
        while(n->children)
        {
            s /= 2;
            n = &n->children[((x & s) ? 1 : 0) | ((y & s) ? 2 : 0) | ((z & s) ? 4 : 0)];
        }
        return n;
    }

    struct keyhash
    {
        size_t operator()(const unsigned long long &k) const { return std::hash<unsigned long long>()(k); }
    };

    // The reference for the normals: the same walk and corner keys, put into a
    // hash table kept at load factor at most 1.
    void referencekeys(const octnode &n, const ivec3 &origin, int size, std::unordered_map<unsigned long long, int, keyhash> &keys)
    {
        if(n.children)
        {
            for(int i = 0; i < 8; i++) referencekeys(n.children[i], childorigin(origin, size / 2, i), size / 2, keys);
            return;
        }
        if(isempty(n)) return;
        vertexpos pos[8];
        bool visible[6];
        int uses[8];
        usedcornervertices(n, origin, size, pos, visible, uses, false);
        for(int f = 0; f < 6; f++)
        {
            if(!visible[f]) continue;
            for(int j = 0; j < 4; j++)
            {
                const vertexpos &p = pos[facecornerindex(n, f, j)];
                unsigned long long key = 0;
                // Packs the three coordinates into 21 bits each (2097152 is 2 to the 21st), which
                // keeps keys distinct while every sum stays below that. In this 1024-unit world
                // the masked origin is 0, so the key is made from p alone.
                for(int i = 0; i < 3; i++) key = key * 2097152ULL + static_cast<unsigned long long>((origin[i] & -8192) * 2 + p[i]);
                // A corner shared by several faces lands on one entry, so the table's size is the
                // number of distinct corners; the counts themselves are not read.
                keys[key]++;
            }
        }
    }
}

int main()
{
    const int extent = 1024;
    printf("world benchmark\n\n");

    // Lookups.
    long before = residentbytes();
    freechildren(octreeroot);
    worldheader.worldextent = extent;
    octreeroot = allocchildren(emptyedges);
    long leaves = 0;
    // octreeroot is an array of eight nodes rather than a single one, so the size passed is that
    // of an octant, half the extent.
    buildtree(octreeroot, extent / 2, leaves);
    long after = residentbytes();
    long nodes = 8L * nodearraycount;
    printf("tree: %ld leaves, %ld nodes in %d arrays\n", leaves, nodes, nodearraycount);
    printf("memory per node: %zu bytes (record), %.1f bytes measured (resident growth / nodes); reference: the fields alone %zu bytes\n",
           sizeof(octnode), nodes ? double(after - before) / double(nodes) : 0.0,
           sizeof(octnode *) * 6 + 12 + 12 + 3);

    const int lookups = 2000000;
    std::vector<int> points(3 * lookups);
    // Points and directions are drawn before any timing starts, which keeps the generator out of
    // the figures and gives each search the same inputs.
    for(int &c : points) c = randomcoordinate(extent);
    std::vector<int> orients(lookups);
    for(int &o : orients) o = randomcoordinate(6);

    // The first pass only warms the caches; the second is the one printed. Folding every returned
    // address into sink, and testing it at the end of the pass, keeps the compiler from dropping
    // the lookups as unused.
    for(int pass = 0; pass < 2; pass++)
    {
        uintptr_t sink = 0;
        clock_::time_point start = clock_::now();
        for(int i = 0; i < lookups; i++) sink ^= reinterpret_cast<uintptr_t>(&findnode(points[3 * i], points[3 * i + 1], points[3 * i + 2], 0));
        double findtime = seconds(start);
        start = clock_::now();
        for(int i = 0; i < lookups; i++) sink ^= reinterpret_cast<uintptr_t>(chase(points[3 * i], points[3 * i + 1], points[3 * i + 2], extent));
        double chasetime = seconds(start);
        start = clock_::now();
        for(int i = 0; i < lookups; i++)
        {
            sink ^= reinterpret_cast<uintptr_t>(&findneighbour(points[3 * i], points[3 * i + 1], points[3 * i + 2], 8, 0, orients[i]));
        }
        double neighbourtime = seconds(start);
        start = clock_::now();
        for(int i = 0; i < lookups; i++)
        {
            // Moves the point 8 units along the axis orient / 2, upwards when the low bit is set:
            // 5 means +8 in z, 2 means -8 in y. The clamp matters because chase looks at bits
            // only: x = 3 moved to -5 would otherwise land at the far side of the world instead of
            // at 0.
            int p[3] = {points[3 * i], points[3 * i + 1], points[3 * i + 2]};
            int d = orients[i] / 2;
            p[d] += (orients[i] & 1) ? 8 : -8;
            if(p[d] < 0) p[d] = 0;
            if(p[d] >= extent) p[d] = extent - 1;
            sink ^= reinterpret_cast<uintptr_t>(chase(p[0], p[1], p[2], extent));
        }
        double neighbourchase = seconds(start);
        if(pass == 1)
        {
            printf("findnode (size 0):       %6.1f ns per lookup   reference pointer chase %6.1f ns\n", findtime * 1e9 / lookups,
                   chasetime * 1e9 / lookups);
            printf("findneighbour (step 8):  %6.1f ns per lookup   reference pointer chase %6.1f ns\n",
                   neighbourtime * 1e9 / lookups, neighbourchase * 1e9 / lookups);
        }
        if(sink == 1) printf(" ");
    }

    // Normals of a terrain: 128 x 128 columns of 8 units with a smooth height.
    freechildren(octreeroot);
    octreeroot = allocchildren(emptyedges);
    // The sum stays within 1..7, so the surface always lies inside one 8-unit cell. Adding 0.5
    // before the truncation rounds to nearest, which works because the value is positive.
    auto height = [](int x, int y) {
        double h = 4 + 3 * std::sin(x * 0.02) * std::cos(y * 0.03);
        return int(h + 0.5);
    };
    for(int x = 0; x < extent; x += 8)
    {
        for(int y = 0; y < extent; y += 8)
        {
            octnode &n = findnode(x, y, 8, 8);
            setedges(n, solidedges);
            for(int c = 0; c < 4; c++)
            {
                // The bits of c pick the cell's corner in x and y. Adjacent columns evaluate
                // height at the same shared coordinates, so their tops meet: corner cx = 1 of
                // column x is corner cx = 0 of column x + 8. The height goes into the upper four
                // bits with the lower four zero, so 5 is stored as 80.
                int cx = c & 1, cy = c >> 1;
                n.edges[8 + c] = static_cast<unsigned char>(height(x + 8 * cx, y + 8 * cy) << 4);
            }
        }
    }
    validatenodes(octreeroot, extent / 2);
    // With lerpsubdiv 0 the table holds exactly the corner keys the
    // reference stores; the default adds the points along the edges.
    for(int subdiv : {0, 2})
    {
        lerpsubdiv = subdiv;
        double best = 1e9, reference = 1e9;
        int entries = 0;
        size_t keys = 0;
        for(int pass = 0; pass < 3; pass++)
        {
            // Clearing comes before the clock starts, so it is not counted. The reference table is
            // new in every pass as well, so its time includes growing from empty.
            clearnormals();
            clock_::time_point start = clock_::now();
            computenormals();
            double t = seconds(start);
            if(t < best) best = t;
            entries = normalcount();
            std::unordered_map<unsigned long long, int, keyhash> table;
            table.max_load_factor(1);
            start = clock_::now();
            for(int i = 0; i < 8; i++) referencekeys(octreeroot[i], childorigin(ivec3{0, 0, 0}, extent / 2, i), extent / 2, table);
            t = seconds(start);
            if(t < reference) reference = t;
            keys = table.size();
        }
        printf("computenormals, lerpsubdiv %d: %6d entries in %6.1f ms (%4.0f ns per entry)   reference: %zu corner keys, "
               "same walk, hash table at load factor <= 1: %6.1f ms (%4.0f ns per key)\n",
               subdiv, entries, best * 1e3, best * 1e9 / (entries ? entries : 1), keys, reference * 1e3,
               reference * 1e9 / double(keys ? keys : 1));
    }
    lerpsubdiv = 2;
    clearnormals();
    freechildren(octreeroot);
    octreeroot = allocchildren(solidedges);
    worldheader.worldextent = 0;
    return 0;
}
