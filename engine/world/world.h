// The octree world: its records, the node kernel (allocation, lookup,
// neighbours, corners, repair), node face geometry and clip planes,
// subdivision and merging, the clip-plane cache, entities and their octree
// lists, map-model triggers, smoothed normals and the small editor state
// every edit shares. Everything here runs without GL.
//
// Contents, in order:
//   vectors and dimension tables
//   moving bodies                    (records; the physics fills them)
//   entities                         entities.cpp, entitylists.cpp
//   selection, edit state, undo      editstate.cpp
//   editing: cursor, undo and redo,  selection.cpp, undo.cpp, copypaste.cpp,
//   copy and paste, faces, textures, editface.cpp, edittex.cpp, transform.cpp,
//   transforms, operations, height   editops.cpp, heightmap.cpp
//   maps and brushes
//   map header                       (record; the map file fills it)
//   octree nodes and world root      octree.cpp
//   face geometry and clip planes    geometry.cpp
//   subdivision, remip, LOD          subdivide.cpp
//   clip-plane cache                 clipcache.cpp
//   map-model triggers               triggers.cpp
//   smoothed normals                 normals.cpp
//   lightmap surfaces, entity light, lightmapstore.cpp, lightbake.cpp,
//   body placement                   lightcache.cpp, placement.cpp
#ifndef MORVELT_WORLD_H
#define MORVELT_WORLD_H

#include "tools.h"

// ---------------------------------------------------------------------------
// Vectors and dimension tables
// ---------------------------------------------------------------------------

struct vec3
{
    float x, y, z;

    float &operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
};

struct ivec3
{
    int x, y, z;

    int &operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    int operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    bool operator==(const ivec3 &o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const ivec3 &o) const { return !(*this == o); }
};

// For axis d: R(d) = (d + 1) mod 3 and C(d) = (d + 2) mod 3. The edge of axis
// d at a corner is indexed by the corner's bit along R(d) plus twice its bit
// along C(d); editing, geometry and lighting share these tables.
inline int rdim(int d) { return (d + 1) % 3; }
inline int cdim(int d) { return (d + 2) % 3; }

// ---------------------------------------------------------------------------
// Moving bodies
// ---------------------------------------------------------------------------

// motionstate values; 0..2 are airborne, 3 and above standing.
enum
{
    MOTION_FLOAT = 0,
    MOTION_FALL,
    MOTION_SLIDE,
    MOTION_SLOPE,
    MOTION_FLOOR,
    MOTION_STEPUP,
    MOTION_STEPDOWN,
    MOTION_BOUNCE
};

// Names of the motion states in motionstate order ("float" .. "bounce").
extern const char *const motionstatenames[8];

// Life states as the game modules use them.
enum
{
    LIFE_ALIVE = 0,
    LIFE_DEAD = 1,
    LIFE_LAGGED = 2,
    LIFE_EDITING = 3,
    LIFE_SPECTATOR = 4
};

// Body kinds, assigned by the game.
enum
{
    BODY_PLAYER = 0,
    BODY_MONSTER = 1,
    BODY_SIMPLE = 2,
    BODY_BOUNCER = 3
};

// Everything the physics moves: players, monsters, the camera, bouncing
// objects. Game modules begin their player and monster records with it.
struct physbody
{
    vec3 position;          // eye position, world units
    vec3 velocity;          // own movement, units per second
    vec3 gravity;           // accumulated gravity and slope velocity
    float yaw, pitch, roll; // degrees; yaw 0 looks along -y
    float maxspeed;
    int timeinair;          // ms since the last floor contact
    float radius, eyeheight, aboveeye;
    vec3 floor;             // floor normal, (0, 0, 1) on flat ground
    unsigned char inwater, jumping, blocked, moving;
    signed char move, strafe;    // -1, 0 or 1
    unsigned char motionstate;
    unsigned char state;         // life state
    unsigned char kind;          // body kind
    unsigned char k_left, k_right, k_up, k_down;  // held movement keys
};

// The local player's body, taken from the game client at start-up (null
// before); the menus stop it, the sound places the listener at it.
extern physbody *localplayer;

struct animstate
{
    int anim;
    int firstframe;
    int framecount;
    int basetime;
    float speed;   // ms per frame
};

