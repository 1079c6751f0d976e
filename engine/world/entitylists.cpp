// Entity lists in the octree: every non-empty entity is listed, by index, on
// the nodes its box overlaps (nodes of octaentsize or below, or coarser
// leaves), so that ray casts, collision and the map-model pass look only at
// entities near them. Every change to an entity detaches it, changes it and
// attaches it again; this file also holds the entity commands, their undo
// entries and the group transforms the block edits call.
#include <cstring>

#include "engine/world/world.h"
#include "engine/world/mapfile.h"
#include "engine/net/client.h"
#include "engine/model/model.h"
#include "command.h"
#include "console.h"
#include "igame.h"

VARIABLE(octaentsize, 0, 128, 1024);
VARIABLE(entselsnap, 0, 0, 1);
growarray<int> entgroup;

static bool listedasmapmodel(const worldentity &e)
{
    return e.type == ENT_MAPMODEL && fetchmodel(e.attr2) != nullptr;
}

static void announce(int i)
{
    if(gameentities) gameentities->sendentityedit(i);
}

long long entitylistscans = 0;

static void removeall(growarray<int> &list, int i)
{
    entitylistscans += list.length();
    for(int k = list.length() - 1; k >= 0; k--)
    {
        if(list[k] == i) list.remove(k);
    }
}

static void updateflag(octnode &node)
{
    node.flags &= ~NODE_HASMAPMODEL;
    if(node.entities)
    {
        node.entities->query = nullptr;
        if(!node.entities->mapmodels.empty()) node.flags |= NODE_HASMAPMODEL;
    }
    if(!(node.flags & NODE_HASMAPMODEL) && node.children)
    {
        for(int i = 0; i < 8; i++) node.flags |= node.children[i].flags & NODE_HASMAPMODEL;
    }
}

void updatenodeentity(bool add, int i, octnode *array, const ivec3 &origin, int size, const ivec3 &boxorigin,
                      const ivec3 &boxsize)
{
    worldentity *e = entityat(i);
    int mask = childoverlapmask(origin, size, boxorigin, boxsize);
    for(int k = 0; k < 8; k++)
    {
        if(!(mask & (1 << k))) continue;
        octnode &child = array[k];
        ivec3 o = childorigin(origin, size, k);
        if(child.children && size > octaentsize)
        {
            updatenodeentity(add, i, child.children, o, size / 2, boxorigin, boxsize);
        }
        else if(add)
        {
            if(!child.entities)
            {
                child.entities = new nodeentities;
                child.entities->origin = o;
                child.entities->size = size;
            }
            if(e && listedasmapmodel(*e)) child.entities->mapmodels.add(i);
            else child.entities->others.add(i);
        }
        else if(child.entities)
        {
            // both lists: a model slot may have changed since the entity was listed
            removeall(child.entities->mapmodels, i);
            removeall(child.entities->others, i);
            if(child.entities->mapmodels.empty() && child.entities->others.empty())
            {
                delete child.entities;
                child.entities = nullptr;
            }
        }
        updateflag(child);
    }
}

void attachentity(bool attach, int i)
{
    worldentity *e = entityat(i);
    if(!e || bool(e->inoctree) == attach) return;
    ivec3 origin, size;
    if(!entitybounds(*e, origin, size)) return;
    e->inoctree = attach ? 1 : 0;
    updatenodeentity(attach, i, octreeroot, ivec3{0, 0, 0}, worldheader.worldextent / 2, origin, size);
    if(e->type == ENT_LIGHT) flushlightcache(i);
    else if(attach) lightentity(*e, 8);
}

// Detaching a group: the entities being detached are marked by index, and
// every record their boxes reach is filtered once, of all of them together,
// in the pass whose number it then carries. A node that lists n entities
// costs n, where detaching them one by one would search its lists n times.
static growarray<unsigned char> detachmarks;   // by entity index; all 0 between groups
static unsigned int detachpass = 0;

static void filtermarked(growarray<int> &list)
{
    entitylistscans += list.length();
    int kept = 0;
    for(int k = 0; k < list.length(); k++)
    {
        int i = list[k];
        if(i < 0 || i >= detachmarks.length() || !detachmarks[i]) list[kept++] = i;
    }
    list.shrink(kept);
}

static void removemarked(octnode *array, const ivec3 &origin, int size, const ivec3 &boxorigin, const ivec3 &boxsize)
{
    int mask = childoverlapmask(origin, size, boxorigin, boxsize);
    for(int k = 0; k < 8; k++)
    {
        if(!(mask & (1 << k))) continue;
        octnode &child = array[k];
        ivec3 o = childorigin(origin, size, k);
        if(child.children && size > octaentsize) removemarked(child.children, o, size / 2, boxorigin, boxsize);
        else if(child.entities && child.entities->detachpass != detachpass)
        {
            child.entities->detachpass = detachpass;
            filtermarked(child.entities->mapmodels);
            filtermarked(child.entities->others);
            if(child.entities->mapmodels.empty() && child.entities->others.empty())
            {
                delete child.entities;
                child.entities = nullptr;
            }
        }
        updateflag(child);
    }
}

