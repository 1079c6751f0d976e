// Explosion spheres: a textured sphere and a smaller inner one that grow
// until they reach their maximum size, fading as they grow.
#include "engine/render/render.h"
#include "engine/render/glext.h"
#include "command.h"
#include "console.h"

VARIABLEP(damagespherefactor, 0, 100, 200);

static growarray<blastsphere> spheres;
static shaderdef *explosionshader = nullptr;
static loadedtexture *explosiontexture = nullptr;

static const float explosioncolours[2][3] = {{1.0f, 0.5f, 0.5f}, {0.9f, 1.0f, 0.5f}};

growarray<blastsphere> &explosionspheres()
{
    return spheres;
}

void spawnexplosionsphere(const vec3 &position, float size, int colourtype)
{
    if(damagespherefactor <= 10) return;
    blastsphere s;
    s.position = position;
    s.size = 4;
    s.maximum = damagespherefactor * size / 100;
    s.colourtype = colourtype == 1 ? 1 : 0;
    spheres.add(s);
}

bool growexplosionsphere(blastsphere &s, int curtime)
{
    if(s.size > s.maximum) return false;
    // in floating point: whole division would never grow a sphere at frames
    // under 25 ms, and the sphere would never expire
    s.size += curtime / 25.0f;
    return true;
}

static void drawsphere(const blastsphere &s)
{
    float t = s.size / s.maximum;
    if(shaderpath)
    {
        glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 0, s.position.x, s.position.y, s.position.z, 0);
        glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 1, t, s.size, s.maximum, 0);
    }
    const float *c = explosioncolours[s.colourtype];
    glColor4f(c[0], c[1], c[2], 1 - t * t);
    glTranslatef(s.position.x, s.position.y, s.position.z);
    glRotatef(enginemillis / 5.0f, 1, 1, 1);
    glScalef(s.size, s.size, s.size);
    glCallList(1);
    if(shaderpath)
        glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 0, s.position.z, s.position.x, s.position.y, 0);
    glScalef(0.8f, 0.8f, 0.8f);
    glCallList(1);
}

void drawexplosionspheres(int curtime)
{
    bool draw = glready;
    if(draw)
    {
        if(!explosionshader) explosionshader = findshader("explosion");
        if(!explosiontexture) explosiontexture = texturebyfile("data/explosion.jpg", false, true, true);
        bindshader(explosionshader);
    }
    for(int i = 0; i < spheres.length();)
    {
        blastsphere &s = spheres[i];
        if(draw)
        {
            glDepthMask(GL_FALSE);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE);
            glBindTexture(GL_TEXTURE_2D, explosiontexture->glname);
            glPushMatrix();
            drawsphere(s);
            glPopMatrix();
            extravertcount += 144;
        }
        bool keep = waterpassactive || growexplosionsphere(s, curtime);
        if(draw)
        {
            glDisable(GL_BLEND);
            glDepthMask(GL_TRUE);
        }
        // a removed sphere's place is taken by the next one, which is visited
        // next without moving on
        if(keep) i++;
        else spheres.remove(i);
    }
    if(draw) bindshader(baseshader);
}
