// Two passes of the program path: the full-screen shader, which copies the
// finished 3D image into a chain of rectangle textures (full size and six
// halvings) and draws one screen-filling quad with a chosen shader, and the
// water pass, which draws the scene again into a reflection or refraction
// target. Also the oblique near-plane clip and the water clip parameter.
#include "engine/render/render.h"
#include "engine/render/worldrender.h"
#include "engine/render/glext.h"
#include "command.h"
#include "console.h"
#include "igame.h"

#include <cstring>

// Draws whole-screen effects in two independent ways. A console command picks the full-screen
// shader, and its textures get their storage the first time renderframe draws with it; each later
// frame copies the window into them, shrinks that copy step by step and draws the result back over
// the window. The water pass runs between the frame's normal passes and borrows their GL state, so
// it saves or rebuilds the fog, culling and matrices it changes. While it runs, shared flags and
// heights tell other drawing code which kind of pass is active.
VARIABLE(reflectclip, 0, 1, 1);
VARIABLE(reflectmms, 0, 1, 1);

// These hold values only while renderwaterpass runs; it puts them all back to 0 or false at its
// end.
float refractionheight = 0;
bool refractionpassactive = false;
float reflectionheight = 0;

static shaderdef *fullscreenshader = nullptr, *fullscreenscaleshader = nullptr;
static float fullscreenparams[4] = {0, 0, 0, 0};
static GLuint leveltextures[fullscreenlevels] = {};
// One fewer than the textures: buffer i draws into texture i + 1, and texture 0 is filled by
// copying the window.
static GLuint levelbuffers[fullscreenlevels - 1] = {};
static bool levelsmade = false, levelbuffersmade = false;
// The window size the textures were last given storage for; 0 makes the first frame allocate them.
static int levelwidth = 0, levelheight = 0;

// Halves in whole numbers, so odd sizes round down: a width of 1366 gives 683, 341, 170, 85, 42,
// 21. Both sides must be at least 64 for the last level to keep a texel.
void fullscreenlevelsizes(int width, int height, int sizes[fullscreenlevels][2])
{
    for(int i = 0; i < fullscreenlevels; i++)
    {
        sizes[i][0] = width;
        sizes[i][1] = height;
        width /= 2;
        height /= 2;
    }
}

shaderdef *currentfullscreenshader()
{
    return fullscreenshader;
}

// An empty name, or no rectangle texture support, turns the effect off, while an unknown name
// leaves the previous shader running. The four numbers are divided by 255, so 51 reaches the
// shader as 0.2.
static void setfullscreenshader(const char *name, int *x, int *y, int *z, int *w)
{
    if(!rectsupported || !name[0])
    {
        fullscreenshader = nullptr;
        return;
    }
    shaderdef *s = findshader(name);
    if(!s)
    {
        printconsole("no such fullscreen shader: %s", name);
        return;
    }
    fullscreenshader = s;
    fixedstring scalename;
    formatfixed(scalename, "%s_scale", name);
    // Optional: when there is no such shader this is null, and applyfullscreenshader skips the
    // halvings and draws from the full-size copy alone.
    fullscreenscaleshader = findshader(scalename);
    // Only names are made here, once for all shaders; storage waits for applyfullscreenshader,
    // which knows the window size.
    if(!levelsmade && glready)
    {
        glGenTextures(fullscreenlevels, leveltextures);
        if(fbosupported)
        {
            glGenFramebuffersEXT(fullscreenlevels - 1, levelbuffers);
            levelbuffersmade = true;
        }
        levelsmade = true;
    }
    printconsole("now rendering with: %s", name);
    fullscreenparams[0] = *x / 255.0f;
    fullscreenparams[1] = *y / 255.0f;
    fullscreenparams[2] = *z / 255.0f;
    fullscreenparams[3] = *w / 255.0f;
}
COMMAND(setfullscreenshader, "siiii");

void drawscreenquad(int width, int height, shaderdef *shader)
{
    bindshader(shader);
    glViewport(0, 0, width, height);
    float w = float(width), h = float(height);
    // Rectangle textures are addressed in texels, not 0 to 1. The scale shader reads a level twice
    // the size of its target: a 512 by 384 target spans 1024 by 768 texels.
    if(shader == fullscreenscaleshader) w *= 2, h *= 2;
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0); glVertex3f(-1, -1, 0);
    glTexCoord2f(w, 0); glVertex3f(1, -1, 0);
    glTexCoord2f(w, h); glVertex3f(1, 1, 0);
    glTexCoord2f(0, h); glVertex3f(-1, 1, 0);
    glEnd();
}

