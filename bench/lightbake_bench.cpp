// Lightmap bakes of a generated room at each calclight quality: the wall
// time of the bake beside the time of the bake's own shadow rays cast alone
// (recorded in a bake of the same quality, then cast again in the same order
// with the same modes; best of three turns each), the share of the bake that
// is the baker's own work, and the lumels stored per second. Then the clip-plane cache's hit rate during each
// bake beside the rate an unbounded cache gets on the same lookups.
//
//   lightbake_bench
#include "tests/support/nullgame.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/world/mapfile.h"
#include "engine/world/physics.h"
#include "command.h"
#include "igame.h"

namespace {

struct benchentities : listentities
{
    benchentities() { dropheight = 4; }
};

// The unbounded cache the 1000-record ring is measured against: a node once
// looked up stays until it is released, keyed by the node as the ring is.
// It sees every lookup and release while it watches; calclight's rebuild of
// the world's geometry releases every leaf, so both caches start each bake
// empty of the floor's leaves.
std::unordered_set<const octnode *> unbounded;
long long unboundedhits = 0, unboundedmisses = 0;

void watchcache(const octnode &node, bool released)
{
    if(released) unbounded.erase(&node);
    else if(unbounded.insert(&node).second) unboundedmisses++;
    else unboundedhits++;
}

void runbake(int quality)
{
    std::string command = "calclight " + std::to_string(quality);
    runscript(command.c_str());
}

double percent(long long part, long long whole) { return whole ? 100.0 * part / whole : 0; }

double seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The bumped square of the floor and its cells.
const int bumplow = 128, bumphigh = 896, bumpcell = 16;

// The height of the floor's bumps above z 512 at (x, y), in units.
float bumpheight(float x, float y) { return 7 + 5 * std::sin(x * 0.03f) * std::cos(y * 0.025f); }

// A floor at z 512 under open space, bumped over the middle by 16-unit cells
// whose corners follow bumpheight (partly filled leaves, so the shadow rays
// use the clip-plane cache, more of them than the cache holds), 16-unit
// pillars 48 units high on a grid among them, and four coloured lights of
// radius 300 between the pillars.
void buildroom(benchentities &module)
{
    freechildren(octreeroot);
    octreeroot = allocchildren(emptyedges);
    worldheader.worldextent = 1024;
    worldheader.lodsize = 0;
    for(int i = 0; i < 4; i++) setedges(octreeroot[i], solidedges);
    auto pillar = [](int v) { return v >= 320 && v < 704 && (v - 320) % 96 == 0; };
    for(int x = bumplow; x < bumphigh; x += bumpcell)
        for(int y = bumplow; y < bumphigh; y += bumpcell)
        {
            octnode &n = findnode(x, y, 512, bumpcell);
            setedges(n, solidedges);
            if(pillar(x) && pillar(y)) continue;
            // a corner's height in eighths of the cell, as the z edges hold it
            for(int c = 0; c < 4; c++)
            {
                float height = bumpheight(float(x + bumpcell * (c & 1)), float(y + bumpcell * (c >> 1)));
                int eighths = int(height * 8 / bumpcell + 0.5f);
                n.edges[8 + c] = static_cast<unsigned char>(eighths << 4);
            }
        }
    for(int x = 320; x < 704; x += 96)
        for(int y = 320; y < 704; y += 96)
            for(int z = 528; z < 560; z += 16) setedges(findnode(x, y, z, 16), solidedges);
    validatenodes(octreeroot, worldheader.worldextent / 2);
    updatevisiblefaces(octreeroot, ivec3{0, 0, 0}, 512);
    const float lights[4][3] = {{400, 400, 600}, {640, 400, 580}, {400, 640, 620}, {640, 640, 590}};
    const short colours[4][3] = {{255, 200, 150}, {100, 180, 255}, {255, 255, 255}, {200, 60, 60}};
    for(int i = 0; i < 4; i++)
    {
        worldentity *e = module.allocentity();
        e->x = lights[i][0];
        e->y = lights[i][1];
        e->z = lights[i][2];
        e->type = ENT_LIGHT;
        e->attr1 = 300;
        e->attr2 = colours[i][0];
        e->attr3 = colours[i][1];
        e->attr4 = colours[i][2];
        module.ents.add(e);
    }
}

// The shadow rays of one bake, in the order the baker cast them.
struct shadowray
{
    vec3 from, dir;
    float reach;
    int mode;
};
std::vector<shadowray> recorded;

void recordray(const vec3 &from, const vec3 &dir, float reach, int mode) { recorded.push_back({from, dir, reach, mode}); }

// The bake's own rays cast again alone; the seconds they take.
double raysalone()
{
    volatile float sink = 0;
    double start = seconds();
    for(const shadowray &r : recorded) sink = sink + castray(r.from, r.dir, r.reach, r.mode, 0, nullptr);
    return seconds() - start;
}

} // namespace