// A physbody followed by the per-character animation state of the model
// renderer (record 0: md2 body or md3 part 0, record 1: vwep md2 or md3 part 1).
struct animbody : physbody
{
    animstate prevanim[2];
    animstate curanim[2];
    int lastanimswitch[2];       // -1: nothing shown yet
    void *lastanimmodel[2];

    animbody()
        : physbody(), prevanim{{0, 0, 0, 0, 100.0f}, {0, 0, 0, 0, 100.0f}},
          curanim{{0, 0, 0, 0, 100.0f}, {0, 0, 0, 0, 100.0f}}, lastanimswitch{-1, -1}, lastanimmodel{nullptr, nullptr}
    {
    }
};

// ---------------------------------------------------------------------------
// Entities (entities.cpp)
// ---------------------------------------------------------------------------

// Engine entity types; the others belong to the game module.
enum
{
    ENT_EMPTY = 0,
    ENT_LIGHT = 1,
    ENT_MAPMODEL = 2,
    ENT_PLAYERSTART = 3
};

// The 24-byte stored entity of a map file:
//   0 float32 x, 4 float32 y, 8 float32 z,
//   12..21 int16 attr1..attr5, 22 uint8 type (0 empty slot), 23 uint8 reserved
// Map files read and write it field by field, never by layout.
struct mapentity
{
    float x, y, z;
    short attr1, attr2, attr3, attr4, attr5;
    unsigned char type;
    unsigned char reserved;
};
static_assert(sizeof(mapentity) == 24, "mapentity is the 24-byte stored record");

// The in-memory entity; a game module may allocate a larger record that
// begins with it, and the engine may release one through this type.
struct worldentity : mapentity
{
    unsigned char gameflag = 0;
    unsigned char inoctree = 0;
    unsigned char rendermark = 0;
    unsigned char triggerstate = 0;
    vec3 lightcolour = {1, 1, 1};
    vec3 lightdirection = {0, 0, 0};
    int lasttriggertime = 0;

    worldentity() : mapentity() {}
    virtual ~worldentity() {}

    vec3 position() const { return vec3{x, y, z}; }
    void setposition(const vec3 &p) { x = p.x; y = p.y; z = p.z; }
};

enum { maxentityskip = 4096 };   // indices a received edit may lie past the list's end

extern int entselradius;         // half size of a non-map-model entity's box
extern int entdrop;              // 0 in place, 1 floor, 2 selected face, 3 face then floor
extern int spawncycles;          // start-up spawns that step five places
extern int lastspawn;            // index of the last player start chosen, -1 none

// The module's entity list (empty when no module is bound).
growarray<worldentity *> &worldentities();
// The entity at index i, or null outside the list.
worldentity *entityat(int i);
// A new module entity at p with the type and attr1..attr4 (attr5 0, light
// colour white, not listed); with local set, the local editor's adjustments.
worldentity *newentity(bool local, const vec3 &p, int type, int a1, int a2, int a3, int a4);
// Places e by drop mode (negative: entdrop). Always true.
bool dropentity(worldentity &e, int mode = -1);
// Puts body at player start index (negative: cycles to the next one).
void placeatspawnpoint(physbody &body, int index);
// First entity of the type at or after start, else the first before; -1.
int findentityoftype(int type, int start = 0);
// While editing, the non-empty entity nearest the local player within
// 99999 units; -1 otherwise.
int nearestentity();
// The type whose name matches; 0 with "unknown entity type" when none does.
int findentitytype(const char *name);
// The entity's box; false for an empty slot.
bool entitybounds(const worldentity &e, ivec3 &origin, ivec3 &size);
// The selected entity when one lies in the list, else nearestentity.
int targetentity();

// ---------------------------------------------------------------------------
// Entity lists in the octree (entitylists.cpp)
// ---------------------------------------------------------------------------

struct occlusionslot;

// The entity indices listed on one node.
struct nodeentities
{
    growarray<int> mapmodels;    // map models whose slot has a model
    growarray<int> others;
    occlusionslot *query = nullptr;
    nodeentities *next = nullptr;
    int distance = 0;
    ivec3 origin;
    int size;
    unsigned int detachpass = 0;   // the last group detach that filtered these lists
};

