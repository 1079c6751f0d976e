// The map reader's node decoding over a stream many buffers long, from
// memory and from a file: every node kind, materials, faces with and
// without normals, each node landing anywhere in the buffer (also across a
// refill); and every field of a read node, whatever the memory held.
#include <cstdio>
#include <cstring>

#include "support/mapfixture.h"
#include "engine/world/mapstream.h"

namespace
{
struct expectednode
{
    unsigned int edges[3];
    unsigned short texture[6];
    unsigned char material;
    bool children;
    unsigned int mask;
    bool lit;
    unsigned char faces[6][28];
};

struct treewriter
{
    streambuilder &s;
    std::vector<expectednode> nodes;
    unsigned int seed;
    octnode blank[8];

    unsigned int next(unsigned int n)
    {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 12) % n;
    }

    void node(int depth)
    {
        expectednode e = {};
        unsigned int kind = depth < 7 && next(2) == 0 ? (next(2) ? 0 : 4) : 1 + next(3);
        e.children = kind == 0 || kind == 4;
        for(int w = 0; w < 3; w++) e.edges[w] = blank[0].edgewords[w];
        for(int f = 0; f < 6; f++) e.texture[f] = blank[0].texture[f];
        e.material = blank[0].material;
        s.u8(kind);
        if(kind == 1 || kind == 2) for(int w = 0; w < 3; w++) e.edges[w] = kind == 1 ? emptyedges : solidedges;
        if(kind == 3)
        {
            unsigned char edges[12];
            for(unsigned char &b : edges) b = static_cast<unsigned char>(next(256));
            for(unsigned char b : edges) s.u8(b);
            memcpy(e.edges, edges, 12);
        }
        if(kind != 0)
        {
            for(int f = 0; f < 6; f++)
            {
                e.texture[f] = static_cast<unsigned short>(next(65536));
                s.u16(e.texture[f]);
            }
            e.mask = next(256);
            s.u8(e.mask);
            if(e.mask & 0x80)
            {
                e.material = static_cast<unsigned char>(next(256));
                s.u8(e.material);
            }
            for(int f = 0; f < 6; f++)
            {
                if(!(e.mask & (1 << f))) continue;
                int length = e.mask & 0x40 ? 28 : 16;
                for(int b = 0; b < length; b++) e.faces[f][b] = static_cast<unsigned char>(next(256));
                e.faces[f][15] = 0;
                e.faces[f][14] = static_cast<unsigned char>(next(3));   // lmid 0..2: some nodes are not lit
                if(e.faces[f][14]) e.lit = true;
                for(int b = 0; b < length; b++) s.u8(e.faces[f][b]);
            }
        }
        nodes.push_back(e);
        if(e.children) for(int i = 0; i < 8; i++) node(depth + 1);
    }
};

void expectsame(const octnode *array, const std::vector<expectednode> &nodes, size_t &at)
{
    for(int i = 0; i < 8; i++)
    {
        const octnode &n = array[i];
        ASSERT_LT(at, nodes.size());
        const expectednode &e = nodes[at++];
        SCOPED_TRACE(at - 1);
        EXPECT_EQ(0, memcmp(n.edgewords, e.edges, 12));
        EXPECT_EQ(0, memcmp(n.texture, e.texture, 12));
        EXPECT_EQ(n.material, e.material);
        ASSERT_EQ(n.surfaces != nullptr, (e.mask & 0x3F) && e.lit);
        if(n.surfaces)
        {
            for(int f = 0; f < 6; f++)
            {
                if(!(e.mask & (1 << f))) continue;
                const facesurface &s = n.surfaces[f];
                const unsigned char *raw = e.faces[f];
                EXPECT_EQ(0, memcmp(s.texcoords, raw, 8));
                EXPECT_EQ(s.w, raw[8]);
                EXPECT_EQ(s.h, raw[9]);
                EXPECT_EQ(s.x, getu16(raw + 10));
                EXPECT_EQ(s.y, getu16(raw + 12));
                EXPECT_EQ(s.lmid, getu16(raw + 14));
                if(e.mask & 0x40)
                {
                    ASSERT_NE(n.normals, nullptr);
                    EXPECT_EQ(0, memcmp(n.normals->normals[f], raw + 16, 12));
                }
            }
        }
        ASSERT_EQ(n.children != nullptr, e.children);
        if(n.children) expectsame(n.children, nodes, at);
    }
}
}

