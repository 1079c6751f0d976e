// The importer of kvar maps: a grid of square columns, each with a floor and
// a ceiling, optional heightfield corners and diagonal corner pieces, is
// carved into a solid 4096-unit world of 4-unit nodes. The grid is read
// whole first; squares outside it count as solid and are never read.
#include <SDL.h>

#include <new>

#include "engine/world/mapstream.h"
#include "engine/render/render.h"
#include "command.h"
#include "console.h"
#include "igame.h"

// Growth allowed between two remips during carving, in steps of 128 node arrays: the default 1024
// means one remip each time more than 131072 arrays were added. 0 turns the intermediate remips
// off; convertkvar still runs one at the end.
VARIABLE(importkvarremip, 0, 1024, 2048);

// Stands for squares outside the grid and for a copy with nothing before it. A solid record also
// starts from it and then overwrites wtex, vdelta and utex.
static const kvarsquare solidsquare = {SQ_SOLID, 0, 16, 0, 3, 4, 0, 0};

// Squares lie row by row, so (x, y) is at x + ssize * y. Callers may ask for x - 1 or y + 1 at the
// border without a check of their own, as an outside position yields solidsquare.
const kvarsquare &kvarloader::at(int x, int y) const
{
    return inside(x, y) ? squares[x + ssize * y] : solidsquare;
}

// Lowest vdelta of the four squares (x, y) to (x + 1, y + 1). Squares outside the grid are left
// out, and the result is 255 when none of the four is inside.
int kvarloader::blockmin(int x, int y) const
{
    int m = 255;
    for(int j = 0; j < 2; j++)
    {
        for(int i = 0; i < 2; i++)
        {
            if(inside(x + i, y + j) && squares[x + i + ssize * (y + j)].vdelta < m) m = squares[x + i + ssize * (y + j)].vdelta;
        }
    }
    return m;
}

// Lowers every vdelta of a heightfield's block to at most 4 above the
// block's lowest (rounded down to 4); true when anything changed.
bool kvarloader::smooth()
{
    bool changed = false;
    for(int y = 0; y < ssize; y++)
    {
        for(int x = 0; x < ssize; x++)
        {
            int t = squares[x + ssize * y].type;
            if(t != SQ_FHF && t != SQ_CHF) continue;
            // A slope may span one node, which is 4 vdelta steps, because carvecolumn shapes a
            // single node per heightfield square. With vdeltas 0, 3, 9 and 20 the offset is 0 and
            // top is 4, so they become 0, 3, 4 and 4.
            int top = heightoffset(x, y) + 4;
            for(int j = 0; j < 2; j++)
            {
                for(int i = 0; i < 2; i++)
                {
                    if(!inside(x + i, y + j)) continue;
                    kvarsquare &s = squares[x + i + ssize * (y + j)];
                    if(s.vdelta > top)
                    {
                        s.vdelta = static_cast<unsigned char>(top);
                        // The lowered square may be a corner of neighbouring blocks that were
                        // already visited, and may now be their lowest. The caller therefore has
                        // to repeat the pass until nothing changes.
                        changed = true;
                    }
                }
            }
        }
    }
    return changed;
}

void kvarloader::bounds()
{
    // The box starts inverted. If no square is open it stays that way, and on a grid of two or
    // more squares a side carve then has no column to visit.
    minx = miny = ssize;
    maxx = maxy = -1;
    for(int y = 0; y < ssize; y++)
    {
        for(int x = 0; x < ssize; x++)
        {
            const kvarsquare &s = squares[x + ssize * y];
            if(s.type == SQ_SOLID) continue;
            if(x < minx) minx = x;
            if(x > maxx) maxx = x;
            if(y < miny) miny = y;
            if(y > maxy) maxy = y;
            int floor = s.floor, ceil = s.ceil;
            // A heightfield floor sinks and a heightfield ceiling rises by whole nodes, just as in
            // carvecolumn. Both must use the same formula, or the carved rows would run past
            // lowfloor or highceil.
            if(s.type == SQ_FHF) floor -= heightoffset(x, y) / 4;
            if(s.type == SQ_CHF) ceil += heightoffset(x, y) / 4;
            if(floor < lowfloor) lowfloor = floor;
            if(ceil > highceil) highceil = ceil;
        }
    }
}

