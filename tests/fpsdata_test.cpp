// The fps module's generated stand-in data, written by scripts/makedata.py
// into a scratch folder and read back through the engine's own loaders:
// every model name the module draws loads from its own folder with its own
// skin, and every sound number it plays is registered by the sound script
// and loads as a sample.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "shared/command.h"
#include "shared/console.h"
#include "support/scratchfolder.h"
#include "engine/model/md2.h"
#include "engine/sound/sound.h"
#include "games/fps/fpsclient.h"

namespace
{

std::vector<std::string> skinsfound;
loadedtexture decodedskin = {};

// The real image decoder stands in for the texture upload (no GL here).
loadedtexture *decodingskinlookup(const char *path)
{
    SDL_Surface *image = IMG_Load(path);
    if(!image) return nullptr;
    SDL_FreeSurface(image);
    skinsfound.push_back(path);
    return &decodedskin;
}

struct FpsData : ::testing::Test
{
    std::unique_ptr<scratchfolder> folder;

    void SetUp() override
    {
        folder.reset(new scratchfolder());
        std::string command = std::string("/usr/bin/python3 ") + sourcetree() + "/scripts/makedata.py . >/dev/null";
        ASSERT_EQ(system(command.c_str()), 0) << command;
    }

    void TearDown() override
    {
        freeallmodels();
        modeltexturelookup = [](const char *) -> loadedtexture * { return nullptr; };
        folder.reset();
    }
};

// The names the drawing of players, guns, items, flags, projectiles and gibs
// uses, beside the monster table's own.
const char *const drawnmodels[] = {
    "monster/ogro", "monster/ogro/blue", "monster/ogro/red", "monster/ogro/vwep",
    "hudguns/fist", "hudguns/shotg", "hudguns/chaing", "hudguns/rocket", "hudguns/rifle", "hudguns/gl",
    "hudguns/pistol",
    "shells", "bullets", "rockets", "rrounds", "grenades", "cartridges", "health", "boost", "g_armour",
    "y_armour", "quad", "teleporter", "carrot", "checkpoint",
    "flags/neutral", "flags/blue", "flags/red", "projectiles/grenade", "projectiles/rocket", "gibc", "gibh",
};

}   // namespace

TEST_F(FpsData, EveryModelTheModuleDrawsLoadsFromItsOwnFolderWithItsSkin)
{
    std::set<std::string> names(std::begin(drawnmodels), std::end(drawnmodels));
    for(const monsterspec &m : monstertable)
    {
        names.insert(m.model);
        if(m.weaponmodel) names.insert(m.weaponmodel);
    }
    modeltexturelookup = decodingskinlookup;
    for(const std::string &name : names)
    {
        SCOPED_TRACE(name);
        // Its own file parses: a carried gun would otherwise fall back to
        // its character's folder and hide a broken file.
        md2 own(name.c_str());
        fixedstring path;
        EXPECT_TRUE(own.readfile(name.c_str(), path)) << path;
        skinsfound.clear();
        testing::internal::CaptureStdout();
        model *m = fetchmodel(name.c_str(), -1);
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_NE(m, nullptr);
        EXPECT_NE(dynamic_cast<md2 *>(m), nullptr);
        EXPECT_EQ(skinsfound, std::vector<std::string>{"packages/models/" + name + "/skin.png"});
        EXPECT_EQ(out, "");
        vec3 centre;
        EXPECT_GT(m->framesphere(0, centre), 0);
        // first-person guns hang below the eye they are drawn at
        if(name.compare(0, 8, "hudguns/") != 0)
        {
            EXPECT_GT(m->topheight(0), 0);
        }
    }
    // The player's box comes from its model's script.
    model *player = fetchmodel("monster/ogro", -1);
    EXPECT_FLOAT_EQ(player->bbradius, 4.1f);
    EXPECT_FLOAT_EQ(player->bbeyeheight, 14);
    EXPECT_FLOAT_EQ(player->bbaboveeye, 1);
}

TEST_F(FpsData, EverySoundNumberTheModulePlaysIsRegisteredAndLoads)
{
    // The numbers in the tables, and the highest the code plays by itself
    // (59, the respawn point).
    int highest = 59;
    for(const gunspec &g : guntable) highest = std::max(highest, int(g.sound));
    for(const monsterspec &m : monstertable) highest = std::max({highest, int(m.painsound), int(m.diesound)});
    for(const itemspec &i : itemtable) highest = std::max(highest, i.sound);

    if(!getenv("SDL_AUDIODRIVER")) setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    physbody listener = {};
    localplayer = &listener;
    soundvol = 255;
    openaudio();
    ASSERT_FALSE(nosound);
    ASSERT_TRUE(execscriptfile("data/sounds.cfg"));
    EXPECT_EQ(soundslots.length(), highest + 1);
    std::set<std::string> names;
    for(int n = 0; n < soundslots.length(); n++)
    {
        SCOPED_TRACE(soundslots[n]->name);
        names.insert(soundslots[n]->name);
        EXPECT_EQ(soundslots[n]->volume, defaultslotvolume);
        enginemillis++;
        emitsound(n);
        EXPECT_NE(soundslots[n]->sample, nullptr);
    }
    EXPECT_EQ(int(names.size()), soundslots.length()) << "every number has a sound of its own";
    shutdownaudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    localplayer = nullptr;
}
