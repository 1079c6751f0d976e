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

// The walk from the point v at distance d, which lies inside the world. Both
// walks visit the same leaves with the same arithmetic; the bit walk, for
// worlds whose extent is a power of two, picks children by the bits of the
// integer point and finds the array to climb back to from the highest bit in
// which the new point differs from the old leaf's origin, where the general
// walk compares against box bounds level by level.
template<bool bits, bool entities>
static float walk(const vec3 &origin, const vec3 &direction, float maxdist, int mode, int nodesize,
                  const worldentity *skip, vec3 v, float d)
{
    float e = nothingyet;
    const bool moves[3] = {direction.x != 0, direction.y != 0, direction.z != 0};
    const bool rising[3] = {direction.x > 0, direction.y > 0, direction.z > 0};
    const raystep stepping(direction);
    const bool skipstart = (mode & RAY_SKIPSTART) != 0;
    const bool glass = (mode & RAY_GLASS) != 0, materials = (mode & RAY_MATERIALS) != 0;
    const int sizedas = (mode & RAY_IGNORESIZE) ? -1 : nodesize;
    octnode *stack[raystacksize];
    stack[0] = octreeroot;
    int level = 0;
    const int extent = worldheader.worldextent;
    const float fextent = static_cast<float>(extent);
    // General walk: origin and size of the box the array at level fills.
    ivec3 parent = {0, 0, 0};
    int parentsize = extent;
    // Bit walk: log2 of that box's size.
    int boxshift = bits ? __builtin_ctz(static_cast<unsigned>(extent)) : 0;
    const nodeentities *previouslists = nullptr;
    const octnode *previousleaf = nullptr;
    ivec3 iv = {truncint(v.x), truncint(v.y), truncint(v.z)};
    int guessshift = -1;
    float guessstep = nothingyet;

    for(;;)
    {
        // Descend from the array at the current level to the leaf of iv.
        octnode *leaf = nullptr;
        ivec3 lo = parent;
        int s = parentsize, shift = boxshift;
        for(;;)
        {
            int i;
            if(bits)
            {
                shift--;
                i = ((iv.x >> shift) & 1) | (((iv.y >> shift) & 1) << 1) | (((iv.z >> shift) & 1) << 2);
            }
            else
            {
                s /= 2;
                // Branch-free child choice: the walk's comparisons are unpredictable.
                int bx = iv.x >= lo.x + s, by = iv.y >= lo.y + s, bz = iv.z >= lo.z + s;
                i = bx | (by << 1) | (bz << 2);
                lo.x += bx * s;
                lo.y += by * s;
                lo.z += bz * s;
            }
            octnode &node = stack[level][i];
            if(entities && node.entities && e > 1e15f && node.entities != previouslists)
            {
                e = raynodeentities(*node.entities, previouslists, origin, direction, maxdist, mode, skip);
                // The entity's own distance, not that at which the ray
                // entered the node listing it (which may be 0).
                if((mode & RAY_FIRSTENTITY) && e < 1e15f) return e;
                previouslists = node.entities;
            }
            // The bit walk needs no stack bound: it leaves a tree deeper than
            // the extent allows (children below unit size) to the general
            // walk, so its level stays below log2 of the extent (at most 30).
            if(!node.children || (!bits && level + 1 >= raystacksize))
            {
                leaf = &node;
                break;
            }
            if(bits && shift == 0)
            {
                return walk<false, entities>(origin, direction, maxdist, mode, nodesize, skip, v, d);
            }
            if(!bits)
            {
                parent = lo;
                parentsize = s;
            }
            stack[++level] = node.children;
        }
        if(bits)
        {
            s = 1 << shift;
            const int mask = ~(s - 1);
            lo = ivec3{iv.x & mask, iv.y & mask, iv.z & mask};
        }

        rayleafcount++;
        const bool empty = isempty(*leaf);
        bool stops = false, cliptest = false;
        if(skipstart && d == 0)
        {
            cliptest = !empty;
        }
        else
        {
            const bool solid = !empty && issolid(*leaf);
            bool sized = s == sizedas;
            stops = (glass && leaf->material == MAT_GLASS) || (materials && leaf->material != MAT_AIR) ||
                    (sized && !empty) || solid || d > e || leaf == previousleaf;
            cliptest = !stops && !sized && !empty;
        }
        if(stops)
        {
            if(leaf == previousleaf && maxdist > 0) d = maxdist;
            return d < e ? d : e;
        }
        if(cliptest && !issolid(*leaf))
        {
            const clipplaneset &set = getclipplanes(*leaf, lo, s);
            float t = 0;
            if(rayclipplanes(set, v, direction, t) && !(skipstart && d + t == 0))
            {
                float hit = d + t;
                return e < hit ? e : hit;
            }
        }

        // Step to the next leaf.
        float step = nothingyet;
        if(bits)
        {
            step = shift == guessshift ? guessstep : bitstep(lo, s, v, stepping);
        }
        else
        {
            for(int i = 0; i < 3; i++)
            {
                if(!moves[i]) continue;
                float side = static_cast<float>(lo[i] + (rising[i] ? s : 0));
                float t = (side - v[i]) / direction[i];
                float candidate = t + 0.1f;
                step = t >= 0 && candidate < step ? candidate : step;
            }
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

        if(bits)
        {
            // The box of the lowest array holding both the old leaf and the
            // new point is the smallest power of two above every bit in
            // which they differ, and at least the old leaf's array.
            unsigned differ = static_cast<unsigned>((iv.x ^ lo.x) | (iv.y ^ lo.y) | (iv.z ^ lo.z));
            int above = differ ? 32 - __builtin_clz(differ) : 0;
            int leafbox = shift + 1;
            boxshift = above > leafbox ? above : leafbox;
            level -= boxshift - leafbox;
            // Guess that the next leaf has this one's size: its step then
            // does not wait for the descent, which only confirms the guess.
            const int mask = ~(s - 1);
            guessshift = shift;
            guessstep = bitstep(ivec3{iv.x & mask, iv.y & mask, iv.z & mask}, s, v, stepping);
            continue;
        }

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
    const int extent = worldheader.worldextent;
    const bool entities = (mode & RAY_ENTITIES) != 0;
    if((extent & (extent - 1)) == 0)
    {
        return entities ? walk<true, true>(origin, direction, maxdist, mode, nodesize, skip, v, d)
                        : walk<true, false>(origin, direction, maxdist, mode, nodesize, skip, v, d);
    }
    return entities ? walk<false, true>(origin, direction, maxdist, mode, nodesize, skip, v, d)
                    : walk<false, false>(origin, direction, maxdist, mode, nodesize, skip, v, d);
}

float castraygeneral(const vec3 &origin, const vec3 &direction, float maxdist, int mode, int nodesize,
                     const worldentity *skip)
{
    vec3 v;
    float d, result;
    if(!raystart(origin, direction, maxdist, v, d, result)) return result;
    return (mode & RAY_ENTITIES) ? walk<false, true>(origin, direction, maxdist, mode, nodesize, skip, v, d)
                                 : walk<false, false>(origin, direction, maxdist, mode, nodesize, skip, v, d);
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
