// md2 models: the file checks, frame decoding, the vertex buffer and the
// triangles read from the GL commands, animation ranges, and the two real
// models of Debian's assimp-testmodels checked against assimp's own reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "command.h"
#include "console.h"
#include "engine/model/md2.h"
#include "engine/model/modelvec.h"
#include "support/modelfiles.h"

namespace
{

// Builds small md2 files in memory, parses them and compares the decoded positions, triangles,
// buffers and animation ranges with numbers worked out by hand. The byte-level tests call parse
// directly, while the Md2Loaded tests write a model folder and go through loadfiles, so that the
// cfg commands run too. Those commands find their model through the global md2cfgtarget and report
// to the console, whose newest line is what the message checks read. The last tests read installed
// models and skip when these are absent.
const char *latest() { return consolelines().empty() ? "" : consolelines()[0].text; }

// Parses into a fresh model on each call, so a refused file leaves no state behind for the next
// case.
bool parses(const bytes &b)
{
    md2 m("test");
    return m.parse(b.data(), b.size());
}

TEST(Md2Normals, TableMatchesTheFormatFile)
{
    // the shared folder lies beside the repository, or beside its worktree folder
    const char *source = getenv("MORVELT_SOURCE");
    // Unless MORVELT_SOURCE is set, the root is this source path cut before its last /tests/, so
    // /a/tests/md2_test.cpp gives /a.
    std::string here = __FILE__;
    std::string root = source ? source : here.substr(0, here.rfind("/tests/"));
    std::string path = root + "/../shared/formats/md2-normals.txt";
    std::ifstream file(path);
    if(!file)
    {
        path = root + "/../../shared/formats/md2-normals.txt";
        // A successful open clears the failure state left by the first attempt, so the same stream
        // can be tested again below.
        file.open(path);
    }
    if(!file) GTEST_SKIP() << "no normal table file beside " << root;
    std::string line;
    // The first line of the table file is dropped; the numbers are read from the second line on.
    std::getline(file, line);
    for(int n = 0; n < md2normalcount; n++)
    {
        float x, y, z;
        ASSERT_TRUE(file >> x >> y >> z) << "line " << n;
        EXPECT_FLOAT_EQ(md2normals[n][0], x) << n;
        EXPECT_FLOAT_EQ(md2normals[n][1], y) << n;
        EXPECT_FLOAT_EQ(md2normals[n][2], z) << n;
    }
}

TEST(Md2Parse, AcceptsTheSquare)
{
    md2 m("test");
    bytes b = md2bytes(squaremd2());
    ASSERT_TRUE(m.parse(b.data(), b.size()));
    EXPECT_EQ(m.header.numframes, 2);
    EXPECT_EQ(m.header.numvertices, 4);
}

// Each corruption is refused like a wrong magic, never read past.
TEST(Md2Parse, RefusesUnsoundCountsOffsetsAndIndices)
{
    const bytes good = md2bytes(squaremd2());
    // Header byte 60 holds the position of the GL command list. At gl lies the first command's
    // count, then its first corner: s at gl + 4, t at gl + 8 and the vertex index at gl + 12.
    const int gl = getint(good, 60);
    // Each case overwrites one 32-bit word of the good file. Floats are given by their bit
    // patterns: 0x7fc00000 is a NaN and 0x7f800000 is infinity. The frame size case is one byte
    // short: 40 bytes of frame header plus 4 for each of 4 vertices is 56, and 55 is written.
    // INT_MIN is a case of its own because negating it to get a fan's length overflows.
    struct corruption
    {
        const char *what;
        size_t offset;
        int32_t value;
    } cases[] = {
        {"magic", 0, 0x32504449 + 1},
        {"version", 4, 7},
        {"no frames", 40, 0},
        {"more frames than the file holds", 40, 5},
        {"no vertices", 24, 0},
        {"frame size below 40 + 4 x vertices", 16, 40 + 4 * 4 - 1},
        {"frame offset past the end", 56, int32_t(good.size())},
        {"negative frame offset", 56, -4},
        {"huge frame count", 40, 0x7fffffff},
        {"GL commands past the end", 36, 1000},
        {"no GL commands", 36, 0},
        {"GL command list without its end", 36, getint(good, 36) - 1},
        {"command longer than the list", size_t(gl), 40},
        {"INT_MIN command", size_t(gl), int32_t(0x80000000)},
        {"vertex index past the vertices", size_t(gl) + 12, 4},
        {"negative vertex index", size_t(gl) + 12, -1},
        {"NaN texture coordinate", size_t(gl) + 4, 0x7fc00000},
        {"infinite frame scale", 68, 0x7f800000},
        {"NaN frame translate", 68 + 12, 0x7fc00000},
    };
    // The unchanged file has to parse, or the refusals below would prove nothing about the changed
    // word.
    ASSERT_TRUE(parses(good));
    for(const corruption &c : cases)
    {
        bytes b = good;
        putint(b, c.offset, c.value);
        EXPECT_FALSE(parses(b)) << c.what;
    }
    bytes badnormal = good;
    // 68 bytes of file header, 40 of frame header and 3 position bytes lead to the first vertex's
    // normal index. It is set as a single byte so that the position beside it stays valid. 162 is
    // the first index past the table, which ends at 161.
    badnormal[68 + 40 + 3] = 162;
    EXPECT_FALSE(parses(badnormal)) << "normal index 162";
    // The lengths are an empty file, one byte less than the 68-byte header, and one byte less than
    // the whole file.
    for(size_t n : {size_t(0), size_t(67), good.size() - 1}) EXPECT_FALSE(parses(bytes(good.begin(), good.begin() + long(n)))) << n;
}

TEST(Md2Decode, PositionsNormalsSphereAndTop)
{
    md2build build = squaremd2();
    // The frame's scale comes first, then its translate, then four bytes per vertex: x, y, z and
    // the normal index. Scale and translate differ on each axis so that mixed-up axes would show.
    build.frames[0] = {{2, 3, 4}, {1, 2, 3}, {0, 0, 0, 5, 10, 20, 30, 0, 0, 0, 0, 0, 255, 255, 255, 0}};
    bytes b = md2bytes(build);
    md2 m("test");
    ASSERT_TRUE(m.parse(b.data(), b.size()));
    // Scale and translate are set after parse and still have to show in the results, so parse must
    // not fix the final positions itself.
    m.scale = 2;
    m.translate = {1, 1, 1};
    // The base factor 0.25 times the model scale 2.
    float k = 0.5f;
    const vec3 *v = m.vertices(0);
    // Byte times frame scale, plus frame translate, plus model translate, then times k: x is 0.5 x
    // (20 + 1 + 1) = 11, y is -0.5 x (60 + 2 + 1) = -31.5 and z is 0.5 x (120 + 3 + 1) = 62. The y
    // axis is negated after the translates are added, so they are mirrored too.
    EXPECT_FLOAT_EQ(v[1].x, k * (10 * 2 + 1 + 1));
    EXPECT_FLOAT_EQ(v[1].y, k * -(20 * 3 + 2 + 1));
    EXPECT_FLOAT_EQ(v[1].z, k * (30 * 4 + 3 + 1));
    const vec3 *n = m.normals(0);
    EXPECT_FLOAT_EQ(n[0].x, md2normals[5][0]);
    EXPECT_FLOAT_EQ(n[0].y, -md2normals[5][1]);
    vec3 centre;
    // Vertices 0 and 3 span the whole byte range, so the centre sits at byte 127.5 on each axis
    // and the radius is half the diagonal of that box, about 343.3.
    float r = m.framesphere(0, centre);
    EXPECT_FLOAT_EQ(centre.x, k * (1 + 127.5f * 2 + 1));
    EXPECT_FLOAT_EQ(centre.y, k * -(2 + 127.5f * 3 + 1));
    EXPECT_FLOAT_EQ(r, 127.5f * k * sqrtf(4 + 9 + 16));
    EXPECT_FLOAT_EQ(m.topheight(0), k * (255 * 4 + 3 + 1));
    EXPECT_FLOAT_EQ(v[3].z, m.topheight(0)) << "a vertex at byte 255 is at the top";
}

TEST(Md2Triangles, StripsAndFansFromTheCommandList)
{
    md2build build = squaremd2();
    // The square has four vertices, so the count and the vertex bytes of both frames are replaced
    // together; the file must hold as many vertices per frame as its header says.
    build.numvertices = 6;
    for(md2build::frame &f : build.frames)
    {
        f.vertices.clear();
        for(int i = 0; i < 6; i++)
        {
            // The x byte is the vertex's own number, which lets the checks below tell from a
            // corner's position which vertex it came from.
            unsigned char v[4] = {static_cast<unsigned char>(i), 0, 0, 0};
            f.vertices.insert(f.vertices.end(), v, v + 4);
        }
    }
    build.glcommands.clear();
    // False writes a strip and true a fan. The strip of 5 gives three triangles, the fan of 4
    // gives two and the pair none, hence the five expected.
    build.command(false, {0, 1, 2, 3, 4});
    build.command(true, {5, 0, 1, 2});
    build.command(false, {1, 2});   // too short to make a triangle
    build.end();
    bytes b = md2bytes(build);
    md2 m("test");
    ASSERT_TRUE(m.parse(b.data(), b.size()));
    std::vector<raytriangle> t = m.frametriangles();
    // x of each corner is its vertex index / 4 (scale 1, k 0.25)
    std::vector<std::vector<int>> expected = {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}, {5, 0, 1}, {5, 1, 2}};
    ASSERT_EQ(t.size(), expected.size());
    for(size_t i = 0; i < t.size(); i++)
    {
        EXPECT_FLOAT_EQ(t[i].a.x * 4, float(expected[i][0])) << i;
        EXPECT_FLOAT_EQ(t[i].b.x * 4, float(expected[i][1])) << i;
        EXPECT_FLOAT_EQ(t[i].c.x * 4, float(expected[i][2])) << i;
    }
    ASSERT_TRUE(m.buildbuffer());
    // strip (i, i+1, i+2) even, (i, i+2, i+1) odd; fan (0, i+1, i+2)
    std::vector<unsigned short> indices = {0, 1, 2, 1, 3, 2, 2, 3, 4, 5, 6, 7, 5, 7, 8};
    // The second strip triangle is 1, 3, 2 here and 2, 1, 3 in frametriangles. One is a rotation
    // of the other, so both have the same winding.
    EXPECT_EQ(m.indices, indices);
    // the fan's corners differ in s from the strip's; the short command adds
    // vertices but no triangle
    EXPECT_EQ(m.buffervertices.size(), 11u);
}

