// The renderer's services to the rest of the engine: the text measures of
// the bitmap font, 2D drawing, GL set-up, shaders, texture images and slots,
// the loading screen and screen services, normal-map tools, particles, the
// sky, explosion spheres, the 2D pass, the frame with its camera, and the
// full-screen shader and water passes. The text measures are exact and run
// without a window: the console wraps every printed line with them.
#ifndef MORVELT_RENDER_H
#define MORVELT_RENDER_H

#include "tools.h"
#include "engine/world/world.h"

struct physbody;
struct vec3;
struct loadedtexture;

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
// The font's texture, loaded on the first draw; null before.
extern loadedtexture *fonttexture;
// The 2D HUD pass of a frame.
void drawoverlay2d(int width, int height, int fps, bool underwater);

// ---------------------------------------------------------------------------
// GL set-up
// ---------------------------------------------------------------------------

// True once setupgl has finished: a GL context exists and its state is set.
// Every path that calls GL checks it first; the scanner never sets it.
extern bool glready;

// Capability flags, set only by setupgl (all 0 before it runs).
extern int shaderpath;                 // 1: ARB assembly programs; 0: fixed function
extern unsigned char vbosupported;     // vertex buffer objects may be used
extern unsigned char querysupported;   // occlusion queries may be used
extern unsigned char fbosupported;     // framebuffer objects may be used
extern unsigned char rectsupported;    // rectangle textures may be used

// Script variables of the set-up.
extern int shaderprecision;    // 0 forces the fixed-function path at set-up
extern int ati_texgen_bug;     // driver work-arounds read by the passes
extern int nvidia_texgen_bug;
extern int displaygamma;       // script variable "gamma": display gamma in percent, 30..300
extern int floatvtx;           // store world vertices as floats
extern int zpass;              // depth pre-pass with occlusion queries

// Sets the fixed GL state, reports the driver, probes the extensions and
// fetches their entry points, runs "data/stdshader.cfg" and binds the default
// shader; needs a current GL context. Sets glready at the end.
void setupgl(int width, int height, int multisample);

// ---------------------------------------------------------------------------
// Shaders
// ---------------------------------------------------------------------------

// A shader program parameter: type 0 vertex, 1 fragment ("pixel"); index 0..9.
struct progparam
{
    int type;
    int index;
    float values[4];
};

enum
{
    maxshaderparams = 10,     // parameter indices run 0..maxshaderparams - 1
    shaderdetaillevels = 3
};

// A named pair of ARB assembly programs with default parameters and an
// optional cheaper variant.
struct shaderdef
{
    const char *name;                 // owned by the shader table
    int type;                         // read by the geometry passes
    unsigned int vertexprogram;       // GL program names, 0 when not compiled
    unsigned int fragmentprogram;
    growarray<progparam> defaults;
    shaderdef *fastvariant;
    int fastdetail;                   // -1 until fastshader sets it
};

extern shaderdef *baseshader;         // "default"
extern shaderdef *untexturedshader;   // "notexture"
extern shaderdef *colourlessshader;   // "nocolor"
extern int shaderdetail;

// The shader of that name, or null.
shaderdef *findshader(const char *name);
// Selects the shader's GL programs (its fast variant where shaderdetail asks
// for it) on the program path; nothing otherwise, and nothing for null.
void bindshader(shaderdef *shader);
// The shader chosen by setshader, or null.
shaderdef *currentshader();
// The parameters setvertexparam and setpixelparam left for the next shader.
const growarray<progparam> &pendingshaderparams();
// Loads one ARB program from text (leading blanks skipped); a compile error
// prints "COMPILE ERROR (kind:shadername) - ..." and the text marked at the
// error position. The program name is kept even after an error.
void compileasmprogram(unsigned int target, unsigned int &program, const char *text, const char *kind,
                       const char *shadername);
