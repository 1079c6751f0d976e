// The passes that draw the world's vertex arrays: the main geometry pass
// over the visible list with its occlusion queries (depth pre-pass or not),
// one level of an array with its batches and generated texture coordinates,
// the edit-mode outline, the sky faces and the world part of the water
// reflection and refraction passes.
#include "engine/render/worldrender.h"

#include <cstring>

#include "command.h"
#include "console.h"
#include "engine/render/glext.h"
#include "engine/render/render.h"
#include "engine/world/mapfile.h"

// Draws the world's vertex arrays while tracking GL state, so that unchanged bindings, shaders and
// write masks are not sent again. drawgeometrypass walks the visible list once or, with zpass,
// twice: the first walk fills depth and issues occlusion queries, the second reads them and draws
// the textured surfaces. Both walks go through drawarray, as do the water passes. The outline, the
// sky and the water passes reuse the occlusion states left on the arrays, so they depend on that
// pass having run. Each pass pushes a matrix and resets the block cache before its first array.
VARIABLE(outline, 0, 0, 1);

// drawgeometrypass zeroes the first two at its start; the other two are left to add up across
// passes.
int drawntricount = 0, drawnvertcount = 0, drawcallcount = 0, extraarrayvertcount = 0;
unsigned int worldtexturebinds = 0;

namespace
{
    // The block whose translation is in the current modelview matrix. Block origins are multiples
    // of maxarrayblock, so -1 cannot match one and forces the matrix to be set.
    ivec3 blockcache = {-1, -1, -1};

    void bindworldtexture(GLuint name)
    {
        glBindTexture(GL_TEXTURE_2D, name);
        worldtexturebinds++;
    }

    // The camera of the view, in world units.
    vec3 cameraposition()
    {
        if(viewcamera) return viewcamera->position;
        return localplayer ? localplayer->position : vec3{0, 0, 0};
    }

    // Clears the low bits of the origin, which needs maxarrayblock to be a power of two. If it
    // were 1024, an origin of 1500 would give block 1024. Arrays in the same block share one
    // matrix.
    ivec3 blockof(const vertexarray &va)
    {
        return ivec3{va.origin.x & ~(maxarrayblock - 1), va.origin.y & ~(maxarrayblock - 1),
                     va.origin.z & ~(maxarrayblock - 1)};
    }

    // Compares with the recorded state and skips the GL call when nothing changes. A direct
    // glDepthMask during a pass would leave the record wrong and later changes would be lost.
    void setdepthwrites(renderstate &rs, bool on)
    {
        if(rs.depthwrites == on) return;
        glDepthMask(on ? GL_TRUE : GL_FALSE);
        rs.depthwrites = on;
    }

    void setcolourwrites(renderstate &rs, bool on)
    {
        if(rs.colourwrites == on) return;
        GLboolean m = on ? GL_TRUE : GL_FALSE;
        glColorMask(m, m, m, m);
        rs.colourwrites = on;
    }

    void useshader(renderstate &rs, shaderdef *s)
    {
        if(rs.shader == s) return;
        rs.shader = s;
        if(shaderpath) bindshader(s);
    }

    size_t vertexstride() { return floatvtx ? sizeof(floatvertex) : sizeof(worldvertex); }

    const char *vertexbase(const vertexarray &va) { return static_cast<const char *>(va.vertices); }

    // Whether lightmap id has a direction part at id + 1: the reserved ids
    // come in pairs, a page in a pair when it is a pair's colour part.
    bool normalmappedlightmap(int id)
    {
        return id < reservedlightmaps || (lightmappages.inrange(id - reservedlightmaps) &&
                                          lightmappages[id - reservedlightmaps].type == 1);
    }

