// 10,000 particles advanced without GL through the type lists, side by side
// with the same update over one contiguous array. Prints figures only;
// asserts nothing.
#include <cstdio>
#include <vector>

#include "bench/benchtime.h"
#include "engine/render/render.h"
#include "console.h"

enum
{
    count = 10000,
    rounds = 20,
    steps = 100
};


static void spawn()
{
    loadparticletextures();
    seedrandom(7);
    // every type but the text ones, spread over the lists; fades outlast the steps
    int types[] = {0, 1, 2, 3, 4, 5, 6, 7, 10, 12};
    for(int i = 0; i < count; i++)
        addparticle(vec3{float(i), 0, 0}, vec3{1, 2, 3}, 1000000, types[i % 10]);
}

int main()
{
    frametime = 16;
    enginemillis = 0;
    double lists = 0, contiguous = 0;
    spawn();
    lists = bestms(rounds, [] {
        for(int s = 0; s < steps; s++) drawparticles(1);
    });
    std::vector<fxparticle> flat;
    for(int t = 0; t < particletypes; t++)
        for(fxparticle *p = particlelist(t); p; p = p->next) flat.push_back(*p);
    contiguous = bestms(rounds, [&] {
        for(int s = 0; s < steps; s++)
            for(size_t i = 0; i < flat.size();)
            {
                if(advanceparticle(flat[i], 1)) i++;
                else
                {
                    flat[i] = flat.back();
                    flat.pop_back();
                }
            }
    });
    printf("%d particles, %d updates (best of %d):\n", count, steps, rounds);
    printf("  type lists (drawparticles without GL) %8.3f ms  %6.1f ns a particle\n", lists,
           lists * 1e6 / (double(count) * steps));
    printf("  contiguous array (reference)          %8.3f ms  %6.1f ns a particle\n", contiguous,
           contiguous * 1e6 / (double(count) * steps));
    return 0;
}
