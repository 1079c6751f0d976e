// Numbered text menus: menu 0 is the scoreboard, menu 1 the server browser,
// further menus come from scripts ("newmenu", "menuitem", "showmenu").
#ifndef MORVELT_MENUS_H
#define MORVELT_MENUS_H

#include "tools.h"

enum
{
    menupagerows = 17,       // rows of one page of a paged menu
    scoreboardmenu = 0,
    serverbrowsermenu = 1,
    firstscriptmenu = 2
};

// One row. action is the row's own text when the row was made without a
// separate action (then it is not freed separately).
struct menuentry
{
    char *text;
    char *action;
    fixedstring display;
};

struct menu
{
    char *name;
    growarray<menuentry> items;
    int selected;
};

extern growarray<menu> menus;
extern int currentmenu;          // -1: no menu shown
extern growarray<int> menustack; // menus to go back to with Escape

void newmenu(const char *name);
void menuitem(const char *text, const char *action);
void showmenu(const char *name);
// Row 0 empties the menu first; then a copy of text is appended.
void setmenuitem(int m, int row, const char *text);
// The same rows as setmenuitem leaves, written without emptying the menu:
// writing rows 0..n-1 in order and then trimming to n gives exactly the n
// rows setmenuitem(m, 0..n-1, ...) would. A row already there takes the text
// in place (no action of its own, as setmenuitem's rows), keeping its storage
// when the text is unchanged or no longer; a row one past the end is appended.
void rewritemenuitem(int m, int row, const char *text);
// Drops the rows of menu m from count on.
void trimmenuitems(int m, int count);
void setcurrentmenu(int m);
// Sorts count rows of menu 0 from start by their leading integer, largest first.
void sortmenuitems(int start, int count);
bool drawmenu(int w, int h);
bool handlemenukey(int code, bool isdown);
void freemenus();
// A count that every call above which may write, add, remove or move rows
// (or menus) moves on: while it stands still, every menu's rows are as they
// were.
unsigned long long menurowedits();
// Number of rows of menu m (0 for a menu that does not exist) and the text of one.
int menuitemcount(int m);
const char *menuitemtext(int m, int row);

// The icon tree menu's rows as a module fills them: the slot holding the name
// of the current row, then one row (name, icon or null) returning its flags.
void settreemenucursor(const char **slot);
int addtreemenuitem(const char *name, const char *icon);

#endif
