// Rays per second of castray on one thread on three worlds, side by side
// with Embree on the same worlds' visible faces as triangles and the same
// rays: an open room (a hollow 512-unit box in solid), a region of random
// 8-unit blocks, and long diagonal rays across a 4096-unit world of pillars.
// Also the leaves a cast reaches per ray, and how often the two agree on the
// hit distance (within castray's 0.1 overshoot plus a little).
//
// A third figure is the floor of a leaf's cost: the walk's step arithmetic
// alone (the distance from the point to the leaf's far sides, the smallest
// plus the overshoot, moving the point, truncating it, the highest bit in
// which it left the leaf), repeated on each ray as many times as castray
// crossed leaves on it, with no descent and no leaf tests. The rays per
// second it allows, against Embree's, bound what any walk that steps leaf by
// leaf from the point can reach on that world.
//
//   raycast_bench [rays per world]        (default 200000)
//
// Built only when Embree is found (Debian's libembree-dev).
#include <embree3/rtcore.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/world/physics.h"
#include "engine/world/raystep.h"

namespace {

struct ray
{
    vec3 origin, direction;
};

double seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Every visible face of every non-empty leaf as two triangles.
void collectfaces(octnode *array, const ivec3 &origin, int size, std::vector<float> &vertices,
                  std::vector<unsigned> &triangles)
{
    for(int i = 0; i < 8; i++)
    {
        octnode &n = array[i];
        ivec3 o = {origin.x + ((i & 1) ? size : 0), origin.y + ((i & 2) ? size : 0), origin.z + ((i & 4) ? size : 0)};
        if(n.children)
        {
            collectfaces(n.children, o, size / 2, vertices, triangles);
            continue;
        }
        if(isempty(n)) continue;
        for(int f = 0; f < 6; f++)
        {
            if(!isfacevisible(n, f, o, size)) continue;
            unsigned base = static_cast<unsigned>(vertices.size() / 3);
            for(int j = 0; j < 4; j++)
            {
                vertexpos p = cornervertex(n, o, size, facecornerindex(n, f, j), false);
                for(int a = 0; a < 3; a++) vertices.push_back(float(o[a] & ~8191) + p[a] / 2.0f);
            }
            unsigned tri[6] = {base, base + 1, base + 2, base, base + 2, base + 3};
            triangles.insert(triangles.end(), tri, tri + 6);
        }
    }
}

// Leaves of size wanted across the cube at (x, y, z) of the given size.
void fill(int x, int y, int z, int size, int wanted, unsigned edges)
{
    for(int a = x; a < x + size; a += wanted)
        for(int b = y; b < y + size; b += wanted)
            for(int c = z; c < z + size; c += wanted) setedges(findnode(a, b, c, wanted), edges);
}

vec3 unitrandom(std::mt19937 &rng)
{
    std::normal_distribution<float> g;
    for(;;)
    {
        vec3 d = {g(rng), g(rng), g(rng)};
        float l = vlength(d);
        if(l > 0.01f) return vscale(d, 1 / l);
    }
}

void openroom(std::vector<ray> &rays, int count, std::mt19937 &rng)
{
    freechildren(octreeroot);
    octreeroot = allocchildren(solidedges);
    worldheader.worldextent = 1024;
    fill(256, 256, 256, 512, 256, emptyedges);
    std::uniform_real_distribution<float> in(300, 724);
    for(int i = 0; i < count; i++) rays.push_back(ray{{in(rng), in(rng), in(rng)}, unitrandom(rng)});
}

void smallblocks(std::vector<ray> &rays, int count, std::mt19937 &rng)
{
    freechildren(octreeroot);
    octreeroot = allocchildren(emptyedges);
    worldheader.worldextent = 1024;
    std::uniform_int_distribution<int> cell(0, 511 / 8);
    for(int i = 0; i < 3000; i++) setedges(findnode(256 + 8 * cell(rng), 256 + 8 * cell(rng), 256 + 8 * cell(rng), 8), solidedges);
    std::uniform_real_distribution<float> in(256, 768);
    for(int i = 0; i < count; i++)
    {
        vec3 o = {in(rng), in(rng), in(rng)};
        if(issolid(findnode(int(o.x), int(o.y), int(o.z), 0))) { i--; continue; }
        rays.push_back(ray{o, unitrandom(rng)});
    }
}

void diagonals(std::vector<ray> &rays, int count, std::mt19937 &rng)
{
    freechildren(octreeroot);
    octreeroot = allocchildren(emptyedges);
    worldheader.worldextent = 4096;
    // A floor at z 64 and pillars of 32 units on a 256 grid.
    for(int x = 0; x < 4096; x += 64)
        for(int y = 0; y < 4096; y += 64) setedges(findnode(x, y, 0, 64), solidedges);
    for(int x = 128; x < 4096; x += 256)
        for(int y = 128; y < 4096; y += 256)
            for(int z = 64; z < 512; z += 32) setedges(findnode(x, y, z, 32), solidedges);
    std::uniform_real_distribution<float> corner(1, 200), height(70, 400);
    for(int i = 0; i < count; i++)
    {
        vec3 o = {corner(rng), corner(rng), height(rng)};
        vec3 t = {4095 - corner(rng), 4095 - corner(rng), height(rng)};
        if(i & 1) std::swap(o.x, t.x);
        if(issolid(findnode(int(o.x), int(o.y), int(o.z), 0)))
        {
            i--;
            continue;
        }
        vec3 d = vsub(t, o);
        rays.push_back(ray{o, vscale(d, 1 / vlength(d))});
    }
}

// Seconds for the step arithmetic alone, leaves[i] steps on ray i, done as
// the walk does it; the leaf size is fixed (the arithmetic does not depend
// on it).
double stepsalone(const std::vector<ray> &rays, const std::vector<int> &leaves, unsigned &sink)
{
    const int s = 8, mask = ~(s - 1);
    double t0 = seconds();
    for(size_t i = 0; i < rays.size(); i++)
    {
        const vec3 &o = rays[i].origin, &dir = rays[i].direction;
        const raystep stepping(dir);
#if defined(__SSE2__)
        const __m128 direction = _mm_set_ps(0, dir.z, dir.y, dir.x);
        __m128 v = _mm_set_ps(0, o.z, o.y, o.x);
        __m128i iv = _mm_cvttps_epi32(v);
        for(int n = 0; n < leaves[i]; n++)
        {
            __m128i lo = _mm_and_si128(iv, _mm_set1_epi32(mask));
            float step = bitstep(lo, s, v, stepping);
            v = _mm_add_ps(v, _mm_mul_ps(direction, _mm_set1_ps(step)));
            iv = _mm_cvttps_epi32(v);
            __m128i differs = _mm_xor_si128(iv, lo);
            differs = _mm_or_si128(differs, _mm_shuffle_epi32(differs, _MM_SHUFFLE(1, 0, 3, 2)));
            differs = _mm_or_si128(differs, _mm_shuffle_epi32(differs, _MM_SHUFFLE(2, 3, 0, 1)));
            unsigned differ = static_cast<unsigned>(_mm_cvtsi128_si32(differs));
            sink += differ ? 32 - __builtin_clz(differ) : 0;
        }
#else
        vec3 v = o;
        ivec3 iv = {static_cast<int>(v.x), static_cast<int>(v.y), static_cast<int>(v.z)};
        for(int n = 0; n < leaves[i]; n++)
        {
            ivec3 lo = {iv.x & mask, iv.y & mask, iv.z & mask};
            float step = bitstep(lo, s, v, stepping);
            v = vadd(v, vscale(dir, step));
            iv = ivec3{static_cast<int>(v.x), static_cast<int>(v.y), static_cast<int>(v.z)};
            unsigned differ = static_cast<unsigned>((iv.x ^ lo.x) | (iv.y ^ lo.y) | (iv.z ^ lo.z));
            sink += differ ? 32 - __builtin_clz(differ) : 0;
        }
#endif
    }
    return seconds() - t0;
}

void runworld(const char *name, void (*build)(std::vector<ray> &, int, std::mt19937 &), int count, RTCDevice device)
{
    std::mt19937 rng(12345);
    std::vector<ray> rays;
    build(rays, count, rng);
    std::vector<float> vertices;
    std::vector<unsigned> triangles;
    collectfaces(octreeroot, ivec3{0, 0, 0}, worldheader.worldextent / 2, vertices, triangles);

    RTCScene scene = rtcNewScene(device);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    float *vb = static_cast<float *>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                             3 * sizeof(float), vertices.size() / 3));
    unsigned *ib = static_cast<unsigned *>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0,
                                                                   RTC_FORMAT_UINT3, 3 * sizeof(unsigned),
                                                                   triangles.size() / 3));
    std::copy(vertices.begin(), vertices.end(), vb);
    std::copy(triangles.begin(), triangles.end(), ib);
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(scene, geometry);
    rtcReleaseGeometry(geometry);
    rtcCommitScene(scene);

    std::vector<float> ours(rays.size()), theirs(rays.size());
    long long leavesbefore = rayleafcount;
    double t0 = seconds();
    for(size_t i = 0; i < rays.size(); i++) ours[i] = castray(rays[i].origin, rays[i].direction, 0, 0, 0, nullptr);
    double t1 = seconds();
    long long leaves = rayleafcount - leavesbefore;

    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    double t2 = seconds();
    for(size_t i = 0; i < rays.size(); i++)
    {
        RTCRayHit h;
        h.ray.org_x = rays[i].origin.x;
        h.ray.org_y = rays[i].origin.y;
        h.ray.org_z = rays[i].origin.z;
        h.ray.dir_x = rays[i].direction.x;
        h.ray.dir_y = rays[i].direction.y;
        h.ray.dir_z = rays[i].direction.z;
        h.ray.tnear = 0;
        h.ray.tfar = INFINITY;
        h.ray.mask = 0xFFFFFFFF;
        h.ray.time = 0;
        h.ray.flags = 0;
        h.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene, &context, &h);
        theirs[i] = h.hit.geomID == RTC_INVALID_GEOMETRY_ID ? -1 : h.ray.tfar;
    }
    double t3 = seconds();
    rtcReleaseScene(scene);

    int agree = 0, compared = 0;
    for(size_t i = 0; i < rays.size(); i++)
    {
        if(theirs[i] < 0) continue;
        compared++;
        if(std::fabs(ours[i] - theirs[i]) <= 0.2f) agree++;
    }
    // Leaves crossed by each ray, counted in an untimed pass.
    std::vector<int> perray(rays.size());
    for(size_t i = 0; i < rays.size(); i++)
    {
        long long before = rayleafcount;
        castray(rays[i].origin, rays[i].direction, 0, 0, 0, nullptr);
        perray[i] = static_cast<int>(rayleafcount - before);
    }
    unsigned sink = 0;
    double floor = stepsalone(rays, perray, sink);

    double oursrate = rays.size() / (t1 - t0), theirrate = rays.size() / (t3 - t2);
    printf("%-22s %9zu tris  castray %10.0f rays/s  embree %10.0f rays/s  ratio %5.2f  leaves/ray %6.1f  agree %5.1f%%\n",
           name, triangles.size() / 3, oursrate, theirrate, oursrate / theirrate, double(leaves) / rays.size(),
           compared ? 100.0 * agree / compared : 100.0);
    double floorrate = rays.size() / floor;
    printf("%-22s step arithmetic alone %.1f ns a leaf: at most %10.0f rays/s, ratio %5.2f to embree (%u)\n", "",
           floor * 1e9 / double(leaves), floorrate, floorrate / theirrate, sink & 1);
}

}  // namespace

int main(int argc, char **argv)
{
    int count = argc > 1 ? atoi(argv[1]) : 200000;
    if(count < 1) count = 1;
    RTCDevice device = rtcNewDevice(nullptr);
    printf("castray against Embree %d.%d on one thread, %d rays a world\n", RTC_VERSION_MAJOR, RTC_VERSION_MINOR, count);
    runworld("open room", openroom, count, device);
    runworld("8-unit blocks", smallblocks, count, device);
    runworld("long diagonals", diagonals, count, device);
    rtcReleaseDevice(device);
    return 0;
}
