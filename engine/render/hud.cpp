// The 2D pass of every frame: the point under the crosshair, the edit-mode
// labels, then over the 3D image the damage or underwater tint, the command
// line, menus, crosshair, console, statistics, the edit information line, the
// icon tree menu and the game module's HUD. Also the debug box around
// characters, the entity labels and a few quad routines.
#include "engine/render/render.h"
#include "engine/render/glext.h"
#include "engine/console/commandline.h"
#include "engine/console/menus.h"
#include "engine/console/treemenu.h"
#include "engine/world/mapfile.h"
#include "engine/world/physics.h"
#include "engine/render/worldrender.h"
#include "command.h"
#include "console.h"
#include "igame.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

VARIABLEP(crosshairsize, 0, 15, 50);
// The divisor in decaydamagetint: a larger value makes the tint fade more slowly, and 0 makes it
// clear at once.
VARIABLEP(damageblendfactor, 0, 300, 1000);
VARIABLEP(hidestats, 0, 0, 1);
VARIABLEP(hidehud, 0, 0, 1);
VARIABLEP(crosshairfx, 0, 1, 1);

// Acts as time left, not as opacity: drawtint uses the same red however large this is, so more
// damage makes the tint last longer rather than look stronger.
int damagetint = 0;
int extravertcount = 0;
vec3 crosshairpos = {0, 0, 0};
// An empty string means there is no line to draw; drawoverlay2d tests the first character.
static fixedstring editinfo = "";

void adddamagetint(int n)
{
    damagetint += n;
}

int decaydamagetint(int amount, int elapsed, int factor)
{
    // A factor of 0 (its minimum) would divide by 0: the tint clears at once.
    if(factor <= 0) return 0;
    // Integer arithmetic: at factor 300 a frame of 30 ms takes off 30 * 100 / 300 = 10, so 50
    // becomes 40.
    amount -= elapsed * 100 / factor;
    return amount < 0 ? 0 : amount;
}

// The figures from y0 on are in the space of the second projection in drawoverlay2d, three times
// l.w by l.h. They are derived after virtualscreensize has had w and h, so a change there carries
// into them. For h = 1800, y0 is 4950 - 96 = 4854 of 5400.
hudlayout layouthud(int width, int height, bool editing, bool commandline)
{
    hudlayout l;
    l.w = width;
    l.h = height;
    virtualscreensize(l.w, l.h);
    l.y0 = l.h * 4950 / 1800 - 96;
    // Edit mode lifts the command line above the three statistics lines, which sit 192, 128 and 64
    // above y0. With y0 = 4854 the command line is at 4598 and the statistics start at 4662.
    l.commandrow = editing ? l.y0 - 256 : l.y0;
    if(!commandline) l.commandrow += 64;
    l.crosshairx = l.w * 3 / 2.0f;
    l.crosshairy = l.h * 3 / 2.0f;
    // Half the side of the square, growing with the screen width: w = 2400 and crosshairsize 15
    // give 60.
    l.crosshairhalf = l.w * crosshairsize / 600;
    return l;
}

// Turns the water colour into factors that drawtint multiplies the image by. Dividing by a value
// based on the brightest channel keeps the hue while limiting how dark the result gets.
void watertint(const unsigned char colour[3], float tint[3])
{
    unsigned char c[3] = {colour[0], colour[1], colour[2]};
    // Black stands for no colour set; used as it is, it would multiply the whole image to black.
    if(!c[0] && !c[1] && !c[2]) c[0] = 20, c[1] = 70, c[2] = 80;
    int top = c[0] > c[1] ? c[0] : c[1];
    if(c[2] > top) top = c[2];
    // The 32 keeps the divisor above zero, and m is at least top, so no factor exceeds 1. For the
    // default colour top is 80 and m is 102, giving about 0.20, 0.69 and 0.78.
    float m = top * 0.875f + 32;
    if(m > 255) m = 255;
    for(int i = 0; i < 3; i++) tint[i] = c[i] / m;
}

// An empty world has a total of 0, which is replaced by 1 to avoid dividing by zero.
static int percentof(int part, int whole)
{
    return part * 100 / (whole ? whole : 1);
}

// A negative count is shown as a fraction: 3 gives "kvar 3" and -8 gives "kvar 1/8".
void formatkvarline(char *out, int leaves)
{
    formatfixed(out, "kvar %s%d", leaves < 0 ? "1/" : "", abs(leaves));
}

void formatgeometryline(char *out)
{
    formatfixed(out, "wtr:%dk(%d%%) wvt:%dk(%d%%) evt:%dk eva:%dk", worldtricount / 1024,
                percentof(drawntricount, worldtricount), worldvertcount / 1024, percentof(drawnvertcount, worldvertcount),
                extravertcount / 1024, extraarrayvertcount / 1024);
}

void formatcountline(char *out)
{
    formatfixed(out, "ond:%d va:%d gl:%d oq:%d lm:%d, rp:%d", 8 * nodearraycount, vertexarraycount, drawcallcount,
                usedquerycount(), lightmappages.length(), activereflections);
}

