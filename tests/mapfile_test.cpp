// Map files: names, the writer and reader round trip, the upgrades of older
// versions, backups, failed saves, configuration scripts, fatal faults and
// the check of map names received from the network.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "support/mapfixture.h"
#include "games/fps/fpsclient.h"
#include "engine/world/mapstream.h"
#include "command.h"
#include "console.h"

namespace
{
// The newline after each entry keeps a search text without newlines from matching across two
// console lines.
std::string joined(const std::vector<std::string> &lines)
{
    std::string all;
    for(const std::string &line : lines) all += line + "\n";
    return all;
}

// A node's shape, textures, material, surfaces and normals, and its subtree.
void describe(const octnode &n, std::string &out, bool withparents)
{
    // The longest text is one bracket, 24 hex digits and the closing zero, 26 bytes.
    char line[128];
    // A node with children prints its subtree and returns, so its own edges, textures and material
    // stay out of the text. With withparents, a parent that has surfaces adds the lmid of face 5,
    // "s8" for the parent in buildworld().
    if(n.children)
    {
        out += "(";
        if(withparents && n.surfaces) out += "s" + std::to_string(n.surfaces[5].lmid);
        for(int i = 0; i < 8; i++) describe(n.children[i], out, withparents);
        out += ")";
        return;
    }
    // A leaf contributes shape, textures and material. Its surfaces are left out of the text, so
    // treeof() can match across a save although reserved ids are lost; the round trip checks lit
    // faces by hand.
    snprintf(line, sizeof(line), "[%08x%08x%08x", n.edgewords[0], n.edgewords[1], n.edgewords[2]);
    out += line;
    for(int f = 0; f < 6; f++) out += " " + std::to_string(n.texture[f]);
    out += " m" + std::to_string(n.material) + "]";
}

std::string treeof(const octnode *root)
{
    std::string out;
    for(int i = 0; i < 8; i++) describe(root[i], out, true);
    return out;
}

// Subdividing gives the new nodes grey records, which map files do not store;
// the round trip compares the world without them.
void dropgreysurfaces(octnode *array)
{
    for(int i = 0; i < 8; i++)
    {
        octnode &n = array[i];
        // A record counts as grey when all six faces hold lmid 2; one face with another id keeps
        // it. The record goes before the descent, and the children are visited whether or not it
        // went.
        bool grey = n.surfaces != nullptr;
        for(int f = 0; grey && f < 6; f++) grey = n.surfaces[f].lmid == 2;
        if(grey) freesurfaces(n);
        if(n.children) dropgreysurfaces(n.children);
    }
}

struct MapFileTest : MapTest
{
    // The small world of the round trip: a shaped node, textures, water, a
    // lit node with normals, a node with only a reserved lightmap, a parent
    // with surfaces, entities with module bytes, module data, a texture
    // list and one lightmap page.
    void buildworld()
    {
        freechildren(octreeroot);
        octreeroot = allocchildren(emptyedges);
        for(int i = 0; i < 4; i++) setedges(octreeroot[i], solidedges);
        octnode &shaped = findnode(0, 0, 448, 64);
        setedges(shaped, solidedges);
        // An edge byte holds the end in its high four bits and the start in its low four, in
        // eighths of the node. 0x40 runs from 0 to 4, so the node is half full along z, the axis
        // of bytes 8 to 11.
        for(int e = 8; e < 12; e++) shaped.edges[e] = 0x40;
        for(int f = 0; f < 6; f++) shaped.texture[f] = static_cast<unsigned short>(100 + f);
        findnode(512, 512, 600, 32).material = MAT_WATER;

        octnode &lit = findnode(64, 0, 448, 64);
        allocsurfaces(lit);
        allocnormalbuffer(lit);
        lit.surfaces[1] = facesurface{{1, 2, 3, 4, 5, 6, 7, 8}, 9, 10, 300, 400, 7};
        // Id 2 is a reserved one without normals on its face, so it is expected back as 0, while
        // id 7 on face 1 must survive.
        lit.surfaces[3].lmid = 2;
        // Faces 1 and 4 get one component of 200 at each of their four corners. Face 3 is left
        // alone, so the round trip can also check a default of 128.
        for(int c = 0; c < 4; c++) lit.normals->normals[1][c][0] = lit.normals->normals[4][c][2] = 200;

        // Its single id of interest is reserved and there are no normals, so after loading the
        // node is expected to have no surfaces at all.
        octnode &reserved = findnode(128, 0, 448, 64);
        allocsurfaces(reserved);
        reserved.surfaces[0].lmid = 3;

        // Asking for a 128-unit node splits the 256-unit one around it, which makes the parent
        // that is given surfaces below.
        findnode(768, 768, 0, 128);
        // This has to follow the last findnode() call that subdivides. A grey record left on a
        // parent would show up as "s2" in treeof() before the save and be gone after the load.
        dropgreysurfaces(octreeroot);
        // The negative size gives back the 256-unit node with its children in place, which the
        // assertion confirms before surfaces are put on it.
        octnode &parent = findnode(768, 768, 0, -256);
        ASSERT_NE(parent.children, nullptr);
        allocsurfaces(parent);
        parent.surfaces[5].lmid = 8;

        module.add(0, 1, 1, 1);
        ents.add(ENT_LIGHT, 10, 20, 530, 64, 255, 128, 0);
        ents.add(ENT_MAPMODEL, 100, 200, 520, 90, 3, 0, 0);
        // The empty slot sits between used ones on purpose: it is dropped on saving, so the player
        // start moves from index 3 to index 2 in the loaded list.
        ents.add(ENT_EMPTY, 5, 5, 5);
        ents.add(ENT_PLAYERSTART, 300.5f, 400.25f, 516, 180);
        // This value travels in the module's bytes behind the entity, so finding it again shows
        // that those bytes were written and read in step.
        ents.ents[3]->attr5 = 0x1234;
        texmru.add(5);
        texmru.add(3);
        texmru.add(9);
        client.extrasout = {1, 2, 3};
        lightmappage &page = lightmappages.add();
        page.type = 1;
        page.pixels = new unsigned char[lightmapbytes];
        // A fixed seed makes the page the same on each run. The noise hardly compresses, which the
        // full disk test needs, and the round trip replays the same steps to predict one pixel.
        unsigned int seed = 12345;
        for(int i = 0; i < lightmapbytes; i++)
        {
            seed = seed * 1103515245u + 12345u;
            page.pixels[i] = static_cast<unsigned char>(seed >> 16);
        }
        snprintf(worldheader.title, sizeof(worldheader.title), "Round Trip");
        worldheader.ambient = 25;
        worldheader.lodsize = 32;
        worldheader.lerpangle = 44;
        worldheader.lerpsubdiv = 2;
        worldheader.lerpsubdivsize = 4;
        worldheader.lightprecision = 32;
        worldheader.lighterror = 8;
    }
};

TEST_F(MapFileTest, RoundTripKeepsTheWorldAndSavesTheSameBytesAgain)
{
    buildworld();
    std::string before = treeof(octreeroot);
    ASSERT_TRUE(writemapfile("rt", false));
    EXPECT_EQ(takeconsole().back(), "wrote map file packages/base/rt.ogz");
    std::vector<unsigned char> first = filebytes("packages/base/rt.ogz");
    ASSERT_FALSE(first.empty());

    // The world is replaced by a solid one and the lists are emptied, so what the checks find
    // afterwards has come from the file.
    ents.ents.deletecontents();
    clearlightmaps();
    texmru.shrink(0);
    newworld(1024, solidedges);
    readmapfile("rt");

    EXPECT_EQ(treeof(octreeroot), before);
    EXPECT_STREQ(worldheader.title, "Round Trip");
    EXPECT_EQ(client.extrasreads, 1);
    EXPECT_EQ(client.extrasin, (std::vector<unsigned char>{1, 2, 3}));
    ASSERT_EQ(texmru.length(), 3);
    EXPECT_EQ(texmru[0], 5);
    EXPECT_EQ(texmru[2], 9);

    ASSERT_EQ(ents.ents.length(), 3);   // the empty slot is not saved
    EXPECT_EQ(ents.ents[0]->type, ENT_LIGHT);
    EXPECT_EQ(ents.ents[0]->attr3, 128);
    EXPECT_EQ(ents.ents[2]->type, ENT_PLAYERSTART);
    EXPECT_FLOAT_EQ(ents.ents[2]->x, 300.5f);
    EXPECT_FLOAT_EQ(ents.ents[2]->y, 400.25f);
    EXPECT_EQ(ents.ents[2]->attr1, 180);
    EXPECT_EQ(ents.ents[2]->attr5, 0x1234);

    octnode &lit = findnode(64, 0, 448, -64);
    ASSERT_NE(lit.surfaces, nullptr);
    EXPECT_EQ(lit.surfaces[1].lmid, 7);
    EXPECT_EQ(lit.surfaces[1].x, 300);
    EXPECT_EQ(lit.surfaces[1].texcoords[7], 8);
    EXPECT_EQ(lit.surfaces[3].lmid, 0);   // a reserved id without normals is not kept
    ASSERT_NE(lit.normals, nullptr);
    EXPECT_EQ(lit.normals->normals[4][3][2], 200);
    EXPECT_EQ(lit.normals->normals[3][0][0], 128);
    EXPECT_EQ(findnode(128, 0, 448, -64).surfaces, nullptr);
    octnode &parent = findnode(768, 768, 0, -256);
    ASSERT_NE(parent.surfaces, nullptr);
    EXPECT_EQ(parent.surfaces[5].lmid, 8);

    ASSERT_EQ(lightmappages.length(), 1);
    EXPECT_EQ(lightmappages[0].type, 1);
    unsigned int seed = 12345;
    // The filler steps the seed before it stores a pixel, so the pixel at index 123457 follows
    // 123458 steps; hence the loop includes its upper bound.
    for(int i = 0; i <= 123457; i++) seed = seed * 1103515245u + 12345u;
    EXPECT_EQ(lightmappages[0].pixels[123457], static_cast<unsigned char>(seed >> 16));

    ASSERT_TRUE(writemapfile("rt2", false));
    // Saving the loaded world again covers the fields not checked one by one, such as the header's
    // light settings. The inflated streams are compared first, then the compressed files.
    EXPECT_EQ(inflatedfile("packages/base/rt2.ogz"), inflatedfile("packages/base/rt.ogz"));
    EXPECT_EQ(filebytes("packages/base/rt2.ogz"), first);
}

TEST_F(MapFileTest, SavingWithoutLightmapsKeepsMaterialsOnlyAndLoadsFullbright)
{
    buildworld();
    // The writer does not create folders, so this one must exist before the save.
    makefolders("packages/dm/");
    ASSERT_TRUE(writemapfile("dm/plain", true));
    std::vector<unsigned char> raw = inflatedfile("packages/dm/plain.ogz");
    ASSERT_GE(raw.size(), 196u);
    // The low two bytes of the page count, least significant first; their combination is zero only
    // if both are.
    EXPECT_EQ(raw[24] | raw[25] << 8, 0);   // no pages
    const char *problem = checkmapfile("packages/dm/plain.ogz");
    // The streamed text is evaluated only when the check fails, and then problem is not null.
    EXPECT_EQ(problem, nullptr) << problem;

    clearlightmaps();
    ents.ents.deletecontents();
    readmapfile("dm/plain");
    EXPECT_EQ(lightmappages.length(), 0);
    EXPECT_EQ(findnode(64, 0, 448, -64).surfaces, nullptr);
    EXPECT_EQ(findnode(64, 0, 448, -64).normals, nullptr);
    EXPECT_EQ(findnode(768, 768, 0, -256).surfaces, nullptr);
    EXPECT_EQ(findnode(512, 512, 600, 0).material, MAT_WATER);
    ASSERT_FALSE(ents.ents.empty());
    // With no lightmap pages to sample, the entity is expected to be lit straight from above at
    // full strength.
    EXPECT_FLOAT_EQ(ents.ents[0]->lightdirection.z, 1);
    EXPECT_FLOAT_EQ(ents.ents[0]->lightcolour.x, 1);
}

// Eight solid top-level nodes in the layout of the version.
void solidnodes(streambuilder &s, int version, int mask = 0)
{
    for(int i = 0; i < 8; i++)
    {
        // A leaf's size depends on the version. Textures take one byte each before 14 and two from
        // then on; three bytes close the node before 7, a single mask byte after. Version 6 gives
        // 1 + 6 + 3 = 10 bytes, version 14 gives 1 + 12 + 1 = 14.
        s.u8(2);
        if(version < 14) s.fill(6, 1);
        else s.fill(12);
        if(version < 7) s.fill(3);
        else s.u8(mask);
    }
}

TEST_F(MapFileTest, FaceLightmapIdsOfOlderVersionsAreRenumbered)
{
    struct
    {
        // The rows pin both sides of each shift. In version 18 id 3 stays and 4 becomes 6; in 17
        // id 3 becomes 7; in 9 the same 3 ends one higher, at 8. Version 19 ids are taken as
        // stored, and an id that ends as 0 leaves the node without surfaces.
        int version, stored, expected;
    } cases[] = {{9, 0, 2}, {9, 3, 8}, {17, 3, 7}, {17, 0, 0}, {18, 4, 6}, {18, 3, 3}, {19, 3, 3}, {19, 9, 9}};
    for(const auto &c : cases)
    {
        SCOPED_TRACE("version " + std::to_string(c.version) + " lmid " + std::to_string(c.stored));
        streambuilder s;
        s.mapheader(c.version);
        // The game block exists from version 16. The texture list has a 16-bit count from version
        // 14, here zero, and is a fixed 256 bytes before that.
        if(c.version >= 16) s.gameblock("fps", 2);
        if(c.version >= 14) s.u16(0);
        else s.fill(256);
        // the first node carries a record for face 2 (not moved by the old axis swap)
        s.u8(2);
        if(c.version < 14) s.fill(6, 1);
        else s.fill(12);
        // Bit 2 of the mask announces one record, for face 2: 14 bytes of coordinates and
        // position, then the 16-bit id under test.
        s.u8(1 << 2).fill(14).u16(c.stored);
        for(int i = 1; i < 8; i++)
        {
            s.u8(1);
            if(c.version < 14) s.fill(6, 1);
            else s.fill(12);
            s.u8(0);
        }
        s.save("packages/base/old.ogz");
        readmapfile("old");
        const octnode &n = octreeroot[0];
        if(c.expected == 0) EXPECT_EQ(n.surfaces, nullptr);
        else
        {
            ASSERT_NE(n.surfaces, nullptr);
            EXPECT_EQ(n.surfaces[2].lmid, c.expected);
            // Face 0 had no mask bit, so it must read as id 0 even though the node now has
            // surfaces.
            EXPECT_EQ(n.surfaces[0].lmid, 0);
        }
    }
}

TEST_F(MapFileTest, MapsBeforeVersion12HaveTheirAxesSwappedAndUntypedPages)
{
    streambuilder s;
    s.mapheader(10, 1024, 0, 1).fill(256);
    // Kind 3 is followed by twelve edge bytes, four for each axis. The stored third group is 0x40
    // and the first 0x80; after the swap of x and z the loaded words 0 and 2 have changed places.
    s.u8(3).fill(4, 0x80).fill(4, 0x80).fill(4, 0x40);   // z half full
    // Textures go 10 to 15 in file order. The swap exchanges the first and last pair and leaves
    // the middle one, which gives 14, 15, 12, 13, 10, 11.
    for(int f = 0; f < 6; f++) s.u8(10 + f);
    s.u8(0);
    for(int i = 1; i < 8; i++) s.u8(2).fill(6, 1).u8(0);
    // No type byte stands before the pixels in this version. A reader that took one would shift
    // the page by a byte, and the last pixel would no longer match its index modulo 251.
    for(int i = 0; i < lightmapbytes; i++) s.u8(i % 251);
    s.save("packages/base/v10.ogz");
    readmapfile("v10");
    const octnode &n = octreeroot[0];
    EXPECT_EQ(n.edgewords[0], 0x40404040u);
    EXPECT_EQ(n.edgewords[2], 0x80808080u);
    int textures[6] = {14, 15, 12, 13, 10, 11};
    for(int f = 0; f < 6; f++) EXPECT_EQ(n.texture[f], textures[f]) << f;
    ASSERT_EQ(lightmappages.length(), 1);
    EXPECT_EQ(lightmappages[0].type, 0);
    EXPECT_EQ(lightmappages[0].pixels[lightmapbytes - 1], (lightmapbytes - 1) % 251);
}

TEST_F(MapFileTest, EntitiesOfVersions14And15FollowTheModuleRules)
{
    // With no module bytes behind it, an entity record is 24 bytes: three floats, five 16-bit
    // attributes, the type and one more byte.
    ents.extrasize = 0;
    struct
    {
        // Stored types are 1, 2, 3 and 5. Under another module, version 15 loses type 5 and
        // version 14 loses everything. Under fps, version 15 keeps them as they are, while version
        // 14 raises 2, 3 and 5 by one and leaves 1.
        int version;
        const char *module;
        std::vector<int> types;
    } cases[] = {
        {15, "fps", {1, 2, 3, 5}},
        {15, "rpg", {1, 2, 3}},
        {14, "rpg", {}},
        {14, "fps", {1, 3, 4, 6}},
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(std::to_string(c.version) + " " + c.module);
        // Versions below 16 carry no game block, so the file counts as an fps map whatever module
        // is running; the id set here decides whether it is foreign.
        client.id = c.module;
        streambuilder s;
        s.mapheader(c.version, 1024, 4).u16(0);
        int types[] = {1, 2, 3, 5};
        for(int t : types) s.f32(512).f32(512).f32(512).u16(1).u16(2).u16(0).u16(0).u16(0).u8(t).u8(0);
        solidnodes(s, c.version);
        s.save("packages/base/ents.ogz");
        readmapfile("ents");
        std::vector<int> got;
        for(worldentity *e : ents.ents) got.push_back(e->type);
        EXPECT_EQ(got, c.types);
        std::string console = joined(takeconsole());
        // Both sides are truth values: the warning must appear for a foreign module and must be
        // absent for fps.
        EXPECT_EQ(console.find("WARNING: loading map from fps game, ignoring entities except for lights/mapmodels)") !=
                      std::string::npos,
                  std::string(c.module) != "fps");
    }
}

// The fps module stores no bytes behind an entity but still renumbers the
// types of its old maps; the reader's own renumbering of version 14 and
// older comes on top of it.
TEST_F(MapFileTest, OldFpsMapsTakeTheModuleAndReaderRenumberings)
{
    fpsclient fps;
    // The reader now fills this local module's list. The pointer has to go back to the fixture's
    // entities before fps is destroyed at the end of the test.
    gameentities = &fps.ents;
    struct
    {
        // Type 8 shows the two steps: version 13 gives 9 from the reader alone, version 11 gives
        // 10 because the module has added one first, version 15 changes nothing. Type 16 becomes 2
        // in version 13 but 17 in version 12, where the module moves it before the reader looks.
        int version, stored, loaded;
    } cases[] = {
        {9, 7, 10}, {9, 6, 7}, {10, 7, 10}, {11, 8, 10}, {11, 7, 8}, {12, 8, 10},
        {12, 16, 17}, {13, 8, 9}, {13, 16, 2}, {14, 1, 1}, {15, 8, 8},
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE("version " + std::to_string(c.version) + " type " + std::to_string(c.stored));
        streambuilder s;
        s.mapheader(c.version, 1024, 1);
        if(c.version >= 14) s.u16(0);
        else s.fill(256);
        s.f32(512).f32(512).f32(512).u16(0).u16(0).u16(0).u16(0).u16(0).u8(c.stored).u8(0);
        solidnodes(s, c.version);
        s.save("packages/base/old.ogz");
        readmapfile("old");
        ASSERT_EQ(fps.ents.ents.length(), 1);
        EXPECT_EQ(fps.ents.ents[0]->type, c.loaded);
    }
    fps.ents.ents.deletecontents();
    gameentities = &ents;
}

TEST_F(MapFileTest, Version14MapModelsRiseByAttr3AndDropTheirTextureSlot)
{
    ents.extrasize = 0;
    streambuilder s;
    s.mapheader(14, 1024, 2).u16(0);
    // The stored type 16 loads as a map model. Its third attribute, 12, is added to the height, so
    // 500 becomes 512, and the attribute is cleared; the fourth, texture slot 7, is dropped with a
    // warning.
    s.f32(100).f32(100).f32(500).u16(0).u16(4).u16(12).u16(7).u16(0).u8(16).u8(0);
    // An x of 2000 lies outside the 1024-unit world. The entity is still loaded, with a warning,
    // and its type goes from 5 to 6.
    s.f32(2000).f32(100).f32(500).u16(0).u16(0).u16(0).u16(0).u16(0).u8(5).u8(0);
    solidnodes(s, 14);
    s.save("packages/base/v14.ogz");
    readmapfile("v14");
    ASSERT_EQ(ents.ents.length(), 2);
    EXPECT_EQ(ents.ents[0]->type, ENT_MAPMODEL);
    EXPECT_FLOAT_EQ(ents.ents[0]->z, 512);
    EXPECT_EQ(ents.ents[0]->attr3, 0);
    EXPECT_EQ(ents.ents[0]->attr4, 0);
    EXPECT_EQ(ents.ents[1]->type, 6);
    std::string console = joined(takeconsole());
    EXPECT_NE(console.find("warning: mapmodel ent (index 0) uses texture slot 7"), std::string::npos);
    EXPECT_NE(console.find("warning: ent outside of world: enttype[] index 1 (2000.000000, 100.000000, 500.000000)"),
              std::string::npos);
    EXPECT_NE(console.find("could not find map model: 4"), std::string::npos);
}

TEST_F(MapFileTest, ShortStreamReadsZerosAndStopsTheLoops)
{
    streambuilder s;
    // The header promises 1000 entities and three pages, but the stream ends inside the second
    // entity. Two entities are expected and no page, so the counts alone must not drive the loops.
    s.mapheader(19, 1024, 1000, 3).gameblock("fps", 2).u16(0);
    s.f32(10).f32(10).f32(10).u16(1).u16(0).u16(0).u16(0).u16(0).u8(1).u8(0).u16(0x0505);
    s.f32(20).f32(20).f32(20).u16(1).u16(0).u16(0).u16(0).u16(0).u8(3).u8(0);   // cut inside its extras
    s.save("packages/base/short.ogz");
    readmapfile("short");
    EXPECT_EQ(ents.ents.length(), 2);
    EXPECT_EQ(ents.ents[0]->attr5, 0x0505);
    EXPECT_EQ(ents.ents[1]->attr5, 0);
    EXPECT_EQ(lightmappages.length(), 0);
    // A zero kind byte means a node with eight children, so zeros read past the end must not be
    // taken for nodes; the tree has to come out empty.
    for(int i = 0; i < 8; i++) EXPECT_TRUE(isempty(octreeroot[i]) && !octreeroot[i].children);
}

namespace
{
unsigned int draw(unsigned int &seed, unsigned int n)
{
    // The lowest bits of such a generator repeat in short cycles, so the low eight are dropped. n
    // must not be zero; the callers keep to that, as 9 - start is at least 1.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
}

// A random node stream of version 19 in pre-order: every kind, shapes that
// are often invalid (flat groups, ends above 8 or below their start),
// children down to below size 4, materials, lit faces with and without
// normals, and parents with surfaces.
void randomnodes(streambuilder &s, unsigned int &seed, int depth)
{
    // from depth 5 (size 2 below the top size 32) only leaves
    unsigned int kind = depth < 5 ? draw(seed, 5) : 1 + draw(seed, 3);
    // Kind 0 is children alone, 3 adds twelve edge bytes, and 4 has textures and faces like a leaf
    // but is followed by children. From depth 5 the draw yields 1 to 3, which ends the recursion.
    s.u8(kind);
    if(kind != 0)
    {
        if(kind == 3)
        {
            for(int e = 0; e < 12; e++)
            {
                // start is 0 to 8 and end lies between start and 8; with start 3 the second draw
                // is 0 to 5. The declaration order matters, because end uses start.
                unsigned int start = draw(seed, 9), end = start + draw(seed, 9 - start);
                // Start 2 and end 6 give 0x62. About one byte in six is flat, 0x66 here, and about
                // one in forty is wholly random and may run backwards or past 8, so the repair has
                // work to do.
                s.u8(draw(seed, 40) == 0 ? draw(seed, 256) : (end << 4) | (draw(seed, 6) == 0 ? end : start));
            }
        }
        for(int f = 0; f < 6; f++) s.u16(draw(seed, 300));
        // Bits 0 to 5 announce face records, bit 6 adds normals to each of them, and bit 7 puts a
        // material byte ahead of the faces.
        unsigned int mask = draw(seed, 256);
        s.u8(mask);
        if(mask & 0x80) s.u8(draw(seed, 5));
        for(int f = 0; f < 6; f++)
        {
            if(!(mask & (1 << f))) continue;
            for(int b = 0; b < 14; b++) s.u8(draw(seed, 256));
            // Half of the ids are zero and the rest are below 20, so reserved ids and faces with
            // normals but no lightmap both turn up often.
            s.u16(draw(seed, 2) ? 0 : draw(seed, 20));
            if(mask & 0x40) for(int b = 0; b < 12; b++) s.u8(draw(seed, 256));
        }
    }
    if(kind == 0 || kind == 4) for(int i = 0; i < 8; i++) randomnodes(s, seed, depth + 1);
}

// Equal shapes, textures, materials, surfaces, normals and subtrees.
void expectsametree(const octnode *a, const octnode *b, std::string path)
{
    for(int i = 0; i < 8; i++)
    {
        // The trace names the node by its path: child 3 of child 1 appears as "1.3".
        SCOPED_TRACE(path + std::to_string(i));
        const octnode &x = a[i], &y = b[i];
        EXPECT_EQ(memcmp(x.edges, y.edges, 12), 0);
        EXPECT_EQ(memcmp(x.texture, y.texture, sizeof(x.texture)), 0);
        EXPECT_EQ(x.material, y.material);
        // If one tree has surfaces and the other has none, the assertion leaves this call before
        // the memory comparison could touch a null pointer. The same guard stands before normals
        // and children.
        ASSERT_EQ(!x.surfaces, !y.surfaces);
        if(x.surfaces)
        {
            EXPECT_EQ(memcmp(x.surfaces, y.surfaces, 6 * sizeof(facesurface)), 0);
        }
        ASSERT_EQ(!x.normals, !y.normals);
        if(x.normals)
        {
            EXPECT_EQ(memcmp(x.normals, y.normals, sizeof(nodenormals)), 0);
        }
        ASSERT_EQ(!x.children, !y.children);
        if(x.children) expectsametree(x.children, y.children, path + std::to_string(i) + ".");
    }
}
}

// The reader repairs each node as it reads it; that must end in the tree the
// separate repair pass makes of the unrepaired tree.
TEST_F(MapFileTest, NodesRepairedWhileReadingMatchTheRepairPass)
{
    for(unsigned int round = 1; round <= 20; round++)
    {
        SCOPED_TRACE(round);
        // The round number is the seed, so a failing round can be repeated alone.
        unsigned int seed = round;
        streambuilder s;
        for(int i = 0; i < 8; i++) randomnodes(s, seed, 1);
        std::vector<unsigned char> z = s.gzipped(1);
        int before = nodearraycount;

        mapinput plain;
        plain.openmemory(z.data(), z.size());
        nodereader general(plain, 19, true);
        octnode *expected = allocchildren(emptyedges);
        ASSERT_TRUE(general.loadchildren(expected, 1));
        // 32 is the size of the top nodes and has to equal repairsize below, since both routes
        // must repair at the same node sizes.
        validatenodes(expected, 32);

        mapinput repairing;
        repairing.openmemory(z.data(), z.size());
        nodereader fused(repairing, 19, true);
        fused.repairsize = 32;
        octnode *got = allocchildren(emptyedges);
        ASSERT_TRUE(fused.loadchildren(got, 1));
        EXPECT_EQ(fused.nodes, general.nodes);

        expectsametree(got, expected, "");
        int arrays = nodearraycount;
        freechildren(got);
        // Both trees should hold equally many arrays. With 5 before and 10 in each tree, 25 exist
        // here; freeing one tree must leave 5 + 20 / 2 = 15.
        EXPECT_EQ(before + (arrays - before) / 2, nodearraycount);
        freechildren(expected);
        EXPECT_EQ(nodearraycount, before);
    }
}

TEST_F(MapFileTest, UnopenableMapChangesNothing)
{
    buildworld();
    std::string before = treeof(octreeroot);
    readmapfile("missing");
    EXPECT_EQ(takeconsole().back(), "could not read map packages/base/missing.ogz");
    EXPECT_EQ(treeof(octreeroot), before);
    // All four entities are still there, the empty slot included, so the list was not cleared
    // before the file was found to be missing.
    EXPECT_EQ(ents.ents.length(), 4);
}

TEST_F(MapFileTest, ConfigurationScriptsRunInOverrideModeAfterTheMapStart)
{
    makefolders("packages/dm/x");
    makefolders("data/x");
    FILE *f = fopen("packages/dm/package.cfg", "w");
    fputs("alias frompackage 1\n", f);
    fclose(f);
    f = fopen("packages/dm/arena.cfg", "w");
    // This alias copies the one from package.cfg, so it can be "1" only if the package script ran
    // before the map's own.
    fputs("alias frommap $frompackage\n", f);
    fclose(f);
    f = fopen("data/default_map_settings.cfg", "w");
    fputs("alias fromdefaults 3\n", f);
    fclose(f);
    makefolders("packages/tmp/");
    ASSERT_TRUE(writemapfile("tmp/received", false));
    // The map is read from the first name, while the scripts and the name given to the client come
    // from the second.
    readmapfile("tmp/received", "dm/arena");
    EXPECT_EQ(client.mapstarts.back(), "dm/arena");
    EXPECT_STREQ(aliasvalue("frompackage"), "1");
    EXPECT_STREQ(aliasvalue("frommap"), "1");
    EXPECT_STREQ(aliasvalue("fromdefaults"), "3");
    EXPECT_FALSE(overridemode);
    // Undoing the overrides empties the alias, which shows that the scripts ran in override mode
    // although the mode is off again by now.
    undooverrides();
    EXPECT_STREQ(aliasvalue("frommap"), "");
}

TEST(MapFileNames, DerivedFromTheMapAndConfigurationNames)
{
    struct
    {
        // A null or empty cname falls back to name. Names without a folder go to base, and a
        // backslash counts as a folder separator.
        const char *name, *cname, *mapfile, *packagecfg, *mapcfg;
    } cases[] = {
        {"dm/arena", nullptr, "packages/dm/arena.ogz", "packages/dm/package.cfg", "packages/dm/arena.cfg"},
        {"arena", nullptr, "packages/base/arena.ogz", "packages/base/package.cfg", "packages/base/arena.cfg"},
        {"tmp/x", "dm/arena", "packages/tmp/x.ogz", "packages/dm/package.cfg", "packages/dm/arena.cfg"},
        {"a\\b", "", "packages/a/b.ogz", "packages/a/package.cfg", "packages/a/b.cfg"},
    };
    for(const auto &c : cases)
    {
        setmapfilenames(c.name, c.cname);
        EXPECT_STREQ(mapnames.mapfile, c.mapfile);
        EXPECT_STREQ(mapnames.packagecfg, c.packagecfg);
        EXPECT_STREQ(mapnames.mapcfg, c.mapcfg);
    }
    int saved = savebak, millis = enginemillis;
    // With 1 the backup has one fixed name; with 2 the engine clock becomes part of it, so later
    // saves do not replace earlier backups.
    savebak = 1;
    setmapfilenames("arena");
    EXPECT_STREQ(mapnames.backupfile, "packages/base/arena.BAK");
    savebak = 2;
    enginemillis = 4321;
    setmapfilenames("dm/arena");
    EXPECT_STREQ(mapnames.backupfile, "packages/dm/arena_4321.BAK");
    savebak = saved;
    enginemillis = millis;
}

TEST_F(MapFileTest, EverySaveWithSavebak2KeepsABackupNamedByTheClock)
{
    int saved = savebak, millis = enginemillis;
    savebak = 2;
    ASSERT_TRUE(writemapfile("bk", false));
    std::vector<unsigned char> firstmap = filebytes("packages/base/bk.ogz");
    enginemillis = 200;
    ents.add(ENT_LIGHT, 1, 1, 1);
    ASSERT_TRUE(writemapfile("bk", false));
    enginemillis = 300;
    ASSERT_TRUE(writemapfile("bk", false));
    // The backup carries the time of the save that pushed the map aside, not of the one that wrote
    // it: the first map is found under 200.
    EXPECT_EQ(filebytes("packages/base/bk_200.BAK"), firstmap);
    EXPECT_TRUE(fileexists("packages/base/bk_300.BAK"));
    EXPECT_NE(filebytes("packages/base/bk.ogz"), firstmap);
    EXPECT_FALSE(fileexists("packages/base/bk.ogz.tmp"));
    savebak = saved;
    enginemillis = millis;
}

TEST_F(MapFileTest, AFullDiskLeavesTheOldMapAndBackupsAlone)
{
    int saved = savebak, millis = enginemillis;
    savebak = 2;
    enginemillis = 10;
    ASSERT_TRUE(writemapfile("full", false));
    enginemillis = 20;
    ASSERT_TRUE(writemapfile("full", false));
    std::vector<unsigned char> old = filebytes("packages/base/full.ogz");
    std::vector<unsigned char> backup = filebytes("packages/base/full_20.BAK");

    buildworld();   // a page of pixels that cannot be compressed below the cap
    rlimit limit, capped;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    // Only the soft limit is lowered in the copy. The hard limit stays, so the old value can be
    // set again afterwards.
    capped = limit;
    capped.rlim_cur = 4096;
    // Going over the file size limit raises SIGXFSZ, which by default ends the process. When it is
    // ignored the write fails instead, and the writer can report that.
    signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &capped), 0);
    enginemillis = 30;
    bool written = writemapfile("full", false);
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_DFL);

    EXPECT_FALSE(written);
    EXPECT_EQ(takeconsole().back(), "could not write map to packages/base/full.ogz");
    EXPECT_EQ(filebytes("packages/base/full.ogz"), old);
    EXPECT_EQ(filebytes("packages/base/full_20.BAK"), backup);
    // No backup for time 30 means the old map was not moved aside for a save that failed.
    EXPECT_FALSE(fileexists("packages/base/full_30.BAK"));
    EXPECT_FALSE(fileexists("packages/base/full.ogz.tmp"));
    savebak = saved;
    enginemillis = millis;
}

