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

// Draws water in two styles and keeps the state they need. On the shader path a frame runs in a
// fixed order: preparewaterreflections hands visible upward rects to slots keyed by height and
// issues their occlusion queries, updatewaterreflections renders the slots that are due into their
// textures, and drawwater then draws the surfaces with those textures. Where framebuffers,
// programs or the water shader are lacking, the water is a waving mesh that gets coarser with
// distance. The light and depth that drawwater reads from a rect are written beforehand by
// groupwatersurfaces. The slot array, activereflections and one shared depth buffer carry the
// state between these steps.
VARIABLEP(watersubdiv, 0, 2, 3);
VARIABLEP(waterlod, 0, 1, 3);
VARIABLEP(waterreflect, 0, 1, 1);
VARIABLEP(waterrefract, 0, 1, 1);
VARIABLEP(reflectdist, 0, 2000, 10000);
VARIABLE(waterfog, 0, 150, 10000);
VARIABLEP(showmat, 0, 1, 1);
VARIABLE(waterspec, 0, 150, 1000);
VARIABLE(oqreflect, 0, 1, 1);
// Declared ahead of its definition because the reflectsize hook below names it: the targets are
// made at that size, so a change has to drop them.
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

// Mesh step for a square of water, doubling as the player gets farther away. With watersubdiv 2
// and waterlod 1, a distance of 200 gives n = 2 + 200 / 64 = 5 and so a step of 32. Callers
// compare the result with the square's size, so UINT_MAX means coarser than a square of any size.
unsigned int waterlodstep(int x, int y, int z, int size)
{
    vec3 p = localplayer ? localplayer->position : vec3{0, 0, 0};
    float d;
    // Over the square only the height difference counts, so a large square is not judged by how
    // far away its centre is.
    if(p.x >= x && p.x < x + size && p.y >= y && p.y < y + size) d = fabsf(p.z - z);
    else
    {
        float dx = p.x - (x + size / 2), dy = p.y - (y + size / 2), dz = p.z - (z + size / 2);
        // 1.42 / 2 of the size is about half the square's diagonal, so this approximates the
        // distance to its rim instead of its centre.
        d = sqrtf(dx * dx + dy * dy + dz * dz) - size * 1.42f / 2;
    }
    int n = watersubdiv + int(d) / (32 << waterlod);
    // A shift outside 0 to 31 is undefined for a 32-bit value, so such exponents leave before the
    // shift.
    if(n < 0 || n > 31) return UINT_MAX;
    return 1u << n;
}

namespace
{
    // Node of a disjoint-set forest, indexed like the rects. A negative parent marks a root, and
    // rank bounds the height of the tree below it.
    struct regionentry
    {
        int rank;
        int parent;
    };

    // Follows parents up to the root. With compress set, a second walk hangs the nodes it passed
    // directly under the root, which shortens later searches without changing any root.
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

    // b is the newer rect: on equal ranks its root becomes the parent.
    void join(std::vector<regionentry> &sets, int a, int b)
    {
        int ra = findroot(sets, a, true), rb = findroot(sets, b, true);
        // Linking a root to itself would make a parent cycle, and findroot would then never end.
        if(ra == rb) return;
        if(sets[ra].rank > sets[rb].rank) sets[rb].parent = ra;
        else if(sets[ra].rank < sets[rb].rank) sets[ra].parent = rb;
        else
        {
            sets[ra].parent = rb;
            sets[rb].rank++;
        }
    }

    // One side of a rect lying on a shared line: its half-open range [lo, hi) along that line and
    // the index of the rect.
    struct edgeentry
    {
        int lo, hi, rect;
    };

    // A touching pair, earlier rect first.
    struct rectpair
    {
        int earlier, newer;
    };

