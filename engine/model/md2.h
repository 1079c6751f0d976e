// md2 models: one MD2 file "packages/models/NAME/tris.md2" with its skin
// images and an optional "md2.cfg" naming the animations' frame ranges.
#ifndef MORVELT_MD2_H
#define MORVELT_MD2_H

#include <cstdint>
#include <vector>

#include "engine/model/model.h"
#include "engine/model/raytree.h"

enum { md2normalcount = 162 };
// The format's vertex normals, by normal index.
extern const float md2normals[md2normalcount][3];

// The 68-byte MD2 header, 17 little-endian int32 in this order.
struct md2header
{
    int32_t magic, version;
    int32_t skinwidth, skinheight;
    int32_t framesize;
    int32_t numskins, numvertices, numtexcoords, numtriangles, numglcommands, numframes;
    int32_t offsetskins, offsettexcoords, offsettriangles, offsetframes, offsetglcommands, offsetend;
};
static_assert(sizeof(md2header) == 68, "the MD2 header is 17 int32");

struct md2 : model
{
    md2header header;
    std::vector<int32_t> glcommands;        // as read, 0-terminated inside the block
    std::vector<unsigned char> frames;      // numframes x framesize bytes as read
    std::vector<std::vector<vec3>> framevertices;   // decoded frames, empty until decoded
    std::vector<std::vector<vec3>> framenormals;
    char *name;
    bool loaded;
    loadedtexture *skin;
    loadedtexture *masks;
    unsigned int vertexbuffer;
    bool buffertried;                       // the buffer was built (or could not be) once
    std::vector<modelvertex> buffervertices;
    std::vector<unsigned short> indices;
    growarray<animrange> *anims;           // NUMANIMS lists once md2anim has run, else null
    std::vector<vec3> posedpositions, posednormals;   // scratch of immediate-mode drawing

    explicit md2(const char *modelname);
    ~md2() override;

    float framesphere(int frame, vec3 &centre) override;
    void draw(int anim, int seed, float speed, int basetime, float x, float y, float z, float yaw, float pitch,
              animbody *body) override;
    void bindskin(int textureslot) override;
    bool loadfiles() override;
    const char *modelname() const override { return name; }
    SphereTree *raytree() override;
    float topheight(int frame) override;

    // Takes the file's bytes when every count, offset and index in them is
    // sound; false (the model unchanged) otherwise.
    bool parse(const unsigned char *data, size_t size);
    // Reads "packages/models/NAME/tris.md2" into the model; the path goes to path.
    bool readfile(const char *modelname, char *path);
    // The decoded positions and normals of a frame (decoded on first use).
    const vec3 *vertices(int frame);
    const vec3 *normals(int frame);
    // The frame range and state to draw; false when nothing is drawn.
    bool animation(int anim, int seed, float speed, int basetime, animstate &state) const;
    // Positions and normals of every vertex in a pose (frames decoded).
    void posevertices(const animpose &pose, vec3 *positions, vec3 *posednormals);
    // Frame 0's triangles as the GL command list draws them.
    std::vector<raytriangle> frametriangles();
    // Fills buffervertices and indices from frame 0; false (both empty) when
    // more than maxbuffervertices vertices would be needed.
    bool buildbuffer();
    // Builds and uploads the buffer on the first single-frame draw with GL.
    void uploadbuffer();
};

// The md2 whose md2.cfg runs; md2anim acts on it.
extern md2 *md2cfgtarget;
// The script command "md2anim".
void md2anim(const char *name, const char *first, const char *count, const char *speed);

#endif
