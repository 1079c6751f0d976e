// The rendering services the console, menus, loading screen and "quit" use,
// and the text measures of the bitmap font. The measures are exact and run
// without a window: the console wraps every printed line with them.
#ifndef MORVELT_RENDER_H
#define MORVELT_RENDER_H

#include "tools.h"

struct physbody;

// ---------------------------------------------------------------------------
// Text measures
// ---------------------------------------------------------------------------

enum
{
    firstglyph = 33,       // '!'
    lastglyph = 126,       // '~'
    glyphcount = lastglyph - firstglyph + 1,
    glyphheight = 64,      // text units per line
    spaceadvance = 32,
    tabadvance = 256,
    glyphspacing = 1,      // one unit after every glyph
    fontimagesize = 512,
    minvirtualwidth = 640,
    minvirtualheight = 480
};

// A glyph's cell in the font image: left edge, top and width, in pixels.
struct glyph
{
    short x, y, width;
};

// One entry per character '!'..'~' in code order.
extern const glyph glyphtable[glyphcount];

// Turns a window size into the virtual 2D screen size (at least 640 by 480,
// keeping the window's aspect ratio up to rounding).
void virtualscreensize(int &width, int &height);
// The pen position after character c drawn at pen position p (tabs measured
// from 0): tab to the next multiple of 256 above p, space +32, '!'..'~' their
// width + 1, anything else (characters taken as signed bytes) nothing.
int glyphadvance(int c, int p);
// The pen position after the first n characters of text (all of it for n < 0;
// the text ends at its terminator even when n is larger).
int textpixelwidth(const char *text, int n = -1);
// How many leading characters fit: the count before the first character after
// whose advance the pen exceeds limit; the text's length when all of it fits.
int textfitcount(const char *text, int limit);

// ---------------------------------------------------------------------------
// 2D drawing
// ---------------------------------------------------------------------------

// Draws text with the bitmap font, top-left corner at (x, y), starting in the
// given colour; "\f0".."\f3" switch colour inside the text.
void drawstring(const char *text, int x, int y, int r, int g, int b, int a = 255);
// Formats into a fixedstring and draws it in white.
void drawstringf(const char *format, int x, int y, ...) PRINTFARGS(1, 4);
// The translucent panel behind the console and the menus.
void shadedpanel(int x1, int y1, int x2, int y2, bool highlight);
// One flat untextured triangle in colour (r, g, b): blending and 2D texturing
// are off while it is drawn, and on the shader path untexturedshader is bound
// before and baseshader after. The caller counts its vertices.
void drawflattriangle(int x1, int y1, int x2, int y2, int x3, int y3, float r, float g, float b);
// The 2D HUD pass of a frame.
void drawoverlay2d(int width, int height, int fps, bool underwater);

// ---------------------------------------------------------------------------
// Textures and shaders
// ---------------------------------------------------------------------------

// A texture in the texture store.
struct loadedtexture
{
    int width;
    int height;
    int bpp;
    unsigned int glname;
    fixedstring name;
};

// The texture of an image file, found by name or loaded and stored; none
// when the image cannot be loaded.
loadedtexture *texturebyfile(const char *name, bool clamp, bool mipmap, bool warn);
// Binds texturebyfile(name, no clamp, mipmapped, warn) as the 2D texture.
void bindtexturefile(const char *name);

struct shaderdef;

// 1 on the vertex and fragment program path, 0 on the fixed-function path.
extern int shaderpath;
extern shaderdef *baseshader;
extern shaderdef *untexturedshader;
extern shaderdef *colourlessshader;
// Selects the shader's GL programs on the program path; nothing otherwise.
void bindshader(shaderdef *shader);

// ---------------------------------------------------------------------------
// Frame state and releases
// ---------------------------------------------------------------------------

// Vertices drawn outside the world geometry in the current frame.
extern int extravertcount;
// The body the view is drawn from.
extern physbody *viewcamera;
// The script variable "wireframe" (0..1, default 0).
extern int wireframe;

// Deletes the sphere quadric and empties the loaded-texture table (quit).
void releasetexturestore();
// Deletes every loaded model (quit).
void freeallmodels();

#endif