    // Rects touching along one line: those ending at it against those
    // starting at it, paired where their ranges along the line overlap.
    void pairacross(std::vector<rectpair> &pairs, std::vector<edgeentry> &ends, std::vector<edgeentry> &starts)
    {
        auto bylo = [](const edgeentry &a, const edgeentry &b) { return a.lo < b.lo || (a.lo == b.lo && a.rect < b.rect); };
        std::sort(ends.begin(), ends.end(), bylo);
        std::sort(starts.begin(), starts.end(), bylo);
        size_t first = 0;
        for(const edgeentry &e : ends)
        {
            while(first < starts.size() && starts[first].hi <= e.lo) first++;
            // The strict comparison leaves out rects that share just a corner: an end over 0 to 32
            // pairs with starts at 0 to 16 and 16 to 32, but not with one beginning at 32.
            for(size_t k = first; k < starts.size() && starts[k].lo < e.hi; k++)
            {
                // The starts are sorted by lo and not by hi, so a short one that is already over
                // can still sit behind a longer one at the front.
                if(starts[k].hi <= e.lo) continue;
                int a = e.rect, b = starts[k].rect;
                pairs.push_back(a < b ? rectpair{a, b} : rectpair{b, a});
            }
        }
    }

    // Packs the height, the axis bit and the coordinate into one map key. Going through unsigned
    // int keeps a negative coordinate from sign-extending over the axis and height bits.
    long long linekey(int z, int axis, int coord)
    {
        return ((long long)z << 33) ^ ((long long)axis << 32) ^ (unsigned int)coord;
    }
}

// Rects at one height that share part of an edge become one region, and its members get the same
// light and depth. Edges are bucketed by the line they lie on, so just the rects meeting on a line
// are compared. The two callbacks supply light and depth for a point. With n of 0 the loops do
// nothing.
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
    std::vector<rectpair> pairs;
    for(auto &line : lines)
    {
        if(!line.second.first.empty() && !line.second.second.empty())
            pairacross(pairs, line.second.first, line.second.second);
    }
    // The pairs are joined as a walk comparing every rect with each earlier
    // one would meet them: by newer rect, then by earlier rect. The roots,
    // and so the region's light, depend on that order.
    std::sort(pairs.begin(), pairs.end(), [](const rectpair &a, const rectpair &b) {
        return a.newer < b.newer || (a.newer == b.newer && a.earlier < b.earlier);
    });
    for(const rectpair &p : pairs) join(sets, p.earlier, p.newer);

    std::vector<float> depths(static_cast<size_t>(n), 0.0f);
    for(int i = 0; i < n; i++)
    {
        materialrect &r = *rects[i];
        // The sample point is the middle of the rect, 1.1 below r.z, which is the offset the
        // surface is also drawn with.
        vec3 p = {float(r.x + r.height / 2), float(r.y + r.width / 2), r.z - 1.1f};
        r.light = lightat(p);
        depths[size_t(i)] = depthbelow(p);
    }
    for(int i = 0; i < n; i++)
    {
        int root = findroot(sets, i, false);
        if(root == i) continue;
        materialrect &r = *rects[i], &rr = *rects[root];
        // A light with attr1 of 0 outranks the others, since drawwater gives it a radius of eight
        // world extents; otherwise the larger attr1 wins. A root with 200 that meets 300, 0 and
        // 500 in turn takes 300, then 0, and keeps 0.
        if(r.light && (r.light->attr1 == 0 || !rr.light || (rr.light->attr1 != 0 && rr.light->attr1 < r.light->attr1)))
            rr.light = r.light;
        // The region takes its deepest sample, so a shallow rect at the shore is shaded like the
        // rest of the same water.
        depths[size_t(root)] = std::max(depths[size_t(root)], depths[size_t(i)]);
    }
    // Needs a pass of its own: a root's light and depth are final only once every member has been
    // merged into it.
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
    // Holds pointers into the arrays' own rects, so the light and depth land there directly and
    // nothing has to be copied back.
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

