// Text menus: numbering, rows written by the server list, showing and going
// back, and the keys that move the highlight with paging and wrapping.
#include <gtest/gtest.h>

#include <string>

#include "engine/console/menus.h"
#include "engine/render/render.h"
#include "engine/main/scanner.h"
#include "engine/world/world.h"
#include "shared/command.h"

namespace
{

enum { up = 273, down = 274, pageup = 280, pagedown = 281, escape = 27, enter = 13 };

physbody player;

// Menus 0 and 1 as the entry point makes them, then script menus from 2 on.
class MenuTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        freemenus();
        newmenu("frags\tpj\tping\tteam\tname");
        newmenu("ping\tplr\tserver");
    }
    void SetUp() override
    {
        localplayer = &player;
        currentmenu = -1;
        menustack.shrink(0);
    }
};

int makemenu(const char *name, int rows)
{
    newmenu(name);
    int m = menus.length() - 1;
    for(int i = 0; i < rows; i++) menuitem(("row " + std::to_string(i)).c_str(), "");
    return m;
}

TEST_F(MenuTest, NumberingAndShowing)
{
    int a = makemenu("first", 1), b = makemenu("second", 1), c = makemenu("first", 1);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, a + 2);
    showmenu("first");
    EXPECT_EQ(currentmenu, a) << "a repeated name opens the first menu of that name";
    showmenu("ping\tplr\tserver");
    EXPECT_EQ(currentmenu, a) << "menus 0 and 1 cannot be opened by name";
    showmenu("nosuch");
    EXPECT_EQ(currentmenu, a);

    setcurrentmenu(scoreboardmenu);
    EXPECT_EQ(currentmenu, a) << "the scoreboard never replaces another menu";
    currentmenu = -1;
    player.move = 1;
    player.k_up = 1;
    setcurrentmenu(scoreboardmenu);
    EXPECT_EQ(currentmenu, scoreboardmenu);
    EXPECT_EQ(player.move, 1) << "showing the scoreboard leaves the keys alone";
    setcurrentmenu(b);
    EXPECT_EQ(player.move, 0);
    EXPECT_EQ(player.k_up, 0);
}

TEST_F(MenuTest, RowsOfTheBrowserMenu)
{
    setmenuitem(serverbrowsermenu, 0, "one");
    setmenuitem(serverbrowsermenu, 1, "two");
    EXPECT_EQ(menuitemcount(serverbrowsermenu), 2);
    setmenuitem(serverbrowsermenu, 0, "^echo hi");
    ASSERT_EQ(menuitemcount(serverbrowsermenu), 1);
    EXPECT_STREQ(menuitemtext(serverbrowsermenu, 0), "^echo hi");
    EXPECT_EQ(menuitemcount(99), 0);
    EXPECT_STREQ(menuitemtext(serverbrowsermenu, 5), "");
}

// A menu of 40 rows: moves, page keys and wrapping at both ends.
TEST_F(MenuTest, KeysMoveTheHighlight)
{
    int m = makemenu("forty", 40);
    setcurrentmenu(m);
    struct
    {
        int from, key, to;
    } cases[] = {
        {0, up, 39},       {39, down, 0},     {5, down, 6},      {5, -5, 6},    {5, -4, 4},
        {35, pagedown, 0}, {20, pagedown, 37}, {30, pagedown, 39}, {3, pageup, 39}, {20, pageup, 3},
        {7, 'x', 7},
    };
    for(auto &c : cases)
    {
        menus[m].selected = c.from;
        EXPECT_TRUE(handlemenukey(c.key, true));
        EXPECT_EQ(menus[m].selected, c.to) << "key " << c.key << " from " << c.from;
    }
    EXPECT_TRUE(handlemenukey('x', false)) << "a shown menu takes every key";

    int empty = makemenu("empty", 0);
    setcurrentmenu(empty);
    EXPECT_TRUE(handlemenukey(down, true));
    EXPECT_EQ(menus[empty].selected, 0);
    EXPECT_TRUE(handlemenukey(enter, false));
    EXPECT_EQ(currentmenu, empty) << "return on an empty menu does nothing";

    currentmenu = scoreboardmenu;
    EXPECT_FALSE(handlemenukey(down, true));
    currentmenu = -1;
    EXPECT_FALSE(handlemenukey(down, true));
}

// Choosing a row runs its action; a menu opened by it returns to the
// chooser with Escape, and Escape there hides every menu.
TEST_F(MenuTest, ReturnRunsTheActionAndEscapeGoesBack)
{
    newmenu("inner");
    int inner = menus.length() - 1;
    menuitem("leaf", "");
    newmenu("outer");
    int outer = menus.length() - 1;
    menuitem("open inner", "showmenu inner");
    setcurrentmenu(outer);
    EXPECT_TRUE(handlemenukey(enter, false));
    EXPECT_EQ(currentmenu, inner);
    EXPECT_TRUE(handlemenukey(escape, true));
    EXPECT_EQ(currentmenu, outer);
    EXPECT_TRUE(handlemenukey(escape, true));
    EXPECT_EQ(currentmenu, -1);
}