TEST_F(MapFileTest, SaveCommandsNameTheMapOrTakeTheCurrentOne)
{
    runscript("savecurrentmap");
    EXPECT_TRUE(fileexists("packages/base/test.ogz"));
    runscript("savemap other");
    EXPECT_TRUE(fileexists("packages/base/other.ogz"));
    EXPECT_TRUE(writemapfile("", true));
    EXPECT_EQ(takeconsole().back(), "wrote map file packages/base/test.ogz");
}

TEST_F(MapFileTest, SavingWithNoMapNameIsRefused)
{
    int saved = savebak;
    // Backups are on so that a backup made for an empty name would be counted in the folder below.
    savebak = 2;
    client.mapname = "";
    for(const char *command : {"savemap", "savecurrentmap", "savemap base/"})
    {
        SCOPED_TRACE(command);
        runscript(command);
        EXPECT_EQ(takeconsole(), std::vector<std::string>{"no map name to save under"});
    }
    EXPECT_FALSE(writemapfile("", false));
    DIR *folder = opendir("packages/base");
    ASSERT_NE(folder, nullptr);
    // The count skips "." and "..", whose second character is the closing zero or a dot. A file
    // such as ".ogz", which an empty name could produce, is counted.
    int files = 0;
    while(dirent *entry = readdir(folder)) if(entry->d_name[0] != '.' || entry->d_name[1] > '.') files++;
    closedir(folder);
    EXPECT_EQ(files, 0);
    savebak = saved;
}