TEST_F(MapTest, NodesOfAStreamManyBuffersLongReadAsWritten)
{
    for(unsigned int round = 1; round <= 3; round++)
    {
        SCOPED_TRACE(round);
        streambuilder s;
        treewriter writer{s, {}, round, {}};
        clearchildren(writer.blank, emptyedges);
        for(int i = 0; i < 8; i++) writer.node(1);
        ASSERT_GT(s.bytes.size(), static_cast<size_t>(4 * mapinput::chunk));
        std::vector<unsigned char> z = s.gzipped(1);

        mapinput in;
        in.openmemory(z.data(), z.size());
        nodereader reader(in, 19, true);
        octnode *root = allocchildren(solidedges);
        ASSERT_TRUE(reader.loadchildren(root, 1));
        EXPECT_EQ(reader.nodes, static_cast<int>(writer.nodes.size()));
        EXPECT_TRUE(in.atend());
        EXPECT_FALSE(in.ended());
        size_t at = 0;
        expectsame(root, writer.nodes, at);
        EXPECT_EQ(at, writer.nodes.size());
        freechildren(root);

        // only walking: the same bytes, the same count
        mapinput again;
        again.openmemory(z.data(), z.size());
        nodereader walker(again, 19, false);
        ASSERT_TRUE(walker.loadchildren(nullptr, 1));
        EXPECT_EQ(walker.nodes, reader.nodes);
        EXPECT_TRUE(again.atend());

        // the same stream from a file, whose refills zlib inflates straight
        // into the buffer behind the bytes kept from the last window
        FILE *f = fopen("nodes.gz", "wb");
        ASSERT_NE(f, nullptr);
        fwrite(z.data(), 1, z.size(), f);
        fclose(f);
        mapinput file;
        ASSERT_TRUE(file.openfile("nodes.gz"));
        nodereader fromfile(file, 19, true);
        octnode *fileroot = allocchildren(solidedges);
        ASSERT_TRUE(fromfile.loadchildren(fileroot, 1));
        EXPECT_EQ(fromfile.nodes, reader.nodes);
        EXPECT_TRUE(file.atend());
        EXPECT_FALSE(file.ended());
        at = 0;
        expectsame(fileroot, writer.nodes, at);
        EXPECT_EQ(at, writer.nodes.size());
        freechildren(fileroot);
    }
}

