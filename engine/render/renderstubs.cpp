// The rendering services later work builds: the 2D HUD pass and the models. Each has
// the least body that keeps its callers right.
#include "engine/render/render.h"
#include "command.h"
#include "console.h"
#include "engine/world/world.h"

int extravertcount = 0;
physbody *viewcamera = nullptr;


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

void drawoverlay2d(int width, int height, int fps, bool underwater)
{
    (void)width;
    (void)height;
    (void)fps;
    (void)underwater;
}

