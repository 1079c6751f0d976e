// Map files: the names derived from a map name, the check of a map name that
// came from the network, and the writer with its backups. A map is written
// whole to a temporary file beside it; only a complete file replaces it.
#include <zlib.h>

#include <cstdio>

#include "engine/world/mapstream.h"
#include "command.h"
#include "console.h"
#include "igame.h"

mapfilenames mapnames;
VARIABLEP(savebak, 0, 2, 2);

void setmapfilenames(const char *name, const char *cname)
{
    const char *config = cname && *cname ? cname : name;
    char package[maxpackagename + 1];
    size_t n = strlen(config);
    if(n > maxpackagename) n = maxpackagename;
    memcpy(package, config, n);
    package[n] = '\0';
    char *separator = strpbrk(package, "/\\");
    if(separator)
    {
        *separator = '\0';
        copyfixed(mapnames.package, package);
        copyfixed(mapnames.shortname, separator + 1);
    }
    else
    {
        copyfixed(mapnames.package, "base");
        copyfixed(mapnames.shortname, package);
    }
    if(strpbrk(name, "/\\")) copyfixed(mapnames.path, name);
    else formatfixed(mapnames.path, "base/%s", name);
    formatfixed(mapnames.mapfile, "packages/%s.ogz", mapnames.path);
    nativepath(mapnames.mapfile);
    if(savebak == 1) formatfixed(mapnames.backupfile, "packages/%s.BAK", mapnames.path);
    else formatfixed(mapnames.backupfile, "packages/%s_%d.BAK", mapnames.path, enginemillis);
    nativepath(mapnames.backupfile);
    formatfixed(mapnames.packagecfg, "packages/%s/package.cfg", mapnames.package);
    formatfixed(mapnames.mapcfg, "packages/%s/%s.cfg", mapnames.package, mapnames.shortname);
}

static bool namecharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

bool validreceivedmapname(const char *name)
{
    if(!name || !*name || strlen(name) > maxreceivedmapname) return false;
    const char *component = name;
    for(const char *p = name;; p++)
    {
        if(*p == '/' || *p == '\0')
        {
            size_t length = static_cast<size_t>(p - component);
            if(length == 0) return false;   // leading, doubled or trailing separator
            if(component[0] == '.' && (length == 1 || (length == 2 && component[1] == '.'))) return false;
            if(*p == '\0') return true;
            component = p + 1;
        }
        else if(!namecharacter(*p)) return false;
    }
}

bool acceptreceivedmapname(const char *name)
{
    if(validreceivedmapname(name)) return true;
    fixedstring shown;
    copyfixed(shown, name ? name : "");
    cleanterminaltext(shown);
    printconsole("refused to load map with unsafe name \"%s\"", shown);
    return false;
}

// The writer's side of the stream: bytes gather in one buffer and go to
// zlib a buffer at a time; the first failed write is remembered.
class mapoutput
{
public:
    explicit mapoutput(gzFile f) : file(f), buffer(new unsigned char[mapiobuffer]) {}
    ~mapoutput() { delete[] buffer; }
    mapoutput(const mapoutput &) = delete;
    mapoutput &operator=(const mapoutput &) = delete;

    void write(const void *data, size_t n)
    {
        const unsigned char *p = static_cast<const unsigned char *>(data);
        while(n > 0)
        {
            if(used == mapiobuffer) flush();
            size_t take = mapiobuffer - used < n ? mapiobuffer - used : n;
            memcpy(buffer + used, p, take);
            used += take;
            p += take;
            n -= take;
        }
    }
    void u8(unsigned int v)
    {
        if(used == mapiobuffer) flush();
        buffer[used++] = static_cast<unsigned char>(v);
    }
    void u16(unsigned int v)
    {
        unsigned char b[2];
        putu16(b, v);
        write(b, 2);
    }
    void flush()
    {
        if(used > 0 && !failed && gzwrite(file, buffer, static_cast<unsigned>(used)) != static_cast<int>(used))
        {
            failed = true;
        }
        used = 0;
    }
    bool failed = false;
    // why the reader would refuse what is being written, or null
    const char *unloadable = nullptr;
    int nodes = 0;

private:
    gzFile file;
    unsigned char *buffer;
    size_t used = 0;
};

