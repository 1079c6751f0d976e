// Map files and everything that replaces the whole world: new maps and the
// world's size, the map file's names, reader, writer and backups, the
// checking read for maps from peers, the importer of kvar maps, the
// lightmap surfaces and pages that map files carry with their packing,
// baking and light queries, the map-start reset and the merge after a load.
//
// Contents, in order:
//   lightmap surfaces and pages      lightmapstore.cpp
//   packing, pages and upload        lightpack.cpp, engine/render/lightupload.cpp
//   light cache and entity lighting  lightcache.cpp
//   lightmap baking                  lightbake.cpp
//   new map and world size           newmap.cpp
//   map file names and received names mapfile.cpp
//   map reader and writer            mapfile.cpp, mapreader.cpp
//   checking read                    mapcheck.cpp
//   kvar importer                    importer.cpp
//   map-start reset                  mapstart.cpp
//   merging and rebuilding           mapservices.cpp
#ifndef MORVELT_MAPFILE_H
#define MORVELT_MAPFILE_H

#include "engine/world/world.h"

// ---------------------------------------------------------------------------
// Lightmap surfaces and pages (lightmapstore.cpp)
// ---------------------------------------------------------------------------

enum
{
    lightmapsize = 512,
    lightmapbytes = lightmapsize * lightmapsize * 3,   // 786,432 RGB bytes a page
    reservedlightmaps = 6                              // ids 0..5; page i is id i + 6
};

// One face's lightmap placement, stored in map files as it is:
//   0..7 texcoords (u, v of the four corners), 8 w, 9 h,
//   10 uint16 x, 12 uint16 y, 14 uint16 lmid
struct facesurface
{
    unsigned char texcoords[8];
    unsigned char w, h;
    unsigned short x, y;
    unsigned short lmid;
};
static_assert(sizeof(facesurface) == 16, "facesurface is the 16-byte stored record");

// A page of lightmaps: 512 x 512 RGB pixels, row 0 first, and its type
// (0 plain, 1 colour part of a normal-mapped pair, 2 its direction part).
// The rectangle packer of a page: a leaf is free room, an inner node its two
// parts; available is the largest side that might still fit below (0 full).
struct packingnode
{
    packingnode *children[2] = {nullptr, nullptr};
    unsigned short x = 0, y = 0, w = lightmapsize, h = lightmapsize;
    int available = 0;

    // Places a w x h rectangle; false when it does not fit.
    bool insert(unsigned short &tx, unsigned short &ty, unsigned short tw, unsigned short th);
    // Deletes the children (the node becomes a leaf).
    void clear();
};

struct lightmappage
{
    unsigned char *pixels = nullptr;
    unsigned char *converted = nullptr;   // fixed-function copy of a type 1 page
    int type = 0;
    packingnode packer;                   // available 0: closed (a loaded page)
    int lightmaps = 0;                    // placed on the page
    int lumels = 0;                       // sum of their w * h
};

extern growarray<lightmappage> lightmappages;
// The light settings of the current map (mirrored into worldheader).
extern int lightprecision, lighterror, lightlod, ambient, fullbright;

// Six zeroed records unless the node has them.
void allocsurfaces(octnode &node);
// Releases every page, its converted copy and packer, and the duplicate table.
void clearlightmaps();

// ---------------------------------------------------------------------------
// Lightmap packing, pages and upload (lightpack.cpp, lightupload.cpp)
// ---------------------------------------------------------------------------

extern int lightcompress, convertlms;
// The lightmap being baked: its size and lumels (RGB, w * h), and for a
// normal-mapped face the encoded light directions (RGB, w * h).
enum { maxlightmapsize = 128 };
extern int lightmapwidth, lightmapheight;
extern unsigned char lightmaplumels[maxlightmapsize * maxlightmapsize * 3];
extern unsigned char lightmapdirections[maxlightmapsize * maxlightmapsize * 3];
// Stores the current lightmap (shared when small and identical to one
// stored) and sets the surface's x, y and lmid.
void storelightmap(bool normalmapped, facesurface &surface);
// Places the current lightmap on a page of type 0 or 1 (a new one when none
// takes it); type 1 also places its direction map on the following page.
void packlightmap(int type, unsigned short &x, unsigned short &y, unsigned short &lmid);
// Empties the table of shared small lightmaps.
void clearlightmapduplicates();
// Closes every page to further placement (and empties the duplicate table).
void closelightmappages();
// Fixed-function copy of page i (type 1) from its direction page; made once.
const unsigned char *convertedpage(int i);
// The bake's progress bars.
void lightprogress();
// Counters of the progress bars.
extern int lightfacesdone, lightfacesexpected, lightprogresslumels;

