// Texture slots: the numbered slots octree faces name, the five material
// slots, their lazy loading with companion images folded in by render path,
// the fallback texture, and the lookup of a texture by file name.
#include "engine/render/render.h"
#include "engine/render/glext.h"
#include "command.h"
#include "console.h"

#include <algorithm>
#include <string>

// The fallback stands outside the texture store, so that releasing the store
// never leaves callers holding a freed record.
static loadedtexture fallbackrecord = {1, 1, 24, 0, "fallback"};
loadedtexture *fallbacktexture = &fallbackrecord;

// Made by setupgl: the generated "data/notexture.png", or a built-in
// checker when that image is missing, so the fallback always exists.
void makefallbacktexture()
{
    imagedata *image = loadimagefile("data/notexture.png");
    if(!image)
    {
        enum { size = 16 };
        image = newimage(size, size, 32);
        for(int y = 0; y < size; y++)
            for(int x = 0; x < size; x++)
            {
                unsigned char *p = image->pixels + (y * size + x) * 4;
                bool light = ((x / 4) + (y / 4)) % 2 == 0;
                p[0] = light ? 255 : 64;
                p[1] = light ? 255 : 64;
                p[2] = light ? 255 : 64;
                p[3] = 255;
            }
    }
    fallbackrecord.width = image->width;
    fallbackrecord.height = image->height;
    fallbackrecord.bpp = image->bpp;
    if(glready)
    {
        if(!fallbackrecord.glname) glGenTextures(1, &fallbackrecord.glname);
        uploadtexture(fallbackrecord.glname, image->width, image->height, image->pixels, false, true,
                      image->bpp == 24 ? GL_RGB : GL_RGBA, GL_TEXTURE_2D);
    }
    freeimage(image);
}

struct slotstore
{
    growarray<texslot> slots;
    texslot materials[materialslotcount];
    int counter = 0;           // slots started since the last texturereset
    int currentmaterial = -1;  // the material whose slot companions go to
    texslot builtin;           // handed out when no numbered slot exists
};

static slotstore &store()
{
    static slotstore s;
    return s;
}

int slotcounter = 0;

int textureslotcount()
{
    return store().slots.length();
}

// Material names as the texture command's type text: the material's number,
// or -1 for any other text.
static int materialnumber(const char *name)
{
    static const char *const names[materialslotcount] = {"air", "water", "clip", "glass", "noclip"};
    for(int i = 0; i < materialslotcount; i++) if(!strcmp(names[i], name)) return i;
    return -1;
}

static int imagetype(const char *text)
{
    static const char *const letters[] = {"c", "u", "d", "n", "ns", "g", "s", "z"};
    for(int i = 0; i < int(sizeof(letters) / sizeof(letters[0])); i++) if(!strcmp(letters[i], text)) return i;
    return scriptinteger(text);
}

const progparam *slotparam(texslot &slot, int type, int index)
{
    for(const progparam &p : slot.overrides) if(p.type == type && p.index == index) return &p;
    if(slot.shader)
        for(const progparam &p : slot.shader->defaults) if(p.type == type && p.index == index) return &p;
    return nullptr;
}

static void texture(const char *typetext, const char *name, int *rotation, int *xoffset, int *yoffset)
{
    slotstore &s = store();
    if(s.counter >= maxtextureslots) return;
    int type = imagetype(typetext);
    int material = materialnumber(typetext);
    texslot *target = nullptr;
    if(type == IMAGE_PRIMARY)
    {
        if(material >= 0)
        {
            s.currentmaterial = material;
            target = &s.materials[material];
        }
        else
        {
            s.counter++;
            s.currentmaterial = -1;
            target = &s.slots.add();
            slotcounter = s.slots.length();
        }
        target->shader = currentshader() ? currentshader() : baseshader;
        for(const progparam &p : pendingshaderparams())
        {
            const progparam *held = slotparam(*target, p.type, p.index);
            if(held && !memcmp(held->values, p.values, sizeof(p.values))) continue;
            target->overrides.add(p);
        }
    }
    else if(s.currentmaterial >= 0) target = &s.materials[s.currentmaterial];
    else if(s.counter == 0) return;
    else target = &s.slots.last();

    target->loaded = false;
    if(target->images.length() >= slotimagewarning) printconsole("warning: too many textures in slot %d", s.counter);
    slotimage &image = target->images.add();
    image.type = type;
    image.texture = nullptr;
    copyfixed(image.name, name);
    nativepath(image.name);
    image.rotation = *rotation < 0 ? 0 : *rotation;
    image.xoffset = *xoffset < 0 ? 0 : *xoffset;
    image.yoffset = *yoffset < 0 ? 0 : *yoffset;
    image.combinedinto = -1;
}
COMMAND(texture, "ssiii");