    // For faces along x, y and z, the two coordinates that s and t are generated from. The
    // tangents point along the s coordinate and the binormals along rising t, which is why the
    // binormals of the side faces point down.
    const int texgenaxes[3][2] = {{1, 2}, {0, 2}, {0, 1}};
    const float tangents[3][4] = {{0, 1, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
    const float binormals[3][4] = {{0, 0, -1, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}};

    // Uploads a shader parameter unless the same four values are already in place. The record
    // keeps a pointer to the parameter and not a copy, so the parameter must outlive the render
    // state.
    void uploadparam(renderstate &rs, const progparam &p)
    {
        if(p.index < 0 || p.index >= maxshaderparams || p.type < 0 || p.type > 1) return;
        const progparam *&held = p.type == 0 ? rs.vertexparams[p.index] : rs.pixelparams[p.index];
        if(!held || memcmp(held->values, p.values, sizeof(p.values)) != 0)
        {
            // Parameters start at 10, clear of the low-numbered ones that drawarray and
            // setupgeometrytexturing set themselves.
            glProgramEnvParameter4fvARB(p.type == 0 ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB,
                                        GLuint(10 + p.index), p.values);
        }
        held = &p;
    }
}

// To be called after the pass has pushed its matrix, since the next setarraytranslate then pops
// and pushes again.
void resetblockcache()
{
    blockcache = ivec3{-1, -1, -1};
}

// Replaces the block matrix when the array lies in another block. The pop brings back the matrix
// of the pass, so exactly one push has to be outstanding.
void setarraytranslate(const vertexarray &va)
{
    ivec3 b = blockof(va);
    if(b == blockcache) return;
    blockcache = b;
    glPopMatrix();
    glPushMatrix();
    glTranslatef(float(b.x), float(b.y), float(b.z));
    // Vertices are stored in half units relative to their block: a coordinate of 3 in a block at
    // 1024 ends up at 1025.5.
    glScalef(0.5f, 0.5f, 0.5f);
}

void bindarrayvertices(const vertexarray &va)
{
    // An array built before GL was set up keeps its vertices in memory.
    if(vbosupported) glBindBufferARB(GL_ARRAY_BUFFER_ARB, va.buffer);
    glVertexPointer(3, floatvtx ? GL_FLOAT : GL_SHORT, GLsizei(vertexstride()), vertexbase(va));
}

// Draws one level of an array, either as depth alone or fully textured. Batches follow one another
// in the index list, so the loop must consume them in their stored order. Depth writes are turned
// on in both cases, because an earlier query box may have left them off.
void drawarray(renderstate &rs, const vertexarray &va, const geometrylod &level, bool zfill)
{
    setarraytranslate(va);
    bindarrayvertices(va);
    setdepthwrites(rs, true);
    if(zfill)
    {
        useshader(rs, colourlessshader);
        setcolourwrites(rs, false);
        // Two triangles make one quad of four indices, so 6 triangles are 3 quads or 12 indices.
        glDrawElements(GL_QUADS, level.tris * 2, GL_UNSIGNED_SHORT, level.quadindices);
        drawcallcount++;
        extraarrayvertcount += level.tris * 2;
        return;
    }
    ivec3 block = blockof(va);
    if(refractionheight != 0) setwaterclipparam(0.5f, refractionheight - block.z);
    setcolourwrites(rs, true);
    GLsizei stride = GLsizei(vertexstride());
    if(shaderpath)
    {
        // Position is followed by the two shorts of the lightmap coordinate and then three bytes
        // sent as colour: 12 + 4 = 16 for floats, 6 + 4 = 10 for shorts.
        glColorPointer(3, GL_UNSIGNED_BYTE, stride, vertexbase(va) + (floatvtx ? 16 : 10));
        vec3 c = cameraposition();
        // The camera is given in the same doubled, block-relative units as the vertices, so the
        // program can subtract them directly.
        glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 4, 2 * (c.x - block.x), 2 * (c.y - block.y),
                                   2 * (c.z - block.z), 1);
    }
    glClientActiveTextureARB(GL_TEXTURE1_ARB);
    glTexCoordPointer(2, GL_SHORT, stride, vertexbase(va) + (floatvtx ? 12 : 6));
    glClientActiveTextureARB(GL_TEXTURE0_ARB);

    const unsigned short *indices = level.quadindices;
    // These start empty for each array, so its first batch binds its textures whatever the
    // previous array left bound.
    texslot *lastslot = nullptr;
    int lastlightmap = -1, lastaxis = -1, lastwidth = -1, lastheight = -1;
    shaderdef *lastshader = nullptr;
    for(int b = 0; b < level.batchcount; b++)
    {
        const texturebatch &batch = level.batches[b];
        texslot &slot = fetchtextureslot(batch.slot, true);
        shaderdef *shader = slot.shader ? slot.shader : baseshader;
        loadedtexture *texture = slotimagetexture(slot, 0);
        int lightmap = int(lightmaptexture(batch.lightmap));
        // A changed shader type matters even when the lightmap stays the same: unit 2 holds the
        // direction page for type 1 but an ordinary slot image for other types.
        if(lightmap != lastlightmap || !lastslot || (shader && lastshader && shader->type != lastshader->type))
        {
            if(lightmap != lastlightmap)
            {
                glActiveTextureARB(GL_TEXTURE1_ARB);
                bindworldtexture(GLuint(lightmap));
                lastlightmap = lightmap;
            }
            if(shaderpath && shader && shader->type == 1 && normalmappedlightmap(batch.lightmap))
            {
                glActiveTextureARB(GL_TEXTURE2_ARB);
                bindworldtexture(lightmaptexture(batch.lightmap + 1));
            }
            glActiveTextureARB(GL_TEXTURE0_ARB);
        }
        if(&slot != lastslot)
        {
            bindworldtexture(texture->glname);
            lastslot = &slot;
            lastshader = shader;
            useshader(rs, shader);
            if(shaderpath)
            {
                // Type 1 leaves unit 2 to the direction lightmap, so its slot images begin at unit
                // 3.
                int unit = shader && shader->type == 1 ? 3 : 2;
                for(int i = 1; i < slot.images.length() && unit < 8; i++)
                {
                    const slotimage &image = slot.images[i];
                    if(image.type == IMAGE_PRIMARY || image.combinedinto >= 0) continue;
                    glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit++));
                    bindworldtexture(slotimagetexture(slot, i)->glname);
                }
                for(const progparam &p : slot.overrides) uploadparam(rs, p);
                if(shader)
                {
                    for(const progparam &p : shader->defaults)
                    {
                        bool overridden = false;
                        for(const progparam &o : slot.overrides)
                        {
                            overridden = overridden || (o.type == p.type && o.index == p.index);
                        }
                        // The slot's own value was uploaded just before, and sending the default
                        // for the same type and index would overwrite it.
                        if(!overridden) uploadparam(rs, p);
                    }
                }
                glActiveTextureARB(GL_TEXTURE0_ARB);
            }
        }
        // A batch is split by face axis, with the indices of the three parts back to back. The
        // pointer advances by what was drawn, and an empty part takes up no space.
        for(int a = 0; a < 3; a++)
        {
            int n = batch.counts[a];
            if(!n) continue;
            if(a != lastaxis || texture->width != lastwidth || texture->height != lastheight)
            {
                float s[4] = {0, 0, 0, 0}, t[4] = {0, 0, 0, 0};
                // The divisor of 2 makes up for the half units. A texture 64 wide moves s by 8 /
                // 128 = 0.0625 per half unit, so it repeats every 8 world units. On side faces t
                // is negated and falls with height.
                s[texgenaxes[a][0]] = 8.0f / (2 * texture->width);
                t[texgenaxes[a][1]] = (a == 2 ? 8.0f : -8.0f) / (2 * texture->height);
                if(shaderpath)
                {
                    glProgramEnvParameter4fvARB(GL_VERTEX_PROGRAM_ARB, 0, s);
                    glProgramEnvParameter4fvARB(GL_VERTEX_PROGRAM_ARB, 1, t);
                }
                else
                {
                    glTexGenfv(GL_S, GL_OBJECT_PLANE, s);
                    glTexGenfv(GL_T, GL_OBJECT_PLANE, t);
                    if(nvidia_texgen_bug)
                    {
                        glDisable(GL_TEXTURE_GEN_S);
                        glDisable(GL_TEXTURE_GEN_T);
                        glEnable(GL_TEXTURE_GEN_S);
                        glEnable(GL_TEXTURE_GEN_T);
                    }
                }
                // The planes depend just on the axis and the texture size, so textures of equal
                // size share them.
                lastaxis = a;
                lastwidth = texture->width;
                lastheight = texture->height;
            }
            if(shaderpath && shader && shader->type > 0)
            {
                glProgramEnvParameter4fvARB(GL_VERTEX_PROGRAM_ARB, 2, tangents[a]);
                glProgramEnvParameter4fvARB(GL_VERTEX_PROGRAM_ARB, 3, binormals[a]);
            }
            glDrawElements(GL_QUADS, n, GL_UNSIGNED_SHORT, indices);
            indices += n;
            drawcallcount++;
        }
    }
    // Counted after the depth-only return, so a pre-pass does not count triangles twice.
    drawntricount += level.tris;
    drawnvertcount += va.vertcount;
}