// The error position GL reports clamped to the text: -1 (no error) stays,
// anything else lands in 0..length.
int clamperrorposition(int position, int length);

// ---------------------------------------------------------------------------
// Texture images, store and upload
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

// An image in memory: packed rows from the top, width * bpp / 8 bytes each,
// channels red, green, blue (and alpha at 32 bits). Owned by whoever holds it.
struct imagedata
{
    int width;
    int height;
    int bpp;                  // 24 or 32
    unsigned char *pixels;

    int bytesperpixel() const { return bpp / 8; }
    int rowbytes() const { return width * (bpp / 8); }
};

// Largest side of an image the engine takes (and of a texture GL is asked for).
enum { maximagesize = 16384 };

// A new image of the size with uninitialised pixels; "create surface" is fatal
// when memory cannot be had.
imagedata *newimage(int width, int height, int bpp);
void freeimage(imagedata *image);

// A surface as SDL describes it: any size, row pitch, 1..4 bytes a pixel
// (native-endian words), and channel masks in any position.
struct surfacelayout
{
    int width;
    int height;
    int pitch;
    int bytesperpixel;
    unsigned int rmask, gmask, bmask, amask;
};

// Turns a surface's pixels (size bytes at pixels) into a packed top-down
// image: 24-bit surfaces give RGB, 32-bit ones RGBA (alpha 255 without an
// alpha mask). Null, with the reason in error (when given), for any other
// depth, a size out of range, a pitch too short or pixels too few.
imagedata *normalisepixels(const surfacelayout &layout, const void *pixels, size_t size, const char **error = nullptr);
// The same for an SDL surface (SDL_Surface *), palettes included as refused.
imagedata *normalisesurface(void *surface, const char **error = nullptr);
// IMG_Load, then normalisesurface; null (with reason) when either fails.
imagedata *loadimagefile(const char *path, const char **error = nullptr);

struct slotimage;
// Loads a texture image: the path, or "packages/<name>" of the slot image
// when path is null; applies the slot image's rotation and offsets. Prints
// "could not load texture %s" (when warn) or "texture must be 24 or 32 bpp: %s".
imagedata *loadtextureimage(const char *path, slotimage *image, bool warn);
// Rotation codes 1..5 (quarter turn clockwise, half turn, quarter turn
// counter-clockwise, mirror left-right, mirror top-bottom); normal maps
// (types 3, 4) get their vectors turned with them. Frees the image it was
// given when it makes a new one.
imagedata *rotateimage(imagedata *image, int code, int type);
// Moves every pixel by (x, y), wrapping; frees the image it was given when
// it makes a new one.
imagedata *shiftimage(imagedata *image, int x, int y);
// An RGBA copy of a 24-bit image (alpha 255); frees the one it was given.
imagedata *addalphachannel(imagedata *image);
// Stores the image under key (a new record, or the existing one overwritten
// with a new GL name) and uploads it when GL is ready; frees the image.
loadedtexture *storetexture(const char *key, imagedata *image, bool clamp, bool mipmap);
// The record stored under key, or null.
loadedtexture *findtexture(const char *key);
// Defines the pixels of an existing GL texture name (format and target are
// GL enums).
void uploadtexture(unsigned int glname, int width, int height, const void *pixels, bool clamp, bool mipmap,
                   unsigned int format, unsigned int target);
// Deletes the sphere quadric and empties the loaded-texture table (quit).
void releasetexturestore();

// ---------------------------------------------------------------------------
// Texture slots
// ---------------------------------------------------------------------------

enum
{
    IMAGE_PRIMARY = 0,   // "c"
    IMAGE_EXTRA,         // "u"
    IMAGE_DECAL,         // "d"
    IMAGE_NORMAL,        // "n"
    IMAGE_NORMALSOLO,    // "ns"
    IMAGE_GLOW,          // "g"
    IMAGE_SPECULAR,      // "s"
    IMAGE_HEIGHT         // "z"
};

