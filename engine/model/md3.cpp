// md3 models: reading and validating MD3 parts, the md3.cfg commands that
// assemble them, tags and the recursion through linked parts.
//
// MD3 file, little-endian:
//   0   header, 108 bytes: magic "IDP3", version 15 (int32), name (64),
//       then int32 flags, frame count, tag count, surface count, skin count,
//       frame offset, tag offset, surface offset, end offset
//   frames (56 bytes each at the frame offset): minimum corner, maximum
//       corner, local origin (3 float32 each), radius (float32), name (16)
//   tags (frame count x tag count, 112 bytes each at the tag offset): name
//       (64), origin (3 float32), axes (3 x 3 float32)
//   surfaces, the first where the tag block ends (the surface offset is not
//       used), each starting with a 108-byte header: magic (4), name (64),
//       then int32 flags, frame count, shader count, vertex count, triangle
//       count, triangle offset, shader offset, texture coordinate offset,
//       vertex offset, end offset, all offsets from the surface's start; the
//       next surface starts end offset bytes later
//   triangles: 3 int32 vertex indices; texture coordinates: 2 float32 per
//       vertex; vertices: per frame and vertex x, y, z (int16, 1/64 units)
//       and a normal (uint16: low byte longitude, high byte latitude, steps
//       of 2 pi / 255)
#include "engine/model/md3.h"

#include <cmath>
#include <map>
#include <tuple>

#include "command.h"
#include "console.h"
#include "engine/model/modelfile.h"
#include "engine/model/modelvec.h"
#include "engine/render/glext.h"
#include "engine/render/worldrender.h"

// Turns MD3 bytes into parts, hangs the parts on one another at tags and walks the resulting graph
// to draw, measure or flatten it. md3::loadfiles drives loading: it sets md3cfgtarget and
// md3cfgfolder, runs the model's script, whose commands append parts and edit the target, and
// scales the result once. The commands work only while that target is set, and md3skin and md3anim
// change the part loaded last. Parts belong to md3::parts, while links are borrowed pointers
// within that list and must stay free of cycles, because the walks recurse through them. Buffers
// are built later, by the first suitable draw with a GL context.
md3 *md3cfgtarget = nullptr;
fixedstring md3cfgfolder = "";

// The first character sits in the lowest byte, so the value compares equal to the bytes "IDP3"
// read as a little-endian int32.
static const int32_t md3magic = 'I' | ('D' << 8) | ('P' << 16) | ('3' << 24);
enum
{
    md3version = 15,
    md3headersize = 108,
    md3framesize = 56,
    md3tagsize = 112,
    md3surfaceheadersize = 108
};

md3part::md3part(int position)
    : index(position), anims(nullptr), numframes(0), numtags(0), loaded(false), bufferstried(false)
{
}

// Linked parts are left alone here; md3::clearparts deletes them through the model's own list.
md3part::~md3part()
{
    if(glready && vbosupported)
    {
        for(md3surface &mesh : meshes) if(mesh.vertexbuffer) glDeleteBuffersARB(1, &mesh.vertexbuffer);
    }
    delete[] anims;
}

static vec3 readvec(const unsigned char *p)
{
    return vec3{readfloat(p), readfloat(p + 4), readfloat(p + 8)};
}

