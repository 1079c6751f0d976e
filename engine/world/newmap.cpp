// New maps and the world's size: the reset to an empty world whose lower
// half is solid, the doubling of the world, and the split that keeps every
// leaf at most 8192 units wide.
#include <cstdio>

#include "engine/world/mapfile.h"
#include "command.h"
#include "console.h"
#include "igame.h"
#include "engine/render/render.h"
#include "engine/render/worldrender.h"


// Builds and widens the octree that holds the world. createnewmap writes the header first, because
// the size passed to the split comes from its worldextent, then replaces the old tree with eight
// fresh top nodes; mapenlarge hangs the current tree under a new root instead. Both split
// oversized leaves before they call recalc.
void splitlargeworld(octnode *array, int size)
{
    if(size <= maxleafsize) return;
    for(int i = 0; i < 8; i++)
    {
        octnode &node = array[i];
        // A 16384-unit leaf gets eight children of 8192, where the recursion stops; a node that
        // already has children is only descended into.
        if(!node.children) node.children = allocchildren(isempty(node) ? emptyedges : solidedges);
        splitlargeworld(node.children, size / 2);
    }
}

// Sizes 10 to 20 are exponents, so 12 gives 4096, while smaller ones give 1024. The 2048 case
// needs a header whose extent is still 0.
static int newworldextent(int size)
{
    if(worldheader.worldextent == 0 && size <= 0) return 2048;
    if(size <= 9) return 1024;
    if(size <= 20) return 1 << size;
    return maxworldextent;
}

// A new map's header; the water colour, ambient, LOD and normal-smoothing
// bytes stay those of the previous map.
static void resetheader(int extent)
{
    mapheader h = worldheader;
    memcpy(h.magic, "OCTA", 4);
    h.version = mapversion19;
    h.headersize = mapheadersize;
    h.worldextent = extent;
    h.numentities = 0;
    h.reservedword = -100000;
    h.lightmaps = 0;
    h.lightprecision = 32;
    h.lighterror = 8;
    h.lightlod = 0;
    memset(h.reserved, 0, sizeof(h.reserved));
    memset(h.title, 0, sizeof(h.title));
    snprintf(h.title, sizeof(h.title), "%s", "Untitled Map by Unknown");
    worldheader = h;
}

static void releaseentities()
{
    if(!gameentities) return;
    gameentities->entitylist().deletecontents();
}

void createnewmap(int size, bool forced)
{
    if(!editactive && !forced)
    {
        printconsole("newmap only allowed in edit mode");
        return;
    }
    undooverrides();
    resetheader(newworldextent(size));
    texmru.shrink(0);
    // The root must still be set here: freechildren compares its argument with octreeroot to
    // release the vertex arrays in one sweep.
    freechildren(octreeroot);
    octreeroot = nullptr;
    releaseentities();
    octreeroot = allocchildren(emptyedges);
    for(int i = 0; i < 4; i++) setedges(octreeroot[i], solidedges);
    mapstartreset("");
    if(localplayer) localplayer->position.z += localplayer->eyeheight + 1;
    splitlargeworld(octreeroot, worldheader.worldextent / 2);
    clearlightmaps();
    fullbrightlightmaps();
    recalc();
    overridemode = true;
    execscriptfile("data/default_map_settings.cfg");
    overridemode = false;
}

static void newmap(int *size)
{
    createnewmap(*size, false);
}
COMMAND(newmap, "i");

void mapenlarge()
{
    if(!editactive)
    {
        printconsole("mapenlarge only allowed in edit mode");
        return;
    }
    if(worldheader.worldextent >= maxworldextent) return;
    worldheader.worldextent *= 2;
    octnode *root = allocchildren(emptyedges);
    for(int i = 1; i < 4; i++) setedges(root[i], solidedges);
    // The old tree becomes the child at the origin, so existing coordinates keep their meaning,
    // and the new root takes ownership of it.
    root[0].children = octreeroot;
    octreeroot = root;
    splitlargeworld(octreeroot, worldheader.worldextent / 2);
    recalc();
}
COMMAND(mapenlarge, "");
