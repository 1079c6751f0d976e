// Lightmap baking: the commands calclight and patchlight walk the octree,
// lay a lightmap out on every visible face, sample it with shadow rays from
// the light entities, reduce uniform ones to one lumel or to nothing, and
// hand the rest to the packer.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/world/mapfile.h"
#include "engine/world/physics.h"
#include "engine/render/render.h"
#include "engine/render/worldrender.h"
#include "command.h"
#include "console.h"

// When 1, lumels surrounded by unlit ones skip their extra samples.
VARIABLE(adaptivesample, 0, 1, 1);
// Multiplies the ray tolerance for samples that lie past the border of the face.
VARIABLE(edgetolerance, 1, 4, 8);

// The bake's quality, kept for later patchlight runs.
static bool shadows = true;
// From 0 to 3. A lumel averages 4 * samplelevel + 1 samples, thus 1, 5, 9 or 13.
static int samplelevel = 3;
static bool mapmodelshadows = false;

// The timer only raises the poll flag; the walk polls events itself.
static std::atomic<bool> pollrequested(false);
// Stays set until the next bake clears it, so the nested loops can all unwind.
static bool aborted = false;
long long lightraycount = 0;
// Optional hook that gets the arguments of each shadow ray just before it is cast.
void (*lightraywatch)(const vec3 &from, const vec3 &dir, float reach, int mode) = nullptr;

// The face being sampled.
static int faceaxis = 0;
static bool facenormalmapped = false;

// Per lumel: the centre sample and the corner and edge samples (slots 1..3),
// with one extra column and row; the accumulated light direction.
enum { samplerow = maxlightmapsize + 1 };
// Holds the whole lightmap, both parts of a split face included, until the averaging at the end
// reads across the seam.
static vec3 samples[samplerow * samplerow][4];
// Summed over the samples of a lumel, so it has to be cleared for each normal mapped face.
static vec3 lumeldirections[maxlightmapsize * maxlightmapsize];
static int channelmin[3], channelmax[3];

void requestlightpoll() { pollrequested = true; }

// Returning the interval keeps the SDL timer running. SDL may call this on another thread, so it
// does no more than set the atomic flag.
static unsigned int polltimer(unsigned int interval, void *)
{
    requestlightpoll();
    return interval;
}

// When the timer asked: draws the progress through show and reads Esc.
// True once aborted.
template <class F> static bool pollwith(F show)
{
    // Called for each lumel, so the usual case costs one flag test. Drawing and event handling
    // happen only after the timer has fired.
    if(!pollrequested) return aborted;
    if(aborted) return true;
    show();
    SDL_Event event;
    while(SDL_PollEvent(&event))
    {
        if(event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE) aborted = true;
    }
    // Cleared last, so a request that arrives while the progress is drawn merges into this one.
    pollrequested = false;
    return aborted;
}

static bool pollbake() { return pollwith(lightprogress); }

bool pollnormalspass(int faces)
{
    if(!pollrequested) return false;
    return pollwith([faces] {
        // two triangles a face
        float expected = worldtricount / 2.0f;
        drawprogress(expected > 0 ? faces / expected : 0, "computing normals...");
    });
}

