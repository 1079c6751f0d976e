// The edit operations' common ground: the hand-off of a local edit to the
// game client, the rebuild of the area an edit changed, and the checked entry
// for edits received from other editors.
#include "engine/world/world.h"
#include "engine/render/render.h"
#include "engine/render/worldrender.h"
#include "igame.h"

void handoffedit(selection &sel, int op, int a, int b, int c)
{
    if(gameclient) gameclient->oneditop(sel, op, a, b, c);
}

void dirtyarea(const ivec3 &boxorigin, const ivec3 &boxsize, octnode *array, const ivec3 &origin, int childsize)
{
    int mask = childoverlapmask(origin, childsize, boxorigin, boxsize);
    for(int i = 0; i < 8; i++)
    {
        if(!(mask & (1 << i))) continue;
        octnode &node = array[i];
        if(node.va)
        {
            freevertexarray(node.va);
            node.va = nullptr;
        }
        if(!node.children) resetsurfaces(node);
        else if(childsize > 4) dirtyarea(boxorigin, boxsize, node.children, childorigin(origin, childsize, i), childsize / 2);
        else
        {
            setedges(node, solidedges);
            discardnode(node);
            resetsurfaces(node);
        }
        detachnodeentities(node);
    }
}

void rebuildafteredit(const selection &sel)
{
    if(worldheader.worldextent <= 0) return;
    ivec3 origin = sel.origin;
    ivec3 extent = {sel.size.x * sel.grid, sel.size.y * sel.grid, sel.size.z * sel.grid};
    ivec3 zero = {0, 0, 0};
    for(int i = 0; i < 3; i++)
    {
        ivec3 o = origin, e = extent;
        o[i] -= 1;
        e[i] += 2;
        dirtyarea(o, e, octreeroot, zero, worldheader.worldextent / 2);
    }
    // an edit's small rebuild draws no bars; from then on the long
    // operations (map loads, bakes, model loads) show theirs
    showprogress = false;
    buildworldarrays();
    showprogress = true;
    attachentities();
}

static bool poweroftwo(long long v) { return v > 0 && (v & (v - 1)) == 0; }

// A box of size cells at origin lies inside the world.
static bool boxinside(const ivec3 &origin, const ivec3 &size, int grid, int extent)
{
    for(int i = 0; i < 3; i++)
    {
        if(origin[i] < 0 || size[i] < 1) return false;
        if(origin[i] + static_cast<long long>(size[i]) * grid > extent) return false;
    }
    return true;
}

bool validremoteedit(const selection &sel, int op, int a, int b, int c, const copybuffer *buffer)
{
    int extent = worldheader.worldextent;
    if(extent <= 0 || op < EDIT_FACE || op > EDIT_MOVE) return false;
    if(sel.orient < 0 || sel.orient > 5) return false;
    if(!poweroftwo(sel.grid) || sel.grid > extent / 2) return false;
    if(!boxinside(sel.origin, sel.size, sel.grid, extent)) return false;
    if(static_cast<long long>(sel.size.x) * sel.size.y * sel.size.z > maxremoteeditcells) return false;
    if(sel.corner < 0 || sel.corner > 3) return false;
    if(sel.cx < 0 || sel.cx > 1 || sel.cy < 0 || sel.cy > 1) return false;
    int d = sel.orient / 2;
    if(sel.cxs < 0 || sel.cxs > 2LL * sel.size[rdim(d)]) return false;
    if(sel.cys < 0 || sel.cys > 2LL * sel.size[cdim(d)]) return false;
    switch(op)
    {
    case EDIT_TEX:
        return a >= 0 && a < slotcounter;
    case EDIT_MAT:
        return a >= MAT_AIR && a <= MAT_NOCLIP;
    case EDIT_REPLACE:
        return a >= 0 && a < slotcounter && b >= 0 && b < slotcounter;
    case EDIT_MOVE:
        return boxinside(ivec3{a, b, c}, sel.size, sel.grid, extent);
    case EDIT_ROTATE:
        {
            // the turn squares the selection in the face's plane
            selection squared = sel;
            int &r = squared.size[rdim(d)], &k = squared.size[cdim(d)];
            r = k = r > k ? r : k;
            long long cells = static_cast<long long>(r) * k * squared.size[d];
            return cells <= maxremoteeditcells && boxinside(squared.origin, squared.size, squared.grid, extent);
        }
    case EDIT_PASTE:
        // the block is the sender's own earlier copy, pasted at this origin
        if(!buffer || !buffer->block) return true;
        {
            selection pasted = sel;
            pasted.size = buffer->block->size;
            return boxinside(pasted.origin, pasted.size, pasted.grid, extent);
        }
    default:
        return true;
    }
}

bool applyremoteedit(const selection &received, int op, int a, int b, int c, copybuffer *&buffer)
{
    if(!validremoteedit(received, op, a, b, c, buffer)) return false;
    selection sel = received;
    sel.ent = -1;
    switch(op)
    {
    case EDIT_FACE: pushfaces(a, b, sel, false); break;
    case EDIT_TEX: edittexture(a, b, sel, false); break;
    case EDIT_MAT: editmaterial(a, sel, false); break;
    case EDIT_FLIP: flipselection(sel, false); break;
    case EDIT_COPY: copyselection(buffer, sel, false); break;
    case EDIT_PASTE: pasteselection(buffer, sel, false); break;
    case EDIT_ROTATE: rotateselection(a, sel, false); break;
    case EDIT_REPLACE: replacetexture(a, b, sel, false); break;
    case EDIT_MOVE: moveselection(ivec3{a, b, c}, sel, false); break;
    default: return false;
    }
    return true;
}
