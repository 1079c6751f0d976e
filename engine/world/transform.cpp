// Flip, rotate and move: the cells of a selection mirrored along the
// selected face's axis, turned a quarter about it, or moved to another
// origin. Flip and rotate transform the node records in place, down to their
// edge bytes, face textures and children.
#include <climits>
#include <utility>

#include "engine/world/world.h"
#include "command.h"
#include "console.h"

// Mirrors and turns cells by permuting what their records hold. flipnode and rotatenode rework one
// node and recurse into its children; the flip and rotate selection functions apply them to each
// cell, then exchange whole records between cells, so subtrees travel by pointer. moveselection
// works on a copied block instead. All three selection functions hand a local edit over first and
// call makeundo before their first change to the cells.
static unsigned char edgebyte(unsigned int word, int i) { return static_cast<unsigned char>(word >> (8 * i)); }

static unsigned int makeword(const unsigned char b[4])
{
    return unsigned(b[0]) | unsigned(b[1]) << 8 | unsigned(b[2]) << 16 | unsigned(b[3]) << 24;
}

// Every edge (start s, end e) becomes (8 - e, 8 - s); an empty word stays.
static unsigned int mirrorword(unsigned int word)
{
    // Mirrored like the rest, an empty word would become 0x88888888, which isempty does not
    // recognise.
    if(word == 0) return 0;
    unsigned char b[4];
    for(int i = 0; i < 4; i++)
    {
        // Start 0 and end 5, 0x50, becomes start 3 and end 8, 0x83.
        unsigned char e = edgebyte(word, i);
        b[i] = static_cast<unsigned char>((8 - edgeend(e)) | ((8 - edgestart(e)) << 4));
    }
    return makeword(b);
}

static unsigned int swapbytes(unsigned int word, int i, int j)
{
    unsigned char b[4];
    for(int k = 0; k < 4; k++) b[k] = edgebyte(word, k);
    std::swap(b[i], b[j]);
    return makeword(b);
}

static unsigned int swaphalves(unsigned int word) { return (word >> 16) | (word << 16); }

void flipnode(octnode &node, int d)
{
    std::swap(node.texture[2 * d], node.texture[2 * d + 1]);
    unsigned int *w = node.edgewords;
    w[d] = mirrorword(w[d]);
    // d is the R axis of C(d), so it gives bit 0 of that edge index, and bytes 0 and 1, 2 and 3
    // trade places; for R(d) it gives bit 1, and the halves do.
    w[cdim(d)] = swapbytes(swapbytes(w[cdim(d)], 0, 1), 2, 3);
    w[rdim(d)] = swaphalves(w[rdim(d)]);
    if(node.children)
    {
        for(int i = 0; i < 8; i++)
        {
            if(!(i & (1 << d))) std::swap(node.children[i], node.children[i + (1 << d)]);
        }
        for(int i = 0; i < 8; i++) flipnode(node.children[i], d);
    }
}

void rotatenode(octnode &node, int d)
{
    unsigned int *w = node.edgewords;
    int a = rdim(d), c = cdim(d);
    // Corner 0 goes to 1, 1 to 3, 3 to 2 and 2 to 0. The children below and the cells in
    // rotateselection must follow the same cycle.
    w[d] = swapbytes(swapbytes(swapbytes(w[d], 1, 2), 0, 1), 2, 3);
    // The turn takes +R(d) to +C(d) and +C(d) to -R(d), so edges along C(d) arrive mirrored, and
    // those along R(d) arrive with their order along the new R(d) side reversed. Swapping bytes 1
    // and 2 exchanges the two index bits.
    unsigned int x = swapbytes(w[c], 1, 2);
    if(x) x = mirrorword(x);
    unsigned int y = swaphalves(swapbytes(w[a], 1, 2));
    w[a] = x;
    w[c] = y;
    unsigned short t[6];
    for(int f = 0; f < 6; f++) t[f] = node.texture[f];
    node.texture[2 * a] = t[2 * c + 1];
    node.texture[2 * a + 1] = t[2 * c];
    node.texture[2 * c] = t[2 * a];
    node.texture[2 * c + 1] = t[2 * a + 1];
    if(node.children)
    {
        int p = 1 << a, q = 1 << c;
        for(int base : {0, 1 << d})
        {
            octnode *ch = node.children;
            octnode last = ch[base + q];
            ch[base + q] = ch[base + p + q];
            ch[base + p + q] = ch[base + p];
            ch[base + p] = ch[base];
            ch[base] = last;
        }
        for(int i = 0; i < 8; i++) rotatenode(node.children[i], d);
    }
}

