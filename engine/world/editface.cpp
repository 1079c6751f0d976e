// Face pushing: moves the solid extent of the selected cells' edges along
// the selected face's axis in eighths of a cell, for the corner range (mode
// 0) or one corner and those that coincide with it (mode 2), or adds or
// removes a whole layer in front of the face (mode 1).
#include "engine/world/world.h"
#include "command.h"
#include "console.h"

// Reshapes cells by moving the start or end of their four edges along the face's axis, each kept
// in one byte with start in the low half and end in the high half, from 0 to 8. pushfaces
// redirects local pushes to a drag or a selected entity, or else hands the edit off, narrows the
// selection to the layer at the face and runs pushcell on each cell before rebuilding. A negative
// dir moves the face outward and a positive one into the cell. Corners that coincide move
// together, and a push that breaks the shape is kept only in part.
static bool samecorner(const octnode &node, int d, int a, int b, int dc, const int target[3])
{
    int values[3];
    getcorner(node, d, a, b, dc, values);
    return values[0] == target[0] && values[1] == target[1] && values[2] == target[2];
}

// Moves the pushed end of edge e by s eighths, carrying the other end along
// where it would be crossed.
static void pushedge(octnode &node, int d, int e, int s, int dc)
{
    unsigned char &edge = node.edges[d * 4 + e];
    int start = edgestart(edge), end = edgeend(edge);
    int v = (dc ? end : start) + s;
    // Start 2 and end 6, with the end pushed by -5, give v = 1; start follows to 1, so the edge
    // becomes flat rather than inverted.
    v = v < 0 ? 0 : (v > 8 ? 8 : v);
    if(dc)
    {
        end = v;
        if(s < 0 && start > v) start = v;
    }
    else
    {
        start = v;
        if(s > 0 && end < v) end = v;
    }
    edge = static_cast<unsigned char>(start | (end << 4));
}

// Keeps of a push that made the shape invalid the bytes that still give a
// valid shape, taken one at a time.
static void keepvalidpart(octnode &node, int d, unsigned int before)
{
    // Each byte is tried on top of those already accepted, so the result depends on the order. The
    // candidate is written into the node because validshape judges the node itself; before must be
    // valid, as it is what remains if all are refused.
    unsigned int pushed = node.edgewords[d], accepted = before;
    for(int k = 0; k < 4; k++)
    {
        unsigned int bytemask = 0xFFu << (8 * k);
        if((pushed & bytemask) == (before & bytemask)) continue;
        unsigned int candidate = (accepted & ~bytemask) | (pushed & bytemask);
        node.edgewords[d] = candidate;
        if(validshape(node)) accepted = candidate;
    }
    node.edgewords[d] = accepted;
}

static void pushcell(octnode &node, const selection &sel, int x, int y, int dir, int mode, int s)
{
    int d = sel.orient / 2, dc = sel.orient & 1;
    // A subdivided cell is pushed as one full cube; its finer detail is lost.
    if(node.children) setedges(node, solidedges);
    discardnode(node);
    if(mode == 1)
    {
        if(dir < 0)
        {
            setedges(node, solidedges);
            ivec3 p;
            p[rdim(d)] = sel.origin[rdim(d)] + x * sel.grid;
            p[cdim(d)] = sel.origin[cdim(d)] + y * sel.grid;
            p[d] = sel.origin[d];
            // The added cube takes its textures from the cell behind it, so the new layer
            // continues the old surface.
            const octnode &behind = findneighbour(p.x, p.y, p.z, -sel.grid, -sel.grid, sel.orient);
            for(int f = 0; f < 6; f++) node.texture[f] = behind.texture[f];
        }
        else setedges(node, emptyedges);
        return;
    }
    // Kept both to tell which edges have already moved and to fall back on if the shape turns
    // invalid.
    unsigned int before = node.edgewords[d];
    int step = s < -8 ? -8 : (s > 8 ? 8 : s);
    if(mode == 2)
    {
        int target[3];
        // Read before pushing, because the comparisons below need the corner's old place.
        getcorner(node, d, sel.corner & 1, sel.corner >> 1, dc, target);
        for(int a = 0; a < 2; a++)
        {
            for(int b = 0; b < 2; b++)
            {
                if(samecorner(node, d, a, b, dc, target)) pushedge(node, d, a + 2 * b, step, dc);
            }
        }
    }
    else
    {
        for(int a = 0; a < 2; a++)
        {
            for(int b = 0; b < 2; b++)
            {
                // The selection's corner range counts half cells, so the outermost cells may be
                // only half covered. With cx 0 and cxs 3 over two cells, the sum is odd and the
                // far corners of the second cell stay put.
                if(x == 0 && a == 0 && sel.cx) continue;
                if(y == 0 && b == 0 && sel.cy) continue;
                if(x == sel.size[rdim(d)] - 1 && a == 1 && ((sel.cx + sel.cxs) & 1)) continue;
                if(y == sel.size[cdim(d)] - 1 && b == 1 && ((sel.cy + sel.cys) & 1)) continue;
                int e = a + 2 * b;
                // An edge moved along with an earlier coinciding corner differs from before;
                // pushing it again would double the step.
                if(node.edges[d * 4 + e] != ((before >> (8 * e)) & 0xFF)) continue;
                int target[3];
                getcorner(node, d, a, b, dc, target);
                for(int i = 0; i < 2; i++)
                {
                    for(int j = 0; j < 2; j++)
                    {
                        if(samecorner(node, d, i, j, dc, target)) pushedge(node, d, i + 2 * j, step, dc);
                    }
                }
            }
        }
    }
    emptyifflat(d, node);
    if(!validshape(node)) keepvalidpart(node, d, before);
}

