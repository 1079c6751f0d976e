// Water surfaces: the water variables and the map's water colour, the strip
// step of wavy water, the grouping of upward water rects into connected
// regions (their light and depth), the update schedule of the reflection
// slots and the release of their GL targets.
#include "engine/render/worldrender.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <unordered_map>
#include <vector>

#include "command.h"
#include "console.h"
#include "engine/render/glext.h"
#include "engine/render/render.h"
#include "engine/world/mapfile.h"
#include "engine/world/physics.h"

VARIABLEP(watersubdiv, 0, 2, 3);
VARIABLEP(waterlod, 0, 1, 3);
VARIABLEP(waterreflect, 0, 1, 1);
VARIABLEP(waterrefract, 0, 1, 1);
VARIABLEP(reflectdist, 0, 2000, 10000);
VARIABLE(waterfog, 0, 150, 10000);
VARIABLEP(showmat, 0, 1, 1);
VARIABLE(waterspec, 0, 150, 1000);
VARIABLE(oqreflect, 0, 1, 1);
void releasereflectiontargets();
VARIABLEHOOKP(reflectsize, 6, 8, 10, releasereflectiontargets);
VARIABLEP(reflectfps, 1, 30, 200);
VARIABLEP(maxreflect, 1, 3, 8);

static void watercolour(int *r, int *g, int *b)
{
    worldheader.watercolour[0] = static_cast<unsigned char>(*r & 0xFF);
    worldheader.watercolour[1] = static_cast<unsigned char>(*g & 0xFF);
    worldheader.watercolour[2] = static_cast<unsigned char>(*b & 0xFF);
}
COMMAND(watercolour, "iii");

unsigned int waterlodstep(int x, int y, int z, int size)
{
    vec3 p = localplayer ? localplayer->position : vec3{0, 0, 0};
    float d;
    if(p.x >= x && p.x < x + size && p.y >= y && p.y < y + size) d = fabsf(p.z - z);
    else
    {
        float dx = p.x - (x + size / 2), dy = p.y - (y + size / 2), dz = p.z - (z + size / 2);
        d = sqrtf(dx * dx + dy * dy + dz * dz) - size * 1.42f / 2;
    }
    int n = watersubdiv + int(d) / (32 << waterlod);
    if(n < 0 || n > 31) return UINT_MAX;
    return 1u << n;
}

namespace
{
    struct regionentry
    {
        int rank;
        int parent;
    };

    int findroot(std::vector<regionentry> &sets, int i, bool compress)
    {
        int root = i;
        while(sets[root].parent >= 0) root = sets[root].parent;
        if(compress)
        {
            while(sets[i].parent >= 0)
            {
                int next = sets[i].parent;
                sets[i].parent = root;
                i = next;
            }
        }
        return root;
    }

    void join(std::vector<regionentry> &sets, int a, int b)
    {
        // b is the newer rect
        int ra = findroot(sets, a, true), rb = findroot(sets, b, true);
        if(ra == rb) return;
        if(sets[ra].rank > sets[rb].rank) sets[rb].parent = ra;
        else if(sets[ra].rank < sets[rb].rank) sets[ra].parent = rb;
        else
        {
            int newer = ra > rb ? ra : rb, older = ra > rb ? rb : ra;
            sets[older].parent = newer;
            sets[newer].rank++;
        }
    }

    struct edgeentry
    {
        int lo, hi, rect;
    };

    // Rects touching along one line: those ending at it against those
    // starting at it, joined where their ranges along the line overlap.
    void joinacross(std::vector<regionentry> &sets, std::vector<edgeentry> &ends, std::vector<edgeentry> &starts)
    {
        auto bylo = [](const edgeentry &a, const edgeentry &b) { return a.lo < b.lo || (a.lo == b.lo && a.rect < b.rect); };
        std::sort(ends.begin(), ends.end(), bylo);
        std::sort(starts.begin(), starts.end(), bylo);
        size_t first = 0;
        for(const edgeentry &e : ends)
        {
            while(first < starts.size() && starts[first].hi <= e.lo) first++;
            for(size_t k = first; k < starts.size() && starts[k].lo < e.hi; k++)
            {
                if(starts[k].hi <= e.lo) continue;
                int a = e.rect, b = starts[k].rect;
                join(sets, a < b ? a : b, a < b ? b : a);
            }
        }
    }

    long long linekey(int z, int axis, int coord)
    {
        return ((long long)z << 33) ^ ((long long)axis << 32) ^ (unsigned int)coord;
    }
}