// attachentity (false, i) for every listed index, in one pass.
static void detachgroup(const growarray<int> &listed)
{
    struct detached
    {
        int index;
        ivec3 origin, size;
    };
    growarray<detached> group;
    int count = worldentities().length();
    while(detachmarks.length() < count) detachmarks.add(0);
    if(++detachpass == 0) detachpass = 1;   // 0 is the pass of a new record
    for(int i : listed)
    {
        worldentity *e = entityat(i);
        if(!e || !e->inoctree || detachmarks[i]) continue;
        detached d = {i, {}, {}};
        if(!entitybounds(*e, d.origin, d.size)) continue;
        detachmarks[i] = 1;
        e->inoctree = 0;
        group.add(d);
    }
    for(const detached &d : group)
    {
        removemarked(octreeroot, ivec3{0, 0, 0}, worldheader.worldextent / 2, d.origin, d.size);
    }
    int lights = 0;
    for(const detached &d : group) if(entityat(d.index)->type == ENT_LIGHT) lights++;
    // past a few lights, one flush of the whole cache is cheaper than one
    // search of it for each
    if(lights > 64) flushlightcache(-1);
    for(const detached &d : group)
    {
        if(lights <= 64 && entityat(d.index)->type == ENT_LIGHT) flushlightcache(d.index);
        detachmarks[d.index] = 0;
    }
}

void detachnodeentities(octnode &node)
{
    if(!node.entities) return;
    growarray<int> listed = node.entities->mapmodels;
    for(int i : node.entities->others) listed.add(i);
    detachgroup(listed);
    if(node.entities)
    {
        delete node.entities;
        node.entities = nullptr;
    }
    updateflag(node);
}

void attachentities()
{
    for(int i = 0; i < worldentities().length(); i++) attachentity(true, i);
}

undorecord *makeentityundo(int i)
{
    undorecord *record = new undorecord;
    growarray<int> indices;
    if(i >= 0) indices.add(i);
    else indices = entgroup;
    record->ents = new entityundo[indices.length() > 0 ? indices.length() : 1];
    for(int k : indices)
    {
        worldentity *e = entityat(k);
        if(!e) continue;
        record->ents[record->numents++] = entityundo{k, static_cast<const mapentity &>(*e)};
    }
    return record;
}

// Hands the record to the undo list when it holds anything.
static void recordundo(undorecord *record)
{
    if(record->numents > 0) pushundo(record);
    else delete record;
}

void restoreentityundo(const undorecord &record)
{
    for(int k = 0; k < record.numents; k++)
    {
        const entityundo &entry = record.ents[k];
        worldentity *e = entityat(entry.index);
        if(!e) continue;
        attachentity(false, entry.index);
        static_cast<mapentity &>(*e) = entry.saved;
        attachentity(true, entry.index);
        announce(entry.index);
    }
}

undorecord *swapentityundo(const undorecord &record)
{
    entgroup.shrink(0);
    for(int k = 0; k < record.numents; k++) entgroup.add(record.ents[k].index);
    return makeentityundo(-1);
}

int placenewentity(int type, int a1, int a2, int a3, int a4)
{
    // the list never grows past what a map file can hold
    if(worldentities().length() >= maxmapentities)
    {
        printconsole("too many entities: a map holds at most %d", int(maxmapentities));
        return -1;
    }
    vec3 p = localplayer ? localplayer->position : vec3{0, 0, 0};
    worldentity *e = newentity(true, p, type, a1, a2, a3, a4);
    if(!e) return -1;
    dropentity(*e, -1);
    growarray<worldentity *> &ents = worldentities();
    ents.add(e);
    int i = ents.length() - 1;
    e->type = ENT_EMPTY;
    recordundo(makeentityundo(i));
    e->type = static_cast<unsigned char>(type);
    attachentity(true, i);
    announce(i);
    return i;
}

void applyentityedit(int i, const vec3 &p, int type, int a1, int a2, int a3, int a4)
{
    growarray<worldentity *> &ents = worldentities();
    // no edit makes an index a map file cannot hold
    if(i < 0 || i >= maxmapentities || !gameentities) return;
    if(i < ents.length())
    {
        worldentity &e = *ents[i];
        attachentity(false, i);
        e.type = static_cast<unsigned char>(type);
        e.setposition(p);
        e.attr1 = static_cast<short>(a1);
        e.attr2 = static_cast<short>(a2);
        e.attr3 = static_cast<short>(a3);
        e.attr4 = static_cast<short>(a4);
    }
    else
    {
        // an ordinary peer is never more than a few entities ahead
        if(i - ents.length() > maxentityskip) return;
        while(ents.length() < i) ents.add(newentity(false, vec3{0, 0, 0}, ENT_EMPTY, 0, 0, 0, 0));
        ents.add(newentity(false, p, type, a1, a2, a3, a4));
    }
    attachentity(true, i);
}

