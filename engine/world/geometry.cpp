// Node face geometry: corner positions from the edges, the corners of each
// face in drawing order, bent faces and their diagonal, face planes, whether
// a face can be seen past its neighbour, the faces on the world's border, the
// clip-plane shape of a leaf and the conversion of old maps' edges. Pure
// functions of the tree; nothing is cached here.
#include <cmath>

#include "engine/world/world.h"
#include "console.h"

// Answers shape and visibility questions about octree leaves whose edges pack a start in the low
// four bits and an end in the high four, in eighths. Corner values read from the edges feed
// half-unit vertices, clip planes and flat face polygons. isfacevisible looks up the neighbour,
// then walks its subtree or compares two polygons. These paths share the numbering in the tables:
// face o lies on axis o / 2, on the high side when o is odd. Old edges are converted in a separate
// pass that rewrites leaves in place.
const int cornercoords[8][3] = {{8, 8, 0}, {0, 8, 0}, {0, 8, 8}, {8, 8, 8},
                                {8, 0, 8}, {0, 0, 8}, {0, 0, 0}, {8, 0, 0}};
// The order makes (P1 - P0) x (P2 - P0) point out of the cube: face 1 starts (8,8,8), (8,0,8),
// (8,0,0), which gives (64, 0, 0). The plane and polygon code relies on it.
const int facecorners[6][4] = {{2, 1, 6, 5}, {3, 4, 7, 0}, {4, 5, 6, 7}, {1, 2, 3, 0}, {6, 1, 0, 7}, {5, 4, 3, 2}};
const int faceedges[6][4] = {{4, 5, 8, 10}, {6, 7, 9, 11}, {0, 2, 8, 9}, {1, 3, 10, 11}, {0, 1, 4, 6}, {2, 3, 5, 7}};

// The value of axis i at the corner with the given bits, in eighths.
static int cornervalue(const octnode &node, const int bits[3], int i)
{
    unsigned char e = node.edges[i * 4 + bits[rdim(i)] + 2 * bits[cdim(i)]];
    return bits[i] ? edgeend(e) : edgestart(e);
}

// The corner's three values: from the edges, or its full-cube coordinates.
static void cornervalues(const octnode &node, int corner, bool full, int values[3])
{
    int bits[3];
    for(int i = 0; i < 3; i++) bits[i] = cornercoords[corner][i] ? 1 : 0;
    for(int i = 0; i < 3; i++) values[i] = full ? cornercoords[corner][i] : cornervalue(node, bits, i);
}

// Each mask keeps the four-bit halves that belong to this face: starts for a low face, ends for a
// high one. Four edges of 0x83 put the high face on its side but leave the low one 3 eighths in.
bool faceonboundary(const octnode &node, int o)
{
    unsigned int w = node.edgewords[o / 2];
    return (o & 1) ? (w & 0xF0F0F0F0u) == 0x80808080u : (w & 0x0F0F0F0Fu) == 0;
}

bool faceisflat(const octnode &node, int o)
{
    const unsigned char *group = &node.edges[(o / 2) * 4];
    int first = (o & 1) ? edgeend(group[0]) : edgestart(group[0]);
    for(int i = 1; i < 4; i++)
    {
        int v = (o & 1) ? edgeend(group[i]) : edgestart(group[i]);
        if(v != first) return false;
    }
    return true;
}

unsigned int faceedgeword(const octnode &node, int o)
{
    unsigned int w = 0;
    for(int i = 0; i < 4; i++) w |= static_cast<unsigned int>(node.edges[faceedges[o][i]]) << (8 * i);
    return w;
}

bool facefilled(const octnode &node, int o)
{
    return !isempty(node) && faceonboundary(node, o) && faceedgeword(node, o) == 0x80808080u;
}

static bool collapsed(unsigned char e) { return edgestart(e) == edgeend(e); }

// Both edges of a pair without length leave the face no area; one alone still leaves a triangle.
bool facedegenerate(const octnode &node, int o)
{
    const int *fe = faceedges[o];
    return (collapsed(node.edges[fe[0]]) && collapsed(node.edges[fe[1]])) ||
           (collapsed(node.edges[fe[2]]) && collapsed(node.edges[fe[3]]));
}

