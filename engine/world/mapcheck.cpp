// The checking read for maps from peers: the whole stream is parsed as the
// reader would, without touching the world, and the first problem comes
// back as a text instead of ending the process. For a map a peer sends, the
// inflated size is capped (gzip bombs of 1000:1 make tens of megabytes per
// kilobyte), and so is the node count; a local map a peer names is held
// only to the reader's own limits.
#include "engine/world/mapstream.h"

#include <cstdio>
#include <vector>

#include "console.h"
#include "igame.h"

static const char *const toomanynodes = "map has too many nodes";

static const char *checkmap(mapinput &in, size_t maxbytes, int maxnodes)
{
    in.setlimit(maxbytes);
    mapheader h;
    const char *problem = readmapheader(in, h);
    if(problem) return in.damaged() ? "map file is damaged" : (in.cutshort() ? "map file is cut short" : problem);

    char gameid[257];
    int storedextra = 0;
    readgameblock(in, h.version, gameid, storedextra, nullptr);
    bool samegame = gameclient && strcmp(gameid, gameclient->moduleid()) == 0;
    int extrasize = samegame && gameentities ? gameentities->entityextrasize() : storedextra;
    readtexturelist(in, h.version, nullptr);
    for(int i = 0; i < h.numentities && !in.atend(); i++) in.skip(24 + static_cast<size_t>(extrasize));

    nodereader nodes(in, h.version, false);
    if(!nodes.loadchildren(nullptr, 1))
    {
        if(in.overlimit()) return "map is too large";
        return in.damaged() ? "map file is damaged" : nodes.error;
    }
    if(h.version >= 7)
    {
        for(int i = 0; i < h.lightmaps && !in.atend(); i++) in.skip((h.version >= 17 ? 1 : 0) + lightmapbytes);
    }
    in.drain();
    if(in.overlimit()) return "map is too large";
    if(in.damaged()) return "map file is damaged";
    // A map the player loads may be read up to where it stops; one a peer
    // sends or names must be whole, or it would load with whatever was cut
    // off read as zeros.
    if(in.cutshort()) return "map file is cut short";
    if(nodes.nodes > maxnodes) return toomanynodes;
    return nullptr;
}

const char *checkmapdata(const unsigned char *data, size_t length)
{
    mapinput in;
    in.openmemory(data, length);
    return checkmap(in, maxcheckedmapbytes, maxcheckednodes);
}

// The file's bytes are checked in memory: zlib's file reader, with a buffer
// as large as the map reader's, ends a member that is cut short after a
// whole one without reporting it, so the file path could pass a stream the
// memory path refuses.
const char *checkmapfile(const char *path)
{
    FILE *f = fopen(path, "rb");
    if(!f) return "could not read map";
    std::vector<unsigned char> bytes;
    unsigned char block[65536];
    bool toolarge = false;
    size_t got;
    while((got = fread(block, 1, sizeof(block), f)) > 0)
    {
        // a deflate stream never shrinks its data below 1/1032, so a file
        // this large can only hold more than the cap
        if(bytes.size() + got > size_t(maxcheckedmapbytes))
        {
            toolarge = true;
            break;
        }
        bytes.insert(bytes.end(), block, block + got);
    }
    bool failed = ferror(f) != 0;
    fclose(f);
    if(toolarge) return "map is too large";
    if(failed) return "could not read map";
    return checkmapdata(bytes.data(), bytes.size());
}

void readnamedmapfile(const char *name)
{
    setmapfilenames(name);
    fixedstring path;
    copyfixed(path, mapnames.mapfile);
    const char *problem = nullptr;
    {
        mapinput in;
        // one that cannot be opened gets the reader's own line
        if(in.openfile(path)) problem = checkmap(in, SIZE_MAX, maxmapnodes);
    }
    if(problem) printconsole("\f3map %s not loaded: %s", path, problem);
    else readmapfile(name);
}