// The common pattern of a single-entity change: detach, undo entry, change,
// attach, announce.
template <class Change>
static void changeentity(int i, Change change)
{
    worldentity *e = entityat(i);
    if(!e) return;
    attachentity(false, i);
    recordundo(makeentityundo(i));
    change(*e);
    attachentity(true, i);
    announce(i);
}

void moveentity(int axis, int amount)
{
    worldentity *e = entityat(cursel.ent);
    if(!e) return;
    int i = cursel.ent;
    attachentity(false, i);
    vec3 p = e->position();
    p[axis] += amount;
    e->setposition(p);
    attachentity(true, i);
    announce(i);
}

void pasteentity(int source)
{
    worldentity *from = entityat(source);
    if(!from) return;
    mapentity copy = *from;
    if(!entityat(cursel.ent))
    {
        placenewentity(copy.type, copy.attr1, copy.attr2, copy.attr3, copy.attr4);
        return;
    }
    changeentity(cursel.ent, [&](worldentity &e) {
        e.type = copy.type;
        e.attr1 = copy.attr1;
        e.attr2 = copy.attr2;
        e.attr3 = copy.attr3;
        e.attr4 = copy.attr4;
    });
}

// Inside the selection box, both ends included.
static bool insidebox(const worldentity &e, const selection &sel)
{
    const vec3 p = e.position();
    for(int i = 0; i < 3; i++)
    {
        double lo = sel.origin[i], hi = lo + double(sel.grid) * sel.size[i];
        if(!(p[i] >= lo && p[i] <= hi)) return false;
    }
    return true;
}

static void selectinside(const selection &sel)
{
    entgroup.shrink(0);
    growarray<worldentity *> &ents = worldentities();
    for(int i = 0; i < ents.length(); i++)
    {
        if(insidebox(*ents[i], sel)) entgroup.add(i);
    }
}

// The block edits' entity transforms: the group inside the box, one undo
// record when the edit recorded its own snapshot, then each member moved.
template <class Transform>
static void transformgroup(const selection &sel, Transform transform)
{
    selectinside(sel);
    if(undomade) recordundo(makeentityundo(-1));
    for(int i : entgroup)
    {
        worldentity &e = *worldentities()[i];
        attachentity(false, i);
        vec3 p = e.position();
        transform(p);
        e.setposition(p);
        attachentity(true, i);
        announce(i);
    }
}

static float mirrorcentre(const selection &sel, int axis)
{
    return float(sel.origin[axis] + static_cast<long long>(sel.grid) * sel.size[axis] / 2);
}

void flipents(const selection &sel)
{
    int d = sel.orient / 2;
    float c = mirrorcentre(sel, d);
    transformgroup(sel, [&](vec3 &p) { p[d] = 2 * c - p[d]; });
}

void rotateents(const selection &sel, int direction)
{
    int d = sel.orient / 2, r = rdim(d), c = cdim(d);
    int axis = direction < 0 ? r : c;
    float centre = mirrorcentre(sel, axis);
    transformgroup(sel, [&](vec3 &p) {
        p[axis] = 2 * centre - p[axis];
        float pr = p[r] - sel.origin[r], pc = p[c] - sel.origin[c];
        p[r] = sel.origin[r] + pc;
        p[c] = sel.origin[c] + pr;
    });
}

void moveents(const selection &sel, const ivec3 &neworigin)
{
    transformgroup(sel, [&](vec3 &p) {
        for(int i = 0; i < 3; i++) p[i] += float(neworigin[i] - sel.origin[i]);
    });
}

static vec3 dragoffset = {0, 0, 0};

void entdrag(const vec3 &rayorigin, const vec3 &raydir, int a, ivec3 &cell, bool starting)
{
    int i = cursel.ent;
    worldentity *e = entityat(i);
    if(!e) return;
    attachentity(false, i);
    if(starting) recordundo(makeentityundo(i));
    if(raydir[a] == 0)
    {
        attachentity(true, i);
        announce(i);
        return;
    }
    vec3 p = e->position();
    float t = (p[a] - rayorigin[a]) / raydir[a];
    vec3 h = {rayorigin.x + raydir.x * t, rayorigin.y + raydir.y * t, rayorigin.z + raydir.z * t};
    if(starting) dragoffset = vec3{h.x - p.x, h.y - p.y, h.z - p.z};
    vec3 q = {h.x - dragoffset.x, h.y - dragoffset.y, h.z - dragoffset.z};
    int g = gridsize;
    for(int k = 0; k < 3; k++)
    {
        int v = static_cast<int>(q[k]);
        cell[k] = k == a ? v & ~(g - 1) : (v + g / 2) & ~(g - 1);
    }
    for(int k : {rdim(a), cdim(a)}) p[k] = entselsnap ? float(cell[k]) : q[k];
    e->setposition(p);
    attachentity(true, i);
    announce(i);
}

