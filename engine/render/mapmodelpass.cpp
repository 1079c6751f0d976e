// The map-model pass: the animation a map model plays by its trigger state,
// the walk that lists the octree nodes holding visible map models near to
// far, the drawing of each model once a frame through the nearest visible
// node with the nodes' occlusion queries, and the models of a water pass
// (the yaw rounding is the model code's mapmodelyaw).
#include "engine/render/worldrender.h"

#include <algorithm>
#include <cmath>

#include "command.h"
#include "console.h"
#include "engine/model/model.h"
#include "engine/model/modelvec.h"
#include "engine/model/raytree.h"
#include "engine/render/glext.h"
#include "engine/render/render.h"
#include "igame.h"

// At 0 no map-model node gets an occlusion query, hidden ones included. At n above 0, one in n of
// the visible nodes that ask gets one, while a hidden node asks every frame and is never refused
// on this count.
VARIABLE(oqmm, 0, 4, 8);

// The pass does not reset this between frames, so the turn moves on to other nodes unless the
// number asking per frame is a multiple of oqmm.
unsigned int mapmodelquerycounter = 0;
// The models of the latest main pass in drawing order, kept so that a water pass can draw them
// again without a new walk. The pointers are borrowed from the game's entity list.
growarray<worldentity *> mapmodeldrawlist;
void (*mapmodeldrawer)(vec3 &, vec3 &, const char *, int, int, int, float, float, float, float, float, float, int,
                       animbody *, int, float) = drawmodel;

namespace
{
    // The list is threaded through the records' own next fields: visible records first by rising
    // distance, then the hidden ones with distance -1. The tail lets a hidden record be appended
    // without walking the list.
    nodeentities *visiblehead = nullptr, *visibletail = nullptr;

    // An entity with attr3 zero is never gone, whatever its trigger state holds.
    bool gone(const worldentity &e) { return e.attr3 && e.triggerstate == TRIGGER_GONE; }

    vec3 cameraposition()
    {
        if(viewcamera) return viewcamera->position;
        return localplayer ? localplayer->position : vec3{0, 0, 0};
    }

    // Distance from p to the nearest point of the cube, 0 inside it. On one axis with o 0, s 8 and
    // p 11, e and m are 4 and t is 7, so the axis adds 3 squared.
    float boxdistance(const ivec3 &o, int s, const vec3 &p)
    {
        float sum = 0;
        for(int a = 0; a < 3; a++)
        {
            float e = s / 2.0f, m = o[a] + e, t = p[a] - m;
            if(t < -e) sum += (e + t) * (e + t);
            else if(t > e) sum += (t - e) * (t - e);
        }
        return sqrtf(sum);
    }

    // Stops at the first hidden record or the first one not nearer than r. With 3, 9, -1 in the
    // list, a record at 5 goes before the 9, and one at 12 goes before the -1.
    void insertvisible(nodeentities *r)
    {
        nodeentities **link = &visiblehead;
        while(*link && (*link)->distance >= 0 && (*link)->distance < r->distance) link = &(*link)->next;
        r->next = *link;
        *link = r;
        if(!r->next) visibletail = r;
    }

    // The distance of -1 is the hidden mark itself: insertvisible stops at it, and the query
    // choice and the drawing branch on it.
    void appendhidden(nodeentities *r)
    {
        r->distance = -1;
        r->next = nullptr;
        if(visibletail) visibletail->next = r;
        else visiblehead = r;
        visibletail = r;
    }
}

// The default serves entities without attr3 and states not listed. Opening and closing take the
// last trigger time as their base, so the motion runs from that moment; the two held poses need no
// base time and keep 0.
void mapmodelanimation(const worldentity &e, int &anim, int &basetime)
{
    basetime = 0;
    anim = ANIM_LOOP | 13;
    if(!e.attr3) return;
    switch(e.triggerstate)
    {
    case TRIGGER_REST: anim = ANIM_HOLDFIRST | 14; break;
    case TRIGGER_OPENING: anim = 14; basetime = e.lasttriggertime; break;
    case TRIGGER_OPEN: anim = ANIM_HOLDLAST | 14; break;
    case TRIGGER_CLOSING: anim = ANIM_REVERSE | 14; basetime = e.lasttriggertime; break;
    default: break;
    }
}

