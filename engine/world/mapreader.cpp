// The map reader: a map file's gzip stream becomes the world. The stream
// is read through one buffer; a node's fields are decoded straight from it
// and every field of an older version is upgraded on the way in.
#include <SDL.h>

#include <cstdint>

#include "engine/world/mapstream.h"
#include "engine/render/render.h"
#include "engine/render/worldrender.h"
#include "engine/model/model.h"
#include "command.h"
#include "console.h"
#include "igame.h"

static const char *const badheader = "while reading map: header malformatted";
static const char *const newerversion = "this map requires a newer version of kvar 2";
static const char *const garbage = "garbage in map";
static const char *const toomanynodes = "map has too many nodes";

enum { minworldextent = 16 };

mapinput::mapinput() : buffer(new unsigned char[chunk + maxwindow])
{
    memset(&memory, 0, sizeof(memory));
}

mapinput::~mapinput()
{
    if(file) gzclose(file);
    if(inmemory) inflateEnd(&memory);
    delete[] buffer;
}

bool mapinput::openfile(const char *path)
{
    file = gzopen(path, "rb");
    if(!file) return false;
    gzbuffer(file, gzbuffersize);
    return true;
}

void mapinput::openmemory(const unsigned char *data, size_t size)
{
    memory.next_in = const_cast<unsigned char *>(data);
    memory.avail_in = static_cast<uInt>(size > UINT32_MAX ? UINT32_MAX : size);
    // 16 + window bits: a gzip wrapper
    inmemory = inflateInit2(&memory, 16 + MAX_WBITS) == Z_OK;
    if(!inmemory) finished = true;
}

void mapinput::close()
{
    if(file) gzclose(file);
    file = nullptr;
    finished = true;
    position = length = 0;
}

// Keeps the bytes not read yet at the front of the buffer and reads more
// behind them.
bool mapinput::refill()
{
    size_t left = length - position;
    if(left && position) memmove(buffer, buffer + position, left);
    position = 0;
    length = left;
    if(finished) return false;
    // A whole chunk: the buffer holds one behind the bytes kept, which are
    // fewer than maxwindow (only a window of at most that many is asked
    // for while bytes are left). gzread inflates straight into the buffer
    // only for a request of at least twice its own buffer; a smaller one
    // is inflated into that and copied out.
    size_t want = chunk;
    if(bytelimit - total < want) want = bytelimit - total;
    if(want == 0)
    {
        limithit = true;
        finished = true;
        return false;
    }
    if(file)
    {
        int got = gzread(file, buffer + length, static_cast<unsigned>(want));
        if(got <= 0)
        {
            int error = Z_OK;
            gzerror(file, &error);
            if(got < 0 && error != Z_BUF_ERROR) corrupt = true;
            if(error == Z_BUF_ERROR) truncated = true;
            finished = true;
            return false;
        }
        length += static_cast<size_t>(got);
        total += static_cast<size_t>(got);
    }
    else if(inmemory)
    {
        // as gzread does: members that follow one another are one stream
        memory.next_out = buffer + length;
        memory.avail_out = static_cast<uInt>(want);
        while(memory.avail_out > 0 && !finished)
        {
            int status = inflate(&memory, Z_NO_FLUSH);
            if(status == Z_STREAM_END)
            {
                if(memory.avail_in >= 2 && memory.next_in[0] == 0x1f && memory.next_in[1] == 0x8b) inflateReset(&memory);
                else finished = true;
            }
            else if(status == Z_BUF_ERROR)   // the input ended early
            {
                truncated = true;
                finished = true;
            }
            else if(status != Z_OK)
            {
                corrupt = true;
                finished = true;
            }
        }
        size_t got = want - memory.avail_out;
        if(got == 0) return false;
        length += got;
        total += got;
    }
    else
    {
        finished = true;
        return false;
    }
    return true;
}

void mapinput::fillwindow(size_t n)
{
    while(length - position < n && refill())
    {
    }
    if(length - position < n) memset(buffer + length, 0, n - (length - position));
}

