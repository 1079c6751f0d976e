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
#include "commandinternal.h"
#include "console.h"

#include <climits>
#include <cstdio>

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
    for(; digitvalue(*p) < base; p++)
    {
        value = value * base + digitvalue(*p);
        if(value > ceiling) value = ceiling;
    }
    if(negative) value = -value;
    if(value > INT_MAX) return INT_MAX;
    if(value < INT_MIN) return INT_MIN;
    return int(value);
}

int scriptinteger(const char *text)
{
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

float scriptfloat(const char *text)
{
    return strtof(text, nullptr);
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

// Appends to the level's buffer; false when the text limit is passed.
static bool appendchar(int depth, char c)
{
    growarray<char> &buffer = levelbuffer(depth);
    buffer.add(c);
    return scripttextlimit <= 0 || scripttextfits(size_t(buffer.length()));
}

static bool appendtext(int depth, const char *text)
{
    for(; *text; text++) if(!appendchar(depth, *text)) return false;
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
        for(int i = 0; i < count; i++) if(!appendchar(depth, '@')) return false;
        return true;
    }
    if(*cursor == '(')
    {
        char *value = parsebracketed(cursor, ')');
        if(!value) return !scriptabandoned();
        bool fits = appendtext(depth, value);
        delete[] value;
        return fits;
    }
    const char *start = cursor;
    while(isnamechar(*cursor)) cursor++;
    char *name = newstring(start, size_t(cursor - start));
    tident<void> *id = findident(name);
    delete[] name;
    if(id && id->kind == IDENT_ALIAS && id->action) return appendtext(depth, id->action);
    return true;
}

// Gives up a block: empties its buffer and leaves its depth.
static char *dropblock(int depth)
{
    levelbuffer(depth).shrink(0);
    bracketdepth--;
    return nullptr;
}

char *parsebracketed(const char *&cursor, char closing)
{
    bracketdepth++;
    const int depth = bracketdepth;
    while(bracketbuffers().length() < depth) bracketbuffers().add();
    const char opening = *cursor++;
    int nesting = 1;
    while(nesting > 0)
    {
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
            continue;
        }
        if(c == '"')
        {
            if(!appendchar(depth, c)) return dropblock(depth);
            while(*cursor && *cursor != '"' && *cursor != '\r' && *cursor != '\n')
            {
                if(!appendchar(depth, *cursor++)) return dropblock(depth);
            }
            if(*cursor == '"' && !appendchar(depth, *cursor++)) return dropblock(depth);
            continue;
        }
        if(c == '/' && *cursor == '/')
        {
            cursor += strcspn(cursor, "\n");
            continue;
        }
        if(c == opening) nesting++;
        else if(c == closing) nesting--;
        if(!appendchar(depth, c)) return dropblock(depth);
    }
    levelbuffer(depth).pop();
    char *value;
    if(opening == '(')
    {
        levelbuffer(depth).add('\0');
        // the buffer of this depth stays untouched while its script runs:
        // blocks read by that script use deeper buffers
        value = executescript(levelbuffer(depth).data(), true);
        if(!value) value = newstring("");
    }
    else value = newstring(levelbuffer(depth).data(), size_t(levelbuffer(depth).length()));
    levelbuffer(depth).shrink(0);
    bracketdepth--;
    return value;
}

char *lookupdollar(char *word)
{
    tident<void> *id = findident(word + 1);
    if(id && id->kind == IDENT_VARIABLE && id->storage)
    {
        char number[16];
        delete[] word;
        return newstring(formatdecimal(number, *id->storage));
    }
    if(id && id->kind == IDENT_ALIAS && id->action)
    {
        delete[] word;
        return newstring(id->action);
    }
    printconsole("unknown alias lookup: %s", word + 1);
    return word;
}

static bool isspacing(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

char *parseword(const char *&cursor)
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
        char *word = newstring(start, size_t(cursor - start));
        if(*cursor == '"') cursor++;
        return word;
    }
    if(*cursor == '(') return parsebracketed(cursor, ')');
    if(*cursor == '[') return parsebracketed(cursor, ']');
    const char *start = cursor;
    for(;;)
    {
        char c = *cursor;
        if(!c || c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n') break;
        if(c == '/' && cursor[1] == '/') break;
        cursor++;
    }
    if(cursor == start) return nullptr;
    char *word = newstring(start, size_t(cursor - start));
    if(word[0] == '$') return lookupdollar(word);
    return word;
}
