// Lightmap packing: the rectangle packer of each 512 x 512 page, the table
// that shares identical small lightmaps, the bake's progress bars and the
// BMP dump of the pages.
#include <SDL.h>

#include <algorithm>

#include "engine/world/mapfile.h"
#include "engine/render/render.h"
#include "command.h"
#include "console.h"
#include "igame.h"

// Bakes leave their result in lightmaplumels and lightmapdirections, with its size in
// lightmapwidth and lightmapheight, so these must be filled before storelightmap is called. That
// function either points the surface at an identical small rectangle already stored, or has
// packlightmap find room and copy the pixels into a page. The surface gets a corner and an lmid,
// which is the page index plus reservedlightmaps. closelightmappages ends packing on the existing
// pages and forgets the shared rectangles together.
VARIABLE(lightcompress, 0, 3, 6);

int lightmapwidth = 0, lightmapheight = 0;
unsigned char lightmaplumels[maxlightmapsize * maxlightmapsize * 3];
unsigned char lightmapdirections[maxlightmapsize * maxlightmapsize * 3];
int lightfacesdone = 0, lightfacesexpected = 0, lightprogresslumels = 0;

static int minside(const packingnode &n) { return std::min(n.w, n.h); }

// Leaves available as it was: a cleared node with room left counts as one free leaf again, so
// callers that mean it to be full need available at 0.
void packingnode::clear()
{
    for(packingnode *&child : children)
    {
        if(!child) continue;
        child->clear();
        delete child;
        child = nullptr;
    }
}

// A node is a free leaf, a full leaf (available 0) or split in two. For a leaf, available is its
// shorter side, for a split node the larger value of its children, so a subtree that cannot fit
// the rectangle is skipped early. On failure tx and ty stay unset.
bool packingnode::insert(unsigned short &tx, unsigned short &ty, unsigned short tw, unsigned short th)
{
    // The loose test: one side within the available size is enough to try.
    if((tw > available && th > available) || tw > w || th > h) return false;
    if(children[0])
    {
        bool placed = children[0]->insert(tx, ty, tw, th) || children[1]->insert(tx, ty, tw, th);
        available = std::max(children[0]->available, children[1]->available);
        // With both children full the subtree can go; the node stays behind as a full leaf.
        if(!available) clear();
        return placed;
    }
    if(tw == w && th == h)
    {
        available = 0;
        tx = x;
        ty = y;
        return true;
    }
    packingnode *a = new packingnode, *b = new packingnode;
    // The cut leaves the larger strip to b. A 10 x 4 rectangle in a 512 x 512 leaf has 508 spare
    // rows against 502 columns, so a becomes 512 x 4 and b 512 x 508; inserting into a then cuts
    // off the exact 10 x 4.
    if(h - th < w - tw)
    {
        a->x = x; a->y = y; a->w = tw; a->h = h;
        b->x = static_cast<unsigned short>(x + tw); b->y = y; b->w = static_cast<unsigned short>(w - tw); b->h = h;
    }
    else
    {
        a->x = x; a->y = y; a->w = w; a->h = th;
        b->x = x; b->y = static_cast<unsigned short>(y + th); b->w = w; b->h = static_cast<unsigned short>(h - th);
    }
    a->available = minside(*a);
    b->available = minside(*b);
    children[0] = a;
    children[1] = b;
    bool placed = a->insert(tx, ty, tw, th);
    available = std::max(a->available, b->available);
    return placed;
}

static void copyrect(unsigned char *page, const unsigned char *src, int x, int y, int w, int h)
{
    for(int row = 0; row < h; row++)
        memcpy(page + ((y + row) * lightmapsize + x) * 3, src + row * w * 3, static_cast<size_t>(w) * 3);
}

static lightmappage &newpage(int type)
{
    lightmappage &page = lightmappages.add();
    page.pixels = new unsigned char[lightmapbytes];
    // Lumels that no rectangle covers stay black.
    memset(page.pixels, 0, lightmapbytes);
    page.type = type;
    page.packer.available = lightmapsize;
    return page;
}