// One saved entity of an undo record.
struct entityundo
{
    int index;
    mapentity saved;
};

extern int octaentsize;          // lists sit on nodes of this size or smaller
extern int entselsnap;           // dragged entities snap to the grid
extern growarray<int> entgroup;  // the entities of the last group operation

// Attach (true) or detach (false) entity i; idempotent.
void attachentity(bool attach, int i);
// Adds or removes index i in the lists of the nodes of an 8-node array
// (nodes of the given size at origin) that the box overlaps.
void updatenodeentity(bool add, int i, struct octnode *array, const ivec3 &origin, int size, const ivec3 &boxorigin,
                      const ivec3 &boxsize);
// Detaches every entity the node lists and releases its lists.
void detachnodeentities(struct octnode &node);
// List entries looked at by the removals from the node lists since the
// start, for statistics.
extern long long entitylistscans;
// Attaches every entity in list order.
void attachentities();
// The local editor's new entity; its index.
int placenewentity(int type, int a1, int a2, int a3, int a4);
// An entity edit received from another editor.
void applyentityedit(int i, const vec3 &p, int type, int a1, int a2, int a3, int a4);
struct undorecord;
// One entry for index i; -1: one per entgroup member.
undorecord *makeentityundo(int i);
void restoreentityundo(const undorecord &record);
undorecord *swapentityundo(const undorecord &record);
// The selected entity moves by amount along axis.
void moveentity(int axis, int amount);
void pasteentity(int i);
struct selection;
void flipents(const selection &sel);
void rotateents(const selection &sel, int direction);
void moveents(const selection &sel, const ivec3 &neworigin);
// Drags the selected entity with the cursor ray; cell gets the snapped cell.
void entdrag(const vec3 &rayorigin, const vec3 &raydir, int axis, ivec3 &cell, bool starting);

// ---------------------------------------------------------------------------
// Selection, edit state and undo records (editstate.cpp)
// ---------------------------------------------------------------------------

// The edit selection: 14 ints; the last eight (origin, size, grid, orient)
// are its selbox. The fps edit messages carry origin, size, grid, orient,
// cx, cxs, cy, cys and corner, in that order.
struct selection
{
    int ent;          // -1 for a box selection, else the entity index
    int corner;       // 0..3
    int cx, cxs;      // corner range along R(orient / 2), half cells
    int cy, cys;      // the same along C(orient / 2)
    ivec3 origin;     // minimum corner, world units
    ivec3 size;       // extent in cells
    int grid;         // cell edge length
    int orient;       // 0..5: -x, +x, -y, +y, -z, +z
};

// Edit operations as handed to igameclient::oneditop; the fps message type
// is the operation number plus 25.
enum
{
    EDIT_FACE = 0,
    EDIT_TEX,
    EDIT_MAT,
    EDIT_FLIP,
    EDIT_COPY,
    EDIT_PASTE,
    EDIT_ROTATE,
    EDIT_REPLACE,
    EDIT_MOVE
};

// A copied block of cells: a selbox followed by size.x * size.y * size.z
// node records in cell order; the block owns them and their subtrees.
struct nodeblock
{
    ivec3 origin;
    ivec3 size;
    int grid;
    int orient;

    int cellcount() const { return size.x * size.y * size.z; }
    octnode *cells() { return reinterpret_cast<octnode *>(this + 1); }
    const octnode *cells() const { return reinterpret_cast<const octnode *>(this + 1); }
};

// A block for the selbox of sel with every cell a childless empty node.
nodeblock *newblock(const selection &sel);
// Discards every cell copy and releases the block.
void freeblock(nodeblock *block);

// One entry of the undo or redo list. A geometry record has cellsizes and
// block; an entity record only numents and ents. It owns its arrays.
struct undorecord
{
    int *cellsizes = nullptr;
    int numents = 0;
    nodeblock *block = nullptr;
    entityundo *ents = nullptr;
    long long bytes = -1;   // the size estimate, cached when the record is listed

    undorecord() {}
    undorecord(const undorecord &) = delete;
    undorecord &operator=(const undorecord &) = delete;
    ~undorecord();
};

