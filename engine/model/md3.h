// md3 models: one or more MD3 parts (legs, torso, head, weapon) assembled by
// "packages/models/NAME/md3.cfg" and linked at tags, or a single
// "packages/models/NAME/tris.md3" with the folder's skin.
#ifndef MORVELT_MD3_H
#define MORVELT_MD3_H

#include <cstdint>
#include <vector>

#include "engine/model/model.h"
#include "engine/model/raytree.h"

// A frame's box, 56 bytes in the file: minimum and maximum corner, local
// origin, radius, name (only the corners are used).
struct md3frame
{
    vec3 bbmin, bbmax;
};

// A tag: an attachment frame per model frame. The origin's y is negated like
// every position; the axes are mirrored the same way (a -y mirror on both
// sides of the rotation) so that a linked part is rotated as it was built.
struct md3tag
{
    char name[64];
    vec3 origin;
    vec3 axes[3];
};

struct md3surface
{
    char name[64];
    std::vector<int32_t> triangles;     // three vertex indices each, all below numvertices
    std::vector<vec3> vertices;         // numvertices per frame, frame-major
    std::vector<vec3> normals;
    std::vector<float> texcoords;       // s, t per vertex
    int numtriangles;
    int numvertices;
    loadedtexture *skin;
    loadedtexture *mask;
    unsigned int vertexbuffer;
    std::vector<unsigned short> indices;
};

struct md3part
{
    int index;                          // position in the model's part list
    std::vector<md3surface> meshes;
    growarray<animrange> *anims;        // NUMANIMS lists once md3anim has run, else null
    std::vector<md3part *> links;       // the part hung at each tag, or null
    std::vector<md3frame> frames;
    std::vector<md3tag> tags;           // tag t of frame f at f x numtags + t
    int numframes;
    int numtags;
    bool loaded;
    bool bufferstried;                  // the meshes' buffers were built (or could not be) once

    explicit md3part(int position);
    ~md3part();
    md3part(const md3part &) = delete;
    md3part &operator=(const md3part &) = delete;

    // Takes the file's bytes when every count, offset and index in them is
    // sound; prints "md3: corrupted header" and leaves the part unread otherwise.
    bool parse(const unsigned char *data, size_t size);
    // True at once when loaded; false without a message for a null path or a
    // file that cannot be read.
    bool readfile(const char *path);
    float framesphere(int frame, vec3 &centre);
    float topheight(int frame);
    // The part in its range (the body's record for parts 0 and 1), then the
    // linked parts at their tags; without a GL context only the records change.
    void draw(int anim, int seed, float speed, int basetime, animbody *body);
    // The state this part draws; false when it draws nothing.
    bool animation(int anim, int seed, float speed, int basetime, animstate &state) const;
    // Tag t interpolated in a pose, as a 4 x 4 column-major matrix whose
    // columns are the three axes and the origin.
    void tagmatrix(const animpose &pose, int t, float matrix[16]) const;
    // Builds and uploads every mesh's frame-0 buffer (first single-frame draw).
    void uploadbuffers();
    // One mesh in a pose: from its buffer when single is set and it has one.
    void drawmesh(md3surface &mesh, const animpose &pose, bool single);
    // Would linking child here make a part its own ancestor?
    bool reaches(const md3part *target) const;
};

struct md3 : model
{
    std::vector<md3part *> parts;
    bool loaded;
    char *name;

    explicit md3(const char *modelname);
    ~md3() override;

    float framesphere(int frame, vec3 &centre) override;
    void draw(int anim, int seed, float speed, int basetime, float x, float y, float z, float yaw, float pitch,
              animbody *body) override;
    void bindskin(int textureslot) override { (void)textureslot; }
    bool loadfiles() override;
    const char *modelname() const override { return name; }
    SphereTree *raytree() override;
    float topheight(int frame) override;

    // Every vertex of the assembled model in one frame: part 0's, then each
    // linked part's moved by its tag, depth first in tag order.
    void assembledvertices(int frame, std::vector<vec3> &out) const;
    void clearparts();
};

// The md3 whose md3.cfg runs, and its folder "packages/models/NAME".
extern md3 *md3cfgtarget;
extern fixedstring md3cfgfolder;

void md3load(const char *file);
void md3skin(const char *meshname, const char *skinfile, const char *maskfile);
void md3anim(const char *name, int *first, int *count, const char *speed);
void md3link(const char *parent, const char *child, const char *tagname);

#endif
