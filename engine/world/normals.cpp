// Smoothed normals: for every corner position of every visible face (and,
// with subdivision, extra points along the face edges), the face normals of
// the faces that touch it, grouped by angle, so that the lightmap baker can
// light a shared corner with the average of the faces that meet there at a
// small enough angle; and the edge-walking interpolator that carries corner
// normals across a face.
#include <cmath>

#include "engine/world/mapfile.h"
#include "command.h"

// Gathers face normals in a hash table and later blends them over a face row by row.
// computenormals walks the octree and feeds the table through addfacenormal, findvertexnormal
// reads the smoothed result for one face at one point, and clearnormals empties the table. The
// angle test is made while normals are added, so a new lerpangle affects only a table that is
// cleared and filled again. The interpolator shares no state with the table: buildlerppoints makes
// the outline, initlerpedges places two edges on it, and lerpscanrow moves them down one row per
// call.
static void storelerpangle();
VARIABLEHOOK(lerpangle, 0, 44, 180, storelerpangle);
// An exponent: 2 cuts a face edge into up to 4 pieces, and 0 leaves only the corners.
VARIABLE(lerpsubdiv, 0, 2, 4);
VARIABLE(lerpsubdivsize, 4, 4, 128);

static void storelerpangle()
{
    worldheader.lerpangle = static_cast<unsigned char>(lerpangle);
}

// One face's normal at a point, with the sum of the normals within
// lerpangle of it; components are normal * 2048 in 16 bits.
struct normalgroup
{
    unsigned short id;   // orientation * 8 + side bits
    short normal[3];
    short sum[3];
};

struct normalentry
{
    // Null until the first normal is added; the entry owns the array, and clearnormals deletes it.
    growarray<normalgroup> *groups;
    int key[3];
    normalentry *next;
};

enum
{
    firstnormalbuckets = 1024,   // a power of two; doubled whenever entries outnumber buckets
    normalblocksize = 16
};

// Entries never move once handed out, so growing the bucket array only relinks them and pointers
// to them stay valid.
struct normalblock
{
    normalentry entries[normalblocksize];
    normalblock *next;
};

// The table of positions: chained buckets, entries taken from blocks. The
// bucket count grows by doubling so that chains stay short on large worlds;
// a key's entry is the same whatever the count, so nothing else changes.
static struct
{
    normalentry **buckets = nullptr;
    int bucketcount = 0;
    int count = 0;
    normalblock *blocks = nullptr;
    // Counts entries used in the newest block. Starting at the full value makes the first
    // insertion allocate a block, so no separate test for an empty list is needed.
    int blockused = normalblocksize;
} normalhash;

static_assert((firstnormalbuckets & (firstnormalbuckets - 1)) == 0, "the bucket count is a power of two");

int normalcount() { return normalhash.count; }

// The mask replaces a modulo and works only for a power of two. Keys 16, 32 and 64 combine to 112,
// which is the bucket while there are 1024.
static unsigned int bucketof(const int key[3])
{
    return static_cast<unsigned int>(key[0] ^ key[1] ^ key[2]) & static_cast<unsigned int>(normalhash.bucketcount - 1);
}

// Also makes the first array: with an old count of 0 the loop does nothing and deleting null is
// harmless. The new count must be stored before relinking, since bucketof reads it.
static void setbuckets(int count)
{
    normalentry **old = normalhash.buckets;
    int oldcount = normalhash.bucketcount;
    normalhash.buckets = new normalentry *[count]();
    normalhash.bucketcount = count;
    for(int b = 0; b < oldcount; b++)
    {
        for(normalentry *e = old[b], *next; e; e = next)
        {
            // Saved first, because relinking overwrites e->next.
            next = e->next;
            normalentry *&bucket = normalhash.buckets[bucketof(e->key)];
            e->next = bucket;
            bucket = e;
        }
    }
    delete[] old;
}

