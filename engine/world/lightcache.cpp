// The light cache (a coarse x-y grid of the lights that can reach each cell)
// and the queries on it: the lights of a face being baked, the strongest
// light at a point and the light colour and direction of entities.
#include <algorithm>

#include "engine/world/mapfile.h"
#include "engine/world/physics.h"
#include "engine/model/model.h"
#include "command.h"
#include "igame.h"

enum
{
    lightcacheslots = 1024,
    shadowraymode = 131   // entities, map models, first entity: map-model shadows
};

struct lightcacheslot
{
    bool valid = false;   // a real cell may have x -1, so emptiness is a flag
    int x = 0, y = 0;
    growarray<int> lights;
};

static lightcacheslot lightcache[lightcacheslots];

static void flushall() { flushlightcache(-1); }
VARIABLEHOOK(lightcachesize, 6, 8, 12, flushall);

growarray<worldentity *> facelights[2];

static int cacheslot(int cx, int cy)
{
    int h = cx ^ cy;
    return (h * 32 + (h >> 5)) & (lightcacheslots - 1);
}

// Radius 0 (or below) reaches everywhere.
static bool unlimited(const worldentity &e) { return e.attr1 <= 0; }

const growarray<int> &lookuplightcache(int x, int y)
{
    int cx = x >> lightcachesize, cy = y >> lightcachesize;
    lightcacheslot &slot = lightcache[cacheslot(cx, cy)];
    if(slot.valid && slot.x == cx && slot.y == cy) return slot.lights;
    slot.lights.shrink(0);
    long long cell = 1LL << lightcachesize;   // cells left of or below the world are negative
    long long lox = cx * cell, loy = cy * cell;
    long long hix = lox + cell, hiy = loy + cell;
    growarray<worldentity *> &ents = worldentities();
    for(int i = 0; i < ents.length(); i++)
    {
        const worldentity *e = ents[i];
        if(!e || e->type != ENT_LIGHT) continue;
        float r = e->attr1;
        if(unlimited(*e) ||
           (e->x + r >= lox && e->x - r <= hix && e->y + r >= loy && e->y - r <= hiy))
            slot.lights.add(i);
    }
    slot.valid = true;
    slot.x = cx;
    slot.y = cy;
    return slot.lights;
}

static void emptyslot(lightcacheslot &slot)
{
    slot.valid = false;
    slot.lights.shrink(0);
}

// A light with a radius empties only the cells its square covers; others
// (and index -1) empty every slot. The slots are scanned rather than the
// cells, so a large square costs no more than the cache.
void flushlightcache(int lightindex)
{
    const worldentity *e = entityat(lightindex);
    if(lightindex < 0 || !e || unlimited(*e))
    {
        for(lightcacheslot &slot : lightcache) emptyslot(slot);
        return;
    }
    float r = e->attr1;
    float limit = static_cast<float>(worldheader.worldextent - 1);
    // Positions from a map may be anything: truncint clamps them to int.
    int x1 = e->x - r <= 0 ? 0 : truncint(e->x - r) >> lightcachesize;
    int y1 = e->y - r <= 0 ? 0 : truncint(e->y - r) >> lightcachesize;
    int x2 = truncint(std::min(e->x + r, limit)) >> lightcachesize;
    int y2 = truncint(std::min(e->y + r, limit)) >> lightcachesize;
    for(lightcacheslot &slot : lightcache)
    {
        if(slot.valid && slot.x >= x1 && slot.x <= x2 && slot.y >= y1 && slot.y <= y2) emptyslot(slot);
    }
}

