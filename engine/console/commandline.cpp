// The console's command line: editing, history, completion and pasting.
#include "engine/console/commandline.h"

#include <string>

#include <SDL.h>

#include "command.h"
#include "engine/console/configfile.h"
#include "console.h"
#include "igame.h"
#include "engine/console/keymap.h"
#include "engine/platform/platform.h"
#include "engine/render/render.h"
#include "engine/world/world.h"

// Keeps one editable line in a fixed buffer and turns key events into edits, script runs or chat.
// While the line is closed, handlekey passes keys on to the key map; while it is open, presses go
// to editkeydown, and releasing Return takes the line through enterline into the history and then
// to runscript or the game. Repeated Tab presses share completesize and lastcompletion, which let
// them step through the names matching what was first typed. Those names come from the identifier
// table or from folder records that complete registers and a Tab fills.
fixedstring commandline = "";
bool commandopen = false;
int commandpos = -1;
growarray<char *> historylines;
int historypos = 0;

// The keys point at the folder and extension strings of the record they lead to, so a record must
// live as long as its entry.
chaintable<folderkey, filecompletion *> completionfolders;
chaintable<const char *, filecompletion *> commandcompletions;

// Releases the history texts and the completion records when the process ends.
static struct commandlineteardown
{
    ~commandlineteardown()
    {
        historylines.deletearrays();
        // Only the names are freed here: several commands may share one record, so the records are
        // freed once, through completionfolders.
        commandcompletions.enumerate([](const char *name, filecompletion *&) { delete[] name; });
        completionfolders.enumerate([](const folderkey &, filecompletion *&record) {
            record->files.deletearrays();
            delete[] record->folder;
            delete[] record->extension;
            delete record;
            record = nullptr;
        });
        commandcompletions.clear();
        completionfolders.clear();
    }
} teardown;

static bool historyrunning = false;     // a "history" command is running a line
static int completesize = 0;            // characters after the '/' when the Tab run began; 0 = no run
// The name the last Tab put in; the next Tab takes the one sorting after it. Empty means start
// from the smallest.
static fixedstring lastcompletion = "";

enum
{
    maxlinelength = fixedstringsize - 1,
    keyrepeatdelayms = 500,      // key repeat while typing
    keyrepeatintervalms = 30
};

static void setcommandkeyrepeat(bool on)
{
    // In SDL a delay of 0 turns key repeat off, whatever the interval.
    SDL_EnableKeyRepeat(on ? keyrepeatdelayms : 0, keyrepeatintervalms);
}

void saycommand(const char *text)
{
    commandopen = text != nullptr;
    // SDL translates keys to characters only while this is on, and typing needs those characters.
    SDL_EnableUNICODE(commandopen ? 1 : 0);
    if(!editactive) setcommandkeyrepeat(commandopen);
    copyfixed(commandline, text ? text : "");
    commandpos = -1;
}

static int linelength()
{
    return int(strlen(commandline));
}

// A cursor at or beyond the end of the line means "at the end".
static void clampcursor()
{
    if(commandpos >= linelength()) commandpos = -1;
}

void resetcompletion()
{
    completesize = 0;
}

static void insertcharacter(char c)
{
    int length = linelength();
    // A full line ignores the character, which keeps the last byte for the terminator.
    if(length >= maxlinelength) return;
    if(commandpos < 0)
    {
        commandline[length] = c;
        commandline[length + 1] = '\0';
        return;
    }
    // The extra 1 moves the terminator too: in "abc" with the cursor at 1, three bytes go from
    // index 1 to 2.
    memmove(&commandline[commandpos + 1], &commandline[commandpos], size_t(length - commandpos + 1));
    commandline[commandpos] = c;
    commandpos++;
}

// Return released: the line goes into the history, then runs as script
// when it starts with '/' or goes to the game as chat.
static void enterline()
{
    // the script may reopen or rewrite the command line while it runs, so it
    // runs from a copy of its own
    fixedstring line;
    copyfixed(line, commandline);
    if(line[0])
    {
        if(historylines.empty() || strcmp(historylines.last(), line)) historylines.add(newstring(line));
        // Set even when a repeated line was not added, so the next Up recalls the newest entry.
        historypos = historylines.length();
        if(line[0] == '/') runscript(line, true);
        else if(gamecom) gamecom->sendchat(line);
    }
    saycommand(nullptr);
}

