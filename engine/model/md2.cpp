// md2 models: reading and validating the MD2 file, decoding its frames,
// the frame-0 vertex buffer and triangles, and its animation ranges.
//
// MD2 file, little-endian:
//   0   header, 17 int32: magic "IDP2", version 8, skin width, skin height,
//       frame size, skin count, vertex count, texture coordinate count,
//       triangle count, GL command count (32-bit words), frame count, then the
//       offsets of skins, texture coordinates, triangles, frames, GL commands
//       and the end
//   frames (frame count x frame size bytes at the frame offset):
//       0 scale (3 float32), 12 translate (3 float32), 24 name (16 bytes),
//       40 per vertex: x, y, z (uint8), normal index (uint8, < 162)
//   GL commands (at their offset): int32 n (> 0 a strip of n vertices,
//       < 0 a fan of -n vertices) and per vertex s, t (float32) and a
//       vertex index (int32); a 0 word ends the list
// Only the frames and the GL commands are read; skins, texture coordinates
// and triangles are not.
#include "engine/model/md2.h"

#include <cmath>
#include <map>
#include <tuple>

#include "command.h"
#include "console.h"
#include "engine/model/modelfile.h"
#include "engine/model/modelvec.h"
#include "engine/render/glext.h"
#include "engine/render/worldrender.h"

md2 *md2cfgtarget = nullptr;

// Rows {first frame, frame count} used when a model names no ranges.
static const int md2defaultanims[16][2] = {
    {178, 6}, {184, 6}, {190, 8}, {183, 1}, {189, 1}, {197, 1}, {46, 8}, {54, 4},
    {0, 40}, {40, 6}, {162, 1}, {162, 1}, {67, 1}, {7, 18}, {6, 1}, {0, 1},
};
// The row of each animation number; "dying" and "dead" step back by seed mod 3.
static const int md2defaultrow[NUMANIMS] = {2, 5, 7, 8, 6, 9, 6, 10, 11, 12, 12, 13, 14, 15, 15};

static const int32_t md2magic = 'I' | ('D' << 8) | ('P' << 16) | ('2' << 24);
enum { md2version = 8, md2frameheader = 40 };

md2::md2(const char *modelname)
    : header(), name(newstring(modelname)), loaded(false), skin(nullptr), masks(nullptr), vertexbuffer(0),
      buffertried(false), anims(nullptr)
{
}

md2::~md2()
{
    if(vertexbuffer && glready && vbosupported) glDeleteBuffersARB(1, &vertexbuffer);
    delete[] name;
    delete[] anims;
}

static float wordfloat(int32_t word)
{
    float f;
    memcpy(&f, &word, sizeof(f));
    return f;
}