void mapinput::readslow(unsigned char *destination, size_t n)
{
    while(n > 0)
    {
        if(position == length && !refill())
        {
            memset(destination, 0, n);
            shortread = true;
            return;
        }
        size_t take = length - position < n ? length - position : n;
        memcpy(destination, buffer + position, take);
        position += take;
        destination += take;
        n -= take;
    }
}

void mapinput::skip(size_t n)
{
    while(n > 0)
    {
        if(position == length && !refill())
        {
            shortread = true;
            return;
        }
        size_t take = length - position < n ? length - position : n;
        position += take;
        n -= take;
    }
}

// The header: magic, then 16 little-endian words from offset 4 to 67 (the
// bytes 40..47 are one of them, read as bytes), then the title.
const char *readmapheader(mapinput &in, mapheader &h)
{
    unsigned char raw[mapheadersize];
    in.read(raw, sizeof(raw));
    memcpy(h.magic, raw, 4);
    h.version = static_cast<int>(getu32(raw + 4));
    h.headersize = static_cast<int>(getu32(raw + 8));
    h.worldextent = static_cast<int>(getu32(raw + 12));
    h.numentities = static_cast<int>(getu32(raw + 16));
    h.reservedword = static_cast<int>(getu32(raw + 20));
    h.lightmaps = static_cast<int>(getu32(raw + 24));
    h.lightprecision = static_cast<int>(getu32(raw + 28));
    h.lighterror = static_cast<int>(getu32(raw + 32));
    h.lightlod = static_cast<int>(getu32(raw + 36));
    h.ambient = raw[40];
    memcpy(h.watercolour, raw + 41, 3);
    h.lodsize = raw[44];
    h.lerpangle = raw[45];
    h.lerpsubdiv = raw[46];
    h.lerpsubdivsize = raw[47];
    for(int i = 0; i < 5; i++) h.reserved[i] = static_cast<int>(getu32(raw + 48 + 4 * i));
    memcpy(h.title, raw + 68, maptitlesize);
    h.title[maptitlesize - 1] = '\0';

    if(memcmp(h.magic, "OCTA", 4) != 0) return badheader;
    if(h.version > mapversion19) return newerversion;
    int e = h.worldextent;
    if(e < minworldextent || e > maxworldextent || (e & (e - 1)) != 0) return badheader;
    if(h.numentities > maxmapentities || h.lightmaps > maxmappages) return badheader;
    return nullptr;
}

// Game block (version 16 and later):
//   uint8 n, n + 1 bytes identifier and zero, uint16 extrasize,
//   uint16 m, m bytes module data
void readgameblock(mapinput &in, int version, char gameid[257], int &extrasize, growarray<unsigned char> *extras)
{
    strcpy(gameid, "fps");
    extrasize = 0;
    if(extras) extras->shrink(0);
    if(version <= 15) return;
    int n = static_cast<int>(in.u8());
    in.read(gameid, static_cast<size_t>(n) + 1);
    gameid[n] = '\0';
    extrasize = static_cast<int>(in.u16());
    int m = static_cast<int>(in.u16());
    if(extras)
    {
        while(extras->length() < m) extras->add(0);
        in.read(extras->data(), static_cast<size_t>(m));
    }
    else in.skip(static_cast<size_t>(m));
}

// Texture list: uint16 n and n uint16 slots (version 14 and later), or
// 256 one-byte slots.
void readtexturelist(mapinput &in, int version, growarray<unsigned short> *list)
{
    if(list) list->shrink(0);
    if(version < 14)
    {
        unsigned char slots[256];
        in.read(slots, sizeof(slots));
        if(list) for(int i = 0; i < 256; i++) list->add(slots[i]);
        return;
    }
    int n = static_cast<int>(in.u16());
    unsigned char raw[2 * 65535];
    in.read(raw, static_cast<size_t>(2 * n));
    if(list) for(int i = 0; i < n; i++) list->add(static_cast<unsigned short>(getu16(raw + 2 * i)));
}

