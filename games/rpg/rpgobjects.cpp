// The object set: interned texts, the object stack, the object tree with its
// inventories and actions, and the object commands scripts shape objects with.
#include "games/rpg/rpg.h"

#include "shared/console.h"
#include "engine/model/model.h"

namespace
{
rpgnode placeholder;
bool placeholderready = false;

void clearnode(rpgnode &o, const char *name, rpgclient::rpgobjset *set)
{
    o.parent = o.inventory = o.next = nullptr;
    o.body = nullptr;
    o.name = name;
    o.model = "";
    o.menucursor = nullptr;
    o.actions = nullptr;
    o.shown = nullptr;
    o.ai = false;
    o.set = set;
    o.listed = o.isloose = false;
}

void freeactions(rpgnode &o)
{
    while(o.actions)
    {
        rpgactionentry *next = o.actions->next;
        delete o.actions;
        o.actions = next;
    }
}

// Takes o out of its holder's inventory chain.
void unlink(rpgnode *o)
{
    rpgnode *holder = o->parent;
    if(!holder) return;
    for(rpgnode **link = &holder->inventory; *link; link = &(*link)->next)
    {
        if(*link == o)
        {
            *link = o->next;
            break;
        }
    }
    o->parent = nullptr;
    o->next = nullptr;
}

// Frees o and every object only it holds, without recursion (scripts can
// nest inventories as deep as they like). Held objects that the object list
// owns, and the placeholder, are let go instead: their owners free them.
void freetree(rpgnode *o)
{
    unlink(o);
    growarray<rpgnode *> pending;
    pending.add(o);
    while(!pending.empty())
    {
        rpgnode *n = pending.pop();
        for(rpgnode *held = n->inventory; held;)
        {
            rpgnode *next = held->next;
            held->parent = nullptr;
            held->next = nullptr;
            if(!held->listed && held != &placeholder) pending.add(held);
            held = next;
        }
        n->inventory = nullptr;
        delete n->body;
        freeactions(*n);
        delete n;
    }
}

struct placeholderrelease
{
    ~placeholderrelease() { freeplaceholder(); }
} releaseatexit;
}

rpgnode &placeholderobj()
{
    if(!placeholderready)
    {
        clearnode(placeholder, "?", nullptr);
        placeholderready = true;
    }
    return placeholder;
}

void freeplaceholder()
{
    if(!placeholderready) return;
    for(rpgnode *held = placeholder.inventory; held;)
    {
        rpgnode *next = held->next;
        held->parent = nullptr;
        held->next = nullptr;
        if(!held->listed) freetree(held);
        held = next;
    }
    placeholder.inventory = nullptr;
    delete placeholder.body;
    placeholder.body = nullptr;
    freeactions(placeholder);
    clearnode(placeholder, "?", nullptr);
}

bool holdsoris(const rpgnode *a, const rpgnode *o)
{
    for(const rpgnode *n = o; n; n = n->parent)
    {
        if(n == a) return true;
    }
    return false;
}

rpgclient::rpgobjset::rpgobjset(rpgclient &owner) : client(owner), stringpool(1024), pointed(nullptr)
{
    struct cmd_objmodel : tident<rpgobjset>
    {
        void run(const identargs &args) override
        {
            rpgobjset *set = ownerobject();
            set->top()->model = set->intern(args.words[0]);
        }
    };
    struct cmd_objspawn : tident<rpgobjset>
    {
        void run(const identargs &args) override
        {
            rpgobjset *set = ownerobject();
            rpgnode *o = set->newobject(set->intern(args.words[0]));
            set->push(o);
            set->runspawnscript(o->name);
        }
    };
    struct cmd_objcontain : tident<rpgobjset>
    {
        void run(const identargs &) override { ownerobject()->objcontain(); }
    };
    struct cmd_objpop : tident<rpgobjset>
    {
        void run(const identargs &) override { ownerobject()->objpop(); }
    };
    struct cmd_objai : tident<rpgobjset>
    {
        void run(const identargs &) override { ownerobject()->top()->ai = true; }
    };
    struct cmd_objaction : tident<rpgobjset>
    {
        void run(const identargs &args) override
        {
            ownerobject()->objaction(args.words[0], args.words[1], args.words[2]);
        }
    };
    registerownedobject<cmd_objmodel>("objmodel", "s", this);
    registerownedobject<cmd_objspawn>("objspawn", "s", this);
    registerownedobject<cmd_objcontain>("objcontain", "", this);
    registerownedobject<cmd_objpop>("objpop", "", this);
    registerownedobject<cmd_objai>("objai", "", this);
    registerownedobject<cmd_objaction>("objaction", "sss", this);
    reset();
}

