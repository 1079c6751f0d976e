// The interpreter: runs a script statement by statement, assigning and
// showing variables, calling builtin commands with arguments built from their
// signatures, running command objects and aliases; the entry points
// evaluatescript, runscript and execscriptfile; the commands "exec", "alias",
// "getalias" and "onrelease".
#include "engine/script/commandinternal.h"
#include "console.h"

#include <cstdint>
#include <cstdio>

int scriptsteplimit = 0;
int scripttextlimit = 0;

// Nesting of script runs; every recursion of the interpreter (alias calls,
// parenthesised blocks, control-flow blocks, exec) passes through
// executescript, so this one count bounds the stack.
static int scriptdepth = 0;
static bool abandoning = false;
static int stepsused = 0;

bool scriptabandoned()
{
    return abandoning;
}

void abandonscript(const char *message, int limit)
{
    if(abandoning) return;
    if(scriptdepth > 0) abandoning = true;
    if(message) printconsole(message, limit);
}

bool countscriptstep()
{
    if(abandoning) return false;
    if(scriptsteplimit > 0 && ++stepsused > scriptsteplimit)
    {
        abandonscript("script abandoned: more than %d steps", scriptsteplimit);
        return false;
    }
    return true;
}

bool scripttextfits(size_t length)
{
    if(scripttextlimit > 0 && length > size_t(scripttextlimit))
    {
        abandonscript("script abandoned: text longer than %d characters", scripttextlimit);
        return false;
    }
    return true;
}

enum { joinlocalsize = 256 };   // joined argument texts up to this size are built on the stack

// The argument words joined by single blanks, in local (room for
// joinlocalsize characters) when they fit there, else in a new text that the
// caller releases; null when the text limit is passed.
static char *joinwords(char **words, int count, char *local)
{
    size_t length = 0;
    for(int i = 0; i < count; i++) length += strlen(words[i]) + (i > 0 ? 1 : 0);
    if(!scripttextfits(length)) return nullptr;
    char *text = local;
    if(length >= joinlocalsize)
    {
        text = new(std::nothrow) char[length + 1];
        if(!text) outofmemory();
    }
    char *p = text;
    for(int i = 0; i < count; i++)
    {
        if(i > 0) *p++ = ' ';
        size_t n = strlen(words[i]);
        memcpy(p, words[i], n);
        p += n;
    }
    *p = '\0';
    return text;
}

static char *takecommandresult()
{
    char *result = commandresult;
    commandresult = nullptr;
    return result;
}

static void runvariable(tident<void> &id, const char *name, char **words, int count, bool keydown)
{
    if(!keydown) return;
    if(count < 2 || !words[1][0])
    {
        printconsole("%s = %d", name, *id.storage);
        return;
    }
    if(overridemode)
    {
        if(id.persist)
        {
            printconsole("cannot override persistent var %s", id.name);
            return;
        }
        if(id.savedval == notoverridden) id.savedval = *id.storage;
    }
    else id.savedval = notoverridden;
    int value = scriptinteger(words[1]);
    if(value < id.minval || value > id.maxval)
    {
        printconsole("valid range for %s is %d..%d", name, id.minval, id.maxval);
        value = value < id.minval ? id.minval : id.maxval;
    }
    *id.storage = value;
    if(id.handler) id.handler();
}

static bool issignatureletter(char c)
{
    return c == 's' || c == 'i' || c == 'f' || c == 'D' || c == 'V' || c == 'C';
}

// Builds the slots of a builtin command from its signature letters and calls
// its function (on key release only when the signature begins with 'D').
static char *runcommand(tident<void> &id, char **words, int count, bool keydown)
{
    void *slots[maxcommandslots];
    int integers[maxcommandslots];
    float floats[maxcommandslots];
    int numwords = count - 1;
    int keyflag = keydown ? 1 : 0;
    char joinedlocal[joinlocalsize];
    char *joined = nullptr;
    int used = 0, next = 1;
    const char *signature = id.signature ? id.signature : "";
    for(const char *letter = signature; *letter; letter++)
    {
        if(!issignatureletter(*letter)) fatalerror("builtin declared with illegal type", "");
        int need = *letter == 'V' ? 2 : 1;
        if(used + need > maxcommandslots)
        {
            // counted on past the limit only to report it at the call
            used += need;
            continue;
        }
        switch(*letter)
        {
        case 's': slots[used++] = words[next++]; break;
        case 'i':
            integers[used] = scriptinteger(words[next++]);
            slots[used] = &integers[used];
            used++;
            break;
        case 'f':
            floats[used] = scriptfloat(words[next++]);
            slots[used] = &floats[used];
            used++;
            break;
        case 'D': slots[used++] = &keyflag; break;
        case 'V':
            slots[used++] = words + 1;
            slots[used++] = &numwords;
            break;
        case 'C':
            if(!joined) joined = joinwords(words + 1, numwords, joinedlocal);
            if(!joined)
            {
                delete[] takecommandresult();
                return nullptr;
            }
            slots[used++] = joined;
            break;
        default: fatalerror("builtin declared with illegal type", "");
        }
    }
    if(keydown || signature[0] == 'D')
    {
        if(used > maxcommandslots) fatalerror("builtin declared with too many args (use V?)", "");
        if(used != id.handlerslots) fatalerror("builtin declared with a signature that does not match its function: ", id.name);
        id.invoker(id.handler, slots);
    }
    if(joined != joinedlocal) delete[] joined;
    return takecommandresult();
}

