// Occlusion queries: a pool of two frames of 2048 slots used alternately, so
// that last frame's answers can still be read while this frame asks anew;
// the answers, read when ready or waited for.
#include "engine/render/worldrender.h"

#include "command.h"
#include "engine/render/glext.h"
#include "engine/render/render.h"

// Hands out GL occlusion queries and turns their fragment counts into hidden-or-visible verdicts.
// flipqueryframes has to run before a new frame takes slots with takequeryslot; queryhidden reads
// a slot's answer once and keeps it there. boxhiddenbyoctree issues no query and relies on state
// already stored in the octree.
VARIABLE(oqfrags, 0, 8, 64);
VARIABLE(oqdist, 0, 256, 1024);
VARIABLE(zpass, 0, 1, 1);

namespace
{
    struct queryframe
    {
        int used = 0;
        int created = 0;
        occlusionslot slots[maxqueryslots];
    };
    queryframe queryframes[2];
    int currentframe = 0;
}

void flipqueryframes()
{
    currentframe ^= 1;
    queryframe &f = queryframes[currentframe];
    // The query names stay with their slots for reuse; only the owners are dropped.
    for(int i = 0; i < f.used; i++) f.slots[i].owner = nullptr;
    f.used = 0;
}

occlusionslot *takequeryslot(const void *owner)
{
    queryframe &f = queryframes[currentframe];
    if(f.used >= f.created)
    {
        if(f.created >= maxqueryslots) return nullptr;
        occlusionslot &s = f.slots[f.created];
        s.name = 0;
        if(glready && querysupported) glGenQueriesARB(1, &s.name);
        f.created++;
    }
    occlusionslot &s = f.slots[f.used++];
    s.owner = owner;
    s.fragments = -1;
    return &s;
}

// Answers false, meaning visible, while the result is unknown, so doubt never hides anything.
bool queryhidden(occlusionslot &slot, bool nowait)
{
    if(slot.fragments < 0)
    {
        if(!glready || !querysupported) return false;
        if(nowait)
        {
            GLint available = 0;
            glGetQueryObjectivARB(slot.name, GL_QUERY_RESULT_AVAILABLE_ARB, &available);
            if(!available) return false;
        }
        GLuint count = 0;
        glGetQueryObjectuivARB(slot.name, GL_QUERY_RESULT_ARB, &count);
        // Capped because a larger count would turn negative and pass for hidden.
        slot.fragments = count > 0x7FFFFFFFu ? 0x7FFFFFFF : int(count);
    }
    // With oqfrags at 8, 7 fragments are hidden and 8 visible; at 0 nothing is hidden.
    return slot.fragments < oqfrags;
}

int usedquerycount()
{
    return queryframes[currentframe].used;
}

void clearqueryowners()
{
    for(queryframe &f : queryframes)
    {
        for(int i = 0; i < f.created; i++) f.slots[i].owner = nullptr;
    }
}

bool boxhiddenbyoctree(const ivec3 &bo, const ivec3 &bs, octnode *array, const ivec3 &origin, int s)
{
    int mask = childoverlapmask(origin, s, bo, bs);
    for(int i = 0; i < 8; i++)
    {
        if(!(mask & (1 << i))) continue;
        octnode &child = array[i];
        // A va with either value at 2 or more settles its whole subtree; otherwise the children
        // decide, and a leaf makes the box visible.
        if(child.va && (child.va->frustum >= 2 || child.va->occluded >= 2)) continue;
        if(!child.children) return false;
        if(!boxhiddenbyoctree(bo, bs, child.children, childorigin(origin, s, i), s / 2)) return false;
    }
    return true;
}
