// Lightmap pages as textures: the six reserved one-texel lightmaps and every
// page, the fixed-function conversion of normal-mapped pages and the flat
// pages of full-bright mode. GL is touched only once it is set up; without
// it the conversion and the entities' light are still computed.
#include <algorithm>

#include "engine/world/mapfile.h"
#include "engine/render/render.h"
#include "engine/render/glext.h"
#include "command.h"

VARIABLEHOOK(convertlms, 0, 1, 1, uploadlightmaps);

// Texture names: ids 0..5 reserved, then one per page; never shrunk.
static growarray<unsigned int> lightmappageids;

static void ensurepageids()
{
    while(lightmappageids.length() < lightmappages.length() + reservedlightmaps)
    {
        unsigned int name = 0;
        glGenTextures(1, &name);
        lightmappageids.add(name);
    }
}

unsigned int lightmaptexture(int id)
{
    return lightmappageids.inrange(id) ? lightmappageids[id] : 0;
}

static void uploadtexel(int id, unsigned char r, unsigned char g, unsigned char b)
{
    unsigned char texel[3] = {r, g, b};
    uploadtexture(lightmappageids[id], 1, 1, texel, false, false, GL_RGB, GL_TEXTURE_2D);
}

// Each channel scaled by the direction's z (2 * byte - 255, integer), at
// least ambient.
const unsigned char *convertedpage(int i)
{
    lightmappage &page = lightmappages[i];
    if(page.type != 1 || !lightmappages.inrange(i + 1)) return page.pixels;
    if(page.converted) return page.converted;
    const unsigned char *dirs = lightmappages[i + 1].pixels;
    page.converted = new unsigned char[lightmapbytes];
    for(int p = 0; p < lightmapsize * lightmapsize; p++)
    {
        int k = 2 * dirs[p * 3 + 2] - 255;
        for(int c = 0; c < 3; c++)
            page.converted[p * 3 + c] = static_cast<unsigned char>(std::max(ambient, page.pixels[p * 3 + c] * k / 255));
    }
    return page.converted;
}

void uploadlightmaps()
{
    if(fullbright)
    {
        fullbrightlightmaps();
        return;
    }
    bool convert = convertlms && !shaderpath;
    if(glready)
    {
        ensurepageids();
        unsigned char a = static_cast<unsigned char>(ambient);
        uploadtexel(0, a, a, a);
        uploadtexel(2, 128, 128, 128);
        uploadtexel(4, 0, 0, 0);
        for(int id = 1; id < reservedlightmaps; id += 2) uploadtexel(id, 128, 128, 255);
    }
    for(int i = 0; i < lightmappages.length(); i++)
    {
        const unsigned char *pixels =
            convert && lightmappages[i].type == 1 ? convertedpage(i) : lightmappages[i].pixels;
        if(glready)
            uploadtexture(lightmappageids[i + reservedlightmaps], lightmapsize, lightmapsize, pixels, false, false,
                          GL_RGB, GL_TEXTURE_2D);
    }
    relightentities();
}

void fullbrightlightmaps()
{
    if(glready)
    {
        ensurepageids();
        for(int id = 0; id < reservedlightmaps; id++)
        {
            if(id % 2) uploadtexel(id, 128, 128, 255);
            else uploadtexel(id, 128, 128, 128);
        }
        for(int i = 0; i < lightmappages.length(); i++)
        {
            if(lightmappages[i].type == 2) uploadtexel(i + reservedlightmaps, 128, 128, 255);
            else uploadtexel(i + reservedlightmaps, 128, 128, 128);
        }
    }
    flushlightcache(-1);
    for(worldentity *e : worldentities())
    {
        if(!e) continue;
        e->lightcolour = vec3{1, 1, 1};
        e->lightdirection = vec3{0, 0, 1};
    }
}