// Every block inside the file, at least one frame and one vertex, frames big
// enough for their vertices, finite frame floats, normal indices below 162,
// and a GL command list ended by 0 inside its block whose vertices all fit
// and name existing vertices.
bool md2::parse(const unsigned char *data, size_t size)
{
    if(size < sizeof(md2header)) return false;
    md2header h;
    memcpy(&h, data, sizeof(h));
    littleendianswap(&h, sizeof(int32_t), sizeof(h) / sizeof(int32_t));
    if(h.magic != md2magic || h.version != md2version) return false;
    int64_t filesize = int64_t(size);
    if(h.numframes < 1 || h.numvertices < 1 || h.numglcommands < 1) return false;
    if(int64_t(h.framesize) < md2frameheader + 4 * int64_t(h.numvertices)) return false;
    if(h.offsetframes < 0 || h.offsetframes + int64_t(h.numframes) * h.framesize > filesize) return false;
    if(h.offsetglcommands < 0 || h.offsetglcommands + 4 * int64_t(h.numglcommands) > filesize) return false;

    const unsigned char *framedata = data + h.offsetframes;
    for(int f = 0; f < h.numframes; f++)
    {
        const unsigned char *frame = framedata + size_t(f) * size_t(h.framesize);
        for(int i = 0; i < 6; i++) if(!std::isfinite(readfloat(frame + 4 * i))) return false;
        for(int v = 0; v < h.numvertices; v++) if(frame[md2frameheader + 4 * v + 3] >= md2normalcount) return false;
    }

    std::vector<int32_t> commands(size_t(h.numglcommands));
    memcpy(commands.data(), data + h.offsetglcommands, commands.size() * sizeof(int32_t));
    littleendianswap(commands.data(), sizeof(int32_t), h.numglcommands);
    for(int64_t pos = 0;;)
    {
        if(pos >= h.numglcommands) return false;
        int64_t n = commands[size_t(pos++)];
        if(n == 0) break;
        int64_t count = n < 0 ? -n : n;
        if(pos + 3 * count > h.numglcommands) return false;
        for(int64_t i = 0; i < count; i++, pos += 3)
        {
            if(!std::isfinite(wordfloat(commands[size_t(pos)])) || !std::isfinite(wordfloat(commands[size_t(pos + 1)])))
                return false;
            int32_t index = commands[size_t(pos + 2)];
            if(index < 0 || index >= h.numvertices) return false;
        }
    }

    header = h;
    frames.assign(framedata, framedata + size_t(h.numframes) * size_t(h.framesize));
    // the frames' six floats are kept in host order
    for(int f = 0; f < h.numframes; f++) littleendianswap(&frames[size_t(f) * size_t(h.framesize)], 4, 6);
    glcommands.swap(commands);
    framevertices.assign(size_t(h.numframes), std::vector<vec3>());
    framenormals.assign(size_t(h.numframes), std::vector<vec3>());
    return true;
}

bool md2::readfile(const char *modelname, char *path)
{
    formatfixed(path, "packages/models/%s/tris.md2", modelname);
    nativepath(path);
    drawprogress(0, path, 0, nullptr);
    int size = 0;
    char *data = readwholefile(path, &size);
    if(!data) return false;
    bool ok = parse(reinterpret_cast<const unsigned char *>(data), size_t(size));
    delete[] data;
    return ok;
}

bool md2::loadfiles()
{
    if(loaded) return true;
    char *fallback = stripfilename(name);
    fixedstring path;
    if(!readfile(name, path) && !readfile(fallback, path))
    {
        delete[] fallback;
        return false;
    }
    loadskinandmask(name, fallback, skin, masks, this);
    if(!skin) printconsole("could not load model skin for %s", path);
    md2cfgtarget = this;
    fixedstring cfg;
    formatfixed(cfg, "packages/models/%s/md2.cfg", name);
    if(!execscriptfile(cfg))
    {
        formatfixed(cfg, "packages/models/%s/md2.cfg", fallback);
        execscriptfile(cfg);
    }
    md2cfgtarget = nullptr;
    delete[] fallback;
    loaded = true;
    return true;
}

// Queries of a frame the file does not have use the nearest one it has.
static int fileframe(const md2header &h, int frame)
{
    return frame < 0 ? 0 : frame >= h.numframes ? h.numframes - 1 : frame;
}

// Frames are decoded with the scale and offset the model has when first
// drawn or tested; configuration has finished by then.
const vec3 *md2::vertices(int frame)
{
    frame = fileframe(header, frame);
    std::vector<vec3> &v = framevertices[size_t(frame)];
    if(v.empty())
    {
        const unsigned char *f = &frames[size_t(frame) * size_t(header.framesize)];
        float sc[3], tr[3];
        memcpy(sc, f, sizeof(sc));
        memcpy(tr, f + 12, sizeof(tr));
        float k = scale * 0.25f;
        std::vector<vec3> &n = framenormals[size_t(frame)];
        v.resize(size_t(header.numvertices));
        n.resize(size_t(header.numvertices));
        for(int i = 0; i < header.numvertices; i++)
        {
            const unsigned char *p = f + md2frameheader + 4 * i;
            v[size_t(i)] = vec3{k * (p[0] * sc[0] + tr[0] + translate.x), k * -(p[1] * sc[1] + tr[1] + translate.y),
                                k * (p[2] * sc[2] + tr[2] + translate.z)};
            const float *normal = md2normals[p[3]];
            n[size_t(i)] = vec3{normal[0], -normal[1], normal[2]};
        }
    }
    return v.data();
}

