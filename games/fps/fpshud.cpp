// The fps client's part of the 2D overlay: health, armour and ammunition as
// numbers with icons (or "SPECTATOR"), and in capture mode the radar with a
// blip for each base and, while the player is dead, the respawn countdown.
// planhud works out every position without GL; drawhud2d draws the plan.
#include "games/fps/fpsclient.h"

#include "engine/render/glext.h"
#include "games/fps/protocol.h"

#include <cmath>

namespace
{

// Indexed by a blip's colour, so the order must match BLIP_BLUE, BLIP_GREY and BLIP_RED.
const char *const blipimages[NUMBLIPS] = {"data/blip_blue.png", "data/blip_grey.png", "data/blip_red.png"};

// The cell of data/items.png showing a gun, or false for a gun without one.
bool gunicon(int gun, int &column, int &row)
{
    if(gun == GUN_PISTOL)
    {
        column = 4;
        row = 0;
        return true;
    }
    // The guns from fist to grenade use their own number as the column in the second row. For any
    // other gun column and row stay unset, so the caller must test the result first.
    if(gun < GUN_FIST || gun > GUN_GRENADE) return false;
    column = gun;
    row = 1;
    return true;
}

void addtext(hudplan &plan, int value, int x, int y)
{
    // There is no bounds check here: planhud adds at most three texts and three icons, and the
    // plan's arrays must have room for them.
    plan.texts[plan.textcount++] = hudtext{value, x, y};
}

void addicon(hudplan &plan, int column, int row, int x)
{
    plan.icons[plan.iconcount++] = hudicon{column, row, x, 1650, x + 120, 1770};
}

// The blips in their four passes: own team's bases blue, free ones grey,
// others' red; in the blink phase a base under attack is left out of its
// owner's colour and drawn red when another team attacks it.
void planblips(fpsclient &client, hudplan &plan)
{
    // True in the second half of each second: a clock of 12700 leaves 700, so the blink is on.
    bool blink = client.gameclock % 1000 > 499;
    const char *team = client.player1->team;
    // The two shares add up to the whole radar. At a size of 300, r is 142.5 and a blip 15 wide,
    // so a blip at the far right starts at 285 and ends at 300, still inside the picture.
    float r = plan.radarsize * 0.5f * 0.95f, size = plan.radarsize * 0.05f;
    const vec3 &me = client.player1->position;
    growarray<clientbase> &bases = client.capture.bases;
    // One pass for each case keeps blips of a colour together, so drawhud2d seldom changes
    // texture, and puts the attack markers on top.
    for(int pass = 0; pass < 4; pass++)
        for(clientbase &b : bases)
        {
            bool owned = b.owner[0] != '\0', attacked = b.enemy[0] != '\0';
            bool ours = owned && !strcmp(b.owner, team);
            bool shown;
            switch(pass)
            {
            case 0: shown = ours && !(blink && attacked); break;
            case 1: shown = !owned && !(blink && attacked); break;
            case 2: shown = owned && !ours && !(blink && attacked); break;
            // When the player's own team is the attacker this pass shows nothing, so the base only
            // flashes off.
            default: shown = blink && attacked && strcmp(b.enemy, team); break;
            }
            if(!shown) continue;
            radarblip &blip = plan.blips.add();
            blip.colour = pass == 0 ? BLIP_BLUE : (pass == 1 ? BLIP_GREY : BLIP_RED);
            blip.size = size;
            radarblipposition(b.position.x, b.position.y, me.x, me.y, client.player1->yaw, plan.radarx, r, blip.left,
                              blip.top);
        }
}

void texturedquad(float x1, float y1, float x2, float y2, float u1, float v1, float u2, float v2)
{
    glBegin(GL_QUADS);
    glTexCoord2f(u1, v1);
    glVertex2f(x1, y1);
    glTexCoord2f(u2, v1);
    glVertex2f(x2, y1);
    glTexCoord2f(u2, v2);
    glVertex2f(x2, y2);
    glTexCoord2f(u1, v2);
    glVertex2f(x1, y2);
    glEnd();
    extravertcount += 4;
}

void orthospace(int width, int height)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Bottom and top are swapped, so y grows downward from the top of the screen. Both matrices
    // are overwritten, so the caller has to save the projection if it is needed again.
    glOrtho(0, width, height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

} // namespace

void radarblipposition(float bx, float by, float px, float py, float yaw, int x0, float r, float &left, float &top)
{
    float dx = bx - px, dy = by - py;
    float distance = std::sqrt(dx * dx + dy * dy);
    // Bases farther than 1024 units are pulled in to the rim in their true direction. The distance
    // cannot be zero in this branch, so the division holds.
    if(distance >= 1024)
    {
        dx *= 1024 / distance;
        dy *= 1024 / distance;
    }
    // Turning the offset by minus the yaw makes the radar turn with the player.
    float a = -yaw * float(M_PI) / 180;
    float c = std::cos(a), s = std::sin(a);
    // With yaw 0 and a base 512 units away along x, left is x0 + 1.5 r and top is r + 45. The 45
    // is the radar's upper edge, the same as in drawhud2d.
    left = x0 + r * ((c * dx - s * dy) / 1024 + 1);
    top = r * ((dx * s + c * dy) / 1024 + 1) + 45;
}

void planhud(fpsclient &client, int w, int h, hudplan &plan)
{
    plan = hudplan();
    // Guards the divisions by h below. The plan keeps its initial text width, which drawhud2d
    // tests before drawing.
    if(w <= 0 || h <= 0) return;
    // Positions are laid out on a screen 900 high for text and 1800 for icons, with the width
    // following the window's shape: 1600 by 1200 gives 1200 and 2400. The long long keeps the
    // products from overflowing.
    plan.textwidth = int(static_cast<long long>(w) * 900 / h);
    plan.iconwidth = int(static_cast<long long>(w) * 1800 / h);
    fpsplayer *me = client.player1;
    if(me->state == LIFE_SPECTATOR)
    {
        plan.spectator = true;
        return;
    }
    int gun = me->gunselect;
    addtext(plan, me->health, 90, 822);
    if(me->armour) addtext(plan, me->armour, 390, 822);
    if(gun >= 0 && gun < NUMGUNS) addtext(plan, me->ammo[gun], 690, 822);
    addicon(plan, 3, 0, 20);
    if(me->armour && me->armourtype >= 0 && me->armourtype <= 2) addicon(plan, me->armourtype, 0, 620);
    int column, row;
    if(gunicon(gun, column, row)) addicon(plan, column, row, 1220);
    if(client.gamemode != MODE_CAPTURE) return;
    plan.radar = true;
    // In the icon space: for a 1600 by 1200 window the radar starts at 2040 and is 300 wide.
    plan.radarx = plan.iconwidth * 34 / 40;
    plan.radarsize = int(static_cast<long long>(w) * 225 / h);
    planblips(client, plan);
    if(me->state != LIFE_DEAD) return;
    // Whole seconds since lastaction: after 3.4 seconds the countdown shows 7, and from ten on it
    // stays at 0.
    int seconds = (client.gameclock - me->lastaction) / 1000;
    plan.countdown = true;
    // The radar is measured in the icon space but this text is drawn in the space half as high,
    // hence the halving. With the radar at 2040 and 300 wide, the text goes to 1079, 65.
    plan.countdowntext = hudtext{seconds < 10 ? 10 - seconds : 0, (plan.radarx + plan.radarsize / 2) / 2 - 16,
                                 (plan.radarsize / 2 + 45) / 2 - 32};
}

void fpsclient::drawhud2d(int w, int h)
{
    if(!glready) return;
    hudplan plan;
    planhud(*this, w, h, plan);
    if(!plan.textwidth) return;
    // The overlay's own projection is put back for what it draws after us.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    orthospace(plan.textwidth, 900);
    if(plan.spectator) drawstring("SPECTATOR", 10, 827, 255, 255, 255);
    for(int i = 0; i < plan.textcount; i++)
        drawstringf("%d", plan.texts[i].x, plan.texts[i].y, plan.texts[i].value);
    if(!plan.spectator)
    {
        orthospace(plan.iconwidth, 1800);
        glDisable(GL_BLEND);
        glColor4f(1, 1, 1, 1);
        bindtexturefile("data/items.png");
        for(int i = 0; i < plan.iconcount; i++)
        {
            const hudicon &icon = plan.icons[i];
            // The image is a sheet of six columns and two rows. Column 3 of row 0 covers 0.5 to
            // 0.667 across and the first half down.
            texturedquad(icon.x1, icon.y1, icon.x2, icon.y2, icon.column / 6.0f, icon.row / 2.0f,
                         (icon.column + 1) / 6.0f, (icon.row + 1) / 2.0f);
        }
    }
    if(plan.radar)
    {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glColor4f(1, 1, 1, 0.5f);
        bindtexturefile("data/radar.png");
        float x0 = plan.radarx, a = plan.radarsize;
        texturedquad(x0, 45, x0 + a, 45 + a, 0, 0, 1, 1);
        // Blips are simply added to the picture, so black parts of their images leave the radar
        // unchanged.
        glBlendFunc(GL_ONE, GL_ONE);
        // No colour is -1, so the first blip always binds its image.
        int bound = -1;
        for(const radarblip &b : plan.blips)
        {
            if(b.colour != bound) bindtexturefile(blipimages[bound = b.colour]);
            texturedquad(b.left, b.top, b.left + b.size, b.top + b.size, 0, 0, 1, 1);
        }
        if(plan.countdown)
        {
            // The countdown was planned for the text space, so the projection changes back first.
            orthospace(plan.textwidth, 900);
            drawstringf("%d", plan.countdowntext.x, plan.countdowntext.y, plan.countdowntext.value);
        }
        glDisable(GL_BLEND);
    }
    glMatrixMode(GL_PROJECTION);
    // Only the projection was saved. The modelview matrix is left as identity, not as it was
    // before the call.
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}
