// md3 models: the file checks, tags, the md3.cfg commands and their
// messages, linked parts, and the real three-part players of Debian's
// openarena-081-players checked against assimp's own reader.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "command.h"
#include "console.h"
#include "engine/model/md3.h"
#include "engine/model/modelvec.h"
#include "support/modelfiles.h"

namespace
{

// Checks the md3 reader at two levels. The lower one calls md3part's parse on bytes in memory, for
// the file checks and the decoding. The upper one writes a model folder with its md3.cfg and calls
// loadfiles, which runs that script to load parts, link them at tags and set animation ranges. The
// script commands act on the model in the global cfgtargetmodel, so it is set before loadfiles and
// cleared after it. Messages are read back from the console's newest line, and the tests on
// installed players skip when a package or tool is absent.
const char *latest() { return consolelines().empty() ? "" : consolelines()[0].text; }

// Uses a new part for each call, so that nothing of a refused file reaches the next case.
bool parses(const bytes &b)
{
    md3part p(0);
    return p.parse(b.data(), b.size());
}

TEST(Md3Parse, RefusesUnsoundCountsOffsetsAndIndices)
{
    const bytes good = md3bytes(trianglemd3(2, {"tag_a"}));
    ASSERT_TRUE(parses(good));
    // Header byte 100 holds the position of the first surface. Offsets inside a surface count from
    // its own start, so its cases below are written as surface plus a field.
    const size_t surface = size_t(getint(good, 100));
    // Each case overwrites one 32-bit word. The file has two frames and one tag: 108 bytes of
    // header, then two frame records of 56 bytes put the tag at 220, and its origin follows the
    // 64-byte name at 284. The surface's triangles start right after its 108-byte header. The last
    // two cases write the bits of a NaN and of infinity.
    struct corruption
    {
        const char *what;
        size_t offset;
        int32_t value;
    } cases[] = {
        {"magic", 0, 0x33504449 + 1},
        {"version", 4, 16},
        {"no frames", 76, 0},
        {"frames past the end", 92, int32_t(good.size()) - 10},
        {"negative frame offset", 92, -56},
        {"negative tag count", 80, -1},
        {"tags past the end", 80, 1000},
        {"huge frame count", 76, 0x7fffffff},
        {"more surfaces than the file holds", 84, 2},
        {"surface frame count unlike the header's", surface + 72, 1},
        {"triangle index past the vertices", surface + 108, 3},
        {"negative triangle index", surface + 108 + 4, -1},
        {"triangles past the end", surface + 84, 1000},
        {"vertices past the end", surface + 80, 1000},
        {"negative vertex offset", surface + 100, -8},
        {"surface end before its header ends", surface + 104, 0},
        {"NaN box corner", 108, 0x7fc00000},
        {"infinite tag origin", 108 + 2 * 56 + 64, 0x7f800000},
    };
    for(const corruption &c : cases)
    {
        bytes b = good;
        putint(b, c.offset, c.value);
        EXPECT_FALSE(parses(b)) << c.what;
        EXPECT_STREQ(latest(), "md3: corrupted header") << c.what;
    }
    // The lengths are an empty file, one byte less than the 108-byte header, and one byte less
    // than the whole file.
    for(size_t n : {size_t(0), size_t(107), good.size() - 1}) EXPECT_FALSE(parses(bytes(good.begin(), good.begin() + long(n)))) << n;
    // frame count x tag count x 112 overflowed 64 bits in the block check
    bytes b = good;
    // 2147483647 x 2147483647 x 112 is about 5 x 10^20, more than 64 bits hold. A wrapped product
    // could look small enough to fit the file, so the counts have to be limited before they are
    // multiplied.
    putint(b, 76, 0x7fffffff);
    putint(b, 80, 0x7fffffff);
    EXPECT_FALSE(parses(b));
}

// Surfaces that all point at one shared vertex block pass every block check;
// decoding each of them would ask for memory growing with the square of the
// file's size (this 478 KB file asked for 2 GB and took seconds).
TEST(Md3Parse, SurfacesSharingOneBlockAreRefusedWithOneLine)
{
    const bytes b = sharedblockmd3(478 * 1024);
    ASSERT_GT(getint(b, 84), 2000) << "the file holds thousands of surfaces";
    // ru_maxrss is the peak memory of the process in kilobytes, on Linux. A peak does not fall
    // again, so the difference shows growth beyond what earlier tests already used.
    struct rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    auto start = std::chrono::steady_clock::now();
    // A marker line: when it is found directly below the refusal, the refusal printed a single
    // line and not one per surface.
    printconsole("before the shared block");
    EXPECT_FALSE(parses(b));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    getrusage(RUSAGE_SELF, &after);
    ASSERT_GE(consolelines().length(), 2);
    EXPECT_STREQ(consolelines()[0].text, "md3: corrupted header");
    EXPECT_STREQ(consolelines()[1].text, "before the shared block") << "one line for the refusal";
    EXPECT_LT(seconds, 1.0);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "peak memory grew by more than 64 MB";
}

TEST(Md3Parse, DecodesVerticesNormalsAndTags)
{
    md3build build = trianglemd3(1, {"tag_a"});
    build.tags[0].origins = {1, 2, 3};
    // The box runs from y -1 to y 3, unevenly on purpose: mirroring gives 1 and -3, so the two
    // corners must also trade their y values to keep the minimum below the maximum.
    build.boxes = {0, -1, 0, 1, 3, 1};
    // Positions are stored in steps of 1/64, so the first vertex (64, 128, -64) is (1, 2, -1) and
    // becomes (1, -2, -1) once y is mirrored.
    build.surfaces[0].xyz = {64, 128, -64, 0, 0, 0, 32, 32, 32};
    bytes b = md3bytes(build);
    // normal of vertex 0: longitude 64, latitude 32 steps
    size_t xyz = size_t(getint(b, 100)) + size_t(getint(b, size_t(getint(b, 100)) + 100));
    // A vertex takes 8 bytes: three 16-bit coordinates, then the two angle bytes at 6 and 7.
    b[xyz + 6] = 64;
    b[xyz + 7] = 32;
    md3part p(0);
    ASSERT_TRUE(p.parse(b.data(), b.size()));
    const md3surface &mesh = p.meshes[0];
    EXPECT_STREQ(mesh.name, "mesh");
    // parse leaves positions in the file's units. The factor k is applied when a whole model is
    // loaded, as the Md3Cfg tests show.
    EXPECT_FLOAT_EQ(mesh.vertices[0].x, 1);
    EXPECT_FLOAT_EQ(mesh.vertices[0].y, -2);
    EXPECT_FLOAT_EQ(mesh.vertices[0].z, -1);
    // A step is 1/255 of a full turn, not 1/256, so 64 steps are about 90.35 degrees and the
    // expected z is slightly below zero, about -0.006.
    float lng = 64 * float(2 * M_PI / 255), lat = 32 * float(2 * M_PI / 255);
    EXPECT_NEAR(mesh.normals[0].x, cosf(lat) * sinf(lng), 1e-6);
    EXPECT_NEAR(mesh.normals[0].y, -(sinf(lat) * sinf(lng)), 1e-6);
    EXPECT_NEAR(mesh.normals[0].z, cosf(lng), 1e-6);
    EXPECT_FLOAT_EQ(p.tags[0].origin.y, -2) << "tag origins are mirrored like vertices";
    EXPECT_STREQ(p.tags[0].name, "tag_a");
    // the box is mirrored with the vertices it holds, minimum below maximum
    EXPECT_FLOAT_EQ(p.frames[0].bbmin.y, -3);
    EXPECT_FLOAT_EQ(p.frames[0].bbmax.y, 1);
}

// A scratch folder with one model and its md3.cfg.
class Md3Cfg : public ::testing::Test
{
protected:
    scratchfolder folder;
    md3 *m = nullptr;