static char *runcommandobject(tident<void> &id, char **words, int count, bool keydown)
{
    identargs args;
    args.words = words + 1;
    args.numwords = count - 1;
    args.text = nullptr;
    args.keydown = keydown ? 1 : 0;
    const char first = id.signature ? id.signature[0] : '\0';
    if(first == 'C')
    {
        if(keydown)
        {
            char joinedlocal[joinlocalsize];
            char *joined = joinwords(words + 1, count - 1, joinedlocal);
            if(joined)
            {
                args.text = joined;
                id.run(args);
                if(joined != joinedlocal) delete[] joined;
            }
        }
    }
    else if(first == 'D' || keydown) id.run(args);
    return takecommandresult();
}

// Runs an alias with its arguments bound to arg1, arg2, ...; the words are
// handed over to those aliases. The running text is kept alive through
// tident::executing, so the alias may redefine itself while it runs.
static char *runalias(identslot &slot, statementwords &words, bool keydown)
{
    const int count = words.count;
    for(int i = 1; i < count; i++)
    {
        char argname[20] = "arg";
        formatdecimal(argname + 3, i);
        setalias(argname, words.take(i));
    }
    numargs = count - 1;
    const unsigned int generation = identgeneration;
    tident<void> *id = slot.record;
    bool oldoverride = overridemode;
    if(id->savedval != notoverridden) overridemode = true;
    char *outerexecuting = id->executing;
    char *text = id->action;
    id->executing = text;
    scriptprogram *program = parsedalias(text);
    char *result = program ? runprogram(*program, keydown) : executescript(text, keydown);
    releaseprogram(program);
    delete[] takecommandresult();
    overridemode = oldoverride;
    // the record may have been replaced by a registration, or the whole table
    // emptied, while the text ran: then the text is left alone
    id = slot.record;
    if(generation != identgeneration || !id || id->kind != IDENT_ALIAS) return result;
    if(text != id->action && text != outerexecuting) delete[] text;
    id->executing = outerexecuting;
    return result;
}

// Runs one statement (at least one word); gives its result.
static char *runstatement(statementwords &statement, const char *name, bool keydown)
{
    char **words = statement.words;
    const int count = statement.count;
    if(count >= 2 && words[1][0] == '=' && !words[1][1])
    {
        if(keydown) setalias(name, count >= 3 ? statement.take(2) : ownedcopy("", 0));
        return nullptr;
    }
    identslot *slot = findidentslot(name);
    tident<void> *id = slot ? slot->record : nullptr;
    if(!id)
    {
        if(scriptinteger(name) == 0 && name[0] != '0') printconsole("unknown command: %s", name);
        delete[] takecommandresult();
        return ownedcopy(name, strlen(name));
    }
    switch(id->kind)
    {
    case IDENT_VARIABLE: runvariable(*id, name, words, count, keydown); return nullptr;
    case IDENT_COMMAND: return runcommand(*id, words, count, keydown);
    case IDENT_COMMANDOBJECT: return runcommandobject(*id, words, count, keydown);
    case IDENT_ALIAS: return runalias(*slot, statement, keydown);
    }
    return nullptr;
}

// The statement words of each nesting level, made the first time the level
// is reached and kept (empty between uses) for the life of the process, so a
// run does not set up its 25 places again.
static statementwords *levels[maxscriptdepth];

static statementwords &makelevelwords(int depth)
{
    statementwords *&level = levels[depth - 1];
    level = new(std::nothrow) statementwords();
    if(!level) outofmemory();
    return *level;
}

static inline statementwords &levelwords(int depth)
{
    statementwords *level = levels[depth - 1];
    return level ? *level : makelevelwords(depth);
}

// The interpreter loop over statements that read(statement) gives one at a
// time; read answers whether more statements follow. Shared by the plain
// reader of a text and by the parsed form of a text, so both run statements
// alike.
template <class Reader>
static char *runstatements(Reader read, bool keydown)
{
    if(scriptdepth == 0)
    {
        abandoning = false;
        stepsused = 0;
    }
    if(abandoning) return nullptr;
    if(scriptdepth >= maxscriptdepth)
    {
        abandonscript("script abandoned: nested more than %d deep", maxscriptdepth);
        return nullptr;
    }
    scriptdepth++;
    char *result = nullptr;
    statementwords &statement = levelwords(scriptdepth);
    for(bool more = true; more && !abandoning;)
    {
        more = read(statement);
        if(abandoning)
        {
            statement.release();
            break;
        }
        char *first = statement.words[0];
        const char *name = first[0] == '/' ? first + 1 : first;
        if(!name[0])
        {
            statement.release();
            continue;
        }
        delete[] result;
        result = nullptr;
        if(!countscriptstep())
        {
            statement.release();
            break;
        }
        result = runstatement(statement, name, keydown);
        statement.release();
    }
    scriptdepth--;
    if(abandoning)
    {
        delete[] result;
        result = nullptr;
    }
    if(scriptdepth == 0)
    {
        abandoning = false;
        stepsused = 0;
    }
    return result;
}

