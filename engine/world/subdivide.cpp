// Changing the depth of the tree without changing what the world looks
// like: splitting a shaped leaf into 8 children that keep its shape,
// merging children back into one leaf where that reproduces them, and the
// merged shapes and textures that distant parents draw with.
//
// Shape arithmetic here runs in sixteenths of the parent, which are eighths
// of a child.
#include "engine/world/world.h"
#include "engine/render/render.h"
#include "command.h"

// Splits leaves, merges children and builds coarse shapes. splitnode samples each face on a 3 by 3
// grid, edgemiddle giving the points between corners, and each child takes a quarter of it.
// mergelodnode goes back, taking each parent corner from the nearest child that isn't empty.
// remipnode chains both on a copy and keeps the merged leaf only if samechildren finds the split
// equal to the real children; generatelod merges without that test and keeps the children.
static void storelodsize();
VARIABLEHOOK(lodsize, 0, 32, 128, storelodsize);

static void storelodsize()
{
    worldheader.lodsize = static_cast<unsigned char>(lodsize & 0xFF);
}

static bool apart(int a, int b) { return (a < 8 && b > 8) || (a > 8 && b < 8); }

// Where the surface of face axis d lies when the edge from a to b passes the
// middle (8) along axis: a position along d, in sixteenths.
static int edgemiddle(const int *a, const int *b, int axis, int d, bool &exact)
{
    if(a[d] == b[d]) return a[d];
    if(a[axis] == b[axis])
    {
        exact = false;
        return a[d];
    }
    // The edge passes the middle of d within one half of axis, so the height is 8. The call with
    // the axes exchanged only tests that crossing for exactness; it can't recurse again.
    if(apart(a[d], b[d]) && !apart(a[axis], b[axis]))
    {
        edgemiddle(a, b, d, axis, exact);
        return 8;
    }
    // The end nearer the middle decides: with axis positions 0 and 6, the height at 6.
    if(a[axis] <= 8 && b[axis] <= 8) return a[axis] > b[axis] ? a[d] : b[d];
    if(a[axis] >= 8 && b[axis] >= 8) return a[axis] < b[axis] ? a[d] : b[d];
    // The ends lie on either side of 8, so the divisor is not 0. Axis positions 0 and 16 with
    // heights 16 and 10 give t = -768 and height 13.
    int t = (b[d] - a[d]) * (8 - a[axis]) * 256 / (b[axis] - a[axis]);
    int value = a[d] + t / 256;
    if(t % 256 != 0 || value < 0 || value > 16) exact = false;
    // A line crossing the two middles at different points runs through three quarters, which the
    // children's corners can't follow; only a crossing at 8 is exact.
    if(apart(a[d], b[d]))
    {
        if(value != 8) exact = false;
        return 8;
    }
    return value < 0 ? 0 : (value > 16 ? 16 : value);
}

static int clamp8(int v) { return v < 0 ? 0 : (v > 8 ? 8 : v); }

