// Material surfaces: which faces of a material volume show, the names of the
// materials, the merging of an array's material squares into as few
// rectangles as possible (a quadtree per plane, then rows and columns), and
// the material pass: water, glass and the edit-mode fills and outlines.
#include "engine/render/worldrender.h"

#include <algorithm>
#include <cstring>

#include "command.h"
#include "engine/render/glext.h"
#include "engine/render/render.h"
#include "engine/world/mapfile.h"

void recalc();

// The merging happens when the rectangles are built, so a change shows only after the rebuild that
// the hook asks for.
VARIABLEHOOK(optmats, 0, 1, 1, recalc);

// The position in the table is the material number, so the order must not change: "glass" gives 3.
// The comparison is exact and case-sensitive, and an unknown name gives -1.
int materialindex(const char *name)
{
    static const char *const names[] = {"air", "water", "clip", "glass", "noclip"};
    for(int i = 0; i < 5; i++)
    {
        if(strcmp(name, names[i]) == 0) return i;
    }
    return -1;
}

// The result is 0 for no face, else a class: 1 for glass and for water on all sides but
// orientation 4, 2 for that water side and for both clip materials.
int materialfacevisible(const octnode &node, int o, const ivec3 &origin, int size)
{
    switch(node.material)
    {
    case MAT_WATER:
        if(!isfacevisible(node, o, origin, size, MAT_WATER)) return 0;
        return o == 4 ? 2 : 1;
    case MAT_GLASS:
        return isfacevisible(node, o, origin, size, MAT_GLASS) ? 1 : 0;
    case MAT_CLIP:
    case MAT_NOCLIP:
        return isfacevisible(node, o, origin, size, node.material) ? 2 : 0;
    default:
        return 0;
    }
}

namespace
{
    // Orientations pair up by axis, so 4 and 5 both lie across axis 2, and the plane is the
    // coordinate on that axis. A rectangle's width runs along its C axis and its height along its
    // R axis.
    int planeof(const materialrect &r) { return r.coord(r.orientation / 2); }
    int caxis(const materialrect &r) { return cdim(r.orientation / 2); }
    int raxis(const materialrect &r) { return rdim(r.orientation / 2); }

    // Puts the records of one material, orientation and plane side by side, which the run search
    // in buildmaterialrects depends on. The order within a plane is left open.
    bool materialbefore(const materialrect &a, const materialrect &b)
    {
        if(a.material != b.material) return a.material < b.material;
        if(a.orientation != b.orientation) return a.orientation > b.orientation;
        return planeof(a) < planeof(b);
    }

    // Bit i of full says that quadrant i is wholly covered; bit 0 of i picks the upper half in x
    // and bit 1 the upper half in y, so 15 is a covered node. Children exist for quadrants that
    // have been entered but not collapsed, and the node owns them.
    struct materialquad
    {
        int x, y, size;
        int full;
        materialquad *child[4];

        materialquad(int x_, int y_, int size_) : x(x_), y(y_), size(size_), full(0), child{} {}
        ~materialquad() { clear(); }

        void clear()
        {
            for(materialquad *&c : child)
            {
                delete c;
                c = nullptr;
            }
        }

        // Swaps a covered child for its bit. As insert calls this at each level on the way back
        // up, four covered quadrants can climb through several levels and end as one large square.
        void collapsefull()
        {
            for(int i = 0; i < 4; i++)
            {
                if(child[i] && child[i]->full == 15)
                {
                    delete child[i];
                    child[i] = nullptr;
                    full |= 1 << i;
                }
            }
        }

        void insert(int px, int py, int s)
        {
            // Squares are aligned to the grid of their size; anything else
            // stops at the smallest node rather than recursing forever.
            if(s >= size || size <= 1)
            {
                // Children already below this node no longer matter: emit stops at 15 before
                // reaching them, and the parent's collapse deletes the whole node.
                full = 15;
                return;
            }
            int h = size / 2;
            // In a node at 0, 0 of size 16, a square of side 4 at 8, 0 has h 8 and falls in
            // quadrant 1. The child made at 8, 0 with size 8 then has h 4 and sets its bit 0.
            int i = (px >= x + h ? 1 : 0) + (py >= y + h ? 2 : 0);
            if(s == h) full |= 1 << i;
            else
            {
                if(!child[i]) child[i] = new materialquad(x + (i & 1) * h, y + ((i & 2) / 2) * h, h);
                child[i]->insert(px, py, s);
            }
            collapsefull();
        }