// Tests row z against the half-open range floor to ceil - 1. It uses the stored heights, without
// the offset of a heightfield.
static bool opensquare(const kvarsquare &s, int z)
{
    return s.type != SQ_SOLID && s.floor <= z && z < s.ceil;
}

// Works on one column in two steps: each node from bottom to top gets its textures and is emptied
// or cut diagonally, then a heightfield square gets its sloped node. (x, y) may lie just outside
// the grid, where the column is solid.
void kvarloader::carvecolumn(int x, int y)
{
    const kvarsquare &s = at(x, y);
    // The grid's corner sits a quarter into the world and row 0 at half its height. With an extent
    // of 4096, x = 10 gives 1024 + 40 = 1064 and z = 5 gives 2048 + 20 = 2068.
    int half = worldheader.worldextent / 2, quarter = worldheader.worldextent / 4;
    int wx = quarter + 4 * x, wy = quarter + 4 * y;
    int floor = s.floor, ceil = s.ceil;
    // Makes the open range empty, so a solid column is textured but never emptied.
    if(s.type == SQ_SOLID) floor = ceil;
    int h = heightoffset(x, y);
    if(s.type == SQ_FHF) floor -= h / 4;
    if(s.type == SQ_CHF) ceil += h / 4;
    const kvarsquare &north = at(x, y - 1), &south = at(x, y + 1), &west = at(x - 1, y), &east = at(x + 1, y);
    // One row below the lowest floor and one above the highest ceiling are included, since those
    // solid nodes carry the floor and ceiling textures that are seen from the open space.
    for(int z = lowfloor - 1; z <= highceil + 1; z++)
    {
        octnode &node = findnode(wx, wy, half + 4 * z, 4);
        // Faces 0 to 3 are the sides. An open square's nodes below its ceiling, including those
        // under its floor, take the wall texture, and the ones above take the upper wall texture.
        // A solid square uses utex throughout, which its record sets equal to wtex.
        for(int f = 0; f < 4; f++) node.texture[f] = s.type != SQ_SOLID && z < ceil ? s.wtex : s.utex;
        node.texture[4] = s.ctex;
        node.texture[5] = s.ftex;
        if(floor <= z && z < ceil)
        {
            setedges(node, emptyedges);
            continue;
        }
        // From here on the node is solid. In a corner square its shape and textures still depend
        // on the four neighbours at this height.
        if(s.type != SQ_CORNER) continue;
        bool n = opensquare(north, z), so = opensquare(south, z), w = opensquare(west, z), e = opensquare(east, z);
        // The row order must match the shape numbers assigned below.
        static const unsigned char halves[4][4] = {
            {0x80, 0x80, 0x00, 0x00}, {0x00, 0x00, 0x80, 0x80}, {0x80, 0x80, 0x88, 0x88}, {0x88, 0x88, 0x80, 0x80}};
        int shape = -1;
        // A diagonal cut needs two adjacent sides closed and the other two open: north and west
        // closed with south and east open is shape 0. Any other combination, such as two opposite
        // open sides, leaves the full cube.
        if(!n && !w && so && e) shape = 0;
        else if(!n && !e && so && w) shape = 1;
        else if(!so && !w && n && e) shape = 2;
        else if(!so && !e && n && w) shape = 3;
        if(shape >= 0)
        {
            memcpy(node.edges + 4, halves[shape], 4);
            continue;
        }
        // An uncut corner node borrows from a neighbour whose floor starts right on top of it. If
        // both or neither of north and south match, the square's own floor texture stays. The
        // ceiling below works alike, with the neighbour's ceiling at this row.
        bool nfloor = north.floor == z + 1, sfloor = south.floor == z + 1;
        if(nfloor != sfloor) node.texture[5] = nfloor ? north.ftex : south.ftex;
        if(z == north.ceil && z != south.ceil) node.texture[4] = north.ctex;
        else if(z == south.ceil && z != north.ceil) node.texture[4] = south.ctex;
    }
    if(s.type != SQ_FHF && s.type != SQ_CHF) return;
    // The slope lies in the last solid node next to the open space: directly below the lowered
    // floor, or directly above the raised ceiling. With floor 8 and h = 8 the floor drops to 6 and
    // the node is row 5.
    octnode &node = findnode(wx, wy, half + 4 * (s.type == SQ_FHF ? floor - 1 : ceil), 4);
    for(int j = 0; j < 2; j++)
    {
        for(int i = 0; i < 2; i++)
        {
            // Each corner takes the vdelta of the square at that corner, so adjacent blocks read
            // the same value where they meet. A corner outside the grid uses h and stays uncut.
            int vdelta = inside(x + i, y + j) ? at(x + i, y + j).vdelta : h;
            unsigned char &edge = node.edges[8 + i + 2 * j];
            if(s.type == SQ_FHF)
            {
                // An edge byte holds its end in the high nibble and its start in the low one, from
                // 0 to 8. One vdelta step is two of these: h = 4 and vdelta = 7 give 8 - 6 = 2.
                // Once smooth has settled, vdelta lies between h and h + 4, which is 8 down to 0.
                int end = 8 + 2 * (h - vdelta);
                end = end < 0 ? 0 : (end > 8 ? 8 : end);
                edge = static_cast<unsigned char>((edge & 0x0F) | (end << 4));
            }
            else
            {
                // The ceiling mirrors the floor: the lower end of the edge moves up and the high
                // nibble is kept. h = 4 and vdelta = 6 give a start of 4, half the node.
                int start = 2 * (vdelta - h);
                start = start < 0 ? 0 : (start > 8 ? 8 : start);
                edge = static_cast<unsigned char>((edge & 0xF0) | start);
            }
        }
    }
}