// The active texture unit multiplies what came before it by its texture.
static void modulatewithprevious()
{
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_PREVIOUS_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB_ARB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB_ARB, GL_SRC_COLOR);
}

// Prepares unit 0 for the slot texture, unit 1 for the lightmap and, with programs, units 2 to 7
// for further images. Expects unit 0 to be active on entry and leaves it active.
// cleanupgeometrytexturing is its counterpart.
void setupgeometrytexturing()
{
    if(shaderpath) glEnableClientState(GL_COLOR_ARRAY);
    modulatewithprevious();
    glActiveTextureARB(GL_TEXTURE1_ARB);
    glClientActiveTextureARB(GL_TEXTURE1_ARB);
    glEnable(GL_TEXTURE_2D);
    modulatewithprevious();
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    // Lightmap coordinates are shorts, so the texture matrix brings 32767 down to 1.
    glScalef(1.0f / 32767, 1.0f / 32767, 1);
    glMatrixMode(GL_MODELVIEW);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glClientActiveTextureARB(GL_TEXTURE0_ARB);
    if(shaderpath)
    {
        for(int u = 2; u < 8; u++)
        {
            glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + u));
            glEnable(GL_TEXTURE_2D);
        }
        glActiveTextureARB(GL_TEXTURE0_ARB);
        float a = worldheader.ambient / 255.0f;
        glProgramEnvParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 5, a, a, a, 0);
    }
    glColor4f(1, 1, 1, 1);
}