// False for NaN and for either infinity, so one broken float in a box or tag fails the parse.
static bool finitevec(const vec3 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A block of count records of size bytes at offset, inside the file.
// (counts are products of two file fields, so the test divides instead of
// multiplying)
static bool inside(int64_t offset, int64_t count, int64_t size, int64_t filesize)
{
    // Ruling out an offset beyond the end first keeps the subtraction below from going negative.
    if(offset < 0 || count < 0 || offset > filesize) return false;
    // With 1000 bytes, offset 900 and 56-byte records, 100 / 56 gives 1, so one record fits and
    // two do not. A count of 0 passes even at the very end of the file.
    return count <= (filesize - offset) / size;
}

// Everything is decoded into local vectors and swapped into the part only after the last check, so
// a failure halfway leaves the members as they were.
bool md3part::parse(const unsigned char *data, size_t size)
{
    // Sizes and positions are 64-bit because sums and products of int32 file fields can exceed 32
    // bits.
    int64_t filesize = int64_t(size);
    bool ok = filesize >= md3headersize && readint(data) == md3magic && readint(data + 4) == md3version;
    int32_t nframes = 0, ntags = 0, nsurfaces = 0, offframes = 0, offtags = 0;
    if(ok)
    {
        // The frame count is at 76: magic 4, version 4, name 64 and flags 4 bytes come before it.
        nframes = readint(data + 76);
        ntags = readint(data + 80);
        nsurfaces = readint(data + 84);
        offframes = readint(data + 92);
        offtags = readint(data + 96);
        // At least one frame is required because partframe falls back on frame numframes - 1, and
        // the sphere and height queries then read it unchecked. Zero tags or surfaces are
        // accepted.
        ok = nframes >= 1 && ntags >= 0 && nsurfaces >= 0 && inside(offframes, nframes, md3framesize, filesize) &&
             inside(offtags, int64_t(nframes) * ntags, md3tagsize, filesize);
    }
    std::vector<md3frame> newframes;
    std::vector<md3tag> newtags;
    std::vector<md3surface> newmeshes;
    if(ok)
    {
        for(int f = 0; f < nframes && ok; f++)
        {
            const unsigned char *p = data + offframes + int64_t(f) * md3framesize;
            md3frame frame = {readvec(p), readvec(p + 12)};
            // the box is mirrored in y with the vertices it holds
            float ymin = -frame.bbmax.y, ymax = -frame.bbmin.y;
            // Negation exchanges the ends: y from -2 to 5 becomes -5 to 2. Both values are
            // computed before either is stored, otherwise the second would be derived from an
            // overwritten corner.
            frame.bbmin.y = ymin;
            frame.bbmax.y = ymax;
            ok = finitevec(frame.bbmin) && finitevec(frame.bbmax);
            newframes.push_back(frame);
        }
        // The records are kept in file order, which gives the index frame x numtags + tag that the
        // queries use.
        for(int64_t t = 0; t < int64_t(nframes) * ntags && ok; t++)
        {
            const unsigned char *p = data + offtags + t * md3tagsize;
            md3tag tag;
            memcpy(tag.name, p, 64);
            // The file need not terminate the name, and md3link compares it with strcmp.
            tag.name[63] = '\0';
            tag.origin = readvec(p + 64);
            tag.origin.y = -tag.origin.y;
            for(int a = 0; a < 3; a++)
            {
                tag.axes[a] = readvec(p + 76 + 12 * a);
                ok = ok && finitevec(tag.axes[a]);
            }
            // positions are mirrored in y: so is the rotation, M R M
            tag.axes[0].y = -tag.axes[0].y;
            // An element changes sign when exactly one of its row and column is y. axes[1].y would
            // be negated twice and so keeps its value.
            tag.axes[1].x = -tag.axes[1].x;
            tag.axes[1].z = -tag.axes[1].z;
            tag.axes[2].y = -tag.axes[2].y;
            ok = ok && finitevec(tag.origin);
            newtags.push_back(tag);
        }
    }
    int64_t pos = ok ? offtags + int64_t(nframes) * ntags * md3tagsize : 0;
    // Bytes the header, frames, tags and surfaces read so far claim. Surfaces
    // may point at one shared block, so each block being inside the file is
    // not enough: the claims together must fit in it too, or a small file
    // could make every surface decode the same large vertex block.
    int64_t claimed = ok ? md3headersize + int64_t(nframes) * md3framesize + (pos - offtags) : 0;
    for(int s = 0; s < nsurfaces && ok; s++)
    {
        // The whole 108-byte header must fit before any of its fields is read.
        if(!inside(pos, 1, md3surfaceheadersize, filesize))
        {
            ok = false;
            break;
        }
        const unsigned char *h = data + pos;
        // These offsets count from the surface's start: magic 4, name 64 and flags 4 bytes put the
        // frame count at 72.
        int32_t sframes = readint(h + 72), nverts = readint(h + 80), ntris = readint(h + 84);
        int32_t offtris = readint(h + 88), offst = readint(h + 96), offxyz = readint(h + 100), offend = readint(h + 104);
        // The surface must have the part's frame count, since vertices are later looked up with
        // the part's frame numbers. An end offset of at least 108 makes the loop advance past the
        // header. The offsets are tested for being negative separately, because pos plus a
        // negative offset can still land inside the file.
        if(sframes != nframes || nverts < 0 || ntris < 0 || offend < md3surfaceheadersize ||
           !inside(pos + int64_t(offtris), ntris, 12, filesize) || !inside(pos + int64_t(offst), nverts, 8, filesize) ||
           !inside(pos + int64_t(offxyz), int64_t(nverts) * nframes, 8, filesize) || pos + offend > filesize ||
           offtris < 0 || offst < 0 || offxyz < 0)
        {
            ok = false;
            break;
        }
        // the checks above bound every product here by the file's size
        claimed += md3surfaceheadersize + 12 * int64_t(ntris) + 8 * int64_t(nverts) + 8 * int64_t(nverts) * nframes;
        // Two surfaces of 400 vertices and one frame claim 2 x (108 + 16 x 400) = 13016 bytes, so
        // a 10000-byte file is refused even if both name the same block. The test comes before the
        // resizes below, which keeps their sizes in proportion to the file.
        if(claimed > filesize)
        {
            ok = false;
            break;
        }
        md3surface mesh;
        memcpy(mesh.name, h + 4, 64);
        mesh.name[63] = '\0';
        mesh.numtriangles = ntris;
        mesh.numvertices = nverts;
        // Filled in by md3skin or loadfiles; a mesh whose skin is still null is drawn with
        // fallbacktexture.
        mesh.skin = nullptr;
        mesh.mask = nullptr;
        mesh.vertexbuffer = 0;
        mesh.triangles.resize(size_t(ntris) * 3);
        for(size_t i = 0; i < mesh.triangles.size() && ok; i++)
        {
            int32_t v = readint(h + offtris + 4 * i);
            // Drawing, buffer building and the ray tree use these indices without testing them
            // again, so a single one out of range rejects the file.
            ok = v >= 0 && v < nverts;
            mesh.triangles[i] = v;
        }
        mesh.texcoords.resize(size_t(nverts) * 2);
        for(size_t i = 0; i < mesh.texcoords.size(); i++) mesh.texcoords[i] = readfloat(h + offst + 4 * i);
        size_t total = size_t(nverts) * size_t(nframes);
        mesh.vertices.resize(total);
        mesh.normals.resize(total);
        for(size_t i = 0; i < total; i++)
        {
            const unsigned char *v = h + offxyz + 8 * i;
            // Stored values 640, 128, -64 become 10, -2, -1: divided by 64, with y mirrored.
            mesh.vertices[i] = vec3{readshort(v) / 64.0f, -readshort(v + 2) / 64.0f, readshort(v + 4) / 64.0f};
            // lng is the angle away from the z axis and lat the angle around it. Bytes 0 and 0
            // give a normal pointing along +z; y is negated below to match the positions.
            float lng = v[6] * float(2 * M_PI / 255), lat = v[7] * float(2 * M_PI / 255);
            mesh.normals[i] = vec3{cosf(lat) * sinf(lng), -(sinf(lat) * sinf(lng)), cosf(lng)};
        }
        newmeshes.push_back(std::move(mesh));
        pos += offend;
    }
    if(!ok)
    {
        printconsole("md3: corrupted header");
        return false;
    }
    numframes = nframes;
    numtags = ntags;
    frames.swap(newframes);
    tags.swap(newtags);
    meshes.swap(newmeshes);
    // One empty slot per tag, so md3link and the walks can index links with any tag below numtags.
    links.assign(size_t(ntags), nullptr);
    loaded = true;
    return true;
}

bool md3part::readfile(const char *path)
{
    if(loaded) return true;
    if(!path) return false;
    int size = 0;
    char *data = readwholefile(path, &size);
    if(!data) return false;
    bool ok = parse(reinterpret_cast<const unsigned char *>(data), size_t(size));
    // parse copies what it keeps, so the bytes can go whether it succeeded or not.
    delete[] data;
    return ok;
}

// Queries of a frame a part does not have use its last one.
static int partframe(const md3part &p, int frame)
{
    // With 10 frames, 12 becomes 9 and -3 becomes 0. The part must have been parsed, as numframes
    // 0 would give -1.
    return frame < 0 ? 0 : frame >= p.numframes ? p.numframes - 1 : frame;
}

// Starts from the box's centre and half its diagonal: corners (0,0,0) and (6,8,0) give (3,4,0) and
// radius 5. Each linked part then moves the centre halfway towards its own, offset by the tag's
// origin, and the largest linked radius is added once, so linked radii of 2 and 1 make 7. Linked
// parts receive the frame already clamped to this part's count.
float md3part::framesphere(int frame, vec3 &centre)
{
    frame = partframe(*this, frame);
    const md3frame &f = frames[size_t(frame)];
    centre = vecmul(vecadd(f.bbmin, f.bbmax), 0.5f);
    float radius = vecdistance(f.bbmax, f.bbmin) / 2, extra = 0;
    for(int t = 0; t < numtags; t++)
    {
        md3part *link = links[size_t(t)];
        if(!link) continue;
        vec3 c;
        float r = link->framesphere(frame, c);
        c = vecadd(c, tags[size_t(frame * numtags + t)].origin);
        centre = vecmul(vecadd(centre, c), 0.5f);
        extra = fmaxf(extra, r);
    }
    return radius + extra;
}

// Adds this box's height to the greatest sum of a linked part's height and its tag's z. A box from
// -6 to 18 with a linked part 20 high at z 16 gives 24 + 36 = 60. The running maximum starts at 0,
// so a part hanging lower does not reduce the result.
float md3part::topheight(int frame)
{
    frame = partframe(*this, frame);
    float e = 0;
    for(int t = 0; t < numtags; t++)
    {
        md3part *link = links[size_t(t)];
        if(link) e = fmaxf(e, link->topheight(frame) + tags[size_t(frame * numtags + t)].origin.z);
    }
    const md3frame &f = frames[size_t(frame)];
    return e + f.bbmax.z - f.bbmin.z;
}

bool md3part::animation(int anim, int seed, float speed, int basetime, animstate &state) const
{
    // n is not checked against NUMANIMS here; md3::draw turns larger values away before any part
    // sees them.
    int n = anim & ANIM_INDEX;
    animrange range = pickanimrange(anims ? &anims[n] : nullptr, seed, speed);
    return animclamp(anim, range, basetime, numframes, state);
}

// Selects axis 0 to 2 or, with which 3, the origin. It interpolates between the two frames of the
// current animation and, while blending, from the same result for the previous animation.
static vec3 tagvalue(const animpose &pose, const md3part &p, int t, int which)
{
    auto at = [&](const animframes &f) {
        const md3tag &a = p.tags[size_t(f.frame1 * p.numtags + t)], &b = p.tags[size_t(f.frame2 * p.numtags + t)];
        const vec3 &u = which < 3 ? a.axes[which] : a.origin, &v = which < 3 ? b.axes[which] : b.origin;
        return veclerp(u, v, f.t);
    };
    vec3 current = at(pose.current);
    if(!pose.blending) return current;
    return veclerp(at(pose.previous), current, pose.blend);
}

void md3part::tagmatrix(const animpose &pose, int t, float matrix[16]) const
{
    for(int column = 0; column < 4; column++)
    {
        vec3 v = tagvalue(pose, *this, t, column);
        matrix[4 * column + 0] = v.x;
        matrix[4 * column + 1] = v.y;
        matrix[4 * column + 2] = v.z;
        // A bottom row of 0, 0, 0, 1 makes the axes directions and the origin a translation.
        matrix[4 * column + 3] = column == 3 ? 1.0f : 0.0f;
    }
}

// Frame 0's corners, triangle by triangle, as 32-byte vertices; a corner
// whose position and texture coordinates equal an earlier vertex's reuses it.
// False (no buffer) when uint16 indices cannot reach every vertex.
static bool buildmeshbuffer(const md3surface &mesh, std::vector<modelvertex> &vertices,
                            std::vector<unsigned short> &indices)
{
    // The caller passes the same vertex vector for mesh after mesh, so the previous contents must
    // go.
    vertices.clear();
    indices.clear();
    // Normals are not part of the key: corners that agree in position and texture coordinates
    // share the normal of the first one met.
    std::map<std::tuple<float, float, float, float, float>, unsigned short> seen;
    for(int32_t v : mesh.triangles)
    {
        // v is below numvertices, so in the frame-major array it selects frame 0.
        const vec3 &p = mesh.vertices[size_t(v)];
        float s = mesh.texcoords[size_t(2 * v)], t = mesh.texcoords[size_t(2 * v + 1)];
        auto key = std::make_tuple(s, t, p.x, p.y, p.z);
        auto found = seen.find(key);
        if(found == seen.end())
        {
            // Only a new vertex can hit the limit; corners that reuse one still pass when the list
            // is full.
            if(vertices.size() >= maxbuffervertices) return false;
            // The size before the push is the new vertex's index. Triangles 0 1 2 and 0 2 3 over
            // four distinct vertices store 4 vertices and the indices 0 1 2 0 2 3.
            found = seen.emplace(key, static_cast<unsigned short>(vertices.size())).first;
            vertices.push_back(modelvertex{p, mesh.normals[size_t(v)], s, t});
        }
        indices.push_back(found->second);
    }
    return true;
}

void md3part::uploadbuffers()
{
    // Set before any work, so a mesh that cannot have a buffer is not tried again on later draws.
    bufferstried = true;
    std::vector<modelvertex> vertices;
    for(md3surface &mesh : meshes)
    {
        if(!buildmeshbuffer(mesh, vertices, mesh.indices))
        {
            // Drops the partly filled list; vertexbuffer stays 0, which sends drawmesh down the
            // immediate path.
            mesh.indices.clear();
            continue;
        }
        glGenBuffersARB(1, &mesh.vertexbuffer);
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, mesh.vertexbuffer);
        // GL copies the data, which is why the vector can be refilled for the next mesh.
        glBufferDataARB(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(vertices.size() * sizeof(modelvertex)), vertices.data(),
                        GL_STATIC_DRAW_ARB);
    }
    // With a buffer left bound, later vertex pointers to client memory would be taken as offsets
    // into it.
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
}