bool splitnode(octnode &node, bool check)
{
    if(node.children) return true;
    octnode *children = allocchildren(solidedges);
    bool exact = true;
    // corners by bits x + 2y + 4z, in sixteenths
    int corner[8][3];
    for(int k = 0; k < 8; k++)
    {
        int bits[3] = {k & 1, (k >> 1) & 1, (k >> 2) & 1};
        int v[3];
        getcorner(node, 0, bits[1], bits[2], bits[0], v);
        for(int i = 0; i < 3; i++) corner[k][i] = 2 * v[i];
    }
    for(int i = 0; i < 8; i++) children[i].material = node.material;
    for(int f = 0; f < 6; f++)
    {
        int d = f / 2, s = f & 1, r = rdim(d), c = cdim(d);
        const int *x[2][2];   // [bit along C][bit along R]
        for(int cb = 0; cb < 2; cb++)
        {
            for(int rb = 0; rb < 2; rb++) x[cb][rb] = corner[(s << d) | (rb << r) | (cb << c)];
        }
        int g[3][3];   // [row along R][column along C]
        for(int rb = 0; rb < 2; rb++)
        {
            for(int cb = 0; cb < 2; cb++) g[2 * rb][2 * cb] = x[cb][rb][d];
        }
        for(int cb = 0; cb < 2; cb++) g[1][2 * cb] = edgemiddle(x[cb][0], x[cb][1], r, d, exact);
        for(int rb = 0; rb < 2; rb++) g[2 * rb][1] = edgemiddle(x[0][rb], x[1][rb], c, d, exact);
        bool exact1 = true, exact2 = true;
        int m1 = edgemiddle(x[0][0], x[1][1], r, d, exact1);
        int m2 = edgemiddle(x[1][0], x[0][1], r, d, exact2);
        // Of the two diagonals the outer one is taken, the higher on a high face and the lower on
        // a low one, and only its exactness counts.
        bool takesecond = s ? m2 > m1 : m2 < m1;
        g[1][1] = takesecond ? m2 : m1;
        if(!(takesecond ? exact2 : exact1)) exact = false;
        for(int i = 0; i < 8; i++)
        {
            octnode &child = children[i];
            int bd = (i >> d) & 1, br = (i >> r) & 1, bc = (i >> c) & 1;
            for(int er = 0; er < 2; er++)
            {
                for(int ec = 0; ec < 2; ec++)
                {
                    // A height of 13 fills the lower child, clamp8(13) = 8, and leaves the upper
                    // one 13 - 8 = 5.
                    int value = clamp8(g[br + er][bc + ec] - (bd ? 8 : 0));
                    unsigned char &e = child.edges[d * 4 + er + 2 * ec];
                    e = static_cast<unsigned char>(s ? (e & 0x0F) | (value << 4) : (e & 0xF0) | value);
                }
            }
            child.texture[f] = node.texture[f];
        }
    }
    validatenodes(children, 8);
    for(int i = 0; i < 8; i++)
    {
        octnode &child = children[i];
        if(check && !isempty(child) && !issolid(child) && !validshape(child))
        {
            setedges(child, emptyedges);
            exact = false;
        }
        if(!isempty(child)) resetsurfaces(child);
    }
    // The children are attached even when the split is inexact; a caller that rejects it must
    // release them.
    node.children = children;
    return exact;
}

// The first texture met twice wins, else the first that isn't 0, else the node's own. Textures 5,
// 7, 7, 5 in scan order give 7.
int lodtexture(const octnode &node, int f)
{
    int d = f / 2, r = rdim(d), c = cdim(d);
    int collected[4], count = 0;
    for(int rb = 0; rb < 2; rb++)
    {
        for(int cb = 0; cb < 2; cb++)
        {
            int i = ((f & 1) << d) | (rb << r) | (cb << c);
            const octnode *child = &node.children[i];
            // An empty child shows nothing here, so the child behind it along d supplies the
            // texture.
            if(isempty(*child)) child = &node.children[i ^ (1 << d)];
            int t = child->texture[f];
            for(int k = 0; k < count; k++)
            {
                if(collected[k] == t) return t;
            }
            if(t != 0) collected[count++] = t;
        }
    }
    return count ? collected[0] : node.texture[f];
}