// Also turns off the vertex array, which the passes enable themselves before calling
// setupgeometrytexturing.
void cleanupgeometrytexturing()
{
    if(vbosupported) glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glDisableClientState(GL_VERTEX_ARRAY);
    if(shaderpath)
    {
        glDisableClientState(GL_COLOR_ARRAY);
        for(int u = 2; u < 8; u++)
        {
            glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + u));
            glDisable(GL_TEXTURE_2D);
        }
    }
    glActiveTextureARB(GL_TEXTURE1_ARB);
    glClientActiveTextureARB(GL_TEXTURE1_ARB);
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glClientActiveTextureARB(GL_TEXTURE0_ARB);
}

// The faces of the box [origin, origin + size] that face the point.
void drawqueryboxfaces(const int origin[3], const int size[3], const float point[3])
{
    glBegin(GL_QUADS);
    for(int i = 0; i < 6; i++)
    {
        int a = i / 2;
        // Even faces lie on the low side of their axis and odd ones on the high side. For a box
        // from 0 to 16 and a point at 20, the low face is skipped and the high one drawn. A point
        // inside the box gets no faces.
        if(!(i & 1) && point[a] > origin[a]) continue;
        if((i & 1) && point[a] < origin[a] + size[a]) continue;
        for(int k = 0; k < 4; k++)
        {
            // A corner coordinate is either 0 or 8, and 8 stands for the far side, so the table
            // fits a box of any size.
            const int *c = cornercoords[facecorners[i][k]];
            glVertex3f(float(origin[0] + (c[0] == 8 ? size[0] : 0)), float(origin[1] + (c[1] == 8 ? size[1] : 0)),
                       float(origin[2] + (c[2] == 8 ? size[2] : 0)));
        }
        extravertcount += 4;
    }
    glEnd();
}