// Columns map to quarter + 4x; only those inside the world are carved.
void kvarloader::carve()
{
    int quarter = worldheader.worldextent / 4;
    int cells = worldheader.worldextent / 4;
    int xs = maxx - minx + 2, ys = maxy - miny + 2;
    // The extra column on each side of the box textures the solid squares that border the open
    // ones.
    for(int x = minx - 1; x <= maxx + 1; x++)
    {
        for(int y = miny - 1; y <= maxy + 1; y++)
        {
            // Computed in 64 bits so that large grids can't overflow. With an extent of 4096 the
            // columns -256 to 767 pass.
            long long wx = quarter + 4LL * x, wy = quarter + 4LL * y;
            if(wx < 0 || wy < 0 || wx >= 4LL * cells || wy >= 4LL * cells) continue;
            carvecolumn(x, y);
            // The growth is measured from the count left after the previous remip, so lastremip
            // has to be taken again after the call.
            if(importkvarremip && nodearraycount - lastremip > importkvarremip * 128)
            {
                remip();
                lastremip = nodearraycount;
            }
            if((++columns & 127) == 0)
            {
                float done = static_cast<float>((x - minx + 1) * static_cast<long long>(ys) + y - miny + 1) /
                             (static_cast<float>(xs) * ys);
                fixedstring text;
                formatfixed(text, "%d%%", static_cast<int>(done * 100));
                drawprogress(0, "creating kvars...", done, text);
            }
        }
    }
}

// The second test sees the value already raised by the first, so types from 7 up gain two. In all,
// 0 and 1 stay, 2 to 6 gain one, 7 to 13 gain three (7 becomes 9, then 10), and 14 reaches 16 and
// becomes ENT_MAPMODEL.
int convertkvartype(int t)
{
    if(t > 6) t++;
    if(t > 7) t++;
    if(t == 16) return ENT_MAPMODEL;
    if(t >= 2 && t <= 15) return t + 1;
    return t;
}