TEST(Md2Buffer, SharesEqualVerticesAndRefusesMoreThanUint16)
{
    md2build build = squaremd2();
    build.glcommands.clear();
    build.command(false, {0, 1, 2, 3});
    // The same strip again: its corners match the first one's in s, t and position, so 8 corners
    // share 4 buffer vertices, while the indices still count 2 strips x 2 triangles x 3 corners =
    // 12.
    build.command(false, {0, 1, 2, 3});
    build.end();
    bytes b = md2bytes(build);
    md2 m("test");
    ASSERT_TRUE(m.parse(b.data(), b.size()));
    ASSERT_TRUE(m.buildbuffer());
    EXPECT_EQ(m.buffervertices.size(), 4u);
    EXPECT_EQ(m.indices.size(), 12u);

    md2build big;
    big.numvertices = 256;
    big.frames.push_back({{1, 1, 1}, {0, 0, 0}, {}});
    for(int i = 0; i < 256; i++)
    {
        unsigned char v[4] = {static_cast<unsigned char>(i), 0, 0, 0};
        big.frames[0].vertices.insert(big.frames[0].vertices.end(), v, v + 4);
    }
    // 300 commands x 256 distinct (s, position) pairs = 76800 vertices
    for(int c = 0; c < 300; c++)
    {
        // A positive count starts a strip, here of 256 corners. The list is filled by hand because
        // s has to differ from one command to the next.
        big.glcommands.push_back(256);
        for(int i = 0; i < 256; i++)
        {
            float s = float(c), t = 0;
            int32_t w;
            // The command list holds 32-bit integers, so the float's bits are copied in unchanged;
            // a conversion would store another number.
            memcpy(&w, &s, 4);
            big.glcommands.push_back(w);
            memcpy(&w, &t, 4);
            big.glcommands.push_back(w);
            big.glcommands.push_back(i);
        }
    }
    big.end();
    bytes bb = md2bytes(big);
    md2 large("large");
    // The file itself is valid and must parse; it is the buffer that cannot be built, since 76800
    // vertices do not fit 16-bit indices. The refusal must also leave no partial index list.
    ASSERT_TRUE(large.parse(bb.data(), bb.size()));
    EXPECT_FALSE(large.buildbuffer()) << "drawn in immediate mode instead";
    EXPECT_TRUE(large.indices.empty());
}