// The result lives in one static buffer that the next call overwrites, so use it before asking for
// another label. Without a game module the label is just "@".
const char *entitylabel(worldentity &e)
{
    static fixedstring label;
    const char *name = gameentities ? gameentities->entitytypename(e.type) : "";
    const char *info = gameentities ? gameentities->entitylabelinfo(e) : "";
    if(info && info[0]) formatfixed(label, "@%s: %s", name, info);
    else formatfixed(label, "@%s", name);
    return label;
}

static float distance(const vec3 &a, const vec3 &b)
{
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return sqrtf(dx * dx + dy * dy + dz * dz);
}

// The edit information line and, in edit mode, a label over every entity.
void updateeditinfo()
{
    // Cleared before the early return, so the old line vanishes when edit mode ends.
    editinfo[0] = '\0';
    if(!editactive || !gameentities) return;
    int selected = cursel.ent;
    // A selected index counts only if entityat still finds an entity there; otherwise the nearest
    // entity is described instead.
    bool isselected = selected >= 0 && entityat(selected);
    int shown = isselected ? selected : nearestentity();
    // The + 1 skips the '@' that entitylabel puts first. The "\f0" prefix marks a selected entity,
    // as opposed to one that is merely nearest.
    if(worldentity *e = entityat(shown))
        formatfixed(editinfo, "%s%s (%d, %d, %d, %d)", isselected ? "\f0" : "", entitylabel(*e) + 1, e->attr1, e->attr2,
                    e->attr3, e->attr4);
    growarray<worldentity *> &ents = gameentities->entitylist();
    for(int i = 0; i < ents.length(); i++)
    {
        worldentity *e = ents[i];
        if(!e || !e->type) continue;
        vec3 p = {e->x, e->y, e->z};
        // Text appears only within 128 units of the camera, while the particles below mark the
        // entity at whatever distance.
        if(viewcamera && distance(viewcamera->position, p) < 128)
            addtextparticle(p, entitylabel(*e), i == shown ? (isselected ? 13 : 14) : 11, 1);
        sprayparticles(2, 2, 40, p);
    }
}

const char *editinfoline()
{
    return editinfo;
}

// Casts a ray from the local player along the view direction and leaves the hit in crosshairpos.
// Without a local player the previous point stays.
static void findcrosshairpos()
{
    if(!localplayer) return;
    vec3 dir;
    anglestodirection(localplayer->yaw, localplayer->pitch, 1, 0, dir, true);
    castrayhit(localplayer->position, dir, crosshairpos, 0, RAY_GLASS | RAY_SKIPSTART, 0);
}

static void drawcrosshair(const hudlayout &l)
{
    // Source and destination are both weighted by the texture's alpha: where it is 1 the image is
    // added to the screen, so black texels leave the background unchanged.
    glBlendFunc(GL_SRC_ALPHA, GL_SRC_ALPHA);
    glColor3f(1, 1, 1);
    glBindTexture(GL_TEXTURE_2D, fallbacktexture->glname);
    float s = float(l.crosshairhalf), x = l.crosshairx, y = l.crosshairy;
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0); glVertex2f(x - s, y - s);
    glTexCoord2f(1, 0); glVertex2f(x + s, y - s);
    glTexCoord2f(1, 1); glVertex2f(x + s, y + s);
    glTexCoord2f(0, 1); glVertex2f(x - s, y + s);
    glEnd();
    extravertcount += 4;
}

static void drawtint(const hudlayout &l, bool underwater)
{
    if(damagetint <= 0 && !underwater) return;
    glDepthMask(GL_FALSE);
    // This blend multiplies the screen by the quad's colour. The damage colour keeps red and cuts
    // green and blue to a tenth; it takes precedence over the water colour when both apply.
    glBlendFunc(GL_ZERO, GL_SRC_COLOR);
    if(damagetint > 0) glColor3f(1.0f, 0.1f, 0.1f);
    else
    {
        float tint[3];
        watertint(worldheader.watercolour, tint);
        glColor3fv(tint);
    }
    glBegin(GL_QUADS);
    glVertex2i(0, 0);
    glVertex2i(l.w, 0);
    glVertex2i(l.w, l.h);
    glVertex2i(0, l.h);
    glEnd();
    extravertcount += 4;
    glDepthMask(GL_TRUE);
    // Fades after drawing, so new damage is shown for at least one frame, even if this step brings
    // it to zero.
    damagetint = decaydamagetint(damagetint, frametime, damageblendfactor);
}

