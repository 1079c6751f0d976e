// The editor state every edit shares: edit mode and its toggle, the grid,
// the current selection and its reset, the refusal check, and the undo and
// redo lists with their memory budget.
#include <new>

#include "engine/world/world.h"
#include "engine/render/render.h"
#include "engine/render/worldrender.h"
#include "command.h"
#include "console.h"
#include "igame.h"

bool editactive = false;
selection cursel = {};
selection lastundosel = {};
int gridsize = 8;
bool havesel = false;
bool moving = false;
bool undomade = false;
VARIABLEP(undomegs, 0, 5, 100);
growarray<undorecord *> undohistory;
growarray<undorecord *> redolist;

nodeblock *newblock(const selection &sel)
{
    long long cells = static_cast<long long>(sel.size.x) * sel.size.y * sel.size.z;
    if(cells < 0 || cells > (1LL << 28)) outofmemory();
    void *storage = ::operator new(sizeof(nodeblock) + size_t(cells) * sizeof(octnode));
    nodeblock *block = new(storage) nodeblock{sel.origin, sel.size, sel.grid, sel.orient};
    octnode *cell = block->cells();
    for(long long i = 0; i < cells; i++)
    {
        octnode &n = cell[i];
        n = octnode();
        n.children = nullptr;
        setedges(n, emptyedges);
        for(int face = 0; face < 6; face++) n.texture[face] = static_cast<unsigned short>(face + 2);
    }
    return block;
}

void freeblock(nodeblock *block)
{
    if(!block) return;
    octnode *cell = block->cells();
    for(int i = 0, n = block->cellcount(); i < n; i++) discardnode(cell[i]);
    block->~nodeblock();
    ::operator delete(static_cast<void *>(block));
}

undorecord::~undorecord()
{
    delete[] cellsizes;
    freeblock(block);
    delete[] ents;
}

bool editrefused(bool skipviewtest)
{
    if(!editactive)
    {
        printconsole("operation only allowed in edit mode");
        return true;
    }
    if(skipviewtest) return false;
    vec3 centre;
    float radius;
    worldentity *e = cursel.ent >= 0 ? entityat(cursel.ent) : nullptr;
    if(cursel.ent < 0 || !e)
    {
        radius = 0;
        for(int i = 0; i < 3; i++)
        {
            float half = float(static_cast<long long>(cursel.size[i]) * cursel.grid) / 2;
            centre[i] = float(cursel.origin[i]) + half;
            if(half > radius) radius = half;
        }
    }
    else
    {
        centre = e->position();
        radius = 1;
    }
    if(spherevisibility(centre, radius) == 3)
    {
        printconsole("selection not in view");
        return true;
    }
    return false;
}

void cancelsel()
{
    moving = havesel = false;
    cursel.ent = -1;
    releaseheightmap();
    lastundosel.orient = -1;
}
COMMAND(cancelsel, "");

// A new grid drops the selection; held while dragging it waits. With no
// world the extent is 0 and the grid is still 1 << gridpower, never 0.
static void gridpowerchanged()
{
    if(dragging) return;
    int extent = worldheader.worldextent;
    gridsize = 1 << gridpower;
    if(extent > 0 && gridsize >= extent) gridsize = extent / 2;
    cancelsel();
}
VARIABLEHOOK(gridpower, 2, 3, 13, gridpowerchanged);
VARIABLE(editing, 0, 0, 1);

void edittoggle()
{
    if(!localplayer || (localplayer->state != LIFE_ALIVE && localplayer->state != LIFE_EDITING)) return;
    if(!editactive)
    {
        if(!gamecom || !gamecom->mayedittoggle()) return;
        editactive = true;
        if(gameclient) gameclient->onentereditmode();
        localplayer->state = LIFE_EDITING;
    }
    else
    {
        editactive = false;
        localplayer->state = LIFE_ALIVE;
        localplayer->position.z -= localplayer->eyeheight;
        findspawnspot(*localplayer);
    }
    moving = havesel = false;
    cursel.ent = -1;
    releaseheightmap();
    lastundosel.orient = -1;
    setkeyrepeat(editactive);
    editing = editactive ? 1 : 0;
}
COMMAND(edittoggle, "");

long long undosize(const undorecord &record)
{
    long long bytes = 28LL * record.numents;
    if(record.block)
    {
        nodeblock &block = *record.block;
        bytes += 4LL * block.cellcount();
        octnode *cell = block.cells();
        for(int i = 0, n = block.cellcount(); i < n; i++) bytes += 52LL * countnodes(cell[i]);
    }
    return bytes;
}

// A listed record never changes, so its size is counted once, when it is
// listed, and not again at every later push.
static long long cachedsize(undorecord &record)
{
    if(record.bytes < 0) record.bytes = undosize(record);
    return record.bytes;
}

void pushundo(undorecord *record)
{
    cachedsize(*record);
    undohistory.add(record);
    pruneundos(undomegs << 20);
}

void pruneundos(int limit)
{
    long long sum = 0;
    for(int i = undohistory.length() - 1; i >= 0; i--)
    {
        sum += cachedsize(*undohistory[i]);
        // a budget of 0 empties the list, records of no size included
        if(sum > limit || limit <= 0) delete undohistory.remove(i);
    }
    while(!redolist.empty()) delete redolist.pop();
}