void flipselection(selection &sel, bool local)
{
    if(local) handoffedit(sel, EDIT_FLIP, 0, 0, 0);
    int d = sel.orient / 2, n = sel.size[d];
    makeundo();
    for(int y = 0; y < sel.size[cdim(d)]; y++)
    {
        for(int x = 0; x < sel.size[rdim(d)]; x++)
        {
            for(int z = 0; z < n; z++) flipnode(selcell(sel, x, y, z, sel.grid), d);
            for(int l = 0; l < n / 2; l++)
            {
                octnode &a = selcell(sel, x, y, l, sel.grid);
                octnode &b = selcell(sel, x, y, n - 1 - l, sel.grid);
                std::swap(a, b);
            }
        }
    }
    rebuildafteredit(sel);
    flipents(sel);
}

// The squared selection lies inside the world.
static bool squarefits(const selection &sel)
{
    for(int i = 0; i < 3; i++)
    {
        if(sel.origin[i] < 0) return false;
        if(sel.origin[i] + static_cast<long long>(sel.size[i]) * sel.grid > worldheader.worldextent) return false;
    }
    return true;
}

void rotateselection(int dir, selection &sel, bool local)
{
    if(local) handoffedit(sel, EDIT_ROTATE, dir, 0, 0);
    int d = sel.orient / 2;
    // A low face is turned the other way. Negating INT_MIN would overflow, so INT_MAX takes its
    // place.
    if(!(sel.orient & 1)) dir = dir == INT_MIN ? INT_MAX : -dir;
    int &r = sel.size[rdim(d)], &c = sel.size[cdim(d)];
    int m = r > c ? r : c;
    selection squared = sel;
    squared.size[rdim(d)] = squared.size[cdim(d)] = m;
    if(!squarefits(squared)) return;
    // r and c refer into sel, so the caller's selection becomes square, and does so before
    // makeundo so that a snapshot of it covers the added cells.
    r = c = m;
    makeundo();
    // The code below turns one way only; three such turns make one the other way.
    int turns = dir > 0 ? 1 : 3;
    for(int z = 0; z < sel.size[d]; z++)
    {
        for(int q = 0; q < turns; q++)
        {
            for(int y = 0; y < m; y++)
            {
                for(int x = 0; x < m; x++) rotatenode(selcell(sel, x, y, z, sel.grid), d);
            }
            for(int k = 0; k < m / 2; k++)
            {
                // n stops before the last corner, which begins the next side. With m = 4, ring 0
                // takes n = 0 to 2 and ring 1 only n = 0; an odd m leaves a centre cell that turns
                // in place.
                for(int n = 0; n <= m - 2 * k - 2; n++)
                {
                    octnode *ring[4] = {&selcell(sel, k + n, k, z, sel.grid), &selcell(sel, m - 1 - k, k + n, z, sel.grid),
                                        &selcell(sel, m - 1 - k - n, m - 1 - k, z, sel.grid),
                                        &selcell(sel, k, m - 1 - k - n, z, sel.grid)};
                    octnode last = *ring[3];
                    *ring[3] = *ring[2];
                    *ring[2] = *ring[1];
                    *ring[1] = *ring[0];
                    *ring[0] = last;
                }
            }
        }
    }
    rebuildafteredit(sel);
    rotateents(sel, dir);
}

void moveselection(const ivec3 &dest, selection &sel, bool local)
{
    if(local) handoffedit(sel, EDIT_MOVE, dest.x, dest.y, dest.z);
    selection moved = sel;
    moved.origin = dest;
    if(!squarefits(moved)) return;
    makeundo();
    // Copied before the source is cleared, so source and destination may overlap.
    nodeblock *block = copyblock(sel, sel.grid);
    int d = sel.orient / 2, rx = sel.size[rdim(d)], cy = sel.size[cdim(d)];
    for(int z = 0; z < sel.size[d]; z++)
    {
        for(int y = 0; y < cy; y++)
        {
            for(int x = 0; x < rx; x++)
            {
                octnode &node = selcell(sel, x, y, z, sel.grid);
                discardnode(node);
                setedges(node, emptyedges);
            }
        }
    }
    rebuildafteredit(sel);
    moveents(sel, dest);
    sel.origin = dest;
    // The destination gets its own snapshot, after the origin has changed and before its cells are
    // replaced.
    makeundo();
    placeblock(sel, *block);
    rebuildafteredit(sel);
    freeblock(block);
}

static void flip()
{
    if(editrefused(false) || hasheightmap()) return;
    flipselection(cursel, true);
}
COMMAND(flip, "");

static void rotate(int *dir)
{
    if(editrefused(false) || hasheightmap()) return;
    rotateselection(*dir, cursel, true);
}
COMMAND(rotate, "i");