int upgradelmid(int lmid, int version)
{
    if(version <= 9) lmid++;
    if(version <= 17)
    {
        if(lmid != 0) lmid++;
        if(lmid > 2) lmid++;
    }
    if(version <= 18 && lmid > 3) lmid += 2;
    return lmid & 0xFFFF;
}

bool nodereader::loadchildren(octnode *array, int depth)
{
    int size = repairsize;
    for(int d = 1; d < depth && size > 0; d++) size /= 2;
    return loadarray(array, depth, size);
}

const octnode &blanknode()
{
    static const octnode blank = [] {
        octnode nodes[8];
        clearchildren(nodes, emptyedges);
        return nodes[0];
    }();
    return blank;
}

namespace
{
// Nodes from..7 of an array become blank.
void blanknodes(octnode *array, int from)
{
    for(int i = from; i < 8; i++) array[i] = blanknode();
}
}

// size: the size of the array's nodes when they are repaired, else 0. Each
// node is written once, whole: a leaf by its decoding, any other node made
// blank before it is read. When the read stops, the nodes not read are
// made blank: the array is never left unset. Only walking, the nodes go to
// a scratch array that nothing reads.
//
// Leaves whose bytes are all in the buffer are decoded here, with the
// place in the buffer kept in a local: where the next node starts hangs on
// the bytes of this one, and keeping it out of memory shortens that chain.
// Nodes with children, and nodes near the buffer's end, go through
// loadnode, after the stream has been moved on to them.
bool nodereader::loadarray(octnode *array, int depth, int size)
{
    octnode scratch[8];
    if(!array) array = scratch;
    if(depth > maxnodedepth)
    {
        blanknodes(array, 0);
        error = garbage;
        return false;
    }
    const unsigned char *base = in.window(), *p = base;
    size_t available = in.available();
    for(int i = 0; i < 8; i++)
    {
        bool inbuffer = available - static_cast<size_t>(p - base) >= longestnode;
        unsigned int kind = inbuffer ? *p : 0;
        if(inbuffer && kind - 1 < 3)   // a leaf
        {
            if(!countnode())
            {
                blanknodes(array, i);
                return false;
            }
            p = decodenode(array[i], p, kind, size);
            continue;
        }
        array[i] = blanknode();
        bool good;
        if(inbuffer && kind == 0)   // children only
        {
            if(!countnode())
            {
                blanknodes(array, i + 1);
                return false;
            }
            in.advance(static_cast<size_t>(p + 1 - base));
            good = loadsubtree(array[i], depth, size);
        }
        else
        {
            in.advance(static_cast<size_t>(p - base));
            good = loadnode(array[i], depth, size);
        }
        base = p = in.window();
        available = in.available();
        if(!good)
        {
            blanknodes(array, i + 1);
            return false;
        }
    }
    in.advance(static_cast<size_t>(p - base));
    return true;
}

// Counts one more node; false (too many) past the limit.
inline bool nodereader::countnode()
{
    if(++nodes <= maxmapnodes) return true;
    error = toomanynodes;
    return false;
}

// A node: uint8 kind (0 children only, 1 empty, 2 solid, 3 shaped with 12
// edge bytes, 4 children with node data), then for kinds 1..4 the node
// data: six texture slots (uint16; uint8 before version 14), the mask
// (3 skipped bytes before version 7), the material when mask bit 7 is set,
// and for each mask bit 0..5 a 16-byte face surface followed, with mask
// bit 6, by 12 normal bytes. Kind 4's children follow its data. Nodes past
// the end of the stream stay empty leaves.
bool nodereader::loadnode(octnode &node, int depth, int size)
{
    if(!in.holds(longestnode) && in.atend()) return true;
    if(!countnode()) return false;
    const unsigned char *start = in.peek(longestnode);
    unsigned int kind = start[0];
    if(kind == 0)
    {
        in.advance(1);
        return loadsubtree(node, depth, size);
    }
    if(kind > 4)
    {
        error = garbage;
        return false;
    }
    in.advance(static_cast<size_t>(decodenode(node, start, kind, size) - start));
    if(kind == 4) return loadsubtree(node, depth, size);
    return true;
}