// ---------------------------------------------------------------------------
// Entity commands
// ---------------------------------------------------------------------------

static void entattr(int *index)
{
    worldentity *e = entityat(targetentity());
    if(!e) return;
    switch(*index)
    {
        case 0: returnint(e->attr1); break;
        case 1: returnint(e->attr2); break;
        case 2: returnint(e->attr3); break;
        case 3: returnint(e->attr4); break;
        default: break;
    }
}
COMMAND(entattr, "i");

struct cmd_enttype : tident<void>
{
    void run(const identargs &) override
    {
        worldentity *e = entityat(targetentity());
        if(e && gameentities) returntext(gameentities->entitytypename(e->type));
    }
};
COMMANDOBJECT(cmd_enttype, "enttype", "");

static void setattributes(worldentity &e, int type, int a1, int a2, int a3, int a4)
{
    e.type = static_cast<unsigned char>(type);
    e.attr1 = static_cast<short>(a1);
    e.attr2 = static_cast<short>(a2);
    e.attr3 = static_cast<short>(a3);
    e.attr4 = static_cast<short>(a4);
}

static void entedit(const char *name, int *a1, int *a2, int *a3, int *a4)
{
    if(editrefused(true)) return;
    int i = targetentity();
    if(!entityat(i)) return;
    int type = findentitytype(name);
    changeentity(i, [&](worldentity &e) { setattributes(e, type, *a1, *a2, *a3, *a4); });
}
COMMAND(entedit, "siiii");

static void newent(const char *name, int *a1, int *a2, int *a3, int *a4)
{
    if(editrefused(true)) return;
    placenewentity(findentitytype(name), *a1, *a2, *a3, *a4);
}
COMMAND(newent, "siiii");

static void dropent()
{
    if(editrefused(true)) return;
    changeentity(targetentity(), [](worldentity &e) { dropentity(e, -1); });
}
COMMAND(dropent, "");

static void delent()
{
    if(editrefused(true)) return;
    int i = targetentity();
    worldentity *e = entityat(i);
    if(!e) return;
    printconsole("%s entity deleted", gameentities->entitytypename(e->type));
    changeentity(i, [](worldentity &target) { target.type = ENT_EMPTY; });
    cancelsel();
}
COMMAND(delent, "");

static void replaceents(const char *name, int *a1, int *a2, int *a3, int *a4)
{
    if(editrefused(true) || inmultiplayer(true)) return;
    int type = findentitytype(name);
    worldentity *target = entityat(targetentity());
    if(!target) return;
    mapentity like = *target;
    entgroup.shrink(0);
    growarray<worldentity *> &ents = worldentities();
    for(int i = 0; i < ents.length(); i++)
    {
        const worldentity &e = *ents[i];
        bool member = havesel ? type != ENT_EMPTY && insidebox(e, cursel)
                              : e.type == like.type && e.attr1 == like.attr1 && e.attr2 == like.attr2 &&
                                    e.attr3 == like.attr3 && e.attr4 == like.attr4;
        if(member) entgroup.add(i);
    }
    recordundo(makeentityundo(-1));
    for(int i : entgroup)
    {
        attachentity(false, i);
        setattributes(*ents[i], type, *a1, *a2, *a3, *a4);
        attachentity(true, i);
        announce(i);
    }
    printconsole("Replaced %d ents", entgroup.length());
}
COMMAND(replaceents, "siiii");

static void clearents(const char *name)
{
    if(editrefused(true) || inmultiplayer(true)) return;
    bool everytype = !name[0];
    int type = everytype ? ENT_EMPTY : findentitytype(name);
    entgroup.shrink(0);
    growarray<worldentity *> &ents = worldentities();
    for(int i = 0; i < ents.length(); i++)
    {
        const worldentity &e = *ents[i];
        bool member = everytype || (type != ENT_EMPTY && e.type == type);
        if(member && (!havesel || insidebox(e, cursel))) entgroup.add(i);
    }
    recordundo(makeentityundo(-1));
    for(int i : entgroup)
    {
        attachentity(false, i);
        ents[i]->type = ENT_EMPTY;
        announce(i);
    }
    printconsole("Cleared %d ents", entgroup.length());
    cancelsel();
}
COMMAND(clearents, "s");