// Draws an array's bounding box in place of its geometry, with colour and depth writes off, so
// just the query sees it.
void drawarrayquery(renderstate &rs, occlusionslot &slot, const vertexarray &va)
{
    setarraytranslate(va);
    useshader(rs, colourlessshader);
    setcolourwrites(rs, false);
    setdepthwrites(rs, false);
    ivec3 block = blockof(va);
    vec3 c = cameraposition();
    int origin[3], size[3];
    float point[3];
    for(int a = 0; a < 3; a++)
    {
        // Box and camera are doubled because the block matrix halves them: an array at 1040 in
        // block 1024 starts at 32.
        origin[a] = 2 * (va.origin[a] - block[a]);
        size[a] = 2 * va.size;
        point[a] = 2 * (c[a] - block[a]);
    }
    glBeginQueryARB(GL_SAMPLES_PASSED_ARB, slot.name);
    drawqueryboxfaces(origin, size, point);
    glEndQueryARB(GL_SAMPLES_PASSED_ARB);
}

namespace
{
    const geometrylod &drawnlevel(const vertexarray &va) { return va.uselod ? va.lod : va.full; }

    // Without a depth pre-pass, arrays within oqdist are drawn without a query; with one, distance
    // does not matter.
    bool queriesapply(const vertexarray &va)
    {
        return querysupported && oqfrags && (zpass || va.distance > oqdist);
    }

    // A null query is allowed: the array is then drawn without being counted.
    void drawwithquery(renderstate &rs, vertexarray &va, const geometrylod &level, bool zfill)
    {
        occlusionslot *q = va.query;
        if(q) glBeginQueryARB(GL_SAMPLES_PASSED_ARB, q->name);
        drawarray(rs, va, level, zfill);
        if(q) glEndQueryARB(GL_SAMPLES_PASSED_ARB);
    }

    // The first walk's decision for one array.
    void firstwalkstep(renderstate &rs, vertexarray &va, const geometrylod &level)
    {
        // From inside the array no box face would be drawn and the query would find nothing, so
        // the array is simply taken as visible.
        if(!queriesapply(va) || insidearray(va, cameraposition()))
        {
            va.occluded = 0;
            va.query = nullptr;
            drawarray(rs, va, level, zpass != 0);
            return;
        }
        if(!zpass)
        {
            // Without a pre-pass the answer comes from a query issued earlier. The owner check
            // guards against a query slot that has since gone to another array. One hidden result
            // gives state 1, the next one 2, and a visible one returns to 0.
            if(va.query && va.query->owner == &va)
            {
                if(queryhidden(*va.query, false)) va.occluded = va.occluded < 2 ? va.occluded + 1 : 2;
                else va.occluded = 0;
            }
        }
        else
        {
            vertexarray *p = va.parent;
            // While the parent's own answer is pending, a child query would be wasted. A child
            // last seen as visible still fills depth, and the others get state 3, which leaves the
            // decision to the second walk.
            if(p && (p->occluded == 3 ||
                     (p->occluded >= 2 && p->query && p->query->owner == p && p->query->fragments < 0)))
            {
                va.query = nullptr;
                if(va.occluded == 0) drawarray(rs, va, level, true);
                else va.occluded = 3;
                return;
            }
        }
        // A hidden array is tested with its cheap box, which lets it come back into view without
        // its geometry being drawn.
        if(va.occluded != 0)
        {
            va.query = takequeryslot(&va);
            if(va.query) drawarrayquery(rs, *va.query, va);
            return;
        }
        va.query = takequeryslot(&va);
        drawwithquery(rs, va, level, zpass != 0);
    }

    // Settles an array after the depth pre-pass and draws it if visible. It relies on the parent's
    // outcome, so parents have to come before their children in the visible list.
    void secondwalkstep(renderstate &rs, vertexarray &va, const geometrylod &level)
    {
        vertexarray *p = va.parent;
        if(p && p->occluded > 1 && (!p->query || p->query->fragments >= 0))
        {
            va.occluded = 2;
            va.query = nullptr;
            return;
        }
        if(!va.query)
        {
            // The parent turned out not to be hidden, so an array that was put off is drawn now.
            // It was absent from the pre-pass and writes its own depth here.
            if(va.occluded == 3) va.occluded = 0;
            if(va.occluded == 0) drawarray(rs, va, level, false);
            return;
        }
        if(queryhidden(*va.query, false)) va.occluded = va.occluded < 2 ? va.occluded + 1 : 2;
        else va.occluded = 0;
        if(va.occluded == 0) drawarray(rs, va, level, false);
    }
}