enum
{
    maxtextureslots = 65536,
    slotimagewarning = 8,    // more images than this in a slot print a warning
    materialslotcount = 5
};

struct slotimage
{
    int type;
    loadedtexture *texture;
    fixedstring name;
    int rotation;
    int xoffset;
    int yoffset;
    int combinedinto;        // -1: stands on its own
};

struct texslot
{
    growarray<slotimage> images;
    shaderdef *shader;
    growarray<progparam> overrides;
    bool loaded;
};

// The texture handed out whenever an image cannot be loaded; also the
// crosshair. A valid record from the start; its GL texture exists once GL is
// ready.
extern loadedtexture *fallbacktexture;

// -1..-4 the slots of materials 1..4, 0..count-1 the numbered slots, any other
// number slot 0 (a built-in empty slot when none exists). With load, a slot
// not yet loaded has its images keyed, combined and loaded first.
texslot &fetchtextureslot(int slot, bool load);
// The number of numbered slots.
int textureslotcount();
// The same count as a variable, which editing reads.
extern int slotcounter;
// A slot's image n, or fallbacktexture when it has no such image or the
// image has no texture of its own (folded into another, or not loaded).
loadedtexture *slotimagetexture(texslot &slot, int n);
// The shader of a slot (baseshader for numbers out of range).
shaderdef *slotshader(int slot);
// The slot's override of that type and index, else its shader's default,
// else null.
const progparam *slotparam(texslot &slot, int type, int index);

// Fixed-function path: a decal (32-bit only), normal map or glow map baked
// into the primary image's colour, the partner repeating over the base;
// skipped unless the base's sides are whole multiples of the partner's.
void foldintoprimary(imagedata *base, const imagedata *partner, int type, const float glowcolour[3]);
// Program path: a specular (mean of its colour) or height (first byte) image
// becomes the alpha of a normal or glow map, made 32-bit first; frees the
// base it was given when it makes a new one.
imagedata *foldintoalpha(imagedata *base, const imagedata *partner, int type);

// The texture of an image file, found by name or loaded and stored;
// fallbacktexture when the image cannot be loaded.
loadedtexture *texturebyfile(const char *name, bool clamp, bool mipmap, bool warn);
// Binds texturebyfile(name, no clamp, mipmapped, warn) as the 2D texture.
void bindtexturefile(const char *name);

// ---------------------------------------------------------------------------
// Loading screen, progress bars and the main file's screen services
// ---------------------------------------------------------------------------

// Progress bars are drawn only while this is set; starts clear.
extern bool showprogress;
extern int gamespeed;
extern int paused;
extern int maxfps;
extern int framedelaycarry;

// The full loading screen with the caption, drawn into both buffers.
void showloadingscreen(const char *caption);
// Up to two captioned progress bars (fractions 0..1); no text1 means no first
// bar, done2 0 no second. Does nothing unless showprogress is set.
void drawprogress(float done1, const char *text1, float done2 = 0, const char *text2 = nullptr);
// Keyboard auto-repeat on (500 ms delay) or off, 30 ms interval.
void setkeyrepeat(bool on);
// Keeps a frame at 1000 / maxfps milliseconds, carrying the remainder; sleeps
// and advances *now.
void limitframerate(int *now, int lastframe);
// The milliseconds limitframerate would sleep, with the carry updated; the
// GL-free half of it.
int framedelay(int now, int lastframe);
// "screenshot": the frame buffer as "screenshot_%d.bmp".
void screenshot();

// ---------------------------------------------------------------------------
// Normal-map tools
// ---------------------------------------------------------------------------

// "flipnormalmapy": the source with its green channel inverted, as a TGA.
void flipnormalmapy(const char *destination, const char *source);
// "mergenormalmaps": overwrites the second image's file with both combined.
void mergenormalmaps(const char *first, const char *second);

