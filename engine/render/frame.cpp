// One frame: the camera, fog and projection, then the world passes, water,
// map models, the game's objects, sky, materials, the weapon, explosions and
// particles, the full-screen shader and the 2D overlay. Also the view camera
// with its third-person mode, and the runner of the script sleep queue.
#include "engine/render/render.h"
#include "engine/render/worldrender.h"
#include "engine/render/glext.h"
#include "engine/world/physics.h"
#include "command.h"
#include "console.h"
#include "igame.h"

#include <cmath>
#include <cstring>
#include <cstddef>

VARIABLEP(fov, 10, 105, 150);
VARIABLE(fog, 16, 4000, 1000024);
VARIABLE(fogcolour, 0, 0x8099B3, 0xFFFFFF);
VARIABLE(thirdperson, 0, 0, 1);
VARIABLE(thirdpersondistance, 10, 50, 1000);

// Wireframe drawing is an editing aid: outside edit mode it is refused (the
// editing code says why) and set back to 0.
static void wireframechanged()
{
    if(editrefused(true)) wireframe = 0;
}
VARIABLEHOOK(wireframe, 0, 0, 1, wireframechanged);

physbody *viewcamera = nullptr;
static physbody camerabody;
static bool camerabodyset = false;

void placeviewcamera()
{
    physbody *player = localplayer;
    if(!player || editactive || !thirdperson)
    {
        viewcamera = player;
        return;
    }
    if(!camerabodyset)
    {
        camerabody = physbody();
        camerabodyset = true;
    }
    // the fields from the position up to and including the kind byte
    memcpy(&camerabody, player, offsetof(physbody, kind) + 1);
    camerabody.move = -1;
    camerabody.strafe = 0;
    camerabody.motionstate = 1;
    camerabody.timeinair = 0;
    camerabody.velocity = vec3{0, 0, 0};
    camerabody.gravity = vec3{0, 0, 0};
    camerabody.kind = 2;
    camerabody.eyeheight = 2;
    for(int i = 0; i < 10; i++)
        if(!movebodystep(camerabody, 10, true, thirdpersondistance)) break;
    viewcamera = &camerabody;
}

bool viewshowsplayer()
{
    return viewcamera != localplayer || (waterpassactive && !refractionpassactive);
}

void fogcolourof(int colour, float rgb[3])
{
    rgb[0] = ((colour >> 16) & 0xFF) / 256.0f;
    rgb[1] = ((colour >> 8) & 0xFF) / 256.0f;
    rgb[2] = (colour & 0xFF) / 256.0f;
}

int farplanefor(int fogend, int extent)
{
    int far = 2 * fogend > 2 * extent ? 2 * fogend : 2 * extent;
    return far < 384 ? 384 : far;
}

bool skyfirst(int explicitsky, long long borderarea, int extent, int sparkly)
{
    if(explicitsky > 0) return true;
    if(!sparkly) return false;
    // Before any map the extent is 0 and so is the ratio's divisor: the sky
    // is then not drawn first.
    long long side = extent >> 4;
    long long whole = 6 * side * side;
    if(whole <= 0) return false;
    return 10 * borderarea / whole < 9;
}

frameview computeframeview(int width, int height, bool underwater, int millis)
{
    frameview v;
    v.fovy = float(fov) * height / width;
    v.aspect = float(width) / height;
    v.fogstart = (fog + 64) / 8;
    v.fogend = fog;
    if(underwater)
    {
        float t = millis / 1000.0f;
        v.fovy += 2 * sinf(t);
        v.aspect += 0.1f * sinf(t + float(M_PI));
        v.fogstart = 0;
        v.fogend = 4 * waterfog > 32 ? 4 * waterfog : 32;
    }
    v.farplane = farplanefor(fog, worldheader.worldextent);
    return v;
}

void watercolourof(float rgb[3])
{
    const unsigned char *c = worldheader.watercolour;
    unsigned char d[3] = {20, 70, 80};
    if(c[0] || c[1] || c[2]) d[0] = c[0], d[1] = c[1], d[2] = c[2];
    for(int i = 0; i < 3; i++) rgb[i] = d[i] / 256.0f;
}

void setprojection(float fovy, float aspect, int farplane)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(fovy, aspect, double(0.54f), farplane);
    glMatrixMode(GL_MODELVIEW);
}

void applyviewtransform()
{
    glLoadIdentity();
    physbody *player = localplayer;
    if(!player) return;
    glRotatef(player->roll, 0, 0, 1);
    glRotatef(player->pitch, -1, 0, 0);
    glRotatef(player->yaw, 0, 1, 0);
    glRotatef(-90, 1, 0, 0);
    glScalef(1, -1, 1);
    physbody *camera = viewcamera ? viewcamera : player;
    float z = camera->position.z;
    if(player->state == 1) z = camera->position.z - (player->eyeheight - 0.8f);
    glTranslatef(-camera->position.x, -camera->position.y, -z);
}

