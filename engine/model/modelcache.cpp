// The model cache (one model per name, md2 tried before md3), the "mdl"
// commands a model's configuration script runs while it loads, the
// map-model slots of the current map and the skin and mask search.
#include "engine/model/model.h"

#include "command.h"
#include "console.h"
#include "engine/model/md2.h"
#include "engine/model/md3.h"
#include "engine/model/raytree.h"
#include "engine/world/mapfile.h"

model::model()
    : shader(nullptr), spec(1.0f), ambient(0.3f), cullface(true), masked(false), vwep(false),
      scale(1.0f), translate{0, 0, 0}, tree(nullptr), bbradius(4.1f), bbeyeheight(14.0f), bbaboveeye(1.0f)
{
}

model::~model()
{
    delete tree;
}

float model::topheight(int frame)
{
    vec3 centre = {0, 0, 0};
    float radius = framesphere(frame, centre);
    return centre.z + radius;
}

growarray<mapmodelslot> mapmodelslots;
model *cfgtargetmodel = nullptr;

// Keyed by each model's own name text, which lives as long as the model.
static chaintable<const char *, model *> &modeltable()
{
    static chaintable<const char *, model *> table(1024);
    return table;
}

// The model code keeps none for an image that did not load (and binds
// fallbacktexture in its place): a missing mask must not set the masked flag,
// a missing skin must be reported.
static loadedtexture *defaulttexturelookup(const char *path)
{
    loadedtexture *t = texturebyfile(path, false, true, false);
    return t == fallbacktexture ? nullptr : t;
}

loadedtexture *(*modeltexturelookup)(const char *path) = defaulttexturelookup;

mapmodelslot *mapmodelentry(int i)
{
    return mapmodelslots.inrange(i) ? &mapmodelslots[i] : nullptr;
}

template <class kind>
static model *tryload(const char *name)
{
    model *m = new kind(name);
    cfgtargetmodel = m;
    bool loaded = m->loadfiles();
    cfgtargetmodel = nullptr;
    if(loaded) return m;
    delete m;
    return nullptr;
}

// A model's configuration script may add map-model slots and so move the
// slot array: the slot's name is copied and the slot found again afterwards.
model *fetchmodel(const char *name, int slot)
{
    fixedstring slotname;
    if(!name)
    {
        mapmodelslot *entry = mapmodelentry(slot);
        if(!entry) return nullptr;
        if(entry->loaded) return entry->loaded;
        copyfixed(slotname, entry->name);
        name = slotname;
    }
    model **found = modeltable().find(name);
    model *m = found ? *found : nullptr;
    if(!m)
    {
        m = tryload<md2>(name);
        if(!m) m = tryload<md3>(name);
        if(!m) return nullptr;
        modeltable().access(m->modelname(), m);
    }
    mapmodelslot *entry = mapmodelentry(slot);
    if(entry && !entry->loaded) entry->loaded = m;
    return m;
}

void freeallmodels()
{
    modeltable().enumerate([](const char *, model *&m) {
        delete m;
        m = nullptr;
    });
    modeltable().clear();
    for(mapmodelslot &slot : mapmodelslots) slot.loaded = nullptr;
}

model *applymodelbbox(physbody *body, const char *name)
{
    model *m = fetchmodel(name, -1);
    if(!m) return nullptr;
    body->radius = m->bbradius;
    body->eyeheight = m->bbeyeheight;
    body->aboveeye = m->bbaboveeye;
    return m;
}

void raisebymodelheight(vec3 &point, const char *name)
{
    model *m = fetchmodel(name, -1);
    if(m) point.z += m->topheight(0);
}

loadedtexture *loadskinandmask(const char *name, const char *fallbackname, loadedtexture *&skin,
                               loadedtexture *&mask, model *m)
{
    fixedstring path;
    formatfixed(path, "packages/models/%s/masks.jpg", name);
    mask = modeltexturelookup(path);
    if(mask) m->masked = true;
    skin = nullptr;
    const char *names[2] = {name, fallbackname};
    for(int i = 0; i < 2 && !skin; i++)
    {
        formatfixed(path, "packages/models/%s/skin.jpg", names[i]);
        skin = modeltexturelookup(path);
        if(skin) break;
        size_t length = strlen(path);
        if(length >= 3) memcpy(path + length - 3, "png", 3);
        skin = modeltexturelookup(path);
    }
    return skin;
}

// "mdl" commands: each acts on the model being loaded.
static model *mdltarget()
{
    if(!cfgtargetmodel) printconsole("not loading a model");
    return cfgtargetmodel;
}

// i / 100 for i > 0, 0 for i < 0, the initial value for 0.
static float percentage(int i, float initial)
{
    return i > 0 ? float(i) / 100 : i < 0 ? 0.0f : initial;
}

static void mdlcullface(int *on)
{
    if(model *m = mdltarget()) m->cullface = *on != 0;
}
COMMAND(mdlcullface, "i");

static void mdlspec(int *percent)
{
    if(model *m = mdltarget()) m->spec = percentage(*percent, 1.0f);
}
COMMAND(mdlspec, "i");

static void mdlambient(int *percent)
{
    if(model *m = mdltarget()) m->ambient = percentage(*percent, 0.3f);
}
COMMAND(mdlambient, "i");

// An unknown name leaves drawing to choose a standard shader.
static void mdlshader(const char *name)
{
    if(model *m = mdltarget()) m->shader = findshader(name);
}
COMMAND(mdlshader, "s");

static void mdlscale(int *percent)
{
    if(model *m = mdltarget()) m->scale = percentage(*percent, 1.0f);
}
COMMAND(mdlscale, "i");

static void mdltrans(const char *x, const char *y, const char *z)
{
    if(model *m = mdltarget()) m->translate = vec3{scriptfloat(x), scriptfloat(y), scriptfloat(z)};
}
COMMAND(mdltrans, "sss");

static void mdlvwep(int *on)
{
    if(model *m = mdltarget()) m->vwep = *on != 0;
}
COMMAND(mdlvwep, "i");

static void mdlbb(float *radius, float *eyeheight, float *aboveeye)
{
    model *m = mdltarget();
    if(!m) return;
    m->bbradius = *radius;
    m->bbeyeheight = *eyeheight;
    m->bbaboveeye = *aboveeye;
}
COMMAND(mdlbb, "fff");

void mapmodel(int *radius, int *height, int *textureslot, const char *name, const char *shadow)
{
    mapmodelslot &slot = mapmodelslots.add();
    slot.radius = *radius;
    slot.height = *height;
    slot.textureslot = *textureslot;
    slot.shadow = *shadow ? scriptinteger(shadow) : 1;
    copyfixed(slot.name, name);
    slot.loaded = nullptr;
}
COMMAND(mapmodel, "iiiss");

void mapmodelreset()
{
    mapmodelslots.shrink(0);
}
COMMAND(mapmodelreset, "");

// The world's view of map-model slots: entity bounds and dropping ask these.
model *fetchmodel(int slot)
{
    return fetchmodel(nullptr, slot);
}

bool modelframesphere(model *m, vec3 &centre, float &radius)
{
    if(!m) return false;
    radius = m->framesphere(0, centre);
    return true;
}

const char *mapmodelname(int slot)
{
    mapmodelslot *s = mapmodelentry(slot);
    return s ? static_cast<const char *>(s->name) : nullptr;
}

int mapmodelradius(int slot)
{
    mapmodelslot *s = mapmodelentry(slot);
    return s ? s->radius : 0;
}
