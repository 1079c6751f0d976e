// Short-lived effects: sparks, smoke, blood, trails, flares and floating
// texts. Particles come from a pool that grows in blocks of 256 up to
// maxparticles; once that many live, the oldest gives way to each new one,
// so no stream of shots from peers makes the pool grow without end. Each
// type keeps a list, newest first, and all live particles are chained in
// the order they were made. Spawning and the update are GL-free; drawing
// happens only once GL is ready.
#include "engine/render/render.h"
#include "engine/render/glext.h"
#include "command.h"
#include "console.h"

#include <algorithm>
#include <cmath>

VARIABLEP(particlesize, 20, 100, 500);
VARIABLEP(maxparticledistance, 256, 512, 4096);

const particlestyle particlestyles[particletypes] = {
    {180, 155, 75, 2, 0, 0.24f},    {125, 125, 125, 20, 2, 0.6f},   {50, 50, 255, 20, 0, 0.32f},
    {255, 25, 25, 1, 2, 0.24f},     {255, 200, 200, 20, 1, 4.8f},   {125, 125, 125, 20, 2, 2.4f},
    {255, 255, 255, 20, 3, 4.8f},   {255, 255, 255, 20, 4, 4.8f},   {255, 75, 25, -8, -1, 4.0f},
    {50, 255, 100, -8, -1, 4.0f},   {255, 200, 100, 0, 5, 0.28f},   {30, 200, 80, 0, -1, 2.0f},
    {255, 255, 255, 20, 4, 2.0f},   {255, 75, 25, 0, -1, 2.0f},     {180, 180, 180, 0, -1, 2.0f},
    {255, 200, 100, -8, -1, 4.0f},  {100, 150, 255, 0, -1, 2.0f},
};

static const char *const particletexturefiles[6] = {
    "data/drevik/base.png", "data/drevik/ball1.png", "data/drevik/smoke.png",
    "data/drevik/ball2.png", "data/drevik/ball3.png", "data/flare.jpg",
};
static loadedtexture *particletextures[6] = {};

static fxparticle *lists[particletypes] = {};
static fxparticle *freelist = nullptr;
// The ends of the creation-order chain of the live particles.
static fxparticle *oldestparticle = nullptr, *newestparticle = nullptr;
static int liveparticles = 0;
// Every block ever allocated; the list itself is never destroyed, so the
// pool stays reachable until the process ends.
static growarray<fxparticle *> &blocks = *new growarray<fxparticle *>;

// Water passes (fullscreen.cpp) set it while they draw.
bool waterpassactive = false;

static vec3 cameraright = {1, 0, 0}, cameraup = {0, 0, 1};

fxparticle *particlelist(int type)
{
    return type >= 0 && type < particletypes ? lists[type] : nullptr;
}

int particlepoolsize()
{
    return blocks.length() * particleblock;
}

int particlecount()
{
    return liveparticles;
}

static void freeparticletext(fxparticle &p)
{
    if(p.text && p.text[0] == '@') delete[] p.text;
    p.text = nullptr;
}

// Takes a live particle out of its type's list and the creation chain and
// gives it back to the pool with its own text released.
static void releaseparticle(fxparticle *p)
{
    if(p->prev) p->prev->next = p->next;
    else lists[p->type] = p->next;
    if(p->next) p->next->prev = p->prev;
    if(p->older) p->older->newer = p->newer;
    else oldestparticle = p->newer;
    if(p->newer) p->newer->older = p->older;
    else newestparticle = p->older;
    freeparticletext(*p);
    p->prev = p->older = p->newer = nullptr;
    p->next = freelist;
    freelist = p;
    liveparticles--;
}

void loadparticletextures()
{
    for(int i = 0; i < 6; i++) particletextures[i] = texturebyfile(particletexturefiles[i], false, true, true);
    // The lists are emptied back into the pool: with a pool of fixed size,
    // particles dropped here would be lost to it for good.
    while(oldestparticle) releaseparticle(oldestparticle);
}

static fxparticle *newparticle(const vec3 &origin, const vec3 &velocity, int fade, int type)
{
    if(type < 0 || type >= particletypes) return nullptr;
    if(!freelist && particlepoolsize() >= maxparticles) releaseparticle(oldestparticle);
    if(!freelist)
    {
        fxparticle *block = new fxparticle[particleblock];
        int base = blocks.length() * particleblock;
        for(int i = 0; i < particleblock; i++)
        {
            block[i].slot = base + i;
            block[i].text = nullptr;
            block[i].prev = block[i].older = block[i].newer = nullptr;
            block[i].next = i + 1 < particleblock ? &block[i + 1] : nullptr;
        }
        blocks.add(block);
        freelist = block;
    }
    fxparticle *p = freelist;
    freelist = p->next;
    p->origin = origin;
    p->velocity = velocity;
    // A fade of at least 1 keeps the alpha's division and the spawn formulas
    // away from 0.
    p->fade = fade < 1 ? 1 : fade;
    p->type = type;
    p->created = enginemillis;
    p->text = nullptr;
    p->prev = nullptr;
    p->next = lists[type];
    if(p->next) p->next->prev = p;
    lists[type] = p;
    p->newer = nullptr;
    p->older = newestparticle;
    if(newestparticle) newestparticle->newer = p;
    else oldestparticle = p;
    newestparticle = p;
    liveparticles++;
    return p;
}