// Drawing evaluates a script menu's "^" rows; the browser menu shows its rows
// as written. A draw with no menu shown forgets the menus to go back to.
TEST_F(MenuTest, DrawShowsScriptResultsOnlyInScriptMenus)
{
    int m = makemenu("drawn", 0);
    menuitem("^result computed", "");
    menuitem("plain", "");
    setcurrentmenu(m);
    EXPECT_TRUE(drawmenu(640, 480));
    EXPECT_STREQ(menus[m].items[0].display, "computed");
    EXPECT_STREQ(menus[m].items[1].display, "plain");

    setmenuitem(serverbrowsermenu, 0, "^result computed");
    setcurrentmenu(serverbrowsermenu);
    EXPECT_TRUE(drawmenu(640, 480));
    EXPECT_STREQ(menus[serverbrowsermenu].items[0].display, "^result computed");

    menustack.add(m);
    currentmenu = -1;
    EXPECT_FALSE(drawmenu(640, 480));
    EXPECT_TRUE(menustack.empty());
}

// The page shown follows the selection: an up arrow when the page is not
// the first, a down arrow when rows follow it; the scoreboard has neither.
TEST_F(MenuTest, ScrollArrowsFollowThePage)
{
    struct { int rows, selected, arrows; } cases[] = {
        {40, 35, 1}, {40, 0, 1}, {40, 20, 2}, {17, 16, 0}, {18, 0, 1}, {18, 17, 1}, {0, 0, 0},
    };
    for(auto &c : cases)
    {
        int m = makemenu("paged", c.rows);
        menus[m].selected = c.selected;
        setcurrentmenu(m);
        int before = extravertcount;
        EXPECT_TRUE(drawmenu(640, 480));
        EXPECT_EQ(extravertcount - before, 3 * c.arrows) << c.rows << " rows, row " << c.selected;
    }
    for(int i = 0; i < 30; i++) setmenuitem(scoreboardmenu, i, "1\tscore");
    currentmenu = -1;
    setcurrentmenu(scoreboardmenu);
    int before = extravertcount;
    EXPECT_TRUE(drawmenu(640, 480));
    EXPECT_EQ(extravertcount, before);
}

// Return in the server browser chooses a server instead of running the row;
// Escape back into the browser starts it at its first row again.
TEST_F(MenuTest, BrowserReturnAndEscapeBack)
{
    setalias("browserran", newstring("no"));
    setmenuitem(serverbrowsermenu, 0, "alias browserran yes");
    setcurrentmenu(serverbrowsermenu);
    EXPECT_TRUE(handlemenukey(enter, false));
    EXPECT_EQ(currentmenu, -1);
    EXPECT_STREQ(aliasvalue("browserran"), "no");
    ASSERT_FALSE(menustack.empty());
    EXPECT_EQ(menustack.last(), serverbrowsermenu);

    int m = makemenu("above", 2);
    setcurrentmenu(m);
    menus[serverbrowsermenu].selected = 3;
    EXPECT_TRUE(handlemenukey(-3, true));
    EXPECT_EQ(currentmenu, serverbrowsermenu);
    EXPECT_EQ(menus[serverbrowsermenu].selected, 0);
}

// A "^" row's script may add rows to the menu being drawn or add menus,
// which moves the rows or the menus; each result still lands in its own row.
TEST_F(MenuTest, RowScriptsThatMoveTheMenusWhileDrawing)
{
    int m = makemenu("growing", 0);
    menuitem("^menuitem added; result first", "");
    for(int i = 1; i < 8; i++) menuitem("^result later", "");
    setcurrentmenu(m);
    EXPECT_TRUE(drawmenu(640, 480));
    EXPECT_STREQ(menus[m].items[0].display, "first");
    EXPECT_STREQ(menus[m].items[7].display, "later");

    int n = makemenu("spawning", 0);
    std::string script = "^";
    for(int i = menus.length(); i <= menus.capacity; i++) script += "newmenu spawned; ";
    menuitem((script + "result moved").c_str(), "");
    menuitem("plain", "");
    setcurrentmenu(n);
    EXPECT_TRUE(drawmenu(640, 480));
    ASSERT_EQ(menuitemcount(n), 2);
    EXPECT_STREQ(menus[n].items[0].display, "moved");
    EXPECT_STREQ(menus[n].items[1].display, "plain");
}

TEST_F(MenuTest, ScoreboardSortsByLeadingNumber)
{
    setmenuitem(scoreboardmenu, 0, "header");
    setmenuitem(scoreboardmenu, 1, "3\tb");
    setmenuitem(scoreboardmenu, 2, "-2\tc");
    setmenuitem(scoreboardmenu, 3, "12\ta");
    setmenuitem(scoreboardmenu, 4, "x");
    sortmenuitems(1, 4);
    EXPECT_STREQ(menuitemtext(scoreboardmenu, 0), "header");
    EXPECT_STREQ(menuitemtext(scoreboardmenu, 1), "12\ta");
    EXPECT_STREQ(menuitemtext(scoreboardmenu, 2), "3\tb");
    EXPECT_STREQ(menuitemtext(scoreboardmenu, 3), "x");
    EXPECT_STREQ(menuitemtext(scoreboardmenu, 4), "-2\tc");
    // a row that begins with a blank does not begin with a number
    setmenuitem(scoreboardmenu, 0, " 50\tblank");
    setmenuitem(scoreboardmenu, 1, "1\tone");
    sortmenuitems(0, 2);
    EXPECT_STREQ(menuitemtext(scoreboardmenu, 0), "1\tone");
}

}