// A loaded md2 with a 200-frame file so that the default table's rows fit.
class Md2Loaded : public ::testing::Test
{
protected:
    scratchfolder folder;
    md2 *m = nullptr;

    // Writes the model folder and loads it. An empty cfg writes no md2.cfg, which leaves the model
    // on the default animations. Call it once per test, as TearDown deletes the one model m points
    // to. A failed ASSERT in here ends this helper but not the calling test.
    void load(const std::string &cfg, int frames = 200)
    {
        md2build build = squaremd2();
        // Frames added beyond the square's own two are copies of frame 0; these tests look at
        // frame numbers, not at positions.
        build.frames.resize(size_t(frames), build.frames[0]);
        std::string dir = folder.modelfolder("box");
        writebytes(dir + "/tris.md2", md2bytes(build));
        if(!cfg.empty()) writetext(dir + "/md2.cfg", cfg);
        m = new md2("box");
        ASSERT_TRUE(m->loadfiles());
    }
    void TearDown() override { delete m; }

    // Gives the frame shown at time now for an animation started at time 0 with speed 100, or -1,
    // which no real frame can be, when there is nothing to draw.
    int frameof(int anim, int seed, int now = 0)
    {
        animstate s;
        if(!m->animation(anim, seed, 100, 0, s)) return -1;
        return animframesof(s, now).frame1;
    }
};

