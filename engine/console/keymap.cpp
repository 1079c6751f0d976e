// The key map and its bindings.
#include "engine/console/keymap.h"

#include <cctype>

#include "command.h"
#include "engine/console/configfile.h"
#include "console.h"
#include "engine/console/menus.h"
#include "engine/world/world.h"

growarray<keyentry> keymapentries;

// The map's texts go when the process ends, if quit has not freed them.
static struct keymapteardown
{
    // This object is defined after keymapentries and so is destroyed before it; the array still
    // exists while its texts are freed. After an earlier clearkeymap the map is empty and nothing
    // is freed twice.
    ~keymapteardown() { clearkeymap(); }
} teardown;

static char *newactionbuffer()
{
    char *buffer = new char[fixedstringsize];
    buffer[0] = '\0';
    return buffer;
}

void addkeymapentry(const char *codetext, const char *name)
{
    // Key map and bindings are refused while overridemode is set; they have no way back to an
    // earlier value.
    if(overridemode)
    {
        printconsole("cannot override keymap %s", codetext);
        return;
    }
    keyentry entry;
    entry.code = decimalinteger(codetext);
    entry.name = newstring(name);
    entry.action = newactionbuffer();
    entry.editaction = newactionbuffer();
    keymapentries.add(entry);
}

void setbinding(char *name, const char *action, bool edit)
{
    if(overridemode)
    {
        printconsole("cannot override %s \"%s\"", edit ? "editbind" : "bind", name);
        return;
    }
    // Only the name passed in is changed, not the stored ones, so an entry can match only if
    // "keymap" gave its name without lower-case letters.
    for(char *c = name; *c; c++) *c = char(toupper((unsigned char)*c));
    for(keyentry &entry : keymapentries)
    {
        if(strcmp(entry.name, name)) continue;
        copyfixed(edit ? entry.editaction : entry.action, action);
        return;
    }
    printconsole("unknown key \"%s\"", name);
}

void dispatchkey(int code, bool isdown)
{
    if(handlemenukey(code, isdown)) return;
    for(keyentry &entry : keymapentries)
    {
        if(entry.code != code) continue;
        // run a copy: the action may rebind this very key while it runs
        fixedstring text;
        // In edit mode a key with no edit action falls back to its play action.
        copyfixed(text, editactive && entry.editaction[0] ? entry.editaction : entry.action);
        if(text[0]) runscript(text, isdown);
        return;
    }
}

int savebindings(FILE *file)
{
    int dropped = 0;
    std::string name, action;
    for(const keyentry &entry : keymapentries)
    {
        // The name is converted once for both statements, so its dropped characters count once
        // even when a "bind" and an "editbind" line are written. Keys with neither action are
        // skipped.
        if(entry.action[0] || entry.editaction[0]) dropped += quotablecfgtext(entry.name, name);
        if(entry.action[0])
        {
            dropped += bracketablecfgtext(entry.action, action);
            fprintf(file, "bind \"%s\" [%s]\n", name.c_str(), action.c_str());
        }
        if(entry.editaction[0])
        {
            dropped += bracketablecfgtext(entry.editaction, action);
            fprintf(file, "editbind \"%s\" [%s]\n", name.c_str(), action.c_str());
        }
    }
    return dropped;
}

void clearkeymap()
{
    while(!keymapentries.empty())
    {
        keyentry entry = keymapentries.pop();
        // Entries are plain structs copied by pointer, so popping one hands its three buffers to
        // this loop, the only place that frees them.
        delete[] entry.name;
        delete[] entry.action;
        delete[] entry.editaction;
    }
}

static void keymapcommand(const char *codetext, const char *name) { addkeymapentry(codetext, name); }
static void bindkey(char *name, const char *action) { setbinding(name, action, false); }
static void editbindkey(char *name, const char *action) { setbinding(name, action, true); }
COMMANDNAMED("keymap", keymapcommand, "ss");
COMMANDNAMED("bind", bindkey, "ss");
COMMANDNAMED("editbind", editbindkey, "ss");