// True while the local player is in edit mode.
extern bool editactive;
// The current selection; all 0 at start.
extern selection cursel;
// The selection of the last geometry snapshot; orient -1: none to repeat.
extern selection lastundosel;
// The current grid, initially 8.
extern int gridsize;
// A box has been selected by dragging.
extern bool havesel;
// The selection is being moved.
extern bool moving;
// The last geometry snapshot pushed a record.
extern bool undomade;
// Undo budget in megabytes (persistent).
extern int undomegs;
// Newest last.
extern growarray<undorecord *> undohistory;
extern growarray<undorecord *> redolist;

// True, after printing why, when an edit may not run now.
bool editrefused(bool skipviewtest);
// The command "cancelsel": drops the box and entity selection.
void cancelsel();
// Estimated bytes of a record.
long long undosize(const undorecord &record);
// Appends a record (taking it) and prunes to the budget.
void pushundo(undorecord *record);
// Drops the oldest undo records until the rest fit in limit bytes, then every
// redo record; 0 drops them all.
void pruneundos(int limit);
// Makes the area of a changed selection's box consistent again.
void rebuildafteredit(const selection &sel);
// The grid as the gridpower variable sets it (2..13, default 3).
extern int gridpower;
// The editing variable mirrors editactive.
extern int editing;
// The command "edittoggle": enter or leave edit mode.
void edittoggle();

// ---------------------------------------------------------------------------
// Editing: the cursor and the selection (selection.cpp)
// ---------------------------------------------------------------------------

extern bool dragging;          // the drag key is held
extern bool passthroughon;     // the passthrough key is held
extern bool cornermode;        // corner ranges in half cells
extern bool entplanefollow;    // an entity drag follows the hovered face
extern unsigned char cursorcolour[3];
extern ivec3 hovercell;        // origin of the grid cell under the cursor
extern ivec3 hoverhalf;        // the cursor point in half cells
extern int hoverorient;        // face of the hovered cell the ray enters
extern int selhitorient;       // face of the cursel box the ray enters
extern ivec3 dragstartcell, dragstarthalf;
extern ivec3 moveoffset;       // grab point minus origin while moving
extern ivec3 movedest;         // where the moving selection would go
extern ivec3 entdragcell;      // the grid-snapped drag position of an entity
extern int selleafcount;       // leaves in the box; -ratio inside one leaf

// Cell (x, y, z) of the selection's box, z layers in from the selected face,
// found with the given lookup size (positive subdivides).
octnode &selcell(const selection &sel, int x, int y, int z, int lookupsize);
// The cursor update of a frame: the point the view ray hit (or the crosshair
// point) and the ray from the eye; no GL.
void updatecursor(const vec3 &hit, const vec3 &from, const vec3 &dir);
// The eye, the direction to the crosshair point and the point the view ray
// stops at, as the cursor update takes them.
void viewray(vec3 &from, vec3 &dir, vec3 &hit);
// Adds the leaves below the children that the cursel box overlaps.
void countselleaves(octnode *children, const ivec3 &origin, int childsize);
void editdrag(bool down);
void reorient();
void selextend();
void editmove(bool down);

// ---------------------------------------------------------------------------
// Editing: undo and redo (undo.cpp)
// ---------------------------------------------------------------------------

// A deep copy: shape, textures, material, face mask, flags and children; no
// vertex array, clip planes, surfaces, normals or entity lists.
octnode copynode(const octnode &node);
// The cells of the selbox, each copied; negative lookupsize never subdivides.
nodeblock *copyblock(const selection &sel, int lookupsize);
// For each cell, the size of the node standing there (new array).
int *cellsizes(const selection &sel);
// Puts a record back into the world.
void pasteundo(const undorecord &record);
// Snapshots cursel before a geometry edit, unless the last one covers it.
void makeundo();
void undoredo(growarray<undorecord *> &from, growarray<undorecord *> &to, const char *name);

// ---------------------------------------------------------------------------
// Editing: the operations (copypaste.cpp, editface.cpp, edittex.cpp,
// transform.cpp, editops.cpp)
// ---------------------------------------------------------------------------

// One editor's copy: a holder of one block or of none.
struct copybuffer
{
    nodeblock *block = nullptr;
};

