// Height maps and brushes: the selected face of a box selection as a grid of
// corner heights in eighths of a cell, shaped by a 50 x 50 brush around the
// cursor's corner, the cells under the face rebuilt from the heights; the
// brush commands and "mybrushes.cfg".
#include <cstdio>
#include <cstring>

#include "engine/world/world.h"
#include "command.h"
#include "console.h"
#include "engine/net/client.h"

// Keeps an editable height grid for the face of cursel and turns it back into octree cells.
// makeheightmap reads the heights from the cells, brushface shifts them by brush values around the
// cursor, clampheightmap lowers corners that stand too far above their cell's lowest, and
// applyheightmap then rebuilds the cells. The grid fits one orientation and one pair of corner
// counts, so hasheightmap has to be asked before height() is used. Brushes live in a separate
// array that script commands fill, copy from the grid or save.
int *heightmap = nullptr;
unsigned short *heightmaptex = nullptr;
// Stored by column, x * brushsize + y, unlike the height map, which is stored by row.
int brushgrid[brushsize * brushsize] = {};
// One past the highest column and row set through brushvert; 0 leaves brushface nothing to do.
int brushmaxx = 0, brushmaxy = 0;
VARIABLE(brushx, 0, 25, 50);
VARIABLE(brushy, 0, 25, 50);

static const char brushfile[] = "mybrushes.cfg";
static const char brushtemp[] = "mybrushes.cfg.tmp";

// The shape the arrays were built for: corner columns and rows and the face.
static int mapw = 0, maph = 0, maporient = -1;

// The height-map frame of cursel.
struct hmframe
{
    int d, dc, r, c;
    int w, h;
    int lo, hi, top;
};

// Heights grow outward from the face, so a low face is measured from the far end of the world.
// With extent 1024 and grid 16, top is 512; two cells starting at 32 have lo 16 and hi 32 on the
// high face, 480 and 496 on the low one.
static hmframe frameof(const selection &sel)
{
    hmframe f;
    f.d = sel.orient / 2;
    f.dc = sel.orient & 1;
    f.r = rdim(f.d);
    f.c = cdim(f.d);
    f.w = sel.size[f.r] + 1;
    f.h = sel.size[f.c] + 1;
    f.lo = (sel.origin[f.d] / sel.grid) * 8;
    f.hi = f.lo + sel.size[f.d] * 8;
    f.top = int(static_cast<long long>(worldheader.worldextent) * 8 / sel.grid);
    if(!f.dc)
    {
        int lo = f.top - f.hi, hi = f.top - f.lo;
        f.lo = lo;
        f.hi = hi;
    }
    return f;
}

void releaseheightmaptex()
{
    delete[] heightmaptex;
    heightmaptex = nullptr;
}

void releaseheightmap()
{
    delete[] heightmap;
    heightmap = nullptr;
    releaseheightmaptex();
    mapw = maph = 0;
    maporient = -1;
}

// A paste or undo that reshaped cursel leaves arrays of another size: they
// are released rather than read past their end.
bool hasheightmap()
{
    if(!heightmap) return false;
    hmframe f = frameof(cursel);
    // Growth along the face's own axis, as brushface does it, changes neither count, so the arrays
    // stay valid.
    if(cursel.orient != maporient || f.w != mapw || f.h != maph) releaseheightmap();
    return heightmap != nullptr;
}

static int &height(int x, int y) { return heightmap[x + y * mapw]; }

