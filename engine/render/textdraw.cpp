// Drawing text with the bitmap font, and the translucent panel behind the
// console and the menus. The measures that lay text out are in
// rendertext.cpp; drawing walks the text with the same advances.
#include "engine/render/render.h"
#include "engine/render/glext.h"
#include "console.h"

loadedtexture *fonttexture = nullptr;

// Opaque colours of the escapes "\f0".."\f3".
static const unsigned char escapecolours[4][3] = {
    {64, 255, 128},
    {96, 160, 255},
    {255, 192, 64},
    {255, 64, 64},
};

void drawstring(const char *text, int x, int y, int r, int g, int b, int a)
{
    if(!glready) return;
    if(!fonttexture) fonttexture = texturebyfile("data/newerchars.png", false, true, true);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, fonttexture->glname);
    glColor4ub(GLubyte(r), GLubyte(g), GLubyte(b), GLubyte(a));
    const float scale = 1.0f / fontimagesize;
    glBegin(GL_QUADS);
    int p = x;
    for(const char *c = text; *c; c++)
    {
        int ch = static_cast<signed char>(*c);
        if(ch == '\t') p = x + (p - x + tabadvance) / tabadvance * tabadvance;
        else if(ch == '\f')
        {
            if(c[1] >= '0' && c[1] <= '3')
            {
                const unsigned char *colour = escapecolours[c[1] - '0'];
                glColor3ub(colour[0], colour[1], colour[2]);
                c++;
            }
        }
        else if(ch == ' ') p += spaceadvance;
        else if(ch >= firstglyph && ch <= lastglyph)
        {
            const glyph &gl = glyphtable[ch - firstglyph];
            float left = gl.x * scale, right = (gl.x + gl.width + 5) * scale;
            float top = (gl.y - 1) * scale, bottom = (gl.y + 70) * scale;
            glTexCoord2f(left, top);
            glVertex2i(p, y);
            glTexCoord2f(right, top);
            glVertex2i(p + gl.width, y);
            glTexCoord2f(right, bottom);
            glVertex2i(p + gl.width, y + glyphheight);
            glTexCoord2f(left, bottom);
            glVertex2i(p, y + glyphheight);
            extravertcount += 4;
            p += gl.width + glyphspacing;
        }
    }
    glEnd();
}

void drawstringf(const char *format, int x, int y, ...)
{
    fixedstring text;
    va_list args;
    va_start(args, y);
    vformatfixed(text, format, args);
    va_end(args);
    drawstring(text, x, y, 255, 255, 255, 255);
}

void shadedpanel(int x1, int y1, int x2, int y2, bool highlight)
{
    if(!glready) return;
    bindshader(untexturedshader);
    glDepthMask(GL_FALSE);
    glDisable(GL_TEXTURE_2D);
    glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
    // the blend keeps (1 - colour) of the background: highlighted panels keep
    // 50, 70 and 60 percent, plain ones go black
    if(highlight) glColor3f(0.5f, 0.3f, 0.4f);
    else glColor3f(1, 1, 1);
    glBegin(GL_QUADS);
    glVertex2i(x1, y1);
    glVertex2i(x2, y1);
    glVertex2i(x2, y2);
    glVertex2i(x1, y2);
    glEnd();
    glDisable(GL_BLEND);
    glColor3f(0.2f, 0.7f, 0.4f);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glBegin(GL_QUADS);
    glVertex2i(x1, y1);
    glVertex2i(x2, y1);
    glVertex2i(x2, y2);
    glVertex2i(x1, y2);
    glEnd();
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    extravertcount += 8;
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glDepthMask(GL_TRUE);
    bindshader(baseshader);
}

// The menus' scroll arrows: a flat triangle over whatever is below, with
// blending and texturing off while it is drawn. The caller counts vertices.
void drawflattriangle(int x1, int y1, int x2, int y2, int x3, int y3, float r, float g, float b)
{
    if(!glready) return;
    if(shaderpath) bindshader(untexturedshader);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glColor3f(r, g, b);
    glBegin(GL_TRIANGLES);
    glVertex2i(x1, y1);
    glVertex2i(x2, y2);
    glVertex2i(x3, y3);
    glEnd();
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    if(shaderpath) bindshader(baseshader);
}
