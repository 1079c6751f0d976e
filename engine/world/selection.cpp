// The editing cursor and the selection: the cell under the crosshair, the
// box dragged out with the drag key, the corner range face pushing works on,
// grabbing and moving a selection, and the leaf count the edit HUD shows.
// The cursor update takes the hit point and the view ray and runs without
// GL; drawing the cursor waits for the renderer.
#include <cmath>
#include <cstdlib>

#include "engine/world/world.h"
#include "engine/world/physics.h"
#include "engine/render/render.h"
#include "engine/render/worldrender.h"
#include "command.h"
#include "console.h"

bool dragging = false;
bool passthroughon = false;
bool cornermode = false;
bool entplanefollow = false;
unsigned char cursorcolour[3] = {120, 120, 120};
ivec3 hovercell = {0, 0, 0};
ivec3 hoverhalf = {0, 0, 0};
int hoverorient = 0;
int selhitorient = 0;
ivec3 dragstartcell = {0, 0, 0};
ivec3 dragstarthalf = {0, 0, 0};
ivec3 moveoffset = {0, 0, 0};
ivec3 movedest = {0, 0, 0};
int selleafcount = 0;

// The grid-snapped position of a dragged entity, for drawing.
ivec3 entdragcell = {0, 0, 0};

octnode &selcell(const selection &sel, int x, int y, int z, int lookupsize)
{
    int d = sel.orient / 2, dc = sel.orient & 1, r = rdim(d), c = cdim(d);
    ivec3 p;
    p[r] = sel.origin[r] + x * sel.grid;
    p[c] = sel.origin[c] + y * sel.grid;
    p[d] = sel.origin[d] + (dc ? (sel.size[d] - 1) * sel.grid : 0);
    return findneighbour(p.x, p.y, p.z, -z * sel.grid, lookupsize, sel.orient);
}

void countselleaves(octnode *children, const ivec3 &origin, int childsize)
{
    ivec3 boxsize = {cursel.size.x * cursel.grid, cursel.size.y * cursel.grid, cursel.size.z * cursel.grid};
    int mask = childoverlapmask(origin, childsize, cursel.origin, boxsize);
    for(int i = 0; i < 8; i++)
    {
        if(!(mask & (1 << i))) continue;
        if(children[i].children) countselleaves(children[i].children, childorigin(origin, childsize, i), childsize / 2);
        else selleafcount++;
    }
}

// Rounds down to a multiple of a power of two, negative values included.
static int snapdown(int v, int grid) { return v & -grid; }

