// The rendering services later work builds: the 2D HUD pass and the models. Each has
// the least body that keeps its callers right.
#include "engine/render/render.h"
#include "command.h"
#include "console.h"
#include "engine/world/world.h"
#include "engine/model/model.h"
#include "engine/console/menus.h"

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

// Particles and explosions are not built yet: nothing is spawned or drawn.
void sprayparticles(int type, int count, int fade, const vec3 &position)
{
    (void)type;
    (void)count;
    (void)fade;
    (void)position;
}

void streakparticles(int type, int fade, const vec3 &from, const vec3 &to)
{
    (void)type;
    (void)fade;
    (void)from;
    (void)to;
}

void addtextparticle(const vec3 &position, const char *text, int type, int fade)
{
    (void)position;
    (void)text;
    (void)type;
    (void)fade;
}

void addflareparticle(const vec3 &from, const vec3 &to, int fade)
{
    (void)from;
    (void)to;
    (void)fade;
}

void adddamagetint(int n)
{
    (void)n;
}

void spawnexplosionsphere(const vec3 &position, float size, int colourtype)
{
    (void)position;
    (void)size;
    (void)colourtype;
}



// The frame with its camera and water passes is not built yet: the view is
// the player's own unless something else is the camera.
bool viewshowsplayer()
{
    return viewcamera && viewcamera != localplayer;
}

// The icon tree menu is not built yet: rows are neither drawn nor chosen.
void settreemenucursor(const char **slot)
{
    (void)slot;
}

int addtreemenuitem(const char *name, const char *icon)
{
    (void)name;
    (void)icon;
    return 0;
}
