// The value-producing builtins (text joining, lists, integer arithmetic and
// comparison, random numbers, text comparison, positional formatting) and the
// registration of every identifier of the script component.
//
// Integer arithmetic wraps in 32 bits and is computed in unsigned or 64-bit
// arithmetic, so no script can make C++ overflow or trap:
//   (div a 0) = 0 and (mod a 0) = 0;
//   (div -2147483648 -1) = -2147483648 (the 32-bit wrap of 2147483648) and
//   (mod -2147483648 -1) = 0.
#include "engine/script/commandinternal.h"
#include "console.h"

#include <climits>
#include <cstdio>

void returnint(int n)
{
    // written straight into the result (room for writedecimal's 16)
    char *text = new(std::nothrow) char[16];
    if(!text) outofmemory();
    writedecimal(text, n);
    delete[] commandresult;
    commandresult = text;
}

void returntext(const char *text)
{
    delete[] commandresult;
    commandresult = ownedcopy(text, strlen(text));
}

static void concat(const char *text) { returntext(text); }
static void result(const char *text) { returntext(text); }

static void concatword(char **words, int *count)
{
    size_t length = 0;
    for(int i = 0; i < *count; i++) length += strlen(words[i]);
    if(!scripttextfits(length)) return;
    char *text = new(std::nothrow) char[length + 1];
    if(!text) outofmemory();
    char *p = text;
    for(int i = 0; i < *count; i++)
    {
        size_t n = strlen(words[i]);
        memcpy(p, words[i], n);
        p += n;
    }
    *p = '\0';
    delete[] commandresult;
    commandresult = text;
}

// format pattern args...: "%1".."%9" become the arguments (nothing for a
// missing one), "%c" any other character c, a final lone '%' is dropped.
static void format(char **words, int *count)
{
    const char *pattern = *count > 0 ? words[0] : "";
    growarray<char> text;
    for(const char *p = pattern; *p; p++)
    {
        if(*p != '%')
        {
            text.add(*p);
        }
        else
        {
            char c = *++p;
            if(!c) break;
            if(c >= '1' && c <= '9')
            {
                int k = c - '0';
                if(k < *count) for(const char *a = words[k]; *a; a++) text.add(*a);
            }
            else text.add(c);
        }
        if(!scripttextfits(size_t(text.length()))) return;
    }
    text.add('\0');
    delete[] commandresult;
    commandresult = newstring(text.data());
}

// Lists: elements separated by runs of newline, tab and blank; an element
// starting with '"' runs to the next '"' (which it includes) or newline.
static const char *listseparators = "\n\t ";

static const char *skipseparators(const char *p)
{
    return p + strspn(p, listseparators);
}

// The element at p: its value's start and length (quotes removed) and the
// position after it.
static const char *listelement(const char *p, const char *&start, size_t &length)
{
    if(*p == '"')
    {
        start = ++p;
        p += strcspn(p, "\"\n");
        length = size_t(p - start);
        if(*p == '"') p++;
        return p;
    }
    start = p;
    p += strcspn(p, listseparators);
    length = size_t(p - start);
    return p;
}

static void listlen(const char *list)
{
    int count = 0;
    const char *start;
    size_t length;
    for(const char *p = skipseparators(list); *p; count++) p = skipseparators(listelement(p, start, length));
    returnint(count);
}

static void at(const char *list, int *index)
{
    const char *start, *p = skipseparators(list);
    size_t length;
    for(int i = 0; i < *index && *p; i++) p = skipseparators(listelement(p, start, length));
    if(!*p)
    {
        returntext("");
        return;
    }
    listelement(p, start, length);
    delete[] commandresult;
    commandresult = newstring(start, length);
}

static int wrapped(unsigned int value)
{
    // unsigned to int keeps the two's-complement bits (defined since C++20,
    // and what every compiler does before it)
    return int(value);
}

static void add(int *a, int *b) { returnint(wrapped(unsigned(*a) + unsigned(*b))); }
static void multiply(int *a, int *b) { returnint(wrapped(unsigned(*a) * unsigned(*b))); }
static void subtract(int *a, int *b) { returnint(wrapped(unsigned(*a) - unsigned(*b))); }

static void divide(int *a, int *b)
{
    if(*b == 0) returnint(0);
    else returnint(wrapped(unsigned(static_cast<long long>(*a) / *b)));
}

static void modulo(int *a, int *b)
{
    if(*b == 0) returnint(0);
    else returnint(int(static_cast<long long>(*a) % *b));
}

static void equal(int *a, int *b) { returnint(*a == *b ? 1 : 0); }
static void less(int *a, int *b) { returnint(*a < *b ? 1 : 0); }
static void greater(int *a, int *b) { returnint(*a > *b ? 1 : 0); }

static void rnd(int *n) { returnint(*n > 0 ? randombelow(*n) : 0); }

static void textequal(const char *a, const char *b) { returnint(strcmp(a, b) == 0 ? 1 : 0); }

// Script identifiers of this component, in registration order. "complete"
// and "writecfg" are registered by the command line and configuration file
// next to their code; "sleep" by the engine's main file.
void registerscriptidentifiers()
{
    registercommand("alias", alias, "ss");
    numargs = registervariable("numargs", 0, 0, 25, &numargs, nullptr, false);
    registercommandobject<cmd_if>("if", "sss");
    registercommandobject<cmd_loop>("loop", "sss");
    registercommandobject<cmd_while>("while", "ss");
    registercommand("onrelease", onrelease, "Ds");
    registercommand("exec", exec, "s");
    registercommand("concat", concat, "C");
    registercommand("result", result, "s");
    registercommand("concatword", concatword, "V");
    registercommand("format", format, "V");
    registercommand("at", at, "si");
    registercommand("listlen", listlen, "s");
    registercommand("getalias", getalias, "s");
    registercommand("+", add, "ii");
    registercommand("*", multiply, "ii");
    registercommand("-", subtract, "ii");
    registercommand("div", divide, "ii");
    registercommand("mod", modulo, "ii");
    registercommand("=", equal, "ii");
    registercommand("<", less, "ii");
    registercommand(">", greater, "ii");
    registercommand("rnd", rnd, "i");
    registercommand("strcmp", textequal, "ss");
    registercommandobject<cmd_echo>("echo", "C");
}

[[maybe_unused]] static const bool registered = (registerscriptidentifiers(), true);
