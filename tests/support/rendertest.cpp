/*
 * Writes and reads files for the renderer's tests, opens their GL window and reads its pixels
 * back. openglwindow must have succeeded before readpixel, readframe or begin2d is called, since
 * they use the current GL context and the screen size it stores. It also moves the process into a
 * scratch folder, on which linkgeneratedpackages depends for its relative paths. testview swaps
 * engine globals for the length of a scope.
 */
#include "support/rendertest.h"

#include "engine/render/render.h"
#include "engine/render/glext.h"
#include "engine/render/worldrender.h"
#include "command.h"
#include "console.h"

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

void writetestTGA(const char *path, int width, int height, int bpp, const std::vector<unsigned char> &rgb)
{
    FILE *f = fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    unsigned char header[18] = {0, 0, 2};
    // Sizes are stored low byte first: a width of 300 becomes 44 then 1.
    header[12] = (unsigned char)width;
    header[13] = (unsigned char)(width >> 8);
    header[14] = (unsigned char)height;
    header[15] = (unsigned char)(height >> 8);
    header[16] = (unsigned char)bpp;
    // The low bits give the alpha depth; the origin bit stays clear, which means bottom row first,
    // as the loop below writes.
    header[17] = bpp == 32 ? 8 : 0;
    fwrite(header, 1, sizeof(header), f);
    int n = bpp / 8;
    for(int y = height - 1; y >= 0; y--)
        for(int x = 0; x < width; x++)
        {
            const unsigned char *p = &rgb[(size_t(y) * width + x) * n];
            unsigned char out[4] = {p[2], p[1], p[0], n == 4 ? p[3] : (unsigned char)0};
            fwrite(out, 1, size_t(n), f);
        }
    fclose(f);
}

void writetestBMP(const char *path, int width, int height, const std::vector<unsigned char> &rgb)
{
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 24, 0x0000FF, 0x00FF00, 0xFF0000, 0);
    ASSERT_NE(s, nullptr);
    for(int y = 0; y < height; y++)
        memcpy(static_cast<unsigned char *>(s->pixels) + y * s->pitch, &rgb[size_t(y) * width * 3], size_t(width) * 3);
    ASSERT_EQ(SDL_SaveBMP(s, path), 0);
    SDL_FreeSurface(s);
}

std::string filebytes(const char *path)
{
    std::string bytes;
    FILE *f = fopen(path, "rb");
    if(!f) return bytes;
    char buffer[4096];
    size_t n;
    while((n = fread(buffer, 1, sizeof(buffer), f)) > 0) bytes.append(buffer, n);
    fclose(f);
    return bytes;
}

std::string sourcefile(const char *relative)
{
    return std::string(MORVELT_SOURCE_DIR) + "/" + relative;
}

std::string lastline(int i)
{
    growarray<consoleline> &lines = consolelines();
    return lines.inrange(i) ? lines[i].text : "";
}

// The window is made once: SDL 1.2 has one video surface a process.
void linkgeneratedpackages()
{
    if(access("packages/morvelt", F_OK) == 0) return;
    char target[4096] = {};
    // readlink adds no terminator, so the zeroed buffer supplies it. The 20 bytes held back leave
    // room for the longer ending: "/src/data" becomes "/src/packages/morvelt".
    ASSERT_GT(readlink("data", target, sizeof(target) - 20), 5);
    strcpy(strrchr(target, '/'), "/packages/morvelt");
    ASSERT_EQ(symlink(target, "packages/morvelt"), 0);
}

bool openglwindow(int width, int height)
{
    static int state = 0;   // 0 not tried, 1 open, -1 failed
    static std::unique_ptr<scratchfolder> folder;
    if(state) return state > 0;
    // Set before the first early return, so a failure is remembered and later calls return false
    // without trying again.
    state = -1;
    if(!getenv("DISPLAY")) return false;
    // the other tests run on SDL's dummy driver; many GL tests run side by
    // side, so llvmpipe gets few threads each
    setenv("SDL_VIDEODRIVER", "x11", 1);
    // The final 0 keeps a thread count already set in the environment, while the driver above is
    // overridden.
    setenv("LP_NUM_THREADS", "2", 0);
    // many GL tests start at once: a busy X server may refuse a connection
    // for a moment, so a failed start is tried again a few times
    bool open = false;
    for(int attempt = 0; attempt < 5 && !open; attempt++)
    {
        if(attempt) SDL_Delay(200);
        if(SDL_Init(SDL_INIT_VIDEO) < 0)
        {
            fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
            continue;
        }
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        open = SDL_SetVideoMode(width, height, 0, SDL_OPENGL) != nullptr;
        if(!open)
        {
            fprintf(stderr, "SDL_SetVideoMode: %s\n", SDL_GetError());
            // Shuts video down so that the next attempt begins with a full SDL_Init.
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    }
    if(!open) return false;
    screenwidth = width;
    screenheight = height;
    // kept for the life of the process: textures and shaders stay loaded
    folder.reset(new scratchfolder(true));
    setupgl(width, height, 0);
    state = 1;
    return true;
}

rgbpixel readpixel(int x, int y)
{
    unsigned char p[3] = {0, 0, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL counts rows from the bottom: in a window 480 high, y 0 reads row 479.
    glReadPixels(x, screenheight - 1 - y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
}

std::vector<unsigned char> readframe()
{
    int w = screenwidth, h = screenheight;
    std::vector<unsigned char> bottomup(size_t(w) * h * 3), frame(size_t(w) * h * 3);
    // With the default alignment of 4, rows whose byte count is not a multiple of 4 would be
    // padded and overrun the tightly sized buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, bottomup.data());
    for(int y = 0; y < h; y++) memcpy(&frame[size_t(y) * w * 3], &bottomup[size_t(h - 1 - y) * w * 3], size_t(w) * 3);
    return frame;
}

void begin2d(float r, float g, float b)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Bottom and top are swapped so that y grows downwards.
    glOrtho(0, screenwidth, screenheight, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
    glClearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    bindshader(baseshader);
}

namespace
{
// Sets a variable, registering it first where the test binary lacks its
// owner.
void needvariable(const char *name, int value)
{
    if(!identifierexists(name))
    {
        static int store[2];
        // The storage is static because the registered variable keeps its address. The third
        // letter picks the slot, "fov" 0 and "fog" 1, so another name would need a slot of its
        // own.
        registervariable(name, 0, value, 100000, &store[name[2] == 'v' ? 0 : 1], nullptr, false);
    }
    writevariable(name, value);
}
}

testview::testview()
    : savedplayer(localplayer), savedcamera(viewcamera), savedlod(lodsize), savedsize(vakvarsize),
      savedmin(vakvarmin), savedzpass(zpass), savedfrags(oqfrags)
{
    needvariable("fov", 90);
    needvariable("fog", 10000);
    localplayer = viewcamera = &camera;
    lodsize = 0;
    vakvarsize = 128;
    vakvarmin = 1;
}

// Views that overlap must end in reverse order, or an older view's saved pointers are overwritten
// by a newer one's.
testview::~testview()
{
    localplayer = savedplayer;
    viewcamera = savedcamera;
    lodsize = savedlod;
    vakvarsize = savedsize;
    vakvarmin = savedmin;
    zpass = savedzpass;
    oqfrags = savedfrags;
}
