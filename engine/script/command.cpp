// The identifier table: registration, aliases, lookups, override marks and
// teardown.
#include "engine/script/commandinternal.h"
#include "console.h"

#include <cstdio>

// Constant-initialised, so registrations from any file's static
// initialisation find these set before any constructor runs.
identregistry *identtable = nullptr;
// Owned heap text or null. Builtins delete the old text before storing a new one; the interpreter
// takes the pointer after the call and leaves null.
char *commandresult = nullptr;
// While set, the first change of a variable saves its old value and redefined aliases get marked.
// Running a marked alias sets this for the length of its run.
bool overridemode = false;
bool persistaliases = true;
int numargs = 0;
// Raised whenever the table is emptied. runalias compares it with the value from before the run
// and, if it differs, does not touch the alias record again.
unsigned int identgeneration = 0;

// Creates the table on first use, so registration works whichever file initialises first.
// freeidentifiers empties the table but keeps this object.
static identregistry &table()
{
    if(!identtable)
    {
        identtable = new(std::nothrow) identregistry();
        if(!identtable) outofmemory();
    }
    return *identtable;
}

identslot &accessidentslot(const char *name)
{
    return table().table.access(name);
}

// Plain text equality; names are short, so a byte loop beats a call.
static inline bool samename(const char *a, const char *b)
{
    for(; *a == *b; a++, b++) if(!*a) return true;
    return false;
}

// Unlike accessidentslot, this never creates the table. Callers that run scripts keep the slot and
// read its record again afterwards, since a registration may replace the record.
identslot *findidentslot(const char *name)
{
    if(!identtable) return nullptr;
    chaintable<const char *, identslot> &table = identtable->table;
    for(auto *n = table.chains[table.bucketof(name)]; n; n = n->next) if(samename(n->key, name)) return &n->value;
    return nullptr;
}

tident<void> *findident(const char *name)
{
    identslot *slot = findidentslot(name);
    return slot ? slot->record : nullptr;
}

bool registercommandrecord(const char *name, void (*handler)(), void (*invoker)(void (*)(), void **), int slots,
                           const char *signature)
{
    tident<void> record;
    record.kind = IDENT_COMMAND;
    record.name = name;
    record.handler = handler;
    record.invoker = invoker;
    // Checked against the signature only when the command is called: "si" fills 2 slots, and "V"
    // alone also fills 2 (words and count).
    record.handlerslots = slots;
    record.signature = signature;
    registerident(name, &record);
    return false;
}

int registervariable(const char *name, int minval, int defaultval, int maxval, int *storage, void (*hook)(),
                     bool persist)
{
    tident<void> record;
    record.kind = IDENT_VARIABLE;
    record.name = name;
    record.minval = minval;
    record.maxval = maxval;
    record.savedval = notoverridden;
    record.handler = hook;
    record.defaultval = defaultval;
    record.persist = persist;
    record.storage = storage;
    registerident(name, &record);
    // Handed back so that the caller can initialise its storage with it, as the numargs
    // registration does.
    return defaultval;
}

// The marks of an alias that was just redefined.
static void markredefined(tident<void> &id)
{
    // An alias has no number to save, so 0 is purely a mark; the previous text is not kept.
    if(overridemode) id.savedval = 0;
    else
    {
        id.savedval = notoverridden;
        id.persist = persistaliases;
    }
}

// Takes ownership of action, which must come from new[]: it is either stored in the alias or
// deleted on refusal.
void setalias(const char *name, char *action)
{
    tident<void> *id = findident(name);
    if(id)
    {
        if(id->kind != IDENT_ALIAS)
        {
            printconsole("cannot redefine builtin %s with an alias", name);
            delete[] action;
            return;
        }
        // a text that is running stays alive until its run ends
        if(id->action != id->executing) delete[] id->action;
        id->action = action;
        markredefined(*id);
        return;
    }
    // The record keeps this pointer, while the caller's name may be a short-lived buffer, such as
    // the argument names built in runalias.
    char *copy = newstring(name);
    tident<void> record;
    record.kind = IDENT_ALIAS;
    record.name = copy;
    record.savedval = overridemode ? 0 : notoverridden;
    record.action = action;
    record.persist = persistaliases;
    registerident(copy, &record);
}

void setaliascopy(const char *name, const char *text, size_t length)
{
    tident<void> *id = findident(name);
    // a running text is never written: it stays as it was until its run ends
    if(id && id->kind == IDENT_ALIAS && id->action && id->action != id->executing && strlen(id->action) >= length)
    {
        // Reuses the buffer when the current text is at least as long: a loop counter going from
        // "0" to "9" is overwritten in place, while "10" needs a new text. The address stays the
        // same, so parsedalias compares contents before reusing a parsed form.
        memcpy(id->action, text, length);
        id->action[length] = '\0';
        markredefined(*id);
        return;
    }
    setalias(name, ownedcopy(text, length));
}

// Never null, but the pointer is into the live alias text and lasts only until the alias changes.
const char *aliasvalue(const char *name)
{
    tident<void> *id = findident(name);
    return id && id->kind == IDENT_ALIAS && id->action ? id->action : "";
}

bool identifierexists(const char *name)
{
    return findident(name) != nullptr;
}

int readvariable(const char *name)
{
    tident<void> *id = findident(name);
    return id && id->kind == IDENT_VARIABLE && id->storage ? *id->storage : 0;
}

// Stores directly: no range check, hook or override mark, unlike an assignment from a script.
void writevariable(const char *name, int value)
{
    tident<void> *id = findident(name);
    if(id && id->kind == IDENT_VARIABLE && id->storage) *id->storage = value;
}

void undooverrides()
{
    if(!identtable) return;
    identtable->enumerate([](const char *, tident<void> &id) {
        if(id.savedval == notoverridden) return;
        if(id.kind == IDENT_VARIABLE)
        {
            if(id.storage) *id.storage = id.savedval;
            // Called after the value is restored, so the hook sees the restored one.
            if(id.handler) id.handler();
            id.savedval = notoverridden;
            return;
        }
        if(id.kind == IDENT_ALIAS && id.action && id.action[0])
        {
            char *old = id.action;
            // An overridden alias becomes empty rather than regaining its earlier text. If the old
            // text is still running, runalias deletes it when the run ends.
            id.action = newstring("");
            if(old != id.executing) delete[] old;
        }
        id.savedval = notoverridden;
    });
}

void freeidentifiers()
{
    if(!identtable) return;
    identtable->enumerate([](const char *, tident<void> &id) {
        if(id.kind != IDENT_ALIAS) return;
        // Alias names are copies made in setalias; builtin names belong to whoever registered
        // them, so those records are skipped.
        delete[] const_cast<char *>(id.name);
        // a text that is running (quit runs from a script) is left alone
        if(id.action != id.executing) delete[] id.action;
        id.name = nullptr;
        id.action = nullptr;
        id.executing = nullptr;
    });
    identtable->table.clear();
    identgeneration++;
    // whatever script is running has lost its records
    abandonscript(nullptr, 0);
}