static vec3 sub(const vec3 &a, const vec3 &b) { return vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
static vec3 cross(const vec3 &a, const vec3 &b)
{
    return vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
static float dot(const vec3 &a, const vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
static bool same(const vec3 &a, const vec3 &b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Gives -1 when the fourth corner lies outward of the plane through the first three, 1 when it
// lies inward and 0 when flat. If the first three are in line there is no plane to measure from,
// so 0 is returned.
int faceconvexity(const octnode &node, int o)
{
    if(faceonboundary(node, o)) return 0;
    vec3 p[4];
    for(int j = 0; j < 4; j++)
    {
        int v[3];
        cornervalues(node, facecorners[o][j], false, v);
        p[j] = vec3{float(v[0]), float(v[1]), float(v[2])};
    }
    vec3 n = cross(sub(p[1], p[0]), sub(p[2], p[0]));
    float length = std::sqrt(dot(n, n));
    if(length == 0) return 0;
    float distance = dot(n, sub(p[3], p[0])) / length;
    if(distance > 0.0001f) return -1;
    if(distance < -0.0001f) return 1;
    return 0;
}

// A bent face is split between entries 0 and 2. When the fourth corner sticks out, starting one
// corner later switches to the other diagonal, so the fold is a ridge and not a valley; the
// winding, and so the outward normal, is kept.
int facecornerindex(const octnode &node, int o, int j)
{
    return faceconvexity(node, o) < 0 ? facecorners[o][(j + 1) % 4] : facecorners[o][j];
}

// Half-unit position of a corner relative to the 8192 block of the origin,
// at full width (the 16-bit form cuts nodes above 16384 units).
static void cornerhalfunits(const octnode &node, const ivec3 &origin, int size, int corner, bool full, int out[3])
{
    int v[3];
    cornervalues(node, corner, full || issolid(node), v);
    for(int i = 0; i < 3; i++)
    {
        // One eighth of the node is size / 4 half units: value 3 at size 16 gives 12, or 6 units.
        // The branch for small nodes gives 2 * 3 / 2 = 3 at size 4, and its inner test avoids
        // dividing by a size of 0.
        long long offset = size >= 8 ? static_cast<long long>(v[i]) * size / 4 : 2 * v[i] / (8 / (size > 0 ? size : 8));
        out[i] = static_cast<int>(2 * (origin[i] & 8191) + offset);
    }
}

vertexpos cornervertex(const octnode &node, const ivec3 &origin, int size, int corner, bool full)
{
    int p[3];
    cornerhalfunits(node, origin, size, corner, full, p);
    return vertexpos{static_cast<unsigned short>(p[0]), static_cast<unsigned short>(p[1]),
                     static_cast<unsigned short>(p[2])};
}

// uses counts the visible faces meeting at a corner. A corner with none keeps a zero position, so
// uses has to be checked before the position is read.
void usedcornervertices(const octnode &node, const ivec3 &origin, int size, vertexpos positions[8], bool visible[6],
                        int uses[8], bool lod)
{
    for(int c = 0; c < 8; c++)
    {
        uses[c] = 0;
        positions[c] = vertexpos{0, 0, 0};
    }
    for(int o = 0; o < 6; o++)
    {
        visible[o] = isfacevisible(node, o, origin, size, MAT_AIR, lod);
        if(!visible[o]) continue;
        for(int j = 0; j < 4; j++) uses[facecornerindex(node, o, j)]++;
    }
    for(int c = 0; c < 8; c++)
    {
        if(uses[c]) positions[c] = cornervertex(node, origin, size, c, false);
    }
}

// A plane through point with normal n (normalised when it can be; a zero
// normal keeps no offset).
static plane planethrough(const vec3 &n, const vec3 &point)
{
    float length = std::sqrt(dot(n, n));
    if(length == 0) return plane{n, 0};
    vec3 unit = {n.x / length, n.y / length, n.z / length};
    return plane{unit, -dot(unit, point)};
}

// Every plane faces out of the node (inside is normal . p + offset <= 0).
// The first plane of a four-cornered face takes (P0 - P2) x (P1 - P2): the
// other order would point it into the node, unlike every other plane here.
int computefaceplanes(const octnode &node, int o, const vec3 p[8], plane out[2])
{
    vec3 q[5];
    for(int j = 0; j < 4; j++) q[j] = p[facecornerindex(node, o, j)];
    q[4] = q[0];
    // Two equal corners leave a triangle, whose plane comes from its three distinct points in an
    // order that keeps the normal outward. If the opposite pair is equal too, only a line is left
    // and no plane is written.
    if(same(q[0], q[1]))
    {
        if(same(q[2], q[3])) return 0;
        out[0] = planethrough(cross(sub(q[3], q[2]), sub(q[1], q[2])), q[2]);
        return 1;
    }
    if(same(q[1], q[2]))
    {
        if(same(q[3], q[0])) return 0;
        out[0] = planethrough(cross(sub(q[3], q[2]), sub(q[0], q[2])), q[2]);
        return 1;
    }
    vec3 n = cross(sub(q[0], q[2]), sub(q[1], q[2]));
    if(dot(n, n) == 0) n = cross(sub(q[3], q[2]), sub(q[1], q[2]));
    out[0] = planethrough(n, q[2]);
    // The second triangle 0, 2, 3 needs its own plane only when the face is bent and corner 3
    // differs from both its neighbours.
    if(!same(q[3], q[0]) && !same(q[3], q[2]) && faceconvexity(node, o) != 0)
    {
        out[1] = planethrough(cross(sub(q[0], q[3]), sub(q[2], q[3])), q[3]);
        return 2;
    }
    return 1;
}

// Drops the depth axis and gives absolute half units, x along cdim and y along rdim, so that faces
// of nodes of different sizes can be compared directly.
void facepolygon(const octnode &node, int o, const ivec3 &origin, int size, bool full, facepoint out[4])
{
    int d = o / 2, r = rdim(d), c = cdim(d);
    facepoint points[4];
    for(int j = 0; j < 4; j++)
    {
        int v[3];
        cornervalues(node, facecorners[o][j], full, v);
        long long a = static_cast<long long>(v[c]) * size / 4, b = static_cast<long long>(v[r]) * size / 4;
        points[j] = facepoint{static_cast<int>(a + 2LL * origin[c]), static_cast<int>(b + 2LL * origin[r])};
    }
    // Opposite faces wind opposite ways once flattened; reversing the even ones gives the single
    // winding for which a positive edgecross means outside.
    for(int j = 0; j < 4; j++) out[j] = (o & 1) ? points[j] : points[3 - j];
}

static long long edgecross(const facepoint &q0, const facepoint &q1, const facepoint &x)
{
    return static_cast<long long>(q1.x - q0.x) * (x.y - q0.y) - static_cast<long long>(q1.y - q0.y) * (x.x - q0.x);
}

// A point on an edge counts as inside, so equal polygons contain each other. Edges without length
// are skipped, and a polygon with fewer than three left contains nothing.
bool insidefacepolygon(const facepoint *polygon, int count, const facepoint *points, int npoints)
{
    int edges = 0;
    for(int i = 0; i < count; i++)
    {
        const facepoint &q0 = polygon[i], &q1 = polygon[(i + 1) % count];
        if(q0 == q1) continue;
        edges++;
        for(int k = 0; k < npoints; k++)
        {
            if(edgecross(q0, q1, points[k]) > 0) return false;
        }
    }
    return edges >= 3;
}

// Gathers polygon corners inside the cell's square, edge crossings with its sides, and corners of
// the square inside the polygon. The points come in no outline order, which is enough for a
// containment test.
int clipfacepolygon(const facepoint *polygon, int count, int u, int v, int size, facepoint *out)
{
    long long x0 = 2LL * u, x1 = 2LL * u + 2LL * size, y0 = 2LL * v, y1 = 2LL * v + 2LL * size;
    int n = 0;
    for(int i = 0; i < count; i++)
    {
        const facepoint &p = polygon[i], &q = polygon[(i + 1) % count];
        if(p == q) continue;
        bool inx = p.x >= x0 && p.x <= x1, iny = p.y >= y0 && p.y <= y1;
        bool corner = (p.x == x0 || p.x == x1) && (p.y == y0 || p.y == y1);
        if(inx && iny && !corner) out[n++] = p;
        long long dx = static_cast<long long>(q.x) - p.x, dy = static_cast<long long>(q.y) - p.y;
        const long long ylines[2] = {y0, y1}, xlines[2] = {x0, x1};
        for(long long line : ylines)
        {
            if((p.y < line && q.y > line) || (p.y > line && q.y < line))
            {
                long long x = p.x + (line - p.y) * dx / dy;
                if(x > x0 && x < x1) out[n++] = facepoint{static_cast<int>(x), static_cast<int>(line)};
            }
        }
        for(long long line : xlines)
        {
            if((p.x < line && q.x > line) || (p.x > line && q.x < line))
            {
                long long y = p.y + (line - p.x) * dy / dx;
                if(y > y0 && y < y1) out[n++] = facepoint{static_cast<int>(line), static_cast<int>(y)};
            }
        }
    }
    const facepoint corners[4] = {{int(x0), int(y0)}, {int(x1), int(y0)}, {int(x1), int(y1)}, {int(x0), int(y1)}};
    for(const facepoint &corner : corners)
    {
        if(insidefacepolygon(polygon, count, &corner, 1)) out[n++] = corner;
    }
    return n;
}

// Room for a four-cornered polygon: each edge can add its corner and four crossings, 4 * 5 = 20,
// and the square adds 4.
enum { maxclippoints = 24 };

// Whether the neighbour subtree n (origin, size) covers the face polygon
// seen through face o (the neighbour's face, pointing back at us).
static bool faceoccluded(const octnode &n, int o, const ivec3 &origin, int size, int mat, const facepoint polygon[4])
{
    if(n.children)
    {
        int half = size / 2;
        for(int i = 0; i < 8; i++)
        {
            // Only the four children on the shared side matter, such as 1, 3, 5 and 7 for o = 1,
            // and a single uncovered one exposes the face.
            if(((i >> (o / 2)) & 1) != (o & 1)) continue;
            if(!faceoccluded(n.children[i], o, childorigin(origin, half, i), half, mat, polygon)) return false;
        }
        return true;
    }
    if(issolid(n) || (mat != MAT_AIR && mat == n.material)) return true;
    if(facefilled(n, o)) return true;
    int d = o / 2;
    facepoint clipped[maxclippoints];
    int count = clipfacepolygon(polygon, 4, origin[cdim(d)], origin[rdim(d)], size, clipped);
    // No overlap with an area means nothing to cover here. Testing this before emptiness keeps an
    // empty cell beside the polygon from exposing the face.
    if(count < 3) return true;
    if(isempty(n) || !faceonboundary(n, o)) return false;
    facepoint own[4];
    facepolygon(n, o, origin, size, false, own);
    return insidefacepolygon(own, 4, clipped, count);
}

// With MAT_AIR this asks about the node's own geometry; with another material, about a surface
// across the cell's full side, which does not show where geometry fills that side. lod lets a
// neighbour of equal size be judged by its own edges though it has children.
bool isfacevisible(const octnode &node, int o, const ivec3 &origin, int size, int mat, bool lod)
{
    if(mat != MAT_AIR)
    {
        if(faceedgeword(node, o) == 0x80808080u && faceonboundary(node, o)) return false;
    }
    else
    {
        if(!faceonboundary(node, o)) return true;
        if(facedegenerate(node, o)) return false;
    }
    const octnode &n = findneighbour(origin.x, origin.y, origin.z, size, -size, o);
    if(&n == &node) return false;
    // The lookup leaves its result in globals, so they are copied before another lookup can
    // overwrite them.
    const ivec3 norigin = lookuporigin;
    const int nsize = lookupsize;
    int opposite = o ^ 1;
    facepoint polygon[4];
    // Several smaller leaves may hide the face together, so a finer neighbour is walked. Past this
    // branch the neighbour is at least as large as the node, and one filled side hides the face.
    if(nsize < size || (nsize == size && n.children && !lod))
    {
        facepolygon(node, o, origin, size, mat != MAT_AIR, polygon);
        return !faceoccluded(n, opposite, norigin, nsize, mat, polygon);
    }
    if(issolid(n)) return false;
    if(mat != MAT_AIR && (n.material == mat || (mat == MAT_WATER && n.material == MAT_GLASS))) return false;
    if(isempty(n)) return true;
    if(!faceonboundary(n, opposite)) return true;
    if(faceedgeword(n, opposite) == 0x80808080u) return false;
    facepoint theirs[4];
    facepolygon(node, o, origin, size, mat != MAT_AIR, polygon);
    facepolygon(n, opposite, norigin, nsize, false, theirs);
    return !insidefacepolygon(theirs, 4, polygon, 4);
}

int worldborderfaces(const octnode &node, const ivec3 &origin, int size, int faces[6])
{
    int count = 0;
    for(int o = 0; o < 6; o++)
    {
        int d = o / 2;
        bool border = (o & 1) ? static_cast<long long>(origin[d]) + size == worldheader.worldextent : origin[d] == 0;
        if(border && !facefilled(node, o)) faces[count++] = o;
    }
    return count;
}

void computeclipplanes(const octnode &node, const ivec3 &origin, int size, clipplaneset &out)
{
    vec3 p[8];
    for(int c = 0; c < 8; c++)
    {
        int h[3];
        cornerhalfunits(node, origin, size, c, false, h);
        // The half units hold only the offset within an 8192 block, so the block is added back: an
        // origin of 9000 is 808 plus 8192.
        for(int i = 0; i < 3; i++) p[c][i] = h[i] / 2.0f + static_cast<float>(origin[i] & ~8191);
    }
    vec3 lo = p[0], hi = p[0];
    for(int c = 1; c < 8; c++)
    {
        for(int i = 0; i < 3; i++)
        {
            if(p[c][i] < lo[i]) lo[i] = p[c][i];
            if(p[c][i] > hi[i]) hi[i] = p[c][i];
        }
    }
    for(int i = 0; i < 3; i++)
    {
        out.centre[i] = (lo[i] + hi[i]) / 2;
        out.halfextent[i] = (hi[i] - lo[i]) / 2;
    }
    // Faces off the node's side are always visible, and they alone bound the
    // shape inside its box.
    out.count = 0;
    for(int o = 0; o < 6 && out.count + 2 <= maxclipplanes; o++)
    {
        if(faceonboundary(node, o)) continue;
        out.count += computefaceplanes(node, o, p, &out.planes[out.count]);
    }
}

// When side o has shrunk away, the face sloping up to it shows there instead. Paired edges of 0x88
// start at 8, so the low face of their axis has reached the far side; 0x00 means the same for the
// high face. For o = 0 with edges 4 and 5 at 0x88, axis 4 / 4 = 1 gives face 2.
int texturedface(const octnode &node, int o)
{
    if(!faceonboundary(node, o)) return o;
    for(int pair = 0; pair < 4; pair += 2)
    {
        int e0 = faceedges[o][pair], e1 = faceedges[o][pair + 1];
        int axis = e0 / 4;
        if(node.edges[e0] == 0x88 && node.edges[e1] == 0x88) return 2 * axis;
        if(node.edges[e0] == 0x00 && node.edges[e1] == 0x00) return 2 * axis + 1;
    }
    return o;
}

// Old maps stored each edge as where the surface crosses it; the corner is
// where the three surface planes through its neighbours meet.
struct edgeplane
{
    vec3 normal;
    float offset;
};

static edgeplane planeof(const vec3 &a, const vec3 &b, const vec3 &c)
{
    vec3 n = cross(sub(b, a), sub(c, a));
    float length = std::sqrt(dot(n, n));
    if(length > 0) n = vec3{n.x / length, n.y / length, n.z / length};
    return edgeplane{n, -dot(n, a)};
}

static bool coincide(const edgeplane &a, const edgeplane &b)
{
    return std::fabs(a.normal.x - b.normal.x) < 1e-6f && std::fabs(a.normal.y - b.normal.y) < 1e-6f &&
           std::fabs(a.normal.z - b.normal.z) < 1e-6f && std::fabs(a.offset - b.offset) < 1e-5f;
}

// The point c with the coordinate of axis replaced by the old edge value of
// that axis at c (start for 0, end for 8); a solid node keeps it.
static vec3 onoldedge(const octnode &node, const int c[3], int axis, bool solid)
{
    vec3 p = {float(c[0]), float(c[1]), float(c[2])};
    if(!solid)
    {
        int bits[3] = {c[0] ? 1 : 0, c[1] ? 1 : 0, c[2] ? 1 : 0};
        p[axis] = float(cornervalue(node, bits, axis));
    }
    return p;
}

// Runs through c and its neighbours along a1 and a2, each moved along shared, which must be the
// third axis. With solid set they stay put and the plane is a side of the cube.
static edgeplane oldplane(const octnode &node, const int c[3], int a1, int a2, int shared, bool solid)
{
    int n1[3] = {c[0], c[1], c[2]}, n2[3] = {c[0], c[1], c[2]};
    n1[a1] = 8 - n1[a1];
    n2[a2] = 8 - n2[a2];
    return planeof(onoldedge(node, c, shared, solid), onoldedge(node, n1, shared, solid),
                   onoldedge(node, n2, shared, solid));
}

static void repairnode(octnode &node)
{
    if(node.children)
    {
        for(int i = 0; i < 8; i++) repairnode(node.children[i]);
        return;
    }
    if(issolid(node) || isempty(node)) return;
    // Results go to a copy because later corners must still read the old edges from node.
    octnode repaired = node;
    for(int corner = 0; corner < 8; corner++)
    {
        int c[3] = {(corner & 1) * 8, ((corner >> 1) & 1) * 8, ((corner >> 2) & 1) * 8};
        // planes (c, nx, ny), (c, ny, nz), (c, nz, nx) share z, x and y
        const int axes[3][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};
        edgeplane planes[3];
        for(int k = 0; k < 3; k++) planes[k] = oldplane(node, c, axes[k][0], axes[k][1], axes[k][2], false);
        const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
        for(const auto &pair : pairs)
        {
            // Two equal planes have no single meeting point, so one is swapped for the cube's own
            // side. Only the first match is replaced; planes that still do not meet are caught by
            // the det test.
            if(coincide(planes[pair[0]], planes[pair[1]]))
            {
                int k = pair[0];
                planes[k] = oldplane(node, c, axes[k][0], axes[k][1], axes[k][2], true);
                break;
            }
        }
        const vec3 &n0 = planes[0].normal, &n1 = planes[1].normal, &n2 = planes[2].normal;
        vec3 c12 = cross(n1, n2), c20 = cross(n2, n0), c01 = cross(n0, n1);
        float det = dot(n0, c12);
        int bits[3] = {corner & 1, (corner >> 1) & 1, (corner >> 2) & 1};
        int values[3];
        if(std::fabs(det) < 1e-6f)
        {
            // no single meeting point: the corner keeps its old values
            for(int i = 0; i < 3; i++) values[i] = cornervalue(node, bits, i);
        }
        else
        {
            for(int i = 0; i < 3; i++)
            {
                // Cramer's rule for three equations normal . p + offset = 0, with det as the
                // shared denominator.
                float v = -(planes[0].offset * c12[i] + planes[1].offset * c20[i] + planes[2].offset * c01[i]) / det;
                if(v < 0) v = 0;
                if(v > 8) v = 8;
                // Rounds to the nearest eighth with halves going down: 3.5 gives 3 and 3.6 gives
                // 4.
                values[i] = static_cast<int>(v + 0.49f);
            }
        }
        setcorner(repaired, 0, bits[1], bits[2], bits[0], values);
    }
    for(int i = 0; i < 3; i++) node.edgewords[i] = repaired.edgewords[i];
}

// Nothing here records that the tree was converted, and a second run would take the new edges for
// old ones, so it may run only once on a loaded map.
void repairoldedges()
{
    printconsole("WARNING: old map, use savecurrentmap");
    for(int i = 0; i < 8; i++) repairnode(octreeroot[i]);
}
