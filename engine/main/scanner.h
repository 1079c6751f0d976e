// The scanner application: its options, the paced scan loop and the scan
// pass that prints the answering servers.
#ifndef MORVELT_SCANNER_H
#define MORVELT_SCANNER_H

#include "engine/net/serverbrowser.h"

enum
{
    defaultscanlimit = 5,
    badscanlimit = 3,          // -s outside 1..maxscanlimit
    maxscanlimit = 512,
    passsleepms = 10,          // sleep of every loop pass
    refreshunits = 10,         // list refresh after more than waitunit * 10 passes
    scanunits = 30,            // scan after more than waitunit * 30 passes
    masterrefetchpasses = 900000,
    maxemptyscans = 4          // the scan after this many empty ones ends the run
};

// Options (-o, -s) and the loop's state; -c, -d, -w and the quit flag set
// the browser's variables (serverbrowser.h).
extern bool skipmaster;
extern int scanlimit;

// The scan pass's counters.
extern int scancounter;
extern int emptyscans;

// Reads one program argument (argv[1..]); unknown ones print their line.
void scanneroption(const char *argument);
// The decimal number of an option from its third character on: leading blanks,
// optional sign, digits up to the first non-digit; saturates at the int range.
int optionnumber(const char *argument);

// One scan: rebuild, count, print the answering servers to standard output.
void VudeZuze();
// Writes text to standard output with every byte below 0x20 other than tab,
// 0x7F, the C1 controls 0x80..0x9F and their UTF-8 forms (0xC2 0x80..0x9F)
// shown as '?', followed by a line feed.
void printscanline(const char *text);

// Sets SDL's dummy video and audio drivers unless the environment names some.
void useheadlessdrivers();

// The whole program: options, start-up, the scan loop; returns the exit code.
int scannermain(int argc, char **argv);

#endif
