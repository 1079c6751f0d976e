// The script language: the identifier table (variables, builtin commands,
// command objects, aliases), registration from static initialisation, the
// parser and interpreter entry points and the control-flow command objects.
//
// Texts handed out as "owned" are allocated with new[] (newstring) and are
// released by their receiver with delete[].
#ifndef MORVELT_COMMAND_H
#define MORVELT_COMMAND_H

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "tools.h"

// ---------------------------------------------------------------------------
// Limits
// ---------------------------------------------------------------------------

enum
{
    maxstatementwords = 25,        // words of one statement, the command word included
    maxargumentwords = maxstatementwords - 1,
    maxcommandslots = 5,           // parameters a builtin command's function may take
    // Nested script runs (alias calls, control-flow blocks, parentheses, exec):
    // beyond it one console line is printed and the whole running script is
    // abandoned. 400 levels take under 0.5 MB of stack even with
    // AddressSanitizer's larger frames.
    maxscriptdepth = 400,
    notoverridden = 2147483647     // tident::savedval of a record that is not overridden
};

// ---------------------------------------------------------------------------
// Identifier records
// ---------------------------------------------------------------------------

enum identkind : int32_t
{
    IDENT_VARIABLE = 0,       // integer variable with a range, storage, optional hook
    IDENT_COMMAND = 1,        // builtin command: a function called per its signature
    IDENT_COMMANDOBJECT = 2,  // object of a cmd_ class whose run performs the command
    IDENT_ALIAS = 3           // named script text
};

// What a command object's run receives. The interpreter fills every field:
//   words     the argument words (the statement's words after the command
//             name): maxargumentwords places, those past the last word hold
//             an empty text; released after the statement, so never kept;
//   numwords  how many argument words there are;
//   text      for a signature beginning with 'C': the argument words joined
//             by single blanks (released after the call); otherwise null;
//   keydown   the key-down flag, 1 or 0. A command object whose signature
//             begins with 'D' is run on key press and release alike; any
//             other is run only with keydown 1.
struct identargs
{
    char **words;
    int numwords;
    const char *text;
    int keydown;
};

template <class T = void>
struct tident;

// The common base of every identifier record. Records of every class are
// stored in the table by copy construction into a fixed slot, so a command
// object's class (and its run) travels with its record. Destruction releases
// nothing: the table releases alias texts itself.
template <>
struct tident<void>
{
    identkind kind;
    // The name: a registering component's constant text, or for an alias a
    // copy owned by the record.
    const char *name;
    int minval;
    int maxval;
    // Override mark: notoverridden, or for a variable its value before its
    // first change in override mode, for an alias 0 (defined in override mode).
    int savedval;
    // A builtin command's function (called through invoker with its real
    // parameter types) or a variable's change hook (called as it is).
    void (*handler)();
    void (*invoker)(void (*handler)(), void **slots);
    int handlerslots;         // parameters the command's function takes
    int defaultval;           // a variable's default
    const char *signature;    // a command's or command object's signature
    char *action;             // an alias's text, owned; never null once defined
    bool persist;             // a variable or alias written to config.cfg
    int *storage;             // where a variable's value lives
    char *executing;          // the alias text running at this moment, or null
    void *owner;              // the object a class-local command object belongs to

    tident()
        : kind(IDENT_VARIABLE), name(nullptr), minval(0), maxval(0), savedval(0), handler(nullptr),
          invoker(nullptr), handlerslots(0), defaultval(0), signature(nullptr), action(nullptr), persist(false),
          storage(nullptr), executing(nullptr), owner(nullptr)
    {
    }
    tident(const tident &) = default;
    tident &operator=(const tident &) = default;
    virtual ~tident() {}

    // Performs a command object; nothing for other records.
    virtual void run(const identargs &) {}
};

// A record whose command object belongs to an object of type T (a class-local
// command of a game client): its run reaches the owner through ownerobject().
template <class T>
struct tident : tident<void>
{
    T *ownerobject() const { return static_cast<T *>(owner); }
};