char *executescript(const char *text, bool keydown)
{
    const char *cursor = text;
    return runstatements(
        [&cursor](statementwords &statement) {
            while(statement.count < maxstatementwords && readword(cursor, statement)) {}
            // a statement of more than 25 words drops the rest up to its end
            while(*cursor && *cursor != ';' && *cursor != '\n') cursor++;
            if(!*cursor) return false;
            cursor++;
            return true;
        },
        keydown);
}

// Reads one word of a program into the words as readword would have read it
// from the text; false as readword gives false (only when a block breaks the
// text limit, which abandons the run).
static inline bool readprogramword(const programword &word, statementwords &words)
{
    // a block longer than the text limit is left to the reader that reports it
    if(word.gathered && scripttextlimit > 0 && word.gathered > size_t(scripttextlimit))
    {
        const char *cursor = word.source;
        return readword(cursor, words);
    }
    switch(word.kind)
    {
    case programword::plain: words.storepadded(word.text, word.length); return true;
    case programword::dollar:
    {
        char number[16];
        const char *value = dollarvalue(word.text + 1, number);
        if(value) words.store(value, strlen(value));
        else
        {
            printconsole("unknown alias lookup: %s", word.text + 1);
            words.store(word.text, word.length);
        }
        return true;
    }
    case programword::block:
    {
        char *value = runprogram(*word.inner, true);
        if(value) words.adopt(value);
        else words.store("", 0);
        return true;
    }
    case programword::reread: break;
    }
    const char *cursor = word.source;
    return readword(cursor, words);
}

// Reads statement number next of the program into the words and advances
// next; false when no statement follows it.
static inline bool readprogramstatement(const scriptprogram &program, int &next, statementwords &words)
{
    const size_t statements = program.statementends.size();
    if(size_t(next) >= statements) return false;
    size_t first = next > 0 ? program.statementends[size_t(next) - 1] : 0;
    size_t end = program.statementends[size_t(next)];
    for(size_t i = first; i < end && readprogramword(program.words[i], words); i++) {}
    next++;
    return size_t(next) < statements;
}

char *runprogram(const scriptprogram &program, bool keydown)
{
    int next = 0;
    return runstatements(
        [&program, &next](statementwords &statement) { return readprogramstatement(program, next, statement); },
        keydown);
}

bool reuseparsedscripts = true;

// Parsed alias texts, one place per address class: a place remembers the
// last text seen there and keeps its parsed form from the second run on.
enum { aliascacheplaces = 64 };

struct aliascacheplace
{
    const char *text;
    scriptprogram *program;   // one of its users is this place
};
static aliascacheplace aliascache[aliascacheplaces];

void releaseprogram(scriptprogram *program)
{
    if(program && --program->users == 0) delete program;
}

scriptprogram *parsedalias(const char *text)
{
    if(!reuseparsedscripts) return nullptr;
    aliascacheplace &place = aliascache[(reinterpret_cast<uintptr_t>(text) >> 4) % aliascacheplaces];
    if(place.text == text)
    {
        scriptprogram *program = place.program;
        if(program && strcmp(program->source, text) == 0)
        {
            program->users++;
            return program;
        }
        // seen here before: parse it now
        releaseprogram(program);
        place.program = compilescript(text);
        if(!place.program) return nullptr;
        place.program->users = 2;
        return place.program;
    }
    releaseprogram(place.program);
    place.text = text;
    place.program = nullptr;
    return nullptr;
}

int runprogramint(const scriptprogram &program)
{
    char *result = runprogram(program, true);
    int value = result ? scriptinteger(result) : 0;
    delete[] result;
    return value;
}

int runstablescript(const char *text)
{
    char *result = executescript(text, true);
    int value = result ? scriptinteger(result) : 0;
    delete[] result;
    return value;
}

char *evaluatescript(const char *text, bool keydown)
{
    // the script may change or free whatever its text came from (a command
    // line, a menu row, a key action), so it runs from its own copy
    if(!text) return nullptr;
    char *copy = newstring(text);
    char *result = executescript(copy, keydown);
    delete[] copy;
    return result;
}

int runscript(const char *text, bool keydown)
{
    char *result = evaluatescript(text, keydown);
    int value = result ? scriptinteger(result) : 0;
    delete[] result;
    return value;
}

bool execscriptfile(const char *path)
{
    fixedstring native;
    copyfixed(native, path);
    nativepath(native);
    char *text = readwholefile(native);
    if(!text) return false;
    delete[] executescript(text, true);
    delete[] text;
    return true;
}

void exec(const char *path)
{
    if(!execscriptfile(path)) printconsole("could not read \"%s\"", path);
}

void alias(const char *name, const char *action)
{
    setalias(name, newstring(action));
}

void getalias(const char *name)
{
    returntext(aliasvalue(name));
}

void onrelease(int *keydown, const char *text)
{
    if(!*keydown) delete[] evaluatescript(text, true);
}
