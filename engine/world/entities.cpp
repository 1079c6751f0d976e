// World entities: the list the game module owns, creating an entity, the
// dropping rules, spawn points and the small queries the entity commands,
// edits and physics share (nearest entity, entity of a type, type by name,
// entity box).
#include <cmath>
#include <cstring>

#include "engine/world/world.h"
#include "engine/model/model.h"
#include "command.h"
#include "console.h"
#include "igame.h"

VARIABLE(entselradius, 0, 2, 10);
VARIABLE(entdrop, 0, 1, 3);
int spawncycles = 2;
int lastspawn = -1;

enum { maxentitytypes = 256 };   // bound on a module's type-name list

growarray<worldentity *> &worldentities()
{
    static growarray<worldentity *> none;
    return gameentities ? gameentities->entitylist() : none;
}

worldentity *entityat(int i)
{
    growarray<worldentity *> &ents = worldentities();
    return ents.inrange(i) ? ents[i] : nullptr;
}

worldentity *newentity(bool local, const vec3 &p, int type, int a1, int a2, int a3, int a4)
{
    if(!gameentities) return nullptr;
    worldentity *e = gameentities->allocentity();
    e->setposition(p);
    e->attr1 = static_cast<short>(a1);
    e->attr2 = static_cast<short>(a2);
    e->attr3 = static_cast<short>(a3);
    e->attr4 = static_cast<short>(a4);
    e->attr5 = 0;
    e->reserved = 0;
    e->gameflag = 0;
    e->inoctree = 0;
    e->type = static_cast<unsigned char>(type);
    e->lightcolour = vec3{1, 1, 1};
    if(local)
    {
        int yaw = localplayer ? static_cast<int>(localplayer->yaw) : 0;
        if(type == ENT_MAPMODEL)
        {
            e->attr4 = e->attr3;
            e->attr3 = e->attr2;
            e->attr2 = e->attr1;
            e->attr1 = static_cast<short>(yaw);
        }
        else if(type == ENT_PLAYERSTART) e->attr1 = static_cast<short>(yaw);
        gameentities->initnewentity(*e);
    }
    return e;
}

static void settle(worldentity &e, const vec3 &radius)
{
    float height = gameentities ? gameentities->entitydropheight(e) : 0;
    settleonfloor(e, height, radius);
}

bool dropentity(worldentity &e, int mode)
{
    if(mode < 0) mode = entdrop;
    vec3 r = {4, 4, 4};
    if(e.type == ENT_MAPMODEL)
    {
        r.z = 0;
        int slotradius = mapmodelradius(e.attr2);
        if(slotradius) r.x = r.y = float(slotradius);
    }
    if(mode == 1)
    {
        if(e.type != ENT_LIGHT) settle(e, r);
    }
    else if(mode == 2 || mode == 3)
    {
        const selection &sel = cursel;
        int d = sel.orient / 2, g = sel.grid;
        bool onecorner = sel.cxs == 1 && sel.cys == 1;
        vec3 p = {float(sel.origin.x), float(sel.origin.y), float(sel.origin.z)};
        const int axes[2] = {rdim(d), cdim(d)}, corner[2] = {sel.cx, sel.cy};
        for(int k = 0; k < 2; k++)
        {
            p[axes[k]] += g / 2;
            if(onecorner) p[axes[k]] += corner[k] ? g / 2 : -(g / 2);
        }
        p[d] = (sel.orient & 1) ? float(sel.origin[d]) + g + r[d] : float(sel.origin[d]) - r[d];
        e.setposition(p);
        if(mode == 3) settle(e, r);
    }
    return true;
}

// The next player start after index, wrapping round; -1 when there is none.
static int nextplayerstart(int index)
{
    growarray<worldentity *> &ents = worldentities();
    int n = ents.length();
    for(int step = 1; step <= n; step++)
    {
        int i = ((index < 0 ? -1 : index) + step) % n;
        if(i < 0) i += n;
        if(ents[i]->type == ENT_PLAYERSTART) return i;
    }
    return -1;
}

void placeatspawnpoint(physbody &body, int index)
{
    if(index < 0)
    {
        int n;
        if(spawncycles > 0)
        {
            n = 5;
            spawncycles--;
        }
        else n = randombelow(10) + 1;
        for(int i = 0; i < n; i++) lastspawn = nextplayerstart(lastspawn);
        index = lastspawn;
    }
    worldentity *e = entityat(index);
    if(!e)
    {
        float centre = float(worldheader.worldextent / 2);
        body.position = vec3{centre, centre, centre};
    }
    else
    {
        body.position = e->position();
        body.yaw = e->attr1;
        body.pitch = body.roll = 0;
    }
    findspawnspot(body);
}

int findentityoftype(int type, int start)
{
    growarray<worldentity *> &ents = worldentities();
    if(start < 0) start = 0;
    for(int i = start; i < ents.length(); i++)
    {
        if(ents[i]->type == type) return i;
    }
    for(int i = 0; i < start && i < ents.length(); i++)
    {
        if(ents[i]->type == type) return i;
    }
    return -1;
}

int nearestentity()
{
    if(!editactive || !localplayer) return -1;
    growarray<worldentity *> &ents = worldentities();
    int best = -1;
    float bestdist = 99999;
    const vec3 &p = localplayer->position;
    for(int i = 0; i < ents.length(); i++)
    {
        const worldentity &e = *ents[i];
        if(e.type == ENT_EMPTY) continue;
        float dx = e.x - p.x, dy = e.y - p.y, dz = e.z - p.z;
        float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
        if(dist < bestdist)
        {
            best = i;
            bestdist = dist;
        }
    }
    return best;
}

int findentitytype(const char *name)
{
    for(int t = 0; gameentities && t < maxentitytypes; t++)
    {
        const char *label = gameentities->entitytypename(t);
        if(!label || !label[0]) break;
        if(!strcmp(label, name)) return t;
    }
    printconsole("unknown entity type \"%s\"", name);
    return 0;
}

// A coordinate truncated toward zero, kept well inside the int range (a map
// or a peer may give any float, NaN included).
static int truncated(float v)
{
    if(!(v == v)) return 0;
    const float limit = 1 << 28;
    if(v > limit) v = limit;
    if(v < -limit) v = -limit;
    return static_cast<int>(v);
}

bool entitybounds(const worldentity &e, ivec3 &origin, ivec3 &size)
{
    if(e.type == ENT_EMPTY) return false;
    ivec3 p = {truncated(e.x), truncated(e.y), truncated(e.z)};
    if(e.type == ENT_MAPMODEL)
    {
        model *m = fetchmodel(e.attr2);
        vec3 centre;
        float radius;
        if(m && modelframesphere(m, centre, radius))
        {
            int r = truncated(radius);
            for(int i = 0; i < 3; i++)
            {
                origin[i] = p[i] + truncated(centre[i]) - r;
                size[i] = 2 * r;
            }
            return true;
        }
    }
    for(int i = 0; i < 3; i++)
    {
        origin[i] = p[i] - entselradius;
        size[i] = 2 * entselradius;
    }
    return true;
}

int targetentity()
{
    if(worldentities().inrange(cursel.ent)) return cursel.ent;
    return nearestentity();
}