// One table place: room for a record of any class derived from tident<>,
// constructed in place. A class too big for it fails to compile at its
// registration.
struct identslot
{
    enum { size = sizeof(tident<void>) + 8 * sizeof(void *) };
    alignas(std::max_align_t) unsigned char bytes[size];
    tident<void> *record;

    identslot() : record(nullptr) {}
    identslot(const identslot &) = delete;
    identslot &operator=(const identslot &) = delete;
    ~identslot() { clear(); }

    template <class R>
    tident<void> *place(const R &source)
    {
        static_assert(std::is_base_of<tident<void>, R>::value, "identifier records derive from tident<>");
        static_assert(sizeof(R) <= size, "identifier record class too big for a table slot");
        static_assert(alignof(R) <= alignof(std::max_align_t), "identifier record class over-aligned");
        clear();
        record = new(bytes) R(source);
        return record;
    }

    void clear()
    {
        if(record) record->~tident();
        record = nullptr;
    }
};

// The identifier table: name to record, 1024 buckets, never resized; a record
// never moves once inserted. Created by the first registration (whichever
// component's static initialisation runs first). Main thread only.
struct identregistry
{
    chaintable<const char *, identslot> table;

    identregistry() : table(1024) {}

    tident<void> *find(const char *name)
    {
        identslot *slot = table.find(name);
        return slot ? slot->record : nullptr;
    }

    // visit(name key, record) for every record in enumeration order: buckets
    // 0..1023, each chain from its newest node.
    template <class Visit>
    void enumerate(Visit visit)
    {
        table.enumerate([&](const char *key, identslot &slot) {
            if(slot.record) visit(key, *slot.record);
        });
    }
};

extern identregistry *identtable;

// The record of that name, or null (also while no table exists).
tident<void> *findident(const char *name);

// ---------------------------------------------------------------------------
// Globals of the identifier layer
// ---------------------------------------------------------------------------

// The owned result a builtin command or command object leaves; the
// interpreter takes it after each command and sets it back to null.
extern char *commandresult;
// While true, changes scripts make to variables and aliases are marked and
// undooverrides puts them back. Initially false.
extern bool overridemode;
// An alias defined while this is true is persistent. Initially true.
extern bool persistaliases;
// Set by every alias call to its number of arguments (variable "numargs").
extern int numargs;

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------

// Each registration replaces whatever record the name had, silently; the
// name's first registration stays the table key. Returns false.
bool registercommandrecord(const char *name, void (*handler)(), void (*invoker)(void (*)(), void **), int slots,
                           const char *signature);

namespace commandslots
{
    // A command parameter from its slot; every parameter is a pointer:
    //   's' const char * (or char *), 'i' int *, 'f' float *, 'D' int *,
    //   'V' char ** then int *, 'C' const char * (or char *).
    template <class A>
    A fromslot(void *slot)
    {
        static_assert(std::is_pointer<A>::value, "script command parameters are pointers (see signature letters)");
        return static_cast<A>(slot);
    }

    template <class... A, size_t... I>
    void callwith(void (*handler)(), void **slots, std::index_sequence<I...>)
    {
        reinterpret_cast<void (*)(A...)>(handler)(fromslot<A>(slots[I])...);
        (void)slots;
    }

    template <class... A>
    void invoke(void (*handler)(), void **slots)
    {
        callwith<A...>(handler, slots, std::index_sequence_for<A...>());
    }
}

// Registers a builtin command: the function takes one pointer parameter per
// slot of its signature, in signature order (see commandslots::fromslot). The
// interpreter calls it with its real parameter types.
template <class... A>
bool registercommand(const char *name, void (*function)(A...), const char *signature)
{
    static_assert(sizeof...(A) <= maxcommandslots, "builtin declared with too many args (use V?)");
    return registercommandrecord(name, reinterpret_cast<void (*)()>(function), &commandslots::invoke<A...>,
                                 int(sizeof...(A)), signature);
}

// Registers an integer variable and returns its default, with which the
// caller initialises its storage. The default is not range-checked.
int registervariable(const char *name, int minval, int defaultval, int maxval, int *storage, void (*hook)() = nullptr,
                     bool persist = false);

