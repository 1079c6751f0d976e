// The icon tree menu's cursor and key bits, driven through its commands and
// a module that emits fixed rows.
#include "engine/console/treemenu.h"
#include "command.h"
#include "igame.h"
#include "support/tinyworld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

struct treemodule : fakegameclient
{
    std::vector<std::string> rows;
    const char *slot = nullptr;
    std::vector<int> results;    // addtreemenuitem's result for each row
    int firsty = -1;
    void filltreemenu() override
    {
        results.clear();
        settreemenucursor(&slot);
        firsty = treemenuy;
        for(const std::string &r : rows) results.push_back(addtreemenuitem(r.c_str(), nullptr));
    }
    // The index of the row drawn as current in the last draw, -1 for none.
    int current() const
    {
        int found = -1;
        for(size_t i = 0; i < results.size(); i++)
            if(results[i] & treemenucurrent) found = int(i);
        return found;
    }
};

struct TreeMenu : ::testing::Test
{
    treemodule module;
    igameclient *saved = nullptr;
    void SetUp() override
    {
        saved = gameclient;
        gameclient = &module;
        module.rows = {"sword", "shield", "potion"};
        treeactionheld = false;
        treemenuflags = 0;
        treemenunav = 0;
    }
    void TearDown() override
    {
        gameclient = saved;
        treemenucursor = nullptr;
    }
};

TEST_F(TreeMenu, FirstRowBecomesCurrentAndRowsStepDown)
{
    drawtreemenu(100);
    EXPECT_EQ(module.current(), 0);
    EXPECT_EQ(module.firsty, 120);
    EXPECT_EQ(treemenuy, 120 + 3 * 64);
    EXPECT_STREQ(module.slot, "sword");
}

TEST_F(TreeMenu, NavigationMovesOneRowAndShowsOneDrawLater)
{
    struct step
    {
        const char *command;
        int drawnbefore, slotafter;   // current row of this draw, slot after it
    } steps[] = {
        {"", 0, 0},
        {"treenav 1", 0, 1},    // moves during the draw, shows at the next
        {"", 1, 1},
        {"treenav 1", 1, 2},
        {"treenav 1", 2, 2},    // the last row: no wrap
        {"treenav -1", 2, 1},
        {"treenav -1", 1, 0},
        {"treenav -1", 0, 0},   // the first row: no wrap
        {"treenav 7", 0, 0},    // other values do nothing
        {"treenav x", 0, 0},
    };
    for(const step &s : steps)
    {
        runscript(s.command);
        drawtreemenu(0);
        EXPECT_EQ(module.current(), s.drawnbefore) << s.command;
        EXPECT_EQ(module.slot, module.rows[s.slotafter]) << s.command;
        EXPECT_EQ(treemenunav, 0);
    }
}

TEST_F(TreeMenu, SlotNamingAMissingRowSelectsNothing)
{
    module.slot = "axe";
    runscript("treenav 1");
    drawtreemenu(0);
    EXPECT_EQ(module.current(), -1);
    EXPECT_STREQ(module.slot, "axe");
}

TEST_F(TreeMenu, KeyBitsReachOnlyTheCurrentRow)
{
    drawtreemenu(0);
    // press and release between two draws
    runscript("treeaction");
    runscript("treeaction", false);
    drawtreemenu(0);
    EXPECT_EQ(module.results[0], treemenucurrent | TREEKEY_PRESSED | TREEKEY_RELEASED);
    EXPECT_EQ(module.results[1], 0);
    // held: bit 4 at every draw, the press only at the first
    runscript("treeaction");
    drawtreemenu(0);
    EXPECT_EQ(module.results[0], treemenucurrent | TREEKEY_PRESSED | TREEKEY_HELD);
    drawtreemenu(0);
    EXPECT_EQ(module.results[0], treemenucurrent | TREEKEY_HELD);
    runscript("treeaction", false);
    drawtreemenu(0);
    EXPECT_EQ(module.results[0], treemenucurrent | TREEKEY_RELEASED);
    drawtreemenu(0);
    EXPECT_EQ(module.results[0], treemenucurrent);
}

} // namespace