// Here s is the size of the eight children, not of their parent. Each early continue also skips
// the child's subtree.
void findvisiblemapmodels(octnode *array, const ivec3 &origin, int s, growarray<worldentity *> &ents)
{
    vec3 camera = cameraposition();
    for(int i = 0; i < 8; i++)
    {
        octnode &child = array[i];
        if(!(child.flags & NODE_HASMAPMODEL)) continue;
        ivec3 co = childorigin(origin, s, i);
        if(child.va && (child.va->frustum > 1 || child.va->occluded > 1)) continue;
        nodeentities *r = child.entities;
        if(r)
        {
            int v = boxvisibility(co, s);
            if(v >= 2) continue;
            // The owner test matters because a slot can pass to another record, whose result says
            // nothing about this one. A hidden record marks no models, so a model shared with a
            // visible node is still marked and drawn through that one.
            if(r->query && r->query->owner == r && queryhidden(*r->query, false)) appendhidden(r);
            else
            {
                int marked = 0;
                for(int k : r->mapmodels)
                {
                    if(k < 0 || k >= ents.length()) continue;
                    worldentity &e = *ents[k];
                    // The mark makes a model that reaches into several nodes count for the first
                    // record that finds it only.
                    if(e.rendermark || gone(e)) continue;
                    e.rendermark = 1;
                    marked++;
                }
                if(!marked) continue;
                // Truncation gives 0 to a camera inside the node or less than one unit away, and
                // mapmodelnodequery refuses a query at 0. A visible record can never get the
                // hidden value -1.
                r->distance = int(boxdistance(co, s, camera));
                insertvisible(r);
            }
        }
        if(child.children && octaentsize < s) findvisiblemapmodels(child.children, co, s / 2, ents);
    }
}

// The list must be emptied first, as the records still carry links from the previous walk. Models
// marked here stay marked until drawmapmodelpass draws them.
nodeentities *collectvisiblemapmodels()
{
    visiblehead = visibletail = nullptr;
    if(!gameentities || worldheader.worldextent <= 0) return nullptr;
    findvisiblemapmodels(octreeroot, ivec3{0, 0, 0}, worldheader.worldextent / 2, gameentities->entitylist());
    return visiblehead;
}

// A hidden record needs its query each frame: without one its query pointer becomes null and the
// next walk treats it as visible. Visible ones take turns, so with oqmm 4 the counter values 4, 8
// and 12 get a query.
bool mapmodelnodequery(int distance)
{
    if(!querysupported || !oqfrags || !oqmm || distance == 0) return false;
    if(distance < 0) return true;
    mapmodelquerycounter++;
    return mapmodelquerycounter % unsigned(oqmm) == 0;
}

void drawmapmodelentity(worldentity &e)
{
    int anim, basetime;
    mapmodelanimation(e, anim, basetime);
    mapmodelslot *slot = mapmodelentry(e.attr2);
    if(!slot) return;
    mapmodeldrawer(e.lightcolour, e.lightdirection, slot->name, anim, 0, slot->textureslot, e.x, e.y, e.z,
                   float(mapmodelyaw(e.attr1)), 0, 10, basetime, nullptr, MDL_CULL_VFC | MDL_CULL_DIST, 0.4f);
}

namespace
{
    // The map models of the record still marked, in list order.
    template<class F> void formarked(nodeentities &r, growarray<worldentity *> &ents, F f)
    {
        // The mark is tested just before each call, so f may clear it and a later record sharing
        // the model will pass it over.
        for(int k : r.mapmodels)
        {
            if(k < 0 || k >= ents.length()) continue;
            worldentity &e = *ents[k];
            if(e.rendermark && !gone(e)) f(e);
        }
    }