bool collectlights(int x, int y, int z, int size, const plane *planes, int count)
{
    facelights[0].shrink(0);
    facelights[1].shrink(0);
    growarray<worldentity *> &ents = worldentities();
    auto consider = [&](worldentity *e) {
        if(!e || e->type != ENT_LIGHT) return;
        float r = e->attr1;
        if(r > 0)
        {
            if(e->x < x - r || e->x > x + size + r || e->y < y - r || e->y > y + size + r || e->z < z - r ||
               e->z > z + size + r)
                return;
        }
        for(int p = 0; p < count && p < 2; p++)
        {
            float dist = vdot(planes[p].normal, e->position()) + planes[p].offset;
            if(dist >= 0 && (r <= 0 || dist < r)) facelights[p].add(e);
        }
    };
    if(size > (1 << lightcachesize))
    {
        for(worldentity *e : ents) consider(e);
    }
    else
    {
        for(int i : lookuplightcache(x, y)) consider(entityat(i));
    }
    return !facelights[0].empty() || !facelights[1].empty();
}

// A ray from the light toward the point that stops short of it means shadow;
// a point on the light itself is lit without a ray (maxdist 0 is unbounded).
static bool reaches(const vec3 &light, const vec3 &point, float d, const worldentity *skip)
{
    if(d <= 0) return true;
    vec3 dir = vscale(vsub(point, light), 1 / d);
    return castray(light, dir, d, shadowraymode, 0, skip) >= d;
}

worldentity *strongestlight(const vec3 &position, const vec3 &normal)
{
    worldentity *best = nullptr;
    float bestintensity = 0;
    const growarray<int> &list = lookuplightcache(truncint(position.x), truncint(position.y));
    for(int i : list)
    {
        worldentity *e = entityat(i);
        if(!e || e->type != ENT_LIGHT) continue;
        vec3 l = e->position();
        if(vdot(vsub(l, position), normal) < 0) continue;
        float d = vlength(vsub(position, l));
        if(!unlimited(*e) && d >= e->attr1) continue;
        if(!reaches(l, position, d, nullptr)) continue;
        float intensity = unlimited(*e) ? 1 : 1 - d / e->attr1;
        if(!best || intensity > bestintensity)
        {
            best = e;
            bestintensity = intensity;
        }
    }
    return best;
}

void lightatpoint(const vec3 &position, vec3 &colour, vec3 &direction, const worldentity *skip, float minimum)
{
    if(fullbright)
    {
        colour = vec3{1, 1, 1};
        direction = vec3{0, 0, 1};
        return;
    }
    colour = vec3{0, 0, 0};
    direction = vec3{0, 0, 0};
    const growarray<int> &list = lookuplightcache(truncint(position.x), truncint(position.y));
    for(int i : list)
    {
        const worldentity *e = entityat(i);
        if(!e || e->type != ENT_LIGHT) continue;
        vec3 l = e->position();
        float d = vlength(vsub(position, l));
        if(!unlimited(*e) && d >= e->attr1) continue;
        if(!reaches(l, position, d, skip)) continue;
        float k = unlimited(*e) ? 1 : 1 - d / e->attr1;
        colour = vadd(colour, vscale(vec3{float(e->attr2), float(e->attr3), float(e->attr4)}, k / 255));
        if(d > 0)
        {
            // 64 bits: a map's 16-bit attributes can overflow an int product
            long long product = static_cast<long long>(e->attr2) * e->attr3 * e->attr4;
            direction = vadd(direction, vscale(vsub(l, position), static_cast<float>(product) * k / d));
        }
    }
    for(int c = 0; c < 3; c++) colour[c] = std::min(std::max(colour[c], minimum), 1.5f);
    float len = vlength(direction);
    if(len > 0) direction = vscale(direction, 1 / len);
}

void lightentity(worldentity &e, float height)
{
    if(e.type == ENT_LIGHT) return;
    vec3 p = e.position();
    const mapmodelslot *slot = e.type == ENT_MAPMODEL ? mapmodelentry(e.attr2) : nullptr;
    if(slot && slot->height) p.z += 0.75f * slot->height;
    else p.z += height;
    lightatpoint(p, e.lightcolour, e.lightdirection, &e, 0.4f);
}

void relightentities()
{
    flushlightcache(-1);
    for(worldentity *e : worldentities())
    {
        if(e && e->type != ENT_LIGHT) lightentity(*e, 8);
    }
}