void drawgeometrypass()
{
    glEnableClientState(GL_VERTEX_ARRAY);
    // With a pre-pass, texturing is set up only before the second walk, as the first one draws
    // depth alone.
    if(!zpass) setupgeometrytexturing();
    flipqueryframes();
    drawntricount = drawnvertcount = 0;
    glPushMatrix();
    resetblockcache();
    renderstate rs;
    for(vertexarray *va = visiblearrays; va; va = va->nextvisible)
    {
        const geometrylod &level = drawnlevel(*va);
        if(!level.batchcount) continue;
        firstwalkstep(rs, *va, level);
    }
    setcolourwrites(rs, true);
    setdepthwrites(rs, true);
    if(!zpass)
    {
        glPopMatrix();
        cleanupgeometrytexturing();
        return;
    }
    setupgeometrytexturing();
    // The pre-pass already holds the depth of these same surfaces, so a strict test would reject
    // them.
    glDepthFunc(GL_LEQUAL);
    for(vertexarray *va = visiblearrays; va; va = va->nextvisible)
    {
        const geometrylod &level = drawnlevel(*va);
        if(!level.batchcount) continue;
        secondwalkstep(rs, *va, level);
    }
    glDepthFunc(GL_LESS);
    glPopMatrix();
    cleanupgeometrytexturing();
}

// Draws the quads of the visible arrays as black lines over their surfaces. It uses the same level
// of detail as the main pass, so the lines lie at matching depths and pass the less-or-equal test.
void drawgeometryoutline()
{
    if(!editactive || !outline) return;
    bindshader(untexturedshader);
    glDisable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glPushMatrix();
    glDepthFunc(GL_LEQUAL);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glColor3f(0, 0, 0);
    resetblockcache();
    for(vertexarray *va = visiblearrays; va; va = va->nextvisible)
    {
        const geometrylod &level = drawnlevel(*va);
        if(!level.batchcount || va->occluded != 0) continue;
        setarraytranslate(*va);
        bindarrayvertices(*va);
        glDrawElements(GL_QUADS, level.tris * 2, GL_UNSIGNED_SHORT, level.quadindices);
        drawcallcount++;
        extraarrayvertcount += level.tris * 2;
    }
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDepthFunc(GL_LESS);
    glPopMatrix();
    if(vbosupported) glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glDisableClientState(GL_VERTEX_ARRAY);
    glEnable(GL_TEXTURE_2D);
    bindshader(baseshader);
}

namespace
{
    // Border sky indices come first and explicit ones after them. With 8 border and 4 explicit
    // indices, the full draw takes 12 from the start and the explicit draw takes 4 from offset 8.
    void drawskyindices(const vertexarray &va, bool explicitonly)
    {
        const geometrylod &l = va.full;
        int count = explicitonly ? l.explicitskycount : l.borderskycount + l.explicitskycount;
        if(count <= 0) return;
        setarraytranslate(va);
        bindarrayvertices(va);
        glDrawElements(GL_QUADS, count, GL_UNSIGNED_SHORT, l.skyindices + (explicitonly ? l.borderskycount : 0));
        drawcallcount++;
        extravertcount += count;
    }

    // An array that fails a test is dropped with its whole subtree. That holds for the height test
    // as long as children lie within their parent's box: nothing of it then rises above the water.
    void drawmirroredsky(growarray<vertexarray *> &list, float h)
    {
        for(vertexarray *va : list)
        {
            if(va->frustum == 0 && va->occluded >= 2) continue;
            if(h >= va->origin.z + va->size) continue;
            if(boxvisibility(va->origin, va->size) == 3) continue;
            drawskyindices(*va, false);
            if(!va->children.empty()) drawmirroredsky(va->children, h);
        }
    }
}

