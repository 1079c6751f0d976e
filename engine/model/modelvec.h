// Vector arithmetic of the model code.
#ifndef MORVELT_MODELVEC_H
#define MORVELT_MODELVEC_H

#include <cmath>

#include "engine/world/world.h"

// Computes on three-float vectors in single precision, returning new values and leaving the
// operands as they were, so a result may be assigned back to an operand. Nothing here normalises
// or guards against overflow.
inline vec3 vecof(float x, float y, float z) { return vec3{x, y, z}; }
inline vec3 vecadd(const vec3 &a, const vec3 &b) { return vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline vec3 vecsub(const vec3 &a, const vec3 &b) { return vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline vec3 vecmul(const vec3 &a, float k) { return vec3{a.x * k, a.y * k, a.z * k}; }
inline float vecdot(const vec3 &a, const vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Order matters: swapping a and b negates the result. (1,0,0) with (0,1,0) gives (0,0,1).
inline vec3 veccross(const vec3 &a, const vec3 &b)
{
    return vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float veclength(const vec3 &a) { return sqrtf(vecdot(a, a)); }
inline float vecdistance(const vec3 &a, const vec3 &b) { return veclength(vecsub(a, b)); }
// a + (b - a) x t
inline vec3 veclerp(const vec3 &a, const vec3 &b, float t)
{
    return vec3{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

#endif
