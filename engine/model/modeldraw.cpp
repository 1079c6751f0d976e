// Drawing a model: drawmodel culls it, binds its skin and shader, loads the
// shader's lighting parameters and hands over to the model's own draw;
// drawcharactermodel picks a player's or monster's animation and draws body
// and weapon. Without a GL context only the animation state changes.
#include "engine/model/model.h"

#include <cstdint>

#include "console.h"
#include "engine/model/modelvec.h"
#include "engine/render/glext.h"
#include "engine/render/render.h"
#include "engine/render/worldrender.h"
#include "engine/world/mapfile.h"

// The standard model shaders, looked up on first use; a name not found yet
// is looked up again on the next draw.
static shaderdef *standardshader(const char *name)
{
    static shaderdef *stdpp = nullptr, *nospecpv = nullptr, *maskspp = nullptr;
    shaderdef **slot = !strcmp(name, "masksppmodel") ? &maskspp : !strcmp(name, "stdppmodel") ? &stdpp : &nospecpv;
    if(!*slot) *slot = findshader(name);
    return *slot;
}

// The octree's occlusion test of the world drawing answers this; until the
// world keeps occlusion results nothing is hidden.
bool spherehiddenbyoctree(const vec3 &centre, float radius)
{
    if(!octreeroot || worldheader.worldextent <= 0) return false;
    ivec3 corner;
    int edge;
    spherehiddenbox(centre, radius, corner, edge);
    return boxhiddenbyoctree(corner, ivec3{edge, edge, edge}, octreeroot, ivec3{0, 0, 0}, worldheader.worldextent / 2);
}

// v turned by (-180 - yaw) degrees about z: world directions into the
// model's own frame, in which the shaders light it.
static vec3 intomodel(const vec3 &v, float yaw)
{
    float a = (-180 - yaw) * float(M_PI / 180), c = cosf(a), s = sinf(a);
    return vec3{v.x * c - v.y * s, v.y * c + v.x * s, v.z};
}

void drawmodel(vec3 &lightcolour, vec3 &lightdirection, const char *name, int anim, int seed, int textureslot, float x,
               float y, float z, float yaw, float pitch, float speed, int basetime, animbody *body, int cullflags,
               float minlight)
{
    model *m = fetchmodel(name, -1);
    if(!m) return;
    vec3 position = {x, y, z};
    if(cullflags)
    {
        vec3 c = {0, 0, 0};
        float r = m->framesphere(0, c);
        vec3 centre = vecadd(position, c);
        if((cullflags & MDL_CULL_DIST) && viewcamera && beyondmodeldistance(centre, r, viewcamera->position)) return;
        if(cullflags & MDL_CULL_VFC)
        {
            // in a water reflection, models deep below the water cannot show
            if(reflectionheight != 0 && centre.z + r < reflectionheight - waterfog) return;
            if(spherevisibility(centre, r) >= 2) return;
        }
        if((cullflags & MDL_CULL_OCCLUDED) && spherehiddenbyoctree(centre, r)) return;
    }
    // A body is lit where it stands; other models keep the caller's light.
    if(body) lightatpoint(body->position, lightcolour, lightdirection, nullptr, minlight);
    m->bindskin(textureslot);
    if(glready)
    {
        glColor3f(lightcolour.x, lightcolour.y, lightcolour.z);
        shaderdef *shader = m->shader ? m->shader : standardshader(standardmodelshader(*m));
        if(shaderpath && shader)
        {
            bindshader(shader);
            vec3 d = intomodel(lightdirection, yaw);
            glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 0, d.x, d.y, d.z, 0);
            vec3 eye = localplayer ? vecsub(localplayer->position, position) : vecsub(vec3{0, 0, 0}, position);
            eye = intomodel(eye, yaw);
            glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 1, eye.x, eye.y, eye.z, 1);
            glProgramEnvParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 2, m->spec, m->spec, m->spec, 0);
            if(reflectionheight != 0) setwaterclipparam(1, reflectionheight - z);
            vec3 ambient = vecmul(lightcolour, m->ambient);
            ambient = vec3{fmaxf(ambient.x, 0.2f), fmaxf(ambient.y, 0.2f), fmaxf(ambient.z, 0.2f)};
            glProgramEnvParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 3, ambient.x, ambient.y, ambient.z, 1);
            glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 3, ambient.x, ambient.y, ambient.z, 1);
        }
        if(!m->cullface) glDisable(GL_CULL_FACE);
    }
    m->draw(anim, seed, speed, basetime, x, y, z, yaw, pitch, body);
    if(glready && !m->cullface) glEnable(GL_CULL_FACE);
}

// Any number fixed for the body's life and different between bodies serves.
static int bodyidentity(const animbody *body)
{
    return int(reinterpret_cast<uintptr_t>(body) >> 4);
}

void drawcharactermodel(animbody *body, const char *modelname, const char *weaponname, bool attacking, int lastaction,
                        int lastpain, float minlight)
{
    if(showcharacterboundingbox) drawentitybox(*body, body->eyeheight, body->aboveeye, body->radius);
    int identity = bodyidentity(body);
    characterpose pose;
    if(!characteranimation(*body, identity, attacking, lastaction, lastpain, enginemillis, pose)) return;
    vec3 colour = {1, 1, 1}, direction = {0, 0, 1};
    int cull = body->kind == 0 ? MDL_CULL_VFC | MDL_CULL_OCCLUDED : MDL_CULL_VFC | MDL_CULL_DIST | MDL_CULL_OCCLUDED;
    drawmodel(colour, direction, modelname, pose.anim, identity, 0, body->position.x, body->position.y, pose.z,
              body->yaw + 90, body->pitch / 4, pose.speed, pose.basetime, body, cull, minlight);
    if(weaponname)
        drawmodel(colour, direction, weaponname, pose.anim, identity, 0, body->position.x, body->position.y, pose.z,
                  body->yaw + 90, body->pitch / 4, pose.speed, pose.basetime, body, cull, minlight);
}