// ---------------------------------------------------------------------------
// Frame state and releases
// ---------------------------------------------------------------------------

// Vertices drawn outside the world geometry in the current frame.
extern int extravertcount;
// The body the view is drawn from: the local player or the third-person
// camera, chosen every frame.
extern physbody *viewcamera;
// The script variable "wireframe" (0..1, default 0).
extern int wireframe;

// ---------------------------------------------------------------------------
// Particles
// ---------------------------------------------------------------------------

enum
{
    particletypes = 17,
    flareparticle = 10,       // a textured band between two points
    particleblock = 256,      // particles allocated at a time
    // Particles alive at once: the pool grows in blocks up to this many, and
    // beyond it the oldest particle gives way to the new one. Peers' shots
    // make particles, so their number must not follow what a peer sends.
    maxparticles = 64 * particleblock,
    maxstreaklength = 1024    // units of a streak that get particles: the farthest a shot reaches
};

struct fxparticle
{
    vec3 origin;
    vec3 velocity;            // the end point for flares
    int fade;                 // milliseconds left
    int type;
    int created;              // enginemillis at creation
    int slot;                 // number of its pool slot, fixed for its life
    fxparticle *next;         // in its type's list (newest first) or the free list
    fxparticle *prev;         // in its type's list, null at the head
    fxparticle *older, *newer; // in the order of creation of the live particles
    char *text;               // text types only; owned when it begins with '@'
};

// A type's fixed look: colour, gravity (0: never moves), texture index 0..5
// (-1 for text) and size.
struct particlestyle
{
    unsigned char r, g, b;
    int gravity;
    int texture;
    float size;
};
extern const particlestyle particlestyles[particletypes];

extern int particlesize;          // percentage of billboard and flare sizes
extern int maxparticledistance;   // sprays, and the parts of streaks, farther from viewcamera are not made

void loadparticletextures();
void addparticle(const vec3 &origin, const vec3 &velocity, int fade, int type);
void sprayparticles(int type, int count, int fade, const vec3 &position);
void streakparticles(int type, int fade, const vec3 &from, const vec3 &to);
void addtextparticle(const vec3 &position, const char *text, int type, int fade);
void addflareparticle(const vec3 &from, const vec3 &to, int fade);
void setparticleaxes(const vec3 &right, const vec3 &up);
// Draws every particle (when GL is ready) and advances them by curtime
// milliseconds, unless a water pass is being drawn.
void drawparticles(int curtime);
// The newest particle of a type's list (null when empty), the number of
// particles the pool has allocated (at most maxparticles) and the number
// alive now.
fxparticle *particlelist(int type);
int particlepoolsize();
int particlecount();
// The byte alpha of a particle with fade left after age milliseconds.
int particlealpha(int fade, int age);
// Moves one particle by curtime (gravity by frametime) and takes curtime off
// its fade; false when it has run out.
bool advanceparticle(fxparticle &p, int curtime);

// Set while a water pass is drawn: explosions and particles do not advance.
extern bool waterpassactive;

// ---------------------------------------------------------------------------
// Sky
// ---------------------------------------------------------------------------

extern int sparklyfix;    // sky first when the border sky is small
extern int showsky;       // outline the sky faces in edit mode

// One corner of a sky box face: texture coordinates, then position.
struct skyvertex
{
    float s, t, x, y, z;
};

// "loadsky": the six images "packages/<name>_<side>.jpg" (ft bk lf rt dn up).
void loadsky(const char *name);
// Side 0..5 of the current sky box, null before any loadsky.
loadedtexture *skytexture(int side);
// The box faces of half-size a with the sides cut by fraction x of the way
// toward "dn" (which is left out unless x is 0): fills the quads in drawing
// order with their side numbers, returns how many.
int skyboxquads(int a, float x, skyvertex quads[6][4], int faces[6]);
// Draws those quads; "no skybox" is fatal when no sky was ever loaded.
void drawskyboxquads(int halfsize, float fogfraction);
// The sky of the frame (clip height 0, not mirrored) or of a water pass.
void skypass(int farplane, bool skyfirst, int clipz, bool mirrored);


