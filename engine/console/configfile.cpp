// Writes config.cfg. Every line is a comment or a statement of the script
// language, so running the file restores what it holds:
//
//   // automatically written on exit, DO NOT MODIFY
//   // delete this file to have defaults.cfg overwrite these settings
//   // modify settings in game, or put settings in autoexec.cfg to override anything
//   <empty line>
//   <the game client's settings lines>          then an empty line
//   <name> <value>            per persistent variable, then an empty line
//   bind "<key>" [<action>]   and  editbind "<key>" [<action>], then an empty line
//   "<alias>" = [<action>]    per persistent alias, then an empty line (or
//                             another form where this one would not read
//                             back as the alias's name and text)
//   complete "<command>" "<folder>" "<extension or *>"
//
// Variables, aliases and completions follow their tables' enumeration order.
#include "engine/console/configfile.h"

#include <cstdio>
#include <cstring>

#include "command.h"
#include "console.h"
#include "engine/console/commandline.h"
#include "igame.h"
#include "engine/console/keymap.h"

const char *const configfilename = "config.cfg";

// A quoted word runs up to the next double quote, carriage return or line
// feed; those are the characters it cannot hold.
int quotablecfgtext(const char *text, std::string &out)
{
    out.clear();
    int dropped = 0;
    for(const char *p = text; *p; p++)
    {
        if(*p == '"' || *p == '\r' || *p == '\n') dropped++;
        else out += *p;
    }
    return dropped;
}

// Reading a [ block back: carriage returns are dropped, a run of at-signs
// outside double quotes substitutes an alias or runs a parenthesised block
// unless it has fewer at-signs than the brackets open around it (the block
// itself counting 1), "//" outside quotes starts a comment, a quoted piece
// runs to the next double quote or line end, and only square brackets count
// for nesting. So the text keeps no carriage return, no quote left open at its
// end, no at-sign run that would expand and no "//" outside quotes, and only
// the brackets that pair up.
int bracketablecfgtext(const char *text, std::string &out)
{
    out.clear();
    int dropped = 0;
    // a carriage return would also end a quoted piece where the reader's
    // dropping of it would not: take them all out first
    std::string plain;
    for(const char *p = text; *p; p++)
    {
        if(*p == '\r') dropped++;
        else plain += *p;
    }
    growarray<size_t> open;      // places in out of '[' not yet closed
    for(const char *p = plain.c_str(); *p; p++)
    {
        char c = *p;
        if(c == '@')
        {
            int run = 1;
            while(p[1] == '@') { run++; p++; }
            if(run < 1 + open.length()) out.append(size_t(run), '@');
            else dropped += run;
            continue;
        }
        if(c == '"')
        {
            const char *end = p + 1;
            while(*end && *end != '"' && *end != '\r' && *end != '\n') end++;
            if(*end == '"')
            {
                out.append(p, size_t(end - p + 1));
                p = end;
            }
            else if(*end)
            {
                // cut off by a line end, which then reads on as usual
                out.append(p, size_t(end - p));
                p = end - 1;
            }
            else
            {
                // a quote still open at the end would swallow the closing bracket
                dropped++;
            }
            continue;
        }
        if(c == '/' && !out.empty() && out.back() == '/') { dropped++; continue; }
        if(c == '[') open.add(out.size());
        else if(c == ']')
        {
            if(open.empty()) { dropped++; continue; }
            open.pop();
        }
        out += c;
    }
    // brackets left open would take the block's own closing bracket
    if(open.empty()) return dropped;
    while(!open.empty())
    {
        out.erase(open.pop(), 1);
        dropped++;
    }
    // taking a bracket out can bring two slashes together: check again
    std::string again;
    dropped += bracketablecfgtext(out.c_str(), again);
    out.swap(again);
    return dropped;
}

