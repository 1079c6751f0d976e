// Ray casts: a walk from leaf to leaf through the octree that tests the
// entities listed on the nodes it passes and stops at the first leaf the ray
// mode says blocks it. The walk keeps the stack of 8-node arrays from the root
// down, so each step re-descends only from the lowest common ancestor of the
// old and the new point. Steps overshoot a leaf's side by 0.1 so that the new
// point lies in the next leaf.
#include "engine/world/physics.h"
#include "engine/world/raystep.h"
#include "engine/model/model.h"
#include "engine/model/raytree.h"

int rayhitentity = -1;
float rayhitdistance = 1e20f;
long long rayleafcount = 0;

static const float nothingyet = raynothingyet;

// True when index is listed in the other list (none: not listed).
static bool listed(const growarray<int> *list, int index)
{
    if(!list) return false;
    for(int i = 0; i < list->length(); i++)
    {
        if((*list)[i] == index) return true;
    }
    return false;
}

// The entity tests of one node; returns the node's best hit (1e16 none).
static float raynodeentities(const nodeentities &lists, const nodeentities *previous, const vec3 &origin,
                             const vec3 &direction, float maxdist, int mode, const worldentity *skip)
{
    float best = nothingyet;
    if(mode & RAY_MAPMODELS)
    {
        for(int i = 0; i < lists.mapmodels.length(); i++)
        {
            int index = lists.mapmodels[i];
            if(listed(previous ? &previous->mapmodels : nullptr, index)) continue;
            worldentity *e = entityat(index);
            if(!e || !e->inoctree || e == skip) continue;
            bool takes = e->attr3 == 0 || (mode & RAY_ENTITYSPHERES) ||
                         (e->triggerstate != TRIGGER_OPEN && e->triggerstate != TRIGGER_GONE &&
                          (triggerflags[e->attr3 & 15] & TRIG_COLLIDE));
            if(!takes) continue;
            float dist = 0;
            if(mapmodelraytest(*e, origin, direction, maxdist, mode, dist) && dist < best)
            {
                best = dist;
                rayhitentity = index;
                rayhitdistance = dist;
            }
        }
    }
    if(mode & RAY_ENTITYSPHERES)
    {
        for(int i = 0; i < lists.others.length(); i++)
        {
            int index = lists.others[i];
            if(listed(previous ? &previous->others : nullptr, index)) continue;
            worldentity *e = entityat(index);
            if(!e || !e->inoctree || e == skip) continue;
            float dist = 0;
            if(raysphereintersect(e->x, e->y, e->z, static_cast<float>(entselradius), origin, direction, dist) &&
               dist < best)
            {
                best = dist;
                rayhitentity = index;
                rayhitdistance = dist;
            }
        }
    }
    return best;
}

// Where a ray from outside enters the world: false when it misses it. Unlike
// a plain per-axis test this takes the latest entry over all axes, so the
// point it gives lies inside the world on every axis.
static bool enterworld(const vec3 &v, const vec3 &direction, float &enter)
{
    const float extent = static_cast<float>(worldheader.worldextent);
    float first = 0, last = nothingyet;
    for(int i = 0; i < 3; i++)
    {
        if(direction[i] == 0)
        {
            if(v[i] < 0 || v[i] >= extent) return false;
            continue;
        }
        float t0 = (0 - v[i]) / direction[i], t1 = (extent - v[i]) / direction[i];
        if(t0 > t1)
        {
            float t = t0;
            t0 = t1;
            t1 = t;
        }
        if(t1 < 0) return false;
        if(t0 > first) first = t0;
        if(t1 < last) last = t1;
    }
    if(last < first) return false;
    enter = first + 0.1f;
    return true;
}

// What stops the walk at a leaf, and whether the leaf gets the clip test.
// Returns true when the walk ends, with its result.
struct leafrules
{
    bool skipstart, glass, materials;
    int sizedas;

    explicit leafrules(int mode, int nodesize)
        : skipstart((mode & RAY_SKIPSTART) != 0), glass((mode & RAY_GLASS) != 0),
          materials((mode & RAY_MATERIALS) != 0), sizedas((mode & RAY_IGNORESIZE) ? -1 : nodesize)
    {
    }

