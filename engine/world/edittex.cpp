// Texture, material and replace edits: the texture slot of the selected face
// (or all six) of every selected cell, the material of every selected leaf,
// and one slot swapped for another over the whole world; the most recently
// used list of slots the texture command steps through, and the strip of
// slots shown beside the screen's edge after each texture edit.
#include <cstring>

#include "engine/world/world.h"
#include "engine/world/mapfile.h"
#include "engine/render/render.h"
#include "engine/render/worldrender.h"
#include "command.h"
#include "console.h"

growarray<unsigned short> texmru;
int curtexindex = -1;
unsigned short curtex = 0;
int lasttex = 0;
int replacefrom = -1;
selection lasttexsel = {};
int texstriptime = 0;
VARIABLE(allfaces, 0, 0, 1);

static bool samebox(const selection &a, const selection &b)
{
    return a.ent == b.ent && a.origin == b.origin && a.size == b.size && a.grid == b.grid && a.orient == b.orient;
}

void synctexmru()
{
    if(texmru.length() == slotcounter) return;
    for(int i = 0; i < texmru.length();)
    {
        if(texmru[i] >= slotcounter) texmru.remove(i);
        else i++;
    }
    for(int slot = 0; slot < slotcounter; slot++)
    {
        bool listed = false;
        for(unsigned short t : texmru) listed = listed || t == slot;
        if(!listed) texmru.add(static_cast<unsigned short>(slot));
    }
}

void texmrufront()
{
    if(curtexindex < 0) return;
    if(curtexindex < texmru.length())
    {
        unsigned short front = texmru[curtexindex];
        for(int i = curtexindex; i > 0; i--) texmru[i] = texmru[i - 1];
        texmru[0] = front;
    }
    curtexindex = -1;
}

// Walks every cell of the selection and the nodes below each.
template <class Visit>
static void eachcell(const selection &sel, Visit visit)
{
    int d = sel.orient / 2, rx = sel.size[rdim(d)], cy = sel.size[cdim(d)];
    for(int z = 0; z < sel.size[d]; z++)
    {
        for(int y = 0; y < cy; y++)
        {
            for(int x = 0; x < rx; x++) visit(selcell(sel, x, y, z, sel.grid));
        }
    }
}

struct texturing
{
    int tex;
    bool all;
    int orient;
    bool track;
    bool first;
};

static void settexture(octnode &node, texturing &t)
{
    if(t.all)
    {
        for(int f = 0; f < 6; f++) node.texture[f] = static_cast<unsigned short>(t.tex);
    }
    else
    {
        int f = texturedface(node, t.orient);
        if(t.track)
        {
            if(t.first)
            {
                replacefrom = node.texture[f];
                t.first = false;
            }
            else if(node.texture[f] != replacefrom) t.track = false;
        }
        node.texture[f] = static_cast<unsigned short>(t.tex);
    }
    if(node.children)
    {
        for(int i = 0; i < 8; i++) settexture(node.children[i], t);
    }
}

void edittexture(int tex, int all, selection &sel, bool local)
{
    if(local)
    {
        handoffedit(sel, EDIT_TEX, tex, all, 0);
        if(all || !samebox(sel, lasttexsel)) replacefrom = -1;
        lasttexsel = sel;
    }
    texturing t = {tex, all != 0, sel.orient, local && !all && replacefrom < 0, true};
    makeundo();
    eachcell(sel, [&](octnode &node) { settexture(node, t); });
    rebuildafteredit(sel);
}

static void setmaterial(octnode &node, int mat)
{
    if(!node.children)
    {
        node.material = static_cast<unsigned char>(mat);
        return;
    }
    for(int i = 0; i < 8; i++) setmaterial(node.children[i], mat);
}

void editmaterial(int mat, selection &sel, bool local)
{
    if(local) handoffedit(sel, EDIT_MAT, mat, 0, 0);
    makeundo();
    eachcell(sel, [&](octnode &node) { setmaterial(node, mat); });
    rebuildafteredit(sel);
}

static void replacein(octnode &node, int oldtex, int newtex)
{
    for(int f = 0; f < 6; f++)
    {
        if(node.texture[f] == oldtex) node.texture[f] = static_cast<unsigned short>(newtex);
    }
    if(node.children)
    {
        for(int i = 0; i < 8; i++) replacein(node.children[i], oldtex, newtex);
    }
}

static void replaceworld(int oldtex, int newtex)
{
    for(int i = 0; i < 8; i++) replacein(octreeroot[i], oldtex, newtex);
    recalc();
}

void replacetexture(int oldtex, int newtex, selection &sel, bool local)
{
    if(local) handoffedit(sel, EDIT_REPLACE, oldtex, newtex, 0);
    replaceworld(oldtex, newtex);
}

static void edittex(int *dir)
{
    if(editrefused(false)) return;
    synctexmru();
    texstriptime = 5000;
    // no slots at all: nothing to apply
    if(slotcounter <= 0) return;
    if(!samebox(cursel, lastundosel)) texmrufront();
    int i = curtexindex < 0 ? 0 : curtexindex + *dir;
    i = i < 0 ? 0 : (i > slotcounter - 1 ? slotcounter - 1 : i);
    curtexindex = i;
    curtex = texmru[i];
    lasttex = curtex;
    releaseheightmaptex();
    edittexture(curtex, allfaces, cursel, true);
}
COMMAND(edittex, "i");

static void gettex()
{
    if(editrefused(false)) return;
    synctexmru();
    int slot = -1;
    eachcell(cursel, [&](octnode &node) { slot = node.texture[cursel.orient]; });
    curtexindex = -1;
    for(int i = 0; i < slotcounter && i < texmru.length(); i++)
    {
        if(texmru[i] == slot)
        {
            curtexindex = i;
            texmrufront();
            break;
        }
    }
}
COMMAND(gettex, "");

static void replace()
{
    if(editrefused(false)) return;
    if(replacefrom < 0)
    {
        printconsole("can only replace after a texture edit");
        return;
    }
    handoffedit(cursel, EDIT_REPLACE, replacefrom, lasttex, 0);
    replaceworld(replacefrom, lasttex);
}
COMMAND(replace, "");

static const char *const materialnames[] = {"air", "water", "clip", "glass", "noclip"};

static void editmat(const char *name)
{
    if(editrefused(false)) return;
    for(int m = 0; m < 5; m++)
    {
        if(!strcmp(name, materialnames[m]))
        {
            editmaterial(m, cursel, true);
            return;
        }
    }
    printconsole("unknown material \"%s\"", name);
}
COMMAND(editmat, "s");