static vec3 cross(const vec3 &a, const vec3 &b)
{
    return vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A zero vector comes back unchanged instead of dividing by zero; callers test for it with
// viszero.
static vec3 unit(const vec3 &v)
{
    float len = vlength(v);
    return len > 0 ? vscale(v, 1 / len) : v;
}

// Replaces colour with the summed light at one point. On a normal mapped face it also adds the
// light's direction to the lumel (lx, ly), so several samples of one lumel accumulate there.
static void lightsample(float tolerance, const growarray<worldentity *> &lights, const vec3 &position,
                        const vec3 &normal, vec3 &colour, int lx, int ly)
{
    colour = vec3{0, 0, 0};
    vec3 towards = {0, 0, 0};
    int mode = mapmodelshadows ? 131 : 128;
    for(const worldentity *e : lights)
    {
        vec3 l = e->position();
        vec3 offset = vsub(position, l);
        float d = vlength(offset);
        // Linear falloff over the radius in attr1: radius 200 at distance 50 leaves 0.75. A radius
        // of 0 or less means no falloff, and beyond the radius the light is skipped.
        float k = e->attr1 <= 0 ? 1 : 1 - d / e->attr1;
        if(k <= 0) continue;
        // A light within the tolerance of the point casts no ray: a bound of
        // 0 would be no bound at all.
        float reach = d - tolerance;
        if(shadows && reach > 0)
        {
            lightraycount++;
            vec3 raydir = vscale(offset, 1 / d);
            if(lightraywatch) lightraywatch(l, raydir, reach, mode);
            // The ray runs from the light towards the point and stops short by the tolerance, so
            // the face being lit doesn't shadow itself. A shorter result than reach means that
            // something is in the way.
            if(castray(l, raydir, reach, mode, 0, nullptr) < reach) continue;
        }
        vec3 dir = d > 0 ? vscale(offset, -1 / d) : vec3{0, 0, 0};
        float intensity = k;
        // A normal mapped face stores the direction separately, so the angle is left out of its
        // colour. Other faces scale by the cosine here and drop lights behind them. A light
        // exactly at the point has no direction and counts with its full k.
        if(facenormalmapped) towards = vadd(towards, vscale(dir, k));
        else if(d > 0)
        {
            intensity = k * vdot(normal, dir);
            if(intensity < 0) continue;
        }
        colour = vadd(colour, vscale(vec3{float(e->attr2), float(e->attr3), float(e->attr4)}, intensity));
    }
    if(facenormalmapped && !viszero(towards))
    {
        static const vec3 tangents[3] = {{0, 1, 0}, {1, 0, 0}, {1, 0, 0}};
        static const vec3 binormals[3] = {{0, 0, -1}, {0, 0, -1}, {0, 1, 0}};
        vec3 l = unit(towards);
        const vec3 &t = tangents[faceaxis], &b = binormals[faceaxis];
        // The face's fixed tangent and binormal are bent to the interpolated normal by removing
        // their parts along it, and the binormal's part along the tangent. The stored direction is
        // thus relative to the surface: along tangent, binormal and normal.
        vec3 t2 = vsub(t, vscale(normal, vdot(normal, t)));
        vec3 b2 = vsub(b, vscale(normal, vdot(normal, b)));
        vec3 b3 = vsub(b2, vscale(t2, vdot(t2, b2)));
        vec3 &acc = lumeldirections[ly * lightmapwidth + lx];
        acc = vadd(acc, vec3{vdot(t2, l), vdot(b3, l), vdot(normal, l)});
    }
    // Ambient is a lower bound, not an addition: with ambient 25, a channel sum of 10 becomes 25
    // and 60 stays 60.
    for(int c = 0; c < 3; c++) colour[c] = std::min(std::max(colour[c], float(ambient)), 255.0f);
}

// A part of the lightmap: rows first..end - 1 from origin by the steps, the
// lumel normals interpolated from its corners.
struct lightpart
{
    // Rows count from the top of the whole lightmap, not of the part, so samples and normals can
    // be indexed without an offset.
    int first, end;
    vec3 origin, ustep, vstep;
    const growarray<worldentity *> *lights;
    lerppoint points[4];
    // Below 3 the normals aren't interpolated; the first point's normal, if there is one, serves
    // the whole part.
    int pointcount;
};

// In lumels from the centre, indexed by slot. Each lumel samples just its upper left corner and
// its top and left edges; the right and bottom ones are the slots of the next column and row.
static const vec3 sampleoffsets[4] = {{0, 0, 0}, {-0.5f, -0.5f, 0}, {0, -0.5f, 0}, {-0.5f, 0, 0}};
// Four more points around the centre for level 3. They are folded into slot 0, as neighbours don't
// share them.
static const vec3 extraoffsets[4] = {{0.3f, -0.6f, 0}, {0.6f, 0.3f, 0}, {-0.3f, 0.6f, 0}, {-0.6f, -0.3f, 0}};

static vec3 &slot(int x, int y, int s) { return samples[y * samplerow + x][s]; }

static vec3 lumelposition(const lightpart &part, float x, float y)
{
    return vadd(part.origin, vadd(vscale(part.ustep, x), vscale(part.vstep, y - part.first)));
}

// Samples the centres of the part's rows, then the other slots. Only the last part goes on to
// average the whole lightmap and try to shrink it. False means that the bake was aborted or that
// the face is too dark to need a lightmap.
static bool generatelightmap(float t, const lightpart &part, int totalheight)
{
    int w = lightmapwidth;
    int n = std::min(4, 1 << samplelevel);
    float edge = t * edgetolerance;
    // Row normals: start and step along u, one entry per row plus the extra one.
    vec3 rowstart[samplerow], rowstep[samplerow];
    if(part.pointcount >= 3)
    {
        lerpedge left, right;
        initlerpedges(part.points, part.pointcount, left, right);
        for(int y = part.first; y <= part.end; y++)
            lerpscanrow(y - part.first, part.points, part.pointcount, left, right, rowstart[y], rowstep[y]);
    }
    else
    {
        for(int y = part.first; y <= part.end; y++)
        {
            rowstart[y] = part.pointcount ? part.points[0].normal : vec3{0, 0, 1};
            rowstep[y] = vec3{0, 0, 0};
        }
    }
    auto normalat = [&](int x, int y) { return unit(vadd(rowstart[y], vscale(rowstep[y], float(x)))); };
    // Samples of the extra column and row have no lumel of their own, so their light direction is
    // credited to the last one.
    auto sampleat = [&](int x, int y, const vec3 &off, float tol, vec3 &out) {
        lightsample(tol, *part.lights, lumelposition(part, x + off.x, y + off.y), normalat(x, y), out,
                    std::min(x, w - 1), std::min(y, totalheight - 1));
    };
    // Only the first part of a face starts at row 0, so a second part leaves these as they are.
    if(part.first == 0)
    {
        for(int c = 0; c < 3; c++) { channelmin[c] = 255; channelmax[c] = 0; }
    }
    // A complete pass of its own, because the dark test below looks at centres to the right and in
    // the next row.
    for(int y = part.first; y < part.end; y++)
    {
        for(int x = 0; x < w; x++)
        {
            if(pollbake()) return false;
            sampleat(x, y, sampleoffsets[0], t, slot(x, y, 0));
        }
    }
    for(int y = part.first; y < part.end; y++)
    {
        for(int x = 0; x < w; x++)
        {
            if(pollbake()) return false;
            // Lumels at the part's border always get their full samples, as their 3 by 3
            // neighbourhood would reach outside it.
            bool dark = adaptivesample && x > 0 && x < w - 1 && y > part.first && y < part.end - 1;
            for(int dy = -1; dark && dy <= 1; dy++)
                for(int dx = -1; dark && dx <= 1; dx++)
                {
                    const vec3 &c = slot(x + dx, y + dy, 0);
                    if(c.x >= ambient + 1 || c.y >= ambient + 1 || c.z >= ambient + 1) dark = false;
                }
            if(dark)
            {
                // The averaging reads these slots, for this lumel and for its neighbours, so they
                // must be filled even when nothing is sampled.
                for(int s = 1; s < n; s++) slot(x, y, s) = slot(x, y, 0);
                continue;
            }
            auto tolerancefor = [&](const vec3 &off) {
                // Tests against the borders of the whole lightmap. The seam between two parts is
                // inside the face and keeps the normal tolerance.
                bool off_edge = (off.x < 0 && x == 0) || (off.x > 0 && x == w - 1) || (off.y < 0 && y == 0) ||
                                (off.y > 0 && y == totalheight - 1);
                return off_edge ? edge : t;
            };
            for(int s = 1; s < n; s++) sampleat(x, y, sampleoffsets[s], tolerancefor(sampleoffsets[s]), slot(x, y, s));
            if(samplelevel >= 3)
            {
                vec3 sum = slot(x, y, 0);
                for(const vec3 &off : extraoffsets)
                {
                    vec3 extra;
                    sampleat(x, y, off, tolerancefor(off), extra);
                    sum = vadd(sum, extra);
                }
                // Keeps the mean of five samples, so the slot stays in the range of a colour. The
                // averaging multiplies it by 5 again to give each sample equal weight.
                slot(x, y, 0) = vscale(sum, 1 / 5.0f);
            }
        }
        // The last column takes its right corner and right edge from column w, which is why the
        // arrays have one to spare.
        if(n > 1) sampleat(w, y, sampleoffsets[1], t, slot(w, y, 1));
        if(n > 2) sampleat(w, y, sampleoffsets[3], edge, slot(w, y, 3));
    }
    // The last row of the first part needs the corners and top edges of the row after it, which
    // the second part has yet to fill in.
    if(part.end < totalheight) return true;
    for(int x = 0; x <= w; x++)
    {
        if(n > 1) sampleat(x, totalheight, sampleoffsets[1], edge, slot(x, totalheight, 1));
        if(n > 2) sampleat(x, totalheight, sampleoffsets[2], edge, slot(x, totalheight, 2));
    }
    // One over the number of samples. At level 2 that is the centre, four corners and four edges,
    // 9 in all; level 3 has five centre samples and so 13.
    float k = 1.0f / (4 * samplelevel + 1);
    for(int y = 0; y < totalheight; y++)
    {
        for(int x = 0; x < w; x++)
        {
            vec3 c = vscale(slot(x, y, 0), samplelevel >= 3 ? 5 * k : k);
            vec3 others = {0, 0, 0};
            if(n > 1)
            {
                for(int s = 1; s < n; s++) others = vadd(others, slot(x, y, s));
                others = vadd(others, slot(x + 1, y, 1));
                others = vadd(others, slot(x, y + 1, 1));
                others = vadd(others, slot(x + 1, y + 1, 1));
                if(n > 2)
                {
                    others = vadd(others, slot(x + 1, y, 3));
                    others = vadd(others, slot(x, y + 1, 2));
                }
            }
            c = vadd(c, vscale(others, k));
            unsigned char *out = lightmaplumels + (y * w + x) * 3;
            for(int ch = 0; ch < 3; ch++)
            {
                out[ch] = static_cast<unsigned char>(std::min(std::max(c[ch], 0.0f), 255.0f));
                channelmin[ch] = std::min(channelmin[ch], int(out[ch]));
                channelmax[ch] = std::max(channelmax[ch], int(out[ch]));
            }
            if(facenormalmapped)
            {
                vec3 d = lumeldirections[y * w + x];
                unsigned char *dir = lightmapdirections + (y * w + x) * 3;
                // No light reached the lumel, so the direction points straight along the normal.
                if(viszero(d)) { dir[0] = 128; dir[1] = 128; dir[2] = 255; }
                else
                {
                    d = unit(d);
                    // Maps -1..1 to 0..255: 0 becomes 127 after truncation and 1 becomes 255.
                    for(int ch = 0; ch < 3; ch++) dir[ch] = static_cast<unsigned char>((d[ch] + 1) * 255 * 0.5f);
                }
            }
        }
    }
    bool uniform = true;
    // Measured over both parts, per channel: the face counts as uniform when no channel spreads
    // further than lighterror.
    for(int c = 0; c < 3; c++) uniform = uniform && channelmax[c] - channelmin[c] <= lighterror;
    if(uniform)
    {
        unsigned char average[3];
        bool dark = true;
        for(int c = 0; c < 3; c++)
        {
            // The middle between the extremes, not the mean of the lumels: 40 and 44 give 42.
            average[c] = static_cast<unsigned char>((channelmin[c] + channelmax[c]) / 2);
            dark = dark && average[c] <= ambient + lighterror;
        }
        if(dark) return false;
        // A normal mapped face keeps its full size, because its directions can differ even where
        // the colour is uniform.
        if(!facenormalmapped)
        {
            lightmapwidth = lightmapheight = 1;
            memcpy(lightmaplumels, average, 3);
        }
    }
    return true;
}

// A step of extent / (count - 1), zero when the part is a single row.
static vec3 stepof(const vec3 &axis, float extent, int count)
{
    // The first and last lumels sit on the two borders, so 5 lumels over an extent of 64 are 16
    // apart.
    return count > 1 ? vscale(axis, extent / (count - 1)) : vec3{0, 0, 0};
}

static void setuplerp(lightpart &part, const vec3 corners[4], const vec3 normals[4], const int *which, int count,
                      const vec3 &uaxis, const vec3 &vaxis)
{
    vec3 p[4], nrm[4];
    for(int i = 0; i < count; i++)
    {
        p[i] = corners[which[i]];
        nrm[i] = normals[which[i]];
    }
    // A part with a single row has a zero step, which gives no direction to project on, so the
    // plain axis takes its place.
    vec3 ua = viszero(part.ustep) ? uaxis : part.ustep;
    vec3 va = viszero(part.vstep) ? vaxis : part.vstep;
    buildlerppoints(part.origin, p, nrm, count, ua, va, part.points, part.pointcount);
}

// 0..255 across the extent, the low byte of the truncated value; zero extent 0.
static unsigned char texcoord(float projection, float extent, int rows, int total)
{
    if(extent <= 0 || total <= 0) return 0;
    // Scales to the part's share of the rows: projection 32 of extent 64, in 8 rows of 16, is
    // 127.5 * 0.5 = 63.75, stored as 63.
    return static_cast<unsigned char>(static_cast<int>(projection * 255 / extent * rows / total));
}

// Chooses the axes and the size, samples the one or two parts and writes a u, v byte pair per
// corner. The result stays in the global lightmap buffers and size for the caller to store. When
// it returns false, texcoords is left untouched.
bool setuplightmap(const plane *planes, int planecount, const vec3 corners[4], const vec3 normals[4],
                   const vec3 *secondnormals, unsigned char texcoords[8])
{
    bool split = planecount > 1;
    // A split face consists of the triangles 0, 1, 2 and 0, 2, 3. Its u axis runs along their
    // common diagonal, so that the seam is a row of lumels. A flat face uses its first edge, or
    // the diagonal if corners 0 and 1 coincide.
    vec3 u = unit(vsub(corners[split ? 2 : 1], corners[0]));
    if(!split && viszero(u)) u = unit(vsub(corners[2], corners[0]));
    vec3 v = cross(planes[0].normal, u);
    vec3 v2 = split ? cross(planes[1].normal, u) : vec3{0, 0, 0};
    float umin = 0, umax = 0, vmin = 0, vmax = 0, v2extent = 0;
    for(int i = 0; i < 4; i++)
    {
        // The range along u covers the four corners even on a split face, so the columns of both
        // parts line up. Along v, corner 3 belongs to the second part only.
        vec3 offset = vsub(corners[i], corners[0]);
        float pu = vdot(offset, u);
        umin = std::min(umin, pu);
        umax = std::max(umax, pu);
        if(!split || i < 3)
        {
            float pv = vdot(offset, v);
            vmin = std::min(vmin, pv);
            vmax = std::max(vmax, pv);
        }
        if(split && i >= 2) v2extent = std::max(v2extent, vdot(offset, v2));
    }
    float uextent = umax - umin, vextent = vmax - vmin;
    float smallest = std::min(uextent, vextent);
    if(split) smallest = std::min(smallest, v2extent);
    int precision = lightprecision;
    // Half the precision value doubles the lumels per unit, so narrow faces get finer lumels: 32
    // gives 0.5 lumels a unit and 16 gives 1.
    if(static_cast<int>(smallest) < (1 << lightlod)) precision /= 2;
    float s = 16.0f / std::max(precision, 1);
    int w = std::min(std::max(static_cast<int>(std::ceil((uextent + 1) * s)), 2), int(maxlightmapsize));
    int h1 = std::max(static_cast<int>(std::ceil((vextent + 1) * s)), 2);
    int h2 = split ? std::max(static_cast<int>(std::ceil((v2extent + 1) * s)), 2) : 0;
    int total = std::min(h1 + h2, int(maxlightmapsize));
    // If the height was capped, the rows are divided in proportion to the two triangles. Otherwise
    // this is exactly h1.
    int rows1 = split ? h1 * total / (h1 + h2) : total;
    lightmapwidth = w;
    lightmapheight = total;
    // Half a lumel in world units: at 0.5 lumels a unit the tolerance is 1.
    float t = 0.5f / s;
    if(facenormalmapped) memset(lumeldirections, 0, sizeof(lumeldirections));

    lightpart first = {};
    first.first = 0;
    first.end = rows1;
    first.lights = &facelights[0];
    first.ustep = stepof(u, uextent, w);
    // The planes face outward, so on a split face corner 1 projects below 0
    // on v and the diagonal (corners 0 and 2) at 0: starting at vmin, the
    // first part's rows run from corner 1 to the diagonal, and its last row
    // meets the second part's first row there.
    first.origin = vadd(corners[0], vadd(vscale(u, umin), vscale(v, vmin)));
    first.vstep = stepof(v, vextent, rows1);
    static const int allcorners[4] = {0, 1, 2, 3}, secondcorners[3] = {0, 2, 3};
    setuplerp(first, corners, normals, allcorners, split ? 3 : 4, u, v);
    lightpart second = {};
    if(split)
    {
        second.first = rows1;
        second.end = total;
        second.lights = &facelights[1];
        second.ustep = first.ustep;
        second.origin = vadd(corners[0], vscale(u, umin));
        second.vstep = stepof(v2, v2extent, total - rows1);
        setuplerp(second, corners, secondnormals ? secondnormals : normals, secondcorners, 3, u, v2);
    }
    bool stored = generatelightmap(t, first, total);
    // The first part of a split face returns before averaging, so the verdict on the face comes
    // from the second call.
    if(stored && split && !aborted) stored = generatelightmap(t, second, total);
    if(!stored || aborted) return false;

    int height = lightmapheight;   // 1 once shrunk: the coordinates then have no effect
    for(int i = 0; i < 4; i++)
    {
        bool inFirst = !split || i < 3;
        const lightpart &part = inFirst ? first : second;
        vec3 offset = vsub(corners[i], part.origin);
        texcoords[i * 2] = texcoord(vdot(offset, u), uextent, 1, 1);
        if(inFirst) texcoords[i * 2 + 1] = texcoord(vdot(offset, v), vextent, rows1, height);
        else
        {
            int low = texcoord(vdot(offset, v2), v2extent, total - rows1, height);
            // The second part's coordinates start after the rows of the first. With 8 rows of 16
            // the offset is 127, and corner 3 at the far border adds 127 to reach 254.
            texcoords[i * 2 + 1] = static_cast<unsigned char>(low + rows1 * 255 / height);
        }
    }
    return true;
}

static vec3 worldcorner(const ivec3 &origin, const vertexpos &p)
{
    // Vertex positions count half units from the origin rounded down to maxleafsize, so the mask
    // needs that size to be a power of two. A position of 5 lies 2.5 units from it.
    return vec3{float((origin.x & ~(maxleafsize - 1)) + p.x * 0.5f), float((origin.y & ~(maxleafsize - 1)) + p.y * 0.5f),
                float((origin.z & ~(maxleafsize - 1)) + p.z * 0.5f)};
}

static void lightnodefaces(octnode &node, const ivec3 &origin, int size, bool lod)
{
    vertexpos pos[8];
    bool visible[6];
    int uses[8];
    usedcornervertices(node, origin, size, pos, visible, uses, lod);
    // A node with at least one real lightmap is kept, and its visible faces count as done for the
    // progress. This is how patchlight gets by with the unlit nodes; calclight frees the surfaces
    // beforehand. Surfaces without a real lightmap are dropped and made anew.
    if(node.surfaces)
    {
        bool lit = false;
        for(int f = 0; f < 6; f++) lit = lit || node.surfaces[f].lmid >= reservedlightmaps;
        if(lit)
        {
            for(int f = 0; f < 6; f++) lightfacesdone += visible[f];
            return;
        }
        freesurfaces(node);
        freenormalbuffer(node);
    }
    vec3 p[8];
    for(int c = 0; c < 8; c++) p[c] = worldcorner(origin, pos[c]);
    for(int f = 0; f < 6; f++)
    {
        if(!visible[f]) continue;
        if(pollbake()) return;
        lightfacesdone++;
        if(node.texture[f] == 0) continue;
        plane planes[2];
        int count = computefaceplanes(node, f, p, planes);
        // A face that no light reaches gets no surface, and the sampling is saved.
        if(count == 0 || !collectlights(origin.x, origin.y, origin.z, size, planes, count)) continue;
        vec3 corners[4], normals[4], second[4];
        for(int j = 0; j < 4; j++)
        {
            int c = facecornerindex(node, f, j);
            corners[j] = p[c];
            normals[j] = planes[0].normal;
            second[j] = planes[count > 1 ? 1 : 0].normal;
            vec3 smooth;
            // The smoothed normal replaces the flat one for both triangles. Coarse nodes, and
            // corners without a smoothed normal, keep the normal of each plane.
            if(!lod && findvertexnormal(origin, f, pos[c], smooth)) normals[j] = second[j] = smooth;
        }
        faceaxis = f / 2;
        shaderdef *shader = lod ? nullptr : slotshader(node.texture[f]);
        facenormalmapped = shader && shader->type == 1;
        if(facenormalmapped)
        {
            allocnormalbuffer(node);
            for(int j = 0; j < 4; j++)
                for(int c = 0; c < 3; c++)
                    node.normals->normals[f][j][c] = static_cast<unsigned char>((normals[j][c] + 1) * 255 * 0.5f);
        }
        unsigned char texcoords[8];
        if(!setuplightmap(planes, count, corners, normals, count > 1 ? second : nullptr, texcoords)) continue;
        // An abort that shows up here still drops the face, so nothing is stored after it.
        if(pollbake()) return;
        allocsurfaces(node);
        facesurface &surface = node.surfaces[f];
        memcpy(surface.texcoords, texcoords, 8);
        // Read after the sampling, which may have shrunk the lightmap to 1 by 1.
        surface.w = static_cast<unsigned char>(lightmapwidth);
        surface.h = static_cast<unsigned char>(lightmapheight);
        storelightmap(facenormalmapped, surface);
    }
}

static void lightsubtree(octnode *children, const ivec3 &origin, int size)
{
    if(pollbake()) return;
    for(int i = 0; i < 8; i++)
    {
        octnode &child = children[i];
        ivec3 o = childorigin(origin, size, i);
        if(child.children)
        {
            lightsubtree(child.children, o, size / 2);
            if(aborted) return;
        }
        // size is that of the child itself. Leaves are lit, and a node of lodsize is lit in
        // addition to its descendants as one coarse node.
        if(!isempty(child) && (!child.children || size == worldheader.lodsize))
            lightnodefaces(child, o, size, child.children != nullptr);
        if(aborted) return;
    }
}

// Counts the visible faces of the leaves as the expected total for the progress. The coarse nodes
// aren't included.
static int countfaces(const octnode *children)
{
    int count = 0;
    for(int i = 0; i < 8; i++)
    {
        const octnode &n = children[i];
        if(n.children) count += countfaces(n.children);
        else if(!isempty(n))
            for(int f = 0; f < 6; f++) count += (n.visiblefaces >> f) & 1;
    }
    return count;
}

static void freelighting(octnode *children)
{
    for(int i = 0; i < 8; i++)
    {
        // Inner nodes are freed as well as leaves, since a node of lodsize can carry surfaces of
        // its own.
        if(children[i].children) freelighting(children[i].children);
        freesurfaces(children[i]);
        freenormalbuffer(children[i]);
    }
}

static void pagecounts(int &lightmaps, long long &lumels)
{
    lightmaps = 0;
    lumels = 0;
    for(const lightmappage &page : lightmappages)
    {
        lightmaps += page.lightmaps;
        lumels += page.lumels;
    }
}

// Runs the walk with the poll timer; false when aborted.
static bool bake(int period)
{
    lightfacesdone = 0;
    lightfacesexpected = octreeroot ? countfaces(octreeroot) : 0;
    aborted = false;
    pollrequested = false;
    SDL_TimerID timer = SDL_AddTimer(period, polltimer, nullptr);
    // The walk looks up the smoothed normals, so they must exist before it and are dropped after
    // it, aborted or not. If the abort came during this step, the walk returns at its first poll.
    computenormals();
    if(octreeroot && worldheader.worldextent > 0) lightsubtree(octreeroot, ivec3{0, 0, 0}, worldheader.worldextent / 2);
    clearnormals();
    // Without a timer the flag isn't raised by it, and the bake runs without timed progress.
    if(timer) SDL_RemoveTimer(timer);
    return !aborted;
}

static void reportbake(const char *verb, int lightmaps, long long lumels, unsigned int start, bool done)
{
    if(!done)
    {
        printconsole("%s aborted", verb[0] == 'g' ? "calclight" : "patchlight");
        return;
    }
    long long room = static_cast<long long>(lightmappages.length()) * lightmapsize * lightmapsize;
    int percent = room > 0 ? static_cast<int>(lumels * 100 / room) : 0;
    printconsole("%s %d lightmaps using %d%% of %d textures (%.1f seconds)", verb, lightmaps, percent,
                 lightmappages.length(), (SDL_GetTicks() - start) / 1000.0f);
}

void calclight(int *quality)
{
    // Shadows, sample level and map model shadows for the qualities -2 to 2. Quality 0 is row 2:
    // shadows, level 2, no map model shadows.
    static const int table[5][3] = {{0, 0, 0}, {1, 1, 0}, {1, 2, 0}, {1, 3, 0}, {1, 3, 1}};
    if(*quality < -2 || *quality > 2)
    {
        printconsole("valid range for calclight quality is -2..2");
        return;
    }
    const int *q = table[*quality + 2];
    shadows = q[0] != 0;
    samplelevel = q[1];
    mapmodelshadows = q[2] != 0;
    showloadingscreen("computing lightmaps... (esc to abort)");
    remip();
    // The pages and the surfaces that refer to them are cleared together. Surfaces left behind
    // would also make the walk skip their nodes as already lit.
    clearlightmaps();
    if(octreeroot) freelighting(octreeroot);
    lightprogresslumels = 0;
    unsigned int start = SDL_GetTicks();
    bool done = bake(250);
    if(!editactive) closelightmappages();
    int lightmaps;
    long long lumels;
    pagecounts(lightmaps, lumels);
    // Runs after an abort too, so the faces finished until then show up.
    uploadlightmaps();
    showloadingscreen("lighting done...");
    recalc();
    reportbake("generated", lightmaps, lumels, start, done);
}
COMMAND(calclight, "i");

void patchlight()
{
    if(editrefused(true)) return;
    showloadingscreen("patching lightmaps... (esc to abort)");
    int before;
    long long lumelsbefore;
    // The counts before the walk let the report give the number of lightmaps added, while its
    // percentage covers the pages as a whole.
    pagecounts(before, lumelsbefore);
    lightprogresslumels = static_cast<int>(lumelsbefore);
    unsigned int start = SDL_GetTicks();
    drawprogress(0, "computing normals...");
    bool done = bake(500);
    int lightmaps;
    long long lumels;
    pagecounts(lightmaps, lumels);
    uploadlightmaps();
    showloadingscreen("lighting done...");
    recalc();
    reportbake("patched", lightmaps - before, lumels, start, done);
}
COMMAND(patchlight, "");

void resetsurfaces(octnode &node)
{
    allocsurfaces(node);
    // Clears the six faces first, so sizes and texture coordinates of an earlier bake don't
    // survive beside the new lmid.
    memset(node.surfaces, 0, 6 * sizeof(facesurface));
    for(int f = 0; f < 6; f++) node.surfaces[f].lmid = 2;
}
