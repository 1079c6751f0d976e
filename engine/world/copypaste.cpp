// Copy and paste: each editor's copy buffer holds one block of cells copied
// at the selection's grid; a paste lays the block out at another selection's
// origin and grid. Copying an entity selection copies the entity instead.
#include "engine/world/world.h"
#include "command.h"
#include "console.h"

copybuffer *localcopybuffer = nullptr;
int lastcopiedent = -1;

void freecopybuffer(copybuffer *&buffer)
{
    if(!buffer) return;
    freeblock(buffer->block);
    delete buffer;
    buffer = nullptr;
}

void copyselection(copybuffer *&buffer, selection &sel, bool local)
{
    if(local) handoffedit(sel, EDIT_COPY, 0, 0, 0);
    if(!buffer) buffer = new copybuffer;
    freeblock(buffer->block);
    buffer->block = nullptr;
    // the copy subdivides where a cell lay inside a bigger node; the
    // snapshot puts those nodes back so the world is unchanged
    undorecord before;
    before.cellsizes = cellsizes(sel);
    before.block = copyblock(sel, -sel.grid);
    buffer->block = copyblock(sel, sel.grid);
    pasteundo(before);
    rebuildafteredit(sel);
}

// The box of sel with the block's size lies inside the world.
static bool pastefits(const selection &sel, const nodeblock &block)
{
    for(int i = 0; i < 3; i++)
    {
        if(sel.origin[i] < 0 || block.size[i] < 1) return false;
        if(sel.origin[i] + static_cast<long long>(block.size[i]) * sel.grid > worldheader.worldextent) return false;
    }
    return true;
}

void placeblock(const selection &sel, const nodeblock &block)
{
    int d = sel.orient / 2, rx = sel.size[rdim(d)], cy = sel.size[cdim(d)];
    const octnode *cell = block.cells();
    int i = 0;
    for(int z = 0; z < sel.size[d]; z++)
    {
        for(int y = 0; y < cy; y++)
        {
            for(int x = 0; x < rx; x++, i++)
            {
                octnode &node = selcell(sel, x, y, z, sel.grid);
                discardnode(node);
                node = copynode(cell[i]);
            }
        }
    }
}

void pasteselection(copybuffer *&buffer, selection &sel, bool local)
{
    if(!buffer) return;
    if(local) handoffedit(sel, EDIT_PASTE, 0, 0, 0);
    if(!buffer->block) return;
    nodeblock &block = *buffer->block;
    if(!pastefits(sel, block)) return;
    sel.size = block.size;
    sel.orient = block.orient;
    makeundo();
    placeblock(sel, block);
    rebuildafteredit(sel);
}

static void copy()
{
    if(editrefused(true)) return;
    if(cursel.ent < 0)
    {
        lastcopiedent = -1;
        copyselection(localcopybuffer, cursel, true);
    }
    else lastcopiedent = cursel.ent;
}
COMMAND(copy, "");

static void paste()
{
    if(editrefused(lastcopiedent >= 0)) return;
    if(lastcopiedent < 0) pasteselection(localcopybuffer, cursel, true);
    else if(entityat(lastcopiedent))
    {
        // a map load since the copy may have left the index past the list
        bool ontoselected = entityat(cursel.ent) != nullptr;
        int before = worldentities().length();
        pasteentity(lastcopiedent);
        // a full list takes no new entity: the selection stays
        if(!ontoselected && worldentities().length() > before) cursel.ent = worldentities().length() - 1;
    }
}
COMMAND(paste, "");