void mergelodnode(octnode &node)
{
    static const int order[8] = {0, 1, 2, 4, 3, 5, 6, 7};
    octnode merged = node;
    for(int k = 0; k < 8; k++)
    {
        for(int step : order)
        {
            int i = k ^ step;
            const octnode &child = node.children[i];
            // With every child empty the corner would keep its old value, so generatelod tests for
            // that first.
            if(isempty(child)) continue;
            int bits[3] = {k & 1, (k >> 1) & 1, (k >> 2) & 1};
            int v[3];
            getcorner(child, 0, bits[1], bits[2], bits[0], v);
            // An upper child's 4 becomes (4 + 8) / 2 = 6, and so does its 5: the rounding loses
            // shapes, which remipnode then finds by splitting again.
            for(int axis = 0; axis < 3; axis++) v[axis] = (v[axis] + (((i >> axis) & 1) ? 8 : 0)) / 2;
            setcorner(merged, 0, bits[1], bits[2], bits[0], v);
            break;
        }
    }
    for(int i = 0; i < 3; i++) node.edgewords[i] = merged.edgewords[i];
    for(int f = 0; f < 6; f++) node.texture[f] = static_cast<unsigned short>(lodtexture(node, f));
}

int lodvisits = 0;

void generatelod(octnode &node, int size)
{
    if(!node.children || node.va) return;
    if(++lodvisits % 2048 == 0)
    {
        drawprogress(float(lodvisits + 1) / float(nodearraycount > 0 ? nodearraycount : 1), "generating LOD...");
    }
    // Children first, because the merge below reads the edges they hold after their own.
    for(int i = 0; i < 8; i++) generatelod(node.children[i], size / 2);
    if(size <= lodsize)
    {
        node.material = MAT_AIR;
        bool any = false;
        for(int i = 0; i < 8; i++) any = any || !isempty(node.children[i]);
        if(any) mergelodnode(node);
        else setedges(node, emptyedges);
    }
}

// A copy of a node's record that owns nothing of the original's.
static octnode unlinkedcopy(const octnode &node)
{
    octnode copy = node;
    copy.children = nullptr;
    copy.va = nullptr;
    copy.clipplanes = nullptr;
    copy.surfaces = nullptr;
    copy.normals = nullptr;
    copy.entities = nullptr;
    return copy;
}

static bool samechildren(const octnode &copy, const octnode &node, const ivec3 &origin, int childsize)
{
    const octnode *merged = copy.children, *real = node.children;
    int material = real[0].material;
    for(int i = 0; i < 8; i++)
    {
        for(int w = 0; w < 3; w++)
        {
            if(merged[i].edgewords[w] != real[i].edgewords[w]) return false;
        }
        // One leaf has one material, so empty children must agree too.
        if(real[i].material != material) return false;
        if(isempty(real[i])) continue;
        ivec3 o = childorigin(origin, childsize, i);
        for(int f = 0; f < 6; f++)
        {
            if(merged[i].texture[f] != real[i].texture[f] && isfacevisible(real[i], f, o, childsize)) return false;
        }
    }
    return true;
}

bool remipnode(octnode &node, const ivec3 &origin, int childsize)
{
    if(!node.children) return true;
    bool mergeable = true;
    for(int i = 0; i < 8; i++)
    {
        // Every child is tried even after one has failed, so that subtrees that can merge still
        // do.
        if(!remipnode(node.children[i], childorigin(origin, childsize, i), childsize / 2)) mergeable = false;
    }
    setedges(node, solidedges);
    for(int f = 0; f < 6; f++) node.texture[f] = static_cast<unsigned short>(lodtexture(node, f));
    if(!mergeable) return false;
    // A node this large stays a parent though the answer is true; its own parent is larger and
    // stops at this test too.
    if(childsize * 2 > 8192) return true;
    octnode copy = unlinkedcopy(node);
    copy.children = node.children;
    mergelodnode(copy);
    // splitnode returns at once on a node with children, so the borrowed ones are dropped first.
    copy.children = nullptr;
    if(!splitnode(copy, false))
    {
        freechildren(copy.children);
        return false;
    }
    bool same = samechildren(copy, node, origin, childsize);
    // Read before discardnode releases the children.
    int material = node.children[0].material;
    freechildren(copy.children);
    if(!same) return false;
    discardnode(node);
    for(int w = 0; w < 3; w++) node.edgewords[w] = copy.edgewords[w];
    node.material = static_cast<unsigned char>(material);
    return true;
}
