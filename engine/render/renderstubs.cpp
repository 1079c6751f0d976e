// The rendering services later work builds: the 2D HUD pass, the models, and
// the vertex-array and occlusion-query settings the GL set-up writes. Each has
// the least body that keeps its callers right.
#include "engine/render/render.h"
#include "command.h"
#include "console.h"
#include "engine/world/world.h"

int extravertcount = 0;

VARIABLE(floatvtx, 0, 0, 1);
VARIABLE(zpass, 0, 1, 1);

// Wireframe drawing is an editing aid: outside edit mode it is refused and
// set back to 0.
static void wireframechanged()
{
    if(!editactive)
    {
        printconsole("operation only allowed in edit mode");
        wireframe = 0;
    }
}
VARIABLEHOOK(wireframe, 0, 0, 1, wireframechanged);

// The statistics of world drawing, counted once the vertex arrays, the
// geometry passes, the occlusion queries and the water reflections exist.
int worldtricount = 0, worldvertcount = 0, vertexarraycount = 0;
int drawntricount = 0, drawnvertcount = 0, drawcallcount = 0;
int extraarrayvertcount = 0;
int activereflections = 0;
int usedquerycount()
{
    return 0;
}

// Editing draws its cursor and selection and the texture strip; until it
// does, nothing is drawn and the selection counts no leaves.
int selleafcount = 0;
void drawselection() {}
void drawtexturestrip(int w, int h)
{
    (void)w;
    (void)h;
}


// World drawing builds the sky faces into the vertex arrays; until then there
// are none to draw.
void drawskyarrays(bool explicitonly, float height)
{
    (void)explicitonly;
    (void)height;
}

// Culling, the geometry passes, the map-model pass, water and materials are
// world drawing; until it exists they draw nothing and the vertex arrays
// hold no sky.
VARIABLE(waterfog, 0, 150, 10000);
void collectvisiblearrays(int width, int height)
{
    (void)width;
    (void)height;
}
void drawgeometrypass() {}
void drawgeometryoutline() {}
void drawmapmodelpass() {}
void preparewaterreflections() {}
void updatewaterreflections() {}
void drawmaterialpass() {}
int totalexplicitsky()
{
    return 0;
}
long long totalborderskyarea()
{
    return 0;
}

// The world and map-model parts of a water pass.
void drawreflectionpass(float height, bool refract)
{
    (void)height;
    (void)refract;
}
void drawmapmodelreflections(float height, bool refract)
{
    (void)height;
    (void)refract;
}
