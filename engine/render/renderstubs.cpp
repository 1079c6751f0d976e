// The rendering services as far as the engine runs without a renderer yet:
// no GL context exists, so drawing calls draw nothing, no texture loads, the
// fixed-function path is in force and no shader is bound.
#include "engine/render/render.h"
#include "command.h"
#include "console.h"
#include "engine/world/world.h"

int shaderpath = 0;
shaderdef *baseshader = nullptr;
shaderdef *untexturedshader = nullptr;
shaderdef *colourlessshader = nullptr;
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

void drawstring(const char *text, int x, int y, int r, int g, int b, int a)
{
    (void)text;
    (void)x;
    (void)y;
    (void)r;
    (void)g;
    (void)b;
    (void)a;
}

void drawstringf(const char *format, int x, int y, ...)
{
    fixedstring text;
    va_list args;
    va_start(args, y);
    vformatfixed(text, format, args);
    va_end(args);
    drawstring(text, x, y, 255, 255, 255, 255);
}

void shadedpanel(int x1, int y1, int x2, int y2, bool highlight)
{
    (void)x1;
    (void)y1;
    (void)x2;
    (void)y2;
    (void)highlight;
}

void drawflattriangle(int x1, int y1, int x2, int y2, int x3, int y3, float r, float g, float b)
{
    (void)x1;
    (void)y1;
    (void)x2;
    (void)y2;
    (void)x3;
    (void)y3;
    (void)r;
    (void)g;
    (void)b;
}

void drawoverlay2d(int width, int height, int fps, bool underwater)
{
    (void)width;
    (void)height;
    (void)fps;
    (void)underwater;
}

loadedtexture *texturebyfile(const char *name, bool clamp, bool mipmap, bool warn)
{
    (void)name;
    (void)clamp;
    (void)mipmap;
    (void)warn;
    return nullptr;
}

void bindtexturefile(const char *name)
{
    (void)name;
}

void bindshader(shaderdef *shader)
{
    (void)shader;
}

void releasetexturestore()
{
}
