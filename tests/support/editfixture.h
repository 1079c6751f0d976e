// The editing tests' fixture: a game client that records every edit handed
// to it, edit mode on, the edit state put back after each test, and a byte
// form of the whole tree for comparing worlds.
#ifndef MORVELT_TESTS_EDITFIXTURE_H
#define MORVELT_TESTS_EDITFIXTURE_H

#include <string>
#include <vector>

#include "support/nullgame.h"
#include "support/worldfixture.h"

// Logs each hand-off as "op a b c" and the undo list's length when it came.
struct editclient : nullgameclient
{
    std::vector<std::string> edits;
    std::vector<int> undolengths;
    std::vector<selection> selections;
    int entered = 0;

    void oneditop(selection &sel, int op, int a, int b, int c) override;
    const char *currentmapname() override { return "test"; }
    void onentereditmode() override { entered++; }

    std::vector<std::string> take();
};

struct editcom : nullclientcom
{
    bool allow = true;
    bool mayedittoggle() override { return allow; }
};

// A world of 1024 units (solid), edit mode on, grid 8, 16 texture slots.
struct edittest : worldtest
{
    editclient client;
    editcom com;

    void SetUp() override;
    void TearDown() override;

private:
    igameclient *savedclient = nullptr;
    iclientcom *savedcom = nullptr;
};

// A box selection with the whole face as corner range.
selection box(ivec3 origin, ivec3 size, int grid, int orient);
// The shape, textures, material and child structure of every node.
std::string treebytes();
// The last console line.
std::string lastline();

#endif
