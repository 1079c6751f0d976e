// The checking read of maps from peers: it reports the first problem
// without touching the world, and caps what a small file may inflate to.
#include <chrono>

#include "support/mapfixture.h"

namespace
{
struct MapCheckTest : MapTest
{
};

// The same bytes in memory and as a file give the same answer.
const char *checkboth(const streambuilder &s)
{
    std::vector<unsigned char> z = s.gzipped(1);
    const char *inmemory = checkmapdata(z.data(), z.size());
    s.save("packages/base/peer.ogz");
    const char *onfile = checkmapfile("packages/base/peer.ogz");
    EXPECT_STREQ(inmemory ? inmemory : "", onfile ? onfile : "");
    return inmemory;
}

streambuilder &solids(streambuilder &s)
{
    for(int i = 0; i < 8; i++) s.u8(2).fill(12).u8(0);
    return s;
}

TEST_F(MapCheckTest, ASavedMapPassesAndTheWorldStaysAsItWas)
{
    findnode(100, 100, 100, 8);
    ents.add(ENT_LIGHT, 5, 5, 5);
    ASSERT_TRUE(writemapfile("good", false));
    int arrays = nodearraycount;
    octnode *root = octreeroot;
    EXPECT_EQ(checkmapfile("packages/base/good.ogz"), nullptr);
    std::vector<unsigned char> bytes = filebytes("packages/base/good.ogz");
    EXPECT_EQ(checkmapdata(bytes.data(), bytes.size()), nullptr);
    EXPECT_EQ(nodearraycount, arrays);
    EXPECT_EQ(octreeroot, root);
    EXPECT_EQ(ents.ents.length(), 1);
    EXPECT_STREQ(checkmapfile("packages/base/none.ogz"), "could not read map");
}

// A transfer that stopped half way must not load with the rest read as zeros.
TEST_F(MapCheckTest, AMapCutShortIsRefused)
{
    findnode(100, 100, 100, 8);
    ASSERT_TRUE(writemapfile("whole", false));
    std::vector<unsigned char> bytes = filebytes("packages/base/whole.ogz");
    ASSERT_GT(bytes.size(), 40u);
    for(size_t cut : {bytes.size() / 2, bytes.size() - 4})
    {
        std::vector<unsigned char> part(bytes.begin(), bytes.begin() + cut);
        EXPECT_STREQ(checkmapdata(part.data(), part.size()), "map file is cut short") << cut;
        FILE *f = fopen("packages/base/part.ogz", "wb");
        ASSERT_NE(f, nullptr);
        fwrite(part.data(), 1, part.size(), f);
        fclose(f);
        EXPECT_STREQ(checkmapfile("packages/base/part.ogz"), "map file is cut short") << cut;
    }
}

TEST_F(MapCheckTest, ReportsTheFirstProblemInsteadOfEndingTheProcess)
{
    struct
    {
        const char *what;
        streambuilder stream;
        const char *problem;
    } cases[] = {
        {"magic", streambuilder().mapheader(19, 1024, 0, 0, "OCTB"), "while reading map: header malformatted"},
        {"version", streambuilder().mapheader(20), "this map requires a newer version of kvar 2"},
        {"extent 0", streambuilder().mapheader(19, 0), "while reading map: header malformatted"},
        {"extent 3000", streambuilder().mapheader(19, 3000), "while reading map: header malformatted"},
        {"extent 2^21", streambuilder().mapheader(19, 1 << 21), "while reading map: header malformatted"},
        {"entities", streambuilder().mapheader(19, 1024, 1 << 20), "while reading map: header malformatted"},
        {"kind", streambuilder().mapheader(19).gameblock("fps").u16(0).u8(2).fill(13).u8(9), "garbage in map"},
        {"depth", streambuilder().mapheader(19).gameblock("fps").u16(0).fill(30, 0), "garbage in map"},
        {"not gzip", streambuilder(), "while reading map: header malformatted"},
    };
    for(auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        const char *problem = checkboth(c.stream);
        EXPECT_STREQ(problem ? problem : "(none)", c.problem);
    }
    // a bad check value, in memory and on file
    streambuilder good;
    solids(good.mapheader(19).gameblock("fps").u16(0));
    std::vector<unsigned char> z = good.gzipped();
    EXPECT_EQ(checkmapdata(z.data(), z.size()), nullptr);
    z[z.size() - 6] ^= 0x55;
    EXPECT_STREQ(checkmapdata(z.data(), z.size()), "map file is damaged");
    FILE *f = fopen("packages/base/crc.ogz", "wb");
    fwrite(z.data(), 1, z.size(), f);
    fclose(f);
    EXPECT_STREQ(checkmapfile("packages/base/crc.ogz"), "map file is damaged");
    // also when the map ends long before the stream does
    solids(good).fill(200000);
    z = good.gzipped();
    z[z.size() - 6] ^= 0x55;
    EXPECT_STREQ(checkmapdata(z.data(), z.size()), "map file is damaged");
    // a second gzip member continues the stream, as the reader sees it
    streambuilder head, tail;
    head.mapheader(19).gameblock("fps").u16(0);
    tail.u8(7);
    std::vector<unsigned char> two = head.gzipped(), second = tail.gzipped();
    two.insert(two.end(), second.begin(), second.end());
    EXPECT_STREQ(checkmapdata(two.data(), two.size()), "garbage in map");

    // 24 levels are allowed: 23 nested kind-0 nodes, then leaves
    streambuilder deep;
    deep.mapheader(19, 1 << 20).gameblock("fps").u16(0);
    for(int level = 1; level < 24; level++) deep.u8(0);
    for(int level = 24; level >= 1; level--)
    {
        for(int i = 0; i < (level == 24 ? 8 : 7); i++) deep.u8(1).fill(13);
    }
    EXPECT_EQ(checkboth(deep), nullptr);
}

TEST_F(MapCheckTest, AGzipBombIsCutAtTheInflatedCap)
{
    streambuilder s;
    s.mapheader(19, 1024, 0, maxmappages).gameblock("fps").u16(0);
    solids(s).fill(static_cast<size_t>(maxmappages) * (1 + lightmapbytes));
    std::vector<unsigned char> z = s.gzipped(9);
    ASSERT_GT(s.bytes.size() / z.size(), 1000u);   // a 1000:1 bomb
    ASSERT_GT(s.bytes.size(), static_cast<size_t>(maxcheckedmapbytes));
    auto start = std::chrono::steady_clock::now();
    EXPECT_STREQ(checkmapdata(z.data(), z.size()), "map is too large");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

    // the same count of pages within the cap passes
    streambuilder small;
    small.mapheader(19, 1024, 0, 4).gameblock("fps").u16(0);
    solids(small).fill(4 * (1 + lightmapbytes));
    EXPECT_EQ(checkboth(small), nullptr);
}

TEST_F(MapCheckTest, NodeCountIsCapped)
{
    // version 6 leaves are 10 bytes: the node cap comes before the byte cap
    streambuilder s;
    s.mapheader(6, 1 << 20).fill(256);
    int leaves = 0;
    struct emitter
    {
        streambuilder &s;
        int &leaves;
        void tree(int depth)
        {
            if(leaves > maxcheckednodes) return;
            if(depth == 8)
            {
                s.u8(2).fill(9);
                leaves++;
                return;
            }
            s.u8(0);
            for(int i = 0; i < 8; i++) tree(depth + 1);
        }
    } emit{s, leaves};
    for(int i = 0; i < 8 && leaves <= maxcheckednodes; i++) emit.tree(1);
    ASSERT_LT(s.bytes.size(), static_cast<size_t>(maxcheckedmapbytes));
    std::vector<unsigned char> z = s.gzipped(1);
    EXPECT_STREQ(checkmapdata(z.data(), z.size()), "map has too many nodes");
}

// The caps follow what a real map needs: a large edited terrain passes, a
// checkerboard that costs a peer an eighth of what it may send, and would cost
// the receiver hundreds of megabytes, does not.
TEST_F(MapCheckTest, ARealMapPassesAndACheapCheckerboardDoesNot)
{
    newworld(2048, emptyedges);
    for(int x = 0; x < 2048; x += 8)
    {
        for(int y = 0; y < 2048; y += 8)
        {
            octnode &n = findnode(x, y, 512, 8);
            setedges(n, solidedges);
            n.edgewords[2] = 0x80808080u - 0x10101010u * unsigned((x / 8 + y / 8) % 4);
        }
    }
    ASSERT_TRUE(writemapfile("terrain", true));
    EXPECT_EQ(checkmapfile("packages/base/terrain.ogz"), nullptr);

    // eight subtrees of 8-unit leaves, empty and solid in turn
    streambuilder board;
    board.mapheader(19, 1024).gameblock("fps", 2).u16(0);
    struct emitter
    {
        streambuilder &s;
        void tree(int depth, int x, int y, int z)
        {
            if(depth == 7)
            {
                s.u8((x + y + z) & 1 ? 2 : 1).fill(13);
                return;
            }
            s.u8(0);
            for(int i = 0; i < 8; i++) tree(depth + 1, 2 * x + (i & 1), 2 * y + ((i >> 1) & 1), 2 * z + ((i >> 2) & 1));
        }
    } emit{board};
    for(int i = 0; i < 8; i++) emit.tree(1, i & 1, (i >> 1) & 1, (i >> 2) & 1);
    std::vector<unsigned char> z = board.gzipped(9);
    ASSERT_LT(z.size(), 1u << 17);
    EXPECT_STREQ(checkmapdata(z.data(), z.size()), "map is too large");
}

// A local map that a peer names (a server's map change) goes through the
// checking read, held to the reader's own limits: what would end the
// process is refused with one line and the world stays as it was.
TEST_F(MapCheckTest, ANamedMapTheReaderRefusesLeavesTheWorld)
{
    struct
    {
        const char *what;
        streambuilder stream;
        const char *problem;
    } cases[] = {
        {"magic", streambuilder().mapheader(19, 1024, 0, 0, "OCTB"), "while reading map: header malformatted"},
        {"version", streambuilder().mapheader(20), "this map requires a newer version of kvar 2"},
        {"kind", streambuilder().mapheader(19).gameblock("fps", 2).u16(0).u8(5), "garbage in map"},
        {"cut short", streambuilder().mapheader(19).gameblock("fps", 2), "map file is cut short"},
    };
    ents.add(ENT_LIGHT, 5, 5, 5);
    octnode *root = octreeroot;
    for(auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        if(strcmp(c.what, "cut short") == 0)
        {
            std::vector<unsigned char> z = c.stream.gzipped();
            z.resize(z.size() / 2);
            FILE *f = fopen("packages/base/bad.ogz", "wb");
            fwrite(z.data(), 1, z.size(), f);
            fclose(f);
        }
        else c.stream.save("packages/base/bad.ogz");
        takeconsole();
        readnamedmapfile("bad");
        EXPECT_EQ(takeconsole(), std::vector<std::string>{std::string("\f3map packages/base/bad.ogz not loaded: ") + c.problem});
        EXPECT_EQ(octreeroot, root);
        EXPECT_EQ(ents.ents.length(), 1);
    }
    readnamedmapfile("none");
    EXPECT_EQ(takeconsole(), std::vector<std::string>{"could not read map packages/base/none.ogz"});

    // a good map loads, lightmap pages beyond a peer's cap included
    const int pages = maxcheckedmapbytes / lightmapbytes + 1;
    streambuilder big;
    big.mapheader(19, 1024, 0, pages).gameblock("fps", 2).u16(0);
    solids(big);
    for(int p = 0; p < pages; p++) big.u8(0).fill(lightmapbytes, 0x40);
    big.save("packages/base/big.ogz");
    EXPECT_STREQ(checkmapfile("packages/base/big.ogz"), "map is too large");
    readnamedmapfile("big");
    EXPECT_EQ(lightmappages.length(), pages);
    EXPECT_TRUE(ents.ents.empty());
}
}
