// Console output, the console scroll-back, the engine clock, the screen size
// and the fatal-error exit: the services every part reports through.
#ifndef MORVELT_CONSOLE_H
#define MORVELT_CONSOLE_H

#include "tools.h"

// ---------------------------------------------------------------------------
// Engine clock and screen
// ---------------------------------------------------------------------------

// The engine clock, read everywhere as milliseconds; in the scanner it counts
// scan-loop passes and the loop is its only writer. Starts at 0.
extern int enginemillis;
// Duration of the current frame; the scan loop never sets it, so it stays 0.
extern int frametime;
// Screen size in pixels, 640 by 480, never changed by this program.
extern int screenwidth;
extern int screenheight;

// Ends the program on an unrecoverable error: writes msg followed by arg and a
// newline (cut to 259 characters, printed as plain text, never as a format) to
// standard output, shows the same text in the platform's fatal-error dialog
// titled "morvelt fatal error" and exits with code 1. Nothing is saved.
[[noreturn]] void fatalerror(const char *msg, const char *arg = "");

// ---------------------------------------------------------------------------
// Console output and scroll-back
// ---------------------------------------------------------------------------

// Colour escapes that console text carries inline: a form feed and a digit.
#define COLOUR_GREEN "\f0"
#define COLOUR_BLUE "\f1"
#define COLOUR_YELLOW "\f2"
#define COLOUR_RED "\f3"

// One scroll-back line: an owned fixedstring buffer and the engine clock
// value at which it was added.
struct consoleline
{
    char *text;
    int time;
};

enum
{
    maxconsolelines = 101,        // lines kept in the scroll-back
    shortconsolelines = 5,        // lines the short console shows at most
    shortconsoleage = 20000,      // a line older than this leaves the short console
    consolelineheight = 64,       // text units per drawn line
    consolemargin = 32            // left edge of console text, in text units
};

// The scroll-back, newest first: index 0 is the latest line. Made on first
// use, so that a message printed during another file's static start-up is
// kept as well.
growarray<consoleline> &consolelines();
// True while the full console page is shown.
extern bool fullconsole;
// Scroll offset into the scroll-back, never below 0.
extern int consolescroll;

// The one message routine: formats (at most 259 characters), writes the text
// and a newline to standard output, and adds it to the scroll-back wrapped at
// three times the virtual screen width minus 64 text units; each embedded
// newline starts a new piece, every piece after the first starts with "\f0".
void printconsole(const char *format, ...) PRINTFARGS(1, 2);
// Puts one piece at the front of the scroll-back, dropping the oldest line
// when 101 are held. Only printconsole calls it.
void addconsoleline(const char *text, bool continuation);

// Script commands of the scroll-back.
void conskip(int n);     // "conskip": scroll by n lines, not below 0
void toggleconsole();    // "toggleconsole": flip the full console page
void mapmsg(const char *title);  // "mapmsg": the current map's title, at most 127 characters

// The scroll-back indices the short console shows, newest first, into chosen
// (room for shortconsolelines); returns how many: with no scroll offset the
// lines younger than shortconsoleage clock units, else the five from index
// consolescroll - 1, held back so that five show where five exist.
int shortconsoleselection(int *chosen);

// Draws the console in the 2D pass (virtual screen w by h, drawn in a space
// three times that size) and returns the height in text units it used.
int drawconsole(int w, int h);

#endif