// A 12-byte entity: int16 x, y, z, attr1, uint8 type, attr2, attr3, attr4.
static void loadkvarentities(mapinput &in, int count)
{
    // Without a game to hold them the records must still be consumed, because the squares follow
    // them in the stream. The test for the end keeps a large count from looping over a short file.
    if(!gameentities)
    {
        for(int i = 0; i < count && !in.atend(); i++) in.skip(12);
        return;
    }
    growarray<worldentity *> &ents = gameentities->entitylist();
    int quarter = worldheader.worldextent / 4, half = worldheader.worldextent / 2;
    for(int i = 0; i < count; i++)
    {
        if(in.atend()) break;
        unsigned char raw[12];
        in.read(raw, sizeof(raw));
        worldentity *e = gameentities->allocentity();
        ents.add(e);
        e->gameflag = 0;
        e->inoctree = 0;
        e->type = static_cast<unsigned char>(convertkvartype(raw[8]));
        // The coordinates are signed and in grid units, and use the same mapping as the columns: x
        // = 10 lands on 1064 and z = -2 on 2040 in a 4096-unit world.
        e->x = static_cast<float>(4 * static_cast<short>(getu16(raw)) + quarter);
        e->y = static_cast<float>(4 * static_cast<short>(getu16(raw + 2)) + quarter);
        e->z = static_cast<float>(4 * static_cast<short>(getu16(raw + 4)) + half);
        e->lightcolour = vec3{255, 255, 255};
        e->attr1 = static_cast<short>(getu16(raw + 6));
        e->attr2 = raw[9];
        e->attr5 = 0;
        if(e->type == ENT_MAPMODEL)
        {
            // For a map model this byte is a height in grid units, not an attribute, so it goes
            // into z.
            e->z += 4 * raw[10];
            e->attr3 = e->attr4 = 0;
        }
        else
        {
            e->attr3 = raw[10];
            e->attr4 = raw[11];
        }
    }
}

// Squares, run-length coded; each record starts with a code byte:
//   254        a copy of the previous square, then 2 skipped bytes
//   255 n      n copies of the previous square
//   0          solid: wall texture, vdelta (versions 1, 2: 2 skipped bytes)
//   1..5       that type: floor, ceiling, wall, floor and ceiling textures,
//              (versions 1, 2: 2 skipped bytes), vdelta, upper wall texture
//              (not in version 1), (version 5: 1 skipped byte)
// A run never passes the grid's end; a copy with nothing before it copies a
// solid square. Past the end of the stream the squares read as solid.
static bool loadkvarsquares(mapinput &in, kvarloader &k, int version, char *problem)
{
    int total = k.ssize * k.ssize;
    const kvarsquare *previous = nullptr;
    // The step is left to the body, because a run advances by its own length. A run of 0 writes
    // nothing, and the next code is read for the same square.
    for(int i = 0; i < total;)
    {
        kvarsquare &s = k.squares[i];
        unsigned int code = in.u8();
        switch(code)
        {
            case 254:
                s = previous ? *previous : solidsquare;
                in.skip(2);
                break;
            case 255:
            {
                kvarsquare copy = previous ? *previous : solidsquare;
                int n = static_cast<int>(in.u8());
                if(n > total - i) n = total - i;
                for(int j = 0; j < n; j++) k.squares[i + j] = copy;
                i += n;
                if(n > 0) previous = &k.squares[i - 1];
                continue;
            }
            case SQ_SOLID:
                s = solidsquare;
                s.wtex = static_cast<unsigned char>(in.u8());
                s.vdelta = static_cast<unsigned char>(in.u8());
                if(version <= 2) in.skip(2);
                s.utex = s.wtex;
                break;
            case 1: case 2: case 3: case 4: case 5:
            {
                unsigned char raw[5];
                in.read(raw, 5);
                s.type = static_cast<unsigned char>(code);
                s.floor = static_cast<signed char>(raw[0]);
                s.ceil = static_cast<signed char>(raw[1]);
                // Forces at least one open row: floor 10 with ceiling 6 becomes floor 5. At a
                // ceiling of -128 there is no lower value, and the square has no open row.
                if(s.floor >= s.ceil) s.floor = static_cast<signed char>(s.ceil > -128 ? s.ceil - 1 : -128);
                s.wtex = raw[2];
                s.ftex = raw[3];
                s.ctex = raw[4];
                if(version <= 2) in.skip(2);
                s.vdelta = static_cast<unsigned char>(in.u8());
                s.utex = version >= 2 ? static_cast<unsigned char>(in.u8()) : s.wtex;
                if(version >= 5) in.skip(1);
                break;
            }
            default:
                formatfixed(problem, "while reading map: type out of range: %u @ %d", code, i);
                return false;
        }
        previous = &s;
        i++;
    }
    return true;
}