namespace
{

bool quotable(const char *text)
{
    return !strpbrk(text, "\"\r\n");
}

// A bare word runs to a blank, ';', a line end or "//", and one that starts
// with a quote, a bracket, a parenthesis or '$' is read as something else.
bool barewordable(const char *text)
{
    if(!text[0] || strchr("\"([$/", text[0])) return false;
    return !strpbrk(text, " \t\r\n;") && !strstr(text, "//");
}

// The statement's first word: the name, in the first form that reads back
// as exactly that name. Reading drops one leading '/' of a first word, so a
// name that starts with one gets another. Gives the characters dropped when
// no form holds the whole name (then in quotes, without what quotes cannot
// hold); an empty result means the name cannot be written at all.
int namecfgword(const char *name, std::string &word)
{
    std::string kept;
    const char *slash = name[0] == '/' ? "/" : "";
    if(!name[0])
    {
        word.clear();
        return 0;
    }
    if(quotable(name))
    {
        word = std::string("\"") + slash + name + "\"";
        return 0;
    }
    if(barewordable(name))
    {
        word = name;
        return 0;
    }
    if(!slash[0] && bracketablecfgtext(name, kept) == 0)
    {
        word = "[" + kept + "]";
        return 0;
    }
    int dropped = quotablecfgtext(name, kept);
    if(kept.empty())
    {
        word.clear();
        return int(strlen(name));
    }
    word = "\"" + std::string(kept[0] == '/' ? "/" : "") + kept + "\"";
    return dropped;
}

// An alias's text: in square brackets when they hold it unchanged, else in
// double quotes when those do (a text with "//", an unpaired bracket or an
// at-sign), else in the form that has to drop fewer characters.
int actioncfgword(const char *action, std::string &word)
{
    std::string kept, quoted;
    int dropped = bracketablecfgtext(action, kept);
    if(dropped)
    {
        int cut = quotablecfgtext(action, quoted);
        if(cut < dropped)
        {
            word = "\"" + quoted + "\"";
            return cut;
        }
    }
    word = "[" + kept + "]";
    return dropped;
}

}

// Written beside the target and renamed over it, so a crash or a full disk
// never leaves half a file in place of the old one.
void writecfg()
{
    wholefilewriter writer;
    FILE *file = writer.open(configfilename);
    if(!file)
    {
        printconsole(COLOUR_RED "could not write %s", configfilename);
        return;
    }
    fprintf(file, "// automatically written on exit, DO NOT MODIFY\n"
                  "// delete this file to have defaults.cfg overwrite these settings\n"
                  "// modify settings in game, or put settings in autoexec.cfg to override anything\n"
                  "\n");
    if(gamecom) gamecom->writeplayercfg(file);
    fprintf(file, "\n");

    if(identtable) identtable->enumerate([&](const char *, tident<void> &id) {
        if(id.kind == IDENT_VARIABLE && id.persist && id.storage) fprintf(file, "%s %d\n", id.name, *id.storage);
    });
    fprintf(file, "\n");

    int dropped = savebindings(file);
    fprintf(file, "\n");

    std::string name, action;
    if(identtable) identtable->enumerate([&](const char *, tident<void> &id) {
        if(id.kind != IDENT_ALIAS || !id.persist || id.savedval != notoverridden) return;
        if(strstr(id.name, "nextmap_") || !id.action[0]) return;
        int cut = namecfgword(id.name, name);
        // an empty name would make a statement that does nothing
        if(name.empty()) return void(dropped += cut);
        dropped += cut + actioncfgword(id.action, action);
        fprintf(file, "%s = %s\n", name.c_str(), action.c_str());
    });
    fprintf(file, "\n");

    dropped += savecompletions(file);

    if(!writer.finish())
    {
        printconsole(COLOUR_RED "could not write %s", configfilename);
        return;
    }
    if(dropped > 0)
        printconsole("%s: dropped %d unsafe characters", configfilename, dropped);
}

COMMAND(writecfg, "");
