// The main file's screen services: "screenshot", the unsupported screen-mode
// commands, keyboard auto-repeat, the game speed and pause variables, and
// the frame limiter.
#include "engine/render/render.h"
#include "engine/render/glext.h"
#include "engine/net/client.h"
#include "command.h"
#include "console.h"

#include <SDL.h>

#include <vector>

// The frame buffer, bottom row last, as "screenshot_%d.bmp" with the clock.
void screenshot()
{
    if(!glready) return;
    int w = screenwidth < 1 ? 1 : screenwidth, h = screenheight < 1 ? 1 : screenheight;
    SDL_Surface *image = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 24, 0x0000FF, 0x00FF00, 0xFF0000, 0);
    if(!image) return;
    // read packed, then copy each row into the surface's own (padded) pitch
    std::vector<unsigned char> pixels(size_t(w) * size_t(h) * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    unsigned char *dest = static_cast<unsigned char *>(image->pixels);
    for(int i = 0; i < h; i++)
    {
        unsigned char *row = dest + size_t(i) * image->pitch;
        memcpy(row, &pixels[size_t(h - 1 - i) * w * 3], size_t(w) * 3);
        littleendianswap(row, 3, w);
    }
    fixedstring name;
    formatfixed(name, "screenshot_%d.bmp", enginemillis);
    SDL_SaveBMP(image, name);
    SDL_FreeSurface(image);
}
COMMAND(screenshot, "");

static void fullscreen()
{
    printconsole("\"fullscreen\" command not supported on this platform. Use the -t command-line option.");
}
COMMAND(fullscreen, "");

static void screenres(int *, int *, int *)
{
    printconsole("\"screenres\" command not supported on this platform. Use the -w and -h command-line options.");
}
COMMAND(screenres, "iii");

void setkeyrepeat(bool on)
{
    SDL_EnableKeyRepeat(on ? 500 : 0, 30);
}

// Neither can change while connected to a remote server.
static void gamespeedchanged()
{
    if(inmultiplayer(true)) gamespeed = 100;
}
VARIABLEHOOK(gamespeed, 10, 100, 1000, gamespeedchanged);

static void pausedchanged()
{
    if(inmultiplayer(true)) paused = 0;
}
VARIABLEHOOK(paused, 0, 0, 1, pausedchanged);

VARIABLE(maxfps, 5, 200, 500);
int framedelaycarry = 0;

// A frame lasts 1000 / maxfps milliseconds; the remainder of that division
// is carried from frame to frame and paid out a millisecond at a time.
int framedelay(int now, int lastframe)
{
    int fps = maxfps < 1 ? 1 : maxfps;
    int delay = 1000 / fps - (now - lastframe);
    if(delay < 0)
    {
        framedelaycarry = 0;
        return 0;
    }
    int carry = 1000 % fps + framedelaycarry;
    if(carry >= fps)
    {
        carry -= fps;
        delay++;
    }
    framedelaycarry = carry;
    return delay;
}

void limitframerate(int *now, int lastframe)
{
    int delay = framedelay(*now, lastframe);
    if(delay > 0)
    {
        SDL_Delay(Uint32(delay));
        *now += delay;
    }
}