const vec3 *md2::normals(int frame)
{
    frame = fileframe(header, frame);
    vertices(frame);
    return framenormals[size_t(frame)].data();
}

float md2::framesphere(int frame, vec3 &centre)
{
    frame = fileframe(header, frame);
    const unsigned char *f = &frames[size_t(frame) * size_t(header.framesize)];
    float sc[3], tr[3];
    memcpy(sc, f, sizeof(sc));
    memcpy(tr, f + 12, sizeof(tr));
    float k = scale * 0.25f;
    centre = vec3{k * (tr[0] + 127.5f * sc[0] + translate.x), k * -(tr[1] + 127.5f * sc[1] + translate.y),
                  k * (tr[2] + 127.5f * sc[2] + translate.z)};
    return 127.5f * k * veclength(vec3{sc[0], sc[1], sc[2]});
}

float md2::topheight(int frame)
{
    frame = fileframe(header, frame);
    const unsigned char *f = &frames[size_t(frame) * size_t(header.framesize)];
    float sz, tz;
    memcpy(&sz, f + 8, sizeof(sz));
    memcpy(&tz, f + 20, sizeof(tz));
    return scale * 0.25f * (255 * sz + tz + translate.z);
}

bool md2::animation(int anim, int seed, float speed, int basetime, animstate &state) const
{
    int n = anim & ANIM_INDEX;
    animrange range;
    if(anims) range = pickanimrange(&anims[n], seed, speed);
    else
    {
        int row = md2defaultrow[n];
        if(n == ANIM_DYING || n == ANIM_DEAD) row -= seed % 3;
        range = animrange{md2defaultanims[row][0], md2defaultanims[row][1], speed};
    }
    return animclamp(anim, range, basetime, header.numframes, state);
}

void md2::posevertices(const animpose &pose, vec3 *positions, vec3 *posednormals)
{
    const vec3 *v1 = vertices(pose.current.frame1), *v2 = vertices(pose.current.frame2);
    const vec3 *n1 = normals(pose.current.frame1), *n2 = normals(pose.current.frame2);
    float t = pose.current.t;
    if(!pose.blending)
    {
        for(int i = 0; i < header.numvertices; i++)
        {
            positions[i] = veclerp(v1[i], v2[i], t);
            posednormals[i] = veclerp(n1[i], n2[i], t);
        }
        return;
    }
    const vec3 *p1 = vertices(pose.previous.frame1), *p2 = vertices(pose.previous.frame2);
    const vec3 *m1 = normals(pose.previous.frame1), *m2 = normals(pose.previous.frame2);
    float pt = pose.previous.t, w = pose.blend;
    for(int i = 0; i < header.numvertices; i++)
    {
        positions[i] = veclerp(veclerp(p1[i], p2[i], pt), veclerp(v1[i], v2[i], t), w);
        posednormals[i] = veclerp(veclerp(m1[i], m2[i], pt), veclerp(n1[i], n2[i], t), w);
    }
}

// The command list was checked when read: every command fits, every index
// is a vertex. Commands of fewer than three vertices make no triangle.
std::vector<raytriangle> md2::frametriangles()
{
    std::vector<raytriangle> triangles;
    if(glcommands.empty()) return triangles;
    const vec3 *v = vertices(0);
    for(size_t pos = 0; glcommands[pos] != 0;)
    {
        int32_t n = glcommands[pos++];
        bool fan = n < 0;
        int64_t count = fan ? -int64_t(n) : n;
        const int32_t *c = &glcommands[pos];
        pos += size_t(3 * count);
        if(count < 3) continue;
        raytriangle tri = {v[c[2]], v[c[5]], v[c[8]]};
        triangles.push_back(tri);
        for(int64_t i = 3; i < count; i++)
        {
            vec3 next = v[c[3 * i + 2]];
            raytriangle prev = tri;
            if(fan) tri = raytriangle{v[c[2]], prev.c, next};
            else if((i - 3) % 2 == 0) tri = raytriangle{prev.c, prev.b, next};
            else tri = raytriangle{prev.a, prev.c, next};
            triangles.push_back(tri);
        }
    }
    return triangles;
}