        void emit(const materialrect &proto, growarray<materialrect> &out) const
        {
            if(full == 15)
            {
                out.add(square(proto, x, y, size));
                return;
            }
            int h = size / 2;
            for(int i = 0; i < 4; i++)
            {
                if(full & (1 << i)) out.add(square(proto, x + (i & 1) * h, y + ((i & 2) / 2) * h, h));
            }
            for(materialquad *c : child)
            {
                if(c) c->emit(proto, out);
            }
        }

        // Material, orientation and plane come from the prototype, which is why a tree may hold
        // squares of a single plane only.
        static materialrect square(const materialrect &proto, int cx, int ry, int s)
        {
            materialrect r = proto;
            r.coord(caxis(proto)) = cx;
            r.coord(raxis(proto)) = ry;
            r.width = r.height = s;
            return r;
        }
    };

    // Absorbs the entry of the list directly below r (same C(a) range) into
    // r; false when there is none.
    bool mergevertically(growarray<materialrect> &list, materialrect &r)
    {
        // Entries are kept by rising far edge on the R axis, so the backward search can give up at
        // the first one that ends before r starts. An entry at row 0, 8 high, and an r of the same
        // columns at row 8, 8 high, become one at row 0, 16 high.
        int ca = caxis(r), ra = raxis(r);
        for(int i = list.length() - 1; i >= 0; i--)
        {
            materialrect &e = list[i];
            int top = e.coord(ra) + e.height;
            if(top < r.coord(ra)) return false;
            if(top == r.coord(ra) && e.coord(ca) == r.coord(ca) && e.width == r.width)
            {
                r.coord(ra) = e.coord(ra);
                r.height += e.height;
                list.remove(i);
                return true;
            }
        }
        return false;
    }

    // Looking at the last entry is enough, since squares with the same far edge arrive by rising C
    // and the neighbour on the lower side was added just before.
    bool mergehorizontally(growarray<materialrect> &list, materialrect &r)
    {
        if(list.empty()) return false;
        int ca = caxis(r), ra = raxis(r);
        materialrect &e = list.last();
        if(e.coord(ra) != r.coord(ra) || e.height != r.height || e.coord(ca) + e.width != r.coord(ca)) return false;
        r.coord(ca) = e.coord(ca);
        r.width += e.width;
        list.pop();
        return true;
    }

    // Joining across widens r, which may now match a wide entry in the rows before it, so both
    // merges are tried in turn. With squares of 8 at C, R of 8,0, 16,0, 8,8 and 16,8, the first
    // two become a strip 16 wide; the fourth joins the third, then that strip, leaving one record
    // of 16 by 16.
    void addmergedrect(growarray<materialrect> &list, materialrect r)
    {
        bool mergedacross = false;
        while(!list.empty())
        {
            bool mergedup = mergevertically(list, r);
            if(list.empty() || (!mergedup && mergedacross)) break;
            if(!mergehorizontally(list, r)) break;
            mergedacross = true;
        }
        list.add(r);
    }
}

// Has to run before buildmaterialrects, which only groups neighbours in the array.
void sortmaterialrects(materialrect *rects, int count)
{
    std::sort(rects, rects + count, materialbefore);
}