void groupwaterrects(materialrect **rects, int n, worldentity *(*lightat)(const vec3 &),
                     float (*depthbelow)(const vec3 &))
{
    std::vector<regionentry> sets(static_cast<size_t>(n), regionentry{0, -1});
    std::unordered_map<long long, std::pair<std::vector<edgeentry>, std::vector<edgeentry>>> lines;
    for(int i = 0; i < n; i++)
    {
        const materialrect &r = *rects[i];
        // upward faces: height runs along x, width along y
        lines[linekey(r.z, 0, r.x + r.height)].first.push_back(edgeentry{r.y, r.y + r.width, i});
        lines[linekey(r.z, 0, r.x)].second.push_back(edgeentry{r.y, r.y + r.width, i});
        lines[linekey(r.z, 1, r.y + r.width)].first.push_back(edgeentry{r.x, r.x + r.height, i});
        lines[linekey(r.z, 1, r.y)].second.push_back(edgeentry{r.x, r.x + r.height, i});
    }
    for(auto &line : lines)
    {
        if(!line.second.first.empty() && !line.second.second.empty())
            joinacross(sets, line.second.first, line.second.second);
    }

    std::vector<float> depths(static_cast<size_t>(n), 0.0f);
    for(int i = 0; i < n; i++)
    {
        materialrect &r = *rects[i];
        vec3 p = {float(r.x + r.height / 2), float(r.y + r.width / 2), r.z - 1.1f};
        r.light = lightat(p);
        depths[size_t(i)] = depthbelow(p);
    }
    for(int i = 0; i < n; i++)
    {
        int root = findroot(sets, i, false);
        if(root == i) continue;
        materialrect &r = *rects[i], &rr = *rects[root];
        if(r.light && (r.light->attr1 == 0 || !rr.light || (rr.light->attr1 != 0 && rr.light->attr1 < r.light->attr1)))
            rr.light = r.light;
        depths[size_t(root)] = std::max(depths[size_t(root)], depths[size_t(i)]);
    }
    for(int i = 0; i < n; i++)
    {
        int root = findroot(sets, i, false);
        rects[i]->light = rects[root]->light;
        rects[i]->depth = static_cast<short>(int(depths[size_t(root)]));
    }
}

static worldentity *lightabovewater(const vec3 &p)
{
    return strongestlight(p, vec3{0, 0, 1});
}

static float depthbelowwater(const vec3 &p)
{
    return castray(p, vec3{0, 0, -1}, 10000, RAY_GLASS, 0, nullptr);
}

void groupwatersurfaces()
{
    std::vector<materialrect *> rects;
    for(vertexarray *va : allarrays)
    {
        for(int i = 0; i < va->full.matrectcount; i++)
        {
            materialrect &r = va->full.matrects[i];
            if(r.material == MAT_WATER && r.orientation == 5) rects.push_back(&r);
        }
    }
    groupwaterrects(rects.data(), int(rects.size()), lightabovewater, depthbelowwater);
}

int schedulereflections(reflectionschedule *slots, const bool *due, int count, int now, bool *rendered)
{
    bool rendering = waterreflect || waterrefract;
    int interval = 1000 / reflectfps;
    int k = 0;
    for(int i = 0; i < count; i++)
    {
        rendered[i] = false;
        if(!due[i]) continue;
        if(rendering && k > maxreflect) continue;
        k++;
        reflectionschedule &s = slots[i];
        if(now - s.nextupdate > 1000) s.nextupdate = now + interval;
        else
        {
            while(s.nextupdate <= now) s.nextupdate += interval;
        }
        s.lastupdate = now;
        rendered[i] = rendering;
    }
    return k;
}

// The GL targets of the reflection slots; made by the water pass.
struct reflectiontargets
{
    unsigned int reflectionfb, refractionfb, reflectiontex, refractiontex;
    int height;
    int lastupdate;
};
static reflectiontargets reflectionslots[16];
static unsigned int reflectiondepthbuffer = 0;

void releasereflectiontargets()
{
    if(!glready || !fbosupported) return;
    for(reflectiontargets &s : reflectionslots)
    {
        if(s.reflectionfb)
        {
            glDeleteFramebuffersEXT(1, &s.reflectionfb);
            glDeleteTextures(1, &s.reflectiontex);
            s.reflectionfb = s.reflectiontex = 0;
            s.height = -1;
            s.lastupdate = 0;
        }
        if(s.refractionfb)
        {
            glDeleteFramebuffersEXT(1, &s.refractionfb);
            glDeleteTextures(1, &s.refractiontex);
            s.refractionfb = s.refractiontex = 0;
        }
    }
    if(reflectiondepthbuffer)
    {
        glDeleteRenderbuffersEXT(1, &reflectiondepthbuffer);
        reflectiondepthbuffer = 0;
    }
}