// ---------------------------------------------------------------------------
// Light cache and entity lighting (lightcache.cpp)
// ---------------------------------------------------------------------------

extern int lightcachesize;
// The entity indices of the lights that may reach the cache cell of (x, y).
const growarray<int> &lookuplightcache(int x, int y);
// Face light lists of the bake, one per plane.
extern growarray<worldentity *> facelights[2];
// Fills the face light lists for a node face; whether either is non-empty.
bool collectlights(int x, int y, int z, int size, const plane *planes, int count);
// The strongest unshadowed light in front of the point, or none.
worldentity *strongestlight(const vec3 &position, const vec3 &normal);
// Colour and direction of the light at the point.
void lightatpoint(const vec3 &position, vec3 &colour, vec3 &direction, const worldentity *skip, float minimum);
// Flushes the cache and relights every entity that is not a light.
void relightentities();

// ---------------------------------------------------------------------------
// Lightmap baking (lightbake.cpp)
// ---------------------------------------------------------------------------

extern int worldlod, adaptivesample, edgetolerance;
// Shadow rays cast by bakes since the start, for statistics.
extern long long lightraycount;
// Called with every shadow ray before it is cast, when set (the bake
// benchmark replays a bake's own rays).
extern void (*lightraywatch)(const vec3 &from, const vec3 &dir, float reach, int mode);
// Sets up, samples and reduces a face's lightmap; false when it gets none.
bool setuplightmap(const plane *planes, int planecount, const vec3 corners[4], const vec3 normals[4],
                   const vec3 *secondnormals, unsigned char texcoords[8]);
// What the bake's timer does: the walk draws its progress and reads Esc at
// its next check.
void requestlightpoll();
// The same check for the normals pass before a bake, with faces of it
// counted so far: "computing normals..." is the bar. True once aborted.
bool pollnormalspass(int faces);
// The commands.
void calclight(int *quality);
void patchlight();

// ---------------------------------------------------------------------------
// New map and world size (newmap.cpp)
// ---------------------------------------------------------------------------

enum
{
    maxleafsize = 8192,          // no leaf of the world is larger
    maxworldextent = 1 << 20
};

// Resets to a new map of 2^size units (see newmap); unless forced, only in
// edit mode.
void createnewmap(int size, bool forced);
// The script command: doubles the world (edit mode only).
void mapenlarge();
// Gives every childless node of an 8-node array of the given size solid or
// empty children by its kind, down to leaves of 8192, when size > 8192.
void splitlargeworld(octnode *array, int size);

// ---------------------------------------------------------------------------
// Map file names (mapfile.cpp)
// ---------------------------------------------------------------------------

enum { maxpackagename = 99 };   // characters of the configuration name used for the package

// The names setmapfilenames derives from a map name.
struct mapfilenames
{
    fixedstring package;      // "base" when the configuration name has no folder
    fixedstring shortname;
    fixedstring path;         // the map name, or "base/<name>"
    fixedstring mapfile;      // "packages/<path>.ogz"
    fixedstring backupfile;   // "packages/<path>.BAK" or "packages/<path>_<millis>.BAK"
    fixedstring packagecfg;   // "packages/<package>/package.cfg"
    fixedstring mapcfg;       // "packages/<package>/<shortname>.cfg"
};

extern mapfilenames mapnames;
extern int savebak;

// Fills mapnames; cname null or "" uses the map name.
void setmapfilenames(const char *name, const char *cname = nullptr);

enum { maxreceivedmapname = 100 };

// A map name that arrived from the network may name files: accepted only
// when it is relative, at most maxreceivedmapname characters, of components
// made of letters, digits, '_', '-' and '.' (not "." or "..") separated by
// single '/'. Pure test, prints nothing.
bool validreceivedmapname(const char *name);
// The same test; a refused name gets one console line.
bool acceptreceivedmapname(const char *name);

// ---------------------------------------------------------------------------
// Map reader and writer (mapreader.cpp, mapfile.cpp)
// ---------------------------------------------------------------------------

enum
{
    mapversion19 = 19,
    mapheadersize = 196,
    mapiobuffer = 256 * 1024,     // the map writer's buffer and gzbuffer
    maxnodedepth = 24,            // nesting below the top-level nodes
    maxmapentities = 65536,
    maxmappages = 256,
    maxmapnodes = 1 << 22
};

// Loads a map; cname, when given, names its configuration scripts.
void readmapfile(const char *name, const char *cname = nullptr);
// Saves the world ("" the current map); with nolightmaps no page, face
// record or normal is written. False, with "could not write map to %s",
// when the map could not be written; the old map and backups then stay.
bool writemapfile(const char *name, bool nolightmaps);
// The version of the current map.
int mapversion();

