// The kvar importer: grids of squares carved into a 4096 world, the run
// codes, heightfield smoothing, entity conversion, remip pacing, and files
// that are short, too large or broken.
#include <unistd.h>

#include "support/mapfixture.h"
#include "console.h"

namespace
{
// A kvar stream of version 5: header, entities, then square records.
struct kvarbuilder : streambuilder
{
    // The exponent gives the grid's side as a power of two: 2 means 4 x 4, so 16 squares follow
    // the entities. The bytes up to the last fill come to 4 + 16 + 128 + 768 = 916, the figure
    // also written in the third field. Versions from 4 on carry 64 bytes more.
    kvarbuilder(int exponent, int entities = 0, int version = 5, const char *magic = "KVAR")
    {
        text(magic, 4).u32(version).u32(916).u32(exponent).u32(entities);
        text("kvar fixture", 128).fill(768);
        if(version >= 4) fill(64);
    }
    // A record takes 12 bytes. The first attribute has 16 bits and stands before the type, while
    // the other three have 8 bits each and follow it.
    kvarbuilder &entity(int x, int y, int z, int a1, int type, int a2, int a3, int a4)
    {
        u16(x).u16(y).u16(z).u16(a1).u8(type).u8(a2).u8(a3).u8(a4);
        return *this;
    }
    kvarbuilder &solid(int wtex = 1, int vdelta = 0)
    {
        u8(0).u8(wtex).u8(vdelta);
        return *this;
    }
    // Heights are signed bytes, so a floor of -10 is written as 246. The texture bytes 7, 8, 9 and
    // 10 all differ, so a test can tell which one ended up on which face.
    kvarbuilder &square(int type, int floor, int ceil, int vdelta = 0)
    {
        u8(type).u8(floor & 0xFF).u8(ceil & 0xFF).u8(7).u8(8).u8(9).u8(vdelta).u8(10).u8(0);
        return *this;
    }
    kvarbuilder &solids(int n)
    {
        for(int i = 0; i < n; i++) solid();
        return *this;
    }
};

struct ImporterTest : MapTest
{
    void import(const kvarbuilder &k, const char *name = "test")
    {
        // Repeated imports under the same name overwrite the file, so a test can import several
        // streams in turn.
        k.save(std::string("packages/kvar/") + name + ".kgz");
        importkvar(name);
    }
    // The leaf at grid column (x, y) and height z.
    octnode &cell(int x, int y, int z)
    {
        // A grid square is 4 world units wide, and the grid starts at (1024, 1024) with height 0
        // at 2048. The extra 1 keeps the point inside the cell rather than on its border.
        return findnode(1024 + 4 * x + 1, 1024 + 4 * y + 1, 2048 + 4 * z + 1, 0);
    }
    // Whether the centre of that cell is open, also where the final remip
    // merged it into a shaped leaf.
    bool opencell(int x, int y, int z)
    {
        // The lookup also leaves the leaf's origin and size in globals. They are used for the clip
        // planes below, so no other lookup may come in between.
        octnode &n = cell(x, y, z);
        if(isempty(n)) return true;
        if(issolid(n)) return false;
        vec3 centre = {1024 + 4 * x + 2.0f, 1024 + 4 * y + 2.0f, 2048 + 4 * z + 2.0f};
        return !pointinclipplanes(getclipplanes(n, lookuporigin, lookupsize), centre);
    }
};

TEST_F(ImporterTest, ARoomIsCarvedBetweenFloorAndCeiling)
{
    // Squares are stored row by row: after five solids the room is number 5, column 1 of row 1.
    kvarbuilder k(2);
    k.solids(5).square(4, 2, 10).solids(10);
    import(k);
    EXPECT_EQ(worldheader.worldextent, 4096);
    for(int z = -2; z <= 13; z++)
    {
        octnode &n = cell(1, 1, z);
        EXPECT_EQ(isempty(n), z >= 2 && z < 10) << z;
        // Further from the room, solid nodes may have been merged into larger ones, so the size is
        // checked just near the floor and ceiling. It must be read before the neighbours are
        // looked up, which overwrites it.
        if(z >= 1 && z <= 11)
        {
            EXPECT_EQ(lookupsize, 4) << z;
        }
        EXPECT_TRUE(issolid(cell(0, 1, z)) && issolid(cell(1, 2, z))) << z;
    }
    octnode &open = cell(1, 1, 5);
    EXPECT_EQ(open.texture[0], 7);
    EXPECT_EQ(open.texture[3], 7);
    EXPECT_EQ(open.texture[4], 9);
    EXPECT_EQ(open.texture[5], 8);
    EXPECT_EQ(cell(1, 1, 10).texture[1], 10);   // above the ceiling: upper wall texture
    std::vector<std::string> lines = takeconsole();
    bool timed = false;
    // The text after the bracket holds a time that varies, so the comparison stops there.
    for(const std::string &line : lines) timed |= line.rfind("read kvar map packages/kvar/test.kgz (", 0) == 0;
    EXPECT_TRUE(timed);
    ASSERT_FALSE(client.mapstarts.empty());
    EXPECT_EQ(client.mapstarts.back(), "kvar/test");
    EXPECT_EQ(lines.back(), "could not read \"packages/kvar/test.cfg\"");
}

TEST_F(ImporterTest, RunCodesCopyThePreviousSquareAndStopAtTheGrid)
{
    kvarbuilder k(2);
    // Code 255 takes a count, here three copies, and 254 makes one copy and takes two further
    // bytes. With the first square that makes 1 + 3 + 1 = 5 open squares, and the 11 solids
    // complete the 16.
    k.square(4, 0, 8).u8(255).u8(3).u8(254).u8(0).u8(0);
    k.solids(11);
    import(k);
    int open[] = {0, 1, 2, 3, 4};
    for(int i : open) EXPECT_TRUE(opencell(i % 4, i / 4, 3)) << i;
    EXPECT_FALSE(opencell(1, 1, 3));
    EXPECT_FALSE(opencell(2, 1, 3));

    kvarbuilder past(2);
    past.square(4, 0, 8).u8(255).u8(255).u8(255).u8(255);   // the run is cut at the grid's end
    import(past);
    for(int i = 0; i < 16; i++) EXPECT_TRUE(opencell(i % 4, i / 4, 3)) << i;

    kvarbuilder first(2);
    first.u8(254).u8(0).u8(0).u8(255).u8(20);   // copies with nothing before them are solid
    import(first);
    EXPECT_TRUE(issolid(findnode(1030, 1030, 2060, 0)));
}

TEST_F(ImporterTest, AFloorAtOrAboveTheCeilingIsLoweredBelowIt)
{
    // The floor becomes the ceiling minus one, leaving a gap one cell high: 10 and 10 open height
    // 9, while 20 and 12 open height 11.
    kvarbuilder k(2);
    k.solids(5).square(4, 10, 10).square(4, 20, 12).solids(9);
    import(k);
    for(int z = 5; z <= 20; z++)
    {
        EXPECT_EQ(opencell(1, 1, z), z == 9) << z;
        EXPECT_EQ(opencell(2, 1, z), z == 11) << z;
    }
}

TEST_F(ImporterTest, EntitiesAreConvertedToThisGamesTypesAndPlaces)
{
    kvarbuilder k(2, 4);
    k.entity(2, 3, 1, 300, 14, 5, 2, 9).entity(1, 1, 0, 64, 1, 200, 30, 40).entity(0, 0, 0, 0, 7, 0, 0, 0);
    k.entity(0, 0, 0, 0, 13, 0, 0, 0).solids(16);
    import(k);
    ASSERT_EQ(ents.ents.length(), 4);
    worldentity &m = *ents.ents[0];
    EXPECT_EQ(m.type, ENT_MAPMODEL);
    EXPECT_FLOAT_EQ(m.x, 1024 + 8);
    EXPECT_FLOAT_EQ(m.y, 1024 + 12);
    // The old third attribute is a height above the floor, so it moves into the position: 1 * 4
    // from z plus 2 * 4 from the attribute. It is then cleared, or the offset would be kept twice.
    EXPECT_FLOAT_EQ(m.z, 2048 + 4 + 8);
    EXPECT_EQ(m.attr1, 300);
    EXPECT_EQ(m.attr2, 5);
    EXPECT_EQ(m.attr3, 0);
    EXPECT_EQ(m.attr4, 0);
    worldentity &light = *ents.ents[1];
    EXPECT_EQ(light.type, ENT_LIGHT);
    EXPECT_EQ(light.attr2, 200);
    EXPECT_EQ(light.attr3, 30);
    EXPECT_EQ(light.attr4, 40);
    EXPECT_EQ(ents.ents[2]->type, 10);
    EXPECT_EQ(ents.ents[3]->type, 16);
    struct
    {
        // The conversion is not one fixed offset: 2 becomes 3, 7 becomes 10 and 15 becomes 17,
        // while 14 moves down to 2.
        int old, now;
    } table[] = {{0, 0}, {1, 1}, {2, 3}, {5, 6}, {6, 7}, {7, 10}, {12, 15}, {13, 16}, {14, 2}, {15, 17}, {20, 22}};
    for(const auto &t : table) EXPECT_EQ(convertkvartype(t.old), t.now) << t.old;
}

TEST(KvarSmoothing, BlocksAreLoweredToFourAboveTheirLowestCorner)
{
    kvarloader k;
    k.ssize = 2;
    k.squares = new kvarsquare[4]();
    // The block of all four squares has a minimum of 0, so anything above 4 is cut to 4: 9 and 12
    // change, while 0 and 3 stay.
    int start[] = {0, 9, 3, 12};
    for(int i = 0; i < 4; i++)
    {
        k.squares[i].type = SQ_FHF;
        k.squares[i].vdelta = static_cast<unsigned char>(start[i]);
    }
    int passes = 0;
    while(k.smooth()) passes++;
    // The first call changes something and returns true; the second finds nothing to lower and
    // ends the loop.
    EXPECT_EQ(passes, 1);
    int expected[] = {0, 4, 3, 4};
    for(int i = 0; i < 4; i++) EXPECT_EQ(k.squares[i].vdelta, expected[i]) << i;
    // the blocks of the border squares hold only the squares in the grid
    EXPECT_EQ(k.blockmin(1, 1), 4);
    EXPECT_EQ(k.blockmin(1, 0), 4);
    EXPECT_EQ(k.heightoffset(0, 1), 0);
    // Positions outside the grid read as solid squares, so neighbour lookups at the border need no
    // check of their own.
    EXPECT_EQ(k.at(-1, 0).type, SQ_SOLID);
    EXPECT_EQ(k.at(2, 1).type, SQ_SOLID);
}

TEST_F(ImporterTest, AFloorHeightfieldShapesTheTopOfTheNodeBelowIt)
{
    kvarbuilder k(2);
    k.solids(5).square(2, 4, 12, 0).square(4, 4, 12, 4).solids(2).square(4, 4, 12, 4).square(4, 4, 12, 0).solids(6);
    import(k);
    // Heights are lowered by the corner's vdelta, where 4 is a whole cell. The corners at (1, 1)
    // and (2, 2) have 0 and keep the full edge 0x80; the other two have 4 and collapse to 0x00.
    octnode &top = cell(1, 1, 3);
    EXPECT_EQ(lookupsize, 4);
    EXPECT_EQ(top.edges[8], 0x80);
    EXPECT_EQ(top.edges[9], 0x00);
    EXPECT_EQ(top.edges[10], 0x00);
    EXPECT_EQ(top.edges[11], 0x80);
}

TEST_F(ImporterTest, RemipRunsByTheNodeArraysMadeOrOnlyAtTheEnd)
{
    kvarbuilder k(3);
    for(int i = 0; i < 64; i++) k.square(4, -10, 10);
    int saved = importkvarremip;
    importkvarremip = 0;
    // The counter runs on across imports, so the difference is what each one added.
    int before = remipcount;
    import(k);
    EXPECT_EQ(remipcount - before, 1);
    importkvarremip = 1;
    before = remipcount;
    import(k);
    EXPECT_GT(remipcount - before, 1);
    importkvarremip = saved;
    EXPECT_TRUE(opencell(7, 7, 9));
    // Column 8 is just past the 8 x 8 grid and must stay solid.
    EXPECT_FALSE(opencell(8, 7, 9));
    EXPECT_FALSE(opencell(7, 7, 10));
}

TEST_F(ImporterTest, ShortFilesGiveSolidSquaresAndSizesOutOfReachAreRefused)
{
    // The header promises 100 entities but the data ends after one; reading stops there, and the
    // absent squares count as solid.
    kvarbuilder k(2, 100);
    k.entity(1, 1, 1, 0, 1, 0, 0, 0);   // the rest of the file is missing
    import(k);
    EXPECT_EQ(ents.ents.length(), 1);
    EXPECT_TRUE(issolid(cell(1, 1, 0)));

    kvarbuilder cut(2);
    // The third square breaks off after its floor byte. The whole squares before it must still be
    // carved, and those after it be solid.
    cut.square(4, 0, 8).square(4, 0, 8).u8(4).u8(0);
    import(cut);
    EXPECT_TRUE(opencell(1, 0, 3));
    EXPECT_FALSE(opencell(3, 0, 3));

    // A side of 1024 squares, exponent 10, is still accepted. Beyond the limits the import ends
    // with the same message as for a file that is not there.
    for(int exponent : {-1, 11, 30})
    {
        kvarbuilder huge(exponent);
        import(huge, "huge");
        EXPECT_EQ(takeconsole().back(), "could not read kvar map packages/kvar/huge.kgz");
    }
    importkvar("missing");
    EXPECT_EQ(takeconsole().back(), "could not read kvar map packages/kvar/missing.kgz");
}

TEST_F(ImporterTest, ColumnsBeyondTheWorldAreNotCarved)
{
    // The grid starts at 1024 in a world of 4096, which leaves room for 3072 / 4 = 768 columns,
    // although a row has 1024 squares. The run of 200 copies lies wholly outside and must not
    // carve or enlarge the world.
    kvarbuilder k(10);
    // square 767 of row 0 lies inside, 768 and on outside
    k.solids(767).square(4, 0, 8).square(4, 0, 8);
    k.u8(255).u8(200);
    import(k);
    EXPECT_TRUE(isempty(findnode(1024 + 4 * 767, 1024, 2048, 0)));
    EXPECT_EQ(worldheader.worldextent, 4096);
}

TEST_F(ImporterTest, BrokenFilesAreFatal)
{
    struct
    {
        kvarbuilder stream;
        const char *message;
    } cases[] = {
        {kvarbuilder(2, 0, 5, "KVAX"), "while reading map: header malformatted"},
        {kvarbuilder(2, 0, 6), "this map requires a newer version of morvelt"},
        {kvarbuilder(2), "while reading map: type out of range: 9 @ 3"},
    };
    // Squares 0 to 2 are solid, so the unknown type 9 is met at index 3, the position the message
    // names.
    cases[2].stream.solids(3).u8(9);
    for(auto &c : cases)
    {
        c.stream.save("packages/kvar/bad.kgz");
        // The import ends the process with code 1, so it runs in a child. The death test matches
        // stderr alone, hence the dup2 that sends the child's stdout there first.
        EXPECT_EXIT(
            {
                dup2(2, 1);
                importkvar("bad");
            },
            ::testing::ExitedWithCode(1), c.message);
    }
}
}
