// The icon tree menu and its two commands, "treenav" and "treeaction".
#include "engine/console/treemenu.h"
#include "engine/render/render.h"
#include "engine/render/glext.h"
#include "command.h"
#include "igame.h"

#include <cstdlib>
#include <cstring>

const char **treemenucursor = nullptr;
static const char *treemenulastrow = nullptr;
int treemenunav = 0;
int treemenuy = 0;
int treemenuflags = 0;
bool treeactionheld = false;

struct cmd_treeaction : tident<void>
{
    void run(const identargs &args) override
    {
        treeactionheld = args.keydown != 0;
        // Bits add up until the next draw, so a press and a release between two draws are both
        // reported.
        treemenuflags |= args.keydown ? TREEKEY_PRESSED : TREEKEY_RELEASED;
    }
};
COMMANDOBJECT(cmd_treeaction, "treeaction", "D");

struct cmd_treenav : tident<void>
{
    void run(const identargs &args) override
    {
        // Only the last move before a draw counts; values other than -1 and 1 move nothing.
        treemenunav = args.numwords > 0 && args.words[0] ? atoi(args.words[0]) : 0;
    }
};
COMMANDOBJECT(cmd_treenav, "treenav", "i");

void settreemenucursor(const char **slot)
{
    treemenucursor = slot;
}

static bool sametext(const char *a, const char *b)
{
    return a && b && !strcmp(a, b);
}

static void drawicon(const char *icon)
{
    fixedstring path;
    formatfixed(path, "packages/icons/%s", icon);
    loadedtexture *t = texturebyfile(path, false, true, true);
    if(!t || !glready) return;
    int y = treemenuy;
    glColor3f(1, 1, 1);
    glBindTexture(GL_TEXTURE_2D, t->glname);
    glBegin(GL_QUADS);
    // The icon is 60 by 60, which leaves 2 above and below it in the 64-high row.
    glTexCoord2f(0, 0); glVertex2i(32, y + 2);
    glTexCoord2f(1, 0); glVertex2i(92, y + 2);
    glTexCoord2f(1, 1); glVertex2i(92, y + 62);
    glTexCoord2f(0, 1); glVertex2i(32, y + 62);
    glEnd();
    extravertcount += 4;
}

int addtreemenuitem(const char *name, const char *icon)
{
    if(!name) name = "";
    const char **slot = treemenucursor;
    // The slot keeps the caller's pointer, not a copy, so a name must stay valid as long as the
    // slot may refer to it.
    if(slot && (!*slot || !**slot)) *slot = name;
    bool current = slot && sametext(*slot, name);
    if(slot && treemenulastrow)
    {
        // With rows A, B, C and the cursor on B, up sets the slot to A when B arrives; down sets
        // it to C when C arrives and is then cleared, or it would run on to the last row. Either
        // way B stays highlighted and gets the key bits for this draw.
        if(treemenunav == -1 && current) *slot = treemenulastrow;
        else if(treemenunav == 1 && sametext(*slot, treemenulastrow))
        {
            *slot = name;
            treemenunav = 0;
        }
    }
    treemenulastrow = name;
    if(icon && icon[0]) drawicon(icon);
    drawstringf("%s%s", 112, treemenuy, current ? "\f3" : "", name);
    treemenuy += 64;
    return current ? treemenuflags | treemenucurrent : 0;
}

void drawtreemenu(int y)
{
    // Otherwise the first row would take the last row of the previous draw for its upper
    // neighbour.
    treemenulastrow = nullptr;
    if(treeactionheld) treemenuflags |= TREEKEY_HELD;
    treemenuy = y + 20;
    if(gameclient) gameclient->filltreemenu();
    treemenuflags = 0;
    treemenunav = 0;
}