TEST_F(Md2Loaded, DefaultAnimationsBySeed)
{
    load("");
    EXPECT_EQ(m->anims, nullptr);
    // Seeds 3, 4 and 5 fall on the same three deaths as 0, 1 and 2. The dead pose is the last
    // frame of its death: seed 1 dies from frame 184, and seed 4 lies at 189, just before the next
    // death starts at 190.
    struct { int anim, seed, frame; } cases[] = {
        {ANIM_DEAD, 4, 189}, {ANIM_DEAD, 3, 197}, {ANIM_DEAD, 5, 183}, {ANIM_DYING, 0, 190}, {ANIM_DYING, 1, 184},
        {ANIM_DYING, 2, 178}, {ANIM_IDLE, 7, 0}, {ANIM_RUN, 0, 40}, {ANIM_MAPMODEL, 0, 0}, {ANIM_GUN_SHOOT, 0, 7},
        {ANIM_PAIN, 9, 54},
    };
    for(auto &c : cases) EXPECT_EQ(frameof(c.anim, c.seed), c.frame) << c.anim << " seed " << c.seed;
}

TEST_F(Md2Loaded, NamedRangesSpeedsAndMessages)
{
    load("md2anim idle 10 4 50; md2anim idle 20 2; md2anim mapmodel 199 5; md2anim run 0 201\n"
         "md2anim walk 0 1\n");
    EXPECT_STREQ(latest(), "could not find animation walk");
    ASSERT_NE(m->anims, nullptr);
    EXPECT_EQ(m->anims[ANIM_IDLE].length(), 2);
    EXPECT_EQ(m->anims[ANIM_RUN].length(), 0) << "range past the last frame";
    EXPECT_EQ(m->anims[ANIM_MAPMODEL].length(), 0);
    animstate s;
    ASSERT_TRUE(m->animation(ANIM_IDLE | ANIM_LOOP, 2, 100, 0, s));
    EXPECT_EQ(s.firstframe, 10);
    // 100 x 100 / 50 = 200 milliseconds per frame, so time 199 still shows frame 10 and time 200
    // shows frame 11.
    EXPECT_FLOAT_EQ(s.speed, 200) << "range speed 50 halves the rate";
    EXPECT_EQ(animframesof(s, 199).frame1, 10);
    EXPECT_EQ(animframesof(s, 200).frame1, 11);
    ASSERT_TRUE(m->animation(ANIM_IDLE, 3, 100, 0, s));
    EXPECT_EQ(s.firstframe, 20);
    // Without a cfg, run starts at frame 40. Once the model has lists of its own, an empty one no
    // longer falls back to the default table.
    EXPECT_EQ(frameof(ANIM_RUN, 0), 0) << "a list of its own empty: frame 0";
}

