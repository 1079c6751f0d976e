// The loading screen and the progress bars drawn during long operations.
#include "engine/render/render.h"
#include "engine/render/glext.h"
#include "engine/net/client.h"
#include "console.h"

#include <SDL.h>

bool showprogress = false;

// Model-view identity and an orthographic projection over 0..w by h..0
// (y grows downwards).
static void orthoscreen(int w, int h)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, w, h, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void showloadingscreen(const char *caption)
{
    if(!glready) return;
    int w = screenwidth, h = screenheight;
    virtualscreensize(w, h);
    // both buffers, so the screen stays while the work runs
    for(int pass = 0; pass < 2; pass++)
    {
        orthoscreen(3 * w, 3 * h);
        glClearColor(0.15f, 0.15f, 0.15f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_BLEND);
        glEnable(GL_TEXTURE_2D);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        drawstring(caption, 70, 160, 255, 255, 255, 255);

        bindtexturefile("data/morv_logo_512_256.png");
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, w, h, 0, -1, 1);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor3f(1, 1, 1);
        int x = (w - 512) / 2, y = (h - 256) / 2;
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2i(x, y);
        glTexCoord2f(1, 0);
        glVertex2i(x + 512, y);
        glTexCoord2f(1, 1);
        glVertex2i(x + 512, y + 256);
        glTexCoord2f(0, 1);
        glVertex2i(x, y + 256);
        glEnd();
        SDL_GL_SwapBuffers();
    }
    // the frame that follows a load expects the state the GL set-up left:
    // depth test and face culling on, blending and texturing off
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
}

// One bar from (50, row * 64) over the fraction of the width, 128 units high;
// a fraction outside 0..1 (a count that ran past its estimate) is held to it.
static void progressbar(int w, int row, float fraction, float r, float g, float b)
{
    fraction = fraction > 0 ? (fraction < 1 ? fraction : 1) : 0;
    float x2 = 50 + (3 * w - 100) * fraction;
    glColor3f(r, g, b);
    glBegin(GL_QUADS);
    glVertex2f(50, row * 64);
    glVertex2f(x2, row * 64);
    glVertex2f(x2, row * 64 + 128);
    glVertex2f(50, row * 64 + 128);
    glEnd();
}

void drawprogress(float done1, const char *text1, float done2, const char *text2)
{
    // drawing the captions may load the font, whose load shows its own
    // progress: that inner call returns at once instead of recursing
    static bool drawing = false;
    if(!showprogress || drawing) return;
    keepconnectionalive();
    if(!glready) return;
    drawing = true;
    int w = screenwidth, h = screenheight;
    virtualscreensize(w, h);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, 3 * w, 3 * h, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    bindshader(untexturedshader);
    if(text1)
    {
        progressbar(w, 4, 1, 0, 0, 0.8f);
        progressbar(w, 4, done1, 0, 0.5f, 1);
    }
    if(done2 > 0)
    {
        progressbar(w, 6, 1, 0.5f, 0, 0);
        progressbar(w, 6, done2, 0.75f, 0, 0);
    }

    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    bindshader(baseshader);
    if(text1) drawstring(text1, 70, 288, 255, 255, 255, 255);
    // a second bar without a caption draws no text
    if(done2 > 0 && text2) drawstring(text2, 70, 416, 255, 255, 255, 255);

    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_DEPTH_TEST);
    SDL_GL_SwapBuffers();
    drawing = false;
}