SphereTree *md2::raytree()
{
    if(!tree)
    {
        std::vector<raytriangle> triangles = frametriangles();
        tree = makeraytree(int(triangles.size()), triangles.data());
    }
    return tree;
}

bool md2::buildbuffer()
{
    buffervertices.clear();
    indices.clear();
    if(glcommands.empty()) return false;
    const vec3 *v = vertices(0), *n = normals(0);
    std::map<std::tuple<float, float, float, float, float>, unsigned short> seen;
    for(size_t pos = 0; glcommands[pos] != 0;)
    {
        int32_t count = glcommands[pos++];
        bool fan = count < 0;
        int64_t m = fan ? -int64_t(count) : count;
        std::vector<unsigned short> local(static_cast<size_t>(m));
        for(int64_t i = 0; i < m; i++, pos += 3)
        {
            float s = wordfloat(glcommands[pos]), t = wordfloat(glcommands[pos + 1]);
            const vec3 &p = v[glcommands[pos + 2]];
            auto key = std::make_tuple(s, t, p.x, p.y, p.z);
            auto found = seen.find(key);
            if(found == seen.end())
            {
                if(buffervertices.size() >= maxbuffervertices)
                {
                    buffervertices.clear();
                    indices.clear();
                    return false;
                }
                found = seen.emplace(key, static_cast<unsigned short>(buffervertices.size())).first;
                buffervertices.push_back(modelvertex{p, n[glcommands[pos + 2]], s, t});
            }
            local[size_t(i)] = found->second;
        }
        for(int64_t i = 0; i + 2 < m; i++)
        {
            unsigned short a, b, c;
            if(fan) a = local[0], b = local[size_t(i + 1)], c = local[size_t(i + 2)];
            else if(i % 2 == 0) a = local[size_t(i)], b = local[size_t(i + 1)], c = local[size_t(i + 2)];
            else a = local[size_t(i)], b = local[size_t(i + 2)], c = local[size_t(i + 1)];
            indices.push_back(a);
            indices.push_back(b);
            indices.push_back(c);
        }
    }
    return true;
}

// Uploads the frame-0 buffer once; a model that needs more vertices than
// uint16 indices reach keeps drawing in immediate mode.
void md2::uploadbuffer()
{
    buffertried = true;
    if(!buildbuffer()) return;
    glGenBuffersARB(1, &vertexbuffer);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertexbuffer);
    glBufferDataARB(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(buffervertices.size() * sizeof(modelvertex)),
                    buffervertices.data(), GL_STATIC_DRAW_ARB);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
}