extern copybuffer *localcopybuffer;
extern int lastcopiedent;      // entity of the last copy, -1 for cells

void copyselection(copybuffer *&buffer, selection &sel, bool local);
// Replaces the cells of the selection by copies of the block's cells, in
// cell order (paste and move).
void placeblock(const selection &sel, const nodeblock &block);
void pasteselection(copybuffer *&buffer, selection &sel, bool local);
void freecopybuffer(copybuffer *&buffer);

void pushfaces(int dir, int mode, selection &sel, bool local);

extern growarray<unsigned short> texmru;
extern int curtexindex;
extern unsigned short curtex;
extern int lasttex;
extern int replacefrom;
extern selection lasttexsel;
extern int texstriptime;
extern int allfaces;

void edittexture(int tex, int allfaces, selection &sel, bool local);
void editmaterial(int mat, selection &sel, bool local);
void replacetexture(int oldtex, int newtex, selection &sel, bool local);
void synctexmru();
void texmrufront();

void flipnode(octnode &node, int d);
void rotatenode(octnode &node, int d);
void flipselection(selection &sel, bool local);
void rotateselection(int dir, selection &sel, bool local);
void moveselection(const ivec3 &dest, selection &sel, bool local);

// Hands a local edit to the game client before it changes anything.
void handoffedit(selection &sel, int op, int a, int b, int c);
// Releases the vertex arrays, lightmap surfaces and entity lists of the
// children of an array (origin, childsize) that the box overlaps.
void dirtyarea(const ivec3 &boxorigin, const ivec3 &boxsize, octnode *array, const ivec3 &origin, int childsize);
// Cells a received edit may cover.
enum { maxremoteeditcells = 1 << 16 };
// Whether a received edit's selection and arguments may be applied.
bool validremoteedit(const selection &sel, int op, int a, int b, int c, const copybuffer *buffer);
// Applies an edit received from another editor with its own copy buffer;
// an invalid one is dropped silently. False when dropped.
bool applyremoteedit(const selection &sel, int op, int a, int b, int c, copybuffer *&buffer);

// ---------------------------------------------------------------------------
// Editing: height maps and brushes (heightmap.cpp)
// ---------------------------------------------------------------------------

enum { brushsize = 50 };

extern int *heightmap;                 // corner heights, x + y * w
extern unsigned short *heightmaptex;   // cell textures, same indexing
extern int brushgrid[brushsize * brushsize];   // value (x, y) at x * 50 + y
extern int brushmaxx, brushmaxy;
extern int brushx, brushy;

// The height map, when one exists for the current shape of cursel; one
// built for another size or orientation is released first.
bool hasheightmap();
void releaseheightmap();
void releaseheightmaptex();
void makeheightmap();
void clampheightmap(selection &area);
void applyheightmap(selection &area);
void brushface(int dir);

// ---------------------------------------------------------------------------
// Map header
// ---------------------------------------------------------------------------

enum { maptitlesize = 128 };

// The 196-byte header at the start of a map stream:
//   0 char[4] magic "OCTA", 4 int32 version, 8 int32 headersize (196),
//   12 int32 worldextent, 16 int32 entity count, 20 int32 reserved word,
//   24 int32 lightmaps, 28 int32 lightprecision, 32 int32 lighterror,
//   36 int32 lightlod, 40 uint8 ambient, 41 uint8[3] watercolour,
//   44 uint8 lodsize, 45 uint8 lerpangle, 46 uint8 lerpsubdiv,
//   47 uint8 lerpsubdivsize, 48 int32[5] reserved, 68 char[128] title
struct mapheader
{
    char magic[4];
    int version;
    int headersize;
    int worldextent;
    int numentities;
    int reservedword;
    int lightmaps;
    int lightprecision;
    int lighterror;
    int lightlod;
    unsigned char ambient;
    unsigned char watercolour[3];
    unsigned char lodsize;
    unsigned char lerpangle;
    unsigned char lerpsubdiv;
    unsigned char lerpsubdivsize;
    int reserved[5];
    char title[maptitlesize];
};
static_assert(sizeof(mapheader) == 196, "mapheader is the 196-byte stored header");

// The current map's header; its worldextent is the world's edge length (0
// until a map exists, else a power of two 1024..1048576).
extern mapheader worldheader;