    // The tests of the leaf of size s reached at distance d: true when the
    // leaf ends the walk, with its result; else cliptest tells whether its
    // clip planes are to be tried.
    bool ends(const octnode &leaf, int s, float d, float e, const octnode *previousleaf, float maxdist,
              bool &cliptest, float &result) const
    {
        const bool empty = isempty(leaf);
        if(skipstart && d == 0)
        {
            cliptest = !empty;
            return false;
        }
        const bool solid = !empty && issolid(leaf);
        bool sized = s == sizedas;
        bool stops = (glass && leaf.material == MAT_GLASS) || (materials && leaf.material != MAT_AIR) ||
                     (sized && !empty) || solid || d > e || &leaf == previousleaf;
        cliptest = !stops && !sized && !empty;
        if(!stops) return false;
        if(&leaf == previousleaf && maxdist > 0) d = maxdist;
        result = d < e ? d : e;
        return true;
    }
};

// The clip test of a leaf that is neither empty nor solid at lo of size s,
// the point being v at distance d: true with the walk's result on a hit.
static bool cliphit(octnode &leaf, const ivec3 &lo, int s, const vec3 &v, const vec3 &direction, float d,
                    float e, bool skipstart, float &result)
{
    if(issolid(leaf)) return false;
    const clipplaneset &set = getclipplanes(leaf, lo, s);
    float t = 0;
    if(!rayclipplanes(set, v, direction, t) || (skipstart && d + t == 0)) return false;
    float hit = d + t;
    result = e < hit ? e : hit;
    return true;
}

// The entity tests of a node on the way down; false when the cast ends at
// the first entity hit.
template<bool entities>
static inline bool testnodeentities(const octnode &node, const nodeentities *&previouslists, float &e,
                                    const vec3 &origin, const vec3 &direction, float maxdist, int mode,
                                    const worldentity *skip)
{
    if(entities && node.entities && e > 1e15f && node.entities != previouslists)
    {
        e = raynodeentities(*node.entities, previouslists, origin, direction, maxdist, mode, skip);
        // The entity's own distance, not that at which the ray entered the
        // node listing it (which may be 0).
        if((mode & RAY_FIRSTENTITY) && e < 1e15f) return false;
        previouslists = node.entities;
    }
    return true;
}

