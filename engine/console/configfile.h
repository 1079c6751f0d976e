// config.cfg: what the player changed at run time, written as a script that
// restores it: the game client's settings, persistent variables, key
// bindings, persistent aliases and completion rules.
#ifndef MORVELT_CONFIGFILE_H
#define MORVELT_CONFIGFILE_H

#include <string>

// The file writecfg writes, in the working folder.
extern const char *const configfilename;

// Writes config.cfg whole: into a temporary file beside it, then renamed
// over the old one; any failure prints "could not write config.cfg" and
// keeps the old file. The script command "writecfg" and "quit" call it.
void writecfg();

// The script language has no escapes, so a text can only be written in a
// form that reads back as itself. These give the text as it may stand
// between double quotes, or between the square brackets of a block, and
// return how many characters had to be dropped for that (0 when the text
// reads back unchanged).
int quotablecfgtext(const char *text, std::string &out);
int bracketablecfgtext(const char *text, std::string &out);

#endif