// Copies a prepared record of any tident<> class, its class included, into
// the table under the name. Pass the record through its own most-derived type.
// The table place of that name, made (and the table with it) when needed.
identslot &accessidentslot(const char *name);
template <class R>
void registerident(const char *name, const R *record)
{
    accessidentslot(name).place(*record);
}

// Registers a command object of class R (default-constructible) with no owner.
template <class R>
bool registercommandobject(const char *name, const char *signature)
{
    R record;
    record.kind = IDENT_COMMANDOBJECT;
    record.name = name;
    record.signature = signature;
    registerident(name, &record);
    return false;
}

// Registers a class-local command object of class R belonging to owner.
template <class R, class T>
void registerownedobject(const char *name, const char *signature, T *ownerobject)
{
    R record;
    record.kind = IDENT_COMMANDOBJECT;
    record.name = name;
    record.signature = signature;
    record.owner = static_cast<void *>(ownerobject);
    registerident(name, &record);
}

// A class-local integer variable: a member of its owner whose live value sits
// in its own defaultval; the table's copy points its storage there, so the
// member must stay where it is for the life of the table.
struct localvariable : tident<void>
{
    localvariable(const char *varname, int minimum, int defaultvalue, int maximum)
    {
        kind = IDENT_VARIABLE;
        name = varname;
        minval = minimum;
        maxval = maximum;
        savedval = notoverridden;
        defaultval = defaultvalue;
        storage = &defaultval;
        registerident(varname, static_cast<tident<void> *>(this));
    }
    localvariable(const localvariable &) = delete;
    localvariable &operator=(const localvariable &) = delete;

    int value() const { return defaultval; }
};

// Static registration next to the code it drives. Each expands to a
// file-level definition whose initialiser registers during static
// initialisation.
#define MORVELT_JOIN2(a, b) a##b
#define MORVELT_JOIN(a, b) MORVELT_JOIN2(a, b)