// The walk from the point v at distance d, which lies inside the world: the
// child is chosen by comparing the integer point with the box bounds, and
// after each step the walk climbs level by level to the lowest array whose
// box holds the new point.
template<bool entities>
static float generalwalk(const vec3 &origin, const vec3 &direction, float maxdist, int mode, int nodesize,
                         const worldentity *skip, vec3 v, float d)
{
    float e = nothingyet;
    const bool moves[3] = {direction.x != 0, direction.y != 0, direction.z != 0};
    const bool rising[3] = {direction.x > 0, direction.y > 0, direction.z > 0};
    const leafrules rules(mode, nodesize);
    octnode *stack[raystacksize];
    stack[0] = octreeroot;
    int level = 0;
    const int extent = worldheader.worldextent;
    const float fextent = static_cast<float>(extent);
    // Origin and size of the box the array at level fills.
    ivec3 parent = {0, 0, 0};
    int parentsize = extent;
    const nodeentities *previouslists = nullptr;
    const octnode *previousleaf = nullptr;
    ivec3 iv = {truncint(v.x), truncint(v.y), truncint(v.z)};

    for(;;)
    {
        // Descend from the array at the current level to the leaf of iv.
        octnode *leaf = nullptr;
        ivec3 lo = parent;
        int s = parentsize;
        for(;;)
        {
            s /= 2;
            // Branch-free child choice: the walk's comparisons are unpredictable.
            int bx = iv.x >= lo.x + s, by = iv.y >= lo.y + s, bz = iv.z >= lo.z + s;
            int i = bx | (by << 1) | (bz << 2);
            lo.x += bx * s;
            lo.y += by * s;
            lo.z += bz * s;
            octnode &node = stack[level][i];
            if(!testnodeentities<entities>(node, previouslists, e, origin, direction, maxdist, mode, skip)) return e;
            if(!node.children || level + 1 >= raystacksize)
            {
                leaf = &node;
                break;
            }
            parent = lo;
            parentsize = s;
            stack[++level] = node.children;
        }

        rayleafcount++;
        bool cliptest;
        float result;
        if(rules.ends(*leaf, s, d, e, previousleaf, maxdist, cliptest, result)) return result;
        if(cliptest && cliphit(*leaf, lo, s, v, direction, d, e, rules.skipstart, result)) return result;

        // Step to the next leaf.
        float step = nothingyet;
        for(int i = 0; i < 3; i++)
        {
            if(!moves[i]) continue;
            float side = static_cast<float>(lo[i] + (rising[i] ? s : 0));
            float t = (side - v[i]) / direction[i];
            float candidate = t + 0.1f;
            step = t >= 0 && candidate < step ? candidate : step;
        }
        d += step;
        v = vadd(v, vscale(direction, step));
        if(maxdist > 0 && d >= maxdist) return d < e ? d : e;
        // A point that left the world ends the cast where it left (or at
        // maxdist); walking on would follow border leaves.
        if(!std::isfinite(step) || !(v.x >= 0 && v.x < fextent && v.y >= 0 && v.y < fextent && v.z >= 0 && v.z < fextent))
        {
            if(maxdist > 0) d = maxdist;
            return d < e ? d : e;
        }
        // The point lies in [0, extent): truncation needs no range checks.
        iv = ivec3{static_cast<int>(v.x), static_cast<int>(v.y), static_cast<int>(v.z)};
        previousleaf = leaf;

        // Climb to the lowest array whose box holds the new point.
        ivec3 box = lo;
        int boxsize = s;
        for(;;)
        {
            for(int i = 0; i < 3; i++) box[i] &= ~boxsize;
            boxsize *= 2;
            bool inside = iv.x >= box.x && iv.x < box.x + boxsize && iv.y >= box.y && iv.y < box.y + boxsize &&
                          iv.z >= box.z && iv.z < box.z + boxsize;
            if(inside || level == 0) break;
            level--;
        }
        if(level == 0)
        {
            box = ivec3{0, 0, 0};
            boxsize = extent;
        }
        parent = box;
        parentsize = boxsize;
    }
}

#if defined(__SSE2__)
static inline vec3 tovec3(__m128 v)
{
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return vec3{f[0], f[1], f[2]};
}

static inline ivec3 toivec3(__m128i v)
{
    alignas(16) int n[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(n), v);
    return ivec3{n[0], n[1], n[2]};
}