// ---------------------------------------------------------------------------
// Checking read (mapcheck.cpp)
// ---------------------------------------------------------------------------

// What a map a peer sends may hold: as much as the largest map the
// benchmarks build, the generated terrain of bench/mapfile_bench (1,002,872
// nodes, 13,197,310 bytes inflated without lightmaps; at 1.19 MB its file is
// already more than sendmap sends), beside the edited terrain of
// bench/edit_bench (174,760 nodes, 2,800,699 bytes). The bytes also leave
// room for a full entity list. A loaded node costs about 130 bytes and
// 0.6 microseconds, so a map at the caps costs some 130 MB and half a
// second, where the reader's own node limit would allow four times that.
enum
{
    maxcheckednodes = 1002872,
    maxcheckedmapbytes = 13197310 + maxmapentities * 24
};

// Parses a whole map stream (gzip bytes) a peer sent without touching the
// world. Null when it would load; otherwise the first problem, as a console
// text.
const char *checkmapdata(const unsigned char *data, size_t length);
// The same for a file; "could not read map" when it cannot be opened.
const char *checkmapfile(const char *path);
// Loads a local map that a peer named: the checking read first, held to the
// reader's own limits. A map the reader would refuse (or end the process
// on) is not loaded, with one console line; the world stays as it was. A
// file that cannot be opened is reported as readmapfile reports it.
void readnamedmapfile(const char *name);

// ---------------------------------------------------------------------------
// Kvar importer (importer.cpp)
// ---------------------------------------------------------------------------

enum
{
    kvarheadersize = 916,
    maxkvarexponent = 10,          // a 1024 x 1024 grid; columns past 767 lie outside the world
    maxkvarentities = maxmapentities   // an import is a map the reader takes
};

extern int importkvarremip;

enum
{
    SQ_SOLID = 0,
    SQ_CORNER = 1,
    SQ_FHF = 2,     // floor heightfield
    SQ_CHF = 3      // ceiling heightfield
};

// One grid cell of a kvar map.
struct kvarsquare
{
    unsigned char type;
    signed char floor, ceil;
    unsigned char wtex, ftex, ctex;
    unsigned char vdelta;       // heightfield offset of this corner, quarter heights
    unsigned char utex;         // upper wall texture
};

// The converter's state: the grid (index x + ssize * y), the bounds of the
// squares that are not solid, the lowest floor and highest ceiling, the
// node-array count at the last remip and the columns carved.
struct kvarloader
{
    kvarsquare *squares = nullptr;
    int ssize = 0;
    int minx = 0, maxx = -1, miny = 0, maxy = -1;
    int lowfloor = 128, highceil = -128;
    int lastremip = 0;
    int columns = 0;

    kvarloader() {}
    kvarloader(const kvarloader &) = delete;
    kvarloader &operator=(const kvarloader &) = delete;
    ~kvarloader() { delete[] squares; }

    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < ssize && y < ssize; }
    // Squares outside the grid read as solid.
    const kvarsquare &at(int x, int y) const;
    // The smallest vdelta of the 2 x 2 block at (x, y) .. (x + 1, y + 1),
    // over the squares of the block that lie in the grid.
    int blockmin(int x, int y) const;
    int heightoffset(int x, int y) const { return blockmin(x, y) & ~3; }
    // One smoothing pass over the heightfields; true when it changed a vdelta.
    bool smooth();
    void bounds();
    void carve();
    void carvecolumn(int x, int y);
};

// An entity type of the earlier game as ours.
int convertkvartype(int t);

class mapinput;
// Everything of an import after the new solid world and the opened file:
// false with problem set on a fatal fault of the file, with problem "" when
// the map was refused with a console line.
bool convertkvar(mapinput &in, const char *path, char *problem);

// The script command: converts "packages/kvar/<name>.kgz" into a new world.
void importkvar(const char *name);

// ---------------------------------------------------------------------------
// Map-start reset (mapstart.cpp)
// ---------------------------------------------------------------------------

// Pause off, game speed 100, the sleep queue emptied, the selection
// cancelled, undo and redo dropped, wireframe off, then the module's
// onmapstart(name).
void mapstartreset(const char *name);

// ---------------------------------------------------------------------------
// Merging and rebuilding after loads and imports (mapservices.cpp)
// ---------------------------------------------------------------------------

// Merges what can be merged, rebuilds, attaches the entities; counts its runs.
void remip();
extern int remipcount;

#endif