void setfog(bool on)
{
    if(on) glEnable(GL_FOG);
    else glDisable(GL_FOG);
    if(shaderpath && glready) glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 8, on ? 1.0f : 0.0f, 0, 0, 0);
}

void setgeometryscale(int scale)
{
    glActiveTextureARB(GL_TEXTURE1_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_RGB_SCALE, scale);
    glActiveTextureARB(GL_TEXTURE0_ARB);
}

bool cameraunderwater()
{
    physbody *c = viewcamera;
    if(!c || worldheader.worldextent <= 0) return false;
    vec3 p = {c->position.x, c->position.y, c->position.z + c->aboveeye / 2};
    if(!insideworld(p)) return false;
    return findnode(int(p.x), int(p.y), int(p.z), 0).material == 1;
}

void runsleepqueue()
{
    // Each due entry leaves the queue before it runs, so that a text that
    // sleeps again (or clears the queue) changes only what is still queued.
    for(int i = 0; i < sleepqueue.length();)
    {
        if(sleepqueue[i].due > enginemillis)
        {
            i++;
            continue;
        }
        sleepentry e = sleepqueue.remove(i);
        runscript(e.text);
        delete[] e.text;
    }
}

void (*framepassobserver)(const char *pass) = nullptr;

static void passdone(const char *pass)
{
    if(framepassobserver) framepassobserver(pass);
}

void renderframe(int width, int height, float fps)
{
    // Scripts that slept until now run before the frame, so what they change
    // shows in it; they run whether or not there is GL to draw with.
    runsleepqueue();
    if(!glready) return;
    bindshader(baseshader);
    placeviewcamera();
    glClear(GL_DEPTH_BUFFER_BIT | (wireframe ? GL_COLOR_BUFFER_BIT : 0));
    bool underwater = cameraunderwater();
    frameview v = computeframeview(width, height, underwater, enginemillis);
    float fogrgb[3];
    fogcolourof(fogcolour, fogrgb);
    glClearColor(fogrgb[0], fogrgb[1], fogrgb[2], 1);
    if(underwater) watercolourof(fogrgb);
    GLfloat fogc[4] = {fogrgb[0], fogrgb[1], fogrgb[2], 1};
    glFogfv(GL_FOG_COLOR, fogc);
    glFogi(GL_FOG_START, v.fogstart);
    glFogi(GL_FOG_END, v.fogend);
    if(shaderpath) glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 9, 1, 0, 0, 0);
    setprojection(v.fovy, v.aspect, v.farplane);
    applyviewtransform();

    glEnable(GL_TEXTURE_2D);
    glPolygonMode(GL_FRONT_AND_BACK, wireframe ? GL_LINE : GL_FILL);
    extravertcount = 0;
    extraarrayvertcount = 0;
    drawcallcount = 0;
    passdone("setup");

    collectvisiblearrays(width, height);
    passdone("culling");
    bool skydone = false;
    if(skyfirst(explicitskycount, borderskyarea, worldheader.worldextent, sparklyfix))
    {
        skypass(v.farplane, true, 0, false);
        skydone = true;
        passdone("sky");
    }

    setgeometryscale(2);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    if(ati_texgen_bug) glEnable(GL_TEXTURE_GEN_R);
    drawgeometrypass();
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    if(ati_texgen_bug) glDisable(GL_TEXTURE_GEN_R);
    setgeometryscale(1);
    passdone("geometry");

    preparewaterreflections();
    passdone("water reflections");
    if(!wireframe) drawgeometryoutline();
    passdone("outline");
    drawmapmodelpass();
    passdone("map models");
    bindshader(baseshader);
    if(gameclient) gameclient->drawgameworld();
    bindshader(baseshader);
    passdone("game world");
    if(!skydone)
    {
        skypass(v.farplane, false, 0, false);
        passdone("sky");
    }
    updatewaterreflections();
    passdone("water reflections");
    bindshader(baseshader);
    drawmaterialpass();
    passdone("materials");

    setprojection(65, v.aspect, v.farplane);
    if(!viewshowsplayer() && gameclient) gameclient->drawviewweapon();
    setprojection(v.fovy, v.aspect, v.farplane);
    passdone("weapon");

    setfog(false);
    drawexplosionspheres(frametime);
    passdone("explosions");
    drawparticles(frametime);
    passdone("particles");

    glDisable(GL_CULL_FACE);
    applyfullscreenshader(width, height);
    passdone("full-screen");

    glDisable(GL_TEXTURE_2D);
    bindshader(untexturedshader);
    drawoverlay2d(width, height, int(fps), underwater);
    glEnable(GL_CULL_FACE);
    setfog(true);
    passdone("2D");
}