// ---------------------------------------------------------------------------
// Octree nodes and world root (octree.cpp)
// ---------------------------------------------------------------------------

struct vertexarray;
struct clipplaneset;
struct facesurface;
struct nodenormals;

enum
{
    MAT_AIR = 0,
    MAT_WATER,
    MAT_CLIP,
    MAT_GLASS,
    MAT_NOCLIP
};

const unsigned int emptyedges = 0;
const unsigned int solidedges = 0x80808080u;

enum { NODE_HASMAPMODEL = 1 };   // flags bit: this subtree lists a map model

// One node of the octree; nodes are always allocated as 8 siblings, a child's
// index being x + 2y + 4z. A leaf's shape is 12 edge bytes, three groups of
// four (axes x, y, z); the edge of axis d at index a + 2b lies at side a along
// R(d) and b along C(d); its low nibble is where the solid part starts, its
// high nibble where it ends, in eighths of the node.
struct octnode
{
    octnode *children;
    union
    {
        unsigned char edges[12];
        unsigned int edgewords[3];
    };
    unsigned short texture[6];
    unsigned char material;
    unsigned char visiblefaces;
    unsigned char flags;
    vertexarray *va;
    clipplaneset *clipplanes;
    facesurface *surfaces;
    nodenormals *normals;
    nodeentities *entities;
};

inline bool isempty(const octnode &n) { return n.edgewords[0] == emptyedges; }
inline bool issolid(const octnode &n)
{
    return n.edgewords[0] == solidedges && n.edgewords[1] == solidedges && n.edgewords[2] == solidedges;
}
inline void setedges(octnode &n, unsigned int word) { n.edgewords[0] = n.edgewords[1] = n.edgewords[2] = word; }
inline int edgestart(unsigned char e) { return e & 0xF; }
inline int edgeend(unsigned char e) { return e >> 4; }

// The 8 top-level nodes; 8 solid nodes at program start.
extern octnode *octreeroot;
// Number of 8-node arrays allocated and not yet released.
extern int nodearraycount;
// Origin and size of the node the last findnode returned; lookupexact is
// false when that lookup split a shape it could not keep exactly.
extern ivec3 lookuporigin;
extern int lookupsize;
extern bool lookupexact;

// A new array of 8 leaf nodes whose edge words all equal edgeword.
octnode *allocchildren(unsigned int edgeword);
// Makes the 8 nodes leaves as allocchildren does, without releasing anything.
void clearchildren(octnode *nodes, unsigned int edgeword);
// A new array whose nodes are not set: the caller writes all 8 before
// anything reads or releases them (the map reader fills each array once,
// whole). It is aligned to 64 bytes.
octnode *reservechildren();
// Releases everything the node owns and makes it a leaf.
void discardnode(octnode &node);
// Discards the 8 nodes and releases the array.
void freechildren(octnode *nodes);
// 1 plus the count of every child.
int countnodes(const octnode &node);
// The node containing (x, y, z) at the given size: positive subdivides to
// exactly that size, 0 finds the leaf, negative finds the node of at most
// |size| without subdividing.
octnode &findnode(int x, int y, int z, int size);
// findnode of the point moved by step along orientation o (0 -x .. 5 +z).
octnode &findneighbour(int x, int y, int z, int step, int size, int o);
// Bit i for each child (origin, childsize) of an array that the half-open box
// overlaps.
int childoverlapmask(const ivec3 &origin, int childsize, const ivec3 &boxorigin, const ivec3 &boxsize);
// The three edge values meeting at a corner in the frame of dimension d
// (a: bit along R(d), b along C(d), c along d); value i is axis i's.
void getcorner(const octnode &node, int d, int a, int b, int c, int values[3]);
void setcorner(octnode &node, int d, int a, int b, int c, const int values[3]);
// Empties the node when all four edges of the axis group are collapsed.
void emptyifflat(int axis, octnode &node);
// Every corner of the node, placed at the origin with size 256, lies inside
// its own clip planes.
bool validshape(const octnode &node);
// The repair pass after loading; size is the size of the array's nodes.
void validatenodes(octnode *array, int size);
// 0 <= coordinate < worldextent on every axis.
bool insideworld(const vec3 &p);
// The root-array member of index i: its origin for a world of worldextent.
ivec3 childorigin(const ivec3 &parent, int childsize, int i);