void updatecursor(const vec3 &hit, const vec3 &from, const vec3 &dir)
{
    if(worldheader.worldextent <= 0 || gridsize <= 0) return;
    ivec3 h = {int(hit.x), int(hit.y), int(hit.z)};
    findnode(h.x, h.y, h.z, 0);
    int ratio = lookupsize / gridsize;
    if(lookupsize > gridsize)
    {
        for(int i = 0; i < 3; i++) lookuporigin[i] += ((h[i] - lookuporigin[i]) / gridsize) * gridsize;
    }
    else if(lookupsize < gridsize)
    {
        for(int i = 0; i < 3; i++) lookuporigin[i] = snapdown(lookuporigin[i], gridsize);
    }
    lookupsize = gridsize;

    float dist = 0;
    ivec3 cellsize = {gridsize, gridsize, gridsize};
    if(!rayboxintersect(lookuporigin, cellsize, from, dir, dist, hoverorient)) hoverorient = 5;
    ivec3 selsize = {cursel.size.x * cursel.grid, cursel.size.y * cursel.grid, cursel.size.z * cursel.grid};
    dist = 0;
    if(!rayboxintersect(cursel.origin, selsize, from, dir, dist, selhitorient)) selhitorient = hoverorient;

    hovercell = lookuporigin;
    int half = gridsize / 2 > 0 ? gridsize / 2 : 1;
    for(int i = 0; i < 3; i++) hoverhalf[i] = h[i] / half;

    int d = cursel.orient / 2, dc = cursel.orient & 1;
    if(moving)
    {
        float plane = float(movedest[d]) + float(dc) * float(cursel.grid) * float(cursel.size[d]);
        if(dir[d] != 0 && cursel.grid > 0)
        {
            float t = (plane - from[d]) / dir[d];
            ivec3 p;
            for(int i = 0; i < 3; i++) p[i] = snapdown(int(from[i] + dir[i] * t), cursel.grid);
            if(!havesel)
            {
                havesel = true;
                for(int i = 0; i < 3; i++) moveoffset[i] = p[i] - cursel.origin[i];
            }
            for(int i : {rdim(d), cdim(d)}) movedest[i] = p[i] - moveoffset[i];
        }
    }
    else if(dragging && cursel.ent < 0 && cursel.grid > 0)
    {
        for(int i = 0; i < 3; i++)
        {
            cursel.origin[i] = lookuporigin[i] < dragstartcell[i] ? lookuporigin[i] : dragstartcell[i];
            cursel.size[i] = abs(dragstartcell[i] - lookuporigin[i]) / cursel.grid + 1;
        }
        int *start[2] = {&cursel.cx, &cursel.cy}, *length[2] = {&cursel.cxs, &cursel.cys};
        int axes[2] = {rdim(d), cdim(d)};
        for(int k = 0; k < 2; k++)
        {
            int a = hoverhalf[axes[k]], b = dragstarthalf[axes[k]];
            int lo = a < b ? a : b, hi = a < b ? b : a;
            if(cornermode)
            {
                *start[k] = lo;
                *length[k] = hi - lo + 1;
            }
            else
            {
                *start[k] = snapdown(lo, 2);
                *length[k] = snapdown(hi, 2) - *start[k] + 2;
            }
            *start[k] &= 1;
        }
        havesel = true;
    }
    else if(dragging)
    {
        if(entplanefollow) cursel.orient = hoverorient;
        entdrag(from, dir, cursel.orient / 2, entdragcell, false);
    }
    // Whether the arrays exist, not whether they still fit: selextend and
    // editmove reshape the selection first and rebuild the map for it after
    // this update, so asking hasheightmap here would release the map and
    // let the box snap back to the cell under the cursor.
    else if(!havesel && !heightmap)
    {
        cursel.origin = lookuporigin;
        cursel.size = ivec3{1, 1, 1};
        cursel.cx = cursel.cy = 0;
        cursel.cxs = cursel.cys = 2;
        cursel.grid = gridsize;
        cursel.orient = hoverorient;
    }

    // A hit on a cell's far edge gives a term of 2: each is kept to 0..1.
    d = cursel.orient / 2;
    int cr = hoverhalf[rdim(d)] - lookuporigin[rdim(d)] / half;
    int cc = hoverhalf[cdim(d)] - lookuporigin[cdim(d)] / half;
    cr = cr < 0 ? 0 : (cr > 1 ? 1 : cr);
    cc = cc < 0 ? 0 : (cc > 1 ? 1 : cc);
    cursel.corner = cr + 2 * cc;

    selleafcount = 0;
    int rootsize = worldheader.worldextent / 2;
    ivec3 zero = {0, 0, 0};
    ivec3 boxsize = {cursel.size.x * cursel.grid, cursel.size.y * cursel.grid, cursel.size.z * cursel.grid};
    int mask = childoverlapmask(zero, rootsize, cursel.origin, boxsize);
    for(int i = 0; i < 8; i++)
    {
        if(!(mask & (1 << i))) continue;
        if(octreeroot[i].children)
            countselleaves(octreeroot[i].children, childorigin(zero, rootsize, i), worldheader.worldextent / 4);
        else selleafcount++;
    }
    if(ratio > 1 && selleafcount == 1) selleafcount = -ratio;
}

// The eye, the direction to the crosshair point and the point the view ray
// stops at, as the cursor update takes them.
void viewray(vec3 &from, vec3 &dir, vec3 &hit)
{
    vec3 target = crosshairpos;
    float extent = float(worldheader.worldextent);
    for(int i = 0; i < 3; i++)
    {
        if(target[i] < 0) target[i] = 0;
        if(target[i] > extent) target[i] = extent;
    }
    from = localplayer ? localplayer->position : vec3{0, 0, 0};
    dir = vec3{target.x - from.x, target.y - from.y, target.z - from.z};
    float length = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    if(length > 0)
    {
        for(int i = 0; i < 3; i++) dir[i] /= length;
    }
    int mode = passthroughon ? RAY_SKIPSTART | RAY_IGNORESIZE
                             : (havesel ? RAY_SKIPSTART | RAY_ENTITYSPHERES | RAY_ENTITIES : RAY_SKIPSTART);
    if(editactive && showmat) mode |= RAY_MATERIALS;
    if(castrayhit(from, dir, hit, 1e16f, mode, gridsize) < 0) hit = target;
}

