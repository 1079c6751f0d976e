// The view frustum (five planes and the fog distance), the sphere and box
// tests every culling decision uses, the distance and level of detail of an
// array, and the visible list: arrays not outside the view, near to far
// through 64 distance buckets.
#include "engine/render/worldrender.h"

#include <cmath>

#include "command.h"
#include "engine/render/render.h"

// Sets up the view planes, walks the array tree from rootarrays and leaves the arrays that pass
// linked through nextvisible, starting at visiblearrays. The planes and fogdistance are shared
// state: the visibility tests answer for whichever setup ran last. A mirrored pass therefore
// brackets its tests with setupmirroredfrustum and restorefrustum.
frustumplane frustumplanes[5];
float fogdistance = 0;
vertexarray *visiblearrays = nullptr;

namespace
{
    frustumplane savedplanes[5];
    vertexarray *buckets[64];
    const float degrees = 3.14159265f / 180.0f;

    // The normal must have unit length and point into the view, because spherevisibility compares
    // the signed distance with a radius directly.
    void setplane(frustumplane &p, const vec3 &n, const vec3 &c)
    {
        p.normal = n;
        p.offset = -(n.x * c.x + n.y * c.y + n.z * c.z);
    }

    float planedistance(const frustumplane &p, const vec3 &q)
    {
        return p.normal.x * q.x + p.normal.y * q.y + p.normal.z * q.z + p.offset;
    }
}

void setupfrustum(int width, int height, float yaw, float pitch, const vec3 &c)
{
    float fov = float(readvariable("fov"));
    float y = yaw * degrees, p = pitch * degrees;
    setplane(frustumplanes[0], vec3{cosf(p) * sinf(y), -cosf(p) * cosf(y), sinf(p)}, c);
    // A side plane's normal stands 90 degrees from its edge of the view. With fov 90 the edges lie
    // 45 degrees off the yaw, and so do the normals.
    float a = 90 - fov / 2;
    for(int k = 0; k < 2; k++)
    {
        float yk = (yaw + (k == 0 ? a : -a)) * degrees;
        setplane(frustumplanes[1 + k], vec3{cosf(p) * sinf(yk), -cosf(p) * cosf(yk), sinf(p)}, c);
    }
    // The vertical angle is fov scaled by height / width: fov 90 at 800x600 gives 67.5, so b is
    // 56.25.
    float b = 90 - fov * float(height) / float(width > 0 ? width : 1) / 2;
    for(int k = 0; k < 2; k++)
    {
        float pk = (pitch + (k == 0 ? b : -b)) * degrees;
        setplane(frustumplanes[3 + k], vec3{sinf(y) * cosf(pk), -cosf(y) * cosf(pk), sinf(pk)}, c);
    }
    fogdistance = float(readvariable("fog"));
}

// Gives 3 outside a plane, 2 wholly beyond the fog, 1 when crossing a plane or the fog limit, 0
// wholly inside. The planes are tested first, so 3 wins over 2.
int spherevisibility(const vec3 &centre, float radius)
{
    bool crossing = false;
    for(int k = 0; k < 5; k++)
    {
        float v = planedistance(frustumplanes[k], centre);
        if(v < -radius) return 3;
        if(v < radius) crossing = true;
    }
    float f = planedistance(frustumplanes[0], centre) - fogdistance;
    if(f > radius) return 2;
    if(crossing || f > -radius) return 1;
    return 0;
}

// Tests the sphere around the cube, whose radius is half the diagonal (about 13.86 for size 16),
// so a cube just outside a plane may still count as visible.
int boxvisibility(const ivec3 &origin, int size)
{
    float half = size / 2.0f;
    vec3 centre = {origin.x + half, origin.y + half, origin.z + half};
    return spherevisibility(centre, size * 1.7320508f / 2);
}