// ---------------------------------------------------------------------------
// Face geometry and clip planes (geometry.cpp)
// ---------------------------------------------------------------------------

// Corner index -> (x, y, z) in eighths.
extern const int cornercoords[8][3];
// Orientation -> its four corners in drawing order.
extern const int facecorners[6][4];
// Orientation -> the four edge bytes bounding the face.
extern const int faceedges[6][4];

// A corner position: half units relative to the 8192-unit block that holds
// the node's origin.
struct vertexpos
{
    unsigned short x, y, z;

    int operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    bool operator==(const vertexpos &o) const { return x == o.x && y == o.y && z == o.z; }
};

struct plane
{
    vec3 normal;
    float offset;   // a point p is inside when normal . p + offset <= 0
};

// A 2-D point of a face polygon, half units, (along C(d), along R(d)).
struct facepoint
{
    int x, y;

    bool operator==(const facepoint &o) const { return x == o.x && y == o.y; }
};

bool faceonboundary(const octnode &node, int o);
bool faceisflat(const octnode &node, int o);
unsigned int faceedgeword(const octnode &node, int o);
bool facefilled(const octnode &node, int o);
bool facedegenerate(const octnode &node, int o);
// -1, 0 or +1: how the face bends along its first diagonal.
int faceconvexity(const octnode &node, int o);
// The face's corner j in the rotated order its triangles use.
int facecornerindex(const octnode &node, int o, int j);
// Corner position in half units; full (or a solid node) uses cornercoords.
vertexpos cornervertex(const octnode &node, const ivec3 &origin, int size, int corner, bool full);
// Face visibility (no material), corner uses and the used corners' positions.
void usedcornervertices(const octnode &node, const ivec3 &origin, int size, vertexpos positions[8], bool visible[6],
                        int uses[8], bool lod);
// The planes of face o from corner positions p: 0, 1 or 2.
int computefaceplanes(const octnode &node, int o, const vec3 p[8], plane out[2]);
// Whether face o can be seen past its neighbour (mat: a material face).
bool isfacevisible(const octnode &node, int o, const ivec3 &origin, int size, int mat = MAT_AIR, bool lod = false);
// The face's polygon in the plane of the face.
void facepolygon(const octnode &node, int o, const ivec3 &origin, int size, bool full, facepoint out[4]);
// The polygon clipped to the square [2u, 2u + 2size] x [2v, 2v + 2size];
// returns the number of points (at most 16).
int clipfacepolygon(const facepoint *polygon, int count, int u, int v, int size, facepoint *out);
// Whether every point lies inside the polygon (at least 3 real edges).
bool insidefacepolygon(const facepoint *polygon, int count, const facepoint *points, int npoints);
// Orientations of the node's faces on the world's border that are not filled.
int worldborderfaces(const octnode &node, const ivec3 &origin, int size, int faces[6]);
// The face a texture edit of face o changes.
int texturedface(const octnode &node, int o);
// Converts the edges of maps of version 8 and older.
void repairoldedges();

// ---------------------------------------------------------------------------
// Subdivision, remip and LOD merge (subdivide.cpp)
// ---------------------------------------------------------------------------

extern int lodsize;   // largest node merged by generatelod

// Gives a leaf 8 children keeping its shape; false when it could not.
bool splitnode(octnode &node, bool check);
// Merges children back into a leaf where that reproduces them.
bool remipnode(octnode &node, const ivec3 &origin, int childsize);
// A parent's corners and face textures from its children.
void mergelodnode(octnode &node);
// The LOD pass over a subtree.
void generatelod(octnode &node, int size);
// Nodes generatelod has visited in the current LOD pass, for its progress
// bar; the pass sets it to 0 before its first subtree.
extern int lodvisits;
// The texture a merged face takes.
int lodtexture(const octnode &node, int face);

// ---------------------------------------------------------------------------
// Clip-plane cache (clipcache.cpp)
// ---------------------------------------------------------------------------

enum
{
    maxclipplanes = 12,
    clipcachesize = 1000
};

