// Models: the interface every md2 and md3 model implements, the model cache
// keyed by name, the map-model slots a map's configuration fills, and the
// animation clock both model kinds follow. Loading, animation and ray tests
// are CPU work and run without a GL context.
#ifndef MORVELT_MODEL_H
#define MORVELT_MODEL_H

#include "tools.h"
#include "engine/render/render.h"
#include "engine/world/world.h"

struct SphereTree;

// ---------------------------------------------------------------------------
// Animation codes
// ---------------------------------------------------------------------------

enum
{
    ANIM_INDEX = 0xff,        // animation number 0..NUMANIMS-1
    ANIM_LOOP = 0x100,        // play the range in a loop
    ANIM_HOLDFIRST = 0x200,   // show only the range's first frame
    ANIM_HOLDLAST = 0x400,    // show only the range's last frame
    ANIM_REVERSE = 0x800,     // run through the range backwards
    NUMANIMS = 15
};

enum
{
    ANIM_DYING = 0,
    ANIM_DEAD,
    ANIM_PAIN,
    ANIM_IDLE,
    ANIM_IDLE_ATTACK,
    ANIM_RUN,
    ANIM_RUN_ATTACK,
    ANIM_EDIT,
    ANIM_LAG,
    ANIM_JUMP,
    ANIM_JUMP_ATTACK,
    ANIM_GUN_SHOOT,
    ANIM_GUN_IDLE,
    ANIM_MAPMODEL,
    ANIM_TRIGGER
};

// The names md2anim and md3anim accept, by animation number.
extern const char *const animationlabels[NUMANIMS];
// The number of a name (exact, case-sensitive, first match), or -1.
int animationbyname(const char *name);

// A named frame range: speed 100 plays as fast as the caller's speed.
struct animrange
{
    int firstframe;
    int framecount;
    float speed;
};

// ---------------------------------------------------------------------------
// The animation clock
// ---------------------------------------------------------------------------

// Script variables of model drawing.
extern int animationinterpolationtime;   // ms over which a change of animation blends
extern int maxmodelradiusdistance;       // models farther than this many radii are not drawn
extern int showcharacterboundingbox;

// A range as a speed and frame count for drawing: with ranges, entry (seed
// mod count) of the list, its speed scaling the caller's; an empty or absent
// list gives first 0, count 1 at the caller's speed.
animrange pickanimrange(const growarray<animrange> *ranges, int seed, float speed);
// The hold flags and the clamp to the model's frame count applied to a range,
// giving the state to draw; false when the range starts past the last frame.
bool animclamp(int anim, const animrange &range, int basetime, int numframes, animstate &state);
// Records state s in the body's record k (0 or 1) for the drawn object o at
// clock now: a changed state starts a blend from the previous one, a body
// first drawn with o starts without blending.
void animremember(animbody &body, int k, const void *o, const animstate &s, int now);

// Two frames and the weight of the second.
struct animframes
{
    int frame1, frame2;
    float t;
};

// What to interpolate at clock now: the current frames, and while a blend
// runs the previous state's frames with the current state's weight.
struct animpose
{
    animframes current;
    animframes previous;
    float blend;      // weight of current; 1 when not blending
    bool blending;
};

// The frames of state s at clock now. Times before the state's base time
// show its first frame; a speed that is not a positive number holds frame 1.
animframes animframesof(const animstate &s, int now);
// The pose of state s drawn in record k of body (null: no body, no blend).
animpose animposeof(const animbody *body, int k, const animstate &s, int now);

// ---------------------------------------------------------------------------
// Culling and character animation (the CPU side of drawmodel)
// ---------------------------------------------------------------------------

// Cull flag 2: the model is farther from the camera than
// maxmodelradiusdistance times its radius.
bool beyondmodeldistance(const vec3 &centre, float radius, const vec3 &camera);
// Cull flag 1 in a water reflection at height h (0: none): the sphere's top
// lies below the water fog.
bool belowreflection(float centrez, float radius, float waterheight, float waterfog);
// The box spherehiddenbyoctree asks about: corner truncated toward zero,
// edge trunc(2r) + 1.
void spherehiddenbox(const vec3 &centre, float radius, ivec3 &corner, int &edge);

struct model;
// The standard shader drawing uses for a model without its own: "masksppmodel"
// when masked, else "stdppmodel" when spec >= 0.01, else "nospecpvmodel".
const char *standardmodelshader(const model &m);
// yaw = 180 - atan2(x, y) and pitch = asin(z / |direction|), in degrees.
void directiontoangles(const vec3 &direction, float &yaw, float &pitch);

// Cull flags of drawmodel.
enum
{
    MDL_CULL_VFC = 1,        // outside the view or below a water reflection
    MDL_CULL_DIST = 2,       // beyond maxmodelradiusdistance radii
    MDL_CULL_OCCLUDED = 4    // hidden by the octree
};

