// What edit mode draws over the world: the cursor, the selection and its
// corner range, a moving or dragged selection, and the strip of recently used
// textures. The cursor update itself is the world's (selection.cpp) and runs
// whether or not GL is set up; only the drawing waits for GL.
#include "engine/render/render.h"
#include "engine/render/glext.h"
#include "engine/world/world.h"
#include "engine/render/worldrender.h"
#include "console.h"

// One quad in the plane of a face: the first value along R(d), the second
// along C(d), depth along d = orient / 2. With outline on, the quad moves
// 0.2 units out of the face so that it is not hidden by it.
void drawfacequad(int orient, int x, int y, int w, int h, int depth)
{
    if(!glready) return;
    int d = orient / 2;
    float z = static_cast<float>(depth);
    if(outline == 1) z += (orient & 1) ? 0.2f : -0.2f;
    const float corners[4][2] = {{float(x), float(y)}, {float(x + w), float(y)}, {float(x + w), float(y + h)},
                                 {float(x), float(y + h)}};
    glBegin(GL_POLYGON);
    for(const auto &c : corners)
    {
        float v[3];
        v[rdim(d)] = c[0];
        v[cdim(d)] = c[1];
        v[d] = z;
        glVertex3fv(v);
    }
    glEnd();
}

// The six faces of the selection's box at origin o.
static void drawboxoutline(const ivec3 &o)
{
    for(int i = 0; i < 6; i++)
    {
        int d = i / 2;
        drawfacequad(i, o[rdim(d)], o[cdim(d)], cursel.size[rdim(d)] * cursel.grid, cursel.size[cdim(d)] * cursel.grid,
                     o[d] + (i & 1) * cursel.grid * cursel.size[d]);
    }
}

// Cell (x, y) of the selected face of a box at origin o.
static void drawfacecell(const ivec3 &o, int x, int y)
{
    int d = cursel.orient / 2, dc = cursel.orient & 1;
    drawfacequad(cursel.orient, o[rdim(d)] + x * cursel.grid, o[cdim(d)] + y * cursel.grid, cursel.grid, cursel.grid,
                 o[d] + dc * cursel.grid * cursel.size[d]);
}

static void drawfacecells(const ivec3 &o)
{
    int d = cursel.orient / 2;
    for(int x = 0; x < cursel.size[rdim(d)]; x++)
        for(int y = 0; y < cursel.size[cdim(d)]; y++) drawfacecell(o, x, y);
}

void drawselection()
{
    vec3 from, dir, hit;
    viewray(from, dir, hit);
    updatecursor(hit, from, dir);
    if(!glready) return;

    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    int e = hoverorient / 2;
    glColor3ubv(cursorcolour);
    drawfacequad(hoverorient, lookuporigin[rdim(e)], lookuporigin[cdim(e)], gridsize, gridsize,
                 lookuporigin[e] + (hoverorient & 1) * gridsize);

    int d = cursel.orient / 2, dc = cursel.orient & 1;
    if(moving)
    {
        glColor3ub(10, 10, 10);
        drawfacecells(movedest);
        glColor3ub(10, 10, 40);
        drawboxoutline(movedest);
    }
    if(cursel.ent >= 0 && dragging)
    {
        glColor3ub(40, 40, 40);
        const ivec3 &q = entdragcell;
        for(int i = 0; i < 4; i++)
            for(int j = 0; j < 4; j++)
                drawfacequad(cursel.orient, q[rdim(d)] + (i - 2) * cursel.grid, q[cdim(d)] + (j - 2) * cursel.grid,
                             cursel.grid, cursel.grid, q[d] + (1 - dc) * cursel.grid * cursel.size[d]);
    }
    if(hasheightmap())
    {
        glColor3ub(0, 200, 0);
        int lastx = cursel.size[rdim(d)] - 1, lasty = cursel.size[cdim(d)] - 1;
        drawfacecell(cursel.origin, 0, 0);
        drawfacecell(cursel.origin, lastx, 0);
        drawfacecell(cursel.origin, 0, lasty);
        drawfacecell(cursel.origin, lastx, lasty);
        drawboxoutline(cursel.origin);
    }
    else if(havesel)
    {
        const ivec3 &o = cursel.origin;
        glColor3ub(20, 20, 20);
        drawfacecells(o);
        glColor3ub(200, 0, 0);
        drawfacequad(cursel.orient, o[rdim(d)] - 4, o[cdim(d)] - 4, 8, 8, o[d]);
        glColor3ub(200, 200, 200);
        int h = gridsize / 2;
        drawfacequad(cursel.orient, o[rdim(d)] + cursel.cx * h, o[cdim(d)] + cursel.cy * h, cursel.cxs * h,
                     cursel.cys * h, o[d] + dc * cursel.grid * cursel.size[d]);
        glColor3ub(0, 0, 120);
        drawboxoutline(o);
    }
    glDisable(GL_BLEND);
}

// The strip of seven recently used textures at the right edge, the current
// one in the middle and larger, fading out over its last second.
void drawtexturestrip(int w, int h)
{
    texstriptime -= frametime;
    if(texstriptime <= 0)
    {
        texstriptime = 0;
        return;
    }
    if(!editactive || !glready || h <= 0) return;
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    int width = static_cast<int>(static_cast<long long>(w) * 1800 / h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, 1800, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    float alpha = texstriptime / 1000.0f;
    int y = 50;
    for(int i = 0; i < 7; i++)
    {
        int k = curtexindex + i - 3;
        int r = i == 3 ? 285 : 220;
        // Slots added since the list was last brought in line are past its end.
        if(k >= 0 && k < slotcounter && k < texmru.length())
        {
            texslot &slot = fetchtextureslot(texmru[k], true);
            loadedtexture *t = slotimagetexture(slot, 0);
            if(t && t->width > 0 && t->height > 0)
            {
                float m = t->height < t->width ? float(t->height) / t->width : 1.0f;
                float o = t->width < t->height ? float(t->width) / t->height : 1.0f;
                glBindTexture(GL_TEXTURE_2D, t->glname);
                int x = width - r - 50;
                const struct { int x, y, size; GLubyte shade; } quads[2] = {{x, y, r, 0}, {x + 5, y + 5, r - 10, 255}};
                for(const auto &q : quads)
                {
                    glColor4f(q.shade / 255.0f, q.shade / 255.0f, q.shade / 255.0f, alpha);
                    glBegin(GL_QUADS);
                    glTexCoord2f(0, 0);
                    glVertex2i(q.x, q.y);
                    glTexCoord2f(1 / o, 0);
                    glVertex2i(q.x + q.size, q.y);
                    glTexCoord2f(1 / o, 1 / m);
                    glVertex2i(q.x + q.size, q.y + q.size);
                    glTexCoord2f(0, 1 / m);
                    glVertex2i(q.x, q.y + q.size);
                    glEnd();
                    extravertcount += 4;
                }
            }
        }
        y += i == 3 ? 295 : 230;
    }
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
}