static void writeheader(mapoutput &out, const mapheader &h)
{
    unsigned char raw[mapheadersize];
    memcpy(raw, h.magic, 4);
    putu32(raw + 4, static_cast<unsigned int>(h.version));
    putu32(raw + 8, static_cast<unsigned int>(h.headersize));
    putu32(raw + 12, static_cast<unsigned int>(h.worldextent));
    putu32(raw + 16, static_cast<unsigned int>(h.numentities));
    putu32(raw + 20, static_cast<unsigned int>(h.reservedword));
    putu32(raw + 24, static_cast<unsigned int>(h.lightmaps));
    putu32(raw + 28, static_cast<unsigned int>(h.lightprecision));
    putu32(raw + 32, static_cast<unsigned int>(h.lighterror));
    putu32(raw + 36, static_cast<unsigned int>(h.lightlod));
    raw[40] = h.ambient;
    memcpy(raw + 41, h.watercolour, 3);
    raw[44] = h.lodsize;
    raw[45] = h.lerpangle;
    raw[46] = h.lerpsubdiv;
    raw[47] = h.lerpsubdivsize;
    for(int i = 0; i < 5; i++) putu32(raw + 48 + 4 * i, static_cast<unsigned int>(h.reserved[i]));
    memcpy(raw + 68, h.title, maptitlesize);
    out.write(raw, sizeof(raw));
}

static void encodeentity(const mapentity &e, unsigned char *raw)
{
    unsigned int words[3];
    memcpy(&words[0], &e.x, 4);
    memcpy(&words[1], &e.y, 4);
    memcpy(&words[2], &e.z, 4);
    for(int i = 0; i < 3; i++) putu32(raw + 4 * i, words[i]);
    putu16(raw + 12, static_cast<unsigned short>(e.attr1));
    putu16(raw + 14, static_cast<unsigned short>(e.attr2));
    putu16(raw + 16, static_cast<unsigned short>(e.attr3));
    putu16(raw + 18, static_cast<unsigned short>(e.attr4));
    putu16(raw + 20, static_cast<unsigned short>(e.attr5));
    raw[22] = e.type;
    raw[23] = e.reserved;
}

static bool flatnormal(const unsigned char n[3])
{
    return n[0] == 128 && n[1] == 128 && n[2] == 128;
}

// The nodes in pre-order, in the layout the node reader takes.
static void savenodes(mapoutput &out, const octnode *array, bool nolightmaps)
{
    out.nodes += 8;
    for(int i = 0; i < 8; i++)
    {
        const octnode &n = array[i];
        if(n.children)
        {
            out.u8(n.surfaces ? 4 : 0);
            if(!n.surfaces)
            {
                savenodes(out, n.children, nolightmaps);
                continue;
            }
        }
        else if(isempty(n)) out.u8(1);
        else if(issolid(n)) out.u8(2);
        else
        {
            out.u8(3);
            out.write(n.edges, 12);
        }
        unsigned char slots[12];
        for(int f = 0; f < 6; f++) putu16(slots + 2 * f, n.texture[f]);
        out.write(slots, 12);
        unsigned int mask = n.material ? 0x80 : 0;
        if(!nolightmaps)
        {
            if(n.normals)
            {
                mask |= 0x40;
                for(int f = 0; f < 6; f++) if(!flatnormal(n.normals->normals[f][0])) mask |= 1 << f;
            }
            if(n.surfaces)
            {
                for(int f = 0; f < 6; f++) if(n.surfaces[f].lmid > 5) mask |= 1 << f;
            }
        }
        out.u8(mask);
        if(mask & 0x80) out.u8(n.material);
        if(!nolightmaps)
        {
            for(int f = 0; f < 6; f++)
            {
                if(!(mask & (1 << f))) continue;
                unsigned char raw[16] = {};
                if(n.surfaces)
                {
                    const facesurface &s = n.surfaces[f];
                    memcpy(raw, s.texcoords, 8);
                    raw[8] = s.w;
                    raw[9] = s.h;
                    putu16(raw + 10, s.x);
                    putu16(raw + 12, s.y);
                    putu16(raw + 14, s.lmid);
                }
                out.write(raw, 16);
                if(n.normals) out.write(n.normals->normals[f], 12);
            }
        }
        if(n.children) savenodes(out, n.children, nolightmaps);
    }
}

