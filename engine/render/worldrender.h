// Drawing the world: the packed vertex arrays the octree is turned into, the
// geometry build that makes them, the view frustum and the visible list, the
// occlusion queries, the passes that draw the geometry and the map models,
// the material rectangles and the grouping of water surfaces. Everything up to
// the drawing passes runs without GL (vbosupported 0 keeps the vertices in
// memory), so the scanner and the tests build the arrays of a loaded map.
//
// Contents, in order:
//   vertex arrays                    vertexarrays.cpp
//   geometry build                   geombuild.cpp
//   frustum and visible list         culling.cpp
//   occlusion queries                occlusion.cpp
//   geometry drawing passes          worlddraw.cpp
//   map-model pass                   mapmodelpass.cpp
//   material surfaces                materials.cpp
//   water surfaces                   water.cpp
#ifndef MORVELT_WORLDRENDER_H
#define MORVELT_WORLDRENDER_H

#include "engine/world/world.h"

struct loadedtexture;

// ---------------------------------------------------------------------------
// Vertex arrays (vertexarrays.cpp)
// ---------------------------------------------------------------------------

// One stored vertex: position in half units relative to the 8192-aligned
// block of its array, lightmap coordinate scaled by 32767, corner normal as
// bytes (128 = 0).
struct worldvertex
{
    short x, y, z;
    short u, v;
    unsigned char normal[3];
    unsigned char pad;
};
static_assert(sizeof(worldvertex) == 14, "worldvertex is the 14-byte stored vertex");

// The float form floatvtx asks for: the same half-unit position as floats.
struct floatvertex
{
    float x, y, z;
    short u, v;
    unsigned char normal[3];
    unsigned char pad;
};
static_assert(sizeof(floatvertex) == 20, "floatvertex is the 20-byte stored vertex");

// The faces of one (texture slot, lightmap) pair: counts[a] quad indices of
// face axis a follow one another in the level's quad index list.
struct texturebatch
{
    int slot;
    int lightmap;
    int counts[3];
};

// A material face, or several merged into a rectangle. width runs along
// C(a), height along R(a), a = orientation / 2.
struct materialrect
{
    int x, y, z;
    int width, height;
    short depth;                  // upward water: depth below the surface
    unsigned char material;       // 1..4, 5..9 for faces shown only in edit mode
    unsigned char orientation;    // 0..5: -x, +x, -y, +y, -z, +z
    worldentity *light;           // upward water: the light of its region

    int &coord(int axis) { return axis == 0 ? x : (axis == 1 ? y : z); }
    int coord(int axis) const { return axis == 0 ? x : (axis == 1 ? y : z); }
};

struct geometrylod
{
    texturebatch *batches;
    unsigned short *quadindices;
    unsigned short *skyindices;   // border sky first, then explicit sky
    materialrect *matrects;
    int tris;
    int batchcount;
    int matrectcount;
    int borderskycount;
    int explicitskycount;
};

struct occlusionslot;

// The packed geometry of one octree subtree; one allocation holds the header,
// both levels' lists and (without a GL buffer) the vertex list.
struct vertexarray
{
    vertexarray *parent;
    growarray<vertexarray *> children;
    geometrylod full;
    geometrylod lod;
    void *vertices;               // worldvertex or floatvertex list, null in a GL buffer
    unsigned int allocsize;
    int vertcount;
    unsigned int explicitsky;
    unsigned int borderskyarea;
    unsigned int uselod;
    int distance;
    unsigned int buffer;
    ivec3 origin;
    int size;
    ivec3 geommin, geommax;
    unsigned char frustum;        // 0 inside, 1 crossing, 2 beyond fog, 3 outside
    unsigned char occluded;       // 0 visible .. 3 skipped under a hidden parent
    occlusionslot *query;
    vertexarray *nextvisible;
};

extern growarray<vertexarray *> allarrays;
extern growarray<vertexarray *> rootarrays;
extern int worldtricount, worldvertcount, vertexarraycount;

