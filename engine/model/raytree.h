// Bounding-sphere trees over a model's frame-0 triangles, and the ray test
// of one map-model entity against its model's tree.
#ifndef MORVELT_RAYTREE_H
#define MORVELT_RAYTREE_H

#include "engine/world/physics.h"
#include "engine/world/world.h"

// A triangle handed to makeraytree: its three vertices in order.
struct raytriangle
{
    vec3 a, b, c;
};
static_assert(sizeof(raytriangle) == 36, "a build triangle is 9 floats");

struct SphereTree
{
    float radius;
    vec3 centre;

    SphereTree() : radius(0), centre{0, 0, 0} {}
    virtual ~SphereTree() {}
    SphereTree(const SphereTree &) = delete;
    SphereTree &operator=(const SphereTree &) = delete;

    // Does the ray (unit direction) hit within maxdistance; on a hit the
    // distance of the first hit found is written.
    virtual bool rayhit(const vec3 &origin, const vec3 &direction, float maxdistance, float &distance);
    virtual bool holdstriangle() const { return false; }
};

struct SphereLeaf : SphereTree
{
    raytriangle triangle;

    explicit SphereLeaf(const raytriangle &t);
    bool rayhit(const vec3 &origin, const vec3 &direction, float maxdistance, float &distance) override;
    bool holdstriangle() const override { return true; }
};

struct SphereBranch : SphereTree
{
    SphereTree *first;
    SphereTree *second;

    SphereBranch(SphereTree *a, SphereTree *b);
    ~SphereBranch() override;
    bool rayhit(const vec3 &origin, const vec3 &direction, float maxdistance, float &distance) override;
};

// The sphere test of one node: passes when the origin lies in the sphere or
// the ray's entry point into it is within maxdistance (behind included).
bool spherehit(const SphereTree &node, const vec3 &origin, const vec3 &direction, float maxdistance);
// Moller-Trumbore, both faces, no tolerance: true with the distance t when
// 0 <= t <= maxdistance.
bool trianglehit(const raytriangle &tri, const vec3 &origin, const vec3 &direction, float maxdistance,
                 float &distance);

// A tree over count triangles (none for count < 1), owned by the caller.
SphereTree *makeraytree(int count, const raytriangle *triangles);

// Does the ray hit the map model of the entity within maxdistance; the
// distance along the world ray is written on a hit. Shadow rays
// (RAY_FIRSTENTITY) pass through map models whose slot has shadow 0.
bool mapmodelraytest(const worldentity &entity, const vec3 &origin, const vec3 &direction, float maxdistance,
                     int mode, float &distance);
// The yaw a map model is drawn and ray-tested at: rounded to a 15 degree step.
int mapmodelyaw(int yaw);

#endif