    void TearDown() override { delete m; }

    // parts: name -> file; cfg: the script
    bool load(const std::vector<std::pair<std::string, md3build>> &files, const std::string &cfg)
    {
        // A test may load several times into the same folder. Files from earlier loads stay there
        // unless they are written again, and an empty cfg leaves an old md3.cfg in place, so a
        // test that wants none has to remove it.
        std::string dir = folder.modelfolder("body");
        for(auto &f : files) writebytes(dir + "/" + f.first, md3bytes(f.second));
        if(!cfg.empty()) writetext(dir + "/md3.cfg", cfg);
        delete m;
        m = new md3("body");
        // The script commands need their target before loadfiles runs. It is cleared afterwards so
        // that a command called outside a load finds no model.
        cfgtargetmodel = m;
        bool ok = m->loadfiles();
        cfgtargetmodel = nullptr;
        return ok;
    }
};

TEST_F(Md3Cfg, TagOriginsScaledAndTranslateOnPartZeroOnly)
{
    md3build a = trianglemd3(1, {"tag_b"});
    a.tags[0].origins = {1, 2, 3};
    md3build b = trianglemd3(1, {});
    ASSERT_TRUE(load({{"a.md3", a}, {"b.md3", b}}, "md3load a.md3; md3load b.md3; md3link 0 1 tag_b"));
    const md3tag &tag = m->parts[0]->tags[0];
    // With the default factor 0.25 and y mirrored, (1, 2, 3) becomes (0.25, -0.5, 0.75).
    EXPECT_FLOAT_EQ(tag.origin.x, 0.25f);
    EXPECT_FLOAT_EQ(tag.origin.y, -0.5f);
    EXPECT_FLOAT_EQ(tag.origin.z, 0.75f);

    // mdlscale is a percentage, so 200 doubles the factor to 0.5. The translate goes to part 0
    // alone, because linked parts hang from its tags, which have already moved; applying it to
    // them as well would shift them twice.
    ASSERT_TRUE(load({{"a.md3", a}, {"b.md3", b}}, "mdlscale 200; mdltrans 4 0 0; md3load a.md3; md3load b.md3"));
    // k = 0.5: part 0 gets k x (value + translate), part 1 k x value
    EXPECT_FLOAT_EQ(m->parts[0]->tags[0].origin.x, 0.5f * (1 + 4));
    // Vertex 1 lies at x 1 in the file, which gives 0.5 x (1 + 4) = 2.5 in part 0 and 0.5 in part
    // 1.
    EXPECT_FLOAT_EQ(m->parts[0]->meshes[0].vertices[1].x, 0.5f * (1 + 4));
    EXPECT_FLOAT_EQ(m->parts[1]->meshes[0].vertices[1].x, 0.5f);
    EXPECT_FLOAT_EQ(m->parts[1]->frames[0].bbmax.x, 0.5f);
}

TEST_F(Md3Cfg, CommandMessages)
{
    md3build a = trianglemd3(10, {"tag_b", "tag_c"});
    // Every line runs after two parts are loaded, so 0 and 1 are valid numbers while 3 and -1 are
    // not. A part cannot be linked to itself or back to its parent. The model has 10 frames: 5 + 6
    // goes past the end, and a range of 0 frames is refused too.
    struct { const char *line, *message; } cases[] = {
        {"md3link 0 3 tag_b", "no models loaded to link"},
        {"md3link -1 0 tag_b", "no models loaded to link"},
        {"md3link 0 1 tag_x", "could not link model body"},
        {"md3link 0 0 tag_b", "could not link model body"},
        {"md3link 0 1 tag_b; md3link 1 0 tag_b", "could not link model body"},
        {"md3anim walk 0 1", "could not find animation walk"},
        {"md3anim idle 5 6", "invalid frame 5, range 6 in body md3"},
        {"md3anim idle 0 0", "invalid frame 0, range 0 in body md3"},
        {"md3load none.md3", "could not load packages/models/body/none.md3"},
    };
    for(auto &c : cases)
    {
        std::string cfg = std::string("md3load a.md3; md3load a.md3; ") + c.line;
        // The result is not checked, since a missing part file makes the load fail while the other
        // cases concern just the message.
        load({{"a.md3", a}}, cfg);
        EXPECT_STREQ(latest(), c.message) << c.line;
    }
    // No load is running here, so the target is null and the commands must report that instead of
    // using it.
    md3load("a.md3");
    EXPECT_STREQ(latest(), "not loading an md3");
    int first = 0, count = 1;
    md3anim("idle", &first, &count, "");
    EXPECT_STREQ(latest(), "not loading an md3");
}

// Cycles are refused, so every recursion through the links ends.
TEST_F(Md3Cfg, CyclicLinksAreRefused)
{
    md3build a = trianglemd3(1, {"tag_b"});
    // The first two links make the chain 0, 1, 2. The third would close it into a ring and is the
    // one refused, leaving part 2 without a child.
    ASSERT_TRUE(load({{"a.md3", a}}, "md3load a.md3; md3load a.md3; md3load a.md3\n"
                                     "md3link 0 1 tag_b; md3link 1 2 tag_b; md3link 2 0 tag_b"));
    EXPECT_STREQ(latest(), "could not link model body");
    EXPECT_EQ(m->parts[2]->links[0], nullptr);
    vec3 centre;
    // The sphere and the top height both walk down the links, so a ring left in place would keep
    // these calls from returning.
    m->framesphere(0, centre);
    EXPECT_GT(m->topheight(0), 0);
}

TEST_F(Md3Cfg, SpeedAndAnimationRanges)
{
    md3build a = trianglemd3(10, {});
    ASSERT_TRUE(load({{"a.md3", a}}, "md3load a.md3; md3anim idle 2 3 0; md3anim run 4 2 50"));
    md3part &p = *m->parts[0];
    ASSERT_NE(p.anims, nullptr);
    EXPECT_FLOAT_EQ(p.anims[ANIM_IDLE][0].speed, 100) << "speed 0 counts as 100";
    animstate s;
    // The range speed 50 halves the rate: 100 x 100 / 50 = 200 milliseconds per frame.
    ASSERT_TRUE(p.animation(ANIM_RUN | ANIM_LOOP, 0, 100, 0, s));
    EXPECT_EQ(s.firstframe, 4);
    EXPECT_FLOAT_EQ(s.speed, 200);
    // The part has lists of its own, but none for pain, so it holds frame 0 instead of failing.
    ASSERT_TRUE(p.animation(ANIM_PAIN, 0, 100, 0, s));
    EXPECT_EQ(s.firstframe, 0) << "an empty list: first 0, count 1";
    EXPECT_EQ(s.framecount, 1);
}

TEST_F(Md3Cfg, SkinsAndTheFilesUsed)
{
    md3build a = trianglemd3(1, {});
    std::vector<std::string> looked;
    // The lookup hook is a plain function pointer, so the lambda cannot capture anything; it
    // reaches the test's list through this static pointer.
    static std::vector<std::string> *record;
    record = &looked;
    static loadedtexture found = {};
    // Notes each path asked for and finds every texture except masks.jpg, which makes the loader
    // go on to its next choice.
    modeltexturelookup = [](const char *path) -> loadedtexture * {
        record->push_back(path);
        return strstr(path, "masks.jpg") ? nullptr : &found;
    };
    ASSERT_TRUE(load({{"a.md3", a}, {"tris.md3", a}}, "md3load a.md3; md3skin mesh s.png m.png; md3skin nomesh x.png"));
    EXPECT_EQ(m->parts.size(), 1u) << "the script is used, tris.md3 ignored";
    // x.png does not appear, because no surface is called nomesh and a skin line that matches
    // nothing looks up no texture.
    EXPECT_EQ(looked, (std::vector<std::string>{"packages/models/body/s.png", "packages/models/body/m.png"}));
    EXPECT_TRUE(m->masked);
    EXPECT_EQ(m->parts[0]->meshes[0].skin, &found);
    EXPECT_EQ(m->parts[0]->meshes[0].mask, &found);

    // without a script: tris.md3 with the folder's skin
    looked.clear();
    // The script of the first load has to go, or it would be used again instead of tris.md3.
    remove((folder.path + "/packages/models/body/md3.cfg").c_str());
    ASSERT_TRUE(load({{"tris.md3", a}}, ""));
    // masks.jpg is asked for first. As the hook does not find it, skin.jpg comes next and becomes
    // the skin.
    EXPECT_EQ(looked[0], "packages/models/body/masks.jpg");
    EXPECT_EQ(looked[1], "packages/models/body/skin.jpg");
    EXPECT_EQ(m->parts[0]->meshes[0].skin, &found);
    modeltexturelookup = [](const char *) -> loadedtexture * { return nullptr; };
    // With no texture found at all the model still loads; the absent skin is reported but is no
    // failure.
    ASSERT_TRUE(load({{"tris.md3", a}}, ""));
    EXPECT_STREQ(latest(), "could not load model skin for packages/models/body/tris.md3");

    EXPECT_FALSE(load({{"a.md3", a}}, "md3load a.md3; md3load missing.md3")) << "a part failed to load";
    // tris.md3 still lies in the folder from the loads above, but a script that loads no part
    // makes the load fail rather than fall back to that file.
    EXPECT_FALSE(load({}, "echo no parts")) << "a script naming no part";
}

TEST_F(Md3Cfg, LinkedPartsFollowTheirTagAndBlendInTheirOwnRecord)
{
    md3build legs = trianglemd3(4, {"tag_torso"});
    md3build torso = trianglemd3(4, {"tag_head"});
    md3build head = trianglemd3(4, {});
    ASSERT_TRUE(load({{"l.md3", legs}, {"u.md3", torso}, {"h.md3", head}},
                     "md3load l.md3; md3anim idle 0 4; md3load u.md3; md3anim idle 2 2; md3load h.md3\n"
                     "md3link 0 1 tag_torso; md3link 1 2 tag_head"));
    // the tag moves 0.25 along x per frame (origin (f, 0, 0) x k)
    animpose halfway = {{1, 2, 0.5f}, {1, 2, 0.5f}, 1, false};
    float matrix[16];
    // Halfway between frames 1 and 2 the tag is at 1.5 x 0.25 = 0.375. The matrix is stored column
    // by column, so the translation starts at element 12.
    m->parts[0]->tagmatrix(halfway, 0, matrix);
    EXPECT_FLOAT_EQ(matrix[12], 0.375f);
    EXPECT_FLOAT_EQ(matrix[0], 1);
    EXPECT_FLOAT_EQ(matrix[15], 1);
    std::vector<vec3> all;
    // The vertices come part by part, three for each: legs from 0, torso from 3, head from 6. In
    // frame 3 each tag adds 3 x 0.25 = 0.75 along x, so the head, which hangs from two tags, is at
    // 1.5.
    m->assembledvertices(3, all);
    ASSERT_EQ(all.size(), 9u);
    EXPECT_FLOAT_EQ(all[3].x, 0.75f) << "torso at the frame-3 tag";
    EXPECT_FLOAT_EQ(all[6].x, 1.5f) << "head at both tags";

    animbody body;
    enginemillis = 5000;
    // One draw call on the model passes down the links, and each part keeps its blending state in
    // a record of its own, so the torso's range cannot disturb that of the legs.
    m->draw(ANIM_IDLE | ANIM_LOOP, 0, 100, 0, 0, 0, 0, 0, 0, &body);
    EXPECT_EQ(body.lastanimmodel[0], m->parts[0]);
    EXPECT_EQ(body.lastanimmodel[1], m->parts[1]);
    EXPECT_EQ(body.curanim[0].firstframe, 0);
    EXPECT_EQ(body.curanim[1].firstframe, 2) << "each part keeps its own range";
    animstate before = body.curanim[1];
    // A refused animation must leave the records as they were, so that the next valid draw blends
    // from the right state.
    m->draw(20, 0, 100, 0, 0, 0, 0, 0, 0, &body);
    EXPECT_EQ(body.curanim[1].firstframe, before.firstframe) << "an animation above 14 draws nothing";

    // sphere: part box plus, per linked tag, the child's sphere moved by the tag
    vec3 centre;
    // Half the diagonal of one part's box is about 0.217. The sphere must be larger, since it also
    // holds the linked parts.
    float r = m->framesphere(0, centre);
    EXPECT_GT(r, sqrtf(3) * 0.25f / 2);
    // The tags add no height here, yet 0.75 is expected: the top height is the sum of the three
    // parts' own heights, 0.25 each.
    EXPECT_FLOAT_EQ(m->topheight(0), 3 * 0.25f) << "three unit boxes stacked at z 0 tags";
}

// ---------------------------------------------------------------------------
// The real players of openarena-081-players
// ---------------------------------------------------------------------------

const char *playerpack = "/usr/share/games/openarena/baseoa/pak2-players.pk3";

class Md3Real : public ::testing::Test
{
protected:
    scratchfolder folder;
    std::vector<std::string> players;