void cleanreflections()
{
    releasereflectiontargets();
}

// ---------------------------------------------------------------------------
// Wavy water (GL set up)
// ---------------------------------------------------------------------------

namespace
{
    void wavevertex(float u, float v, float z, int x1, int x2, int y1, int y2, int size, float fx, float fy)
    {
        int ms = enginemillis;
        float t1 = ms / 4000.0f, t2 = ms / 300.0f;
        float h = z - 1.1f - 0.8f * sinf(t2 + (u - x2) * ((u - x1) / size) * ((v - y1) / size) * (v - y2) * 59 / 23);
        float s0 = fx * (u + t1), t0 = fy * (v + t1);
        glTexCoord2f(s0 + 0.04f * sinf(ms / 1000.0f + 2 * s0), t0 + 0.05f * sinf(ms / 900.0f + 2 * t0 + 0.62831855f));
        glVertex3f(u, v, h);
    }
}

void drawwaterstrips(int step, int x, int y, int z, int size, const loadedtexture *tex)
{
    if(step <= 0 || size <= 0) return;
    float fx = 8.0f / float(tex->width > 0 ? tex->width : 1), fy = 8.0f / float(tex->height > 0 ? tex->height : 1);
    int x1 = x, x2 = x + size, y1 = y, y2 = y + size;
    for(int X = x1; X < x2; X += step)
    {
        glBegin(GL_TRIANGLE_STRIP);
        for(int Y = y1; Y <= y2; Y += step)
        {
            wavevertex(float(X), float(Y), float(z), x1, x2, y1, y2, size, fx, fy);
            wavevertex(float(X + step), float(Y), float(z), x1, x2, y1, y2, size, fx, fy);
        }
        glEnd();
        extravertcount += 4 + 2 * ((y2 - y1 - 1) / step);
    }
}

unsigned int drawwaterlod(int x, int y, int z, int size, const loadedtexture *tex)
{
    unsigned int usize = unsigned(size);
    unsigned int step = waterlodstep(x, y, z, size);
    if(usize <= (32u << waterlod))
    {
        if(step >= 2 * usize) return step;
        drawwaterstrips(int(std::min(step, usize)), x, y, z, size, tex);
        return step;
    }
    if(step >= 2 * usize) return step;
    if(step >= usize)
    {
        drawwaterstrips(size, x, y, z, size, tex);
        return step;
    }
    int h = size / 2;
    const int corners[4][2] = {{x, y}, {x + h, y}, {x + h, y + h}, {x, y + h}};
    unsigned int s[4], m = UINT_MAX;
    for(int i = 0; i < 4; i++)
    {
        s[i] = drawwaterlod(corners[i][0], corners[i][1], z, h, tex);
        m = std::min(m, s[i]);
    }
    if(m >= 2 * usize) return m;
    if(m >= usize)
    {
        drawwaterstrips(size, x, y, z, size, tex);
        return m;
    }
    for(int i = 0; i < 4; i++)
    {
        if(s[i] >= usize) drawwaterstrips(h, corners[i][0], corners[i][1], z, h, tex);
    }
    return m;
}

void drawwaterfall(const materialrect &r, const loadedtexture *tex, float offset)
{
    int a = r.orientation / 2;
    if(a > 1) return;
    int ms = enginemillis;
    float xs = float(tex->width > 0 ? tex->width : 1), ys = float(tex->height > 0 ? tex->height : 1);
    int other = a ^ 1;
    float horizontal = float(a == 0 ? r.height : r.width), vertical = float(a == 0 ? r.width : r.height);
    glBegin(GL_POLYGON);
    for(int k = 0; k < 4; k++)
    {
        float p[3] = {float(r.x), float(r.y), float(r.z)};
        p[a] += r.orientation & 1 ? -offset : offset;
        if(k == 1 || k == 2) p[other] += horizontal;
        if(k == 0 || k == 1) p[2] += vertical;
        glTexCoord2f(8 / xs * p[other], (p[2] + ms * 16 / 1000.0f) * 8 / ys);
        glVertex3fv(p);
    }
    glEnd();
    extravertcount += 4;
}

// Reflected water needs the reflection slots, which are not built yet:
// until then every frame takes the wavy path (as it does whenever the
// framebuffers, the program path or a water shader are missing), and the
// material merge keeps upward water in squares for it.
bool usewavywater()
{
    return true;
}

void drawwater()
{
}