// The batch order: equal slots are equal; then shader identity, override
// count and slot number.
int comparebatchslots(int slota, int slotb);
// Packs the current collection into a new array at (origin, size).
vertexarray *createvertexarray(const ivec3 &origin, int size);
// Releases an array; with reparent its children move to its parent.
void freevertexarray(vertexarray *va, bool reparent = true);
// Every array of the world at once, the nodes' links cleared.
void freeallarrays();
// The array's vertex i as 16-bit half units (either stored form).
void arrayvertexposition(const vertexarray &va, int i, int out[3]);
// Frees the 8 nodes' arrays (children kept off) and those of their subtrees.
void freesubtreearrays(octnode *nodes);
// Fetches the texture slots of every batch with loading.
void preloadgeometrytextures();

// ---------------------------------------------------------------------------
// Geometry build (geombuild.cpp)
// ---------------------------------------------------------------------------

struct batchkey
{
    int slot;
    int lightmap;
};
inline unsigned int hashkey(const batchkey &k) { return unsigned(k.lightmap * 9741 + k.slot); }
inline bool keysequal(const batchkey &a, const batchkey &b) { return a.slot == b.slot && a.lightmap == b.lightmap; }

struct batchentry
{
    growarray<unsigned short> indices[3];   // by face axis
};

// One level's collection: faces by (slot, lightmap) and axis, sky faces,
// material squares.
struct geometrycollector
{
    chaintable<batchkey, batchentry> batches;
    growarray<materialrect> matrects;
    growarray<unsigned short> borderskyindices;
    growarray<unsigned short> explicitskyindices;
    int tris = 0;
};

// The collection shared by every array a build makes.
extern growarray<worldvertex> collectedvertices;
extern geometrycollector fullcollector, lodcollector;
extern int collectedexplicitsky, collectedborderskyarea;

enum
{
    maxarrayvertices = 65536,     // 16-bit indices
    maxarrayblock = 8192
};

struct geometrystat
{
    int size, leafs, nodes, faces;
};
extern geometrystat geometrystats[32];

extern int loddistance, vakvarmax, vakvarsize, vakvarmin, showcstats;
// The world's sky totals after the last build.
extern int borderskyarea, explicitskycount;

void buildworldarrays();
// The command "recalc": rebuild every vertex array; and the preload of the
// textures the arrays use.
void recalc();
void preloadtextures();
// The command "writeobj".
void writeobj(const char *name);

// ---------------------------------------------------------------------------
// Frustum and visible list (culling.cpp)
// ---------------------------------------------------------------------------

struct frustumplane
{
    vec3 normal;
    float offset;   // in front when normal . p + offset > 0
};

extern frustumplane frustumplanes[5];
extern float fogdistance;
extern vertexarray *visiblearrays;

void setupfrustum(int width, int height, float yaw, float pitch, const vec3 &camera);
// The frustum's sphere test: 0 inside, 1 crossing, 2 beyond the fog
// distance, 3 outside a view plane.
int spherevisibility(const vec3 &centre, float radius);
int boxvisibility(const ivec3 &origin, int size);
float arraydistance(const vertexarray &va, const vec3 &p);
bool insidearray(const vertexarray &va, const vec3 &p);
void cullarrays(growarray<vertexarray *> &list, const vec3 &camera);
void collectvisiblearrays(int width, int height);
void setupmirroredfrustum(int width, int height, float height_);
void restorefrustum();

// ---------------------------------------------------------------------------
// Occlusion queries (occlusion.cpp)
// ---------------------------------------------------------------------------

enum { maxqueryslots = 2048 };   // per pool frame

struct occlusionslot
{
    const void *owner;            // the array, node record or reflection slot; null when free
    unsigned int name;            // GL query object, 0 without GL
    int fragments;                // -1 until the answer has been read
};

extern int oqfrags, oqdist;