// The data of a node of kind 1..4 from its first byte (the kind), with
// longestnode bytes readable; where the next node starts. The kinds come
// in no order a branch predictor could follow, and where the next node
// starts hangs on this node's bytes: the fields are taken without
// branching on the kind. A leaf's edge words come from the stream (kind 3)
// or the kind's word; a node of kind 4 has empty edges.
// The mask is loaded from both places it can be at, so that the length
// waits for one load of the stream, not two. Always inlined: a call per
// leaf costs more than its decoding.
__attribute__((always_inline)) inline const unsigned char *nodereader::decodenode(octnode &node, const unsigned char *start,
                                                                                  unsigned int kind, int size)
{
    static const unsigned int kindedges[5] = {emptyedges, emptyedges, solidedges, emptyedges, emptyedges};
    unsigned int shaped = kind == 3, streamed = 0u - shaped;
    size_t texturebytes = version < 14 ? 6 : 12;
    unsigned int mask = 0;
    if(version >= 7) mask = (start[1 + texturebytes] & ~streamed) | (start[13 + texturebytes] & streamed);
    const unsigned char *p = start + 1;
    unsigned int kindword = kindedges[kind] & ~streamed;
    // A leaf being repaired: only a shaped one can fail the test (an empty
    // one fails it and stays empty, a solid one passes), so every leaf is
    // tested and kept or emptied without a branch.
    bool repairing = build && size > 0 && kind != 4;
    static_assert(emptyedges == 0, "emptying a leaf clears its edge words");
    nodefieldinput fields = {p, streamed, kindword, shaped, texturebytes, mask, version, repairing};
#ifdef __SSE2__
    p = decodenodefieldsvector(node, fields);
#else
    p = decodenodefieldsplain(node, fields);
#endif
    if(mask & 0x3F) p = decodefaces(node, p, mask);
    return p;
}

// The face surfaces the mask names (with normals when its bit 6 is set);
// a node none of whose faces is lit keeps no surfaces.
const unsigned char *nodereader::decodefaces(octnode &node, const unsigned char *p, unsigned int mask)
{
    bool normals = (mask & 0x40) != 0;
    if(build)
    {
        allocsurfaces(node);
        if(normals) allocnormalbuffer(node);
    }
    bool lit = false;
    for(int i = 0; i < 6; i++)
    {
        if(!(mask & (1 << i))) continue;
        const unsigned char *raw = p;
        p += normals ? 28 : 16;
        int lmid = upgradelmid(static_cast<int>(getu16(raw + 14)), version);
        if(lmid) lit = true;
        if(!build) continue;
        facesurface &s = node.surfaces[i];
        memcpy(s.texcoords, raw, 8);
        s.w = raw[8];
        s.h = raw[9];
        s.x = static_cast<unsigned short>(getu16(raw + 10));
        s.y = static_cast<unsigned short>(getu16(raw + 12));
        s.lmid = static_cast<unsigned short>(lmid);
        if(normals) memcpy(node.normals->normals[i], raw + 16, 12);
    }
    if(build && !lit) freesurfaces(node);
    return p;
}

// The 8 children of a node of kind 0 or 4. Being repaired, a node of size 4
// or less keeps no children: it becomes solid and loses what it owns.
bool nodereader::loadsubtree(octnode &node, int depth, int size)
{
    if(!build) return loadarray(nullptr, depth + 1, 0);
    node.children = reservechildren();
    if(!loadarray(node.children, depth + 1, size / 2)) return false;
    if(size > 0 && size <= 4)
    {
        setedges(node, solidedges);
        discardnode(node);
    }
    return true;
}

// Maps before version 12 stored z where x is now.
static void swapnodeaxes(octnode *array)
{
    for(int i = 0; i < 8; i++)
    {
        octnode &n = array[i];
        std::swap(n.edgewords[0], n.edgewords[2]);
        std::swap(n.texture[0], n.texture[4]);
        std::swap(n.texture[1], n.texture[5]);
        if(n.surfaces)
        {
            std::swap(n.surfaces[0], n.surfaces[4]);
            std::swap(n.surfaces[1], n.surfaces[5]);
        }
        if(n.children) swapnodeaxes(n.children);
    }
}