// Does for one vertex or normal what tagvalue does for a tag, so meshes and the parts hung on them
// move in step.
static vec3 posedvalue(const std::vector<vec3> &values, int numvertices, const animpose &pose, int i)
{
    auto at = [&](const animframes &f) {
        return veclerp(values[size_t(f.frame1 * numvertices + i)], values[size_t(f.frame2 * numvertices + i)], f.t);
    };
    vec3 current = at(pose.current);
    if(!pose.blending) return current;
    return veclerp(at(pose.previous), current, pose.blend);
}

void md3part::drawmesh(md3surface &mesh, const animpose &pose, bool single)
{
    loadedtexture *skin = mesh.skin ? mesh.skin : fallbacktexture;
    // A 32-bit skin is taken to carry alpha: fragments at 0.9 or below are discarded and the rest
    // blended.
    bool blend = skin->bpp == 32;
    if(blend)
    {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, 0.9f);
    }
    glBindTexture(GL_TEXTURE_2D, skin->glname);
    if(mesh.mask)
    {
        glActiveTextureARB(GL_TEXTURE1_ARB);
        glBindTexture(GL_TEXTURE_2D, mesh.mask->glname);
        // Unit 0 must be active again, since the next mesh binds its skin without selecting a
        // unit.
        glActiveTextureARB(GL_TEXTURE0_ARB);
    }
    // The buffer holds frame 0 alone, so any animated pose has to take the other branch.
    if(vbosupported && single && mesh.vertexbuffer)
    {
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, mesh.vertexbuffer);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        // While a buffer is bound these pointers are byte offsets: position at 0, normal at 12,
        // texture coordinates at 24 of a 32-byte vertex.
        glVertexPointer(3, GL_FLOAT, sizeof(modelvertex), reinterpret_cast<void *>(0));
        glNormalPointer(GL_FLOAT, sizeof(modelvertex), reinterpret_cast<void *>(12));
        glTexCoordPointer(2, GL_FLOAT, sizeof(modelvertex), reinterpret_cast<void *>(24));
        // The indices are read from client memory, not from a buffer, so mesh.indices must live as
        // long as the vertex buffer is used.
        glDrawElements(GL_TRIANGLES, GLsizei(mesh.indices.size()), GL_UNSIGNED_SHORT, mesh.indices.data());
        extraarrayvertcount += mesh.numvertices;
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
    }
    else
    {
        glBegin(GL_TRIANGLES);
        for(int32_t v : mesh.triangles)
        {
            if(!mesh.texcoords.empty()) glTexCoord2f(mesh.texcoords[size_t(2 * v)], mesh.texcoords[size_t(2 * v + 1)]);
            // Interpolated per triangle corner, so a vertex shared by several triangles is
            // computed again for each of them.
            vec3 n = posedvalue(mesh.normals, mesh.numvertices, pose, v);
            vec3 p = posedvalue(mesh.vertices, mesh.numvertices, pose, v);
            // Normal and texture coordinates are set first because glVertex3f emits the vertex
            // with whatever is current.
            glNormal3f(n.x, n.y, n.z);
            glVertex3f(p.x, p.y, p.z);
        }
        glEnd();
        extravertcount += mesh.numvertices;
    }
    if(blend)
    {
        glDisable(GL_ALPHA_TEST);
        glDisable(GL_BLEND);
    }
}