static void placeon(int i, int x, int y)
{
    int w = lightmapwidth, h = lightmapheight;
    lightmappage &page = lightmappages[i];
    copyrect(page.pixels, lightmaplumels, x, y, w, h);
    page.lightmaps++;
    page.lumels += w * h;
    // Directions go to the same spot on the following page, so the packer of the type 1 page
    // governs both.
    if(page.type == 1 && lightmappages.inrange(i + 1))
    {
        lightmappage &dirs = lightmappages[i + 1];
        copyrect(dirs.pixels, lightmapdirections, x, y, w, h);
        dirs.lightmaps++;
        dirs.lumels += w * h;
    }
}

void packlightmap(int type, unsigned short &x, unsigned short &y, unsigned short &lmid)
{
    unsigned short w = static_cast<unsigned short>(lightmapwidth), h = static_cast<unsigned short>(lightmapheight);
    for(int i = 0; i < lightmappages.length(); i++)
    {
        lightmappage &page = lightmappages[i];
        if(page.type != type) continue;
        // Without a type 2 page right behind it, the directions would be lost or land in another
        // page's pixels.
        if(type == 1 && (!lightmappages.inrange(i + 1) || lightmappages[i + 1].type != 2)) continue;
        if(!page.packer.insert(x, y, w, h)) continue;
        placeon(i, x, y);
        lmid = static_cast<unsigned short>(i + reservedlightmaps);
        return;
    }
    int i = lightmappages.length();
    // The result is not tested, so the rectangle must be no larger than a page.
    newpage(type).packer.insert(x, y, w, h);
    // Must come before placeon, which copies the directions only if page i + 1 exists.
    if(type == 1) newpage(2);
    placeon(i, x, y);
    lmid = static_cast<unsigned short>(i + reservedlightmaps);
}

// Shared small lightmaps: the stored position of each, hashed by content.
struct duplicateentry
{
    unsigned short x, y, lmid;
    unsigned char w, h;
    // Index of the next entry in the bucket, -1 at the end.
    int next;
};

enum { duplicatebuckets = 1024 };
static growarray<duplicateentry> duplicates;
static int duplicateheads[duplicatebuckets];
// Zeroed heads would all point at entry 0, so they must be set to -1 before the first lookup.
static bool duplicatesready = false;

void clearlightmapduplicates()
{
    duplicates.shrink(0);
    for(int &head : duplicateheads) head = -1;
    duplicatesready = true;
}

// Compares with the page itself, as the table keeps no pixels. The caller matches the sizes first,
// because d.w is also the row length of the new lightmap.
static bool samepixels(const duplicateentry &d)
{
    int page = d.lmid - reservedlightmaps;
    if(!lightmappages.inrange(page)) return false;
    const unsigned char *pixels = lightmappages[page].pixels;
    for(int row = 0; row < d.h; row++)
    {
        if(memcmp(pixels + ((d.y + row) * lightmapsize + d.x) * 3, lightmaplumels + row * d.w * 3,
                  static_cast<size_t>(d.w) * 3))
            return false;
    }
    return true;
}