// Moves the due slots on to their next update time and marks in rendered the ones to draw now.
// With reflection and refraction both off, due slots still advance but none is marked. Returns how
// many slots advanced.
int schedulereflections(reflectionschedule *slots, const bool *due, int count, int now, bool *rendered)
{
    bool rendering = waterreflect || waterrefract;
    // At 30 updates a second this is 33 ms. The variable's upper limit of 200 still gives 5, so
    // the stepping loop below makes progress.
    int interval = 1000 / reflectfps;
    int k = 0;
    for(int i = 0; i < count; i++)
    {
        rendered[i] = false;
        if(!due[i]) continue;
        // A slot passed over here keeps its old nextupdate, so it stays due and can have its turn
        // in a later frame.
        if(rendering && k > maxreflect) continue;
        k++;
        reflectionschedule &s = slots[i];
        // More than a second behind, the slot starts afresh from now instead of stepping through
        // the missed time. Otherwise it keeps its rhythm: due at 100 with now at 170 and an
        // interval of 33, it goes 133, 166, 199.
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

reflectionslot reflectionslots[maxreflectionslots];
int activereflections = 0;
static unsigned int reflectiondepthbuffer = 0;
static bool reflectionslotsready = false;

// The shader lookup goes through a pointer so that it can be replaced; findshader is the default.
shaderdef *(*watershaderlookup)(const char *name) = findshader;
static shaderdef *watershaders[3] = {nullptr, nullptr, nullptr};
static bool watershadermissing = false;

// chosenwatershader keeps the pointers it has looked up. Clearing them makes the next draw look
// the shaders up again, which is needed once the old definitions are no longer valid.
void forgetwatershaders()
{
    for(shaderdef *&s : watershaders) s = nullptr;
}

// Returns the slots to their unused state, with a height of -1 meaning free. It merely forgets the
// GL names and deletes nothing, so live targets have to go through releasereflectiontargets first.
void resetreflectionslots()
{
    for(reflectionslot &s : reflectionslots)
    {
        s.reflectionfb = s.refractionfb = s.reflectiontex = s.refractiontex = 0;
        s.height = -1;
        s.nextupdate = s.lastupdate = s.lastused = 0;
        s.query = nullptr;
        s.surfaces.shrink(0);
    }
    reflectiondepthbuffer = 0;
    reflectionslotsready = true;
    activereflections = 0;
}

// A slot takes part in this frame when it was assigned this frame. Its
// surfaces are emptied at the start of every frame's preparation, so a frame
// drawn within the same clock millisecond as the last neither reuses nor
// piles up the previous frame's surfaces.
static bool usedthisframe(const reflectionslot &s, int now)
{
    return s.lastused >= now && !s.surfaces.empty();
}

static bool reflectionqueries()
{
    return querysupported && oqfrags && oqreflect;
}

// Whether the slot's query of this frame found its surfaces hidden.
static bool slothidden(reflectionslot &s)
{
    // Without a query that still belongs to this slot there is no answer to go by, and the slot
    // counts as visible.
    if(!reflectionqueries() || !s.query || s.query->owner != &s) return false;
    return queryhidden(*s.query, false);
}

// Makes a colour texture with a framebuffer around it, returns the framebuffer and passes the
// texture name out through the reference. Framebuffer 0 is bound again on return.
static unsigned int makereflectiontarget(unsigned int &texture, int size)
{
    unsigned int fb = 0;
    glGenFramebuffersEXT(1, &fb);
    glGenTextures(1, &texture);
    uploadtexture(texture, size, size, nullptr, true, false, GL_RGB, GL_TEXTURE_2D);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fb);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
    // One depth buffer serves the targets of all slots, which works because they are rendered one
    // after another. It is made at the size of the first target, so later targets must have that
    // same size until everything is released.
    if(!reflectiondepthbuffer)
    {
        glGenRenderbuffersEXT(1, &reflectiondepthbuffer);
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, reflectiondepthbuffer);
        glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT, size, size);
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    }
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                 reflectiondepthbuffer);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    return fb;
}