void md3part::draw(int anim, int seed, float speed, int basetime, animbody *body)
{
    // Returning here, or when there is no state to draw, also skips the parts linked below.
    if(meshes.empty()) return;
    animstate state;
    if(!animation(anim, seed, speed, basetime, state)) return;
    bool single = state.firstframe == 0 && state.framecount == 1;
    if(glready && vbosupported && !bufferstried && single) uploadbuffers();
    bool recorded = body && index < 2;
    // The record is updated before the pose is derived from it. Parts from index 2 on have no
    // record and pass a null body.
    if(recorded) animremember(*body, index, this, state, enginemillis);
    animpose pose = animposeof(recorded ? body : nullptr, index, state, enginemillis);
    if(glready) for(md3surface &mesh : meshes) drawmesh(mesh, pose, single);
    for(int t = 0; t < numtags; t++)
    {
        md3part *link = links[size_t(t)];
        if(!link) continue;
        if(glready)
        {
            float m[16];
            tagmatrix(pose, t, m);
            // The push and pop around each linked part let transforms nest down the chain while
            // the next tag starts again from this part's matrix.
            glPushMatrix();
            glMultMatrixf(m);
        }
        // The linked part chooses its own frame range from the same animation and seed.
        link->draw(anim, seed, speed, basetime, body);
        if(glready) glPopMatrix();
    }
}

