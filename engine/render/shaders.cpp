// Shaders: named pairs of ARB assembly programs defined by script, with their
// default parameters and cheaper variants, and the one place that binds them.
#include "engine/render/render.h"
#include "engine/render/glext.h"
#include "command.h"
#include "console.h"

#include <cstdio>

// Definitions live in one name-keyed store, together with the current shader and a list of pending
// parameters. Scripts fill that list first; the next new definition takes it as its defaults, and
// selecting a shader empties it. Linking a cheaper variant looks up both names at once, so both
// shaders have to be defined before the link. Programs are compiled at definition, and binding
// later chooses between a shader and its variant by the detail setting.
shaderdef *baseshader = nullptr;
shaderdef *untexturedshader = nullptr;
shaderdef *colourlessshader = nullptr;
VARIABLEP(shaderdetail, 0, shaderdetaillevels, shaderdetaillevels);

// Records live until the process ends; no command removes a shader.
struct shaderstore
{
    chaintable<const char *, shaderdef> table;
    growarray<progparam> pending;
    shaderdef *current = nullptr;

    // The table's key and s.name are the same allocation, so it is freed once, here, while the
    // table still exists.
    ~shaderstore()
    {
        table.enumerate([](const char *, shaderdef &s) { delete[] s.name; });
    }
};

static shaderstore &shaders()
{
    // Built on the first call, so code that runs during static start-up can already use it.
    static shaderstore store;
    return store;
}

shaderdef *findshader(const char *name)
{
    return shaders().table.find(name);
}

shaderdef *currentshader()
{
    return shaders().current;
}

const growarray<progparam> &pendingshaderparams()
{
    return shaders().pending;
}

void bindshader(shaderdef *shader)
{
    if(!shaderpath || !glready || !shader) return;
    // With fastdetail 1, a shaderdetail of 0 or 1 binds the variant and 2 keeps the full shader.
    // Only one step is taken: a variant of the variant is not followed.
    if(shader->fastvariant && shader->fastdetail >= shaderdetail) shader = shader->fastvariant;
    glBindProgramARB(GL_VERTEX_PROGRAM_ARB, shader->vertexprogram);
    glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, shader->fragmentprogram);
}

// Keeps -1, which means no error, and forces other values into 0..length: for length 120, 500
// becomes 120 and -7 becomes 0.
int clamperrorposition(int position, int length)
{
    if(position == -1) return -1;
    if(position < 0) return 0;
    return position > length ? length : position;
}

void compileasmprogram(unsigned int target, unsigned int &program, const char *text, const char *kind,
                       const char *shadername)
{
    glGenProgramsARB(1, &program);
    glBindProgramARB(target, program);
    // An ARB program must begin with its "!!" header, so leading blanks from the script are
    // skipped. The error position then counts from this trimmed start.
    text += strspn(text, " \t\r\n");
    int length = int(strlen(text));
    glProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(length), text);
    GLint position = -1;
    glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
    // a driver may report a position past the text's end: the marked text
    // is cut at the end instead
    int at = clamperrorposition(position, length);
    if(at < 0) return;
    const char *message = reinterpret_cast<const char *>(glGetString(GL_PROGRAM_ERROR_STRING_ARB));
    printconsole("COMPILE ERROR (%s:%s) - %s", kind, shadername, message ? message : "");
    fwrite(text, 1, size_t(at), stdout);
    fputs(" <<HERE>> \n", stdout);
    fputs(text + at, stdout);
    fflush(stdout);
}

// "shader" type name vertexprogram fragmentprogram: the first definition of a
// name wins; a later one changes nothing and leaves the pending parameters.
static void defineshader(int *type, const char *name, const char *vs, const char *ps)
{
    shaderstore &store = shaders();
    if(store.table.find(name)) return;
    char *key = newstring(name);
    shaderdef &s = store.table.access(key);
    s.name = key;
    s.type = *type;
    s.vertexprogram = 0;
    s.fragmentprogram = 0;
    // Has to come before the list is emptied below, or the defaults would be lost.
    s.defaults = store.pending;
    s.fastvariant = nullptr;
    s.fastdetail = -1;
    store.pending.shrink(0);
    // Without a ready context both program ids stay 0, and since the name is now taken, repeating
    // the definition does not compile it later.
    if(shaderpath && glready)
    {
        compileasmprogram(GL_VERTEX_PROGRAM_ARB, s.vertexprogram, vs, "VS", name);
        compileasmprogram(GL_FRAGMENT_PROGRAM_ARB, s.fragmentprogram, ps, "PS", name);
    }
}
COMMANDNAMED("shader", defineshader, "isss");

static void setshader(const char *name)
{
    shaderstore &store = shaders();
    shaderdef *s = store.table.find(name);
    if(s) store.current = s;
    else printconsole("no such shader: %s", name);
    // Emptied even when the name is unknown, so these parameters cannot slip into the next
    // definition.
    store.pending.shrink(0);
}
COMMAND(setshader, "s");

static void fastshader(const char *name, const char *fastname, int *detail)
{
    shaderdef *s = findshader(name);
    shaderdef *fast = findshader(fastname);
    if(!s) printconsole("no such shader: %s", name);
    if(!fast) printconsole("no such shader: %s", fastname);
    if(!s) return;
    // An unknown fast name stores null here, which drops an earlier variant and makes bindshader
    // use the full shader.
    s->fastvariant = fast;
    s->fastdetail = *detail;
}
COMMAND(fastshader, "ssi");

// Type 0 is a vertex parameter and 1 a pixel parameter; an index out of range leaves the list
// untouched.
static void addpendingparam(int type, int index, float x, float y, float z, float w)
{
    if(index < 0 || index >= maxshaderparams)
    {
        printconsole("shader param index must be 0..%d\n", maxshaderparams - 1);
        return;
    }
    growarray<progparam> &pending = shaders().pending;
    progparam *p = nullptr;
    // A repeated type and index overwrites its entry, so setting pixel parameter 0 twice keeps one
    // entry with the second values.
    for(progparam &q : pending) if(q.type == type && q.index == index) { p = &q; break; }
    if(!p)
    {
        p = &pending.add();
        p->type = type;
        p->index = index;
    }
    p->values[0] = x;
    p->values[1] = y;
    p->values[2] = z;
    p->values[3] = w;
}

static void setvertexparam(int *index, float *x, float *y, float *z, float *w)
{
    addpendingparam(0, *index, *x, *y, *z, *w);
}
COMMAND(setvertexparam, "iffff");

static void setpixelparam(int *index, float *x, float *y, float *z, float *w)
{
    addpendingparam(1, *index, *x, *y, *z, *w);
}
COMMAND(setpixelparam, "iffff");