void makeheightmap()
{
    releaseheightmap();
    if(cursel.grid <= 0 || cursel.orient < 0 || cursel.orient > 5) return;
    hmframe f = frameof(cursel);
    if(f.w < 2 || f.h < 2) return;
    int n = f.w * f.h;
    heightmap = new int[n];
    heightmaptex = new unsigned short[n];
    for(int i = 0; i < n; i++)
    {
        heightmap[i] = f.lo;
        heightmaptex[i] = 0;
    }
    mapw = f.w;
    maph = f.h;
    maporient = cursel.orient;
    selection area = cursel;
    // Has to precede the loop, which already turns subdivided cells into solid leaves.
    makeundo();
    int c = f.hi / 8 * 8;
    int layers = cursel.size[f.d];
    for(int z = 0; z < layers; z++, c -= 8)
    {
        for(int y = 0; y < f.h - 1; y++)
        {
            for(int x = 0; x < f.w - 1; x++)
            {
                octnode &node = selcell(cursel, x, y, z, cursel.grid);
                if(node.children)
                {
                    setedges(node, solidedges);
                    discardnode(node);
                }
                unsigned short &tex = heightmaptex[x + y * mapw];
                // A column of empty cells takes the deepest cell's texture; otherwise the
                // outermost non-empty cell gives it. 0 stands for not yet chosen.
                if(!tex && z == layers - 1) tex = node.texture[cursel.orient];
                if(isempty(node)) continue;
                if(!tex) tex = node.texture[cursel.orient];
                for(int i = 0; i < 2; i++)
                {
                    for(int j = 0; j < 2; j++)
                    {
                        unsigned char edge = node.edges[f.d * 4 + i + 2 * j];
                        int e = f.dc ? edgeend(edge) : edgestart(edge);
                        // c is the outer height of this layer. At c = 32, an end of 5 on a high
                        // face gives 24 + 5 = 29, and a start of 3 on a low face gives 32 - 3 =
                        // 29. Where cells share a corner the highest value stays.
                        int corner = f.dc ? c - 8 + e : c - e;
                        if(height(x + i, y + j) < corner) height(x + i, y + j) = corner;
                    }
                }
            }
        }
    }
    clampheightmap(area);
    applyheightmap(area);
}

// Rounds down for negative values too, where plain division would round towards zero: -3 gives -8.
static int floor8(int v) { return v >= 0 ? v / 8 * 8 : -((-v + 7) / 8 * 8); }

void clampheightmap(selection &area)
{
    if(!hasheightmap()) return;
    hmframe f = frameof(cursel);
    // Lowering a corner can break the limit of a neighbouring cell, so passes repeat until none
    // changes. Heights only fall, and no corner is put below its cell's lowest, so this ends.
    for(bool changed = true; changed;)
    {
        changed = false;
        for(int y = 0; y < maph - 1; y++)
        {
            for(int x = 0; x < mapw - 1; x++)
            {
                int *corners[4] = {&height(x, y), &height(x + 1, y), &height(x, y + 1), &height(x + 1, y + 1)};
                int m = 65535;
                for(int *h : corners) m = *h < m ? *h : m;
                m = floor8(m);
                int limit = m + 8;
                // A corner may reach the top of the lowest corner's layer, or one layer more if a
                // diagonal pair sits exactly on that top. Corners 3, 8, 8 and 20 give m = 0 and
                // limit 16, so 20 becomes 16.
                if((*corners[0] == m + 8 && *corners[3] == m + 8) || (*corners[1] == m + 8 && *corners[2] == m + 8))
                    limit = m + 16;
                bool lowered = false;
                for(int *h : corners)
                {
                    if(*h > limit)
                    {
                        *h = limit;
                        lowered = true;
                    }
                }
                if(!lowered) continue;
                changed = true;
                int ox = cursel.origin[f.r] + x * cursel.grid, oy = cursel.origin[f.c] + y * cursel.grid;
                if(ox < area.origin[f.r]) area.origin[f.r] = ox;
                if(oy < area.origin[f.c]) area.origin[f.c] = oy;
                // area.size counts columns from cursel's origin here, not from area's own;
                // applyheightmap converts it.
                if(area.size[f.r] < x + 1) area.size[f.r] = x + 1;
                if(area.size[f.c] < y + 1) area.size[f.c] = y + 1;
            }
        }
    }
}