// ---------------------------------------------------------------------------
// Explosion spheres
// ---------------------------------------------------------------------------

struct blastsphere
{
    vec3 position;
    float size;       // starts at 4
    float maximum;
    int colourtype;   // 0 or 1
};

extern int damagespherefactor;   // percent of an explosion's size; 10 or less: none

// Appends a sphere growing to damagespherefactor percent of size.
void spawnexplosionsphere(const vec3 &position, float size, int colourtype);
// Draws the spheres (when GL is ready) and grows them by curtime / 25;
// unless a water pass is drawn, a sphere past its maximum is removed after
// this last draw.
void drawexplosionspheres(int curtime);
// One sphere's step: false when it has outgrown its maximum, else it grows.
bool growexplosionsphere(blastsphere &s, int curtime);
growarray<blastsphere> &explosionspheres();

// ---------------------------------------------------------------------------
// HUD and the 2D pass
// ---------------------------------------------------------------------------

extern int crosshairsize;        // half-size in 600ths of the virtual width
extern int damageblendfactor;    // slows the decay of the damage tint
extern int hidestats;
extern int hidehud;
extern int crosshairfx;
extern int damagetint;           // raised by adddamagetint, decayed by the 2D pass
// The world point under the crosshair, found at the start of the 2D pass.
extern vec3 crosshairpos;

// Where the 2D pass puts things: the virtual screen, the base line y0 and
// the command-line row in text units, the crosshair's centre and half-size.
struct hudlayout
{
    int w, h;
    int y0;
    int commandrow;
    float crosshairx, crosshairy;
    int crosshairhalf;
};
hudlayout layouthud(int width, int height, bool editing, bool commandline);
// The tint amount after elapsed milliseconds; 0 at once with a factor of 0.
int decaydamagetint(int amount, int elapsed, int factor);
// The colour the water tint multiplies by (the map's colour or the default).
void watertint(const unsigned char colour[3], float tint[3]);
// The three edit-mode statistics lines.
void formatkvarline(char *out, int leaves);
void formatgeometryline(char *out);
void formatcountline(char *out);
// Refreshes the edit information line and labels the entities in edit mode.
void updateeditinfo();
const char *editinfoline();

// The red tint of damage taken.
void adddamagetint(int n);
// '@' and the entity's type name, then ": " and its label text when it has
// one; a shared buffer.
const char *entitylabel(worldentity &e);
// A white wire box around a character.
void drawentitybox(physbody &d, float eyeheight, float aboveeye, float radius);
void drawslopedrect(int x, int y, int w, int h, float z1, float z2, float z3, float z4);
void drawmarkersquare(int x, int y, float z);

// The frame's cursor update through the crosshair, then its drawing (the
// drawing only while GL is set up).
void drawselection();
// The strip of textures beside the current one (GL); counts its time down.
void drawtexturestrip(int w, int h);
// One quad in the plane of a face.
void drawfacequad(int orient, int x, int y, int w, int h, int depth);
// Lightmap pages as textures (lightupload.cpp): upload the pages; flat pages
// and white entity light.
void uploadlightmaps();
void fullbrightlightmaps();
// The GL texture of lightmap id (0..5 reserved, then the pages); 0 before
// the pages are uploaded or for an id past them.
unsigned int lightmaptexture(int id);

// ---------------------------------------------------------------------------
// The frame, camera and projection
// ---------------------------------------------------------------------------

extern int fov;                  // degrees; the vertical angle is fov * height / width
extern int fog;                  // fog end distance
extern int fogcolour;            // 0xRRGGBB, fog and clear colour
extern int thirdperson;
extern int thirdpersondistance;  // ms of backward movement a camera step