// Adds a rect to the slot for its height, or claims one for it. The order of choice is the slot
// already at this height, a free one, then the least recently used one. A rect that finds none is
// left without a slot, and drawwater does not draw it.
void assignreflectionslot(materialrect &r)
{
    if(!reflectionslotsready) resetreflectionslots();
    int h = r.z, now = enginemillis;
    reflectionslot *free = nullptr, *serving = nullptr, *oldest = nullptr;
    for(reflectionslot &s : reflectionslots)
    {
        if(s.height == h)
        {
            // Must be read before the add, which makes surfaces non-empty and so would make a slot
            // that was claimed earlier in the same millisecond look used already.
            bool used = usedthisframe(s, now);
            s.surfaces.add(&r);
            if(used) return;
            serving = &s;
            break;
        }
        if(s.height == -1)
        {
            if(!free) free = &s;
        }
        else if(!oldest || s.lastused < oldest->lastused) oldest = &s;
    }
    reflectionslot *target = serving ? serving : free;
    // A slot already claimed this frame is never taken over, as its surfaces would then be drawn
    // with the reflection of another height.
    if(!target && oldest && !usedthisframe(*oldest, now)) target = oldest;
    if(!target) return;
    if(glready && fbosupported)
    {
        int size = 1 << reflectsize;
        // Checked at the first rect of a frame and not just for new slots, so a slot claimed
        // before GL was ready, or before waterrefract was turned on, gets its missing target here.
        if(!target->reflectionfb) target->reflectionfb = makereflectiontarget(target->reflectiontex, size);
        if(waterrefract && !target->refractionfb)
            target->refractionfb = makereflectiontarget(target->refractiontex, size);
    }
    if(target->height != h)
    {
        target->height = h;
        // The texture still shows the previous height, so the slot is made due at once.
        target->nextupdate = target->lastupdate = now;
    }
    activereflections++;
    target->lastused = now;
    // For a slot found by height the rect was already added in the loop; emptying the list first
    // keeps it from being listed twice.
    target->surfaces.shrink(0);
    target->surfaces.add(&r);
}

reflectionslot *findreflectionslot(int height)
{
    for(reflectionslot &s : reflectionslots)
    {
        if(s.height == height) return &s;
    }
    return nullptr;
}

static float cameraz()
{
    physbody *c = viewcamera ? viewcamera : localplayer;
    return c ? c->position.z : 0;
}

// First step of the frame's water work. It has to follow the main geometry pass's occlusion
// decisions, because it skips arrays with a state of 2 or more, and the queries count samples
// against the depth buffer as it stands.
void preparewaterreflections()
{
    activereflections = 0;
    if(!fbosupported || !shaderpath) return;
    if(!reflectionslotsready) resetreflectionslots();
    for(reflectionslot &s : reflectionslots) s.surfaces.shrink(0);
    for(vertexarray *va = visiblearrays; va; va = va->nextvisible)
    {
        if(!va->full.matrectcount || va->occluded >= 2) continue;
        for(int i = 0; i < va->full.matrectcount; i++)
        {
            materialrect &r = va->full.matrects[i];
            if(r.material == MAT_WATER && r.orientation == 5) assignreflectionslot(r);
        }
    }
    int now = enginemillis;
    // With materials shown in edit mode, updatewaterreflections and drawwater both return early,
    // so a query would have no reader.
    bool queries = glready && !(editactive && showmat) && reflectionqueries() && (waterreflect || waterrefract);
    for(reflectionslot &s : reflectionslots)
    {
        // Only a slot due for an update gets a query. For the others the pointer is cleared, so
        // slothidden cannot pick up an answer from an earlier frame.
        s.query = queries && usedthisframe(s, now) && s.nextupdate <= now ? takequeryslot(&s) : nullptr;
    }
    if(!queries) return;
    bool first = true;
    for(reflectionslot &s : reflectionslots)
    {
        if(!s.query) continue;
        if(first)
        {
            // The state changes wait for the first real query, and the restore after the loop
            // depends on the same flag, so a frame without queries leaves GL untouched.
            bindshader(colourlessshader);
            glDepthMask(GL_FALSE);
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            first = false;
        }
        // From under the surface the face is seen from behind, so culling is turned round for it;
        // otherwise the query would count no samples.
        if(cameraz() < s.height) glCullFace(GL_BACK);
        glBeginQueryARB(GL_SAMPLES_PASSED_ARB, s.query->name);
        for(const materialrect *r : s.surfaces)
            drawmaterialface(r->orientation, r->x, r->y, r->z, r->width, r->height, 1.1f, false);
        glEndQueryARB(GL_SAMPLES_PASSED_ARB);
        glCullFace(GL_FRONT);
    }
    if(!first)
    {
        bindshader(baseshader);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
    }
}

