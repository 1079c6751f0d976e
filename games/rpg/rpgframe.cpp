// The rpg client's frame: moving the objects and the player, the object the
// player points at, drawing, the icon menu of the pointed object's actions,
// and the sounds of physics events.
#include "games/rpg/rpg.h"

#include <cmath>

#include "shared/console.h"
#include "engine/sound/sound.h"
#include "engine/world/physics.h"
#include "engine/render/render.h"
#include "engine/model/model.h"
#include "engine/console/menus.h"

// Carries the rpg client through a frame. frameupdate sets the clock, steps physics, objects and
// the player, and leaves the object under the crosshair in objects.pointed. filltreemenu reads
// that pointer to offer the object's actions, and a chosen action may set the text that
// drawgameworld floats above the object. Drawing, menu rows and sounds go through the client's
// output, whose methods here forward to the engine.
rpgoutput engineoutput;

void rpgoutput::drawcharacter(animbody &body, const char *model, int last, int pain, float minlight)
{
    drawcharactermodel(&body, model, nullptr, false, last, pain, minlight);
}

void rpgoutput::textparticle(const vec3 &position, const char *text, int type, int fade)
{
    addtextparticle(position, text, type, fade);
}

void rpgoutput::sound(const char *name, const vec3 *position)
{
    emitnamedsound(name, position, 0);
}

void rpgoutput::menucursor(const char **slot)
{
    settreemenucursor(slot);
}

int rpgoutput::menurow(const char *name, const char *icon)
{
    return addtreemenuitem(name, icon);
}

static float distance(const vec3 &a, const vec3 &b)
{
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Each object moves one step; the pointed object is the nearest one within
// range whose body the line to the crosshair passes through (the earlier one
// on equal distance).
void rpgclient::updateobjects(int frametime)
{
    rpgobjset &set = objects;
    set.pointed = nullptr;
    float pointeddistance = 0;
    for(rpgnode *o : set.objects)
    {
        movebodystep(*o->body, objectmoveres, true, frametime);
        float g = distance(player.position, o->body->position);
        // The player moves only after this pass, so both tests use the player's position from
        // before this frame's step but the object's new one. A distance of exactly pointingrange
        // is already out.
        if(g >= pointingrange || !segmenthitsbody(*o->body, player.position, crosshairpos)) continue;
        // With distances 10, 10 and 7, the first is taken, the second skipped and the third
        // replaces it.
        if(set.pointed && pointeddistance <= g) continue;
        set.pointed = o;
        pointeddistance = g;
    }
}

void rpgclient::frameupdate(vec3 &, int frametime, int now)
{
    gameclock = now;
    // A zero-length frame still sets the clock, but nothing moves and the pointed object stays as
    // it was.
    if(!frametime) return;
    physicsframe();
    updateobjects(frametime);
    if(player.state == LIFE_DEAD) lastaction = gameclock;
    else
    {
        movebody(player, playermoveres, true);
        updatetriggers();
    }
}

void rpgclient::drawgameworld()
{
    if(viewshowsplayer()) output->drawcharacter(player, "monster/ogro", lastaction, lastpain, 0.4f);
    for(rpgnode *o : objects.objects)
    {
        if(o->ai) output->drawcharacter(*o->body, o->model, 0, 0, 0.4f);
        if(o->shown)
        {
            vec3 p = o->body->position;
            p.z += o->body->aboveeye + 4;
            output->textparticle(p, o->shown, 11, 1);
        }
    }
}

enum
{
    ROW_CHOSEN = 2,
    ROW_HELD = 4
};

void rpgclient::filltreemenu()
{
    output->menucursor(&topcursor);
    rpgnode *o = objects.pointed;
    if(o)
    {
        output->menucursor(&o->menucursor);
        // Actions are prepended, so the newest comes first, and one added by a script during this
        // loop gets no row until the next fill.
        for(rpgactionentry *a = o->actions; a; a = a->next)
        {
            if(!(output->menurow(a->name, "chat.jpg") & ROW_CHOSEN)) continue;
            if(*a->text) o->shown = a->text;
            if(!*a->script) continue;
            // The script's object commands work on the top of the stack: a chest's "objspawn coin;
            // objcontain" puts the coin above the chest, then into it.
            objects.push(o);
            int started = mapstarts;
            runscript(a->script);
            // a script that started a map has freed the object and its actions
            if(mapstarts != started) return;
        }
        const char *row = o->ai ? "trade" : "take";
        if(output->menurow(row, o->ai ? "coins.jpg" : "hand.jpg") & ROW_CHOSEN) printconsole("%s", row);
    }
    if(output->menurow("attack", "sword.jpg") & ROW_HELD) printconsole("attack");
    if(output->menurow("inventory", "chest.jpg") & ROW_CHOSEN) printconsole("inventory");
}

void rpgclient::onphysicsevent(physbody *body, bool local, int floorevent, int waterevent)
{
    const vec3 *at = body == &player ? nullptr : &body->position;
    if(waterevent > 0) output->sound("free/splash1", at);
    else if(waterevent < 0) output->sound("free/splash2", at);
    const char *step = floorevent > 0 ? "tolm/jump" : (floorevent < 0 ? "tolm/land" : nullptr);
    if(!step) return;
    // Water sounds play for any body, but jump and land sounds of non-local bodies only for
    // monsters.
    if(local) output->sound(step, nullptr);
    else if(body->kind == BODY_MONSTER) output->sound(step, &body->position);
}