void storelightmap(bool normalmapped, facesurface &surface)
{
    // Never shared: the table compares lumels only and would miss differing directions.
    if(normalmapped)
    {
        packlightmap(1, surface.x, surface.y, surface.lmid);
        return;
    }
    int w = lightmapwidth, h = lightmapheight;
    if(w > lightcompress || h > lightcompress)
    {
        packlightmap(0, surface.x, surface.y, surface.lmid);
        return;
    }
    if(!duplicatesready) clearlightmapduplicates();
    // XOR ignores pixel order and equal pairs cancel: a 2 x 2 lightmap of one colour always hashes
    // to 2 * 256 + 2 = 514. Equal hashes therefore prove nothing, and samepixels decides.
    unsigned int hash = static_cast<unsigned int>(h * 256 + w);
    for(int i = 0; i < w * h; i++)
    {
        const unsigned char *p = lightmaplumels + i * 3;
        hash ^= p[0] | (p[1] << 8) | (p[2] << 16);
    }
    int bucket = hash & (duplicatebuckets - 1);
    for(int i = duplicateheads[bucket]; i >= 0; i = duplicates[i].next)
    {
        const duplicateentry &d = duplicates[i];
        if(d.w == w && d.h == h && samepixels(d))
        {
            surface.x = d.x;
            surface.y = d.y;
            surface.lmid = d.lmid;
            return;
        }
    }
    packlightmap(0, surface.x, surface.y, surface.lmid);
    // Added after packing, which supplies the position; the old head becomes next before the head
    // is replaced.
    duplicates.add(duplicateentry{surface.x, surface.y, surface.lmid, static_cast<unsigned char>(w),
                                  static_cast<unsigned char>(h), duplicateheads[bucket]});
    duplicateheads[bucket] = duplicates.length() - 1;
}

void closelightmappages()
{
    for(lightmappage &page : lightmappages)
    {
        page.packer.clear();
        // Zero makes insert refuse further rectangles, so later lightmaps open new pages while the
        // pixels here stay.
        page.packer.available = 0;
    }
    clearlightmapduplicates();
}

// Percentages in 64 bits; no pages or no expected faces show 0%.
void lightprogress()
{
    // Lumels up to this baseline are left out of the used share, though room still counts every
    // page.
    long long used = -lightprogresslumels;
    for(const lightmappage &page : lightmappages) used += page.lumels;
    long long room = static_cast<long long>(lightmappages.length()) * lightmapsize * lightmapsize;
    float done = lightfacesexpected > 0 ? static_cast<float>(lightfacesdone) / lightfacesexpected : 0;
    float utilised = room > 0 ? static_cast<float>(used) / room : 0;
    long long percent = lightfacesexpected > 0 ? static_cast<long long>(lightfacesdone) * 100 / lightfacesexpected : 0;
    long long upercent = room > 0 ? used * 100 / room : 0;
    fixedstring text1, text2;
    formatfixed(text1, "%d%%", static_cast<int>(percent));
    formatfixed(text2, "%d textures %d%% utilized", lightmappages.length(), static_cast<int>(upercent));
    drawprogress(std::min(std::max(done, 0.0f), 1.0f), text1, std::min(std::max(utilised, 0.0f), 1.0f), text2);
}

static void dumplms()
{
    const char *name = gameclient ? gameclient->currentmapname() : "";
    const char *slash = strrchr(name, '/');
    // Keeps only the last part of the map name, so the file name holds no directory.
    if(slash) name = slash + 1;
    for(int i = 0; i < lightmappages.length(); i++)
    {
        SDL_Surface *image =
            SDL_CreateRGBSurface(SDL_SWSURFACE, lightmapsize, lightmapsize, 24, 0xff, 0xff00, 0xff0000, 0);
        if(!image) continue;
        const unsigned char *pixels = lightmappages[i].pixels;
        for(int row = 0; row < lightmapsize; row++)
        {
            // Rows are written upside down, and pitch is used because SDL may pad its rows.
            memcpy(static_cast<unsigned char *>(image->pixels) + row * image->pitch,
                   pixels + (lightmapsize - 1 - row) * lightmapsize * 3, lightmapsize * 3);
        }
        fixedstring path;
        formatfixed(path, "lightmap_%s_%d.bmp", name, i);
        SDL_RWops *file = SDL_RWFromFile(nativepath(path), "wb");
        // The final 1 makes SDL close the file, even when saving fails.
        if(!file || SDL_SaveBMP_RW(image, file, 1) != 0) printconsole("could not write %s", path);
        SDL_FreeSurface(image);
    }
}
COMMAND(dumplms, "");