// Renders the slots that are due. It works on copies of the times, lets schedulereflections
// choose, and writes the times back even for a slot that is not rendered.
void updatewaterreflections()
{
    if(editactive && showmat) return;
    if(!reflectionslotsready) return;
    int now = enginemillis;
    reflectionschedule schedule[maxreflectionslots];
    bool due[maxreflectionslots], rendered[maxreflectionslots];
    for(int i = 0; i < maxreflectionslots; i++)
    {
        reflectionslot &s = reflectionslots[i];
        schedule[i] = reflectionschedule{s.nextupdate, s.lastupdate};
        due[i] = usedthisframe(s, now) && s.nextupdate <= now && !slothidden(s);
    }
    schedulereflections(schedule, due, maxreflectionslots, now, rendered);
    bool any = false;
    for(int i = 0; i < maxreflectionslots; i++)
    {
        reflectionslot &s = reflectionslots[i];
        s.nextupdate = schedule[i].nextupdate;
        s.lastupdate = schedule[i].lastupdate;
        // a slot made before GL was set up has no target to render into
        if(!rendered[i] || !glready || !s.reflectionfb) continue;
        if(!any)
        {
            glViewport(0, 0, 1 << reflectsize, 1 << reflectsize);
            any = true;
        }
        // The passes are split at the height where the surface is drawn, 1.1 below the rect, and
        // not at the slot's own height.
        float z = s.height - 1.1f;
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, s.reflectionfb);
        renderwaterpass(z, false, false);
        // Seen from below the refraction texture is not renewed; the reflection target is the one
        // updated from either side.
        if(waterrefract && s.refractionfb && cameraz() >= z)
        {
            bool deep = false;
            for(const materialrect *r : s.surfaces) deep = deep || r->depth > 9999;
            glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, s.refractionfb);
            renderwaterpass(z, true, deep);
        }
    }
    if(any)
    {
        glViewport(0, 0, screenwidth, screenheight);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        bindshader(baseshader);
    }
}

// Loads the matrix that projects a slot's texture onto its surface. Expects GL_TEXTURE as the
// matrix mode. A slot updated this frame builds and stores it from the current view; an older one
// reloads the stored matrix, so its image stays aligned with the view it was rendered from.
void loadreflectionmatrix(reflectionslot &s)
{
    if(s.lastupdate == enginemillis)
    {
        GLfloat projection[16], modelview[16];
        glGetFloatv(GL_PROJECTION_MATRIX, projection);
        glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
        glLoadIdentity();
        // Maps clip coordinates from -1..1 to texture coordinates 0..1: -1 becomes -0.5 + 0.5 = 0,
        // and 1 becomes 1.
        glTranslatef(0.5f, 0.5f, 0.5f);
        glScalef(0.5f, 0.5f, 0.5f);
        glMultMatrixf(projection);
        glMultMatrixf(modelview);
        glGetFloatv(GL_TEXTURE_MATRIX, s.texmatrix);
    }
    else glLoadMatrixf(s.texmatrix);
}

