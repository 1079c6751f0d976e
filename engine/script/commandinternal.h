// State shared by the script component's own source files (the identifier
// table, the parser, the interpreter and the builtins); nothing outside the
// script component includes this.
#ifndef MORVELT_COMMANDINTERNAL_H
#define MORVELT_COMMANDINTERNAL_H

#include "command.h"

#include <cstring>
#include <new>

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

// A new owned copy of the first length characters of text (which holds no
// terminator before them).
inline char *ownedcopy(const char *text, size_t length)
{
    char *copy = new(std::nothrow) char[length + 1];
    if(!copy) outofmemory();
    memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// The text every word place past a statement's last word holds.
extern char emptyword[1];

enum { statementareasize = 256 };   // bytes of word text a statement keeps without allocating

// The words of the statement being read and run. Most word texts sit in the
// fixed area of the running level; a word too long for what is left of it,
// and the value of a parenthesised block (already an owned text), are heap
// texts that release() frees. Places past the last word hold emptyword.
struct statementwords
{
    char *words[maxstatementwords];
    int count;
    unsigned int owned;      // bit i: words[i] is a heap text of this statement
    size_t areaused;
    char area[statementareasize];

    statementwords();
    statementwords(const statementwords &) = delete;
    statementwords &operator=(const statementwords &) = delete;
    ~statementwords() { release(); }

    // Appends a word holding a copy of the first length characters of text.
    void store(const char *text, size_t length);
    // Appends an owned heap text as a word.
    void adopt(char *text);
    // Drops the last word.
    void droplast();
    // Word i as an owned text (handed over, or a copy); its place becomes empty.
    char *take(int i);
    // Frees the heap words and empties every place.
    void release();
};

// Reads the next word of the statement at the cursor into the words; false
// when the statement has no further word (parseword without the copy).
bool readword(const char *&cursor, statementwords &words);

// Defines the alias with a copy of the text, as setalias does with a new
// text; an alias whose text is not running and is at least as long keeps its
// buffer and takes the copy in place (a loop counter redefined per pass).
void setaliascopy(const char *name, const char *text, size_t length);

// Incremented whenever the table is emptied, so that code holding a record
// across a nested run can tell that the record is gone.
extern unsigned int identgeneration;

// The slot of that name, or null.
identslot *findidentslot(const char *name);

#endif
