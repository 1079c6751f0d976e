// The tiny world of the ray, collision and physics tests: 1024 units, the
// four lower root octants solid (a floor at z 512) and the upper four empty,
// with single leaves placed at will and the visible-face masks kept set. A
// recording game client owns the bodies the body grid sees.
#ifndef MORVELT_TESTS_TINYWORLD_H
#define MORVELT_TESTS_TINYWORLD_H

#include <string>
#include <vector>

#include "engine/world/physics.h"
#include "support/worldfixture.h"
#include "igame.h"
#include "support/nullgame.h"
#include "support/scratchfolder.h"

// Records physics events as "jump", "land", "enter water", "leave water"
// and "damage N"; bodies are the grid's bodies, 0 being the local player.
struct fakegameclient : nullgameclient
{
    std::vector<std::string> events;
    std::vector<physbody *> bodies;
    bool jumps = true;
    bool blocklook = false;
    int attacking = -1;

    void onphysicsevent(physbody *body, bool local, int floorevent, int waterevent) override;
    void worlddamage(physbody *body, int damage) override;
    bool lookblocked() override { return blocklook; }
    bool jumpallowed() override { return jumps; }
    void setattacking(bool down) override { attacking = down; }
    physbody *bodyat(int i) override { return i >= 0 && i < int(bodies.size()) ? bodies[i] : nullptr; }
    int bodycount() override { return int(bodies.size()); }

    // The recorded events, then forgets them.
    std::vector<std::string> take();
};

// A body of the player's size (radius 4, eye height 14, 1 above the eye),
// alive, kind 0, standing on flat ground at the eye position p.
physbody standingbody(const vec3 &p);

struct tinyworldtest : worldtest
{
    fakegameclient game;

    void SetUp() override;
    void TearDown() override;

    // The leaf of the given size at (x, y, z) with edges set to the word
    // and the material; the masks of the whole tree are set again.
    octnode &placeleaf(int x, int y, int z, int size, unsigned int edges, int material = MAT_AIR);
    // Sets the masks again after direct edits.
    void refresh();

private:
    igameclient *savedgame = nullptr;
    int savedframetime = 0;
};

// The square test model (an md2 in a scratch folder) behind the map-model
// slots that the given "mapmodel" commands make, for the rows that need a
// map model with a slot; the slots and the loaded models go with it.
struct squaremodelslots
{
    explicit squaremodelslots(const char *commands);
    ~squaremodelslots();
    squaremodelslots(const squaremodelslots &) = delete;
    squaremodelslots &operator=(const squaremodelslots &) = delete;

    scratchfolder folder;
};

#endif
