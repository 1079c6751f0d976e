// A fake game module for the world's tests and the fixture that gives each
// test a fresh world: the module's entity records, type names and recorded
// calls, a local player, and a tree of the chosen size, all put back after
// the test.
#ifndef MORVELT_TESTS_WORLDFIXTURE_H
#define MORVELT_TESTS_WORLDFIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/world/world.h"
#include "igame.h"

// Types 0..5: "empty", "light", "mapmodel", "playerstart", "teleport",
// "monster"; "" after them. Every engine call is logged as "name index"
// (the entity's index in the list, -1 when it is not in it).
struct fakeentities : icliententities
{
    growarray<worldentity *> ents;
    std::vector<std::string> calls;
    float dropheight = 4;

    ~fakeentities() override;
    void sendentityedit(int i) override;
    const char *entitylabelinfo(worldentity &) override { return ""; }
    const char *entitytypename(int t) override;
    int entityextrasize() override { return 0; }
    void writeentityextra(worldentity &, unsigned char *) override {}
    void readentityextra(worldentity &, const unsigned char *) override {}
    float entitydropheight(worldentity &) override { return dropheight; }
    void playtriggersound(worldentity &e) override;
    void ontrigger(worldentity &e) override;
    void initnewentity(worldentity &e) override;
    worldentity *allocentity() override { return new worldentity(); }
    growarray<worldentity *> &entitylist() override { return ents; }

    int indexof(const worldentity &e) const;
    // Appends an entity built field by field; returns its index.
    int add(int type, float x, float y, float z, int a1 = 0, int a2 = 0, int a3 = 0, int a4 = 0);
    // The recorded calls, then forgets them.
    std::vector<std::string> takecalls();
};

// Replaces the tree by 8 top-level nodes of the given edges in a world of the
// given extent.
void newworld(int extent, unsigned int edges);
// A header of the current map version with nothing else set but the
// extent, for a world that is written or loaded.
void freshheader(int extent);

// Each test gets a world of 1024 units (solid), the fake module bound as the
// engine's entity hooks, a local player at (512, 512, 512) and edit mode off.
struct worldtest : ::testing::Test
{
    fakeentities module;
    physbody player = {};

    void SetUp() override;
    void TearDown() override;

private:
    icliententities *savedentities = nullptr;
    physbody *savedplayer = nullptr;
};

#endif
