// The map-model pass's choices that need no GL: the animation a map model
// plays by its trigger state and the walk that
// lists the octree nodes holding visible map models near to far (the yaw
// rounding is the model code's mapmodelyaw).
#include "engine/render/worldrender.h"

#include <cmath>

#include "command.h"
#include "engine/model/model.h"
#include "engine/render/render.h"
#include "igame.h"

VARIABLE(oqmm, 0, 4, 8);

unsigned int mapmodelquerycounter = 0;

namespace
{
    nodeentities *visiblehead = nullptr, *visibletail = nullptr;

    bool gone(const worldentity &e) { return e.attr3 && e.triggerstate == TRIGGER_GONE; }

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

    void insertvisible(nodeentities *r)
    {
        nodeentities **link = &visiblehead;
        while(*link && (*link)->distance >= 0 && (*link)->distance < r->distance) link = &(*link)->next;
        r->next = *link;
        *link = r;
        if(!r->next) visibletail = r;
    }

    void appendhidden(nodeentities *r)
    {
        r->distance = -1;
        r->next = nullptr;
        if(visibletail) visibletail->next = r;
        else visiblehead = r;
        visibletail = r;
    }
}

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

void findvisiblemapmodels(octnode *array, const ivec3 &origin, int s, growarray<worldentity *> &ents)
{
    vec3 camera = viewcamera ? viewcamera->position : (localplayer ? localplayer->position : vec3{0, 0, 0});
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
            if(r->query && r->query->owner == r && queryhidden(*r->query, false)) appendhidden(r);
            else
            {
                int marked = 0;
                for(int k : r->mapmodels)
                {
                    if(k < 0 || k >= ents.length()) continue;
                    worldentity &e = *ents[k];
                    if(e.rendermark || gone(e)) continue;
                    e.rendermark = 1;
                    marked++;
                }
                if(!marked) continue;
                r->distance = int(boxdistance(co, s, camera));
                insertvisible(r);
            }
        }
        if(child.children && octaentsize < s) findvisiblemapmodels(child.children, co, s / 2, ents);
    }
}

nodeentities *collectvisiblemapmodels()
{
    visiblehead = visibletail = nullptr;
    if(!gameentities || worldheader.worldextent <= 0) return nullptr;
    findvisiblemapmodels(octreeroot, ivec3{0, 0, 0}, worldheader.worldextent / 2, gameentities->entitylist());
    return visiblehead;
}

bool mapmodelnodequery(int distance)
{
    if(!querysupported || !oqfrags || !oqmm || distance == 0) return false;
    if(distance < 0) return true;
    mapmodelquerycounter++;
    return mapmodelquerycounter % unsigned(oqmm) == 0;
}