void addparticle(const vec3 &origin, const vec3 &velocity, int fade, int type)
{
    newparticle(origin, velocity, fade, type);
}

static float distance(const vec3 &a, const vec3 &b)
{
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return sqrtf(dx * dx + dy * dy + dz * dz);
}

void sprayparticles(int type, int count, int fade, const vec3 &position)
{
    if(viewcamera && distance(viewcamera->position, position) > maxparticledistance) return;
    int r = type == 5 ? 50 : 150;
    for(int i = 0; i < count; i++)
    {
        int x, y, z;
        do
        {
            x = randombelow(2 * r) - r;
            y = randombelow(2 * r) - r;
            z = randombelow(2 * r) - r;
        } while(x * x + y * y + z * z > r * r);
        int f = randombelow(3 * fade) + 1;
        newparticle(position, vec3{float(x), float(y), float(z)}, f, type);
    }
}

// The particle numbers first..last (from 1) of a streak of count particles,
// half a unit apart along the unit direction dir from `from`, that lie within
// maxparticledistance of the camera; false when none does.
static bool streakinview(const vec3 &from, const vec3 &dir, int count, int &first, int &last)
{
    first = 1;
    last = count;
    if(!viewcamera) return count >= 1;
    // distances t along the streak with |from + t dir - camera| <= r
    const vec3 &c = viewcamera->position;
    double wx = from.x - c.x, wy = from.y - c.y, wz = from.z - c.z;
    double b = wx * dir.x + wy * dir.y + wz * dir.z;
    double r = maxparticledistance;
    double q = wx * wx + wy * wy + wz * wz - r * r;
    double disc = b * b - q;
    if(!(disc >= 0)) return false;
    double root = sqrt(disc);
    // particle k lies at t = k / 2
    double lo = std::ceil(2 * (-b - root)), hi = std::floor(2 * (-b + root));
    if(lo > first) first = lo > count ? count + 1 : int(lo);
    if(hi < last) last = hi < 0 ? 0 : int(hi);
    return first <= last;
}

void streakparticles(int type, int fade, const vec3 &from, const vec3 &to)
{
    vec3 d = {to.x - from.x, to.y - from.y, to.z - from.z};
    float length = sqrtf(d.x * d.x + d.y * d.y + d.z * d.z);
    // Shots relayed from peers carry their end points: a streak is never
    // longer than the longest a shot draws, however far apart they claim,
    // and like a spray it gets no particles farther than
    // maxparticledistance from the camera.
    if(!(length >= 1)) return;
    int count = 2 * int(std::min(length, float(maxstreaklength)));
    vec3 step = {d.x / (2 * length), d.y / (2 * length), d.z / (2 * length)};
    int first, last;
    if(!streakinview(from, vec3{d.x / length, d.y / length, d.z / length}, count, first, last)) return;
    for(int k = first; k <= last; k++)
    {
        vec3 p = {from.x + k * step.x, from.y + k * step.y, from.z + k * step.z};
        int a = randombelow(11) - 5;
        int b = randombelow(11) - 5;
        int c = randombelow(11) - 5;
        int f = fade + randombelow(fade);
        newparticle(p, vec3{float(a), float(b), float(c)}, f, type);
    }
}

void addtextparticle(const vec3 &position, const char *text, int type, int fade)
{
    fxparticle *p = newparticle(position, vec3{0, 0, 1}, fade, type);
    if(!p) return;
    // A text beginning with '@' is a temporary (an entity label): the particle
    // keeps its own copy. Any other text is only referenced.
    p->text = text[0] == '@' ? newstring(text) : const_cast<char *>(text);
}

void addflareparticle(const vec3 &from, const vec3 &to, int fade)
{
    newparticle(from, to, fade, flareparticle);
}

void setparticleaxes(const vec3 &right, const vec3 &up)
{
    cameraright = right;
    cameraup = up;
}

int particlealpha(int fade, int age)
{
    int total = age + fade;
    if(total < 1) total = 1;
    int a = fade * 255 / total;
    return a < 0 ? 0 : (a > 255 ? 255 : a);
}