static void texturereset()
{
    slotstore &s = store();
    s.counter = 0;
    s.slots.shrink(0);
    slotcounter = 0;
}
COMMAND(texturereset, "");

static void materialreset()
{
    for(texslot &slot : store().materials)
    {
        slot.images.shrink(0);
        slot.overrides.shrink(0);
        slot.shader = nullptr;
        slot.loaded = false;
    }
}
COMMAND(materialreset, "");

// One image's part of a slot key: where it comes from and how it was moved;
// a glow map also carries its colour.
static void appendkeypart(std::string &key, texslot &slot, const slotimage &image)
{
    char buffer[64];
    key += "packages/";
    key += image.name;
    if(image.rotation)
    {
        snprintf(buffer, sizeof(buffer), "#%d", image.rotation);
        key += buffer;
    }
    if(image.xoffset || image.yoffset)
    {
        snprintf(buffer, sizeof(buffer), "+%d,%d", image.xoffset, image.yoffset);
        key += buffer;
    }
    if(image.type == IMAGE_GLOW)
    {
        const progparam *colour = slotparam(slot, 1, 0);
        snprintf(buffer, sizeof(buffer), "?%.2f,%.2f,%.2f", colour ? colour->values[0] : 1.0f,
                 colour ? colour->values[1] : 1.0f, colour ? colour->values[2] : 1.0f);
        key += buffer;
    }
}

// Calls combine(base pixel, partner pixel) for every base pixel, the partner
// repeating over the base (pixel (x, y) meets partner (x mod w, y mod h)).
template <class Combine>
static void eachpixel(imagedata *base, const imagedata *partner, Combine combine)
{
    int bpp = base->bytesperpixel(), pbpp = partner->bytesperpixel();
    for(int y = 0; y < base->height; y++)
    {
        unsigned char *b = base->pixels + size_t(y) * base->rowbytes();
        const unsigned char *prow = partner->pixels + size_t(y % partner->height) * partner->rowbytes();
        for(int x = 0, px = 0; x < base->width; x++, b += bpp)
        {
            combine(b, prow + px * pbpp);
            if(++px == partner->width) px = 0;
        }
    }
}

// Fixed-function path: decals, normal maps and glow maps baked into the
// primary image's colour.
void foldintoprimary(imagedata *base, const imagedata *partner, int type, const float glow[3])
{
    if(base->width % partner->width || base->height % partner->height) return;
    switch(type)
    {
        case IMAGE_DECAL:
            if(partner->bpp != 32) return;
            eachpixel(base, partner, [](unsigned char *b, const unsigned char *p) {
                for(int k = 0; k < 3; k++) b[k] = (unsigned char)((p[k] * p[3] + b[k] * (255 - p[3])) / 255);
            });
            break;
        case IMAGE_NORMAL:
        case IMAGE_NORMALSOLO:
            eachpixel(base, partner, [](unsigned char *b, const unsigned char *p) {
                // a normal pointing away from the surface would make the
                // shade negative: it stays black
                int shade = 2 * p[2] - 255;
                for(int k = 0; k < 3; k++) b[k] = shade > 0 ? (unsigned char)(b[k] * shade / 255) : 0;
            });
            break;
        case IMAGE_GLOW:
            eachpixel(base, partner, [glow](unsigned char *b, const unsigned char *p) {
                for(int k = 0; k < 3; k++) b[k] = (unsigned char)std::min(255, b[k] + int(p[k] * glow[k]));
            });
            break;
        default:
            break;
    }
}

// Program path: a specular or height image becomes the alpha of a normal
// or glow map.
imagedata *foldintoalpha(imagedata *base, const imagedata *partner, int type)
{
    if(type != IMAGE_SPECULAR && type != IMAGE_HEIGHT) return base;
    base = addalphachannel(base);
    if(type == IMAGE_SPECULAR)
        eachpixel(base, partner, [](unsigned char *b, const unsigned char *p) { b[3] = (unsigned char)((p[0] + p[1] + p[2]) / 3); });
    else eachpixel(base, partner, [](unsigned char *b, const unsigned char *p) { b[3] = p[0]; });
    return base;
}

