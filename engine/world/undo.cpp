// Undo and redo of geometry edits: deep node copies, blocks of copied
// cells, the snapshot a geometry edit takes before its first change, putting
// a snapshot back, and the undo and redo commands.
#include "engine/world/world.h"
#include "command.h"
#include "console.h"
#include "engine/net/client.h"

// Saves cells as deep copies with the size of the node each came from, and puts them back.
// makeundo records cursel before an edit; undoredo pops a record, saves the same cells as they now
// stand for the opposite list, then has pasteundo write the old ones. copyblock, cellsizes and
// pasteundo must walk the cells in one order, since a copy, its size and its place are matched by
// index alone.
octnode copynode(const octnode &node)
{
    octnode copy = node;
    copy.va = nullptr;
    copy.clipplanes = nullptr;
    copy.surfaces = nullptr;
    copy.normals = nullptr;
    copy.entities = nullptr;
    copy.children = nullptr;
    if(node.children)
    {
        copy.children = allocchildren(emptyedges);
        for(int i = 0; i < 8; i++) copy.children[i] = copynode(node.children[i]);
    }
    return copy;
}

nodeblock *copyblock(const selection &sel, int lookupsize)
{
    nodeblock *block = newblock(sel);
    octnode *cell = block->cells();
    int d = sel.orient / 2, rx = sel.size[rdim(d)], cy = sel.size[cdim(d)];
    int i = 0;
    for(int z = 0; z < sel.size[d]; z++)
    {
        for(int y = 0; y < cy; y++)
        {
            for(int x = 0; x < rx; x++) cell[i++] = copynode(selcell(sel, x, y, z, lookupsize));
        }
    }
    return block;
}

int *cellsizes(const selection &sel)
{
    int d = sel.orient / 2, rx = sel.size[rdim(d)], cy = sel.size[cdim(d)];
    int *sizes = new int[static_cast<size_t>(rx) * cy * sel.size[d]];
    int i = 0;
    for(int z = 0; z < sel.size[d]; z++)
    {
        for(int y = 0; y < cy; y++)
        {
            for(int x = 0; x < rx; x++)
            {
                // Called for its effect on the global lookupsize, which must be read before
                // another lookup changes it.
                selcell(sel, x, y, z, -sel.grid);
                sizes[i++] = lookupsize;
            }
        }
    }
    return sizes;
}

void pasteundo(const undorecord &record)
{
    if(record.cellsizes && record.block)
    {
        nodeblock &block = *record.block;
        selection sel = {};
        sel.origin = block.origin;
        sel.size = block.size;
        sel.grid = block.grid;
        sel.orient = block.orient;
        int d = sel.orient / 2, rx = sel.size[rdim(d)], cy = sel.size[cdim(d)];
        const octnode *cell = block.cells();
        int i = 0;
        for(int z = 0; z < sel.size[d]; z++)
        {
            for(int y = 0; y < cy; y++)
            {
                for(int x = 0; x < rx; x++, i++)
                {
                    // Looking up at the recorded size undoes later splits: a leaf of 32 split
                    // since is found again as the parent of 32, and discardnode releases its
                    // children.
                    octnode &node = selcell(sel, x, y, z, record.cellsizes[i]);
                    discardnode(node);
                    // The record keeps its own cells, so the world gets another copy.
                    node = copynode(cell[i]);
                }
            }
        }
    }
    if(record.numents > 0) restoreentityundo(record);
}

static bool samebox(const selection &a, const selection &b)
{
    return a.ent == b.ent && a.origin == b.origin && a.size == b.size && a.grid == b.grid && a.orient == b.orient;
}

void makeundo()
{
    undomade = false;
    // Repeated edits of one box share the first snapshot, and one undo takes them all back.
    if(samebox(cursel, lastundosel)) return;
    lastundosel = cursel;
    if(inmultiplayer(false)) return;
    undomade = true;
    undorecord *record = new undorecord;
    // The negative size leaves the tree unsplit, and both calls use it so that sizes and copies
    // describe the same nodes.
    record->cellsizes = cellsizes(cursel);
    record->block = copyblock(cursel, -cursel.grid);
    pushundo(record);
}

void undoredo(growarray<undorecord *> &from, growarray<undorecord *> &to, const char *name)
{
    if(editrefused(false) || inmultiplayer(true)) return;
    if(from.empty())
    {
        printconsole("nothing more to %s", name);
        return;
    }
    undorecord *u = from.pop();
    if(u->block)
    {
        // The opposite record below is taken from cursel, which must first cover the cells the
        // popped record will overwrite.
        cursel.origin = u->block->origin;
        cursel.size = u->block->size;
        cursel.grid = u->block->grid;
        cursel.orient = u->block->orient;
        cursel.ent = -1;
    }
    undorecord *r = nullptr;
    if(u->numents > 0)
    {
        r = swapentityundo(*u);
        if(u->cellsizes)
        {
            r->cellsizes = cellsizes(cursel);
            r->block = copyblock(cursel, -cursel.grid);
        }
    }
    else
    {
        r = new undorecord;
        if(u->cellsizes)
        {
            r->cellsizes = cellsizes(cursel);
            r->block = copyblock(cursel, -cursel.grid);
        }
    }
    r->bytes = undosize(*r);
    to.add(r);
    pasteundo(*u);
    if(u->block) rebuildafteredit(cursel);
    delete u;
    releaseheightmap();
    cursel.cx = cursel.cy = 0;
    // Changed only after the paste, as the block's orient fixes the cell order.
    cursel.orient = selhitorient;
    int d = cursel.orient / 2;
    cursel.cxs = 2 * cursel.size[rdim(d)];
    cursel.cys = 2 * cursel.size[cdim(d)];
    // No selection has orient -1, so the next edit takes a new snapshot even on the same box.
    lastundosel.orient = -1;
}

static void undo()
{
    undoredo(undohistory, redolist, "undo");
}
COMMAND(undo, "");

static void redo()
{
    undoredo(redolist, undohistory, "redo");
}
COMMAND(redo, "");