void drawoverlay2d(int width, int height, int fps, bool underwater)
{
    if(glready)
    {
        // Must be read before the identity matrix replaces the 3D view below. GL stores matrices
        // by column, so elements 0, 4, 8 and 1, 5, 9 are the rows holding the camera's right and
        // up directions.
        GLfloat m[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        setparticleaxes(vec3{m[0], m[4], m[8]}, vec3{m[1], m[5], m[9]});
    }
    // These two come before the glready test, so the crosshair point and edit line are kept up to
    // date without a window too.
    findcrosshairpos();
    updateeditinfo();
    if(!glready) return;
    if(editactive && !hidehud)
    {
        // The selection is drawn as outlines while the 3D matrices and the depth test are still in
        // force, hence before the 2D set-up.
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glDepthMask(GL_FALSE);
        drawselection();
        glDepthMask(GL_TRUE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    }
    glDisable(GL_DEPTH_TEST);
    hudlayout l = layouthud(width, height, editactive, currentcommandline() != nullptr);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Top is 0 and bottom is l.h, so y grows downwards. This first projection serves only the
    // full-screen tint.
    glOrtho(0, l.w, l.h, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_BLEND);
    drawtint(l, underwater);

    glEnable(GL_TEXTURE_2D);
    bindshader(baseshader);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Text and crosshair coordinates are in units a third as large as the tint's, which is why
    // positions below use 3 * l.w and 3 * l.h.
    glOrtho(0, 3 * l.w, 3 * l.h, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    if(currentcommandline()) drawcommandline(32, l.commandrow);
    if(gameclient) gameclient->buildscoreboard();
    if(!hidehud)
    {
        bool menushown = drawmenu(l.w, l.h);
        if(!menushown && !(localplayer && localplayer->state == 4)) drawcrosshair(l);
        // The height is needed by drawtreemenu further down, so the console has to be drawn first.
        int consoleheight = drawconsole(l.w, l.h);
        if(!hidestats)
        {
            drawstringf("fps %d", 3 * l.w - 320, 3 * l.h - 100, fps);
            if(editactive)
            {
                fixedstring line;
                formatkvarline(line, selleafcount);
                drawstring(line, 32, l.y0 - 192, 255, 255, 255);
                formatgeometryline(line);
                drawstring(line, 32, l.y0 - 128, 255, 255, 255);
                formatcountline(line);
                drawstring(line, 32, l.y0 - 64, 255, 255, 255);
            }
        }
        if(editinfo[0]) drawstring(editinfo, 32, l.y0, 255, 255, 255);
        drawtreemenu(consoleheight);
        if(gameclient) gameclient->drawhud2d(l.w, l.h);
        drawtexturestrip(l.w, l.h);
    }
    // Blending, texturing and depth test are set back for 3D drawing, but the matrices are not:
    // the next 3D pass must load its own.
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
}

static void verticalface(const vec3 &o, float dx, float dy, float h)
{
    glBegin(GL_POLYGON);
    glVertex3f(o.x, o.y, o.z);
    glVertex3f(o.x, o.y, o.z + h);
    glVertex3f(o.x + dx, o.y + dy, o.z + h);
    glVertex3f(o.x + dx, o.y + dy, o.z);
    glEnd();
}

// The position is at eye level: with z = 100, eyeheight 14 and aboveeye 1 the box runs from 86 to
// 101. Two sides start at one corner and two at the opposite corner, with negated edges; top and
// bottom are not drawn.
void drawentitybox(physbody &d, float eyeheight, float aboveeye, float radius)
{
    if(!glready) return;
    bindshader(untexturedshader);
    glColor3f(1, 1, 1);
    // With culling on, the sides facing the wrong way would lose their outlines.
    glDisable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glDepthMask(GL_FALSE);
    float x0 = d.position.x - radius, y0 = d.position.y - radius, z0 = d.position.z - eyeheight;
    float s = 2 * radius, h = eyeheight + aboveeye;
    verticalface(vec3{x0, y0, z0}, s, 0, h);
    verticalface(vec3{x0, y0, z0}, 0, s, h);
    verticalface(vec3{x0 + s, y0 + s, z0}, -s, 0, h);
    verticalface(vec3{x0 + s, y0 + s, z0}, 0, -s, h);
    glDepthMask(GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_CULL_FACE);
    extravertcount += 16;
}

// The heights z1 to z4 go round the rectangle from (x, y) through (x + w, y), so swapping two of
// them twists the surface. Colour and shader are the caller's to set.
void drawslopedrect(int x, int y, int w, int h, float z1, float z2, float z3, float z4)
{
    if(!glready) return;
    glBegin(GL_POLYGON);
    glVertex3f(float(x), float(y), z1);
    glVertex3f(float(x + w), float(y), z2);
    glVertex3f(float(x + w), float(y + h), z3);
    glVertex3f(float(x), float(y + h), z4);
    glEnd();
    extravertcount += 4;
}

void drawmarkersquare(int x, int y, float z)
{
    if(!glready) return;
    glBegin(GL_POLYGON);
    glVertex3f(x - 0.1f, y - 0.1f, z);
    glVertex3f(x + 0.1f, y - 0.1f, z);
    glVertex3f(x + 0.1f, y + 0.1f, z);
    glVertex3f(x - 0.1f, y + 0.1f, z);
    glEnd();
    extravertcount += 4;
}
