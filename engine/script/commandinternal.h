// State shared by the script component's own source files (the identifier
// table, the parser, the interpreter and the builtins); nothing outside the
// script component includes this.
#ifndef MORVELT_COMMANDINTERNAL_H
#define MORVELT_COMMANDINTERNAL_H

#include "command.h"

#include <cstring>
#include <new>
#include <vector>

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

// Writes n in decimal ("%d") into buffer, which has room for 16 characters
// (the copy out is one fixed-size move; what follows the terminator is of no
// meaning), and gives the number of characters before the terminator. The
// loop and arithmetic commands format a number per pass.
inline size_t writedecimal(char *buffer, int n)
{
    static const char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char digits[32] = {};
    char *end = digits + 16;
    char *p = end;
    unsigned int magnitude = n < 0 ? 0u - unsigned(n) : unsigned(n);
    while(magnitude >= 100)
    {
        unsigned int pair = (magnitude % 100) * 2;
        magnitude /= 100;
        *--p = pairs[pair + 1];
        *--p = pairs[pair];
    }
    if(magnitude >= 10)
    {
        *--p = pairs[magnitude * 2 + 1];
        *--p = pairs[magnitude * 2];
    }
    else *--p = char('0' + magnitude);
    if(n < 0) *--p = '-';
    memcpy(buffer, p, 16);
    return size_t(end - p);
}

// The same, giving buffer.
inline char *formatdecimal(char *buffer, int n)
{
    writedecimal(buffer, n);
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

enum
{
    statementareasize = 256,   // bytes of word text a statement keeps without allocating
    wordpadding = 16           // see statementwords::storepadded
};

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
    void store(const char *text, size_t length)
    {
        if(length < statementareasize - areaused)
        {
            char *word = area + areaused;
            // most words are a few characters long
            if(length < 16) for(size_t i = 0; i < length; i++) word[i] = text[i];
            else memcpy(word, text, length);
            word[length] = '\0';
            areaused += length + 1;
            words[count++] = word;
        }
        else adopt(ownedcopy(text, length));
    }
    // The same for a text whose storage runs at least wordpadding characters
    // from its start (the padded copies of a parsed text): a short word then
    // goes in with one fixed-size copy.
    void storepadded(const char *text, size_t length)
    {
        if(length < wordpadding && areaused + wordpadding <= statementareasize)
        {
            char *word = area + areaused;
            memcpy(word, text, wordpadding);
            word[length] = '\0';
            areaused += length + 1;
            words[count++] = word;
        }
        else store(text, length);
    }
    // Appends an owned heap text as a word.
    void adopt(char *text);
    // Drops the last word.
    void droplast();
    // Word i as an owned text (handed over, or a copy); its place becomes empty.
    char *take(int i);
    // Frees the heap words and empties every place.
    void release()
    {
        if(owned) freeowned();
        for(int i = 0; i < count; i++) words[i] = emptyword;
        count = 0;
        areaused = 0;
    }
    void freeowned();
};

// Reads the next word of the statement at the cursor into the words; false
// when the statement has no further word (parseword without the copy).
bool readword(const char *&cursor, statementwords &words);

// The value of a dollar word's name: a variable's value in decimal (written
// into number, room for 16 characters) or an alias's text; null for any
// other name.
const char *dollarvalue(const char *name, char *number);

// A text parsed once into its statements and words, for a text that runs
// many times unchanged (the body of a loop, the condition and body of a
// while). Only the cutting into statements and words is kept: every value
// (a dollar word, a parenthesised block, a block with at-sign substitutions)
// is still read afresh at each run, and every statement still looks its
// command up when it runs, so a run gives what reading the text would.
struct scriptprogram;

struct programword
{
    enum wordkind : unsigned char
    {
        plain,    // a bare or quoted word, or a '[' block without substitutions
        dollar,   // a bare word beginning with '$': looked up when read
        block,    // a '(' block: its own parsed form, run when read
        reread    // anything else: read by the plain reader from source
    };
    wordkind kind;
    // plain: its text (padded, see statementwords::storepadded); dollar: the
    // word itself, terminated
    const char *text;
    size_t length;        // of text
    // For a block of either kind the characters its reader gathers (the
    // closing one included), for the text limit; 0 for other words.
    size_t gathered;
    const char *source;   // where the word starts in the program's copy of the text
    scriptprogram *inner; // block: the block's parsed form
};

struct scriptprogram
{
    char *source;                          // owned copy of the text
    int users;                             // holders of a shared program (see parsedalias)
    std::vector<programword> words;
    std::vector<size_t> statementends;     // per statement, the index past its last word
    std::vector<char *> texts;             // owned texts that words point into

    scriptprogram() : source(nullptr), users(0) {}
    scriptprogram(const scriptprogram &) = delete;
    scriptprogram &operator=(const scriptprogram &) = delete;
    ~scriptprogram();
};

// The parsed form of the text, owned by the caller; null when the text holds
// a block that does not end before the text does (such a text runs through
// the plain reader, which reports it).
scriptprogram *compilescript(const char *text);
// Runs a program as executescript runs its text / gives the integer
// conversion of the result (0 for none).
char *runprogram(const scriptprogram &program, bool keydown);
int runprogramint(const scriptprogram &program);

// The parsed form of an alias text about to run, shared and held for the
// caller, who gives it back with releaseprogram; null when the text is to be
// read as it is (its first run from this place, a text the parsed form does
// not cover, or reuseparsedscripts off). Forms are kept for the most recent
// texts, each checked against the text's current content at every use, so a
// text rewritten in place or a new text at the same address is parsed anew.
scriptprogram *parsedalias(const char *text);
void releaseprogram(scriptprogram *program);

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