    // A skip in here also keeps the test body from running, so the tests below can rely on the
    // unpacked players.
    void SetUp() override
    {
        FILE *f = fopen(playerpack, "rb");
        if(!f) GTEST_SKIP() << "openarena-081-players is not installed";
        fclose(f);
        if(system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is not installed";
        // Unpacks below the current folder, and the relative paths used later depend on that. The
        // option -o overwrites without asking, since a question would hang the run.
        std::string command = std::string("unzip -q -o ") + playerpack + " 'models/players/*' -d packages";
        ASSERT_EQ(system(command.c_str()), 0);
        // the folders that hold a three-part player (others hold only extra heads)
        FILE *list = popen("cd packages/models/players && ls */lower.md3 | sed 's|/lower.md3||'", "r");
        char line[256];
        while(fgets(line, sizeof(line), list))
        {
            // Cuts the line at its newline, or leaves it as it is when the last line has none.
            line[strcspn(line, "\n")] = 0;
            players.push_back(line);
        }
        pclose(list);
        ASSERT_FALSE(players.empty());
    }

    // Writes a script that joins legs, torso and head, then loads the player. The caller owns the
    // returned model and must delete it; a failed load is cleaned up here and gives null.
    md3 *loadplayer(const std::string &player)
    {
        writetext("packages/models/players/" + player + "/md3.cfg",
                  "md3load lower.md3; md3load upper.md3; md3load head.md3\n"
                  "md3link 0 1 tag_torso; md3link 1 2 tag_head\n");
        md3 *m = new md3(("players/" + player).c_str());
        cfgtargetmodel = m;
        bool ok = m->loadfiles();
        cfgtargetmodel = nullptr;
        if(!ok)
        {
            delete m;
            return nullptr;
        }
        return m;
    }
};

TEST_F(Md3Real, EveryPartLoadsWithItsTagsFramesAndBounds)
{
    // Searches for every md3 file and not just the three-part players, so the extra heads are read
    // as well.
    FILE *list = popen("find packages/models/players -name '*.md3'", "r");
    char line[512];
    int files = 0;
    while(fgets(line, sizeof(line), list))
    {
        line[strcspn(line, "\n")] = 0;
        md3part p(0);
        ASSERT_TRUE(p.readfile(line)) << line;
        files++;
        for(int f = 0; f < p.numframes; f++)
        {
            vec3 centre;
            float r = p.framesphere(f, centre);
            for(const md3surface &mesh : p.meshes)
            {
                // Vertices are stored frame after frame, so vertex i of frame f is at f x
                // numvertices + i. With 100 vertices, vertex 5 of frame 2 is number 205.
                for(int i = 0; i < mesh.numvertices; i++)
                    ASSERT_LE(vecdistance(mesh.vertices[size_t(f * mesh.numvertices + i)], centre), r + 1e-3f)
                        << line << " frame " << f;
            }
        }
    }
    pclose(list);
    // Pins the number of files in the pack, so a search that finds too few cannot pass unnoticed.
    EXPECT_EQ(files, 60);
    for(const std::string &player : players)
    {
        md3 *m = loadplayer(player);
        ASSERT_NE(m, nullptr) << player;
        EXPECT_NE(m->parts[0]->links[0], nullptr) << player << " torso linked";
        bool weapon = false;
        for(const md3tag &t : m->parts[1]->tags) weapon = weapon || !strcmp(t.name, "tag_weapon");
        EXPECT_TRUE(weapon) << player;
        ASSERT_NE(m->raytree(), nullptr);
        delete m;
    }
}

// assimp assembles lower, upper and head at their tags in frame 0: our
// assembled vertices must be its vertices. This holds only with the tag axes
// mirrored like the positions; kept as read, the linked parts come out
// mirrored (these players' head tags are visibly rotated).
TEST_F(Md3Real, AssembledFrameZeroAgreesWithAssimp)
{
    if(system("command -v assimp >/dev/null 2>&1") != 0) GTEST_SKIP() << "assimp-utils is not installed";
    int compared = 0;
    for(const std::string &player : players)
    {
        md3 *m = loadplayer(player);
        ASSERT_NE(m, nullptr);
        std::vector<vec3> ours;
        // Fills a vector of the test's own, which is why the model can be deleted before the
        // comparison.
        m->assembledvertices(0, ours);
        delete m;
        std::string obj = folder.path + "/" + player + ".obj";
        // Runs inside the player's folder, where upper.md3 and head.md3 lie beside the lower.md3
        // it is given.
        std::string command = "cd packages/models/players/" + player + " && assimp export lower.md3 " + obj +
                              " -fobj >/dev/null 2>&1";
        // assimp itself crashes on some of these players: those are not compared
        if(system(command.c_str()) != 0) continue;
        compared++;
        std::ifstream in(obj);
        std::vector<vec3> theirs;
        std::string text;
        while(std::getline(in, text))
        {
            if(text.rfind("v ", 0) != 0) continue;
            std::istringstream words(text.substr(2));
            vec3 v;
            words >> v.x >> v.y >> v.z;
            theirs.push_back(v);
        }
        // assimp's export is y-up: its (x, y, z) is the file's (x, z, -y), ours k x (x, -y, z)
        std::vector<vec3> mapped;
        // The file's y is -t.z and our mirroring negates it again, so t.z goes in without a sign.
        for(const vec3 &t : theirs) mapped.push_back(vec3{t.x * 0.25f, t.z * 0.25f, t.y * 0.25f});
        // Counts the vertices of the first list that have no near match in the second. The lists
        // need not agree in order or length, since a vertex may be repeated in one of them.
        auto missing = [](const std::vector<vec3> &from, const std::vector<vec3> &in) {
            int count = 0;
            for(const vec3 &v : from)
            {
                // The tolerance grows with the distance from the origin, as rounding does: 0.001
                // up to length 1, and 0.04 at length 40.
                float tolerance = 1e-3f * fmaxf(1, veclength(v));
                bool found = false;
                for(const vec3 &w : in) if(vecdistance(v, w) < tolerance) { found = true; break; }
                if(!found) count++;
            }
            return count;
        };
        // Both directions are needed: one alone would not notice a part that is absent from the
        // list being searched for matches.
        int unmatched = missing(mapped, ours) + missing(ours, mapped);
        EXPECT_EQ(unmatched, 0) << player << ": " << theirs.size() << " vertices of assimp's";
    }
    // Players that could not be exported were passed over, so at least half, rounded down, must
    // have been compared for the test to mean anything.
    EXPECT_GE(compared, int(players.size()) / 2) << "assimp read too few of the players";
}

} // namespace
