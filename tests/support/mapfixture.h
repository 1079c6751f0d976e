// What the map file, new map and importer tests share: a game client that
// records its map hooks, entities with two module bytes each, a scratch
// working folder for "packages/...", and a builder of gzip streams written
// field by field.
#ifndef MORVELT_TESTS_MAPFIXTURE_H
#define MORVELT_TESTS_MAPFIXTURE_H

#include <string>
#include <vector>

#include "support/worldfixture.h"
#include "engine/world/mapfile.h"
#include "support/nullgame.h"

// Records onmapstart names and the module data handed over.
struct mapgameclient : nullgameclient
{
    std::string id = "fps";
    std::string mapname = "base/test";
    std::vector<std::string> mapstarts;
    std::vector<unsigned char> extrasout;   // what writemapextras appends
    std::vector<unsigned char> extrasin;    // what readmapextras got
    int extrasreads = 0;

    const char *moduleid() override { return id.c_str(); }
    const char *currentmapname() override { return mapname.c_str(); }
    void onmapstart(const char *name) override { mapstarts.push_back(name); }
    void writemapextras(growarray<unsigned char> &extras) override
    {
        for(unsigned char c : extrasout) extras.add(c);
    }
    void readmapextras(growarray<unsigned char> &extras) override
    {
        extrasreads++;
        extrasin.assign(extras.begin(), extras.end());
    }
};

// Each entity carries two module bytes: its attr5 twice, low byte first.
struct mapentities : fakeentities
{
    int extrasize = 2;
    int entityextrasize() override { return extrasize; }
    void writeentityextra(worldentity &e, unsigned char *buffer) override
    {
        buffer[0] = static_cast<unsigned char>(e.attr5);
        buffer[1] = static_cast<unsigned char>(e.attr5 >> 8);
    }
    void readentityextra(worldentity &e, const unsigned char *buffer) override
    {
        if(extrasize < 2) return;   // called with no bytes too
        e.attr5 = static_cast<short>(buffer[0] | (buffer[1] << 8));
    }
};

// A byte stream built field by field, little-endian, then gzipped.
struct streambuilder
{
    std::vector<unsigned char> bytes;

    streambuilder &u8(unsigned v) { bytes.push_back(static_cast<unsigned char>(v)); return *this; }
    streambuilder &u16(unsigned v) { return u8(v & 0xFF).u8(v >> 8); }
    streambuilder &u32(unsigned v) { return u16(v & 0xFFFF).u16(v >> 16); }
    streambuilder &f32(float f);
    streambuilder &text(const char *s, size_t n);   // n bytes: the text, zero padded
    streambuilder &fill(size_t n, unsigned char c = 0) { bytes.insert(bytes.end(), n, c); return *this; }
    // A map header of the version, extent, entity and page counts.
    streambuilder &mapheader(int version, int extent = 1024, int entities = 0, int pages = 0, const char *magic = "OCTA");
    // A version 16+ game block with no module data.
    streambuilder &gameblock(const char *id, int extrasize = 0);
    std::vector<unsigned char> gzipped(int level = 6) const;
    // Writes the gzipped stream to the path (folders made).
    void save(const std::string &path) const;
};

// Each test runs in a fresh scratch folder with the recording client and
// the two-byte entities bound; the world is the worldtest one.
struct MapTest : worldtest
{
    mapgameclient client;
    mapentities ents;
    std::string folder, oldfolder;

    void SetUp() override;
    void TearDown() override;
    // The console lines printed since the last call.
    std::vector<std::string> takeconsole();

private:
    igameclient *savedclient = nullptr;
    icliententities *savedents = nullptr;
    int consolemark = 0;
};

// The whole file, or empty when it cannot be read.
std::vector<unsigned char> filebytes(const std::string &path);
// The inflated bytes of a gzip file.
std::vector<unsigned char> inflatedfile(const std::string &path);
bool fileexists(const std::string &path);
void makefolders(const std::string &path);

#endif