void applyfullscreenshader(int width, int height)
{
    if(!fullscreenshader || !shaderpath || !levelsmade || !glready) return;
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_TEXTURE_RECTANGLE_ARB);
    int sizes[fullscreenlevels][2];
    fullscreenlevelsizes(width, height, sizes);
    if(width != levelwidth || height != levelheight)
    {
        for(int i = 0; i < fullscreenlevels; i++)
            uploadtexture(leveltextures[i], sizes[i][0], sizes[i][1], nullptr, true, false, GL_RGB,
                          GL_TEXTURE_RECTANGLE_ARB);
        levelwidth = width;
        levelheight = height;
        if(levelbuffersmade)
            for(int i = 0; i < fullscreenlevels - 1; i++)
            {
                glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, levelbuffers[i]);
                glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_RECTANGLE_ARB,
                                          leveltextures[i + 1], 0);
            }
        // Back to the window's own buffer; otherwise the copy below would read from the last
        // level's buffer.
        if(levelbuffersmade) glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    }
    glProgramEnvParameter4fvARB(GL_FRAGMENT_PROGRAM_ARB, 0, fullscreenparams);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, leveltextures[0]);
    glCopyTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, 0, 0, width, height);
    if(fullscreenscaleshader)
    {
        // Step i reads level i and fills level i + 1, so the order must run upwards. Without
        // framebuffers each smaller image is drawn over a corner of the window and copied from
        // there; that is acceptable because level 0 already holds the picture and the final quad
        // covers the window.
        for(int i = 0; i < fullscreenlevels - 1; i++)
        {
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, leveltextures[i]);
            if(levelbuffersmade)
            {
                glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, levelbuffers[i]);
                drawscreenquad(sizes[i + 1][0], sizes[i + 1][1], fullscreenscaleshader);
            }
            else
            {
                drawscreenquad(sizes[i + 1][0], sizes[i + 1][1], fullscreenscaleshader);
                glBindTexture(GL_TEXTURE_RECTANGLE_ARB, leveltextures[i + 1]);
                glCopyTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, 0, 0, sizes[i + 1][0], sizes[i + 1][1]);
            }
        }
        if(levelbuffersmade) glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        // Level i goes to texture unit i, so the final shader can sample every size at once.
        for(int i = 0; i < fullscreenlevels; i++)
        {
            glActiveTextureARB(GL_TEXTURE0_ARB + i);
            glEnable(GL_TEXTURE_RECTANGLE_ARB);
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, leveltextures[i]);
        }
        glActiveTextureARB(GL_TEXTURE0_ARB);
    }
    // Drawn at full size, this also restores the viewport that the smaller quads changed.
    drawscreenquad(width, height, fullscreenshader);
    if(fullscreenscaleshader)
    {
        for(int i = 0; i < fullscreenlevels; i++)
        {
            glActiveTextureARB(GL_TEXTURE0_ARB + i);
            glDisable(GL_TEXTURE_RECTANGLE_ARB);
        }
        glActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glDisable(GL_TEXTURE_RECTANGLE_ARB);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
}

// For s = 1 and z = 100 the result is (0, 0, 1, -100), whose product with a point at height 150 is
// 50, its height above the water. For s = 0 it is the neutral value that renderframe sets at the
// start of a frame.
void waterclipparam(float s, float z, float out[4])
{
    if(s != 0) out[0] = 0, out[1] = 0, out[2] = s, out[3] = -z;
    else out[0] = 1, out[1] = 0, out[2] = 0, out[3] = 0;
}

void setwaterclipparam(float s, float z)
{
    if(!glready || !shaderpath) return;
    float p[4];
    waterclipparam(s, z, p);
    glProgramEnvParameter4fvARB(GL_VERTEX_PROGRAM_ARB, 9, p);
}