// Packs the result into the same array and returns the new count; records past it are stale.
// Writing in place works because no run yields more records than it had, so written never passes
// the start of the run being read.
int buildmaterialrects(materialrect *rects, int count)
{
    int extent = worldheader.worldextent;
    if(!optmats || extent <= 0) return count;
    bool wavy = usewavywater();
    int written = 0;
    for(int start = 0; start < count;)
    {
        int end = start + 1;
        while(end < count && rects[end].material == rects[start].material &&
              rects[end].orientation == rects[start].orientation && planeof(rects[end]) == planeof(rects[start]))
            end++;
        materialrect proto = rects[start];
        // A run of fewer than four records is only moved down to the write position, without any
        // merging.
        if(end - start < 4)
        {
            for(int i = start; i < end; i++) rects[written++] = rects[i];
            start = end;
            continue;
        }
        growarray<materialrect> squares;
        {
            materialquad root(0, 0, extent);
            for(int i = start; i < end; i++)
            {
                const materialrect &r = rects[i];
                // Only the width is passed on, so the incoming records have to be squares.
                root.insert(r.coord(caxis(r)), r.coord(raxis(r)), r.width);
            }
            root.emit(proto, squares);
        }
        bool upwardwater = proto.material == MAT_WATER && proto.orientation == 5;
        // For wavy water the quadtree's squares are kept as they are, because that surface is
        // drawn square by square.
        if(!(upwardwater && wavy))
        {
            int ra = raxis(proto), ca = caxis(proto);
            // Both merge functions rely on this order: far edge on the R axis first, then position
            // on the C axis.
            std::stable_sort(squares.begin(), squares.end(), [&](const materialrect &a, const materialrect &b) {
                int ta = a.coord(ra) + a.height, tb = b.coord(ra) + b.height;
                if(ta != tb) return ta < tb;
                return a.coord(ca) < b.coord(ca);
            });
            growarray<materialrect> merged;
            for(const materialrect &r : squares) addmergedrect(merged, r);
            squares.swap(merged);
        }
        // Aligned squares never give more records than the run; should
        // overlapping ones do, the run stays as it was.
        if(squares.length() > end - start)
        {
            for(int i = start; i < end; i++) rects[written++] = rects[i];
        }
        else
        {
            for(const materialrect &r : squares) rects[written++] = r;
        }
        start = end;
    }
    return written;
}

// ---------------------------------------------------------------------------
// Drawing (GL set up)
// ---------------------------------------------------------------------------

namespace
{
    // Fills are multiplied into the frame, so these are filters: 255, 128, 0 keeps red, halves
    // green and removes blue. Outlines are drawn with blending off and show their colours
    // directly.
    const unsigned char fillcolours[5][3] = {{0, 0, 0}, {255, 128, 0}, {0, 255, 255}, {255, 0, 0}, {255, 0, 255}};
    const unsigned char outlinecolours[5][3] = {{0, 0, 0}, {0, 0, 85}, {85, 0, 0}, {0, 85, 85}, {0, 85, 0}};

    // Folds 5 to 9 onto 0 to 4, so 7 takes the colours of 2. What still lies outside the table is
    // sent to row 0 by the caller.
    int basematerial(int m) { return m >= 5 ? m - 5 : m; }

    void setcolourtable(const unsigned char table[5][3], int material)
    {
        int b = basematerial(material);
        if(b < 0 || b > 4) b = 0;
        glColor3ub(table[b][0], table[b][1], table[b][2]);
    }
}

// A positive offset sinks the face against its direction and a negative one lifts it clear: for
// the upward face 5 at z 64, 0.1 gives 63.9 and -0.1 gives 64.1. Corner values of 8 choose the far
// edge in width or height.
void drawmaterialface(int o, int x, int y, int z, int w, int h, float offset, bool texcoords)
{
    int a = o / 2, c = cdim(a), r = rdim(a);
    glBegin(GL_POLYGON);
    for(int k = 0; k < 4; k++)
    {
        const int *corner = cornercoords[facecorners[o][k]];
        float p[3] = {float(x), float(y), float(z)};
        if(corner[c] == 8) p[c] += w;
        if(corner[r] == 8) p[r] += h;
        p[a] += o & 1 ? -offset : offset;
        // Taken from world coordinates, one repeat per 8 units, so the pattern runs on unbroken
        // from one rectangle to the next.
        if(texcoords) glTexCoord2f(p[c] / 8, p[r] / 8);
        glVertex3fv(p);
    }
    glEnd();
    extravertcount += 4;
}

// The largest square side that tiles a w by h rectangle.
static int squareside(int w, int h)
{
    // Euclid's algorithm: 24 by 16 leaves 8, then 0, so the side is 8. The fallback of 1 keeps the
    // result usable as a loop step.
    while(h > 0)
    {
        int r = w % h;
        w = h;
        h = r;
    }
    return w > 0 ? w : 1;
}

static void drawrect(const materialrect &m, float offset, bool texcoords)
{
    drawmaterialface(m.orientation, m.x, m.y, m.z, m.width, m.height, offset, texcoords);
}