// The walk of worlds whose extent is a power of two: the same leaves with
// the same arithmetic as the general walk, but children are picked by the
// bits of the integer point, and after a step the walk climbs straight to
// the level of the highest bit in which the new point differs from the old
// leaf's origin. The point, its integer copy and the leaf's origin stay in
// vector registers (x, y, z, 0): the step, the move and the truncation need
// no packing, and a child's index is the sign bits of the integer point
// shifted so that its level's bit is on top.
template<bool entities>
static float bitwalk(const vec3 &origin, const vec3 &direction, float maxdist, int mode, int nodesize,
                     const worldentity *skip, const vec3 &start, float d)
{
    float e = nothingyet;
    const raystep stepping(direction);
    const __m128 dir = _mm_set_ps(0, direction.z, direction.y, direction.x);
    const leafrules rules(mode, nodesize);
    octnode *stack[raystacksize];
    stack[0] = octreeroot;
    int level = 0;
    const int extent = worldheader.worldextent;
    const __m128 fextent = _mm_set1_ps(static_cast<float>(extent)), zero = _mm_setzero_ps();
    // log2 of the size of the box the array at level fills
    int boxshift = __builtin_ctz(static_cast<unsigned>(extent));
    const nodeentities *previouslists = nullptr;
    const octnode *previousleaf = nullptr;
    __m128 v = _mm_set_ps(0, start.z, start.y, start.x);
    __m128i iv = _mm_set_epi32(0, truncint(start.z), truncint(start.y), truncint(start.x));
    // The next step worked out while the descent loads, right when the
    // next leaf has the last one's size.
    int guessshift = -1;
    float guessstep = nothingyet;

    for(;;)
    {
        // Descend from the array at the current level to the leaf of iv.
        octnode *leaf = nullptr;
        int shift = boxshift;
        for(;;)
        {
            shift--;
            int i = _mm_movemask_ps(_mm_castsi128_ps(_mm_sll_epi32(iv, _mm_cvtsi32_si128(31 - shift))));
            octnode &node = stack[level][i];
            if(!testnodeentities<entities>(node, previouslists, e, origin, direction, maxdist, mode, skip)) return e;
            if(!node.children)
            {
                leaf = &node;
                break;
            }
            // Children below unit size are the general walk's; above them the
            // level stays below log2 of the extent (at most 30).
            if(shift == 0) return generalwalk<entities>(origin, direction, maxdist, mode, nodesize, skip, tovec3(v), d);
            stack[++level] = node.children;
        }
        const int s = 1 << shift;
        const __m128i lo = _mm_and_si128(iv, _mm_set1_epi32(-s));

        rayleafcount++;
        bool cliptest;
        float result;
        if(rules.ends(*leaf, s, d, e, previousleaf, maxdist, cliptest, result)) return result;
        if(cliptest && cliphit(*leaf, toivec3(lo), s, tovec3(v), direction, d, e, rules.skipstart, result))
        {
            return result;
        }

        // Step to the next leaf.
        float step = shift == guessshift ? guessstep : bitstep(lo, s, v, stepping);
        d += step;
        v = _mm_add_ps(v, _mm_mul_ps(dir, _mm_set1_ps(step)));
        if(maxdist > 0 && d >= maxdist) return d < e ? d : e;
        // A point that left the world ends the cast where it left (or at
        // maxdist); walking on would follow border leaves. The fourth lane
        // is 0, inside on every test.
        bool inside = _mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(v, zero), _mm_cmplt_ps(v, fextent))) == 15;
        if(!std::isfinite(step) || !inside)
        {
            if(maxdist > 0) d = maxdist;
            return d < e ? d : e;
        }
        // The point lies in [0, extent): truncation needs no range checks.
        iv = _mm_cvttps_epi32(v);
        previousleaf = leaf;

        // The box of the lowest array holding both the old leaf and the new
        // point is the smallest power of two above every bit in which they
        // differ, and at least the old leaf's array.
        __m128i differs = _mm_xor_si128(iv, lo);
        differs = _mm_or_si128(differs, _mm_shuffle_epi32(differs, _MM_SHUFFLE(1, 0, 3, 2)));
        differs = _mm_or_si128(differs, _mm_shuffle_epi32(differs, _MM_SHUFFLE(2, 3, 0, 1)));
        unsigned differ = static_cast<unsigned>(_mm_cvtsi128_si32(differs));
        int above = differ ? 32 - __builtin_clz(differ) : 0;
        int leafbox = shift + 1;
        boxshift = above > leafbox ? above : leafbox;
        level -= boxshift - leafbox;
        guessshift = shift;
        guessstep = bitstep(_mm_and_si128(iv, _mm_set1_epi32(-s)), s, v, stepping);
    }
}
#endif

// Where the walk starts: false when the cast ends before it, with its result.
static bool raystart(const vec3 &origin, const vec3 &direction, float maxdist, vec3 &v, float &d, float &result)
{
    if(viszero(direction))
    {
        result = 0;
        return false;
    }
    result = maxdist > 0 ? maxdist : -1;
    // Inputs no walk can follow meet nothing.
    if(!vfinite(origin) || !vfinite(direction) || !octreeroot || worldheader.worldextent <= 0) return false;
    d = 0;
    v = origin;
    if(!insideworld(v))
    {
        float enter;
        if(!enterworld(v, direction, enter)) return false;
        d = enter;
        v = vadd(v, vscale(direction, enter));
        if(!insideworld(v)) return false;
    }
    return true;
}

