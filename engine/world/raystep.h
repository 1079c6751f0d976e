// The arithmetic of one step of the ray walk: from a point inside a leaf,
// the distance to the first of the leaf's far sides along the ray, plus the
// 0.1 overshoot that puts the new point inside the next leaf. The walk in
// raycast.cpp uses it; the ray benchmark times it alone, as the floor of
// what a leaf can cost.
#ifndef MORVELT_RAYSTEP_H
#define MORVELT_RAYSTEP_H

#include "engine/world/world.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The walk's "nothing found yet" distance.
const float raynothingyet = 1e16f;

// What the step out of a leaf needs of the direction: per axis whether it
// moves, a mask of the leaf size when it rises (the far side is then the
// high one), and the divisor (1 for a still axis, whose candidate is dropped).
struct raystep
{
#if defined(__SSE2__)
    __m128i risingmask;
    __m128 divisor, moves;

    explicit raystep(const vec3 &direction)
    {
        __m128 d = _mm_set_ps(0, direction.z, direction.y, direction.x), zero = _mm_setzero_ps();
        moves = _mm_cmpneq_ps(d, zero);
        risingmask = _mm_castps_si128(_mm_cmpgt_ps(d, zero));
        divisor = _mm_or_ps(_mm_and_ps(moves, d), _mm_andnot_ps(moves, _mm_set1_ps(1)));
    }
#else
    bool moves[3];
    int risingmask[3];
    float divisor[3];

    explicit raystep(const vec3 &direction)
    {
        for(int i = 0; i < 3; i++)
        {
            moves[i] = direction[i] != 0;
            risingmask[i] = direction[i] > 0 ? -1 : 0;
            divisor[i] = moves[i] ? direction[i] : 1;
        }
    }
#endif
};

#if defined(__SSE2__)
// The step out of the leaf at lo (x, y, z, 0) of size s from v (x, y, z, 0):
// the smallest t + 0.1 over the moving axes' far sides with t >= 0, the
// side's t being its distance along the ray (1e16 when no side qualifies).
// Branch-free, and the same figures whatever order the candidates are
// compared in.
inline float bitstep(__m128i lo, int s, __m128 v, const raystep &k)
{
    __m128i sides = _mm_add_epi32(lo, _mm_and_si128(_mm_set1_epi32(s), k.risingmask));
    __m128 t = _mm_div_ps(_mm_sub_ps(_mm_cvtepi32_ps(sides), v), k.divisor);
    __m128 valid = _mm_and_ps(_mm_cmpge_ps(t, _mm_setzero_ps()), k.moves);
    __m128 none = _mm_set1_ps(raynothingyet);
    __m128 candidate = _mm_or_ps(_mm_and_ps(valid, _mm_add_ps(t, _mm_set1_ps(0.1f))), _mm_andnot_ps(valid, none));
    __m128 nearer = _mm_min_ps(candidate, _mm_shuffle_ps(candidate, candidate, _MM_SHUFFLE(2, 3, 0, 1)));
    __m128 nearest = _mm_min_ss(nearer, _mm_movehl_ps(nearer, nearer));
    return _mm_cvtss_f32(_mm_min_ss(nearest, none));
}

// The same from ordinary vectors.
inline float bitstep(const ivec3 &lo, int s, const vec3 &v, const raystep &k)
{
    return bitstep(_mm_set_epi32(0, lo.z, lo.y, lo.x), s, _mm_set_ps(0, v.z, v.y, v.x), k);
}
#else
// The step out of the leaf at lo of size s from v: the smallest t + 0.1
// over the moving axes' far sides with t >= 0, the side's t being its
// distance along the ray (1e16 when no side qualifies).
inline float bitstep(const ivec3 &lo, int s, const vec3 &v, const raystep &k)
{
    float step = raynothingyet;
    for(int i = 0; i < 3; i++)
    {
        float side = static_cast<float>(lo[i] + (s & k.risingmask[i]));
        float t = (side - v[i]) / k.divisor[i];
        float candidate = t + 0.1f;
        step = k.moves[i] && t >= 0 && candidate < step ? candidate : step;
    }
    return step;
}
#endif

#endif
