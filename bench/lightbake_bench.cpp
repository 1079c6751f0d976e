// Lightmap bakes of a generated room at each calclight quality: the wall
// time of the bake beside the time of the same number of castray calls made
// alone (rays from the room's lights to random points on its floor, within
// their radius), the share of the bake that is the baker's own work, and the
// lumels stored per second.
//
//   lightbake_bench
#include "tests/support/nullgame.h"
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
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

double seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A floor at z 512 under open space, 16-unit pillars 48 units high on a grid
// over the middle, and four coloured lights of radius 300 between them.
void buildroom(benchentities &module)
{
    freechildren(octreeroot);
    octreeroot = allocchildren(emptyedges);
    worldheader.worldextent = 1024;
    worldheader.lodsize = 0;
    for(int i = 0; i < 4; i++) setedges(octreeroot[i], solidedges);
    for(int x = 320; x < 704; x += 96)
        for(int y = 320; y < 704; y += 96)
            for(int z = 512; z < 560; z += 16) setedges(findnode(x, y, z, 16), solidedges);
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

// The same number of shadow rays alone: from a light to a random floor point
// within its radius, stopping just short of it as the baker's do.
double raysalone(benchentities &module, long long count)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> offset(-200, 200);
    double start = seconds();
    volatile float sink = 0;
    for(long long i = 0; i < count; i++)
    {
        const worldentity *e = module.ents[static_cast<int>(i % module.ents.length())];
        vec3 target = {e->x + offset(random), e->y + offset(random), 512};
        vec3 d = vsub(target, e->position());
        float len = vlength(d);
        sink = sink + castray(e->position(), vscale(d, 1 / len), len - 0.25f, 128, 0, nullptr);
    }
    return seconds() - start;
}

} // namespace

int main()
{
    benchentities module;
    gameentities = &module;
    buildroom(module);
    std::printf("lightmap bake of a room with 4 lights (pillars on a floor)\n");
    std::printf("%8s %10s %12s %12s %10s %14s\n", "quality", "bake s", "rays", "rays alone s", "own work", "lumels/s");
    for(int quality = -2; quality <= 2; quality++)
    {
        long long raysbefore = lightraycount;
        double start = seconds();
        std::string command = "calclight " + std::to_string(quality);
        runscript(command.c_str());
        double bake = seconds() - start;
        long long rays = lightraycount - raysbefore;
        long long lumels = 0;
        for(const lightmappage &page : lightmappages) lumels += page.lumels;
        double alone = rays ? raysalone(module, rays) : 0;
        double own = alone > 0 ? (bake - alone) / alone * 100 : 0;
        std::printf("%8d %10.3f %12lld %12.3f %9.0f%% %14.0f\n", quality, bake, rays, alone, own, lumels / bake);
    }
    std::printf("(own work: the bake's time beyond its rays, as a share of the rays' time; goal at most 30%%)\n");
    clearlightmaps();
    module.ents.deletecontents();
    return 0;
}