TEST_F(MapFileTest, AFolderThatDoesNotExistIsReported)
{
    EXPECT_FALSE(writemapfile("nofolder/x", false));
    EXPECT_EQ(takeconsole().back(), "could not write map to packages/nofolder/x.ogz");
}

// The reader takes at most maxmapentities: no edit makes the list longer,
// and a save never writes more, so every saved map loads again.
TEST_F(MapFileTest, AFullEntityListSavesAMapThatLoads)
{
    // One entity fewer than the limit is added, so the first newent fills the last slot and the
    // second must be refused. The remainder and quotient by 1000 spread them over the floor.
    for(int k = 0; k < maxmapentities - 1; k++) ents.add(ENT_LIGHT, float(k % 1000), float(k / 1000), 8, 1);
    editactive = true;
    runscript("newent light 64 0 0 0");
    ASSERT_EQ(ents.ents.length(), int(maxmapentities));
    takeconsole();
    runscript("newent light 64 0 0 0");
    // The index is the first one past a full list, so taking this edit would make the list longer.
    // The two refused calls together must print a single line.
    applyentityedit(maxmapentities, vec3{1, 2, 3}, ENT_LIGHT, 0, 0, 0, 0);
    EXPECT_EQ(ents.ents.length(), int(maxmapentities));
    EXPECT_EQ(takeconsole(), (std::vector<std::string>{"too many entities: a map holds at most 65536"}));
    editactive = false;

    ASSERT_TRUE(writemapfile("full", true));
    std::vector<unsigned char> saved = filebytes("packages/base/full.ogz");
    ents.ents.deletecontents();
    readmapfile("full");
    ASSERT_EQ(ents.ents.length(), int(maxmapentities));
    // The last entity came from newent with 64, all others were added with 1, so this shows that
    // the end of the list was saved too.
    EXPECT_EQ(ents.ents[maxmapentities - 1]->attr1, 64);

    // a list made longer by other means is not saved, and the map on disk stays
    ents.add(ENT_LIGHT, 1, 1, 1);
    takeconsole();
    EXPECT_FALSE(writemapfile("full", true));
    EXPECT_EQ(takeconsole(), (std::vector<std::string>{"could not write map to packages/base/full.ogz: too many entities"}));
    EXPECT_EQ(filebytes("packages/base/full.ogz"), saved);
}