// The key of a point: per axis the 8192 block of the origin in half units
// plus the point's half-unit offset in it (added, so that a block offset
// of 16384 cannot collide with the low bits).
static void positionkey(const ivec3 &origin, const vertexpos &p, int key[3])
{
    // A node ending at 8192 has offset 16384 there and gives 0 + 16384; the node starting there
    // gives 16384 + 0. The keys match, so normals meet across the block border.
    for(int i = 0; i < 3; i++) key[i] = (origin[i] & -8192) * 2 + p[i];
}

// Returns null only when create is false and the position is unknown; the returned entry stays
// valid until clearnormals.
static normalentry *findentry(const int key[3], bool create)
{
    if(!normalhash.buckets) setbuckets(firstnormalbuckets);
    normalentry *&bucket = normalhash.buckets[bucketof(key)];
    for(normalentry *e = bucket; e; e = e->next)
    {
        if(e->key[0] == key[0] && e->key[1] == key[1] && e->key[2] == key[2]) return e;
    }
    if(!create) return nullptr;
    if(normalhash.blockused == normalblocksize)
    {
        normalblock *block = new normalblock();
        block->next = normalhash.blocks;
        normalhash.blocks = block;
        normalhash.blockused = 0;
    }
    normalentry *e = &normalhash.blocks->entries[normalhash.blockused++];
    e->groups = nullptr;
    for(int i = 0; i < 3; i++) e->key[i] = key[i];
    e->next = bucket;
    bucket = e;
    normalhash.count++;
    // The 1025th entry doubles 1024 buckets to 2048. This must come after the new entry is linked,
    // as setbuckets deletes the array that the bucket reference points into.
    if(normalhash.count > normalhash.bucketcount && normalhash.bucketcount < (1 << 24))
    {
        setbuckets(normalhash.bucketcount * 2);
    }
    return e;
}

// Bit i set when the origin along axis i is not below the point (absolute
// half-unit coordinates).
static int sidebits(const ivec3 &origin, const int key[3])
{
    int bits = 0;
    for(int i = 0; i < 3; i++)
    {
        // Separates faces of equal orientation on different sides of a point. At key 32, a node
        // starting at 16 sets the bit (32 >= 32), while one starting at 0 does not, so both get
        // their own group.
        if(2LL * origin[i] >= key[i]) bits |= 1 << i;
    }
    return bits;
}

// Keeps the low 16 bits with their sign: -2048 is masked to 0xF800 and comes back as -2048.
static short wrap16(int v) { return static_cast<short>(static_cast<unsigned short>(v & 0xFFFF)); }

void addfacenormal(const ivec3 &origin, int orient, const vertexpos &p, const vec3 &normal)
{
    int key[3];
    positionkey(origin, p, key);
    normalentry *e = findentry(key, true);
    if(!e->groups) e->groups = new growarray<normalgroup>;
    int id = orient * 8 + sidebits(origin, key);
    for(const normalgroup &g : *e->groups)
    {
        // A face that reaches the same point twice, for instance through two coinciding corners,
        // counts once; its first normal stays.
        if(g.id == id) return;
    }
    normalgroup added;
    added.id = static_cast<unsigned short>(id);
    for(int i = 0; i < 3; i++) added.normal[i] = added.sum[i] = wrap16(static_cast<int>(normal[i] * 2048));
    // A larger cosine means a smaller angle. At 44 degrees the threshold is about 0.72, so faces
    // at right angles, with cosine 0, stay unsmoothed.
    float threshold = std::cos(lerpangle * 0.017453292f);
    for(normalgroup &g : *e->groups)
    {
        // Both normals carry a factor of 2048, so the product is divided by 2048 * 2048 = 4194304
        // to give the cosine.
        int product = added.normal[0] * g.normal[0] + added.normal[1] * g.normal[1] + added.normal[2] * g.normal[2];
        if(threshold < product / 4194304.0f)
        {
            for(int i = 0; i < 3; i++)
            {
                // Each of the two groups takes the other's own normal, not its sum; otherwise
                // normals would spread along a chain of faces beyond the angle.
                g.sum[i] = wrap16(g.sum[i] + added.normal[i]);
                added.sum[i] = wrap16(added.sum[i] + g.normal[i]);
            }
        }
    }
    // Added after the loop so that it is not paired with itself; its sum already starts with its
    // own normal.
    e->groups->add(added);
}