namespace
{
// A leaf of the stream below and what it reads as.
struct plainleaf
{
    unsigned int kind;
    unsigned char edge;       // kind 3: every edge byte
    unsigned int material;    // 0: none stored
    bool lit;                 // face 0 stored with lightmap 7
};

void writeleaf(streambuilder &s, int version, const plainleaf &l, int first)
{
    s.u8(l.kind);
    if(l.kind == 3) s.fill(12, l.edge);
    for(int f = 0; f < 6; f++)
    {
        if(version < 14) s.u8(first + f);
        else s.u16(first + f);
    }
    if(version < 7)
    {
        s.fill(3, 0xFF);
        return;
    }
    s.u8((l.material ? 0x80 : 0) | (l.lit ? 1 : 0));
    if(l.material) s.u8(l.material);
    if(l.lit) s.fill(14, 9).u16(7);
}

// Every field of one node, against what a blank node with the stream's
// fields holds; false once something differs.
bool expectnode(const octnode &n, int version, const plainleaf &l, int first, bool children)
{
    unsigned int edges = l.kind == 2 ? solidedges : emptyedges;
    for(int w = 0; w < 3; w++)
    {
        unsigned int expected = l.kind == 3 ? 0x01010101u * l.edge : edges;
        EXPECT_EQ(n.edgewords[w], expected) << w;
    }
    for(int f = 0; f < 6; f++) EXPECT_EQ(n.texture[f], first + f) << f;
    EXPECT_EQ(n.material, version >= 7 ? l.material : static_cast<unsigned int>(MAT_AIR));
    EXPECT_EQ(n.visiblefaces, 0);
    EXPECT_EQ(n.flags, 0);
    EXPECT_EQ(n.va, nullptr);
    EXPECT_EQ(n.clipplanes, nullptr);
    EXPECT_EQ(n.normals, nullptr);
    EXPECT_EQ(n.entities, nullptr);
    EXPECT_EQ(n.children != nullptr, children);
    bool lit = l.lit && version >= 7;
    EXPECT_EQ(n.surfaces != nullptr, lit);
    if(lit && n.surfaces)
    {
        EXPECT_EQ(n.surfaces[0].lmid, upgradelmid(7, version));
    }
    return !::testing::Test::HasFailure();
}
}

// Each node is written whole, over memory that held something else: leaves
// of every kind with and without a material and a lit face, and nodes with
// children, in three versions' layouts, read far from the stream's end and
// near it; and a read that stops early leaves no node unset.
TEST_F(MapTest, EveryFieldOfAReadNodeReplacesWhatTheMemoryHeld)
{
    const plainleaf top[8] = {{1, 0, 0, false}, {2, 0, 5, false}, {3, 0x41, 0, false}, {3, 0x62, 3, true},
                              {0, 0, 0, false}, {4, 0, 2, false}, {1, 0, 0, true},    {2, 0, 0, false}};
    const plainleaf solid = {2, 0, 0, false}, shaped = {3, 0x83, 1, true};
    for(int version : {19, 13, 6})
    {
        for(size_t tail : {0, 512})
        {
            SCOPED_TRACE(std::to_string(version) + " " + std::to_string(tail));
            streambuilder s;
            for(int i = 0; i < 8; i++)
            {
                if(top[i].kind != 0) writeleaf(s, version, top[i], 10 * i);
                else s.u8(0);
                if(top[i].kind == 0 || top[i].kind == 4)
                {
                    for(int c = 0; c < 8; c++) writeleaf(s, version, c % 2 ? shaped : solid, 100 + c);
                }
            }
            s.fill(tail);
            std::vector<unsigned char> z = s.gzipped(1);

            alignas(64) octnode nodes[8];
            memset(static_cast<void *>(nodes), 0xA5, sizeof(nodes));
            mapinput in;
            in.openmemory(z.data(), z.size());
            nodereader reader(in, version, true);
            ASSERT_TRUE(reader.loadchildren(nodes, 1));
            EXPECT_EQ(reader.nodes, 8 + 16);
            for(int i = 0; i < 8; i++)
            {
                SCOPED_TRACE(i);
                bool children = top[i].kind == 0 || top[i].kind == 4;
                plainleaf fields = top[i];
                if(fields.kind == 0) fields = {4, 0, 0, false};   // a blank node's fields
                int first = fields.kind == 4 && top[i].kind == 0 ? 2 : 10 * i;
                ASSERT_TRUE(expectnode(nodes[i], version, fields, first, children));
                for(int c = 0; children && c < 8; c++)
                {
                    SCOPED_TRACE(c);
                    ASSERT_TRUE(expectnode(nodes[i].children[c], version, c % 2 ? shaped : solid, 100 + c, false));
                }
            }
            for(octnode &n : nodes) discardnode(n);
        }
    }

    // a read that stops at a bad kind leaves the nodes it did not read blank
    streambuilder s;
    s.u8(0);
    writeleaf(s, 19, solid, 100);
    s.u8(7).fill(512);
    std::vector<unsigned char> z = s.gzipped(1);
    alignas(64) octnode nodes[8];
    memset(static_cast<void *>(nodes), 0xA5, sizeof(nodes));
    mapinput in;
    in.openmemory(z.data(), z.size());
    nodereader reader(in, 19, true);
    EXPECT_FALSE(reader.loadchildren(nodes, 1));
    ASSERT_NE(nodes[0].children, nullptr);
    const plainleaf blank = {4, 0, 0, false};
    ASSERT_TRUE(expectnode(nodes[0].children[0], 19, solid, 100, false));
    for(int c = 1; c < 8; c++) ASSERT_TRUE(expectnode(nodes[0].children[c], 19, blank, 2, false)) << c;
    for(int i = 1; i < 8; i++) ASSERT_TRUE(expectnode(nodes[i], 19, blank, 2, false)) << i;
    for(octnode &n : nodes) discardnode(n);
}

