// The map reader's node decoding over a stream many buffers long, from
// memory and from a file: every node kind, materials, faces with and
// without normals, each node landing anywhere in the buffer (also across a
// refill).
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

TEST_F(maptest, NodesOfAStreamManyBuffersLongReadAsWritten)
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