// Searches the links depth first. A part reaches itself, so linking a part to itself is refused
// too. The search ends because md3link keeps cycles out.
bool md3part::reaches(const md3part *target) const
{
    if(this == target) return true;
    for(const md3part *link : links) if(link && link->reaches(target)) return true;
    return false;
}

md3::md3(const char *modelname) : loaded(false), name(newstring(modelname)) {}

md3::~md3()
{
    clearparts();
    delete[] name;
}

void md3::clearparts()
{
    for(md3part *p : parts) delete p;
    parts.clear();
}

float md3::framesphere(int frame, vec3 &centre)
{
    // centre is left untouched in this case. Once loaded is set, parts[0] exists.
    if(!loaded) return 0;
    return parts[0]->framesphere(frame, centre);
}

float md3::topheight(int frame)
{
    if(!loaded) return 0;
    return parts[0]->topheight(frame);
}

void md3::draw(int anim, int seed, float speed, int basetime, float x, float y, float z, float yaw, float pitch,
               animbody *body)
{
    if(!loaded || (anim & ANIM_INDEX) >= NUMANIMS) return;
    if(glready)
    {
        glPushMatrix();
        // GL applies these in reverse to the vertices: pitch first, then yaw plus a half turn,
        // then the move to x, y, z.
        glTranslatef(x, y, z);
        glRotatef(yaw + 180, 0, 0, 1);
        glRotatef(pitch, 0, -1, 0);
    }
    parts[0]->draw(anim, seed, speed, basetime, body);
    if(glready) glPopMatrix();
}