// Switches to the other pool frame and frees its slots.
void flipqueryframes();
// A slot of the current frame for owner, null when all 2048 are taken.
occlusionslot *takequeryslot(const void *owner);
// Whether fewer than oqfrags samples passed; with nowait false when the
// answer is not there yet.
bool queryhidden(occlusionslot &slot, bool nowait);
int usedquerycount();
// Every created slot of both frames loses its owner.
void clearqueryowners();
// Whether every part of the box lies in arrays already found outside the
// fog or hidden (the 8 nodes of the array have size childsize).
bool boxhiddenbyoctree(const ivec3 &boxorigin, const ivec3 &boxsize, octnode *array, const ivec3 &origin,
                       int childsize);

// ---------------------------------------------------------------------------
// Geometry drawing passes (worlddraw.cpp); GL set up
// ---------------------------------------------------------------------------

struct shaderdef;
struct progparam;

// GL state a pass keeps for one walk, so that it changes only when needed.
struct renderstate
{
    bool colourwrites = true;
    bool depthwrites = true;
    shaderdef *shader = nullptr;
    const progparam *vertexparams[10] = {};
    const progparam *pixelparams[10] = {};
};

extern int outline;
extern int drawntricount, drawnvertcount, drawcallcount, extraarrayvertcount;
// Textures bound by drawarray (slot images and lightmaps) since the start.
extern unsigned int worldtexturebinds;

void resetblockcache();
void setarraytranslate(const vertexarray &va);
void bindarrayvertices(const vertexarray &va);
void drawarray(renderstate &rs, const vertexarray &va, const geometrylod &level, bool zfill);
void setupgeometrytexturing();
void cleanupgeometrytexturing();
void drawqueryboxfaces(const int origin[3], const int size[3], const float point[3]);
void drawarrayquery(renderstate &rs, occlusionslot &slot, const vertexarray &va);
// The main pass over visiblearrays, with the occlusion queries.
void drawgeometrypass();
void drawgeometryoutline();
// Sky faces; height 0 is the normal view, any other a reflection at it.
void drawskyarrays(bool explicitonly, float height, int screenwidth, int screenheight);
// The world part of a water pass at height h (reflection or refraction).
void drawreflectionpass(float h, bool refract);
// A reflection's walk of the mirrored frustum over list and its subtrees:
// arrays reaching above h (or below it, with below).
void drawmirroredarrays(renderstate &rs, growarray<vertexarray *> &list, float h, bool below);
// The arrays that walk draws, in order (distances from camera).
void collectmirroredarrays(growarray<vertexarray *> &list, float h, bool below, const vec3 &camera,
                           growarray<vertexarray *> &drawn);
// Whether a walk of the visible list in a water pass draws the array.
bool drawninwaterpass(const vertexarray &va, float h, bool refract, bool cameraabove, const vec3 &camera);

// ---------------------------------------------------------------------------
// Map-model pass (mapmodelpass.cpp)
// ---------------------------------------------------------------------------

struct animbody;

extern int oqmm;
extern unsigned int mapmodelquerycounter;   // unsigned: its wrap is defined
// The entities the last pass drew, for the water passes.
extern growarray<worldentity *> mapmodeldrawlist;
// What the pass hands each map model to: drawmodel, or a test's recorder.
extern void (*mapmodeldrawer)(vec3 &lightcolour, vec3 &lightdirection, const char *name, int anim, int seed,
                              int textureslot, float x, float y, float z, float yaw, float pitch, float speed,
                              int basetime, animbody *body, int cullflags, float minlight);

// Draws one map model: its slot's model in the animation of its trigger
// state, yaw rounded to 15 degrees; nothing for a number without a slot.
void drawmapmodelentity(worldentity &e);

// The animation code and base time of a map model by its trigger state.
void mapmodelanimation(const worldentity &e, int &anim, int &basetime);
// Lists the nodes holding map models not yet marked: visible ones near to
// far, then the ones their query found hidden (distance -1).
void findvisiblemapmodels(octnode *array, const ivec3 &origin, int childsize, growarray<worldentity *> &ents);
nodeentities *collectvisiblemapmodels();
// Whether a node record at that distance takes a query this frame.
bool mapmodelnodequery(int distance);

// ---------------------------------------------------------------------------
// Material surfaces (materials.cpp)
// ---------------------------------------------------------------------------