TEST_F(Md2Loaded, Md2animMessages)
{
    load("", 40);
    // loadfiles is over by now, so the target is set by hand to call the command directly.
    md2cfgtarget = m;
    md2anim("idle", "0", "41", "");
    EXPECT_STREQ(latest(), "invalid frame 0, range 41 in box md2");
    md2anim("idle", "-1", "2", "");
    EXPECT_STREQ(latest(), "invalid frame -1, range 2 in box md2");
    // 39 + 1 = 40 just fits the 40 frames, whereas 0 + 41 above is one too many.
    md2anim("idle", "39", "1", "0");
    ASSERT_NE(m->anims, nullptr);
    EXPECT_FLOAT_EQ(m->anims[ANIM_IDLE][0].speed, 100) << "speed 0 counts as 100";
    md2cfgtarget = nullptr;
    md2anim("idle", "0", "1", "");
    EXPECT_STREQ(latest(), "not loading an md2");
}

TEST_F(Md2Loaded, RangePastTheLastFrameIsCutOrDrawsNothing)
{
    load("md2anim idle 36 4", 40);
    // The range 36 to 39 was valid when stored, so it has to be checked again when used: with 38
    // frames two remain, 36 and 37, and with 30 its first frame is already gone.
    m->header.numframes = 38;   // as if the file ended earlier than the ranges
    animstate s;
    ASSERT_TRUE(m->animation(ANIM_IDLE, 0, 100, 0, s));
    EXPECT_EQ(s.framecount, 2);
    m->header.numframes = 30;
    EXPECT_FALSE(m->animation(ANIM_IDLE, 0, 100, 0, s));
}

TEST_F(Md2Loaded, DrawKeepsTheBodyRecordAndChecksTheAnimationNumber)
{
    load("");
    animbody body;
    enginemillis = 1000;
    // The body record passed last outlives the call; draw notes in it which model and which range
    // were shown.
    m->draw(ANIM_IDLE | ANIM_LOOP, 0, 100, 0, 0, 0, 0, 0, 0, &body);
    EXPECT_EQ(body.lastanimmodel[0], m);
    EXPECT_EQ(body.curanim[0].firstframe, 0);
    EXPECT_EQ(body.curanim[0].framecount, 40);
    m->vwep = true;
    m->draw(ANIM_GUN_IDLE, 0, 100, 0, 0, 0, 0, 0, 0, &body);
    EXPECT_EQ(body.lastanimmodel[1], m) << "a vwep keeps its state in record 1";
    // The statement runs in a child process, so the failing check ends that child and not the test
    // run. Its printed text must contain the given condition.
    EXPECT_DEATH(m->draw(15, 0, 100, 0, 0, 0, 0, 0, 0, nullptr), "anim<NUMANIMS");
}

// ---------------------------------------------------------------------------
// The real models of assimp-testmodels
// ---------------------------------------------------------------------------

const char *realmd2[] = {"/usr/share/assimp/models/MD2/faerie.md2", "/usr/share/assimp/models/MD2/sydney.md2"};

bool readreal(md2 &m, const char *path)
{
    int size = 0;
    // The caller owns the returned buffer. It is freed right after parse, so the model must have
    // copied what it decodes later.
    char *data = readwholefile(path, &size);
    if(!data) return false;
    bool ok = m.parse(reinterpret_cast<unsigned char *>(data), size_t(size));
    delete[] data;
    return ok;
}