// The whole stream: header, game block, texture list, entities, octree,
// lightmap pages.
static void writemapstream(mapoutput &out, bool nolightmaps)
{
    growarray<worldentity *> *ents = gameentities ? &gameentities->entitylist() : nullptr;
    worldheader.version = mapversion19;
    worldheader.numentities = 0;
    if(ents) for(worldentity *e : *ents) if(e->type != ENT_EMPTY) worldheader.numentities++;
    worldheader.lightmaps = nolightmaps ? 0 : lightmappages.length();
    // a map the reader would refuse is not written at all
    if(worldheader.numentities > maxmapentities) out.unloadable = "too many entities";
    else if(worldheader.lightmaps > maxmappages) out.unloadable = "too many lightmap pages";
    if(out.unloadable) return;
    writeheader(out, worldheader);

    const char *id = gameclient ? gameclient->moduleid() : "fps";
    size_t idlength = strlen(id);
    if(idlength > 255) idlength = 255;
    out.u8(static_cast<unsigned int>(idlength));
    out.write(id, idlength);
    out.u8(0);
    int extrasize = gameentities ? gameentities->entityextrasize() : 0;
    out.u16(static_cast<unsigned int>(extrasize));
    growarray<unsigned char> extras;
    if(gameclient) gameclient->writemapextras(extras);
    int extraslength = extras.length() > 0xFFFF ? 0xFFFF : extras.length();
    out.u16(static_cast<unsigned int>(extraslength));
    out.write(extras.data(), static_cast<size_t>(extraslength));

    int slots = texmru.length() > 0xFFFF ? 0xFFFF : texmru.length();
    out.u16(static_cast<unsigned int>(slots));
    for(int i = 0; i < slots; i++) out.u16(texmru[i]);

    if(ents)
    {
        growarray<unsigned char> extra;
        for(int i = 0; i < extrasize; i++) extra.add(0);
        for(worldentity *e : *ents)
        {
            if(e->type == ENT_EMPTY) continue;
            unsigned char raw[24];
            encodeentity(*e, raw);
            out.write(raw, sizeof(raw));
            if(extrasize > 0)
            {
                memset(extra.data(), 0, static_cast<size_t>(extrasize));
                gameentities->writeentityextra(*e, extra.data());
                out.write(extra.data(), static_cast<size_t>(extrasize));
            }
        }
    }

    savenodes(out, octreeroot, nolightmaps);
    if(out.nodes > maxmapnodes)
    {
        out.unloadable = "too many nodes";
        return;
    }

    if(!nolightmaps)
    {
        for(const lightmappage &page : lightmappages)
        {
            out.u8(static_cast<unsigned int>(page.type));
            out.write(page.pixels, lightmapbytes);
        }
    }
    out.flush();
}

bool writemapfile(const char *name, bool nolightmaps)
{
    if(!name || !*name) name = gameclient ? gameclient->currentmapname() : "";
    // with no map loaded and no name given there is nothing to name the
    // file after ("packages/base/.ogz")
    size_t length = strlen(name);
    if(!length || name[length - 1] == '/' || name[length - 1] == '\\')
    {
        printconsole("no map name to save under");
        return false;
    }
    setmapfilenames(name);
    fixedstring temporary;
    formatfixed(temporary, "%s.tmp", mapnames.mapfile);
    if(strlen(mapnames.mapfile) + 4 >= fixedstringsize - 1)
    {
        printconsole("could not write map to %s", mapnames.mapfile);
        return false;
    }
    gzFile file = gzopen(temporary, "wb9");
    if(!file)
    {
        printconsole("could not write map to %s", mapnames.mapfile);
        return false;
    }
    gzbuffer(file, mapiobuffer);
    bool failed;
    const char *unloadable;
    {
        mapoutput out(file);
        writemapstream(out, nolightmaps);
        failed = out.failed || out.unloadable;
        unloadable = out.unloadable;
    }
    if(gzclose(file) != Z_OK) failed = true;

    // only a complete file replaces the map; the backup step comes first
    bool backedup = false;
    if(!failed)
    {
        if(savebak)
        {
            remove(mapnames.backupfile);
            backedup = rename(mapnames.mapfile, mapnames.backupfile) == 0;
        }
        if(rename(temporary, mapnames.mapfile) != 0)
        {
            if(backedup) rename(mapnames.backupfile, mapnames.mapfile);
            failed = true;
        }
    }
    if(failed)
    {
        remove(temporary);
        if(unloadable) printconsole("could not write map to %s: %s", mapnames.mapfile, unloadable);
        else printconsole("could not write map to %s", mapnames.mapfile);
        return false;
    }
    printconsole("wrote map file %s", mapnames.mapfile);
    return true;
}

static void savemap(const char *name)
{
    writemapfile(name, false);
}
COMMAND(savemap, "s");

static void savecurrentmap()
{
    writemapfile(gameclient ? gameclient->currentmapname() : "", false);
}
COMMAND(savecurrentmap, "");