// Without a GL context nothing reaches the screen: the range is chosen, its
// frames decoded and the body's animation record kept as drawing would.
void md2::draw(int anim, int seed, float speed, int basetime, float x, float y, float z, float yaw, float pitch,
               animbody *body)
{
    if((anim & ANIM_INDEX) >= NUMANIMS) fatalerror("anim<NUMANIMS");
    animstate state;
    if(!animation(anim, seed, speed, basetime, state)) return;
    for(int f = state.firstframe; f < state.firstframe + state.framecount; f++) vertices(f);
    bool single = state.firstframe == 0 && state.framecount == 1;
    if(glready && vbosupported && !buffertried && single) uploadbuffer();
    int k = vwep ? 1 : 0;
    if(body) animremember(*body, k, this, state, enginemillis);
    if(!glready) return;

    glPushMatrix();
    glTranslatef(x, y, z);
    glRotatef(yaw + 180, 0, 0, 1);
    glRotatef(pitch, 0, -1, 0);
    bool blend = skin && skin->bpp == 32;
    if(blend)
    {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, 0.9f);
    }
    if(vbosupported && vertexbuffer && single)
    {
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertexbuffer);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(3, GL_FLOAT, sizeof(modelvertex), reinterpret_cast<void *>(0));
        glNormalPointer(GL_FLOAT, sizeof(modelvertex), reinterpret_cast<void *>(12));
        glTexCoordPointer(2, GL_FLOAT, sizeof(modelvertex), reinterpret_cast<void *>(24));
        glDrawElements(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_SHORT, indices.data());
        extraarrayvertcount += header.numvertices;
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
    }
    else
    {
        animpose pose = animposeof(body, k, state, enginemillis);
        posedpositions.resize(size_t(header.numvertices));
        posednormals.resize(size_t(header.numvertices));
        posevertices(pose, posedpositions.data(), posednormals.data());
        for(size_t pos = 0; glcommands[pos] != 0;)
        {
            int32_t n = glcommands[pos++];
            int count = n < 0 ? -n : n;
            glBegin(n < 0 ? GL_TRIANGLE_FAN : GL_TRIANGLE_STRIP);
            for(int i = 0; i < count; i++, pos += 3)
            {
                glTexCoord2f(wordfloat(glcommands[pos]), wordfloat(glcommands[pos + 1]));
                const vec3 &normal = posednormals[size_t(glcommands[pos + 2])];
                const vec3 &p = posedpositions[size_t(glcommands[pos + 2])];
                glNormal3f(normal.x, normal.y, normal.z);
                glVertex3f(p.x, p.y, p.z);
            }
            glEnd();
            extravertcount += count;
        }
    }
    if(blend)
    {
        glDisable(GL_ALPHA_TEST);
        glDisable(GL_BLEND);
    }
    glPopMatrix();
}

// A texture slot's first image replaces the skin for this draw, its second
// the mask; slot 0 is the model's own skin.
void md2::bindskin(int textureslot)
{
    loadedtexture *s = skin ? skin : fallbacktexture, *m = masks;
    if(textureslot)
    {
        texslot &slot = fetchtextureslot(textureslot, true);
        s = slotimagetexture(slot, 0);
        if(slot.images.length() > 1)
        {
            m = slotimagetexture(slot, 1);
            masked = true;
        }
    }
    else if(!masks && masked) masked = false;
    if(!glready) return;
    glBindTexture(GL_TEXTURE_2D, s->glname);
    if(masked)
    {
        glActiveTextureARB(GL_TEXTURE1_ARB);
        glBindTexture(GL_TEXTURE_2D, (m ? m : fallbacktexture)->glname);
        glActiveTextureARB(GL_TEXTURE0_ARB);
    }
}

void md2anim(const char *name, const char *first, const char *count, const char *speed)
{
    md2 *m = md2cfgtarget;
    if(!m)
    {
        printconsole("not loading an md2");
        return;
    }
    int n = animationbyname(name);
    if(n < 0)
    {
        printconsole("could not find animation %s", name);
        return;
    }
    int start = scriptinteger(first), frames = scriptinteger(count);
    // an empty speed, and one that is not above 0, plays at the caller's speed
    float rate = *speed ? scriptfloat(speed) : 100;
    if(!(rate > 0) || !std::isfinite(rate)) rate = 100;
    int numframes = m->header.numframes;
    if(start >= 0 && start < numframes && frames > 0 && int64_t(start) + frames <= numframes)
    {
        if(!m->anims) m->anims = new growarray<animrange>[NUMANIMS];
        m->anims[n].add(animrange{start, frames, rate});
    }
    else printconsole("invalid frame %d, range %d in %s md2", start, frames, m->name);
}
COMMAND(md2anim, "ssss");