using MapFileDeathTest = MapFileTest;

// The suite's name ends in DeathTest, which makes gtest run it ahead of the ordinary suites.
TEST_F(MapFileDeathTest, BadHeaderNewerVersionAndGarbageNodesAreFatal)
{
    struct
    {
        // An extent must be a power of two, which 1000 is not, and at most 2^20. In the depth row
        // each zero byte opens another level of children, and 25 of them go too deep.
        const char *what;
        streambuilder stream;
        const char *message;
    } cases[] = {
        {"magic", streambuilder().mapheader(19, 1024, 0, 0, "OCTB"), "while reading map: header malformatted"},
        {"extent", streambuilder().mapheader(19, 1000), "while reading map: header malformatted"},
        {"extent above 2^20", streambuilder().mapheader(19, 1 << 21), "while reading map: header malformatted"},
        {"version", streambuilder().mapheader(20), "this map requires a newer version of kvar 2"},
        {"kind", streambuilder().mapheader(19).gameblock("fps", 2).u16(0).u8(5), "garbage in map"},
        {"depth", streambuilder().mapheader(19).gameblock("fps", 2).u16(0).fill(25, 0), "garbage in map"},
    };
    for(auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        c.stream.save("packages/base/bad.ogz");
        // The statement runs in a child process that must exit with 1. gtest matches the message
        // against standard error alone, so standard output is redirected there first.
        EXPECT_EXIT(
            {
                dup2(2, 1);
                readmapfile("bad");
            },
            ::testing::ExitedWithCode(1), c.message);
    }
}