int mapversion()
{
    return worldheader.version;
}

// The header's settings become the variables' values (stored directly: no
// range check, no change hook).
static void applyheadersettings(mapheader &h)
{
    if(!h.ambient) h.ambient = 25;
    if(!h.lerpsubdivsize)
    {
        if(!h.lerpangle) h.lerpangle = 44;
        h.lerpsubdiv = 2;
        h.lerpsubdivsize = 4;
    }
    writevariable("lightprecision", h.lightprecision ? h.lightprecision : 32);
    writevariable("lighterror", h.lighterror ? h.lighterror : 8);
    writevariable("lightlod", h.lightlod);
    writevariable("lodsize", h.lodsize);
    writevariable("ambient", h.ambient);
    writevariable("fullbright", 0);
    writevariable("lerpangle", h.lerpangle);
    writevariable("lerpsubdiv", h.lerpsubdiv);
    writevariable("lerpsubdivsize", h.lerpsubdivsize);
}

// One 24-byte entity record: float32 x, y, z, int16 attr1..attr5, uint8
// type, uint8 reserved.
static void decodeentity(const unsigned char *raw, mapentity &e)
{
    unsigned int words[3] = {getu32(raw), getu32(raw + 4), getu32(raw + 8)};
    memcpy(&e.x, &words[0], 4);
    memcpy(&e.y, &words[1], 4);
    memcpy(&e.z, &words[2], 4);
    e.attr1 = static_cast<short>(getu16(raw + 12));
    e.attr2 = static_cast<short>(getu16(raw + 14));
    e.attr3 = static_cast<short>(getu16(raw + 16));
    e.attr4 = static_cast<short>(getu16(raw + 18));
    e.attr5 = static_cast<short>(getu16(raw + 20));
    e.type = raw[22];
    e.reserved = raw[23];
}

static void loadentities(mapinput &in, const mapheader &h, bool samegame, int storedextra)
{
    growarray<worldentity *> &ents = gameentities->entitylist();
    int extrasize = samegame ? gameentities->entityextrasize() : 0;
    growarray<unsigned char> extra;
    for(int i = 0; i < extrasize; i++) extra.add(0);
    for(int i = 0; i < h.numentities; i++)
    {
        if(in.atend()) break;
        unsigned char raw[24];
        in.read(raw, sizeof(raw));
        worldentity *e = gameentities->allocentity();
        ents.add(e);
        decodeentity(raw, *e);
        e->gameflag = 0;
        e->inoctree = 0;
        if(samegame)
        {
            // A module that stores nothing behind its entities may still
            // upgrade them (the fps module renumbers its old types here).
            if(extrasize > 0) in.read(extra.data(), static_cast<size_t>(extrasize));
            gameentities->readentityextra(*e, extra.data());
            if(h.version <= 14)
            {
                if(e->type >= 2 && e->type <= 15) e->type++;
                else if(e->type == 16) e->type = ENT_MAPMODEL;
            }
        }
        else
        {
            in.skip(static_cast<size_t>(storedextra));
            if(e->type > 3 || h.version < 15)
            {
                delete ents.pop();
                continue;
            }
        }
        if(e->type != ENT_LIGHT && !insideworld(e->position()))
        {
            printconsole("warning: ent outside of world: enttype[%s] index %d (%f, %f, %f)",
                         gameentities->entitytypename(e->type), i, e->x, e->y, e->z);
        }
        if(h.version <= 14 && e->type == ENT_MAPMODEL)
        {
            e->z += e->attr3;
            if(e->attr4) printconsole("warning: mapmodel ent (index %d) uses texture slot %d", i, e->attr4);
            e->attr3 = e->attr4 = 0;
        }
    }
}