    // The box around the record's models that give one, inside the node; a
    // record whose models give none keeps the inverted box it starts from.
    void drawhiddenbox(nodeentities &r, growarray<worldentity *> &ents)
    {
        // Starting inverted lets the first model set both corners: for a node at 0 of size 64, lo
        // 64 and hi 0 become 10 and 20 with a model spanning 10 to 20.
        ivec3 lo = {r.origin.x + r.size, r.origin.y + r.size, r.origin.z + r.size}, hi = r.origin;
        for(int k : r.mapmodels)
        {
            if(k < 0 || k >= ents.length() || gone(*ents[k])) continue;
            ivec3 bo, bs;
            if(!entitybounds(*ents[k], bo, bs)) continue;
            for(int a = 0; a < 3; a++)
            {
                lo[a] = std::min(lo[a], bo[a]);
                hi[a] = std::max(hi[a], bo[a] + bs[a]);
            }
        }
        int origin[3], size[3];
        vec3 c = cameraposition();
        float point[3] = {c.x, c.y, c.z};
        for(int a = 0; a < 3; a++)
        {
            // Clipping to the node keeps the query about this node alone: a model from -8 to 20 in
            // a node at 0 gives origin 0 and size 20.
            origin[a] = std::max(lo[a], r.origin[a]);
            size[a] = std::min(hi[a], r.origin[a] + r.size) - origin[a];
        }
        drawqueryboxfaces(origin, size, point);
    }
}

void drawmapmodelpass()
{
    // Emptied before the early return, so that a frame without game entities leaves nothing for
    // the water pass to redraw.
    mapmodeldrawlist.shrink(0);
    nodeentities *list = collectvisiblemapmodels();
    if(!gameentities) return;
    growarray<worldentity *> &ents = gameentities->entitylist();
    for(nodeentities *r = list; r; r = r->next)
    {
        bool hidden = r->distance < 0;
        if(!hidden)
        {
            // The models marked through this record may have been drawn by a nearer one since the
            // walk, which leaves nothing to draw or to query.
            bool any = false;
            formarked(*r, ents, [&](worldentity &) { any = true; });
            if(!any) continue;
        }
        occlusionslot *q = glready && mapmodelnodequery(r->distance) ? takequeryslot(r) : nullptr;
        // Stored even when null, so that the next walk does not judge the record by an old result.
        r->query = q;
        if(q)
        {
            // The box of a hidden node is only there to be counted, so colour and depth writes are
            // off while it is drawn. A visible node has its real models counted instead.
            if(hidden)
            {
                glDepthMask(GL_FALSE);
                glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            }
            glBeginQueryARB(GL_SAMPLES_PASSED_ARB, q->name);
        }
        if(!hidden)
        {
            formarked(*r, ents, [&](worldentity &e) {
                drawmapmodelentity(e);
                mapmodeldrawlist.add(&e);
                // Clearing the mark stops later records from drawing the model again and lets the
                // next frame mark it afresh.
                e.rendermark = 0;
            });
        }
        else if(q) drawhiddenbox(*r, ents);
        if(q)
        {
            glEndQueryARB(GL_SAMPLES_PASSED_ARB);
            if(hidden)
            {
                glDepthMask(GL_TRUE);
                glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            }
        }
    }
}

// Where the view matches the main one, the main pass's list is reused, so drawmapmodelpass must
// have run before. Otherwise all entities are walked under a mirrored frustum, which must be
// restored before anything else is culled against it.
void drawmapmodelreflections(float height, bool refract)
{
    vec3 camera = cameraposition();
    if(refract == (camera.z >= height))
    {
        for(worldentity *e : mapmodeldrawlist) drawmapmodelentity(*e);
        return;
    }
    if(!gameentities) return;
    setupmirroredfrustum(screenwidth, screenheight, height);
    for(worldentity *e : gameentities->entitylist())
    {
        if(!e || e->type != ENT_MAPMODEL || e->attr1 < 0 || gone(*e)) continue;
        if(vecdistance(e->position(), camera) > reflectdist) continue;
        drawmapmodelentity(*e);
    }
    restorefrustum();
}