TEST(ReceivedMapNames, OnlyPlainRelativeNamesAreAccepted)
{
    struct
    {
        const char *name;
        bool accepted;
    } cases[] = {
        {"arena", true}, {"dm/arena", true}, {"a-b_c.1/x.y", true}, {"tmp/dm/arena2", true},
        {"", false}, {"/etc/passwd", false}, {"../secret", false}, {"dm/../../x", false}, {"dm/..", false},
        {"./x", false}, {"dm//arena", false}, {"dm/", false}, {"dm\\arena", false}, {"c:arena", false},
        {"dm arena", false}, {"dm/\x01x", false}, {"caf\xc3\xa9", false},
    };
    for(const auto &c : cases) EXPECT_EQ(validreceivedmapname(c.name), c.accepted) << c.name;
    // The length limit is 100 characters, tried on both sides.
    EXPECT_TRUE(validreceivedmapname(std::string(100, 'a').c_str()));
    EXPECT_FALSE(validreceivedmapname(std::string(101, 'a').c_str()));
    EXPECT_FALSE(acceptreceivedmapname("../x\n"));
    // The newline in the refused name is printed as a question mark, so the name cannot start a
    // new console line.
    EXPECT_STREQ(consolelines()[0].text, "refused to load map with unsafe name \"../x?\"");
    // the name is shown as terminal text is: C1 controls go, UTF-8 text stays
    EXPECT_FALSE(acceptreceivedmapname("caf\xc3\xa9\x9b" "2J\xc2\x9d/x"));
    // The lone byte 0x9b and the pair 0xc2 0x9d, a control character in UTF-8, become one question
    // mark each, while the two bytes of the accented letter stay. The argument is split after \x9b
    // because the digit 2 would otherwise join the escape.
    EXPECT_STREQ(consolelines()[0].text, "refused to load map with unsafe name \"caf\xc3\xa9?2J?/x\"");
}
}
