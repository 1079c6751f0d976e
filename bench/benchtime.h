// Timing for the benchmarks: the best wall time of several runs of a piece of
// work, in milliseconds.
#ifndef MORVELT_BENCH_BENCHTIME_H
#define MORVELT_BENCH_BENCHTIME_H

#include <chrono>

template <class F>
double bestms(int rounds, F work)
{
    double best = 1e30;
    for(int i = 0; i < rounds; i++)
    {
        auto start = std::chrono::steady_clock::now();
        work();
        auto end = std::chrono::steady_clock::now();
        double ms = std::chrono::duration<double, std::milli>(end - start).count();
        if(ms < best) best = ms;
    }
    return best;
}

#endif