// k x (value + offset): the offset only for part 0.
static void scalepart(md3part &p, float k, const vec3 &offset)
{
    // With k 0.25 and a z offset of 4, a z of 20 becomes 6. Normals and tag axes are not passed
    // through this, as they are directions.
    auto apply = [&](vec3 &v) { v = vecmul(vecadd(v, offset), k); };
    for(md3surface &mesh : p.meshes) for(vec3 &v : mesh.vertices) apply(v);
    for(md3frame &f : p.frames)
    {
        apply(f.bbmin);
        apply(f.bbmax);
    }
    // Tag origins must be scaled with the vertices or linked parts would come apart. They also
    // carry part 0's offset on to the parts below it.
    for(md3tag &t : p.tags) apply(t.origin);
}

bool md3::loadfiles()
{
    if(loaded) return true;
    // A failed attempt leaves its parts in the list, so the next one starts by deleting them.
    clearparts();
    formatfixed(md3cfgfolder, "packages/models/%s", name);
    char *fallback = stripfilename(name);
    fixedstring cfg;
    formatfixed(cfg, "packages/models/%s/md3.cfg", name);
    md3cfgtarget = this;
    bool ran = execscriptfile(cfg);
    // Cleared at once, so that the commands refuse to act when used outside a model's script.
    md3cfgtarget = nullptr;
    bool ok = true;
    if(ran)
    {
        ok = !parts.empty();
        // A part that md3load could not read stays in the list and makes the whole model fail
        // here.
        for(md3part *p : parts) if(!p->loaded) ok = false;
    }
    else
    {
        md3part *p = new md3part(0);
        parts.push_back(p);
        fixedstring path;
        formatfixed(path, "packages/models/%s/tris.md3", name);
        nativepath(path);
        // The fallback folder is tried both when the file cannot be read and when its contents are
        // rejected.
        if(!p->readfile(path))
        {
            formatfixed(path, "packages/models/%s/tris.md3", fallback);
            nativepath(path);
            ok = p->readfile(path);
        }
        if(ok)
        {
            loadedtexture *skin = nullptr, *mask = nullptr;
            loadskinandmask(name, fallback, skin, mask, this);
            for(md3surface &mesh : p->meshes)
            {
                mesh.skin = skin;
                mesh.mask = mask;
            }
            // A missing skin is only reported; the model still counts as loaded.
            if(!skin) printconsole("could not load model skin for %s", path);
        }
    }
    delete[] fallback;
    if(!ok) return false;
    // Read after the script has run. A scale of 1 turns 64 file units into 16.
    float k = scale * 0.25f;
    // This changes the stored vertices in place, so it must run once per load; the loaded test at
    // the top prevents a second pass.
    for(md3part *p : parts) scalepart(*p, k, p->index == 0 ? translate : vec3{0, 0, 0});
    loaded = true;
    return true;
}