// A leaf's convex shape: the box round its corners and its face planes.
struct clipplaneset
{
    vec3 centre;
    vec3 halfextent;
    int count;
    plane planes[maxclipplanes];
    clipplaneset *next, *prev;
    clipplaneset **owner;
};

// The node's shape at origin and size (geometry.cpp).
void computeclipplanes(const octnode &node, const ivec3 &origin, int size, clipplaneset &out);
// The node's cached shape; the record stays valid until 1000 further misses.
clipplaneset &getclipplanes(octnode &node, const ivec3 &origin, int size);
void releaseclipplanes(octnode &node);
bool pointinclipplanes(const clipplaneset &set, const vec3 &p);
// The record the next miss takes (least recently used).
const clipplaneset *clipcachehead();
// Lookups that found the node's record and lookups that filled one, since
// the start; read by benchmarks and tests, never printed.
extern long long clipcachehits, clipcachemisses;
// When set, called with the node of every lookup (released false) and of
// every releaseclipplanes call (released true, whether or not the node held
// a record), so a benchmark can replay the same sequence on another cache.
extern void (*clipcachewatch)(const octnode &node, bool released);

// ---------------------------------------------------------------------------
// Map-model triggers (triggers.cpp)
// ---------------------------------------------------------------------------

enum
{
    TRIGGER_REST = 0,
    TRIGGER_OPENING,
    TRIGGER_OPEN,
    TRIGGER_CLOSING,
    TRIGGER_GONE
};

enum
{
    TRIG_COLLIDE = 0x01,
    TRIG_STAYOPEN = 0x02,
    TRIG_REARM = 0x04,
    TRIG_DISAPPEAR = 0x08,
    TRIG_AUTOCLOSE = 0x10,
    TRIG_SOUND = 0x20,
    TRIG_LOCKED = 0x40
};

// Flags of a trigger type, indexed by attr3 & 15.
extern const int triggerflags[16];
extern int triggerstate;

void updatetriggers();
void settriggertag(int tag, int oldstate, int newstate);
void runleveltrigger(int tag, int value);
void resettriggers();

// ---------------------------------------------------------------------------
// Smoothed normals (normals.cpp)
// ---------------------------------------------------------------------------

extern int lerpangle, lerpsubdiv, lerpsubdivsize;

// Corner normals of a node's faces, 6 faces x 4 corners x 3 bytes, each
// component stored as (n + 1) * 255 / 2; 128 stands for 0.
struct nodenormals
{
    unsigned char normals[6][4][3];
};

struct lerppoint
{
    vec3 normal;
    float u, v;
};

struct lerpedge
{
    const lerppoint *current, *next;
    float u, du;
    vec3 normal, dnormal;
};

void computenormals();
void clearnormals();
void addfacenormal(const ivec3 &origin, int orient, const vertexpos &p, const vec3 &normal);
bool findvertexnormal(const ivec3 &origin, int orient, const vertexpos &p, vec3 &out);
void allocnormalbuffer(octnode &node);
void freenormalbuffer(octnode &node);
// Entries recorded in the normal table.
int normalcount();
void buildlerppoints(const vec3 &origin, const vec3 positions[], const vec3 normals[], int corners, const vec3 &uaxis,
                     const vec3 &vaxis, lerppoint *out, int &count);
void initlerpedges(const lerppoint *points, int count, lerpedge &left, lerpedge &right);
void lerpscanrow(int y, const lerppoint *points, int count, lerpedge &left, lerpedge &right, vec3 &start,
                 vec3 &step);

// ---------------------------------------------------------------------------
// Lightmap surfaces, entity light and body placement
// ---------------------------------------------------------------------------

// Lightmap surfaces (lightmapstore.cpp, lightbake.cpp): release, or reset to
// the reserved grey lightmap.
void freesurfaces(octnode &node);
void resetsurfaces(octnode &node);
// Light cache and entity lighting (lightcache.cpp; lightatpoint is in
// mapfile.h).
void flushlightcache(int lightindex);
void lightentity(worldentity &e, float height);
// Body placement (placement.cpp): settle an entity on the floor, free spot for a body.
void settleonfloor(worldentity &e, float dropheight, const vec3 &radius);
void findspawnspot(physbody &body);

#endif