// Draws a model by name: culled by the flags, lit by the light colour and
// direction (a body's own light overwrites them), its skin (or texture slot)
// and shader bound, posed by the animation code at clock time; speed is ms a
// frame at animation speed 100, base time the clock time the animation began.
void drawmodel(vec3 &lightcolour, vec3 &lightdirection, const char *name, int anim, int seed, int textureslot, float x,
               float y, float z, float yaw, float pitch, float speed, int basetime, animbody *body, int cullflags,
               float minlight);
// A player's or monster's body and weapon, in the animation its state asks for.
void drawcharactermodel(animbody *body, const char *modelname, const char *weaponname, bool attacking, int lastaction,
                        int lastpain, float minlight);
// Cull flag 4 on its own: the sphere's box is hidden by the octree.
bool spherehiddenbyoctree(const vec3 &centre, float radius);
// What drawcharactermodel draws for a body at clock now.
struct characterpose
{
    int anim;
    int basetime;
    float speed;
    float z;       // the feet, with a corpse's sinking
};
// False when nothing is drawn (a corpse older than 20 s or sunk below -1000).
bool characteranimation(const physbody &body, int identity, bool attacking, int lastaction, int lastpain, int now,
                        characterpose &pose);

// One vertex of the frame-0 vertex buffers: 32 bytes.
struct modelvertex
{
    vec3 position;
    vec3 normal;
    float s, t;
};
static_assert(sizeof(modelvertex) == 32, "a buffer vertex is 8 floats");

enum { maxbuffervertices = 65535 };   // uint16 indices; above it a model draws in immediate mode

// ---------------------------------------------------------------------------
// The model interface
// ---------------------------------------------------------------------------

struct shaderdef;

struct model
{
    shaderdef *shader;    // none: drawing chooses a standard shader
    float spec;
    float ambient;
    bool cullface;
    bool masked;
    bool vwep;
    float scale;
    vec3 translate;
    SphereTree *tree;     // built on the first ray test, owned
    float bbradius, bbeyeheight, bbaboveeye;

    model();
    virtual ~model();
    model(const model &) = delete;
    model &operator=(const model &) = delete;

    // Bounding sphere of one frame in the model's frame of reference.
    virtual float framesphere(int frame, vec3 &centre) = 0;
    // Draws the posed model; without a GL context only the animation state of
    // the body changes.
    virtual void draw(int anim, int seed, float speed, int basetime, float x, float y, float z, float yaw, float pitch,
                      animbody *body) = 0;
    virtual void bindskin(int textureslot) = 0;
    // Reads the files and runs the configuration script; true at once when loaded.
    virtual bool loadfiles() = 0;
    virtual const char *modelname() const = 0;
    // The sphere tree over frame 0's triangles, built on first use.
    virtual SphereTree *raytree() { return nullptr; }
    virtual float topheight(int frame);
};

// ---------------------------------------------------------------------------
// Cache and map-model slots
// ---------------------------------------------------------------------------

struct mapmodelslot
{
    int radius;
    int height;
    int textureslot;    // 0: the model's own skin
    int shadow;         // 0: shadow rays pass through
    fixedstring name;
    model *loaded;      // none until first fetched by number
};

extern growarray<mapmodelslot> mapmodelslots;
// The model whose loadfiles runs; the "mdl" commands act on it.
extern model *cfgtargetmodel;

// The model of that name, or with a null name that of map-model entry slot;
// loaded (md2 first, then md3) on first use. Failures are not remembered.
model *fetchmodel(const char *name, int slot);
// Entry i, or none outside 0..count-1.
mapmodelslot *mapmodelentry(int i);
// The world's view of map-model slots, for entity bounds and dropping: the
// model of slot i (none when the slot is missing or its model does not
// load), its frame-0 bounding sphere (false without a model), the slot's
// name (null without a slot) and radius (0 without a slot).
model *fetchmodel(int slot);
bool modelframesphere(model *m, vec3 &centre, float &radius);
const char *mapmodelname(int slot);
int mapmodelradius(int slot);
// Destroys every cached model (quit).
void freeallmodels();
// Copies the model's bounding box into the body; none leaves it untouched.
model *applymodelbbox(physbody *body, const char *name);
// Adds the model's frame-0 top height to point z.
void raisebymodelheight(vec3 &point, const char *name);
// The skin (and through mask the mask) of a model: masks.jpg under the
// model's own name, skin.jpg, skin.png, then both under the fallback name.
// None when no image loads.
loadedtexture *loadskinandmask(const char *name, const char *fallbackname, loadedtexture *&skin,
                               loadedtexture *&mask, model *m);
// How model images are looked up: texturebyfile(path, no clamp, mipmapped,
// no warning). Tests put their own lookup here.
extern loadedtexture *(*modeltexturelookup)(const char *path);

// The script commands of map models.
void mapmodel(int *radius, int *height, int *textureslot, const char *name, const char *shadow);
void mapmodelreset();

#endif
