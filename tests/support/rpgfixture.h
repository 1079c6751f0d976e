// What the rpg tests share: a recorder of everything the rpg client draws,
// plays and shows, a fixture that binds a fresh rpg client to the engine in
// a scratch folder with an empty world, and the writer of rpg maps through
// the engine's own map writer.
#ifndef MORVELT_TESTS_RPGFIXTURE_H
#define MORVELT_TESTS_RPGFIXTURE_H

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "games/rpg/rpg.h"
#include "support/scratchfolder.h"

// Every call as one line: "character <model> <minlight>", "text <text> <x> <y>
// <z> <type> <fade>", "sound <name>" or "sound <name> <x> <y> <z>",
// "cursor <slot's text or -> " and "row <name> <icon>". menurow answers with
// the flags set for the row's name (0 when none).
struct rpgrecorder : rpgoutput
{
    std::vector<std::string> calls;
    std::map<std::string, int> flags;

    void drawcharacter(animbody &body, const char *model, int lastaction, int lastpain, float minlight) override;
    void textparticle(const vec3 &position, const char *text, int type, int fade) override;
    void sound(const char *name, const vec3 *position) override;
    void menucursor(const char **slot) override;
    int menurow(const char *name, const char *icon) override;
    std::vector<std::string> take();
};

// Each test: a scratch folder with "packages/base", a 1024 world of empty
// nodes, a new rpg client bound as the game client and entity hooks, its
// player the local player, and the recorder as its output.
struct rpgtest : ::testing::Test
{
    scratchfolder *folder = nullptr;
    rpgclient *client = nullptr;
    rpgrecorder out;

    void SetUp() override;
    void TearDown() override;

    // Appends a spawn entity (attr1 yaw) to the client's entities.
    rpgentity *addspawn(const char *name, float x, float y, float z, int yaw = 0);
    // The names of the objects on the stack, top first.
    std::vector<std::string> stacknames();
    std::vector<std::string> listnames();

private:
    igameclient *savedclient = nullptr;
    icliententities *savedentities = nullptr;
    physbody *savedplayer = nullptr;
};

struct rpgspawn
{
    const char *name;
    float x, y, z;
};

// Writes "packages/base/<map>.ogz" holding a player start and the spawn
// entities, through the map writer of the bound rpg client; the client's
// entities are left as written.
bool writerpgmap(rpgclient &client, const char *map, const std::vector<rpgspawn> &spawns);

#endif
