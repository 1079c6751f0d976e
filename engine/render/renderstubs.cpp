// The rendering services later work builds: the 2D HUD pass, the models, and
// the vertex-array and occlusion-query settings the GL set-up writes. Each has
// the least body that keeps its callers right.
#include "engine/render/render.h"
#include "command.h"
#include "console.h"
#include "engine/world/world.h"

int extravertcount = 0;
physbody *viewcamera = nullptr;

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

void drawoverlay2d(int width, int height, int fps, bool underwater)
{
    (void)width;
    (void)height;
    (void)fps;
    (void)underwater;
}


// World drawing builds the sky faces into the vertex arrays; until then there
// are none to draw.
void drawskyarrays(bool explicitonly, float height)
{
    (void)explicitonly;
    (void)height;
}
