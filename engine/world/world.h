// The world's shared records and the few world operations that the script,
// network and game-module code call. Only what those callers touch is here;
// the octree, editing and physics code that fills them comes with the world.
#ifndef MORVELT_WORLD_H
#define MORVELT_WORLD_H

#include "tools.h"

struct vec3
{
    float x, y, z;
};

struct ivec3
{
    int x, y, z;
};

// ---------------------------------------------------------------------------
// Moving bodies
// ---------------------------------------------------------------------------

// motionstate values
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

// Life states as the game modules use them.
enum
{
    LIFE_ALIVE = 0,
    LIFE_DEAD = 1,
    LIFE_LAGGED = 2,
    LIFE_EDITING = 3,
    LIFE_SPECTATOR = 4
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
    unsigned char kind;          // 0 player, 1 monster, 2 simple body, 3 bouncing object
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
    int lastanimswitch[2];
    void *lastanimmodel[2];

    animbody()
        : physbody(), prevanim{{0, 0, 0, 0, 100.0f}, {0, 0, 0, 0, 100.0f}},
          curanim{{0, 0, 0, 0, 100.0f}, {0, 0, 0, 0, 100.0f}}, lastanimswitch{-1, -1}, lastanimmodel{nullptr, nullptr}
    {
    }
};

// ---------------------------------------------------------------------------
// Entities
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
struct mapentity
{
    float x, y, z;
    short attr1, attr2, attr3, attr4, attr5;
    unsigned char type;
    unsigned char reserved;
};
static_assert(sizeof(mapentity) == 24, "mapentity is the 24-byte stored record");

// The in-memory entity; a game module may allocate a larger record that
// begins with it.
struct worldentity : mapentity
{
    unsigned char gameflag;
    unsigned char inoctree;
    unsigned char rendermark;
    unsigned char triggerstate;
    vec3 lightcolour;
    vec3 lightdirection;
    int lasttriggertime;
};

// ---------------------------------------------------------------------------
// Selection and edit operations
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

// The current map's header.
extern mapheader worldheader;

// ---------------------------------------------------------------------------
// Octree
// ---------------------------------------------------------------------------

struct vertexarray;
struct clipplaneset;
struct facesurface;
struct nodenormals;
struct nodeentities;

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

// One node of the octree; nodes are always allocated as 8 siblings, a child's
// index being x + 2y + 4z.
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

// The 8 top-level nodes; 8 solid nodes at program start.
extern octnode *octreeroot;
// Number of 8-node arrays allocated and not yet released.
extern int nodearraycount;

// A new array of 8 leaf nodes whose edge words all equal edgeword.
octnode *allocchildren(unsigned int edgeword);
// Frees the 8 nodes and their whole subtrees with everything they own.
void freechildren(octnode *nodes);

// ---------------------------------------------------------------------------
// Editing
// ---------------------------------------------------------------------------

// True while the local player is in edit mode.
extern bool editactive;
// The current selection.
extern selection cursel;

// The world command "cancelsel": drops the edit selection, the entity
// selection and the height maps.
void cancelsel();
// Drops the oldest undo records until the rest fit in limit bytes, then every
// redo record; 0 drops them all.
void pruneundos(int limit);
// Makes the area of a changed selection's box consistent again.
void rebuildafteredit(const selection &sel);

#endif