void applyheightmap(selection &area)
{
    if(!hasheightmap()) return;
    hmframe f = frameof(cursel);
    int grid = cursel.grid;
    int t = f.dc ? cursel.origin[f.d] / grid + cursel.size[f.d] : (worldheader.worldextent - cursel.origin[f.d]) / grid;
    makeundo();
    for(int k : {f.r, f.c})
    {
        // A changed corner also belongs to the cell before it, so the area starts one cell earlier
        // where cursel allows.
        int lower = area.origin[k] - grid;
        area.origin[k] = lower > cursel.origin[k] ? lower : cursel.origin[k];
    }
    int xo = (area.origin[f.r] - cursel.origin[f.r]) / grid, yo = (area.origin[f.c] - cursel.origin[f.c]) / grid;
    int sx = area.size[f.r] - xo + 2, sy = area.size[f.c] - yo + 2;
    if(sx > cursel.size[f.r] - xo) sx = cursel.size[f.r] - xo;
    if(sy > cursel.size[f.c] - yo) sy = cursel.size[f.c] - yo;
    area.size[f.r] = sx > 0 ? sx : 0;
    area.size[f.c] = sy > 0 ? sy : 0;
    area.grid = grid;
    area.orient = cursel.orient;
    for(int z = 0; z < area.size[f.d]; z++)
    {
        for(int y = 0; y < area.size[f.c]; y++)
        {
            for(int x = 0; x < area.size[f.r]; x++)
            {
                // the arrays' own bounds, whatever the area says
                if(x + xo + 1 >= mapw || y + yo + 1 >= maph) continue;
                octnode &node = selcell(area, x, y, z, grid);
                if(node.children) discardnode(node);
                setedges(node, solidedges);
                for(int i = 0; i < 2; i++)
                {
                    for(int j = 0; j < 2; j++)
                    {
                        // Height above the bottom of this layer: with t = 4 and z = 1 the bottom
                        // is 16, so a height of 21 gives 5.
                        int v = height(x + xo + i, y + yo + j) - (t - z - 1) * 8;
                        if(v > 8) v = 8;
                        if(v < 0)
                        {
                            v = 0;
                            // The surface passes below the cell at this corner. Mirroring f.r for
                            // both ends slides the corner onto its neighbour, so the cell's
                            // outline can narrow to a triangle.
                            for(int side = 0; side < 2; side++)
                            {
                                int values[3];
                                getcorner(node, f.d, i, j, side, values);
                                values[f.r] = 8 - values[f.r];
                                setcorner(node, f.d, i, j, side, values);
                            }
                        }
                        // Read after setcorner, which may have changed it. The outer end moves and
                        // the inner one stays: v = 5 turns 0x80 into 0x50 on a high face and 0x83
                        // on a low one.
                        unsigned char &edge = node.edges[f.d * 4 + i + 2 * j];
                        if(f.dc) edge = static_cast<unsigned char>(edgestart(edge) | (v << 4));
                        else edge = static_cast<unsigned char>((8 - v) | (edgeend(edge) << 4));
                    }
                }
                node.texture[cursel.orient] = heightmaptex ? heightmaptex[x + xo + (y + yo) * mapw] : curtex;
                emptyifflat(f.d, node);
            }
        }
    }
    rebuildafteredit(area);
}

// The cursor's corner as a height-map column and row.
static void cursorcorner(const hmframe &f, int &bx, int &by)
{
    bx = (hovercell[f.r] - cursel.origin[f.r]) / cursel.grid + (cursel.corner & 1);
    by = (hovercell[f.c] - cursel.origin[f.c]) / cursel.grid + ((cursel.corner >> 1) & 1);
}

static int lesser(int a, int b) { return a < b ? a : b; }

void brushface(int dir)
{
    if(inmultiplayer(true) || !hasheightmap()) return;
    hmframe f = frameof(cursel);
    int bx, by;
    cursorcorner(f, bx, by);
    if(bx < 0 || bx >= mapw || by < 0 || by >= maph) return;
    // The brush is cut at the map's edges. With bx = 2, mapw = 9, brushx = 25 and brushmaxx = 28,
    // left is 2 and right is 3, so columns 0 to 4 take brush columns 23 to 27.
    int left = lesser(bx, brushx), up = lesser(by, brushy);
    int right = lesser(mapw - bx, brushmaxx - brushx), down = lesser(maph - by, brushmaxy - brushy);
    int grid = cursel.grid;
    for(int i = 0; i < left + right; i++)
    {
        for(int j = 0; j < up + down; j++)
        {
            int &h = height(bx - left + i, by - up + j);
            // A positive dir lowers the surface where the brush value is positive. Working in 64
            // bits lets the clamp to 0 and top see the true value.
            long long v = h - static_cast<long long>(dir) * brushgrid[(brushx - left + i) * brushsize + brushy - up + j];
            h = int(v < 0 ? 0 : (v > f.top ? f.top : v));
            // The selection grows a layer at a time until it contains the height; the origin moves
            // only when the new layer is on its low side.
            while(h > f.hi)
            {
                cursel.size[f.d]++;
                f.hi += 8;
                if(!f.dc) cursel.origin[f.d] -= grid;
            }
            while(h < f.lo)
            {
                cursel.size[f.d]++;
                f.lo -= 8;
                if(f.dc) cursel.origin[f.d] -= grid;
            }
        }
    }
    // Copied after the growth, so that the new layers are rebuilt too.
    selection area = cursel;
    area.origin[f.r] = cursel.origin[f.r] + (bx - left) * grid;
    area.origin[f.c] = cursel.origin[f.c] + (by - up) * grid;
    area.size[f.r] = bx + right;
    area.size[f.c] = by + down;
    clampheightmap(area);
    applyheightmap(area);
}

