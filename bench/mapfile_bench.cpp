// Map file speed, each side by side with zlib alone on the same bytes:
//   loading a large generated map  vs  inflating the file into memory
//   saving it (level 9)            vs  deflating its bytes at level 9
//   importing a 256 x 256 kvar map    (time per produced node)
// The previous world is released before each timed load. The compared
// figure is the reader's own part of a load (readmapworld: inflate, nodes,
// repair, up to closing the file), without the map start and the geometry
// rebuild that readmapfile runs after it. Prints figures only; asserts nothing.
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/world/mapstream.h"
#include "command.h"

namespace
{
enum { passes = 5 };

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

unsigned int seed = 1;
int random(int n)
{
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<unsigned>(n));
}

// Terrain of 4-unit columns over a 1024 x 1024 area with shaped tops,
// varied textures and some water, and two lightmap pages.
void generateworld()
{
    worldheader = {};
    memcpy(worldheader.magic, "OCTA", 4);
    worldheader.version = 19;
    worldheader.headersize = 196;
    worldheader.worldextent = 2048;
    worldheader.ambient = 25;
    worldheader.lerpsubdivsize = 4;
    freechildren(octreeroot);
    octreeroot = allocchildren(emptyedges);
    for(int x = 0; x < 1024; x += 4)
    {
        for(int y = 0; y < 1024; y += 4)
        {
            int height = 64 + ((x * 7 + y * 3) % 97) / 4 * 4 + random(3) * 4;
            octnode &top = findnode(x, y, height, 4);
            setedges(top, solidedges);
            for(int e = 8; e < 12; e++) top.edges[e] = static_cast<unsigned char>((4 + random(5)) << 4);
            for(int f = 0; f < 6; f++) top.texture[f] = static_cast<unsigned short>(random(200));
            octnode &below = findnode(x, y, height - 4, 4);
            setedges(below, solidedges);
            below.texture[5] = static_cast<unsigned short>(random(200));
            if(random(50) == 0) findnode(x, y, height + 4, 4).material = MAT_WATER;
        }
    }
    clearlightmaps();
    for(int p = 0; p < 2; p++)
    {
        lightmappage &page = lightmappages.add();
        page.type = 0;
        page.pixels = new unsigned char[lightmapbytes];
        for(int i = 0; i < lightmapbytes; i++) page.pixels[i] = static_cast<unsigned char>(128 + random(16));
    }
}

std::vector<unsigned char> inflatefile(const char *path)
{
    std::vector<unsigned char> data;
    gzFile f = gzopen(path, "rb");
    gzbuffer(f, 256 * 1024);
    unsigned char chunk[256 * 1024];
    int n;
    while((n = gzread(f, chunk, sizeof(chunk))) > 0) data.insert(data.end(), chunk, chunk + n);
    gzclose(f);
    return data;
}

void deflatefile(const char *path, const std::vector<unsigned char> &data)
{
    gzFile f = gzopen(path, "wb9");
    gzbuffer(f, 256 * 1024);
    gzwrite(f, data.data(), static_cast<unsigned>(data.size()));
    gzclose(f);
}

// The best of the passes; before each, prepare runs untimed.
template <class F, class P>
double best(F run, P prepare)
{
    double fastest = 1e30;
    for(int i = 0; i < passes; i++)
    {
        prepare();
        auto start = std::chrono::steady_clock::now();
        run();
        double s = seconds(start);
        if(s < fastest) fastest = s;
    }
    return fastest;
}

template <class F>
double best(F run)
{
    return best(run, [] {});
}

// Releasing the previous world is not the reader's work: it is done untimed.
void emptyworld()
{
    freechildren(octreeroot);
    octreeroot = allocchildren(solidedges);
    clearlightmaps();
}