TEST(Md2Real, CountsBoundsAndTriangles)
{
    for(const char *path : realmd2)
    {
        md2 m("real");
        if(!fopen(path, "rb")) GTEST_SKIP() << "assimp-testmodels is not installed (" << path << ")";
        ASSERT_TRUE(readreal(m, path)) << path;
        EXPECT_EQ(m.header.numframes, 198) << path;
        // The triangles come from the GL commands while the count comes from the header, so two
        // separate descriptions of the mesh are compared.
        EXPECT_EQ(int(m.frametriangles().size()), m.header.numtriangles) << path;
        for(int f = 0; f < m.header.numframes; f++)
        {
            vec3 centre;
            float r = m.framesphere(f, centre);
            float top = m.topheight(f);
            const vec3 *v = m.vertices(f);
            for(int i = 0; i < m.header.numvertices; i++)
            {
                // Rounding may push a vertex slightly past the sphere, so the limit grows by a
                // ten-thousandth of the radius.
                ASSERT_LE(vecdistance(v[i], centre), r * 1.0001f) << path << " frame " << f << " vertex " << i;
                ASSERT_LE(v[i].z, top + 1e-4f) << path << " frame " << f;
            }
        }
    }
    md2 m("real");
    ASSERT_TRUE(readreal(m, realmd2[0]));
    // The exact counts hold for the model with 366 vertices; another model at this path skips
    // them.
    if(m.header.numvertices == 366)
    {
        EXPECT_EQ(m.header.numtriangles, 654);
        EXPECT_EQ(m.header.numglcommands, 3335);
        EXPECT_EQ(m.glcommands.back(), 0) << "the list ends in 0 exactly at its end";
    }
}

// assimp's own MD2 reader decodes frame 0; with our y negated and our scale
// k = 0.25 its positions must be ours.
TEST(Md2Real, FrameZeroAgreesWithAssimp)
{
    if(system("command -v assimp >/dev/null 2>&1") != 0) GTEST_SKIP() << "assimp-utils is not installed";
    for(const char *path : realmd2)
    {
        if(!fopen(path, "rb")) GTEST_SKIP() << "assimp-testmodels is not installed";
        md2 m("real");
        ASSERT_TRUE(readreal(m, path));
        // The process number in the name keeps test runs at the same time from overwriting each
        // other's export.
        std::string out = "/tmp/morvelt-md2-" + std::to_string(getpid()) + ".obj";
        std::string command = "assimp export '" + std::string(path) + "' " + out + " -fobj >/dev/null 2>&1";
        ASSERT_EQ(system(command.c_str()), 0) << command;
        std::ifstream obj(out);
        std::vector<vec3> theirs;
        std::string line;
        while(std::getline(obj, line))
        {
            // The space after v matters: it leaves out the vn and vt lines of normals and texture
            // coordinates.
            if(line.rfind("v ", 0) != 0) continue;
            std::istringstream in(line.substr(2));
            vec3 v;
            in >> v.x >> v.y >> v.z;
            theirs.push_back(v);
        }
        remove(out.c_str());
        // Cutting three characters removes obj but keeps the dot, which gives the name of the
        // material file that goes with the export.
        remove((out.substr(0, out.size() - 3) + "mtl").c_str());
        ASSERT_FALSE(theirs.empty()) << path;
        // assimp emits one vertex per triangle corner; every one is one of ours
        const vec3 *ours = m.vertices(0);
        int unmatched = 0;
        for(const vec3 &t : theirs)
        {
            bool found = false;
            for(int i = 0; i < m.header.numvertices && !found; i++)
            {
                const vec3 &o = ours[i];
                // obj (x, y, z) is md2 (x, z, -y) in assimp's y-up export: undo that, then our axes
                vec3 mapped = {t.x * 0.25f, t.z * 0.25f, t.y * 0.25f};
                // No minus sign remains, because the file's y is -t.z and our mirroring negates it
                // again. For example, obj (4, 8, 12) is (4, -12, 8) in the file and (1, 3, 2)
                // here.
                found = vecdistance(mapped, o) < 1e-3f;
            }
            if(!found) unmatched++;
        }
        EXPECT_EQ(unmatched, 0) << path << " of " << theirs.size();
    }
}

} // namespace