static void editkeydown(int code, int cooked)
{
    switch(code)
    {
        case KEY_BACKSPACE:
        {
            int length = linelength();
            // The character before this index goes. In "abcd" with the cursor at 2, the three
            // bytes "cd" and terminator move to index 1, giving "acd" and cursor 1. At the end of
            // the line only the terminator moves.
            int at = commandpos < 0 ? length : commandpos;
            if(at == 0) break;
            memmove(&commandline[at - 1], &commandline[at], size_t(length - at + 1));
            resetcompletion();
            if(commandpos > 0) commandpos--;
            break;
        }
        case KEY_TAB:
            completefilename(commandline);
            clampcursor();
            break;
        // The press is swallowed here because the line is entered on release; the default case
        // would insert the key's own character.
        case KEY_RETURN:
        case KEY_KEYPADENTER:
            break;
        case KEY_DELETE:
        {
            if(commandpos < 0) break;
            int length = linelength();
            memmove(&commandline[commandpos], &commandline[commandpos + 1], size_t(length - commandpos));
            resetcompletion();
            // Deleting the last character leaves the cursor on the terminator, which must become
            // -1 again.
            clampcursor();
            break;
        }
        case KEY_UP:
            if(historypos > 0)
            {
                historypos--;
                copyfixed(commandline, historylines[historypos]);
            }
            // The recalled line may be shorter than the old cursor index.
            clampcursor();
            break;
        case KEY_DOWN:
            if(historypos >= 0 && historypos < historylines.length())
            {
                copyfixed(commandline, historylines[historypos]);
                historypos++;
            }
            clampcursor();
            break;
        case KEY_RIGHT:
            if(commandpos < 0) break;
            commandpos++;
            clampcursor();
            break;
        case KEY_LEFT:
            if(commandpos > 0) commandpos--;
            else if(commandpos < 0) commandpos = linelength() - 1;
            break;
        default:
            if(code == KEY_V && (SDL_GetModState() & KEYMOD_CONTROL))
            {
                pasteclipboard();
                break;
            }
            // What was typed is about to change, so the next Tab must measure it anew. Keys
            // without a character end the run as well.
            resetcompletion();
            // a character whose low byte is 0 would end the line where it goes
            if(cooked & 0xFF) insertcharacter(char(cooked & 0xFF));
            break;
    }
}

void handlekey(int code, bool isdown, int cooked)
{
    if(!commandopen)
    {
        dispatchkey(code, isdown);
        return;
    }
    if(isdown)
    {
        editkeydown(code, cooked);
        return;
    }
    // Closing on release rather than on press keeps the release of the same key from reaching the
    // key map.
    if(code == KEY_RETURN || code == KEY_KEYPADENTER) enterline();
    else if(code == KEY_ESCAPE) saycommand(nullptr);
}

void rerunhistory(int n)
{
    // A recalled line may itself be a "history" command, even the very one being run; without this
    // check it could recurse without end.
    if(historyrunning) return;
    int count = historylines.length();
    if(n < 0 || n >= count) return;
    // A typed "/history 1" is already the newest entry when it runs, so with two lines stored it
    // picks index 2 - 1 - 1 = 0, the line entered before it.
    char *line = newstring(historylines[count - 1 - n]);
    historyrunning = true;
    runscript(line, true);
    historyrunning = false;
    delete[] line;
}

void complete(const char *command, const char *folder, const char *extension)
{
    if(overridemode)
    {
        printconsole("cannot override complete %s", command);
        return;
    }
    if(!folder[0])
    {
        // The entry stays with a null record, and the folder's record is kept, since other
        // commands may use it.
        if(filecompletion **record = commandcompletions.find(command)) *record = nullptr;
        return;
    }
    // Trailing slashes are cut so that "maps/" and "maps" share one record.
    std::string base(folder);
    while(!base.empty() && (base.back() == '/' || base.back() == '\\')) base.pop_back();
    if(!extension[0] || strchr(extension, '*')) extension = nullptr;

    filecompletion *record;
    if(filecompletion **found = completionfolders.find(folderkey{base.c_str(), extension})) record = *found;
    else
    {
        record = new filecompletion;
        record->folder = newstring(base.c_str());
        record->extension = extension ? newstring(extension) : nullptr;
        // The key is built from the record's own copies, because base ends with this call.
        completionfolders.access(folderkey{record->folder, record->extension}) = record;
    }
    filecompletion **slot = commandcompletions.find(command);
    // The name is copied only for a new entry; a command set again keeps its first copy.
    if(!slot) slot = &commandcompletions.access(newstring(command));
    *slot = record;
}

static void addcompletionfile(const char *name, void *context)
{
    filecompletion &record = *static_cast<filecompletion *>(context);
    if(!record.extension)
    {
        record.files.add(newstring(name));
        return;
    }
    // leave out the dot and the extension
    long keep = long(strlen(name)) - long(strlen(record.extension)) - 1;
    // With the extension "cfg", "maps.cfg" keeps 8 - 3 - 1 = 4 characters. A name too short for
    // both gives a negative count, taken as 0 before it could wrap in size_t.
    record.files.add(newstring(name, size_t(keep < 0 ? 0 : keep)));
}

void listcompletionfiles(filecompletion &record)
{
    fixedstring pattern;
    formatfixed(pattern, "%s\\*.%s", record.folder, record.extension ? record.extension : "*");
    nativepath(pattern);
    if(!listfolder(pattern, addcompletionfile, &record))
        printconsole("unable to read base folder for map autocomplete");
}