int main()
{
    benchentities module;
    gameentities = &module;
    buildroom(module);
    std::printf("lightmap bake of a room with 4 lights (pillars on a bumped floor)\n");
    std::printf("%8s %10s %12s %12s %10s %14s\n", "quality", "bake s", "rays", "rays alone s", "own work", "lumels/s");
    for(int quality = -2; quality <= 2; quality++)
    {
        // The bake's rays recorded first, outside the timing; then timed
        // bakes and casts of the recorded rays take turns, best of three
        // each, so that a change of load moves both alike.
        recorded.clear();
        lightraywatch = recordray;
        runbake(quality);
        lightraywatch = nullptr;
        double bake = 1e30, alone = 1e30;
        long long rays = 0;
        for(int round = 0; round < 3; round++)
        {
            long long raysbefore = lightraycount;
            double start = seconds();
            runbake(quality);
            bake = std::min(bake, seconds() - start);
            rays = lightraycount - raysbefore;
            alone = std::min(alone, recorded.empty() ? 0 : raysalone());
        }
        if((long long)recorded.size() != rays)
            std::printf("(quality %d: the recorded bake cast %zu rays, the timed one %lld)\n", quality, recorded.size(),
                        rays);
        long long lumels = 0;
        for(const lightmappage &page : lightmappages) lumels += page.lumels;
        double own = alone > 0 ? (bake - alone) / alone * 100 : 0;
        std::printf("%8d %10.3f %12lld %12.3f %9.0f%% %14.0f\n", quality, bake, rays, alone, own, lumels / bake);
    }
    std::printf("(own work: the bake's time beyond its rays, as a share of the rays' time; goal at most 30%%)\n");

    // The same bakes again with the unbounded cache watching, so that the
    // timings above carry none of its cost.
    std::printf("\nclip-plane cache during each bake: the %d-record ring beside an unbounded cache\n", clipcachesize);
    std::printf("%8s %12s %12s %10s %16s %16s\n", "quality", "lookups", "ring misses", "hit rate", "unbounded misses",
                "unbounded rate");
    clipcachewatch = watchcache;
    for(int quality = -2; quality <= 2; quality++)
    {
        long long hits = clipcachehits, misses = clipcachemisses;
        long long openhits = unboundedhits, openmisses = unboundedmisses;
        runbake(quality);
        hits = clipcachehits - hits;
        misses = clipcachemisses - misses;
        openhits = unboundedhits - openhits;
        openmisses = unboundedmisses - openmisses;
        if(!hits && !misses)
        {
            std::printf("%8d %12d   (no shadow rays)\n", quality, 0);
            continue;
        }
        std::printf("%8d %12lld %12lld %9.3f%% %16lld %15.3f%%\n", quality, hits + misses, misses,
                    percent(hits, hits + misses), openmisses, percent(openhits, openhits + openmisses));
    }
    clipcachewatch = nullptr;
    clearlightmaps();
    module.ents.deletecontents();
    return 0;
}