// COMMAND(function, "sig"): registers the function under its own name.
#define COMMAND(function, signature) \
    [[maybe_unused]] static const bool MORVELT_JOIN(registered_, function) = registercommand(#function, function, signature)
// COMMANDNAMED("name", function, "sig"): registers the function under another name.
#define COMMANDNAMED(name, function, signature) \
    [[maybe_unused]] static const bool MORVELT_JOIN(registered_, function) = registercommand(name, function, signature)
// COMMANDOBJECT(cmd_class, "name", "sig"): registers a free command object.
#define COMMANDOBJECT(classname, name, signature) \
    [[maybe_unused]] static const bool MORVELT_JOIN(registered_, classname) = \
        registercommandobject<classname>(name, signature)
// VARIABLE(name, min, default, max): defines int name, registered under its own name.
#define VARIABLE(name, minval, defaultval, maxval) \
    int name = registervariable(#name, minval, defaultval, maxval, &name, nullptr, false)
// VARIABLEP: the same, persistent (written to config.cfg).
#define VARIABLEP(name, minval, defaultval, maxval) \
    int name = registervariable(#name, minval, defaultval, maxval, &name, nullptr, true)
// VARIABLEHOOK(name, min, default, max, hook): with a change hook void hook().
#define VARIABLEHOOK(name, minval, defaultval, maxval, hook) \
    int name = registervariable(#name, minval, defaultval, maxval, &name, hook, false)
#define VARIABLEHOOKP(name, minval, defaultval, maxval, hook) \
    int name = registervariable(#name, minval, defaultval, maxval, &name, hook, true)

// ---------------------------------------------------------------------------
// Aliases, lookups and overrides
// ---------------------------------------------------------------------------

// Defines or redefines an alias, taking ownership of action in every case.
// A name held by a variable or command prints "cannot redefine builtin %s
// with an alias" and releases the text.
void setalias(const char *name, char *action);
// The alias's text, or "" for no record or another kind. Use it at once:
// anything that can redefine the alias invalidates it.
const char *aliasvalue(const char *name);
bool identifierexists(const char *name);
// The value of / a direct store into a registered variable (no range check,
// hook or override mark). An unknown name reads 0 and stores nothing.
int readvariable(const char *name);
void writevariable(const char *name, int value);
// Puts back what override mode changed: marked variables get their saved
// value (hook called), marked aliases an empty text.
void undooverrides();
// Releases every alias and empties the table (at quit).
void freeidentifiers();

// ---------------------------------------------------------------------------
// Running scripts
// ---------------------------------------------------------------------------

// Runs the text and gives its owned result, or null. The text is copied
// first, so the script may change or free whatever the text came from.
char *evaluatescript(const char *text, bool keydown = true);
// Runs the text and gives its result's integer conversion (0 for none).
int runscript(const char *text, bool keydown = true);
// Runs a script file silently; false when it cannot be read or is empty.
bool execscriptfile(const char *path);

// Script commands that other components also call directly.
void exec(const char *path);                          // "exec": prints "could not read \"%s\"" on failure
void alias(const char *name, const char *action);     // "alias": defines with a copy of the text
void getalias(const char *name);                      // "getalias": the alias text as result
void onrelease(int *keydown, const char *text);       // "onrelease": runs the text when the key is let go

// Sets commandresult to the decimal text of n / to a copy of text.
void returnint(int n);
void returntext(const char *text);

// The integer conversion of script words: leading white space, optional
// sign, "0x" hexadecimal, leading-0 octal or decimal digits, stopping at the
// first character that does not fit; no digits gives 0; beyond the int32
// range gives the nearest limit.
int scriptinteger(const char *text);
// A float from a word read as a decimal number (digits, one '.', an
// exponent), stopping at the first character that does not fit; an empty
// or non-numeric word gives 0, and so do "nan", "inf" and hexadecimal
// floats; beyond the float range gives the nearest finite limit.
float scriptfloat(const char *text);
// Plain decimal: leading blanks, optional sign, decimal digits (clamped).
int decimalinteger(const char *text);

// The parser, on a cursor that only moves forward.
// The next word of the statement (owned), or null when the statement ends.
char *parseword(const char *&cursor);
// One block from the '(' or '[' at the cursor up to its closing character:
// a '(' block's evaluated result, a '[' block's text, null when the text ends first.
char *parsebracketed(const char *&cursor, char closing);
// A dollar word's value (a new text, the word released), or the word itself.
char *lookupdollar(char *word);

// Limits on one outermost script run, for hosts that run untrusted scripts
// unattended (the fuzzer). 0 means no limit, the default. When either is hit
// one console line names it and the whole run is abandoned.
//   scriptsteplimit  statements run plus loop and while passes
//   scripttextlimit  characters of one text built by joining, formatting or
//                    block substitution
extern int scriptsteplimit;
extern int scripttextlimit;
// Whether texts that run again and again (the blocks of "loop" and "while",
// alias texts called more than once) run from a form parsed once (true, the
// default) or are read afresh at every run (false). Both give the same
// output, byte for byte; the switch lets tests run a script both ways and
// compare.
extern bool reuseparsedscripts;
// True while a run is being abandoned (depth or step or text limit hit).
bool scriptabandoned();

// Registers the script component's own identifiers (done at start-up; a
// host that empties the table may call it again).
void registerscriptidentifiers();

// ---------------------------------------------------------------------------
// Control-flow command objects
// ---------------------------------------------------------------------------

struct cmd_if : tident<void> { void run(const identargs &args) override; };       // "if" "sss"
struct cmd_loop : tident<void> { void run(const identargs &args) override; };     // "loop" "sss"
struct cmd_while : tident<void> { void run(const identargs &args) override; };    // "while" "ss"
struct cmd_echo : tident<void> { void run(const identargs &args) override; };     // "echo" "C"
// "sleep" "ss": queues the text with due time enginemillis + delay. Registered
// by the engine's main file; nothing runs the queue.
struct cmd_sleep : tident<void> { void run(const identargs &args) override; };

struct sleepentry
{
    int due;     // enginemillis value at which the text is due
    char *text;  // owned
};
extern growarray<sleepentry> sleepqueue;
// Frees every queued text and empties the queue (at map start).
void clearsleepqueue();

#endif