// Distance to the nearest point of the geometry's box, 0 inside it. On an axis spanning 0 to 10, a
// point at 13 has e = 5 and t = 8 and adds 3 squared.
float arraydistance(const vertexarray &va, const vec3 &p)
{
    if(va.geommax.x < va.geommin.x) return 10000;
    float sum = 0;
    for(int a = 0; a < 3; a++)
    {
        float e = (va.geommax[a] - va.geommin[a]) / 2.0f;
        float m = va.geommin[a] + e;
        float t = p[a] - m;
        if(t < -e) sum += (e + t) * (e + t);
        else if(t > e) sum += (t - e) * (t - e);
    }
    return sqrtf(sum);
}

// The box is closed: an eye on one of its faces counts as inside. Seen from
// such an eye, every face of the box that faces it lies in the eye's plane,
// so an occlusion query of the box could never pass a sample.
bool insidearray(const vertexarray &va, const vec3 &p)
{
    for(int a = 0; a < 3; a++)
    {
        if(p[a] < float(va.origin[a]) || p[a] > float(va.origin[a] + va.size)) return false;
    }
    return true;
}

void cullarrays(growarray<vertexarray *> &list, const vec3 &camera)
{
    int extent = worldheader.worldextent > 0 ? worldheader.worldextent : 1;
    for(vertexarray *va : list)
    {
        va->frustum = static_cast<unsigned char>(boxvisibility(va->origin, va->size));
        // The children are skipped along with the array. Result 2, beyond the fog, still goes on
        // the list.
        if(va->frustum == 3)
        {
            va->occluded = 0;
            va->query = nullptr;
            continue;
        }
        va->distance = int(arraydistance(*va, camera));
        va->uselod = lodsize != 0 && va->distance >= loddistance;
        // With extent 1024, distance 100 falls in bucket 6. Distances past the extent share bucket
        // 63, where the sorted insertion below still keeps them in order.
        int k = int((long long)va->distance * 64 / extent);
        if(k > 63) k = 63;
        if(k < 0) k = 0;
        vertexarray **link = &buckets[k];
        while(*link && (*link)->distance < va->distance) link = &(*link)->nextvisible;
        va->nextvisible = *link;
        *link = va;
        if(!va->children.empty()) cullarrays(va->children, camera);
    }
}

static void collectwithcamera(int width, int height, float yaw, float pitch, const vec3 &camera)
{
    // Must happen before the root call: cullarrays calls itself for children and adds to the same
    // buckets, so it cannot empty them.
    for(vertexarray *&b : buckets) b = nullptr;
    setupfrustum(width, height, yaw, pitch, camera);
    cullarrays(rootarrays, camera);
    visiblearrays = nullptr;
    vertexarray **tail = &visiblearrays;
    for(vertexarray *b : buckets)
    {
        if(!b) continue;
        *tail = b;
        while(*tail) tail = &(*tail)->nextvisible;
    }
}

void collectvisiblearrays(int width, int height)
{
    float yaw = localplayer ? localplayer->yaw : 0, pitch = localplayer ? localplayer->pitch : 0;
    vec3 camera = viewcamera ? viewcamera->position : (localplayer ? localplayer->position : vec3{0, 0, 0});
    collectwithcamera(width, height, yaw, pitch, camera);
}

// Mirrors the eye in the plane z = h: with h = 10, an eye at 14 moves to 6 and the pitch changes
// sign. Only one set of planes is saved, so a second call before restorefrustum overwrites it.
void setupmirroredfrustum(int width, int height, float h)
{
    for(int k = 0; k < 5; k++) savedplanes[k] = frustumplanes[k];
    float yaw = localplayer ? localplayer->yaw : 0, pitch = localplayer ? localplayer->pitch : 0;
    vec3 camera = viewcamera ? viewcamera->position : (localplayer ? localplayer->position : vec3{0, 0, 0});
    camera.z = 2 * h - camera.z;
    setupfrustum(width, height, yaw, -pitch, camera);
}

void restorefrustum()
{
    for(int k = 0; k < 5; k++) frustumplanes[k] = savedplanes[k];
}