void drawskyarrays(bool explicitonly, float height, int screenwidth, int screenheight)
{
    glEnableClientState(GL_VERTEX_ARRAY);
    glPushMatrix();
    resetblockcache();
    // A height of 0 stands for the normal view. For a reflection the walk begins at the root
    // arrays, since the mirrored view can see arrays that are not on the visible list.
    if(height == 0)
    {
        for(vertexarray *va = visiblearrays; va; va = va->nextvisible)
        {
            if(va->occluded < 2) drawskyindices(*va, explicitonly);
        }
    }
    else
    {
        setupmirroredfrustum(screenwidth, screenheight, height);
        drawmirroredsky(rootarrays, height);
        restorefrustum();
    }
    glPopMatrix();
    if(vbosupported) glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// The mirrored walk of a reflection at height h over a list and its
// subtrees, in walk order. The skips by frustum field and occlusion state are
// those of the normal view: an array hidden from the camera is still
// reflected when it lay outside the normal view.
void collectmirroredarrays(growarray<vertexarray *> &list, float h, bool below, const vec3 &camera,
                           growarray<vertexarray *> &drawn)
{
    for(vertexarray *va : list)
    {
        // An array without batches skips the tests, but its children are still visited. In an
        // array with batches, a failed test drops the children too.
        if(va->full.batchcount)
        {
            if(va->frustum == 2) continue;
            if(!below && h >= va->origin.z + va->size) continue;
            if(below && h < va->origin.z) continue;
            if(boxvisibility(va->origin, va->size) >= 2) continue;
            if(arraydistance(*va, camera) > reflectdist) continue;
            if(va->frustum == 0 && va->occluded >= 2) continue;
            // With an occlusion state of 1 an array in full view is not drawn itself, yet its
            // children are still considered.
            if(va->frustum != 0 || va->occluded == 0) drawn.add(va);
        }
        if(!va->children.empty()) collectmirroredarrays(va->children, h, below, camera, drawn);
    }
}

void drawmirroredarrays(renderstate &rs, growarray<vertexarray *> &list, float h, bool below)
{
    growarray<vertexarray *> drawn;
    collectmirroredarrays(list, h, below, cameraposition(), drawn);
    for(vertexarray *va : drawn) drawarray(rs, *va, va->full, false);
}

// Whether the world pass of a water pass at height h draws the array when
// the walk goes over the visible list (every case but a reflection seen from
// above, which walks the mirrored frustum).
bool drawninwaterpass(const vertexarray &va, float h, bool refract, bool cameraabove, const vec3 &camera)
{
    if(!va.full.batchcount || va.frustum == 2 || va.occluded != 0) return false;
    if(refract && cameraabove)
    {
        // From above, refraction shows what lies below the surface; the other cases need what
        // rises above it. At height 100 an array from 64 to 96 serves refraction alone, while one
        // from 96 to 128 crosses the surface and serves both.
        if(va.origin.z > h) return false;
    }
    else if(va.origin.z + va.size <= h) return false;
    return arraydistance(va, camera) <= reflectdist;
}

// Draws the world for one water texture at height h, at full detail and without new queries. A
// reflection seen from above uses the mirrored frustum, which is restored before returning; the
// other cases filter the visible list.
void drawreflectionpass(float h, bool refract)
{
    if(!glready) return;
    glEnableClientState(GL_VERTEX_ARRAY);
    setupgeometrytexturing();
    glPushMatrix();
    resetblockcache();
    renderstate rs;
    vec3 camera = cameraposition();
    bool above = camera.z >= h;
    if(!refract && above)
    {
        setupmirroredfrustum(screenwidth, screenheight, h);
        drawmirroredarrays(rs, rootarrays, h, false);
        restorefrustum();
    }
    else
    {
        for(vertexarray *va = visiblearrays; va; va = va->nextvisible)
        {
            if(drawninwaterpass(*va, h, refract, above, camera)) drawarray(rs, *va, va->full, false);
        }
    }
    if(!rs.colourwrites) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if(!rs.depthwrites) glDepthMask(GL_TRUE);
    glPopMatrix();
    cleanupgeometrytexturing();
}
