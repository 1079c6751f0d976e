// The icon tree menu: a column of rows (an optional icon and a name) that the
// game module emits afresh at every draw through igameclient::filltreemenu.
// The engine keeps no rows: it draws each one as it comes, moves a cursor
// that lives in the module's own data, and hands the current row the state
// of the "treeaction" key.
#ifndef MORVELT_TREEMENU_H
#define MORVELT_TREEMENU_H

// Key bits of the current row: pressed and released since the last draw,
// held at draw time; the current row also gets treemenucurrent.
enum
{
    TREEKEY_PRESSED = 1,
    TREEKEY_RELEASED = 2,
    TREEKEY_HELD = 4,
    treemenucurrent = 0x20
};

extern const char **treemenucursor;   // the module's slot naming the current row
extern int treemenunav;               // pending move: -1 up, 1 down
extern int treemenuy;                 // y of the next row
extern int treemenuflags;             // key bits since the last draw
extern bool treeactionheld;

// The rows emitted after it are compared with this slot.
void settreemenucursor(const char **slot);
// Draws one row at the current position; the key bits with treemenucurrent
// for the current row, 0 for the others.
int addtreemenuitem(const char *name, const char *icon);
// Draws the whole menu with its first row 20 below y.
void drawtreemenu(int y);

#endif