rpgclient::rpgobjset::~rpgobjset()
{
    pointed = nullptr;
    while(!objects.empty())
    {
        rpgnode *o = objects.pop();
        o->listed = false;
        freetree(o);
    }
    while(!loose.empty()) freetree(loose.pop());
    stack.shrink(0);
    // the pool's key and value are the same copy
    stringpool.enumerate([](const char *key, const char *&) { delete[] key; });
}

const char *rpgclient::rpgobjset::intern(const char *text)
{
    const char **found = stringpool.find(text);
    if(found) return *found;
    char *copy = newstring(text);
    stringpool.access(copy) = copy;
    return copy;
}

rpgnode *rpgclient::rpgobjset::newobject(const char *name)
{
    rpgnode *o = new rpgnode();
    clearnode(*o, name, this);
    o->isloose = true;
    loose.add(o);
    return o;
}

void rpgclient::rpgobjset::push(rpgnode *o)
{
    if(stack.empty()) return;
    for(int i = stack.length() - 1; i > 0; i--) stack[i] = stack[i - 1];
    stack[0] = o;
}

void rpgclient::rpgobjset::reset()
{
    pointed = nullptr;
    while(!objects.empty())
    {
        rpgnode *o = objects.pop();
        o->listed = false;
        freetree(o);
    }
    stack.shrink(0);
    rpgnode &p = placeholderobj();
    for(int i = 0; i < objectstacksize; i++) stack.add(&p);
}

// The alias's own text runs; the name is never parsed as script, and a name
// that is not an alias runs nothing.
void rpgclient::rpgobjset::runspawnscript(const char *name)
{
    fixedstring alias;
    formatfixed(alias, "spawn_%s", name);
    const char *action = aliasvalue(alias);
    if(*action) runscript(action);
}

bool rpgclient::rpgobjset::spawn(rpgentity &e)
{
    rpgnode *o = newobject(intern(e.spawnname));
    push(o);
    int started = client.mapstarts;
    runspawnscript(o->name);
    // a script that loaded a map has freed this map's entities and objects
    if(client.mapstarts != started) return false;

    // The object the script left on top gets the body and the list entry
    // (normally the new one; a script may push another in its place). The
    // static placeholder and an object listed already must not: the next map
    // start would free them, or free them twice, so the new object takes it.
    rpgnode *t = top();
    if(t == &placeholder || t->listed) t = o;
    t->body = new animbody();
    setplayerdefaults(*t->body);
    t->body->position = e.position();
    t->body->yaw = e.attr1;
    applymodelbbox(t->body, t->model);
    findspawnspot(*t->body);
    if(t->isloose)
    {
        loose.removeobj(t);
        t->isloose = false;
    }
    t->listed = true;
    objects.add(t);
    return true;
}

// Moves the top object into the second one's inventory. Nothing happens when
// the second is the top itself or held by it (the tree would become a cycle),
// or when the top is the placeholder (a static that no holder may free).
void rpgclient::rpgobjset::objcontain()
{
    rpgnode *t = top(), *s = second();
    if(t == &placeholder || holdsoris(t, s)) return;
    unlink(t);
    t->parent = s;
    t->next = s->inventory;
    s->inventory = t;
    if(t->isloose)
    {
        loose.removeobj(t);
        t->isloose = false;
    }
}

void rpgclient::rpgobjset::objpop()
{
    rpgnode *t = stack[0];
    for(int i = 0; i + 1 < stack.length(); i++) stack[i] = stack[i + 1];
    stack.last() = t;
}

void rpgclient::rpgobjset::objaction(const char *name, const char *text, const char *script)
{
    name = intern(name);
    text = intern(text);
    script = intern(script);
    rpgnode *t = top();
    for(rpgactionentry *a = t->actions; a; a = a->next)
    {
        if(a->name == name) return;
    }
    t->actions = new rpgactionentry{t->actions, name, text, script};
    t->menucursor = name;
}

void rpgclient::rpgobjset::freeobject(rpgnode *o)
{
    if(o == &placeholder) return;
    if(o->isloose) loose.removeobj(o);
    freetree(o);
}