// The field-by-field decoder that targets without SSE2 use gives what the
// SSE2 one gives, field for field and in where the faces start: random
// edge and slot bytes (many of them failing the repair, some passing it),
// every kind's edge source, the three slot layouts and both material forms.
TEST_F(MapTest, BothFieldDecodersAgree)
{
#ifndef __SSE2__
    GTEST_SKIP() << "built without SSE2: only the field-by-field decoder exists";
#else
    unsigned int seed = 77;
    auto next = [&seed](unsigned int n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 12) % n;
    };
    int repaired = 0, kept = 0;
    for(int round = 0; round < 4000; round++)
    {
        unsigned char bytes[64];
        for(unsigned char &b : bytes) b = static_cast<unsigned char>(next(256));
        // half the rounds carry edges that are whole, so that the repair keeps them
        if(round % 2)
            for(int i = 0; i < 12; i++) bytes[i] = static_cast<unsigned char>((next(2) ? 0x80 : 0x40) | next(3));
        unsigned int kind = 1 + next(4);
        static const unsigned int kindedges[5] = {emptyedges, emptyedges, solidedges, emptyedges, emptyedges};
        unsigned int shaped = kind == 3, streamed = 0u - shaped;
        int version = round % 3 == 0 ? 6 : (round % 3 == 1 ? 13 : 19);
        nodefieldinput in = {bytes, streamed, kindedges[kind] & ~streamed, shaped, size_t(version < 14 ? 6 : 12),
                             next(256), version, next(3) != 0 && kind != 4};
        SCOPED_TRACE("round " + std::to_string(round));
        octnode plain, vector;
        memset(static_cast<void *>(&plain), 0xA5, sizeof(plain));
        memset(static_cast<void *>(&vector), 0x5A, sizeof(vector));
        const unsigned char *plainend = decodenodefieldsplain(plain, in);
        const unsigned char *vectorend = decodenodefieldsvector(vector, in);
        ASSERT_EQ(plainend, vectorend);
        ASSERT_EQ(plain.children, vector.children);
        for(int a = 0; a < 3; a++) ASSERT_EQ(plain.edgewords[a], vector.edgewords[a]) << a;
        for(int t = 0; t < 6; t++) ASSERT_EQ(plain.texture[t], vector.texture[t]) << t;
        ASSERT_EQ(plain.material, vector.material);
        ASSERT_EQ(plain.visiblefaces, vector.visiblefaces);
        ASSERT_EQ(plain.flags, vector.flags);
        ASSERT_EQ(plain.va, vector.va);
        ASSERT_EQ(plain.clipplanes, vector.clipplanes);
        ASSERT_EQ(plain.surfaces, vector.surfaces);
        ASSERT_EQ(plain.normals, vector.normals);
        ASSERT_EQ(plain.entities, vector.entities);
        if(in.repairing && shaped) (plain.edgewords[0] == emptyedges ? repaired : kept)++;
    }
    // both outcomes of the repair were compared
    EXPECT_GT(repaired, 100);
    EXPECT_GT(kept, 100);
#endif
}