void releasereflectiontargets()
{
    if(!glready || !fbosupported) return;
    for(reflectionslot &s : reflectionslots)
    {
        if(s.reflectionfb)
        {
            glDeleteFramebuffersEXT(1, &s.reflectionfb);
            glDeleteTextures(1, &s.reflectiontex);
            s.reflectionfb = s.reflectiontex = 0;
            // Marks the slot as free, so the next assignment sets the height anew, makes it due
            // and fills a fresh target.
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
        // The phase product is zero along all four sides of the square, so border points share one
        // height at a given moment and neighbours with different steps meet without gaps. The
        // surface moves between 1.9 and 0.3 below z.
        float h = z - 1.1f - 0.8f * sinf(t2 + (u - x2) * ((u - x1) / size) * ((v - y1) / size) * (v - y2) * 59 / 23);
        float s0 = fx * (u + t1), t0 = fy * (v + t1);
        glTexCoord2f(s0 + 0.04f * sinf(ms / 1000.0f + 2 * s0), t0 + 0.05f * sinf(ms / 900.0f + 2 * t0 + 0.62831855f));
        glVertex3f(u, v, h);
    }
}

// Draws a square as one triangle strip per column. The step should divide the size evenly, since
// otherwise the last column reaches past the edge.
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
        // Matches the vertices sent: size 32 and step 8 give 4 + 2 * (31 / 8) = 10, two at each of
        // the five rows.
        extravertcount += 4 + 2 * ((y2 - y1 - 1) / step);
    }
}

// Draws a square with a step fitting its distance, splitting large squares into quarters. A result
// of at least twice the size means nothing was drawn here and the caller has to cover the square,
// possibly as part of a bigger one.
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
    // All four quarters reported at least twice their own size, so none has drawn anything and one
    // coarse square can cover them without overlap.
    if(m >= usize)
    {
        drawwaterstrips(size, x, y, z, size, tex);
        return m;
    }
    for(int i = 0; i < 4; i++)
    {
        // Some quarter was fine enough to draw itself, so the ones that left the work to this
        // level are filled in singly.
        if(s[i] >= usize) drawwaterstrips(h, corners[i][0], corners[i][1], z, h, tex);
    }
    return m;
}

// Draws a vertical water face, moved along its axis by offset, with a texture that slides down.
// Orientations 4 and 5 are horizontal and are left out.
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
        // The texture moves 16 units a second. A texture 128 high repeats every 128 / 8 = 16
        // units, so it passes once a second.
        glTexCoord2f(8 / xs * p[other], (p[2] + ms * 16 / 1000.0f) * 8 / ys);
        glVertex3fv(p);
    }
    glEnd();
    extravertcount += 4;
}

// Reflected water needs framebuffers and the program path; without them
// upward water is drawn wavy, and the material merge keeps it in squares.
bool usewavywater()
{
    return !(fbosupported && shaderpath);
}

// The missing flag is set by drawwater, so the answer holds for the current frame only after
// drawwater has run.
bool wavywaterframe()
{
    return usewavywater() || watershadermissing;
}

static shaderdef *chosenwatershader()
{
    static const char *const names[3] = {"water", "waterreflect", "waterrefract"};
    int which = waterrefract ? 2 : (waterreflect ? 1 : 0);
    // A failed lookup stays null and is tried again on the next call.
    if(!watershaders[which]) watershaders[which] = watershaderlookup(names[which]);
    return watershaders[which];
}