// Built on the first call after loading and kept in tree. It covers part 0 in frame 0 only, in
// scaled coordinates, and linked parts are not included.
SphereTree *md3::raytree()
{
    if(!tree && loaded)
    {
        std::vector<raytriangle> triangles;
        for(const md3surface &mesh : parts[0]->meshes)
        {
            for(int i = 0; i < mesh.numtriangles; i++)
            {
                const int32_t *t = &mesh.triangles[size_t(3 * i)];
                triangles.push_back(raytriangle{mesh.vertices[size_t(t[0])], mesh.vertices[size_t(t[1])],
                                                mesh.vertices[size_t(t[2])]});
            }
        }
        tree = makeraytree(int(triangles.size()), triangles.data());
    }
    return tree;
}

static vec3 transformpoint(const float m[16], const vec3 &v)
{
    return vec3{m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12], m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13],
                m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14]};
}

// Column-major product a x b, which applies b to a point first. out must not overlap a or b, since
// they are still being read while it is written.
static void multiply(const float a[16], const float b[16], float out[16])
{
    for(int c = 0; c < 4; c++)
    {
        for(int r = 0; r < 4; r++)
        {
            float sum = 0;
            for(int k = 0; k < 4; k++) sum += a[4 * k + r] * b[4 * c + k];
            out[4 * c + r] = sum;
        }
    }
}

static void collect(const md3part &p, int frame, const float m[16], std::vector<vec3> &out)
{
    // The clamp applies to this part alone: linked parts get the original frame and clamp it to
    // their own count.
    int f = partframe(p, frame);
    for(const md3surface &mesh : p.meshes)
    {
        for(int i = 0; i < mesh.numvertices; i++)
            out.push_back(transformpoint(m, mesh.vertices[size_t(f * mesh.numvertices + i)]));
    }
    // Both frames equal f and blending is off, so tagmatrix returns the tag exactly as stored for
    // f.
    animpose pose = {{f, f, 0}, {f, f, 0}, 1, false};
    for(int t = 0; t < p.numtags; t++)
    {
        if(!p.links[size_t(t)]) continue;
        float tag[16], next[16];
        p.tagmatrix(pose, t, tag);
        // The tag goes on the right: a linked vertex is moved by its tag first, then by the
        // matrices of the parts above.
        multiply(m, tag, next);
        collect(*p.links[size_t(t)], frame, next, out);
    }
}

