// The rendering services later work builds: the map models in the water
// reflections, and the map-model pass. Each has the least
// body that keeps its callers right (see docs/architecture.md).
#include "engine/render/render.h"
#include "command.h"
#include "console.h"
#include "engine/world/world.h"

int extravertcount = 0;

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

// The map models are found and ordered each frame, but not drawn yet.
void drawmapmodelpass() {}

// The map-model part of a water pass.
void drawmapmodelreflections(float height, bool refract)
{
    (void)height;
    (void)refract;
}
