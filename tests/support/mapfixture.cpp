/*
 * Builds map files in memory and gives each map test a private working folder and its own game
 * hooks. The builder appends fields to one byte vector, which is gzipped only when asked for or
 * saved. SetUp swaps the global client and entity pointers and changes the process's working
 * directory, and TearDown puts them back. The file readers return whatever bytes they could get,
 * so an unreadable path gives an empty vector.
 */
#include "support/mapfixture.h"
#include "support/worldfixture.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>

#include "console.h"

streambuilder &streambuilder::f32(float f)
{
    unsigned int word;
    memcpy(&word, &f, 4);
    return u32(word);
}

// Text longer than n is cut and gets no terminator: "fps" in 4 bytes ends with a zero, "OCTA" in 4
// does not.
streambuilder &streambuilder::text(const char *s, size_t n)
{
    size_t length = strlen(s);
    for(size_t i = 0; i < n; i++) u8(i < length ? static_cast<unsigned char>(s[i]) : 0);
    return *this;
}

streambuilder &streambuilder::mapheader(int version, int extent, int entities, int pages, const char *magic)
{
    // The 196 is this header's own size: 4 + 6*4 + 3*4 + 8 + 20 + 128. A field added or dropped
    // here must change it too.
    text(magic, 4).u32(version).u32(196).u32(extent).u32(entities).u32(0).u32(pages);
    u32(32).u32(8).u32(0);          // lightprecision, lighterror, lightlod
    u8(25).u8(10).u8(20).u8(30);    // ambient, water colour
    u8(32).u8(44).u8(2).u8(4);      // lodsize, lerpangle, lerpsubdiv, lerpsubdivsize
    fill(20);
    return text("fixture map", 128);
}

streambuilder &streambuilder::gameblock(const char *id, int extrasize)
{
    // The length byte leaves out the terminator that follows the text: "fps" is written as 3, 'f',
    // 'p', 's', 0.
    u8(static_cast<unsigned>(strlen(id)));
    text(id, strlen(id) + 1);
    return u16(extrasize).u16(0);
}

std::vector<unsigned char> streambuilder::gzipped(int level) const
{
    z_stream z = {};
    // Adding 16 to the window bits makes zlib write a gzip wrapper instead of its own. The output
    // is sized from deflateBound(), so one deflate() call with Z_FINISH completes the stream.
    deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> out(deflateBound(&z, bytes.size()) + 64);
    z.next_in = const_cast<unsigned char *>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void makefolders(const std::string &path)
{
    // Only parts followed by a slash are made: "packages/base/a" makes "packages" and
    // "packages/base". A folder that already exists just makes mkdir() fail, which is ignored.
    for(size_t i = 1; i < path.size(); i++)
    {
        if(path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
    }
}

void streambuilder::save(const std::string &path) const
{
    makefolders(path);
    std::vector<unsigned char> z = gzipped();
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(z.data(), 1, z.size(), f);
    fclose(f);
}

std::vector<unsigned char> filebytes(const std::string &path)
{
    std::vector<unsigned char> data;
    FILE *f = fopen(path.c_str(), "rb");
    if(!f) return data;
    unsigned char chunk[65536];
    size_t n;
    while((n = fread(chunk, 1, sizeof(chunk), f)) > 0) data.insert(data.end(), chunk, chunk + n);
    fclose(f);
    return data;
}

std::vector<unsigned char> inflatedfile(const std::string &path)
{
    std::vector<unsigned char> data;
    gzFile f = gzopen(path.c_str(), "rb");
    if(!f) return data;
    unsigned char chunk[65536];
    int n;
    while((n = gzread(f, chunk, sizeof(chunk))) > 0) data.insert(data.end(), chunk, chunk + n);
    gzclose(f);
    return data;
}

bool fileexists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void MapTest::SetUp()
{
    worldtest::SetUp();
    savedclient = gameclient;
    savedents = gameentities;
    gameclient = &client;
    gameentities = &ents;
    char scratch[] = "/tmp/morvelt_mapXXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    folder = scratch;
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof(here)), nullptr);
    oldfolder = here;
    ASSERT_EQ(chdir(folder.c_str()), 0);
    mkdir("packages", 0755);
    mkdir("packages/base", 0755);
    freshheader(1024);
    texmru.shrink(0);
    clearlightmaps();
    takeconsole();
}

void MapTest::TearDown()
{
    clearlightmaps();
    texmru.shrink(0);
    freechildren(octreeroot);
    // The root gets new children at once, so the base TearDown below does not meet the freed ones.
    octreeroot = allocchildren(solidedges);
    ents.ents.deletecontents();
    gameclient = savedclient;
    gameentities = savedents;
    // The process leaves the scratch folder before it is removed.
    if(chdir(oldfolder.c_str()) != 0) ADD_FAILURE() << "cannot return to " << oldfolder;
    std::string remove = "rm -rf '" + folder + "'";
    if(system(remove.c_str()) != 0) ADD_FAILURE() << "cannot remove " << folder;
    worldtest::TearDown();
}

// Walks from the highest index down, so a continuation piece sits at a lower index than its start:
// "long " at 1 and "\f0name" at 0 give "long name". The texts are copied before the console's own
// are deleted.
std::vector<std::string> MapTest::takeconsole()
{
    std::vector<std::string> lines;
    growarray<consoleline> &all = consolelines();
    // a wrapped message continues in pieces that start with "\f0"
    for(int i = all.length() - 1; i >= 0; i--)
    {
        const char *text = all[i].text;
        if(!lines.empty() && strncmp(text, "\f0", 2) == 0) lines.back() += text + 2;
        else lines.push_back(text);
    }
    while(!all.empty()) delete[] all.pop().text;
    return lines;
}