static void getheightmap()
{
    if(editrefused(false) || inmultiplayer(true)) return;
    if(cursel.ent < 0) makeheightmap();
}
COMMAND(getheightmap, "");

static void clearbrush()
{
    memset(brushgrid, 0, sizeof(brushgrid));
    brushmaxx = brushmaxy = 0;
}
COMMAND(clearbrush, "");

static void brushvert(int *x, int *y, int *value)
{
    if(*x < 0 || *x > 49 || *y < 0 || *y > 49) return;
    brushgrid[*x * brushsize + *y] = *value;
    if(brushmaxx < *x + 1) brushmaxx = *x + 1;
    if(brushmaxy < *y + 1) brushmaxy = *y + 1;
}
COMMAND(brushvert, "iii");

static void copybrush()
{
    if(!hasheightmap()) return;
    if(mapw > 49 || maph > 49)
    {
        printconsole("Selection is too big to generate brush");
        return;
    }
    hmframe f = frameof(cursel);
    memset(brushgrid, 0, sizeof(brushgrid));
    brushmaxx = brushmaxy = 0;
    for(int x = 0; x < mapw; x++)
    {
        // Stored as depth below the selection's outer face: a height of hi gives 0, 5 below it
        // gives 5.
        for(int y = 0; y < maph; y++) brushgrid[x * brushsize + y] = f.hi - height(x, y);
    }
    int bx, by;
    cursorcorner(f, bx, by);
    brushx = bx < 0 ? 0 : (bx > 50 ? 50 : bx);
    brushy = by < 0 ? 0 : (by > 50 ? 50 : by);
}
COMMAND(copybrush, "");

// The brush as script text: the newbrush line, one quoted line per row up to
// the last non-empty one (an empty row before it as ""), then "]" and an
// empty line.
static bool writebrush(FILE *file, const char *name)
{
    bool ok = fprintf(file, "newbrush \"%s\" %d %d [\n", name, brushx, brushy) >= 0;
    // Empty rows are held back until a filled one follows, so trailing ones are left out.
    int pending = 0;
    for(int y = 0; y < brushsize && ok; y++)
    {
        int n = 0;
        for(int x = 0; x < brushsize; x++)
        {
            if(brushgrid[x * brushsize + y]) n = x + 1;
        }
        if(!n)
        {
            pending++;
            continue;
        }
        for(; pending > 0 && ok; pending--) ok = fputs("\"\"\n", file) >= 0;
        ok = ok && fputc('"', file) != EOF;
        for(int x = 0; x < n && ok; x++) ok = fprintf(file, "%d ", brushgrid[x * brushsize + y]) >= 0;
        ok = ok && fputs("\"\n", file) >= 0;
    }
    return ok && fputs("]\n\n", file) >= 0;
}

// Appending writes the old text and the new brush to a file beside the
// brush file and renames it over, so a failed write loses nothing.
static void savebrush(const char *name)
{
    int oldsize = 0;
    char *old = readwholefile(brushfile, &oldsize);
    if(!old)
    {
        // a file there that could not be read whole is not replaced
        FILE *probe = fopen(brushfile, "rb");
        // One readable byte shows that there is text to lose; a missing or empty file may be
        // created afresh.
        bool unread = probe && fgetc(probe) != EOF;
        if(probe) fclose(probe);
        if(unread) return;
    }
    FILE *file = fopen(brushtemp, "w");
    if(!file)
    {
        delete[] old;
        return;
    }
    bool ok = !old || fwrite(old, 1, size_t(oldsize), file) == size_t(oldsize);
    delete[] old;
    ok = ok && writebrush(file, name);
    // Buffered writes may fail only here, so both results count before the rename.
    if(fflush(file) != 0) ok = false;
    if(fclose(file) != 0) ok = false;
    if(!ok || rename(brushtemp, brushfile) != 0)
    {
        remove(brushtemp);
        return;
    }
    printconsole("Brush \"%s\" saved", name);
}
COMMAND(savebrush, "s");