void drawmaterialrects(const materialrect *rects, int n)
{
    if(n <= 0) return;
    // In edit mode the coloured fills replace the water and glass drawn below. This branch sets no
    // shader or texture state and relies on what drawmaterialpass has bound; it puts depth writes
    // back off before returning.
    if(editactive && showmat)
    {
        glBlendFunc(GL_ZERO, GL_SRC_COLOR);
        glDepthMask(GL_TRUE);
        // No material is -1, so the first record sets its colour; after that the colour changes
        // only with the material.
        int last = -1;
        for(int i = 0; i < n; i++)
        {
            if(rects[i].material != last) setcolourtable(fillcolours, last = rects[i].material);
            drawrect(rects[i], -0.1f, false);
        }
        glDepthMask(GL_FALSE);
        return;
    }
    glEnable(GL_TEXTURE_2D);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const unsigned char *wc = worldheader.watercolour;
    // A water colour of all zeros counts as unset and gives mid grey. Both have alpha 192 of 255,
    // about three quarters opaque.
    if(wc[0] || wc[1] || wc[2]) glColor4ub(wc[0], wc[1], wc[2], 192);
    else glColor4ub(128, 128, 128, 192);
    bindshader(baseshader);
    texslot &slot = fetchtextureslot(-1, true);
    if(wavywaterframe())
    {
        loadedtexture *t = slotimagetexture(slot, 0);
        glBindTexture(GL_TEXTURE_2D, t->glname);
        for(int i = 0; i < n; i++)
        {
            const materialrect &m = rects[i];
            if(m.material != MAT_WATER || m.orientation != 5) continue;
            // Upward water is merged into rectangles where it is normally
            // reflected; a frame that falls back to wavy water draws each
            // rectangle as the largest squares that tile it.
            int side = squareside(m.width, m.height);
            // On this orientation the height runs along x and the width along y. A rectangle 16
            // wide and 24 high has side 8 and is drawn as three by two squares.
            for(int dx = 0; dx < m.height; dx += side)
            {
                for(int dy = 0; dy < m.width; dy += side)
                {
                    unsigned int step = drawwaterlod(m.x + dx, m.y + dy, m.z, side, t);
                    if(step >= 2u * unsigned(side)) drawwaterstrips(side, m.x + dx, m.y + dy, m.z, side, t);
                }
            }
        }
    }
    loadedtexture *fall = slotimagetexture(slot, 1);
    glBindTexture(GL_TEXTURE_2D, fall->glname);
    for(int i = 0; i < n; i++)
    {
        const materialrect &m = rects[i];
        if(m.material == MAT_WATER && m.orientation != 5) drawwaterfall(m, fall, 0.1f);
    }
    // Glass is multiplied into the frame, leaving 30 per cent of red, 15 of green and no blue.
    // Texturing stays off and the untextured shader bound, which the outlines drawn later need.
    glBlendFunc(GL_ZERO, GL_SRC_COLOR);
    glDisable(GL_TEXTURE_2D);
    glColor3f(0.3f, 0.15f, 0);
    bindshader(untexturedshader);
    for(int i = 0; i < n; i++)
    {
        if(rects[i].material == MAT_GLASS) drawrect(rects[i], 0.1f, false);
    }
}

void outlinematerialrects(const materialrect *rects, int n)
{
    int last = -1;
    for(int i = 0; i < n; i++)
    {
        if(rects[i].material != last) setcolourtable(outlinecolours, last = rects[i].material);
        drawrect(rects[i], -0.1f, false);
    }
}

// Depth writes are off so that one translucent surface does not hide another behind it, and
// culling is off so that surfaces show from both sides. The state set at the end undoes this for
// whatever is drawn next.
void drawmaterialpass()
{
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    drawwater();
    bindshader(untexturedshader);
    glDisable(GL_TEXTURE_2D);
    for(vertexarray *va = visiblearrays; va; va = va->nextvisible)
    {
        if(va->full.matrectcount && va->occluded < 2) drawmaterialrects(va->full.matrects, va->full.matrectcount);
    }
    // Outlines take a second walk, after the fills of every array, so that no fill is multiplied
    // over a line already drawn.
    if(editactive && showmat)
    {
        glDisable(GL_BLEND);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        for(vertexarray *va = visiblearrays; va; va = va->nextvisible)
        {
            if(va->full.matrectcount && va->occluded < 2) outlinematerialrects(va->full.matrects, va->full.matrectcount);
        }
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    }
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glDepthMask(GL_TRUE);
    bindshader(baseshader);
}