// A group whose normals cancel has no direction: the caller keeps its plane
// normal.
bool findvertexnormal(const ivec3 &origin, int orient, const vertexpos &p, vec3 &out)
{
    int key[3];
    positionkey(origin, p, key);
    normalentry *e = findentry(key, false);
    if(!e || !e->groups) return false;
    // Must be formed exactly as in addfacenormal, so the caller has to pass the same origin,
    // orientation and point.
    int id = orient * 8 + sidebits(origin, key);
    for(const normalgroup &g : *e->groups)
    {
        if(g.id != id) continue;
        float x = g.sum[0], y = g.sum[1], z = g.sum[2];
        float length = std::sqrt(x * x + y * y + z * z);
        if(length == 0) return false;
        out = vec3{x / length, y / length, z / length};
        return true;
    }
    return false;
}

void clearnormals()
{
    while(normalhash.blocks)
    {
        normalblock *block = normalhash.blocks;
        normalhash.blocks = block->next;
        for(normalentry &e : block->entries)
        {
            // Entries not yet handed out hold null here, because blocks are value-initialised.
            delete e.groups;
            e.groups = nullptr;
        }
        delete block;
    }
    delete[] normalhash.buckets;
    normalhash.buckets = nullptr;
    normalhash.bucketcount = 0;
    normalhash.count = 0;
    normalhash.blockused = normalblocksize;
}

// A zero vector comes back unchanged, which avoids a division by zero.
static vec3 normalised(const vec3 &v)
{
    float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0 ? vec3{v.x / length, v.y / length, v.z / length} : v;
}

static int facecount = 0;

// False once the bake was aborted: the walk stops.
static bool normalsofnode(octnode &node, const ivec3 &origin, int size)
{
    if(pollnormalspass(facecount)) return false;
    if(node.children)
    {
        int half = size / 2;
        for(int i = 0; i < 8; i++)
        {
            if(!normalsofnode(node.children[i], childorigin(origin, half, i), half)) return false;
        }
        return true;
    }
    if(isempty(node)) return true;
    vertexpos pos[8];
    bool visible[6];
    int uses[8];
    usedcornervertices(node, origin, size, pos, visible, uses, false);
    vec3 corners[8];
    // Positions relative to the 8192 block are enough: only the normals of the planes are used,
    // and an offset does not change them.
    for(int c = 0; c < 8; c++) corners[c] = vec3{float(pos[c].x), float(pos[c].y), float(pos[c].z)};
    for(int f = 0; f < 6; f++)
    {
        if(!visible[f] || node.texture[f] == 0) continue;
        if(pollnormalspass(facecount)) return false;
        facecount++;
        plane planes[2];
        int count = computefaceplanes(node, f, corners, planes);
        if(count == 0) continue;
        vec3 n[4];
        if(count == 1) n[0] = n[1] = n[2] = n[3] = planes[0].normal;
        else
        {
            // Two planes mean the face is split into two triangles. Corners 0 and 2 take the
            // average of both normals, while 1 and 3 keep the normal of their own triangle.
            vec3 a = normalised(vec3{planes[0].normal.x + planes[1].normal.x, planes[0].normal.y + planes[1].normal.y,
                                     planes[0].normal.z + planes[1].normal.z});
            n[0] = a;
            n[1] = planes[0].normal;
            n[2] = a;
            n[3] = planes[1].normal;
        }
        int pieces = 0;
        if(lerpsubdiv && lerpsubdivsize < size)
        {
            // With the defaults, a node of 8 units starts at 4 pieces of 2 units, below the
            // minimum of 4, and is halved to 2 pieces.
            pieces = 1 << lerpsubdiv;
            while(pieces > 1 && size / pieces < lerpsubdivsize) pieces /= 2;
        }
        for(int o = 0; o < 4; o++)
        {
            const vertexpos &p = pos[facecornerindex(node, f, o)];
            addfacenormal(origin, f, p, n[o]);
            if(pieces < 2) continue;
            const vertexpos &q = pos[facecornerindex(node, f, (o + 1) % 4)];
            int step[3];
            for(int i = 0; i < 3; i++) step[i] = (q[i] - p[i]) / pieces;
            // The step is zero when the edge is shorter than the piece count on every axis; its
            // points would only repeat the corner.
            if(!step[0] && !step[1] && !step[2]) continue;
            // Both ends are left out: p was added above, and q is added on its own turn of the
            // outer loop.
            for(int k = 1; k < pieces; k++)
            {
                vertexpos point = {static_cast<unsigned short>(p.x + k * step[0]),
                                   static_cast<unsigned short>(p.y + k * step[1]),
                                   static_cast<unsigned short>(p.z + k * step[2])};
                vec3 normal = n[0];
                if(count == 2)
                {
                    const vec3 &from = n[o], &to = n[(o + 1) % 4];
                    // Blends linearly between the end normals: for k = 1 of 4 pieces, a quarter of
                    // the way. The blend is shorter than a unit vector, hence the normalising.
                    normal = normalised(vec3{from.x + k * (to.x - from.x) / pieces, from.y + k * (to.y - from.y) / pieces,
                                             from.z + k * (to.z - from.z) / pieces});
                }
                addfacenormal(origin, f, point, normal);
            }
        }
    }
    return true;
}