void editdrag(bool down)
{
    dragging = down;
    if(!down) return;
    moving = havesel = false;
    cursel.ent = -1;
    releaseheightmap();
    lastundosel.orient = -1;
    int picked = -1;
    if(!passthroughon)
    {
        vec3 from = localplayer ? localplayer->position : vec3{0, 0, 0};
        vec3 dir = {crosshairpos.x - from.x, crosshairpos.y - from.y, crosshairpos.z - from.z};
        picked = castrayentity(from, dir);
        cursel.ent = picked;
        if(picked >= 0) entdrag(from, dir, cursel.orient / 2, entdragcell, true);
    }
    if(hoverhalf.x >= 0 && picked < 0)
    {
        dragstarthalf = hoverhalf;
        dragstartcell = hovercell;
        cursel.grid = gridsize;
        cursel.orient = hoverorient;
    }
}

struct cmd_editdrag : tident<void>
{
    void run(const identargs &args) override { editdrag(args.keydown != 0); }
};
COMMANDOBJECT(cmd_editdrag, "editdrag", "D");

static void selcorners(int *down)
{
    cornermode = *down != 0;
    editdrag(*down != 0);
}
COMMAND(selcorners, "D");

static void passthrough(int *down)
{
    passthroughon = *down != 0;
}
COMMAND(passthrough, "D");

static void cursorcolor(int *r, int *g, int *b)
{
    int values[3] = {*r, *g, *b};
    for(int i = 0; i < 3; i++) cursorcolour[i] = static_cast<unsigned char>(values[i] < 0 ? 0 : (values[i] > 255 ? 255 : values[i]));
}
COMMAND(cursorcolor, "iii");

// The whole selected face as corner range; a height map the selection had
// is built again for its new shape.
static void reorientwith(bool rebuild)
{
    cursel.cx = cursel.cy = 0;
    cursel.orient = selhitorient;
    int d = cursel.orient / 2;
    cursel.cxs = 2 * cursel.size[rdim(d)];
    cursel.cys = 2 * cursel.size[cdim(d)];
    if(rebuild) makeheightmap();
}

void reorient()
{
    reorientwith(hasheightmap());
}
COMMAND(reorient, "");

void selextend()
{
    // before the first cursor update the selection has no grid
    if(editrefused(true) || cursel.grid <= 0) return;
    bool rebuild = hasheightmap();
    for(int i = 0; i < 3; i++)
    {
        if(hovercell[i] < cursel.origin[i])
        {
            cursel.size[i] += (cursel.origin[i] - hovercell[i]) / cursel.grid;
            cursel.origin[i] = hovercell[i];
        }
        else if(hovercell[i] >= cursel.origin[i] + cursel.size[i] * cursel.grid)
        {
            cursel.size[i] = (hovercell[i] - cursel.origin[i]) / cursel.grid + 1;
        }
    }
    drawselection();
    reorientwith(rebuild);
}
COMMAND(selextend, "");

void editmove(bool down)
{
    if(editrefused(true)) return;
    if(cursel.ent >= 0 && dragging)
    {
        entplanefollow = down;
        reorientwith(hasheightmap());
        return;
    }
    if(down)
    {
        selextend();
        bool inside = true;
        for(int i = 0; i < 3; i++)
        {
            long long p = hovercell[i] + 1LL, lo = cursel.origin[i];
            long long hi = lo + static_cast<long long>(cursel.size[i]) * cursel.grid;
            if(p < lo || p > hi) inside = false;
        }
        if(inside)
        {
            moving = true;
            havesel = false;
            movedest = cursel.origin;
            return;
        }
    }
    if(moving && movedest != cursel.origin) moveselection(movedest, cursel, true);
    moving = false;
}

static void editmovecommand(int *down)
{
    editmove(*down != 0);
}
COMMANDNAMED("editmove", editmovecommand, "D");