// The numbers one frame is drawn with.
struct frameview
{
    float fovy, aspect;
    int farplane;
    int fogstart, fogend;
};
// From fov, fog, waterfog and the world size; under water the view wobbles
// with millis and the fog closes in.
frameview computeframeview(int width, int height, bool underwater, int millis);
// max(2 * fog, 2 * world extent), at least 384.
int farplanefor(int fogend, int extent);
// Whether the sky is drawn before the world: any explicit sky faces, or with
// sparklyfix a border sky of under 90 % of the world's outside (never
// before a map exists).
bool skyfirst(int explicitsky, long long borderarea, int extent, int sparkly);
// A colour word's channels, each divided by 256.
void fogcolourof(int colour, float rgb[3]);
// The map's water colour (or 20, 70, 80) divided by 256.
void watercolourof(float rgb[3]);
// Whether the camera's eye is in a water node.
bool cameraunderwater();
// Switches fog on or off for both paths: GL's fog switch, and on the program
// path vertex environment parameter 8 (1 or 0), by which the standard
// programs scale their fog distance: their fog option ignores GL's switch.
void setfog(bool on);
// The texture environment's RGB scale for the world's textured passes (2
// while they draw, 1 after), set on unit 1, where the lightmap is
// modulated in: the doubling applies to texture times lightmap, as the
// world programs compute it.
void setgeometryscale(int scale);

// One frame; the due sleep entries run first, with or without GL.
void renderframe(int width, int height, float fps);
// Called by renderframe as each of its passes ends, with the pass's name
// ("setup", "culling", "sky", "geometry", ..., "2D"); null by default. The
// frame benchmark splits a frame's time and GL calls with it.
extern void (*framepassobserver)(const char *pass);
void placeviewcamera();
// True when the local player's own model must be drawn: the view is not
// from the player (or a water reflection is being drawn).
bool viewshowsplayer();
void setprojection(float fovy, float aspect, int farplane);
void applyviewtransform();
// Runs and removes every sleep entry that is due.
void runsleepqueue();

// Water passes and the full-screen shader.
extern float refractionheight;   // water height of the refraction pass drawn, else 0
extern bool refractionpassactive; // the water pass being drawn is a refraction
extern float reflectionheight;    // water height of the reflection pass drawn, else 0
void applyfullscreenshader(int width, int height);

// World drawing (engine/render/worldrender.h has the rest): the map-model
// pass (mapmodelpass.cpp) and the water reflections (water.cpp).
extern int waterfog;
void drawmapmodelpass();
void preparewaterreflections();
void updatewaterreflections();

// ---------------------------------------------------------------------------
// Full-screen shader and water passes
// ---------------------------------------------------------------------------

enum { fullscreenlevels = 7 };
extern int reflectclip;   // clip water passes with an oblique near plane
extern int reflectmms;    // map models in water passes

// Level i is (width >> i) x (height >> i), halved step by step.
void fullscreenlevelsizes(int width, int height, int sizes[fullscreenlevels][2]);
// The shader chosen by "setfullscreenshader", null when off.
shaderdef *currentfullscreenshader();
void drawscreenquad(int width, int height, shaderdef *shader);
// One water pass into the bound target: a refraction (refract) or a
// reflection at height z.
void renderwaterpass(float z, bool refract, bool clearcolour);
// The near plane of the projection moved onto the plane (in the current
// modelview's coordinates), and back.
void pushclipplane(float a, float b, float c, float d);
void popclipplane();
// The projection matrix m with its near plane on the eye-space plane.
void obliqueprojection(const double plane[4], float m[16]);
// Vertex environment parameter 9: (0, 0, s, -z), or (1, 0, 0, 0) for s 0.
void setwaterclipparam(float s, float z);
void waterclipparam(float s, float z, float out[4]);

// Map models drawn in water passes.
void drawmapmodelreflections(float height, bool refract);

#endif
