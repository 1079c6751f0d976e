// Writes the rpg module's stand-in data into a folder (the first argument,
// else the working folder): the map "rpgtest" written by the engine's own map
// writer with a floor, a player start and three spawn entities; the spawn
// scripts those entities run ("packages/rpg/spawns.cfg", to be run before the
// map loads: a map's own configuration runs after map start and is undone
// before the next one); box models for the objects
// ("packages/models/<name>/tris.md2" with an "md2.cfg" giving each its
// bounding box; the player's model "monster/ogro" is the fps module's, which
// scripts/makedata.py writes, so that one program writes each file); and the
// sounds the module plays ("packages/sounds/<name>.wav", short 22050 Hz
// tones). Every byte is made here; run by scripts/setup.sh and
// scripts/test.sh after the build.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/world/mapfile.h"
#include "games/rpg/rpg.h"

namespace
{
typedef std::vector<unsigned char> bytes;

void u16(bytes &b, unsigned v)
{
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

void u32(bytes &b, unsigned v)
{
    u16(b, v & 0xFFFF);
    u16(b, v >> 16);
}

void f32(bytes &b, float f)
{
    unsigned word;
    memcpy(&word, &f, 4);
    u32(b, word);
}

void makefolders(const std::string &path)
{
    for(size_t i = 1; i < path.size(); i++)
    {
        if(path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
    }
}

bool writefile(const std::string &path, const void *data, size_t size)
{
    makefolders(path);
    FILE *f = fopen(path.c_str(), "wb");
    if(!f) return false;
    bool ok = fwrite(data, 1, size, f) == size;
    if(fclose(f) != 0) ok = false;
    if(!ok) fprintf(stderr, "could not write %s\n", path.c_str());
    return ok;
}

// An MD2 box, one frame: header (17 int32: magic "IDP2", version 8, skin
// size 64 x 64, frame size, skins 0, vertices 8, texture coordinates 0,
// triangles 12, GL command words, frames 1, then the offsets of skins,
// texture coordinates, triangles, frames, GL commands and the end), the
// frame (scale, translate, a 16-byte name, 4 bytes a vertex: x, y, z and a
// normal index), then GL commands: six strips of four vertices {s, t, index}
// and a 0.
bytes boxmd2(float width, float height)
{
    const int corners[6][4] = {{0, 1, 2, 3}, {4, 6, 5, 7}, {0, 4, 1, 5}, {2, 3, 6, 7}, {0, 2, 4, 6}, {1, 5, 3, 7}};
    int glwords = 6 * (1 + 4 * 3) + 1;
    int framesize = 40 + 4 * 8;
    int offsetframes = 68, offsetgl = offsetframes + framesize, end = offsetgl + 4 * glwords;
    bytes b;
    for(unsigned v : {0x32504449u, 8u, 64u, 64u, unsigned(framesize), 0u, 8u, 0u, 12u, unsigned(glwords), 1u,
                      unsigned(end), unsigned(end), unsigned(end), unsigned(offsetframes), unsigned(offsetgl),
                      unsigned(end)})
        u32(b, v);
    // vertex i: x bit 0, y bit 1, z bit 2, in 0..255 scaled to the box
    f32(b, width / 255);
    f32(b, width / 255);
    f32(b, height / 255);
    f32(b, -width / 2);
    f32(b, -width / 2);
    f32(b, 0);
    const char name[16] = "box";
    b.insert(b.end(), name, name + 16);
    for(int i = 0; i < 8; i++)
    {
        b.push_back(i & 1 ? 255 : 0);
        b.push_back(i & 2 ? 255 : 0);
        b.push_back(i & 4 ? 255 : 0);
        b.push_back(0);
    }
    for(const auto &face : corners)
    {
        u32(b, 4);
        for(int k = 0; k < 4; k++)
        {
            f32(b, k & 1 ? 1.0f : 0.0f);
            f32(b, k & 2 ? 1.0f : 0.0f);
            u32(b, unsigned(face[k]));
        }
    }
    u32(b, 0);
    return b;
}

// RIFF WAVE, PCM, mono, 16-bit, 22050 Hz: a fading tone.
bytes tonewav(float frequency, int milliseconds)
{
    int samples = 22050 * milliseconds / 1000;
    bytes b = {'R', 'I', 'F', 'F'};
    u32(b, unsigned(36 + 2 * samples));
    for(char c : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}) b.push_back(static_cast<unsigned char>(c));
    u32(b, 16);
    u16(b, 1);
    u16(b, 1);
    u32(b, 22050);
    u32(b, 22050 * 2);
    u16(b, 2);
    u16(b, 16);
    for(char c : {'d', 'a', 't', 'a'}) b.push_back(static_cast<unsigned char>(c));
    u32(b, unsigned(2 * samples));
    for(int i = 0; i < samples; i++)
    {
        float fade = 1.0f - float(i) / samples;
        int v = int(12000 * fade * std::sin(6.2831853f * frequency * i / 22050));
        u16(b, unsigned(v) & 0xFFFF);
    }
    return b;
}

struct standin
{
    const char *name;
    float width, height;        // the box
    float radius, eye, above;   // its bounding box for bodies
};

const standin models[] = {
    {"rpg/door", 16, 24, 8, 20, 4},
    {"rpg/guard", 10, 18, 5, 15, 3},
    {"rpg/chest", 12, 8, 6, 6, 2},
};

const char *const spawnscript =
    "// The spawn scripts of the rpgtest map: run before it loads.\n"
    "alias spawn_door [objmodel rpg/door; objaction knock [knock knock] []; objaction open [it creaks] []]\n"
    "alias spawn_guard [objmodel rpg/guard; objai; objaction talk [halt!] []; objspawn sword; objcontain; objpop]\n"
    "alias spawn_sword [objmodel rpg/sword]\n"
    "alias spawn_chest [objmodel rpg/chest; objspawn coin; objcontain; objpop; "
    "objaction open [a few coins] [objspawn coin; objcontain]]\n"
    "alias spawn_coin [objmodel rpg/coin]\n";

bool writemap()
{
    rpgclient client;
    rpgoutput silent;
    client.output = &silent;
    gameclient = &client;
    gameentities = &client.entities;
    // a 1024 world whose lower half is solid: the floor lies at z 512
    freechildren(octreeroot);
    octreeroot = allocchildren(emptyedges);
    for(int i = 0; i < 4; i++) setedges(octreeroot[i], solidedges);
    worldheader = {};
    memcpy(worldheader.magic, "OCTA", 4);
    worldheader.version = 19;
    worldheader.headersize = 196;
    worldheader.worldextent = 1024;
    strncpy(worldheader.title, "rpg test ground", maptitlesize - 1);
    const struct
    {
        int type;
        float x, y;
        int yaw;
        const char *name;
    } ents[] = {
        {ENT_PLAYERSTART, 512, 400, 0, ""},
        {RPG_SPAWN, 512, 560, 180, "door"},
        {RPG_SPAWN, 470, 520, 90, "guard"},
        {RPG_SPAWN, 550, 520, 270, "chest"},
    };
    for(const auto &e : ents)
    {
        rpgentity *r = new rpgentity();
        r->type = static_cast<unsigned char>(e.type);
        r->setposition(vec3{e.x, e.y, 530});
        r->attr1 = static_cast<short>(e.yaw);
        strncpy(r->spawnname, e.name, spawnnamesize - 1);
        client.entities.ents.add(r);
    }
    bool ok = writemapfile("rpgtest", true);
    gameclient = nullptr;
    gameentities = nullptr;
    return ok;
}
}

int main(int argc, char **argv)
{
    if(argc > 1 && chdir(argv[1]) != 0)
    {
        fprintf(stderr, "cannot enter %s\n", argv[1]);
        return 1;
    }
    bool ok = true;
    for(const standin &m : models)
    {
        std::string folder = std::string("packages/models/") + m.name;
        bytes md2 = boxmd2(m.width, m.height);
        ok &= writefile(folder + "/tris.md2", md2.data(), md2.size());
        char cfg[128];
        snprintf(cfg, sizeof(cfg), "mdlbb %g %g %g\n", m.radius, m.eye, m.above);
        ok &= writefile(folder + "/md2.cfg", cfg, strlen(cfg));
    }
    const struct
    {
        const char *name;
        float frequency;
        int ms;
    } sounds[] = {{"free/rumble", 60, 600},  {"free/splash1", 900, 250}, {"free/splash2", 700, 250},
                  {"tolm/jump", 500, 120},   {"tolm/land", 200, 120}};
    for(const auto &s : sounds)
    {
        bytes wav = tonewav(s.frequency, s.ms);
        ok &= writefile(std::string("packages/sounds/") + s.name + ".wav", wav.data(), wav.size());
    }
    ok &= writefile("packages/rpg/spawns.cfg", spawnscript, strlen(spawnscript));
    makefolders("packages/base/");
    ok &= writemap();
    return ok ? 0 : 1;
}
