// The model cache, the "mdl" commands, map-model slots, and the skin and
// mask search shared by both model kinds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command.h"
#include "console.h"
#include "engine/model/md2.h"
#include "engine/model/md3.h"
#include "support/modelfiles.h"

namespace
{

// Writes small model files into a scratch folder, fetches them by name or slot number, and judges
// the result by pointer identity, model fields and the newest console line. Texture lookups go to
// a recorder instead of real images, so the search order can be checked without GL. Cached models,
// slots, the lookup hook and the recorder's lists outlive a single test, which is why the fixture
// resets them around each one.
const char *latest() { return consolelines().empty() ? "" : consolelines()[0].text; }

// Each path asked for, in order and including misses; it grows until cleared.
std::vector<std::string> looked;
loadedtexture foundimage = {};
// The paths the recorder reports as existing. They must match exactly, down to the file ending.
std::vector<std::string> present;

// Any hit returns the same foundimage, so a test can tell that a skin was found by its address,
// and by the recorded paths which one it was.
loadedtexture *recordinglookup(const char *path)
{
    looked.push_back(path);
    for(const std::string &p : present) if(p == path) return &foundimage;
    return nullptr;
}

class ModelCache : public ::testing::Test
{
protected:
    scratchfolder folder;

    void SetUp() override
    {
        looked.clear();
        present.clear();
        modeltexturelookup = recordinglookup;
        mapmodelreset();
    }
    void TearDown() override
    {
        // Slots keep pointers to loaded models, so they are emptied too once the models are freed.
        freeallmodels();
        mapmodelreset();
        // Later tests get a lookup that finds nothing and records nothing.
        modeltexturelookup = [](const char *) -> loadedtexture * { return nullptr; };
    }
    // An empty cfg writes no md2.cfg at all, which covers models that have no script.
    void md2model(const std::string &name, const std::string &cfg = "")
    {
        std::string dir = folder.modelfolder(name);
        writebytes(dir + "/tris.md2", md2bytes(squaremd2()));
        if(!cfg.empty()) writetext(dir + "/md2.cfg", cfg);
    }
};

TEST_F(ModelCache, FetchLoadsOnceAndRunsTheScriptOnce)
{
    // The script counts its own runs: loads goes from 0 to 1, and a second run would make it 2.
    md2model("box", "alias loads (+ $loads 1)");
    alias("loads", "0");
    model *a = fetchmodel("box", -1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(fetchmodel("box", -1), a);
    EXPECT_EQ(runscript("result $loads"), 1);
    EXPECT_STREQ(a->modelname(), "box");
    EXPECT_NE(dynamic_cast<md2 *>(a), nullptr);
}

TEST_F(ModelCache, Md3OnlyWhenTheMd2Fails)
{
    // With only tris.md3 in the folder the md2 attempt has to fail first.
    writebytes(folder.modelfolder("part") + "/tris.md3", md3bytes(trianglemd3(1, {})));
    model *m = fetchmodel("part", -1);
    ASSERT_NE(m, nullptr);
    EXPECT_NE(dynamic_cast<md3 *>(m), nullptr);
    EXPECT_EQ(fetchmodel("nothing", -1), nullptr);
}

// Nothing is remembered about a failure: each fetch tries both kinds again.
// Kept as it is: a name without "/" has the fallback name "", and so also
// tries "packages/models//tris.md2".
TEST_F(ModelCache, NameWithoutFolderFallsBackToTheModelsFolder)
{
    writebytes("packages/models/tris.md2", md2bytes(squaremd2()));
    model *m = fetchmodel("ghost", -1);
    ASSERT_NE(m, nullptr);
    // The missing skin only prints a line; the model is still returned.
    EXPECT_STREQ(latest(), "could not load model skin for packages/models//tris.md2");
}

TEST_F(ModelCache, FailuresAreRetried)
{
    std::string dir = folder.modelfolder("broken");
    // 200 zero bytes are a file that exists but has no valid header, unlike the plainly missing
    // files elsewhere.
    writebytes(dir + "/tris.md3", bytes(200, 0));
    runscript("mapmodel 1 1 0 broken");
    EXPECT_EQ(fetchmodel(nullptr, 0), nullptr);
    EXPECT_STREQ(latest(), "md3: corrupted header");
    // mark the line: the second fetch must print a new one
    consolelines()[0].text[0] = 'x';
    EXPECT_EQ(fetchmodel(nullptr, 0), nullptr);
    EXPECT_STREQ(latest(), "md3: corrupted header");
    EXPECT_EQ(mapmodelentry(0)->loaded, nullptr);
    // With one slot the only valid index is 0, so 1 is the first index past the end.
    EXPECT_EQ(fetchmodel(nullptr, 1), nullptr) << "beyond the slots";
    EXPECT_EQ(fetchmodel(nullptr, -1), nullptr);
}

TEST_F(ModelCache, MapmodelSlotsAndReset)
{
    md2model("tree");
    // The arguments are radius, height, texture slot, name and shadow. Leaving out the last gives
    // shadow 1, so only a written 0 turns it off.
    runscript("mapmodel 10 20 0 tree; mapmodel 10 20 3 tree 0; mapmodel 1 2 0 other");
    ASSERT_EQ(mapmodelslots.length(), 3);
    mapmodelslot *s = mapmodelentry(0);
    EXPECT_EQ(s->radius, 10);
    EXPECT_EQ(s->height, 20);
    EXPECT_EQ(s->textureslot, 0);
    EXPECT_EQ(s->shadow, 1) << "empty fifth argument";
    EXPECT_EQ(mapmodelentry(1)->shadow, 0);
    EXPECT_EQ(mapmodelentry(1)->textureslot, 3);
    EXPECT_EQ(mapmodelentry(3), nullptr);
    EXPECT_EQ(mapmodelentry(-1), nullptr);
    model *m = fetchmodel(nullptr, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(mapmodelentry(0)->loaded, m);
    EXPECT_EQ(mapmodelentry(1)->loaded, nullptr) << "linked by its own first fetch";
    EXPECT_EQ(fetchmodel(nullptr, 3), nullptr) << "three entries";

    // The reset drops the slots but not the cached models, so slot 1 gets the tree that was loaded
    // through slot 0 before.
    runscript("mapmodelreset; mapmodel 5 5 0 other; mapmodel 5 5 0 tree");
    EXPECT_EQ(mapmodelslots.length(), 2);
    EXPECT_EQ(fetchmodel(nullptr, 1), m) << "renumbered, found again by name";
}

// A model's script may add slots while the slot being fetched is read.
TEST_F(ModelCache, ScriptThatGrowsTheSlotsWhileLoading)
{
    md2model("grower", "loop i 20 [mapmodel 1 1 0 other]");
    // The script's 20 slots join this one, 21 in all. Growing the list can move it in memory, so
    // the loaded model must be linked through the index and not through a slot address taken
    // before loading.
    runscript("mapmodel 1 1 0 grower");
    model *m = fetchmodel(nullptr, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(mapmodelentry(0)->loaded, m);
    EXPECT_EQ(mapmodelslots.length(), 21);
}

TEST_F(ModelCache, MdlCommandsConvert)
{
    // Values are percentages, with 0 meaning the default: 1 for spec and scale, 0.3 for ambient.
    // Negative input gives 0, and 50 gives 0.5. For mdlbb the middle number is the eye height.
    struct { const char *line; float model::*field; float value; } cases[] = {
        {"mdlspec 0", &model::spec, 1.0f},     {"mdlspec -3", &model::spec, 0},
        {"mdlspec 50", &model::spec, 0.5f},    {"mdlambient 0", &model::ambient, 0.3f},
        {"mdlambient 25", &model::ambient, 0.25f}, {"mdlambient -1", &model::ambient, 0},
        {"mdlscale 0", &model::scale, 1.0f},   {"mdlscale 200", &model::scale, 2.0f},
        {"mdlscale -5", &model::scale, 0},     {"mdlbb 2 3 4", &model::bbeyeheight, 3},
    };
    md2 target("t");
    cfgtargetmodel = &target;
    for(auto &c : cases)
    {
        // 7 is a result no case expects, so a command that does nothing fails its check.
        target.spec = 7;
        target.ambient = 7;
        target.scale = 7;
        runscript(c.line);
        EXPECT_FLOAT_EQ(target.*c.field, c.value) << c.line;
    }
    shaderdef earlier = {};
    // Starts from a shader that is set, to show that an unknown name clears it instead of leaving
    // the old one.
    target.shader = &earlier;
    runscript("mdlcullface 0; mdlvwep 1; mdltrans 1.5 -2 3; mdlshader stdppmodel");
    EXPECT_FALSE(target.cullface);
    EXPECT_TRUE(target.vwep);
    EXPECT_FLOAT_EQ(target.translate.x, 1.5f);
    EXPECT_FLOAT_EQ(target.translate.y, -2);
    EXPECT_EQ(target.shader, nullptr) << "an unknown shader (none are defined without GL) gives none";
    // The target is a local of this test, so the pointer must be cleared before it goes away.
    // Without a target the command prints a line and changes nothing.
    cfgtargetmodel = nullptr;
    target.spec = 7;
    runscript("mdlspec 50");
    EXPECT_STREQ(latest(), "not loading a model");
    EXPECT_FLOAT_EQ(target.spec, 7);
}

TEST_F(ModelCache, ScaleFromTheScriptReachesVerticesAndBoxes)
{
    md2model("big", "mdlscale 200; mdlbb 5 20 2");
    model *m = fetchmodel("big", -1);
    ASSERT_NE(m, nullptr);
    // square corner (10, 0, 10) at k = 0.5
    EXPECT_FLOAT_EQ(static_cast<md2 *>(m)->vertices(0)[3].x, 5);
    physbody body = {};
    EXPECT_EQ(applymodelbbox(&body, "big"), m);
    // The box numbers from mdlbb arrive as written, not multiplied by the scale of 2.
    EXPECT_FLOAT_EQ(body.radius, 5);
    EXPECT_FLOAT_EQ(body.eyeheight, 20);
    EXPECT_FLOAT_EQ(body.aboveeye, 2);
    vec3 p = {0, 0, 1};
    raisebymodelheight(p, "big");
    // Half of 255 is added to the z that was there: 1 + 127.5 = 128.5.
    EXPECT_FLOAT_EQ(p.z, 1 + 0.5f * 255);
    physbody untouched = {};
    untouched.radius = 9;
    // When no model is found the body keeps its old size, so callers can rely on what they set
    // before.
    EXPECT_EQ(applymodelbbox(&untouched, "missing"), nullptr);
    EXPECT_FLOAT_EQ(untouched.radius, 9);
}

TEST_F(ModelCache, SkinAndMaskSearchOrder)
{
    md2model("gun");
    md2model("gun/blue");
    present = {"packages/models/gun/skin.png"};
    md2 *m = static_cast<md2 *>(fetchmodel("gun/blue", -1));
    ASSERT_NE(m, nullptr);
    // The mask is looked for only in the model's own folder. The skin is tried there as jpg, then
    // png, and then the same way in the parent folder.
    std::vector<std::string> order = {
        "packages/models/gun/blue/masks.jpg", "packages/models/gun/blue/skin.jpg",
        "packages/models/gun/blue/skin.png",  "packages/models/gun/skin.jpg",
        "packages/models/gun/skin.png",
    };
    EXPECT_EQ(looked, order);
    EXPECT_EQ(m->skin, &foundimage) << "the folder before the last / has the png skin";
    EXPECT_FALSE(m->masked);

    // Both fetches record into the same list, so the count of 2 below holds only after clearing:
    // one mask and one skin.
    looked.clear();
    md2model("crate");
    present = {"packages/models/crate/masks.jpg", "packages/models/crate/skin.jpg"};
    md2 *c = static_cast<md2 *>(fetchmodel("crate", -1));
    EXPECT_TRUE(c->masked);
    EXPECT_EQ(looked.size(), 2u) << "the first skin found ends the search";

    md2model("bare");
    present.clear();
    ASSERT_NE(fetchmodel("bare", -1), nullptr);
    EXPECT_STREQ(latest(), "could not load model skin for packages/models/bare/tris.md2");
}

} // namespace
