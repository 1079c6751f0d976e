// Model benchmarks, each beside a reference measured in the same run:
//   makeraytree on the real md2 and md3 meshes and on synthetic 2,000 and
//   5,000 triangle meshes, against one all-pairs sweep of centre distances
//   (the build merges n times over a shrinking list: about half that work);
//   the sphere-tree ray test against a brute-force test of every triangle;
//   the md2 animation lerp (two frames blended with two more) per vertex
//   against copying the same vertices.
// The real meshes come from Debian's assimp-testmodels and
// openarena-081-players when installed. Nothing is asserted.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/model/md2.h"
#include "engine/model/md3.h"
#include "engine/model/raytree.h"

namespace
{

double seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

volatile float sink;

// Returns the seconds taken to measure all n * n ordered centre pairs, self pairs included:
// 4,000,000 distances for 2,000 triangles. The centres are computed before the clock starts, so
// only the sweep is counted.
double allpairs(const std::vector<raytriangle> &tris)
{
    std::vector<vec3> centres;
    for(const raytriangle &t : tris)
        centres.push_back(vec3{(t.a.x + t.b.x + t.c.x) / 3, (t.a.y + t.b.y + t.c.y) / 3, (t.a.z + t.b.z + t.c.z) / 3});
    double start = seconds();
    float best = 0;
    for(size_t i = 0; i < centres.size(); i++)
    {
        for(size_t j = 0; j < centres.size(); j++)
        {
            float dx = centres[i].x - centres[j].x, dy = centres[i].y - centres[j].y, dz = centres[i].z - centres[j].z;
            best = fmaxf(best, sqrtf(dx * dx + dy * dy + dz * dz));
        }
    }
    // Storing the maximum in a volatile gives the sweep a visible result, so the compiler cannot
    // remove the loops.
    sink = best;
    return seconds() - start;
}

// An empty list stands for a mesh that could not be read. It must return early, since the box
// below starts from tris[0].
void buildbench(const char *what, const std::vector<raytriangle> &tris)
{
    if(tris.empty())
    {
        printf("%-34s (not installed)\n", what);
        return;
    }
    double start = seconds();
    SphereTree *tree = makeraytree(int(tris.size()), tris.data());
    double build = seconds() - start;
    double reference = allpairs(tris);
    printf("%-34s %6zu triangles  makeraytree %8.2f ms   all-pairs sweep %8.2f ms\n", what, tris.size(),
           build * 1e3, reference * 1e3);

    // rays from around the mesh toward random points of its box
    vec3 lo = tris[0].a, hi = tris[0].a;
    for(const raytriangle &t : tris)
    {
        for(const vec3 &p : {t.a, t.b, t.c})
        {
            lo = vec3{fminf(lo.x, p.x), fminf(lo.y, p.y), fminf(lo.z, p.z)};
            hi = vec3{fmaxf(hi.x, p.x), fmaxf(hi.y, p.y), fmaxf(hi.z, p.z)};
        }
    }
    // The fixed seed gives a mesh the same rays on each run, so timings and hit counts can be
    // compared between runs.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(0, 1);
    struct ray { vec3 o, d; };
    std::vector<ray> rays;
    // The longest side of the box sets the scale for both the ray origins and their reach.
    float span = fmaxf(fmaxf(hi.x - lo.x, hi.y - lo.y), hi.z - lo.z);
    for(int i = 0; i < 2000; i++)
    {
        vec3 target = {lo.x + (hi.x - lo.x) * unit(random), lo.y + (hi.y - lo.y) * unit(random),
                       lo.z + (hi.z - lo.z) * unit(random)};
        // Each origin lies within span of its target on each axis, so at most about 1.73 * span
        // away. No point of the box is further than that from the target either, so a reach of 4 *
        // span passes the whole mesh (1.73 + 1.73 = 3.46).
        vec3 o = {target.x + span * (unit(random) - 0.5f) * 2, target.y + span * (unit(random) - 0.5f) * 2,
                  target.z + span * (unit(random) - 0.5f) * 2};
        vec3 d = {target.x - o.x, target.y - o.y, target.z - o.z};
        // Directions are scaled to unit length so that the reach is in the mesh's own units.
        float l = sqrtf(d.x * d.x + d.y * d.y + d.z * d.z);
        rays.push_back(ray{o, vec3{d.x / l, d.y / l, d.z / l}});
    }
    float distance;
    int hits = 0;
    start = seconds();
    for(const ray &r : rays) hits += tree->rayhit(r.o, r.d, 4 * span, distance);
    double treetime = seconds() - start;
    int brutehits = 0;
    start = seconds();
    for(const ray &r : rays)
    {
        bool hit = false;
        // trianglehit stands before the || so that it runs for each triangle even after a hit; the
        // other way round, the loop would skip the remaining tests and the reference would no
        // longer be a full sweep.
        for(const raytriangle &t : tris) hit = trianglehit(t, r.o, r.d, 4 * span, distance) || hit;
        brutehits += hit;
    }
    double brutetime = seconds() - start;
    // Both hit counts are printed so that the tree's answers can be compared with the brute-force
    // ones. A total of 0.02 s over 2,000 rays prints as 10 us/ray.
    printf("%-34s %6d rays  tree %8.2f us/ray (%d hits)   brute force %8.2f us/ray (%d hits)\n", "", int(rays.size()),
           treetime / rays.size() * 1e6, hits, brutetime / rays.size() * 1e6, brutehits);
    delete tree;
}

// Seeding with count makes each size a repeatable mesh. The triangles are placed independently and
// share no edges by design.
std::vector<raytriangle> synthetic(int count)
{
    // a closed-ish surface: triangles on a sphere of radius 50
    std::mt19937 random(count);
    std::uniform_real_distribution<float> angle(0, 6.2831853f), height(-1, 1), step(-2, 2);
    std::vector<raytriangle> tris;
    for(int i = 0; i < count; i++)
    {
        // r is the radius of the unit sphere's circle at height z: z = 0.6 gives r = 0.8, so the
        // first corner lies 40 units from the axis at height 30. The other two corners are moved
        // by up to 2 units on two axes each.
        float a = angle(random), z = height(random), r = sqrtf(1 - z * z);
        vec3 p = {50 * r * cosf(a), 50 * r * sinf(a), 50 * z};
        tris.push_back({p, vec3{p.x + step(random), p.y + step(random), p.z}, vec3{p.x, p.y + step(random), p.z + step(random)}});
    }
    return tris;
}

// Returns false if the file cannot be read or parsed. The file buffer is deleted as soon as parse
// returns, so the model must not keep pointers into it.
bool readmd2(md2 &m, const char *path)
{
    int size = 0;
    char *data = readwholefile(path, &size);
    if(!data) return false;
    bool ok = m.parse(reinterpret_cast<unsigned char *>(data), size_t(size));
    delete[] data;
    return ok;
}

// Extracts one member of the archive to a temporary file and flattens its surfaces into one
// triangle list. If the command fails, the list stays empty and buildbench prints its "not
// installed" line.
std::vector<raytriangle> realmd3(const char *member)
{
    std::vector<raytriangle> tris;
    std::string file = "/tmp/morvelt-model-bench.md3";
    std::string command = std::string("unzip -p /usr/share/games/openarena/baseoa/pak2-players.pk3 ") + member +
                          " > " + file + " 2>/dev/null";
    if(system(command.c_str()) != 0) return tris;
    md3part p(0);
    if(p.readfile(file.c_str()))
    {
        for(const md3surface &mesh : p.meshes)
        {
            for(int i = 0; i < mesh.numtriangles; i++)
            {
                // Each triangle has three consecutive indices, so triangle 2 reads entries 6, 7
                // and 8. They count from the start of this surface's own vertices, not from the
                // whole model's.
                const int32_t *t = &mesh.triangles[size_t(3 * i)];
                tris.push_back({mesh.vertices[size_t(t[0])], mesh.vertices[size_t(t[1])], mesh.vertices[size_t(t[2])]});
            }
        }
    }
    remove(file.c_str());
    return tris;
}

// The model needs at least two frames, because the loops take the pose number modulo frames - 1.
void lerpbench(md2 &m)
{
    int n = m.header.numvertices, frames = m.header.numframes;
    std::vector<vec3> positions(static_cast<size_t>(n)), normals(static_cast<size_t>(n));
    // Asking for each frame once before the clock starts keeps any first-use work out of both
    // timings.
    for(int f = 0; f < frames; f++) m.vertices(f);
    int poses = 20000;
    double start = seconds();
    for(int i = 0; i < poses; i++)
    {
        int f = i % (frames - 1);
        // The first pair steps forwards through the animation and the second backwards from the
        // end: with 10 frames and f = 3 it blends frames 3 and 4 with frames 6 and 5. As f stops
        // at frames - 2, f + 1 is still a valid frame.
        animpose pose = {{f, f + 1, 0.3f}, {frames - 1 - f, frames - 2 - f > 0 ? frames - 2 - f : 0, 0.6f}, 0.5f, true};
        m.posevertices(pose, positions.data(), normals.data());
    }
    double lerp = seconds() - start;
    start = seconds();
    for(int i = 0; i < poses; i++)
    {
        int f = i % (frames - 1);
        // The reference copies positions and normals of a single frame per pose, the same amount
        // of output as the lerp writes.
        const vec3 *v = m.vertices(f), *nn = m.normals(f);
        for(int j = 0; j < n; j++)
        {
            positions[size_t(j)] = v[j];
            normals[size_t(j)] = nn[j];
        }
    }
    double copy = seconds() - start;
    sink = positions[0].x + normals[0].x;
    // Total seconds are divided by poses and then by vertices: 0.2 s for 20,000 poses of 500
    // vertices is 20 ns per vertex.
    printf("%-34s %6d vertices  blended lerp %6.2f ns/vertex   plain copy %6.2f ns/vertex\n", "md2 animation (faerie)", n,
           lerp / poses / n * 1e9, copy / poses / n * 1e9);
}

} // namespace

int main()
{
    md2 faerie("faerie"), sydney("sydney");
    std::vector<raytriangle> none;
    bool havefaerie = readmd2(faerie, "/usr/share/assimp/models/MD2/faerie.md2");
    bool havesydney = readmd2(sydney, "/usr/share/assimp/models/MD2/sydney.md2");
    // frametriangles is called only on a model that parsed; otherwise the empty list goes in and
    // the row is still printed.
    buildbench("md2 faerie (assimp-testmodels)", havefaerie ? faerie.frametriangles() : none);
    buildbench("md2 sydney (assimp-testmodels)", havesydney ? sydney.frametriangles() : none);
    buildbench("md3 sergei upper (openarena)", realmd3("models/players/sergei/upper.md3"));
    buildbench("md3 sergei lower (openarena)", realmd3("models/players/sergei/lower.md3"));
    buildbench("synthetic 2k", synthetic(2000));
    buildbench("synthetic 5k", synthetic(5000));
    if(havefaerie) lerpbench(faerie);
    else printf("md2 animation: assimp-testmodels not installed\n");
    return 0;
}