float castray(const vec3 &origin, const vec3 &direction, float maxdist, int mode, int nodesize,
              const worldentity *skip)
{
    vec3 v;
    float d, result;
    if(!raystart(origin, direction, maxdist, v, d, result)) return result;
    const bool entities = (mode & RAY_ENTITIES) != 0;
#if defined(__SSE2__)
    const int extent = worldheader.worldextent;
    if((extent & (extent - 1)) == 0)
    {
        return entities ? bitwalk<true>(origin, direction, maxdist, mode, nodesize, skip, v, d)
                        : bitwalk<false>(origin, direction, maxdist, mode, nodesize, skip, v, d);
    }
#endif
    return entities ? generalwalk<true>(origin, direction, maxdist, mode, nodesize, skip, v, d)
                    : generalwalk<false>(origin, direction, maxdist, mode, nodesize, skip, v, d);
}

float castraygeneral(const vec3 &origin, const vec3 &direction, float maxdist, int mode, int nodesize,
                     const worldentity *skip)
{
    vec3 v;
    float d, result;
    if(!raystart(origin, direction, maxdist, v, d, result)) return result;
    return (mode & RAY_ENTITIES) ? generalwalk<true>(origin, direction, maxdist, mode, nodesize, skip, v, d)
                                 : generalwalk<false>(origin, direction, maxdist, mode, nodesize, skip, v, d);
}

float castrayhit(const vec3 &origin, vec3 &direction, vec3 &hit, float maxdist, int mode, int nodesize)
{
    float length = vlength(direction);
    if(length > 0) direction = vscale(direction, 1 / length);
    float d = castray(origin, direction, maxdist, mode, nodesize, nullptr);
    hit = vadd(origin, vscale(direction, d));
    return d;
}

int castrayentity(const vec3 &origin, vec3 &direction)
{
    float length = vlength(direction);
    if(length > 0) direction = vscale(direction, 1 / length);
    rayhitentity = -1;
    rayhitdistance = 1e20f;
    float d = castray(origin, direction, 1e20f, RAY_ENTITIES | RAY_MAPMODELS | RAY_ENTITYSPHERES, 0, nullptr);
    return d == rayhitdistance ? rayhitentity : -1;
}

bool raysphereintersect(float cx, float cy, float cz, float radius, const vec3 &origin, const vec3 &direction,
                        float &dist)
{
    vec3 v = vsub(vec3{cx, cy, cz}, origin);
    float b = vdot(v, direction);
    float k = radius * radius - vdot(v, v);
    float disc = b * b + k;
    if(k < 0 && disc < 0) return false;
    dist += b - std::sqrt(disc);
    return true;
}

bool rayboxintersect(const ivec3 &boxorigin, const ivec3 &boxsize, const vec3 &origin, const vec3 &ray, float &dist,
                     int &orientation)
{
    for(int i = 0; i < 6; i++)
    {
        orientation = i;
        int d = i / 2;
        bool facing = (i & 1) ? ray[d] <= 0 : ray[d] > 0;
        if(!facing || ray[d] == 0) continue;
        float planev = static_cast<float>(boxorigin[d] + boxsize[d] * (i & 1));
        float t = (planev - origin[d]) / ray[d];
        vec3 p = vadd(origin, vscale(ray, t));
        int e1 = (d + 1) % 3, e2 = (d + 2) % 3;
        if(p[e1] >= boxorigin[e1] && p[e1] <= boxorigin[e1] + boxsize[e1] && p[e2] >= boxorigin[e2] &&
           p[e2] <= boxorigin[e2] + boxsize[e2])
        {
            dist += t;
            return true;
        }
    }
    return false;
}

bool rayclipplanes(const clipplaneset &set, const vec3 &point, const vec3 &direction, float &dist)
{
    if(pointinclipplanes(set, point))
    {
        dist = 0;
        return true;
    }
    for(int i = 0; i < set.count; i++)
    {
        const plane &p = set.planes[i];
        float facing = vdot(p.normal, direction);
        if(facing >= 0) continue;
        float t = -(vdot(p.normal, point) + p.offset) / facing;
        if(dist + t < 0) continue;
        vec3 q = vadd(point, vscale(direction, t + 0.1f));
        if(pointinclipplanes(set, q))
        {
            dist = t + 0.1f;
            return true;
        }
    }
    return false;
}
