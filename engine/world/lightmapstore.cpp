// The lightmap data map files carry: each node's six face surfaces and the
// pages of lightmap pixels. Baking, packing and upload build on these.
#include "engine/world/mapfile.h"
#include "engine/render/render.h"
#include "command.h"

growarray<lightmappage> lightmappages;

// The pages of the last map are released at exit, before the array itself
// (objects of one file are destroyed in reverse order of definition).
static struct pagerelease
{
    ~pagerelease() { clearlightmaps(); }
} releasepagesatexit;

void allocsurfaces(octnode &node)
{
    if(node.surfaces) return;
    node.surfaces = new facesurface[6];
    memset(node.surfaces, 0, 6 * sizeof(facesurface));
}

void freesurfaces(octnode &node)
{
    delete[] node.surfaces;
    node.surfaces = nullptr;
}

void clearlightmaps()
{
    for(lightmappage &page : lightmappages)
    {
        delete[] page.pixels;
        delete[] page.converted;
        page.packer.clear();
    }
    lightmappages.shrink(0);
    clearlightmapduplicates();
}

// The light settings a map file stores; each change is mirrored into the
// current map's header so that a save keeps it.
static void storelightsettings()
{
    worldheader.lightprecision = lightprecision;
    worldheader.lighterror = lighterror;
    worldheader.lightlod = lightlod;
    worldheader.ambient = static_cast<unsigned char>(ambient);
}
VARIABLEHOOK(lightprecision, 1, 32, 256, storelightsettings);
VARIABLEHOOK(lighterror, 1, 8, 16, storelightsettings);
VARIABLEHOOK(lightlod, 0, 0, 10, storelightsettings);
VARIABLEHOOK(ambient, 1, 25, 64, storelightsettings);

// Full-bright needs editing rights; refused, it falls back to the baked pages.
static void fullbrightchanged()
{
    if(fullbright && editrefused(true))
    {
        fullbright = 0;
        uploadlightmaps();
    }
    else if(fullbright) fullbrightlightmaps();
    else uploadlightmaps();
}
VARIABLEHOOK(fullbright, 0, 0, 1, fullbrightchanged);

// Both this and lodsize set the header's LOD-size byte.
static void storeworldlod() { worldheader.lodsize = static_cast<unsigned char>(worldlod); }
VARIABLEHOOK(worldlod, 0, 0, 1, storeworldlod);