extern int optmats, showmat;

// "air" 0, "water" 1, "clip" 2, "glass" 3, "noclip" 4, any other -1.
int materialindex(const char *name);
// 0 not shown, 1 shown, 2 shown only in edit mode.
int materialfacevisible(const octnode &node, int o, const ivec3 &origin, int size);
void sortmaterialrects(materialrect *rects, int count);
// Merges sorted rects in place; the new count.
int buildmaterialrects(materialrect *rects, int count);
// One rect as a GL polygon, moved by offset into the volume (GL set up).
void drawmaterialface(int o, int x, int y, int z, int w, int h, float offset, bool texcoords);
void drawmaterialrects(const materialrect *rects, int n);
void outlinematerialrects(const materialrect *rects, int n);
// Water, glass and the edit-mode material faces of the visible arrays.
void drawmaterialpass();

// ---------------------------------------------------------------------------
// Water surfaces (water.cpp)
// ---------------------------------------------------------------------------

extern int watersubdiv, waterlod, waterreflect, waterrefract, reflectdist, waterfog, waterspec, oqreflect,
    reflectsize, reflectfps, maxreflect;

// The strip step of a water square seen from the local player.
unsigned int waterlodstep(int x, int y, int z, int size);
// Whether upward water is drawn as wavy squares (without framebuffers or the
// program path): the merge then keeps its squares.
bool usewavywater();
// Whether this frame draws upward water wavy: as usewavywater, or because the
// frame's water shader is missing (set by drawwater).
bool wavywaterframe();
// Wavy water and waterfalls (GL set up).
unsigned int drawwaterlod(int x, int y, int z, int size, const loadedtexture *tex);
void drawwaterstrips(int step, int x, int y, int z, int size, const loadedtexture *tex);
void drawwaterfall(const materialrect &r, const loadedtexture *tex, float offset);
void drawwater();
// Light and depth of every upward water rect, by connected region.
void groupwatersurfaces();
// The grouping itself over any rects, with the light and depth queries given.
void groupwaterrects(materialrect **rects, int n, worldentity *(*lightat)(const vec3 &),
                     float (*depthbelow)(const vec3 &));

// Reflection slot scheduling: due slots in order, at most maxreflect + 1 a
// frame; a rendered slot's next update advances by whole intervals (or
// restarts from now when more than a second behind).
struct reflectionschedule
{
    int nextupdate;
    int lastupdate;
};
// Which of the due slots render this frame (rendered[i] set); the count.
int schedulereflections(reflectionschedule *slots, const bool *due, int count, int now, bool *rendered);

// A square texture the scene is rendered into mirrored at one water height
// (and one of the view below it), with the surfaces at that height this frame.
struct reflectionslot
{
    unsigned int reflectionfb, refractionfb;     // GL framebuffers, 0 until made
    unsigned int reflectiontex, refractiontex;
    int height;                                   // water height served, -1 free
    int nextupdate, lastupdate, lastused;         // engine clock times
    float texmatrix[16];                          // projection of its last rendering
    occlusionslot *query;
    growarray<materialrect *> surfaces;
};
enum { maxreflectionslots = 16 };
extern reflectionslot reflectionslots[maxreflectionslots];
extern int activereflections;

// Every slot free, without GL objects (done on first use).
void resetreflectionslots();
// Attaches an upward water rect to the slot of its height (or a free or the
// least recently used one); the rect gets no slot when all are taken this frame.
void assignreflectionslot(materialrect &r);
reflectionslot *findreflectionslot(int height);
// With the texture matrix current: the slot's projection (recomputed in the
// frame the slot was rendered in, else the stored one).
void loadreflectionmatrix(reflectionslot &s);
// How the water shaders are found by name; they are kept once found.
extern shaderdef *(*watershaderlookup)(const char *name);
void forgetwatershaders();
// Deletes every slot's GL targets (map load, a change of reflectsize).
void releasereflectiontargets();
// Water reflection targets released (map load).
void cleanreflections();

#endif