void drawwater()
{
    watershadermissing = false;
    if(editactive && showmat) return;
    if(!activereflections || !glready) return;
    // A missing shader is never bound: this frame's water is drawn wavy.
    shaderdef *shader = chosenwatershader();
    if(!shader)
    {
        watershadermissing = true;
        return;
    }
    int now = enginemillis;
    const unsigned char *wc = worldheader.watercolour;
    // A map colour of 0, 0, 0 counts as not set and is replaced by a default.
    if(wc[0] || wc[1] || wc[2]) glColor3ub(wc[0], wc[1], wc[2]);
    else glColor3ub(20, 70, 80);
    bindshader(shader);
    texslot &slot = fetchtextureslot(-1, true);
    glActiveTextureARB(GL_TEXTURE1_ARB);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, slotimagetexture(slot, 2)->glname);
    glActiveTextureARB(GL_TEXTURE2_ARB);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, slotimagetexture(slot, 3)->glname);
    // With refraction the shader gets the scene below from unit 3, so blending is off; without it
    // the scene already in the framebuffer shows through by the alpha the shader writes.
    if(!waterrefract) glBlendFunc(GL_ONE, GL_SRC_ALPHA);
    else
    {
        glDisable(GL_BLEND);
        glActiveTextureARB(GL_TEXTURE3_ARB);
        glEnable(GL_TEXTURE_2D);
    }
    glActiveTextureARB(GL_TEXTURE0_ARB);
    physbody *camera = viewcamera ? viewcamera : localplayer;
    vec3 cam = camera ? camera->position : vec3{0, 0, 0};
    glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 0, cam.x, cam.y, cam.z, 0);
    float t = now / 1000.0f;
    glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 1, t, t, t, 0);
    int extent = worldheader.worldextent;
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    for(reflectionslot &s : reflectionslots)
    {
        if(!usedthisframe(s, now)) continue;
        if((waterreflect || waterrefract) && slothidden(s)) continue;
        glBindTexture(GL_TEXTURE_2D, s.reflectiontex);
        loadreflectionmatrix(s);
        if(waterrefract)
        {
            glActiveTextureARB(GL_TEXTURE3_ARB);
            glBindTexture(GL_TEXTURE_2D, s.refractiontex);
            glActiveTextureARB(GL_TEXTURE0_ARB);
        }
        for(const materialrect *r : s.surfaces)
        {
            vec3 lightpos, colour;
            float radius;
            if(r->light)
            {
                const worldentity &l = *r->light;
                lightpos = vec3{l.x, l.y, l.z};
                colour = vec3{l.attr2 / 255.0f, l.attr3 / 255.0f, l.attr4 / 255.0f};
                radius = l.attr1 ? float(l.attr1) : float(extent) * 8;
            }
            else
            {
                lightpos = vec3{float(r->x + r->height / 2), float(r->y + r->width / 2), float(extent)};
                float a = worldheader.ambient / 255.0f;
                colour = vec3{a, a, a};
                radius = float(extent) * 8;
            }
            float spec = waterspec / 100.0f;
            glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 2, lightpos.x, lightpos.y, lightpos.z, 0);
            glProgramEnvParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 3, colour.x * spec, colour.y * spec,
                                       colour.z * spec, 0);
            glProgramEnvParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 4, radius, radius, radius, 0);
            if(!waterrefract)
            {
                // Share of fog by depth: a depth of 100 with waterfog 150 gives 100 * 0.75 / 150 =
                // 0.5, and from 190 on it stays at 0.95. A waterfog of 0 would divide by zero, so
                // it is taken as full fog.
                float f = waterfog ? std::min(r->depth * 0.75f / waterfog, 0.95f) : 1.0f;
                glProgramEnvParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 5, f, 1 - f, 0, 0);
            }
            drawmaterialface(r->orientation, r->x, r->y, r->z, r->width, r->height, 1.1f, true);
        }
    }
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    if(waterrefract)
    {
        glEnable(GL_BLEND);
        glActiveTextureARB(GL_TEXTURE3_ARB);
        glDisable(GL_TEXTURE_2D);
    }
    glActiveTextureARB(GL_TEXTURE2_ARB);
    glDisable(GL_TEXTURE_2D);
    glActiveTextureARB(GL_TEXTURE1_ARB);
    glDisable(GL_TEXTURE_2D);
    glActiveTextureARB(GL_TEXTURE0_ARB);
}