void md3::assembledvertices(int frame, std::vector<vec3> &out) const
{
    out.clear();
    if(!loaded) return;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    collect(*parts[0], frame, identity, out);
}

void md3load(const char *file)
{
    md3 *m = md3cfgtarget;
    if(!m)
    {
        printconsole("not loading an md3");
        return;
    }
    // The position in the list becomes the number that md3link refers to, starting at 0.
    md3part *p = new md3part(int(m->parts.size()));
    // Added before reading, so a failed file still uses up its number and later links keep their
    // meaning.
    m->parts.push_back(p);
    fixedstring path;
    formatfixed(path, "%s/%s", md3cfgfolder, file);
    nativepath(path);
    if(!p->readfile(path)) printconsole("could not load %s", path);
}
COMMAND(md3load, "s");

void md3skin(const char *meshname, const char *skinfile, const char *maskfile)
{
    md3 *m = md3cfgtarget;
    if(!m || m->parts.empty())
    {
        printconsole("not loading an md3");
        return;
    }
    fixedstring path;
    for(md3surface &mesh : m->parts.back()->meshes)
    {
        // Surfaces sharing the name all get the skin; if none matches, nothing is changed or
        // printed.
        if(strcmp(mesh.name, meshname)) continue;
        formatfixed(path, "%s/%s", md3cfgfolder, skinfile);
        mesh.skin = modeltexturelookup(path);
        // An empty mask name leaves the mesh's mask as it is. A given one also marks the whole
        // model as masked.
        if(*maskfile)
        {
            formatfixed(path, "%s/%s", md3cfgfolder, maskfile);
            mesh.mask = modeltexturelookup(path);
            m->masked = true;
        }
    }
}
COMMAND(md3skin, "sss");

void md3anim(const char *name, int *first, int *count, const char *speed)
{
    md3 *m = md3cfgtarget;
    if(!m || m->parts.empty())
    {
        printconsole("not loading an md3");
        return;
    }
    int n = animationbyname(name);
    if(n < 0)
    {
        printconsole("could not find animation %s", name);
        return;
    }
    // an empty speed, and one that is not above 0, plays at the caller's speed
    float rate = *speed ? scriptfloat(speed) : 100;
    // Written as a negated comparison so that NaN is caught as well.
    if(!(rate > 0) || !std::isfinite(rate)) rate = 100;
    md3part *p = m->parts.back();
    // With 40 frames, first 30 and count 10 is accepted and count 11 refused. The sum is 64-bit so
    // that large arguments cannot wrap round. A part that failed to load has 0 frames, so no range
    // is accepted for it.
    if(*first >= 0 && *first < p->numframes && *count > 0 && int64_t(*first) + *count <= p->numframes)
    {
        if(!p->anims) p->anims = new growarray<animrange>[NUMANIMS];
        // Repeating an animation name adds a further range to its list instead of replacing the
        // earlier one.
        p->anims[n].add(animrange{*first, *count, rate});
    }
    else printconsole("invalid frame %d, range %d in %s md3", *first, *count, m->name);
}
COMMAND(md3anim, "siis");

// A link that would make a part its own ancestor is refused: drawing and the
// sphere and height queries follow links and would never end.
void md3link(const char *parent, const char *child, const char *tagname)
{
    md3 *m = md3cfgtarget;
    if(!m)
    {
        printconsole("not loading an md3");
        return;
    }
    int a = scriptinteger(parent), b = scriptinteger(child);
    int parts = int(m->parts.size());
    // The larger number must be below the part count and the smaller not negative, which covers
    // both in one test.
    if((a > b ? a : b) >= parts || (a < b ? a : b) < 0)
    {
        printconsole("no models loaded to link");
        return;
    }
    md3part *from = m->parts[size_t(a)], *to = m->parts[size_t(b)];
    // The first numtags entries are frame 0's tags, so t is also the slot in links.
    for(int t = 0; t < from->numtags; t++)
    {
        if(strcmp(from->tags[size_t(t)].name, tagname)) continue;
        // Leaving the loop leads to the same message as a tag name that was not found.
        if(to->reaches(from)) break;
        // Replaces whatever was hung at this tag before; the part itself stays in the model's
        // list.
        from->links[size_t(t)] = to;
        return;
    }
    printconsole("could not link model %s", m->name);
}
COMMAND(md3link, "sss");