void computenormals()
{
    // With angle 0 nothing is added, so on an empty table findvertexnormal returns false. Old
    // entries are not removed here; clearnormals has to do that between passes.
    if(!lerpangle) return;
    facecount = 0;
    int half = worldheader.worldextent / 2;
    for(int i = 0; i < 8; i++)
    {
        if(!normalsofnode(octreeroot[i], childorigin(ivec3{0, 0, 0}, half, i), half)) return;
    }
}

void allocnormalbuffer(octnode &node)
{
    if(node.normals) return;
    node.normals = new nodenormals;
    memset(node.normals->normals, 128, sizeof(node.normals->normals));
}

void freenormalbuffer(octnode &node)
{
    // Deleting null does nothing, so discardnode can call this for nodes without normals.
    delete node.normals;
    node.normals = nullptr;
}

// ---------------------------------------------------------------------------
// Interpolation across a lightmap
// ---------------------------------------------------------------------------

static vec3 vsub(const vec3 &a, const vec3 &b) { return vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
static vec3 vadd(const vec3 &a, const vec3 &b) { return vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
static vec3 vscale(const vec3 &a, float k) { return vec3{a.x * k, a.y * k, a.z * k}; }
static float vdot(const vec3 &a, const vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
static bool vsame(const vec3 &a, const vec3 &b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Turns corners into u and v counted in axis steps: with uaxis (4, 0, 0), an offset of 8 along x
// gives 32 / 16 = 2. Neither axis may have zero length, and out needs room for all corners.
void buildlerppoints(const vec3 &origin, const vec3 positions[], const vec3 normals[], int corners, const vec3 &uaxis,
                     const vec3 &vaxis, lerppoint *out, int &count)
{
    count = 0;
    float ulength = vdot(uaxis, uaxis), vlength = vdot(vaxis, vaxis);
    for(int i = 0; i < corners; i++)
    {
        // Equal position alone is not enough to drop a corner: with a different normal it still
        // matters to the blend.
        if(i > 0 && vsame(positions[i], positions[i - 1]) && vsame(normals[i], normals[i - 1])) continue;
        if(i == corners - 1 && i > 0 && vsame(positions[i], positions[0]) && vsame(normals[i], normals[0])) continue;
        vec3 offset = vsub(positions[i], origin);
        out[count++] = lerppoint{normals[i], vdot(offset, uaxis) / ulength, vdot(offset, vaxis) / vlength};
    }
}

// Places an edge at row y. From v 2.5 to 6.5 the slopes are spread over 4 rows, and at y = 3 the
// edge is already half a row along.
static void setupedge(lerpedge &edge, float y)
{
    const lerppoint &p = *edge.current, &q = *edge.next;
    if(p.v + 1 <= q.v)
    {
        float rows = q.v - p.v;
        edge.dnormal = vscale(vsub(q.normal, p.normal), 1 / rows);
        edge.normal = vadd(p.normal, vscale(edge.dnormal, y - p.v));
        edge.du = (q.u - p.u) / rows;
        edge.u = p.u + edge.du * (y - p.v);
    }
    else
    {
        // An edge spanning less than one row gets no slope, which avoids dividing by a tiny or
        // zero height; it holds the average normal.
        edge.dnormal = vec3{0, 0, 0};
        edge.du = 0;
        edge.u = p.u;
        edge.normal = vsame(p.normal, q.normal) ? p.normal : normalised(vadd(p.normal, q.normal));
    }
}

// Needs at least two points, because second is read without a check.
void initlerpedges(const lerppoint *points, int count, lerpedge &left, lerpedge &right)
{
    int first = 0;
    for(int i = 1; i < count; i++)
    {
        if(points[i].v < points[first].v) first = i;
    }
    int second = first == 0 ? 1 : 0;
    for(int i = 0; i < count; i++)
    {
        if(i != first && points[i].v < points[second].v) second = i;
    }
    int leftstart = first, rightstart = first;
    // Starts at v 0.2 and 0.7 both fall in row 0, so the top counts as flat: left takes the
    // smaller u and right the larger. Otherwise both edges leave from the same point.
    if(static_cast<int>(points[first].v) == static_cast<int>(points[second].v))
    {
        if(points[second].u < points[first].u) leftstart = second;
        else rightstart = second;
    }
    left.current = &points[leftstart];
    // The left edge walks the outline backwards and the right one forwards; adding count - 1 steps
    // back without a negative index.
    left.next = &points[(leftstart + count - 1) % count];
    right.current = &points[rightstart];
    right.next = &points[(rightstart + 1) % count];
    setupedge(left, 0);
    setupedge(right, 0);
}

// Call once per row with y rising by one from 0, as initlerpedges sets the edges up for row 0.
void lerpscanrow(int y, const lerppoint *points, int count, lerpedge &left, lerpedge &right, vec3 &start, vec3 &step)
{
    if(y >= left.next->v)
    {
        const lerppoint *r = &points[(left.next - points + count - 1) % count];
        // Moves on only while the outline still descends; at the lowest point the edge stays as it
        // is.
        if(r->v > left.next->v)
        {
            left.current = left.next;
            left.next = r;
            setupedge(left, float(y));
        }
    }
    if(y >= right.next->v)
    {
        const lerppoint *r = &points[(right.next - points + 1) % count];
        if(r->v > right.next->v)
        {
            right.current = right.next;
            right.next = r;
            setupedge(right, float(y));
        }
    }
    // A row narrower than one step uses one averaged normal, which avoids dividing by a width near
    // zero.
    if(left.u + 1 > right.u)
    {
        step = vec3{0, 0, 0};
        start = normalised(vadd(left.normal, right.normal));
    }
    else
    {
        vec3 l = normalised(left.normal), r = normalised(right.normal);
        step = vscale(vsub(r, l), 1 / (right.u - left.u));
        // The start belongs to u = 0, not to the left edge: with edges at 2 and 6, a step is a
        // quarter of the difference and the start lies two steps before l.
        start = normalised(vsub(l, vscale(step, left.u)));
    }
    left.u += left.du;
    left.normal = vadd(left.normal, left.dnormal);
    right.u += right.du;
    right.normal = vadd(right.normal, right.dnormal);
}