// Pages: uint8 type (version 17 and later), then 786,432 RGB bytes.
static void loadlightmaps(mapinput &in, const mapheader &h)
{
    for(int i = 0; i < h.lightmaps; i++)
    {
        if(in.atend()) break;
        drawprogress(static_cast<float>(i) / h.lightmaps, "loading lightmaps...");
        int type = h.version >= 17 ? static_cast<int>(in.u8()) : 0;
        lightmappage &page = lightmappages.add();
        page.type = type <= 2 ? type : 0;
        page.pixels = new unsigned char[lightmapbytes];
        in.read(page.pixels, lightmapbytes);
    }
}

static void loadmapmodels()
{
    for(worldentity *e : gameentities->entitylist())
    {
        if(e->type != ENT_MAPMODEL || e->attr2 < 0) continue;
        const char *name = mapmodelname(e->attr2);
        if(!name) printconsole("could not find map model: %d", e->attr2);
        else if(!fetchmodel(e->attr2)) printconsole("could not load model: %s", name);
    }
}

bool readmapworld(const char *name, const char *cname)
{
    setmapfilenames(name, cname);
    mapinput in;
    if(!in.openfile(mapnames.mapfile))
    {
        printconsole("could not read map %s", mapnames.mapfile);
        return false;
    }
    undooverrides();
    showloadingscreen(name);

    mapheader h;
    const char *problem = readmapheader(in, h);
    if(problem) fatalerror(problem);
    applyheadersettings(h);
    worldheader = h;

    char gameid[257];
    int storedextra = 0;
    growarray<unsigned char> extras;
    readgameblock(in, h.version, gameid, storedextra, &extras);
    bool samegame = gameclient && strcmp(gameid, gameclient->moduleid()) == 0;
    if(!samegame) printconsole("WARNING: loading map from %s game, ignoring entities except for lights/mapmodels)", gameid);
    else gameclient->readmapextras(extras);

    drawprogress(0, "clearing world...");
    readtexturelist(in, h.version, &texmru);

    freechildren(octreeroot);
    octreeroot = nullptr;
    drawprogress(0, "loading entities...");
    if(gameentities)
    {
        gameentities->entitylist().deletecontents();
        loadentities(in, h, samegame, storedextra);
    }
    else
    {
        for(int i = 0; i < h.numentities && !in.atend(); i++) in.skip(24 + static_cast<size_t>(storedextra));
    }

    drawprogress(0, "loading octree...");
    octnode *root = allocchildren(emptyedges);
    nodereader nodes(in, h.version, true);
    // From version 12 on nothing changes the nodes between reading and the
    // repair, so they are repaired as they are read.
    if(h.version >= 12) nodes.repairsize = worldheader.worldextent / 2;
    bool good = nodes.loadchildren(root, 1);
    octreeroot = root;
    if(!good) fatalerror(nodes.error);
    if(h.version <= 11) swapnodeaxes(octreeroot);
    if(h.version <= 8) repairoldedges();

    drawprogress(0, "validating...");
    if(!good || !nodes.repairsize) validatenodes(octreeroot, worldheader.worldextent / 2);
    cleanreflections();
    clearlightmaps();
    if(h.version >= 7 && h.lightmaps > 0)
    {
        loadlightmaps(in, h);
        uploadlightmaps();
    }
    else fullbrightlightmaps();
    in.close();
    return true;
}

void readmapfile(const char *name, const char *cname)
{
    Uint32 start = SDL_GetTicks();
    if(!readmapworld(name, cname)) return;
    printconsole("read map %s (%.1f seconds)", mapnames.mapfile, (SDL_GetTicks() - start) / 1000.0f);
    printconsole("%s", worldheader.title);
    mapstartreset(cname && *cname ? cname : name);

    overridemode = true;
    execscriptfile("data/default_map_settings.cfg");
    execscriptfile(mapnames.packagecfg);
    execscriptfile(mapnames.mapcfg);
    overridemode = false;

    recalc();
    preloadtextures();
    if(gameentities)
    {
        loadmapmodels();
        attachentities();
    }
}
