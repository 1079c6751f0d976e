// The clip-plane cache: a fixed ring of 1000 shapes reused least recently
// used first. A node links to the record describing it and the record links
// back to that link, so reusing a record clears its earlier node's link.
#include "engine/world/world.h"

// Keeps computed clip planes for the nodes asked about most recently, in records linked as a ring
// whose head is the next to be reused. A miss takes the head, unlinks its former node, computes
// the planes and advances the head, which leaves the new record last in line. Record and node
// point at each other, so a node must go through releaseclipplanes before it is freed, moved or
// reshaped.
static clipplaneset clipplanecache[clipcachesize];
static clipplaneset *clipplanehead = nullptr;
long long clipcachehits = 0, clipcachemisses = 0;
void (*clipcachewatch)(const octnode &node, bool released) = nullptr;

static void linkring()
{
    for(int i = 0; i < clipcachesize; i++)
    {
        clipplaneset &record = clipplanecache[i];
        record.next = &clipplanecache[(i + 1) % clipcachesize];
        record.prev = &clipplanecache[(i + clipcachesize - 1) % clipcachesize];
        record.owner = nullptr;
    }
    clipplanehead = &clipplanecache[0];
}

const clipplaneset *clipcachehead()
{
    if(!clipplanehead) linkring();
    return clipplanehead;
}

clipplaneset &getclipplanes(octnode &node, const ivec3 &origin, int size)
{
    if(!clipplanehead) linkring();
    if(clipcachewatch) clipcachewatch(node, false);
    clipplaneset *record = node.clipplanes;
    if(!record)
    {
        clipcachemisses++;
        record = clipplanehead;
        // The former node must lose its link first, or it would go on reading planes that now
        // describe another node.
        if(record->owner) *record->owner = nullptr;
        node.clipplanes = record;
        record->owner = &node.clipplanes;
        computeclipplanes(node, origin, size, *record);
        clipplanehead = record->next;
    }
    else
    {
        clipcachehits++;
        if(record != clipplanehead)
        {
            // Unlinks the record and puts it back just behind the head, where it is the last to be
            // reused.
            record->prev->next = record->next;
            record->next->prev = record->prev;
            record->next = clipplanehead;
            record->prev = clipplanehead->prev;
            clipplanehead->prev->next = record;
            clipplanehead->prev = record;
        }
    }
    return *record;
}

// The record keeps its place in the ring and merely has no owner, so its later reuse clears
// nobody's link.
void releaseclipplanes(octnode &node)
{
    if(clipcachewatch) clipcachewatch(node, true);
    if(!node.clipplanes) return;
    node.clipplanes->owner = nullptr;
    node.clipplanes = nullptr;
}

bool pointinclipplanes(const clipplaneset &set, const vec3 &p)
{
    for(int i = 0; i < 3; i++)
    {
        float distance = p[i] - set.centre[i];
        if(distance < 0) distance = -distance;
        if(distance > set.halfextent[i]) return false;
    }
    for(int i = 0; i < set.count; i++)
    {
        const plane &pl = set.planes[i];
        // A positive value lies outside the plane; the 0.001 lets points on the surface count as
        // inside despite rounding.
        if(pl.normal.x * p.x + pl.normal.y * p.y + pl.normal.z * p.z + pl.offset > 0.001f) return false;
    }
    return true;
}