bool advanceparticle(fxparticle &p, int curtime)
{
    p.fade -= curtime;
    if(p.fade <= 0) return false;
    int gravity = particlestyles[p.type].gravity;
    if(gravity)
    {
        int age = enginemillis - p.created;
        p.origin.z -= float(frametime) * float(age / 3) / float(gravity * 2500);
        float k = float(curtime) / 5000.0f;
        p.origin.x += p.velocity.x * k;
        p.origin.y += p.velocity.y * k;
        p.origin.z += p.velocity.z * k;
    }
    return true;
}

static void drawtextparticle(const fxparticle &p, const particlestyle &style, int alpha)
{
    const char *text = p.text ? p.text : "";
    if(text[0] == '@') text++;
    glPushMatrix();
    glTranslatef(p.origin.x, p.origin.y, p.origin.z);
    float yaw = viewcamera ? viewcamera->yaw : 0, pitch = viewcamera ? viewcamera->pitch : 0;
    glRotatef(yaw - 180, 0, 0, 1);
    glRotatef(pitch - 90, 1, 0, 0);
    float s = style.size / 80.0f;
    glScalef(-s, s, -s);
    float x = -textpixelwidth(text) / 2.0f, y = 0;
    bool opaque = p.type == 11 || p.type == 13 || p.type == 14 || p.type == 16;
    if(!opaque)
    {
        unsigned int h = (unsigned int)p.slot * 1103515245u + 12345u;
        h >>= 16;
        x += int(h % 100) - 50;
        y = -float(h % 101);
    }
    glTranslatef(x, y, 50);
    drawstring(text, 0, 0, style.r, style.g, style.b, opaque ? 255 : alpha);
    glPopMatrix();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
}

static void drawflare(const fxparticle &p, const particlestyle &style, int alpha)
{
    glColor4ub(style.r, style.g, style.b, GLubyte(alpha));
    float t = particlesize * style.size / 100.0f;
    vec3 eye = viewcamera ? viewcamera->position : vec3{0, 0, 0};
    const vec3 &e = p.velocity, &o = p.origin;
    vec3 a = {e.x - eye.x, e.y - eye.y, e.z - eye.z}, b = {e.x - o.x, e.y - o.y, e.z - o.z};
    vec3 v = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    float m = sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
    if(m > 0) v = {v.x * t / m, v.y * t / m, v.z * t / m};
    glTexCoord2f(0, 0); glVertex3f(e.x + v.x, e.y + v.y, e.z + v.z);
    glTexCoord2f(0, 1); glVertex3f(e.x - v.x, e.y - v.y, e.z - v.z);
    glTexCoord2f(1, 1); glVertex3f(o.x - v.x, o.y - v.y, o.z - v.z);
    glTexCoord2f(1, 0); glVertex3f(o.x + v.x, o.y + v.y, o.z + v.z);
    extravertcount += 4;
}

static void drawbillboard(const fxparticle &p, const particlestyle &style, int alpha)
{
    glColor4ub(style.r, style.g, style.b, GLubyte(alpha));
    float t = particlesize * style.size / 100.0f;
    const vec3 &o = p.origin, &r = cameraright, &u = cameraup;
    glTexCoord2f(0, 1); glVertex3f(o.x + t * (u.x - r.x), o.y + t * (u.y - r.y), o.z + t * (u.z - r.z));
    glTexCoord2f(1, 1); glVertex3f(o.x + t * (u.x + r.x), o.y + t * (u.y + r.y), o.z + t * (u.z + r.z));
    glTexCoord2f(1, 0); glVertex3f(o.x + t * (r.x - u.x), o.y + t * (r.y - u.y), o.z + t * (r.z - u.z));
    glTexCoord2f(0, 0); glVertex3f(o.x - t * (r.x + u.x), o.y - t * (r.y + u.y), o.z - t * (r.z + u.z));
    if(p.type != 2) extravertcount += 4;
}

void drawparticles(int curtime)
{
    bool draw = glready;
    if(draw)
    {
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    }
    for(int t = 0; t < particletypes; t++)
    {
        if(!lists[t]) continue;
        const particlestyle &style = particlestyles[t];
        bool textured = style.texture >= 0;
        if(draw && textured)
        {
            loadedtexture *&tex = particletextures[style.texture];
            if(!tex) tex = texturebyfile(particletexturefiles[style.texture], false, true, true);
            glBindTexture(GL_TEXTURE_2D, tex->glname);
            glBegin(GL_QUADS);
            glColor3ub(style.r, style.g, style.b);
        }
        fxparticle *next = nullptr;
        for(fxparticle *p = lists[t]; p; p = next)
        {
            next = p->next;
            if(draw)
            {
                int alpha = particlealpha(p->fade, enginemillis - p->created);
                if(!textured) drawtextparticle(*p, style, alpha);
                else if(t == flareparticle) drawflare(*p, style, alpha);
                else drawbillboard(*p, style, alpha);
            }
            if(!waterpassactive && !advanceparticle(*p, curtime)) releaseparticle(p);
        }
        if(draw && textured) glEnd();
    }
    if(draw)
    {
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
    }
}
