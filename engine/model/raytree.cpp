// Bounding-sphere trees: built once per model over its frame-0 triangles by
// merging the node farthest from the mean with its nearest neighbour, and
// the ray tests that descend through them.
#include "engine/model/raytree.h"

#include <cmath>

#include "engine/model/model.h"
#include "engine/model/modelvec.h"

// Decides whether a ray meets a map model and builds the tree that keeps this cheap.
// mapmodelraytest turns the world ray into the model's frame and starts at the root; a missed
// branch sphere skips everything below it, and trianglehit settles the matter at the leaves.
// Directions must have unit length, because spherehit solves for the entry distance without
// dividing by it. With the centre 10 ahead and radius 2, c is -96, b is 10, e is 4 and the entry
// lies at 8.
bool spherehit(const SphereTree &node, const vec3 &origin, const vec3 &direction, float maxdistance)
{
    vec3 v = vecsub(node.centre, origin);
    float c = node.radius * node.radius - vecdot(v, v);
    if(c >= 0) return true;
    float b = vecdot(v, direction);
    float e = b * b + c;
    if(e < 0) return false;
    return b - sqrtf(e) <= maxdistance;
}

bool trianglehit(const raytriangle &tri, const vec3 &origin, const vec3 &direction, float maxdistance,
                 float &distance)
{
    vec3 e1 = vecsub(tri.b, tri.a), e2 = vecsub(tri.c, tri.a);
    vec3 p = veccross(direction, e2);
    float det = vecdot(e1, p);
    // Zero means the ray runs parallel to the triangle's plane or the triangle has no area; the
    // divisions below need this exit.
    if(det == 0) return false;
    vec3 s = vecsub(origin, tri.a);
    float u = vecdot(s, p) / det;
    if(u < 0 || u > 1) return false;
    vec3 q = veccross(s, e1);
    float v = vecdot(direction, q) / det;
    if(v < 0 || u + v > 1) return false;
    float t = vecdot(e2, q) / det;
    if(t < 0 || t > maxdistance) return false;
    distance = t;
    return true;
}

// Answers for the sphere alone and leaves distance unwritten; leaf and branch both override it.
bool SphereTree::rayhit(const vec3 &origin, const vec3 &direction, float maxdistance, float &distance)
{
    (void)distance;
    return spherehit(*this, origin, direction, maxdistance);
}

SphereLeaf::SphereLeaf(const raytriangle &t) : triangle(t)
{
    centre = vecmul(vecadd(vecadd(t.a, t.b), t.c), 1.0f / 3.0f);
    // The centre is the mean of the vertices, so the farthest vertex sets the radius; a triangle
    // shrunk to a point can have radius 0.
    radius = fmaxf(fmaxf(vecdistance(centre, t.a), vecdistance(centre, t.b)), vecdistance(centre, t.c));
}

bool SphereLeaf::rayhit(const vec3 &origin, const vec3 &direction, float maxdistance, float &distance)
{
    return spherehit(*this, origin, direction, maxdistance) &&
           trianglehit(triangle, origin, direction, maxdistance, distance);
}

// A branch's sphere encloses both children's: on the line through their
// centres, from the far side of the first to the far side of the second.
SphereBranch::SphereBranch(SphereTree *a, SphereTree *b) : first(a), second(b)
{
    float d = vecdistance(b->centre, a->centre);
    radius = (d + a->radius + b->radius) / 2;
    // Coinciding centres give no direction to shift along, and dividing by d would fail.
    if(d == 0) centre = a->centre;
    else centre = vecadd(a->centre, vecmul(vecsub(b->centre, a->centre), (radius - a->radius) / d));
}

// A branch owns its children, so deleting the root frees the whole tree; no node may hang under
// two branches.
SphereBranch::~SphereBranch()
{
    delete first;
    delete second;
}

bool SphereBranch::rayhit(const vec3 &origin, const vec3 &direction, float maxdistance, float &distance)
{
    if(!spherehit(*this, origin, direction, maxdistance)) return false;
    // The first child's hit ends the search even if the second holds a nearer one.
    if(first->rayhit(origin, direction, maxdistance, distance)) return true;
    return second->rayhit(origin, direction, maxdistance, distance);
}

