// State shared by the script component's own source files (the identifier
// table, the parser, the interpreter and the builtins); nothing outside the
// script component includes this.
#ifndef MORVELT_COMMANDINTERNAL_H
#define MORVELT_COMMANDINTERNAL_H

#include "command.h"

// Runs a text that stays alive and unchanged for the whole run (a statement's
// own word, a bracket buffer, an alias text kept alive by tident::executing,
// a file buffer). evaluatescript copies first and then calls this.
char *executescript(const char *text, bool keydown);
// The same, giving the integer conversion of the result (0 for none).
int runstablescript(const char *text);

// Counts one statement or loop pass against scriptsteplimit; false (after
// abandoning the run) when the limit is reached or the run is being abandoned.
bool countscriptstep();
// False (after abandoning the run) when a built text of that length exceeds
// scripttextlimit.
bool scripttextfits(size_t length);
// Abandons every level of the running script; prints the message once.
void abandonscript(const char *message, int limit);

// Writes n in decimal ("%d") into buffer (room for 12 characters) and
// returns buffer; the loop and arithmetic commands format a number per pass.
inline char *formatdecimal(char *buffer, int n)
{
    char digits[12];
    int count = 0;
    unsigned int magnitude = n < 0 ? 0u - unsigned(n) : unsigned(n);
    do
    {
        digits[count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while(magnitude);
    char *p = buffer;
    if(n < 0) *p++ = '-';
    while(count > 0) *p++ = digits[--count];
    *p = '\0';
    return buffer;
}

// Incremented whenever the table is emptied, so that code holding a record
// across a nested run can tell that the record is gone.
extern unsigned int identgeneration;

// The slot of that name, or null.
identslot *findidentslot(const char *name);

#endif