// Keeps the smallest name (byte order) that matches the first n characters of
// typed and sorts after the previous completion.
static void considercandidate(const char *name, const char *typed, size_t n, const char *&candidate)
{
    if(strncmp(name, typed, n)) return;
    // With "alpha" and "arena" for a typed "a", the first Tab gives "alpha" and the second
    // "arena". A third finds nothing and empties lastcompletion, so a fourth gives "alpha" again.
    if(strcmp(name, lastcompletion) <= 0) return;
    if(!candidate || strcmp(name, candidate) < 0) candidate = name;
}

void completefilename(char *line)
{
    if(line[0] != '/')
    {
        // Built in a second buffer, since the line is both source and target.
        fixedstring slashed;
        formatfixed(slashed, "/%s", line);
        copyfixed(line, slashed);
    }
    if(!line[1]) return;
    if(!completesize)
    {
        // Measured once per run: later presses see a line already holding a completion, of which
        // only this many characters were typed.
        completesize = int(strlen(line)) - 1;
        lastcompletion[0] = '\0';
    }

    filecompletion *record = nullptr;
    const char *blank = strchr(line, ' ');
    if(blank)
    {
        std::string command(line + 1, size_t(blank - line - 1));
        if(filecompletion **found = commandcompletions.find(command.c_str())) record = *found;
    }

    const char *candidate = nullptr;
    size_t prefixlength;
    if(record)
    {
        prefixlength = size_t(blank - line) + 1;
        // The folder is read on the first Tab that needs it, and again on later ones while the
        // list is still empty.
        if(record->files.empty())
        {
            listcompletionfiles(*record);
            if(record->files.empty())
            {
                lastcompletion[0] = '\0';
                return;
            }
        }
        // the run may have begun on a shorter line (a history recall does not
        // end it), which would make the typed length negative
        int typedlength = completesize + 1 - int(prefixlength);
        if(typedlength < 0) typedlength = 0;
        // For "/map ar" completesize is 6 and prefixlength 5, so typedlength is 6 + 1 - 5 = 2 and
        // "ar" is compared.
        const char *typed = line + prefixlength;
        for(const char *file : record->files) considercandidate(file, typed, size_t(typedlength), candidate);
    }
    else
    {
        prefixlength = 1;
        const char *typed = line + 1;
        if(identtable)
            identtable->enumerate([&](const char *, tident<void> &id) {
                if(id.name) considercandidate(id.name, typed, size_t(completesize), candidate);
            });
    }

    if(!candidate)
    {
        // The line stays as it is and the run goes on, so the next Tab starts over from the
        // smallest match.
        lastcompletion[0] = '\0';
        return;
    }
    fixedstring completed;
    // The prefix is everything up to the completed word, so the candidate replaces the word whole
    // instead of extending it.
    std::string prefix(line, prefixlength);
    copyfixed(completed, prefix.c_str());
    appendfixed(completed, candidate);
    copyfixed(lastcompletion, candidate);
    copyfixed(line, completed);
}

void pasteclipboard()
{
    char *text = clipboardtext();
    if(!text) return;
    // The text goes to the end wherever the cursor is; the line only grows, so the cursor's index
    // stays valid.
    appendfixed(commandline, text);
    delete[] text;
}

void drawcommandline(int x, int y)
{
    fixedstring shown;
    formatfixed(shown, "> %s", commandline);
    drawstring(shown, x, y, 255, 255, 255, 255);
    // The "> " in front shifts the cursor's index by two characters.
    int offset = textpixelwidth(shown, commandpos < 0 ? -1 : commandpos + 2);
    drawstring("_", x + offset, y, 255, 255, 255, 255);
}

const char *currentcommandline()
{
    return commandopen ? commandline : nullptr;
}

int savecompletions(FILE *file)
{
    int dropped = 0;
    std::string command, folder, extension;
    commandcompletions.enumerate([&](const char *name, filecompletion *record) {
        // A cleared completion has no record and needs no line.
        if(!record) return;
        dropped += quotablecfgtext(name, command);
        dropped += quotablecfgtext(record->folder, folder);
        // A null extension is written as "*", which complete turns back into null when the file is
        // run.
        dropped += quotablecfgtext(record->extension ? record->extension : "*", extension);
        fprintf(file, "complete \"%s\" \"%s\" \"%s\"\n", command.c_str(), folder.c_str(), extension.c_str());
    });
    return dropped;
}

static void saycommandline(const char *text) { saycommand(text); }
// The integer argument arrives by pointer, while rerunhistory takes it by value.
static void historycommand(int *n) { rerunhistory(*n); }
static void completecommand(const char *command, const char *folder, const char *extension)
{
    complete(command, folder, extension);
}
COMMANDNAMED("saycommand", saycommandline, "C");
COMMANDNAMED("history", historycommand, "i");
COMMANDNAMED("complete", completecommand, "sss");