// Both nodes must be leaves, which the caller checks through holdstriangle before these casts.
// Vertices are compared in order, so a rotated copy counts as different.
static bool sametriangle(const SphereTree *a, const SphereTree *b)
{
    const raytriangle &s = static_cast<const SphereLeaf *>(a)->triangle;
    const raytriangle &t = static_cast<const SphereLeaf *>(b)->triangle;
    return s.a.x == t.a.x && s.a.y == t.a.y && s.a.z == t.a.z && s.b.x == t.b.x && s.b.y == t.b.y &&
           s.b.z == t.b.z && s.c.x == t.c.x && s.c.y == t.c.y && s.c.z == t.c.z;
}

// Merging starts from -infinity for the farthest node and +infinity for the
// nearest: fixed large sentinels are beaten by huge or non-finite
// coordinates, and a pass that merges nothing would then repeat for ever.
// When no node compares (NaN distances) the first remaining nodes are taken,
// so every pass shortens the list.
SphereTree *makeraytree(int count, const raytriangle *triangles)
{
    if(count < 1) return nullptr;
    SphereTree **list = new SphereTree *[size_t(count)];
    vec3 mean = {0, 0, 0};
    for(int i = 0; i < count; i++)
    {
        list[i] = new SphereLeaf(triangles[i]);
        mean = vecadd(mean, list[i]->centre);
    }
    mean = vecmul(mean, 1.0f / float(count));

    int n = count;
    while(n > 1)
    {
        int far = -1;
        float farthest = -INFINITY;
        for(int i = 0; i < n; i++)
        {
            float d = vecdistance(mean, list[i]->centre) - list[i]->radius;
            if(d > farthest)
            {
                farthest = d;
                far = i;
            }
        }
        if(far < 0) far = 0;

        int near = -1;
        float best = INFINITY;
        for(int j = 0; j < n;)
        {
            if(j == far)
            {
                j++;
                continue;
            }
            SphereTree *f = list[far], *c = list[j];
            float r = (vecdistance(f->centre, c->centre) + f->radius + c->radius) / 2;
            // r reaches 0 only when both radii are 0, so this drops repeated point-like triangles;
            // repeated triangles of ordinary size stay as separate leaves.
            if(r == 0 && f->holdstriangle() && c->holdstriangle() && sametriangle(f, c))
            {
                delete c;
                n--;
                // The last node fills the gap and j stays put so that it is examined too. If that
                // node was far itself, far follows it and j moves on: with n 5, far 4 and j 1, far
                // becomes 1 and j 2.
                list[j] = list[n];
                if(far == n)
                {
                    far = j;
                    j++;
                }
                continue;
            }
            if(r < best)
            {
                best = r;
                near = j;
            }
            j++;
        }
        // Dropping duplicates can leave far alone, with no partner to merge.
        if(n < 2) break;
        if(near < 0) near = far == 0 ? 1 : 0;

        list[far] = new SphereBranch(list[far], list[near]);
        n--;
        // If far was the last entry, this moves the new branch into near's place: with 4 nodes,
        // far 3 and near 1, the branch goes from 3 to 1.
        list[near] = list[n];
    }
    SphereTree *root = list[0];
    // Frees only the pointer array; the nodes now belong to the root.
    delete[] list;
    return root;
}

int mapmodelyaw(int yaw)
{
    // For yaw from 0 up, 22 gives 29 - 14 = 15 and 23 gives 30 - 0 = 30.
    return yaw + 7 - ((yaw + 7) % 15);
}

bool mapmodelraytest(const worldentity &entity, const vec3 &origin, const vec3 &direction, float maxdistance,
                     int mode, float &distance)
{
    mapmodelslot *slot = mapmodelentry(entity.attr2);
    if(!slot) return false;
    // Tested before fetchmodel, so a shadow ray that passes through does not load the model.
    if((mode & RAY_FIRSTENTITY) && slot->shadow == 0) return false;
    float a = float(-180 - mapmodelyaw(entity.attr1)) * float(M_PI / 180);
    vec3 o = vecsub(origin, vecof(entity.x, entity.y, entity.z));
    vec3 d = direction;
    if(a != 0)
    {
        float c = cosf(a), s = sinf(a);
        o = vecof(o.x * c - o.y * s, o.y * c + o.x * s, o.z);
        d = vecof(d.x * c - d.y * s, d.y * c + d.x * s, d.z);
        // Restores the unit length that spherehit relies on after rounding in the rotation.
        float length = veclength(d);
        if(length > 0) d = vecmul(d, 1 / length);
    }
    // Loading may run a script that moves the slot array, so slot must not be used from here on.
    model *m = fetchmodel(nullptr, entity.attr2);
    if(!m) return false;
    SphereTree *tree = m->raytree();
    if(!tree) return false;
    return tree->rayhit(o, d, maxdistance, distance);
}