// Keys, combines and loads every image of the slot that stands on its own.
static void loadslot(texslot &slot)
{
    for(int i = 0; i < slot.images.length(); i++)
    {
        if(slot.images[i].combinedinto != -1) continue;
        std::string key;
        appendkeypart(key, slot, slot.images[i]);
        growarray<int> partners;
        int type = slot.images[i].type;
        if(!shaderpath)
        {
            if(type != IMAGE_PRIMARY)
            {
                slot.images[i].texture = fallbacktexture;
                continue;
            }
            for(int j = 0; j < slot.images.length(); j++)
            {
                slotimage &other = slot.images[j];
                if(j == i || other.combinedinto != -1) continue;
                if(other.type < IMAGE_DECAL || other.type > IMAGE_GLOW) continue;
                other.combinedinto = i;
                key += "&";
                appendkeypart(key, slot, other);
                partners.add(j);
            }
        }
        else if(type == IMAGE_NORMAL || type == IMAGE_GLOW)
        {
            for(int j = 0; j < slot.images.length(); j++)
            {
                slotimage &other = slot.images[j];
                if(j == i || other.combinedinto != -1) continue;
                if(other.type != IMAGE_SPECULAR && other.type != IMAGE_HEIGHT) continue;
                other.combinedinto = i;
                key += "&";
                appendkeypart(key, slot, other);
                partners.add(j);
                break;
            }
        }

        loadedtexture *stored = findtexture(key.c_str());
        // a record made before GL existed has no GL texture yet: make it again
        if(stored && (stored->glname || !glready))
        {
            slot.images[i].texture = stored;
            continue;
        }
        imagedata *base = loadtextureimage(nullptr, &slot.images[i], true);
        if(!base)
        {
            slot.images[i].texture = fallbacktexture;
            continue;
        }
        float glow[3] = {1, 1, 1};
        if(const progparam *colour = slotparam(slot, 1, 0)) memcpy(glow, colour->values, sizeof(glow));
        for(int j : partners)
        {
            imagedata *partner = loadtextureimage(nullptr, &slot.images[j], true);
            if(!partner) continue;
            if(!shaderpath) foldintoprimary(base, partner, slot.images[j].type, glow);
            else base = foldintoalpha(base, partner, slot.images[j].type);
            freeimage(partner);
        }
        slot.images[i].texture = storetexture(key.c_str(), base, false, true);
    }
    slot.loaded = true;
}

texslot &fetchtextureslot(int slot, bool load)
{
    slotstore &s = store();
    texslot *chosen;
    if(slot <= -1 && slot >= -(materialslotcount - 1)) chosen = &s.materials[-slot];
    else if(slot >= 0 && slot < s.slots.length()) chosen = &s.slots[slot];
    else if(s.slots.length()) chosen = &s.slots[0];
    else
    {
        // no numbered slot at all: an empty slot showing the fallback
        chosen = &s.builtin;
        if(chosen->images.empty())
        {
            slotimage &image = chosen->images.add();
            memset(&image, 0, sizeof(image));
            image.combinedinto = -1;
        }
        chosen->images[0].texture = fallbacktexture;
        chosen->shader = baseshader;
        chosen->loaded = true;
        return *chosen;
    }
    if(load && !chosen->loaded) loadslot(*chosen);
    return *chosen;
}

loadedtexture *slotimagetexture(texslot &slot, int n)
{
    if(!slot.images.inrange(n)) return fallbacktexture;
    loadedtexture *t = slot.images[n].texture;
    return t ? t : fallbacktexture;
}

shaderdef *slotshader(int slot)
{
    slotstore &s = store();
    if(slot <= -1 && slot >= -(materialslotcount - 1)) return s.materials[-slot].shader;
    if(slot >= 0 && slot < s.slots.length()) return s.slots[slot].shader;
    return baseshader;
}

loadedtexture *texturebyfile(const char *name, bool clamp, bool mipmap, bool warn)
{
    fixedstring path;
    copyfixed(path, name);
    nativepath(path);
    loadedtexture *stored = findtexture(path);
    if(stored && (stored->glname || !glready)) return stored;
    imagedata *image = loadtextureimage(path, nullptr, warn);
    if(!image) return fallbacktexture;
    return storetexture(path, image, clamp, mipmap);
}

void bindtexturefile(const char *name)
{
    loadedtexture *t = texturebyfile(name, false, true, true);
    if(glready) glBindTexture(GL_TEXTURE_2D, t->glname);
}
