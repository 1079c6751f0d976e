// The rendering services later work builds: the water reflections with the
// reflected world. Each has the least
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

// No reflection slots are rendered yet.
int activereflections = 0;
void preparewaterreflections() {}
void updatewaterreflections() {}

// The world and map-model parts of a water pass.
void drawreflectionpass(float height, bool refract)
{
    (void)height;
    (void)refract;
}