void pushfaces(int dir, int mode, selection &sel, bool local)
{
    // Whole layers need whole cells; a range that starts or ends on a half cell is pushed by
    // corners instead.
    if(mode == 1 && (sel.cx || sel.cy || (sel.cxs & 1) || (sel.cys & 1))) mode = 0;
    int d = sel.orient / 2, dc = sel.orient & 1;
    // For a high face the sign flips, so dir means outward or inward whichever way the face looks.
    // The wide type also holds the negated lowest int.
    long long s = dc ? -static_cast<long long>(dir) : dir;
    if(local)
    {
        if(moving)
        {
            movedest[d] += static_cast<int>(s * sel.grid);
            return;
        }
        if(sel.ent >= 0)
        {
            moveentity(d, static_cast<int>(s * sel.grid));
            return;
        }
        handoffedit(sel, EDIT_FACE, dir, mode, 0);
    }
    int extent = worldheader.worldextent;
    if(mode == 1)
    {
        // Coordinate of the face, used to refuse pushes at the world's border. At extent 1024,
        // grid 16 and origin 1008, a high face lies at 1024, so no layer can be added.
        long long p = sel.origin[d] + static_cast<long long>(dc) * sel.grid;
        if(p < 1 && ((dc == 0 && dir <= 0) || (dc == 1 && dir > 0))) return;
        if(p >= extent && ((dc == 0 && dir >= 0) || (dc == 1 && dir < 0))) return;
        if(dir < 0)
        {
            long long moved = sel.origin[d] + s * sel.grid;
            if(moved < 0 || moved + static_cast<long long>(sel.size[d]) * sel.grid > extent) return;
            // The step comes before the layer is cut out below. Two cells at 64 and 80 with a high
            // face and dir -1 move to 80 and 96, and the cut leaves 96, the empty layer in front.
            sel.origin[d] = static_cast<int>(moved);
        }
    }
    if(dc) sel.origin[d] += (sel.size[d] - 1) * sel.grid;
    sel.size[d] = 1;
    makeundo();
    int rx = sel.size[rdim(d)], cy = sel.size[cdim(d)];
    for(int y = 0; y < cy; y++)
    {
        for(int x = 0; x < rx; x++) pushcell(selcell(sel, x, y, 0, sel.grid), sel, x, y, dir, mode, static_cast<int>(s > 8 ? 8 : (s < -8 ? -8 : s)));
    }
    rebuildafteredit(sel);
    if(mode == 1 && dir > 0)
    {
        // After a removal the selection steps inward, so repeating the command digs on; at the
        // border it stays where it is.
        long long moved = sel.origin[d] + s * sel.grid;
        if(moved >= 0 && moved < extent) sel.origin[d] = static_cast<int>(moved);
    }
}

static void editface(int *dir, int *mode)
{
    if(editrefused(moving)) return;
    // A selected entity takes precedence over the height map brush, because pushfaces then moves
    // it.
    if(cursel.ent < 0 && hasheightmap()) brushface(*dir);
    else pushfaces(*dir, *mode, cursel, true);
}
COMMAND(editface, "ii");
