// The cost of moving bodies: movebody in microseconds a body for 1 and 64
// players walking among pillars (20 sub-moves a step, one 10 ms step a
// frame), and the body-against-body test through the body grid side by side
// with a plain all-pairs test of the same bodies at 8, 64 and 256 bodies
// spread over a 1024-unit world (the grid's cells are 256 units).
//
//   physics_bench [frames]        (default 2000)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/world/physics.h"
#include "console.h"
#include "igame.h"
#include "tests/support/nullgame.h"

namespace {

struct benchgame : nullgameclient
{
    std::vector<physbody *> bodies;

    const char *moduleid() override { return "bench"; }
    physbody *bodyat(int i) override { return i >= 0 && i < int(bodies.size()) ? bodies[i] : nullptr; }
    int bodycount() override { return int(bodies.size()); }
};

double seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A floor at z 512 and 8-unit pillars every 32 units over the middle.
void buildworld()
{
    freechildren(octreeroot);
    octreeroot = allocchildren(emptyedges);
    worldheader.worldextent = 1024;
    for(int i = 0; i < 4; i++) setedges(octreeroot[i], solidedges);
    for(int x = 256; x < 768; x += 32)
        for(int y = 256; y < 768; y += 32)
            for(int z = 512; z < 544; z += 8) setedges(findnode(x, y, z, 8), solidedges);
    updatevisiblefaces(octreeroot, ivec3{0, 0, 0}, 512);
}

std::vector<physbody> makebodies(int n, std::mt19937 &rng, float spread)
{
    std::uniform_real_distribution<float> place(512 - spread, 512 + spread), turn(0, 360);
    std::vector<physbody> bodies(n);
    for(physbody &b : bodies)
    {
        b = physbody{};
        b.position = vec3{place(rng), place(rng), 526.5f};
        b.radius = 4;
        b.eyeheight = 14;
        b.aboveeye = 1;
        b.maxspeed = 100;
        b.floor = vec3{0, 0, 1};
        b.motionstate = MOTION_FALL;
        b.yaw = turn(rng);
        b.move = 1;
    }
    return bodies;
}

void movebodies(benchgame &game, int n, int frames)
{
    std::mt19937 rng(7);
    std::vector<physbody> bodies = makebodies(n, rng, 240);
    game.bodies.clear();
    for(physbody &b : bodies) game.bodies.push_back(&b);
    frametime = 10;
    double start = seconds();
    for(int f = 0; f < frames; f++)
    {
        physicsframe();
        for(int i = 0; i < n; i++)
        {
            physbody &b = bodies[i];
            if(f % 50 == 0) b.yaw = float((i * 37 + f) % 360);
            movebody(b, 20, false);
        }
    }
    double elapsed = seconds() - start;
    printf("movebody %3d bodies: %8.2f us a body a frame\n", n, elapsed * 1e6 / (double(frames) * n));
}

void bodypairs(benchgame &game, int n, int frames)
{
    std::mt19937 rng(11);
    // Spread over the whole 1024-unit world, as players are over a map.
    std::vector<physbody> bodies = makebodies(n, rng, 500);
    game.bodies.clear();
    for(physbody &b : bodies) game.bodies.push_back(&b);
    const vec3 still = {0, 0, 0};
    int gridblocked = 0, pairblocked = 0;
    double t0 = seconds();
    for(int f = 0; f < frames; f++)
    {
        clearbodycache();
        for(physbody &b : bodies) gridblocked += !bodycollide(b, still);
    }
    double t1 = seconds();
    for(int f = 0; f < frames; f++)
    {
        for(physbody &b : bodies)
        {
            for(physbody &o : bodies)
            {
                if(&o == &b) continue;
                if(!boxcollide(b, still, o.position, o.radius, o.radius, o.aboveeye, o.eyeheight, 0xff, true))
                {
                    pairblocked++;
                    break;
                }
            }
        }
    }
    double t2 = seconds();
    double per = double(frames) * n;
    printf("bodies %3d: grid %8.3f us a body  all pairs %8.3f us a body  (blocked %d / %d)\n", n,
           (t1 - t0) * 1e6 / per, (t2 - t1) * 1e6 / per, gridblocked / frames, pairblocked / frames);
}

}  // namespace

int main(int argc, char **argv)
{
    int frames = argc > 1 ? atoi(argv[1]) : 2000;
    if(frames < 1) frames = 1;
    benchgame game;
    gameclient = &game;
    buildworld();
    movebodies(game, 1, frames);
    movebodies(game, 64, frames);
    for(int n : {8, 64, 256}) bodypairs(game, n, frames);
    gameclient = nullptr;
    return 0;
}
