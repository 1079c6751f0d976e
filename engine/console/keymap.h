// The key map: every key's code and name with the script texts bound to it,
// for play and for edit mode, and the dispatch that runs them on key events.
#ifndef MORVELT_KEYMAP_H
#define MORVELT_KEYMAP_H

#include <cstdio>

#include "tools.h"

// Key symbols of the media layer that the command line, key map and menus know.
enum
{
    KEY_BACKSPACE = 8,
    KEY_TAB = 9,
    KEY_RETURN = 13,
    KEY_ESCAPE = 27,
    KEY_V = 118,
    KEY_DELETE = 127,
    KEY_KEYPADENTER = 271,
    KEY_UP = 273,
    KEY_DOWN = 274,
    KEY_RIGHT = 275,
    KEY_LEFT = 276,
    KEY_PAGEUP = 280,
    KEY_PAGEDOWN = 281
};

// One key of the map. The name is kept exactly as "keymap" received it; the
// two actions are empty until "bind" or "editbind" fills them.
struct keyentry
{
    int code;
    char *name;              // owned (delete[])
    char *action;            // owned fixedstring buffer
    char *editaction;        // owned fixedstring buffer, run instead in edit mode
};

// In the order of the "keymap" commands; duplicates are kept, the first wins.
extern growarray<keyentry> keymapentries;

// Appends a key {code, name} with empty actions ("keymap" code name).
void addkeymapentry(const char *codetext, const char *name);
// Sets the action (edit = false) or edit-mode action of the first key of
// that name, compared after turning the name to upper case in place.
void setbinding(char *name, const char *action, bool edit);
// Runs the text bound to a key code with the key-down flag; menus get the
// key first. Called by the key handler while the command line is closed.
void dispatchkey(int code, bool isdown);
// Writes the "bind" and "editbind" lines of config.cfg in key-map order.
// Returns how many characters were left out because they would not read
// back as the same statement.
int savebindings(FILE *file);
// Frees every key's texts and empties the map (at quit).
void clearkeymap();

#endif
