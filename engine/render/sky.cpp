// The sky: a box of six images drawn around the eye at half the far plane.
// Faces marked as sky are drawn first into the depth buffer so that the box
// shows only through them, or the box is drawn after the world. Water passes
// draw it mirrored or cut off at the water height.
#include "engine/render/render.h"
#include "engine/render/worldrender.h"
#include "engine/render/glext.h"
#include "command.h"
#include "console.h"

#include <cstring>

// Six sky images are fetched by name, and skypass later draws them on a box that turns with the
// player's view but stays centred on the eye. skypass sets up fog, matrix and depth state, then
// drawskyboxquads gets the geometry from skyboxquads and binds the matching images. A sky must be
// loaded before the first pass with GL ready, because drawing without one ends in fatalerror.
VARIABLEP(sparklyfix, 0, 1, 1);
VARIABLE(showsky, 0, 1, 1);

// The order is shared with the table in skyboxquads: index 4, "dn", lies on the plane z = +a and
// index 5, "up", on z = -a, so the two must change together.
static const char *const skysides[6] = {"ft", "bk", "lf", "rt", "dn", "up"};
static loadedtexture *skytextures[6] = {};
static fixedstring lastsky = "";

loadedtexture *skytexture(int side)
{
    return side >= 0 && side < 6 ? skytextures[side] : nullptr;
}

void loadsky(const char *name)
{
    // A repeat of the current name returns here, so the six lookups run again only when the name
    // changes.
    if(!strcmp(name, lastsky)) return;
    for(int i = 0; i < 6; i++)
    {
        fixedstring path;
        formatfixed(path, "packages/%s_%s.jpg", name, skysides[i]);
        skytextures[i] = texturebyfile(path, true, true, true);
        if(skytextures[i] == fallbacktexture) printconsole("could not load sky textures");
    }
    copyfixed(lastsky, name);
}
COMMAND(loadsky, "s");

// Cuts the box off from its down side by the fraction x. With a = 512 and x = 0.25, the sides run
// from z = -512 to e = 256 and use c = 0.75 of the image height, so the picture is cropped, not
// squeezed. A cut box yields five quads, and quads[4] is then the up face, which is why faces[]
// reports the image index separately.
int skyboxquads(int a, float x, skyvertex quads[6][4], int faces[6])
{
    float c = 1 - x;
    float e = float(int(a * (1 - 2 * x)));
    float fa = float(a);
    const skyvertex table[6][4] = {
        {{1, 0, -fa, -fa, -fa}, {0, 0, fa, -fa, -fa}, {0, c, fa, -fa, e}, {1, c, -fa, -fa, e}},
        {{1, 0, fa, fa, -fa}, {0, 0, -fa, fa, -fa}, {0, c, -fa, fa, e}, {1, c, fa, fa, e}},
        {{0, c, -fa, -fa, e}, {1, c, -fa, fa, e}, {1, 0, -fa, fa, -fa}, {0, 0, -fa, -fa, -fa}},
        {{1, 0, fa, -fa, -fa}, {0, 0, fa, fa, -fa}, {0, c, fa, fa, e}, {1, c, fa, -fa, e}},
        {{1, 1, -fa, -fa, fa}, {1, 0, fa, -fa, fa}, {0, 0, fa, fa, fa}, {0, 1, -fa, fa, fa}},
        {{1, 1, fa, -fa, -fa}, {1, 0, -fa, -fa, -fa}, {0, 0, -fa, fa, -fa}, {0, 1, fa, fa, -fa}},
    };
    int n = 0;
    for(int f = 0; f < 6; f++)
    {
        // the down face only when the box is whole
        if(f == 4 && x != 0) continue;
        memcpy(quads[n], table[f], sizeof(table[f]));
        faces[n++] = f;
    }
    return n;
}

void drawskyboxquads(int halfsize, float fogfraction)
{
    // loadsky assigns all six images in one loop, so the first stands for the whole set.
    if(!skytextures[0]) fatalerror("no skybox", "");
    if(!glready) return;
    skyvertex quads[6][4];
    int faces[6];
    int n = skyboxquads(halfsize, fogfraction, quads, faces);
    // The box lies at half the far plane; if it wrote depth, world geometry beyond that distance
    // would be hidden.
    glDepthMask(GL_FALSE);
    for(int i = 0; i < n; i++)
    {
        glBindTexture(GL_TEXTURE_2D, skytextures[faces[i]]->glname);
        glBegin(GL_QUADS);
        for(const skyvertex &v : quads[i])
        {
            glTexCoord2f(v.s, v.t);
            glVertex3f(v.x, v.y, v.z);
        }
        glEnd();
        extravertcount += 4;
    }
    glDepthMask(GL_TRUE);
}

void skypass(int farplane, bool skyfirst, int clipz, bool mirrored)
{
    if(!glready) return;
    setfog(false);
    if(skyfirst)
    {
        bindshader(colourlessshader);
        glDisable(GL_TEXTURE_2D);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        drawskyarrays(false, mirrored ? float(clipz) : 0.0f, screenwidth, screenheight);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glEnable(GL_TEXTURE_2D);
        bindshader(baseshader);
    }
    physbody *player = localplayer;
    // Identity plus rotations, with no translation, keeps the box around the eye. The sky faces
    // above need the world's matrix, so they are drawn before this push.
    glPushMatrix();
    glLoadIdentity();
    if(player)
    {
        glRotatef(player->roll, 0, 0, 1);
        glRotatef(player->pitch, -1, 0, 0);
        glRotatef(player->yaw, 0, 1, 0);
    }
    glRotatef(90, 1, 0, 0);
    if(mirrored) glScalef(1, 1, -1);
    glColor3f(1, 1, 1);
    if(skyfirst)
        glDepthFunc(editactive || (player && !insideworld(player->position)) ? GL_ALWAYS : GL_GEQUAL);
    // Before any map the world has no extent: the box is drawn whole.
    float fraction = worldheader.worldextent > 0 ? float(clipz) / float(worldheader.worldextent) : 0.0f;
    drawskyboxquads(farplane / 2, fraction);
    glPopMatrix();
    if(skyfirst && !mirrored && editactive && showsky)
    {
        bindshader(untexturedshader);
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_TEXTURE_2D);
        glDepthMask(GL_FALSE);
        // In wireframe the polygon mode is left alone, so the reset to GL_FILL below cannot end
        // it.
        if(!wireframe) glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glColor3f(0.5f, 0, 0.5f);
        drawskyarrays(true, 0, screenwidth, screenheight);
        if(!wireframe) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glDepthMask(GL_TRUE);
        glEnable(GL_TEXTURE_2D);
        bindshader(baseshader);
    }
    if(skyfirst) glDepthFunc(GL_LESS);
    setfog(true);
}