// A 256 x 256 kvar map: rooms of varied heights, corner pieces and floor
// heightfields between solid walls, run-length coded.
void writekvar(const char *path)
{
    std::vector<unsigned char> s;
    auto u8 = [&](int v) { s.push_back(static_cast<unsigned char>(v)); };
    auto u32 = [&](int v) { for(int i = 0; i < 4; i++) u8((v >> (8 * i)) & 0xFF); };
    for(char c : {'K', 'V', 'A', 'R'}) u8(c);
    u32(5);
    u32(916);
    u32(8);
    u32(0);
    s.resize(s.size() + 128 + 768 + 64);
    for(int y = 0; y < 256; y++)
    {
        for(int x = 0; x < 256; x++)
        {
            bool wall = x % 32 == 0 || y % 32 == 0 || x == 255 || y == 255;
            if(wall)
            {
                u8(0);
                u8(1);
                u8(0);
                continue;
            }
            int type = (x % 32 == 1 && y % 32 == 1) ? 1 : ((x / 8 + y / 8) % 5 == 0 ? 2 : 4);
            int floor = (x / 32 + y / 32) % 4 * 2, ceil = floor + 8 + (x / 32) % 3 * 2;
            int values[] = {type, floor, ceil, 2, 3, 4, type == 2 ? (x * 3 + y) % 9 : 0, 2, 0};
            for(int v : values) u8(v);
        }
    }
    gzFile f = gzopen(path, "wb9");
    gzwrite(f, s.data(), static_cast<unsigned>(s.size()));
    gzclose(f);
}
}

int main(int argc, char **argv)
{
    // "load": only the load passes, many of them (for a profiler)
    bool loadonly = argc > 1 && strcmp(argv[1], "load") == 0;
    char folder[] = "/tmp/morvelt_map_bench_XXXXXX";
    if(!mkdtemp(folder) || chdir(folder) != 0) return 1;
    mkdir("packages", 0755);
    mkdir("packages/base", 0755);
    mkdir("packages/kvar", 0755);
    writevariable("savebak", 0);

    generateworld();
    int nodes = 0;
    for(int i = 0; i < 8; i++) nodes += countnodes(octreeroot[i]);
    writemapfile("bench", false);
    struct stat st;
    stat("packages/base/bench.ogz", &st);
    std::vector<unsigned char> raw = inflatefile("packages/base/bench.ogz");
    printf("generated map: %d nodes, %zu bytes inflated, %lld bytes in the file\n", nodes, raw.size(),
           static_cast<long long>(st.st_size));

    if(loadonly)
    {
        for(int i = 0; i < 20; i++)
        {
            emptyworld();
            readmapworld("bench", nullptr);
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return 0;
    }
    double load = best([] { readmapfile("bench"); }, emptyworld);
    double reader = best([] { readmapworld("bench", nullptr); }, emptyworld);
    double inflate = best([] { inflatefile("packages/base/bench.ogz"); });
    printf("%-34s %9.1f ms\n%-34s %9.1f ms\n%-34s %9.1f ms\n%-34s %9.2f (goal: at most 1.5)\n%-34s %9.2f\n",
           "whole load (readmapfile)", load * 1000, "reader's part (readmapworld)", reader * 1000,
           "inflate the file to memory (zlib)", inflate * 1000, "ratio, reader's part / inflate", reader / inflate,
           "ratio, whole load / inflate", load / inflate);

    double save = best([] { writemapfile("bench", false); });
    double deflate = best([&] { deflatefile("reference.gz", raw); });
    printf("%-34s %9.1f ms\n%-34s %9.1f ms\n%-34s %9.2f (goal: at most 1.1)\n", "save (writemapfile, level 9)",
           save * 1000, "deflate the same bytes, level 9", deflate * 1000, "ratio", save / deflate);

    writekvar("packages/kvar/bench.kgz");
    double import = best([] { importkvar("bench"); }, emptyworld);
    int produced = 0;
    for(int i = 0; i < 8; i++) produced += countnodes(octreeroot[i]);
    printf("%-34s %9.1f ms, %d nodes, %.1f ns per node\n", "import 256 x 256 kvar map", import * 1000, produced,
           import * 1e9 / produced);

    std::error_code failed;
    std::filesystem::remove_all(folder, failed);
    return failed ? 1 : 0;
}
