/*
 * Swaps in a game client that records edits and gives each test the same editing state. SetUp
 * saves the engine's client pointers, binds the recording ones and resets the edit globals;
 * TearDown resets the globals again and puts the saved pointers back. The helpers build selections
 * and turn the octree into a string that a test can compare before and after an edit.
 */
#include "editfixture.h"

#include "console.h"
#include "engine/render/render.h"

void editclient::oneditop(selection &sel, int op, int a, int b, int c)
{
    // The three lists grow together, so equal indexes describe the same edit until take() empties
    // edits alone.
    edits.push_back(std::to_string(op) + " " + std::to_string(a) + " " + std::to_string(b) + " " +
                    std::to_string(c));
    undolengths.push_back(undohistory.length());
    selections.push_back(sel);
}

std::vector<std::string> editclient::take()
{
    std::vector<std::string> taken;
    taken.swap(edits);
    return taken;
}

static void resetedits()
{
    editactive = false;
    gridsize = 8;
    dragging = passthroughon = cornermode = entplanefollow = false;
    lastundosel = selection{};
    lastundosel.orient = -1;
    hovercell = hoverhalf = dragstartcell = dragstarthalf = movedest = moveoffset = ivec3{0, 0, 0};
    hoverorient = selhitorient = 0;
    freecopybuffer(localcopybuffer);
    lastcopiedent = -1;
    texmru.shrink(0);
    curtexindex = -1;
    curtex = 0;
    lasttex = 0;
    replacefrom = -1;
    lasttexsel = selection{};
    texstriptime = 0;
    allfaces = 0;
    slotcounter = 0;
    releaseheightmap();
    undomegs = 5;
    crosshairpos = vec3{0, 0, 0};
}

void edittest::SetUp()
{
    worldtest::SetUp();
    savedclient = gameclient;
    savedcom = gamecom;
    gameclient = &client;
    gamecom = &com;
    resetedits();
    // Must follow resetedits(), which switches edit mode off and sets the slot count to 0.
    editactive = true;
    slotcounter = 16;
}

void edittest::TearDown()
{
    resetedits();
    gameclient = savedclient;
    gamecom = savedcom;
    worldtest::TearDown();
}

selection box(ivec3 origin, ivec3 size, int grid, int orient)
{
    selection sel = {};
    sel.ent = -1;
    sel.origin = origin;
    sel.size = size;
    sel.grid = grid;
    sel.orient = orient;
    int d = orient / 2;
    // Two corner steps per cell: a size of 3 along the row axis gives cxs 6.
    sel.cxs = 2 * size[rdim(d)];
    sel.cys = 2 * size[cdim(d)];
    return sel;
}

static void nodebytes(const octnode &node, std::string &out)
{
    // The tag keeps a leaf and a parent with equal fields apart. Textures go low byte first, so
    // 0x0102 is written as 02 01.
    out += node.children ? 'c' : 'l';
    out.append(reinterpret_cast<const char *>(node.edges), 12);
    for(unsigned short t : node.texture)
    {
        out += char(t & 0xFF);
        out += char(t >> 8);
    }
    out += char(node.material);
    if(node.children)
    {
        for(int i = 0; i < 8; i++) nodebytes(node.children[i], out);
    }
}

std::string treebytes()
{
    std::string out;
    for(int i = 0; i < 8; i++) nodebytes(octreeroot[i], out);
    return out;
}

std::string lastline()
{
    return consolelines().empty() ? "" : consolelines()[0].text;
}
