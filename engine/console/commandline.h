// The console's command line: a one-line editor opened by "saycommand",
// with history recall, Tab completion of identifier and file names and
// pasting from the clipboard. Return runs a line starting with '/' as script
// and sends any other line to the game as chat.
#ifndef MORVELT_COMMANDLINE_H
#define MORVELT_COMMANDLINE_H

#include <cstdio>

#include "engine/console/keymap.h"
#include "tools.h"

// Modifier bits of either Control key.
enum { KEYMOD_CONTROL = 0x40 | 0x80 };

extern fixedstring commandline;      // the line being edited
extern bool commandopen;             // true while the command line is open
extern int commandpos;               // cursor: -1 at the end, else the index typing inserts before
extern growarray<char *> historylines;   // entered lines, oldest first, owned (delete[])
extern int historypos;               // Up/Down position, the history's length after each entry

// A folder that a command's arguments complete from: its entries, read on
// the first Tab and kept; the extension is null when any name fits.
struct filecompletion
{
    char *folder;
    char *extension;
    growarray<char *> files;
};

// One record per distinct {folder, extension}, shared by every command using it.
extern chaintable<folderkey, filecompletion *> completionfolders;
// Command name (owned copy) to its record; null once the completion was cleared.
extern chaintable<const char *, filecompletion *> commandcompletions;

// The key handler: edits the open command line, or hands the key to the key
// map when it is closed. cooked is the key's translated character (0 when none).
void handlekey(int code, bool isdown, int cooked);
// Opens the command line holding the text; null closes it as Escape does.
void saycommand(const char *text);
// "history" n: reruns the n-th last entered line (0 = the latest) as script.
void rerunhistory(int n);
// "complete" command folder extension: sets, shares or clears a completion.
void complete(const char *command, const char *folder, const char *extension);
// One Tab press on the line (a fixedstring).
void completefilename(char *line);
// Fills a record's file list from its folder.
void listcompletionfiles(filecompletion &record);
// Ends the current run of Tab presses.
void resetcompletion();
// Appends the clipboard's text to the line.
void pasteclipboard();
// Draws "> line" and the cursor at x, y in the 2D pass.
void drawcommandline(int x, int y);
// The line while the command line is open, else null.
const char *currentcommandline();
// Writes the "complete" lines of config.cfg in the table's enumeration
// order; returns how many characters were left out (see configfile.h).
int savecompletions(FILE *file);

#endif
