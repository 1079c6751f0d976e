// The script parser: words, quoted strings, bracketed blocks, comments and
// the $ and @ substitutions, read in place through a forward-moving cursor;
// and the conversion of words to numbers.
//
//   statement  -> word { word } ( ';' | '\n' | end )      at most 25 words
//   word       -> '"' chars ( '"' | before '\r' '\n' end )
//               | '(' block ')'     evaluated as a script, its result
//               | '[' block ']'     the text, @ substitutions applied
//               | bare              up to ';' blank '\r' '\n' "//" end
//   comment    -> "//" up to the line feed
#include "engine/script/commandinternal.h"
#include "console.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------

static bool isblankspace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static int digitvalue(char c)
{
    if(c >= '0' && c <= '9') return c - '0';
    if(c >= 'a' && c <= 'f') return c - 'a' + 10;
    if(c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// Accumulates digits of the base in 64 bits, saturating well above the
// int32 range so the final clamp gives the nearest limit.
static int convertdigits(const char *p, int base, bool negative)
{
    const long long ceiling = 1LL << 40;
    long long value = 0;
    if(base == 10)
    {
        // 18 digits cannot overflow; only longer numbers need the ceiling
        int taken = 0;
        for(unsigned int digit; taken < 18 && (digit = unsigned(*p) - '0') < 10; p++, taken++) value = value * 10 + digit;
        if(value > ceiling) value = ceiling;
        for(unsigned int digit; (digit = unsigned(*p) - '0') < 10; p++)
        {
            value = value * 10 + digit;
            if(value > ceiling) value = ceiling;
        }
    }
    else
    {
        for(int digit; (digit = digitvalue(*p)) < base; p++)
        {
            value = value * base + digit;
            if(value > ceiling) value = ceiling;
        }
    }
    if(negative) value = -value;
    if(value > INT_MAX) return INT_MAX;
    if(value < INT_MIN) return INT_MIN;
    return int(value);
}

int scriptinteger(const char *text)
{
    // most words are short plain decimal numbers: up to 9 digits, then the end
    unsigned int digit = unsigned(text[0]) - '0';
    if(digit - 1 < 9)
    {
        unsigned int value = digit;
        for(int i = 1; i < 10; i++)
        {
            digit = unsigned(text[i]) - '0';
            if(digit >= 10) return text[i] ? convertdigits(text, 10, false) : int(value);
            value = value * 10 + digit;
        }
    }
    const char *p = text;
    while(isblankspace(*p)) p++;
    bool negative = false;
    if(*p == '+' || *p == '-') negative = *p++ == '-';
    if(p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digitvalue(p[2]) < 16) return convertdigits(p + 2, 16, negative);
    if(p[0] == '0') return convertdigits(p, 8, negative);
    return convertdigits(p, 10, negative);
}

int decimalinteger(const char *text)
{
    const char *p = text;
    while(isblankspace(*p)) p++;
    bool negative = false;
    if(*p == '+' || *p == '-') negative = *p++ == '-';
    return convertdigits(p, 10, negative);
}

// Decimal only: leading blanks, an optional sign, digits with at most one
// '.', then an exponent ('e' or 'E', optional sign, digits) when digits
// follow it; the number ends at the first character that does not fit. The
// library's own reading would also take "nan", "inf" and hexadecimal
// floats, which would carry values no box or shader parameter can hold.
// A value beyond the float range gives the nearest finite limit.
float scriptfloat(const char *text)
{
    const char *p = text;
    while(isblankspace(*p)) p++;
    const char *start = p;
    if(*p == '+' || *p == '-') p++;
    bool digits = false;
    while(*p >= '0' && *p <= '9') { p++; digits = true; }
    if(*p == '.')
    {
        p++;
        while(*p >= '0' && *p <= '9') { p++; digits = true; }
    }
    if(!digits) return 0;
    if(*p == 'e' || *p == 'E')
    {
        const char *e = p + 1;
        if(*e == '+' || *e == '-') e++;
        if(*e >= '0' && *e <= '9')
        {
            while(*e >= '0' && *e <= '9') e++;
            p = e;
        }
    }
    std::string number(start, size_t(p - start));
    float value = strtof(number.c_str(), nullptr);
    if(std::isinf(value)) return value < 0 ? -FLT_MAX : FLT_MAX;
    return value;
}

// ---------------------------------------------------------------------------
// Bracket buffers
// ---------------------------------------------------------------------------

// One text buffer per bracket depth (index depth - 1), made the first time
// that depth is reached and kept; empty whenever no block of its depth is
// being read. The list may grow (and move its buffers) during a nested read,
// so each level reaches its own buffer by index only.
static growarray<growarray<char>> &bracketbuffers()
{
    static growarray<growarray<char>> buffers;
    return buffers;
}

static int bracketdepth = 0;

static growarray<char> &levelbuffer(int depth)
{
    return bracketbuffers()[depth - 1];
}

// Appends to a level's buffer; false when the text limit is passed. The
// caller holds the buffer only until its next nested read (see above).
static inline bool appendchar(growarray<char> &buffer, char c)
{
    buffer.add(c);
    return scripttextlimit <= 0 || scripttextfits(size_t(buffer.length()));
}

// Characters a block reader must look at: the terminator, a carriage return,
// an at-sign, a quote, a slash (blockspecial), and the brackets of each kind.
enum { blockspecial = 1, blockparen = 2, blocksquare = 4 };

struct blockcharclasses
{
    unsigned char classes[256];
    constexpr blockcharclasses() : classes()
    {
        for(unsigned char c : {'\0', '\r', '@', '"', '/'}) classes[c] = blockspecial;
        classes[(unsigned char)'('] = classes[(unsigned char)')'] = blockparen;
        classes[(unsigned char)'['] = classes[(unsigned char)']'] = blocksquare;
    }
};
static constexpr blockcharclasses blockchars;

// A character that a block of that kind (the mask of blockspecial and its own
// bracket class) copies as it is.
static inline bool isplainblockchar(char c, unsigned char mask)
{
    return !(blockchars.classes[(unsigned char)c] & mask);
}

static bool appendtext(growarray<char> &buffer, const char *text)
{
    for(; *text; text++) if(!appendchar(buffer, *text)) return false;
    return true;
}

static bool isnamechar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// At-sign run inside a '[' block at nesting level `nesting`, the cursor just
// past its first '@'. A run shorter than the level is kept for the inner
// block's own reading; otherwise it expands to a parenthesised block's value
// or to the text of the alias named by the letters, digits and '_' after it.
static bool substituteat(const char *&cursor, int nesting, int depth)
{
    int count = 1;
    while(*cursor == '@')
    {
        count++;
        cursor++;
    }
    if(count < nesting)
    {
        for(int i = 0; i < count; i++) if(!appendchar(levelbuffer(depth), '@')) return false;
        return true;
    }
    if(*cursor == '(')
    {
        char *value = parsebracketed(cursor, ')');
        if(!value) return !scriptabandoned();
        bool fits = appendtext(levelbuffer(depth), value);
        delete[] value;
        return fits;
    }
    const char *start = cursor;
    while(isnamechar(*cursor)) cursor++;
    size_t length = size_t(cursor - start);
    // short names are looked up from a local copy
    char local[64];
    char *name = local;
    if(length < sizeof(local))
    {
        memcpy(local, start, length);
        local[length] = '\0';
    }
    else name = ownedcopy(start, length);
    tident<void> *id = findident(name);
    if(name != local) delete[] name;
    if(id && id->kind == IDENT_ALIAS && id->action) return appendtext(levelbuffer(depth), id->action);
    return true;
}

// Gives up a block: empties its buffer and leaves its depth.
static int dropblock(int depth)
{
    levelbuffer(depth).shrink(0);
    bracketdepth--;
    return 0;
}

// Reads one block from the opening character at the cursor into the buffer
// of a new depth, without its final closing character. Gives the depth, whose
// buffer the caller uses and then empties with finishblock; 0 when the text
// ended first or the run is being abandoned (depth already left).
static int gatherblock(const char *&cursor, char closing)
{
    bracketdepth++;
    const int depth = bracketdepth;
    while(bracketbuffers().length() < depth) bracketbuffers().add();
    growarray<char> *buffer = &levelbuffer(depth);
    const char opening = *cursor++;
    const unsigned char mask = blockspecial | (opening == '(' ? blockparen : blocksquare);
    int nesting = 1;
    while(nesting > 0)
    {
        if(isplainblockchar(*cursor, mask))
        {
            // a run of ordinary characters goes in at once
            while(isplainblockchar(*cursor, mask)) buffer->add(*cursor++);
            if(scripttextlimit > 0 && !scripttextfits(size_t(buffer->length()))) return dropblock(depth);
            continue;
        }
        char c = *cursor;
        if(!c)
        {
            printconsole("missing \"%c\"", closing);
            return dropblock(depth);
        }
        cursor++;
        if(c == '\r') continue;
        if(c == '@' && opening == '[')
        {
            if(!substituteat(cursor, nesting, depth)) return dropblock(depth);
            // a nested read may have moved the list of buffers
            buffer = &levelbuffer(depth);
            continue;
        }
        if(c == '"')
        {
            if(!appendchar(*buffer, c)) return dropblock(depth);
            while(*cursor && *cursor != '"' && *cursor != '\r' && *cursor != '\n')
            {
                if(!appendchar(*buffer, *cursor++)) return dropblock(depth);
            }
            if(*cursor == '"' && !appendchar(*buffer, *cursor++)) return dropblock(depth);
            continue;
        }
        if(c == '/' && *cursor == '/')
        {
            cursor += strcspn(cursor, "\n");
            continue;
        }
        if(c == opening) nesting++;
        else if(c == closing) nesting--;
        if(!appendchar(*buffer, c)) return dropblock(depth);
    }
    buffer->pop();
    return depth;
}

// Runs a gathered '(' block: the script's result, or null when it gives none.
// The buffer of this depth stays untouched while its script runs: blocks read
// by that script use deeper buffers.
static char *runblock(int depth)
{
    growarray<char> &buffer = levelbuffer(depth);
    buffer.add('\0');
    return executescript(buffer.data(), true);
}

static void finishblock(int depth)
{
    levelbuffer(depth).shrink(0);
    bracketdepth--;
}

char *parsebracketed(const char *&cursor, char closing)
{
    const bool evaluated = *cursor == '(';
    int depth = gatherblock(cursor, closing);
    if(!depth) return nullptr;
    char *value;
    if(evaluated)
    {
        value = runblock(depth);
        if(!value) value = ownedcopy("", 0);
    }
    else value = ownedcopy(levelbuffer(depth).data(), size_t(levelbuffer(depth).length()));
    finishblock(depth);
    return value;
}

const char *dollarvalue(const char *name, char *number)
{
    tident<void> *id = findident(name);
    if(id && id->kind == IDENT_VARIABLE && id->storage) return formatdecimal(number, *id->storage);
    if(id && id->kind == IDENT_ALIAS && id->action) return id->action;
    return nullptr;
}

char *lookupdollar(char *word)
{
    char number[16];
    const char *value = dollarvalue(word + 1, number);
    if(!value)
    {
        printconsole("unknown alias lookup: %s", word + 1);
        return word;
    }
    delete[] word;
    return newstring(value);
}

static bool isspacing(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

bool readword(const char *&cursor, statementwords &words)
{
    for(;;)
    {
        while(isspacing(*cursor)) cursor++;
        if(cursor[0] == '/' && cursor[1] == '/')
        {
            cursor += strcspn(cursor, "\n");
            continue;
        }
        break;
    }
    if(*cursor == '"')
    {
        const char *start = ++cursor;
        cursor += strcspn(cursor, "\"\r\n");
        words.store(start, size_t(cursor - start));
        if(*cursor == '"') cursor++;
        return true;
    }
    if(*cursor == '(' || *cursor == '[')
    {
        const bool evaluated = *cursor == '(';
        int depth = gatherblock(cursor, evaluated ? ')' : ']');
        if(!depth) return false;
        if(evaluated)
        {
            char *value = runblock(depth);
            if(value) words.adopt(value);
            else words.store("", 0);
        }
        else words.store(levelbuffer(depth).data(), size_t(levelbuffer(depth).length()));
        finishblock(depth);
        return true;
    }
    const char *start = cursor;
    for(;;)
    {
        char c = *cursor;
        if(!c || c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n') break;
        if(c == '/' && cursor[1] == '/') break;
        cursor++;
    }
    if(cursor == start) return false;
    words.store(start, size_t(cursor - start));
    if(*start == '$')
    {
        // the stored copy gives the name its terminator
        char number[16];
        const char *name = words.words[words.count - 1] + 1;
        const char *value = dollarvalue(name, number);
        if(!value) printconsole("unknown alias lookup: %s", name);
        else
        {
            words.droplast();
            words.store(value, strlen(value));
        }
    }
    return true;
}

char *parseword(const char *&cursor)
{
    statementwords words;
    if(!readword(cursor, words)) return nullptr;
    return words.take(0);
}

// ---------------------------------------------------------------------------
// Statement words
// ---------------------------------------------------------------------------

char emptyword[1] = "";

// Every place holding emptyword, copied over a statement's places at once.
struct emptyplacelist
{
    char *places[maxstatementwords];
    constexpr emptyplacelist() : places()
    {
        for(char *&place : places) place = emptyword;
    }
};
static constexpr emptyplacelist emptyplaces;

statementwords::statementwords() : count(0), owned(0), areaused(0)
{
    memcpy(words, emptyplaces.places, sizeof(words));
}

void statementwords::adopt(char *text)
{
    owned |= 1u << count;
    words[count++] = text;
}

void statementwords::droplast()
{
    count--;
    char *word = words[count];
    if(owned & (1u << count))
    {
        owned &= ~(1u << count);
        delete[] word;
    }
    // a word of the area is always its newest text
    else areaused = size_t(word - area);
    words[count] = emptyword;
}

char *statementwords::take(int i)
{
    char *word = words[i];
    if(owned & (1u << i)) owned &= ~(1u << i);
    else word = ownedcopy(word, strlen(word));
    words[i] = emptyword;
    return word;
}

void statementwords::freeowned()
{
    for(int i = 0; i < count; i++) if(owned & (1u << i)) delete[] words[i];
    owned = 0;
}

// ---------------------------------------------------------------------------
// Parsed form of a text
// ---------------------------------------------------------------------------

// Parenthesised blocks nested deeper than this inside one parsed text are
// read by the plain reader at each run instead of being parsed ahead.
enum { maxparsednesting = 32 };

scriptprogram::~scriptprogram()
{
    for(programword &word : words) delete word.inner;
    for(char *text : texts) delete[] text;
    delete[] source;
}

// Follows gatherblock over one block from the opening character at the
// cursor, without running or looking up anything: gives the text a reader
// would gather when the block holds no at-sign run that substitutes
// (substitutes is set otherwise, and the text is then of no use). False when
// the text ends inside the block or inside a block an at-sign run reads.
static bool scanblock(const char *&cursor, std::string &gathered, bool &substitutes)
{
    const char opening = *cursor++;
    const char closing = opening == '(' ? ')' : ']';
    int nesting = 1;
    while(nesting > 0)
    {
        char c = *cursor;
        if(!c) return false;
        cursor++;
        if(c == '\r') continue;
        if(c == '@' && opening == '[')
        {
            int count = 1;
            for(; *cursor == '@'; cursor++) count++;
            if(count < nesting)
            {
                gathered.append(size_t(count), '@');
                continue;
            }
            substitutes = true;
            if(*cursor == '(')
            {
                std::string inner;
                bool innersubstitutes = false;
                if(!scanblock(cursor, inner, innersubstitutes)) return false;
            }
            else while(isnamechar(*cursor)) cursor++;
            continue;
        }
        if(c == '"')
        {
            gathered += c;
            while(*cursor && *cursor != '"' && *cursor != '\r' && *cursor != '\n') gathered += *cursor++;
            if(*cursor == '"') gathered += *cursor++;
            continue;
        }
        if(c == '/' && *cursor == '/')
        {
            cursor += strcspn(cursor, "\n");
            continue;
        }
        if(c == opening) nesting++;
        else if(c == closing) nesting--;
        gathered += c;
    }
    gathered.pop_back();
    return true;
}

static scriptprogram *compiletext(const char *text, int nesting);

// A terminated copy of the first length characters of text, owned by the
// program, with wordpadding zero characters after it.
static const char *programtext(scriptprogram &program, const char *text, size_t length)
{
    char *copy = new(std::nothrow) char[length + wordpadding]();
    if(!copy) outofmemory();
    memcpy(copy, text, length);
    program.texts.push_back(copy);
    return copy;
}

// Parses the next word at the cursor as readword reads it: 1 for a word, 0
// when the statement has no further word, -1 when a block does not end.
static int compileword(const char *&cursor, scriptprogram &program, int nesting)
{
    for(;;)
    {
        while(isspacing(*cursor)) cursor++;
        if(cursor[0] == '/' && cursor[1] == '/')
        {
            cursor += strcspn(cursor, "\n");
            continue;
        }
        break;
    }
    programword word = {programword::plain, nullptr, 0, 0, cursor, nullptr};
    if(*cursor == '"')
    {
        const char *start = ++cursor;
        cursor += strcspn(cursor, "\"\r\n");
        word.length = size_t(cursor - start);
        word.text = programtext(program, start, word.length);
        if(*cursor == '"') cursor++;
    }
    else if(*cursor == '(' || *cursor == '[')
    {
        const bool evaluated = *cursor == '(';
        std::string gathered;
        bool substitutes = false;
        if(!scanblock(cursor, gathered, substitutes)) return -1;
        word.gathered = gathered.size() + 1;
        if(substitutes) word.kind = programword::reread;
        else if(evaluated)
        {
            word.inner = nesting < maxparsednesting ? compiletext(gathered.c_str(), nesting + 1) : nullptr;
            word.kind = word.inner ? programword::block : programword::reread;
        }
        else
        {
            word.length = gathered.size();
            word.text = programtext(program, gathered.data(), word.length);
        }
    }
    else
    {
        const char *start = cursor;
        for(;;)
        {
            char c = *cursor;
            if(!c || c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n') break;
            if(c == '/' && cursor[1] == '/') break;
            cursor++;
        }
        if(cursor == start) return 0;
        word.length = size_t(cursor - start);
        word.text = programtext(program, start, word.length);
        if(*start == '$') word.kind = programword::dollar;
    }
    program.words.push_back(word);
    return 1;
}

static scriptprogram *compiletext(const char *text, int nesting)
{
    scriptprogram *program = new scriptprogram;
    program->source = newstring(text);
    const char *cursor = program->source;
    for(;;)
    {
        int count = 0;
        for(int read; count < maxstatementwords && (read = compileword(cursor, *program, nesting)) != 0; count++)
        {
            if(read < 0)
            {
                delete program;
                return nullptr;
            }
        }
        // a statement without words does nothing and is left out
        if(count > 0) program->statementends.push_back(program->words.size());
        while(*cursor && *cursor != ';' && *cursor != '\n') cursor++;
        if(!*cursor) break;
        cursor++;
    }
    return program;
}

scriptprogram *compilescript(const char *text)
{
    return compiletext(text, 0);
}