static int signof(double v)
{
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

// Replaces only the depth row of a column-major perspective matrix, so x and y on screen stay put.
// The plane, in eye space, becomes the near plane; q is the view corner opposite it, and the
// factor 2 / dot puts that corner exactly on the far plane. A zero dot leaves the matrix
// unchanged.
void obliqueprojection(const double plane[4], float m[16])
{
    float q[4] = {(signof(plane[0]) + m[8]) / m[0], (signof(plane[1]) + m[9]) / m[5], -1, (1 + m[10]) / m[14]};
    double dot = plane[0] * q[0] + plane[1] * q[1] + plane[2] * q[2] + plane[3] * q[3];
    if(dot == 0) return;
    double k = 2 / dot;
    m[2] = float(plane[0] * k);
    m[6] = float(plane[1] * k);
    // The + 1 cancels the -z that perspective puts in w, so depth plus w is 0 on the plane, which
    // is the near limit.
    m[10] = float(plane[2] * k + 1);
    m[14] = float(plane[3] * k);
}

void pushclipplane(float a, float b, float c, float d)
{
    if(!glready) return;
    GLdouble plane[4] = {a, b, c, d};
    // GL converts the plane to eye space with the current modelview matrix, and reading it back
    // gives that form. The view, including any mirroring, must therefore be set before this call.
    // Each call needs a matching popclipplane.
    glClipPlane(GL_CLIP_PLANE0, plane);
    GLdouble eye[4];
    glGetClipPlane(GL_CLIP_PLANE0, eye);
    GLfloat m[16];
    glGetFloatv(GL_PROJECTION_MATRIX, m);
    obliqueprojection(eye, m);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadMatrixf(m);
    glMatrixMode(GL_MODELVIEW);
}

void popclipplane()
{
    if(!glready) return;
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

void renderwaterpass(float z, bool refract, bool clearcolour)
{
    if(!glready) return;
    float c[3];
    watercolourof(c);
    // With no water fog distance there is nothing to see through the water, so a plain fill
    // replaces the scene.
    if(refract && !waterfog)
    {
        glClearColor(c[0], c[1], c[2], 1);
        glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    // Must be set before anything is drawn: explosions stop growing and viewshowsplayer changes
    // its answer on these flags.
    waterpassactive = true;
    refractionpassactive = refract;
    if(refract) refractionheight = z;
    else reflectionheight = z;
    physbody *camera = viewcamera ? viewcamera : localplayer;
    float camz = camera ? camera->position.z : 0;
    bool below = camz < z;
    // A reflection seen from above keeps the frame's fog. From below, the frame's fog is the
    // underwater one, so the normal fog replaces it.
    bool savefog = refract || below;
    // the pass turns fog off for its effects, and a refraction draws no sky
    // that would turn it on again: the pass leaves fog as it found it
    bool fogwason = glIsEnabled(GL_FOG) != GL_FALSE;
    GLfloat savedstart = 0, savedend = 0, savedcolour[4] = {0, 0, 0, 0};
    if(savefog)
    {
        glGetFloatv(GL_FOG_START, &savedstart);
        glGetFloatv(GL_FOG_END, &savedend);
        glGetFloatv(GL_FOG_COLOR, savedcolour);
        if(refract)
        {
            GLfloat fc[4] = {c[0], c[1], c[2], 1};
            glFogi(GL_FOG_START, 0);
            glFogi(GL_FOG_END, waterfog);
            glFogfv(GL_FOG_COLOR, fc);
        }
        else
        {
            float rgb[3];
            fogcolourof(fogcolour, rgb);
            GLfloat fc[4] = {rgb[0], rgb[1], rgb[2], 1};
            glFogi(GL_FOG_START, (fog + 64) / 8);
            glFogi(GL_FOG_END, fog);
            glFogfv(GL_FOG_COLOR, fc);
        }
    }
    if(clearcolour)
    {
        glClearColor(c[0], c[1], c[2], 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    else glClear(GL_DEPTH_BUFFER_BIT);
    bool mirrored = !refract && !below;
    if(mirrored)
    {
        // Maps height h to 2z - h: with water at 100, a point at 130 is drawn at 70. Mirroring
        // reverses the winding of faces, so the culled side must switch too.
        glPushMatrix();
        glTranslatef(0, 0, 2 * z);
        glScalef(1, 1, -1);
        glCullFace(GL_BACK);
    }
    int farplane = farplanefor(fog, worldheader.worldextent);
    bool skydone = false;
    if(!refract && skyfirst(explicitskycount, borderskyarea, worldheader.worldextent, sparklyfix))
    {
        skypass(farplane, true, int(z), camz >= z);
        skydone = true;
    }
    if(reflectclip)
    {
        // The positive side of the plane is kept: below z for a refraction, above it for a
        // reflection. The sky is drawn outside the push and pop, so it is not cut.
        if(refract) pushclipplane(0, 0, -1, z);
        else pushclipplane(0, 0, 1, -z);
    }
    setgeometryscale(2);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    if(ati_texgen_bug) glEnable(GL_TEXTURE_GEN_R);
    drawreflectionpass(z, refract);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    if(ati_texgen_bug) glDisable(GL_TEXTURE_GEN_R);
    setgeometryscale(1);
    if(reflectmms) drawmapmodelreflections(z, refract);
    if(gameclient) gameclient->drawgameworld();
    if(shaderpath) glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 9, 1, 0, 0, 0);
    setfog(false);
    // Zero elapsed time, because renderframe advances the effects once per frame with the real
    // frametime.
    drawexplosionspheres(0);
    drawparticles(0);
    if(reflectclip) popclipplane();
    bindshader(baseshader);
    if(!refract && !skydone) skypass(farplane, false, int(z), camz >= z);
    if(mirrored)
    {
        glPopMatrix();
        glCullFace(GL_FRONT);
    }
    setfog(fogwason);
    if(savefog)
    {
        glFogf(GL_FOG_START, savedstart);
        glFogf(GL_FOG_END, savedend);
        glFogfv(GL_FOG_COLOR, savedcolour);
    }
    waterpassactive = false;
    refractionpassactive = false;
    refractionheight = 0;
    reflectionheight = 0;
}