// On false, problem tells the cases apart: text is left for the caller to report, while an empty
// string means that the console already has the message.
bool convertkvar(mapinput &in, const char *path, char *problem)
{
    problem[0] = '\0';
    // kvarheader: "KVAR", int32 version, header size, size exponent,
    // entity count, 128-byte title, 768 bytes of texture lists
    unsigned char header[kvarheadersize];
    in.read(header, sizeof(header));
    if(memcmp(header, "KVAR", 4) != 0)
    {
        copyfixed(problem, "while reading map: header malformatted");
        return false;
    }
    int version = static_cast<int>(getu32(header + 4));
    if(version > 5)
    {
        copyfixed(problem, "this map requires a newer version of morvelt");
        return false;
    }
    int exponent = static_cast<int>(getu32(header + 12));
    int count = static_cast<int>(getu32(header + 16));
    kvarloader k;
    // The exponent is checked before it is used as a shift. A bad exponent, too many entities and
    // a failed allocation all leave squares null and share the message below. A negative count
    // passes and reads no entities.
    if(exponent >= 0 && exponent <= maxkvarexponent && count <= maxkvarentities)
    {
        k.ssize = 1 << exponent;
        k.squares = new(std::nothrow) kvarsquare[static_cast<size_t>(k.ssize) * k.ssize];
    }
    if(!k.squares)
    {
        printconsole("could not read kvar map %s", path);
        return false;
    }
    fixedstring caption;
    formatfixed(caption, "importing %s", path);
    showloadingscreen(caption);
    if(version >= 4) in.skip(16 * 4);
    loadkvarentities(in, count);
    if(!loadkvarsquares(in, k, version, problem)) return false;
    in.close();

    // Repeats until a pass changes nothing. This ends because each change lowers some vdelta.
    while(k.smooth())
    {
    }
    // Has to follow the smoothing, which changes the heightfield offsets, and precede carve, which
    // walks the box found here.
    k.bounds();
    k.lastremip = nodearraycount;
    k.carve();

    remip();
    if(gameentities)
    {
        // Needs the carved world, since the drop looks for a floor. Lights keep the position they
        // were given.
        for(worldentity *e : gameentities->entitylist())
        {
            if(e->type != ENT_LIGHT) settleonfloor(*e, gameentities->entitydropheight(*e), vec3{1, 1, 1});
        }
        attachentities();
    }
    fullbrightlightmaps();
    return true;
}

void importkvar(const char *name)
{
    Uint32 start = SDL_GetTicks();
    // The world must have its size before the conversion, which derives its coordinates from
    // worldextent. The root is then replaced by solid nodes because carving only takes space away.
    // A file that fails to open leaves this solid world in place.
    createnewmap(12, true);
    freechildren(octreeroot);
    octreeroot = allocchildren(solidedges);

    fixedstring path;
    formatfixed(path, "packages/kvar/%s.kgz", name);
    nativepath(path);
    mapinput in;
    if(!in.openfile(path))
    {
        printconsole("could not read kvar map %s", path);
        return;
    }
    fixedstring problem;
    if(!convertkvar(in, path, problem))
    {
        if(problem[0]) fatalerror(problem);
        return;
    }
    printconsole("read kvar map %s (%d milliseconds)", path, static_cast<int>(SDL_GetTicks() - start));
    fixedstring mapname;
    formatfixed(mapname, "kvar/%s", name);
    mapstartreset(mapname);
    // The shared script runs before the map's own, so the map's settings have the last word.
    exec("packages/kvar/package.cfg");
    fixedstring script;
    formatfixed(script, "packages/kvar/%s.cfg", name);
    exec(script);
}

static void importkvarcommand(const char *name)
{
    importkvar(name);
}
COMMANDNAMED("importkvar", importkvarcommand, "s");
