// World drawing of the fps client: remote players with their name labels, the
// local player when the view shows it, monsters, items and marker entities,
// gibs, grenades, rockets and the capture bases' flags with their labels.
#include "games/fps/fpsclient.h"

#include "games/fps/protocol.h"

#include <cmath>

namespace
{

// The animation of every model drawn here other than characters.
const int loopedmapmodel = ANIM_MAPMODEL | ANIM_LOOP;

// The models of the entity types from shells to the teleport.
const char *const itemmodels[] = {"shells", "bullets", "rockets", "rrounds",  "grenades", "cartridges",
                                  "health", "boost",   "g_armour", "y_armour", "quad",     "teleporter"};
// Models are looked up by type minus ENT_SHELLS. The check catches a wrong count but not a wrong
// order, so a new type needs its name at the matching place.
static_assert(sizeof(itemmodels) / sizeof(itemmodels[0]) == ENT_TELEPORT - ENT_SHELLS + 1,
              "one model for each type from shells to the teleport");

// Labels float 4 units above the height that aboveeye adds to the position.
vec3 headpoint(const fpsplayer &d)
{
    return vec3{d.position.x, d.position.y, d.position.z + d.aboveeye + 4};
}

// A corpse counts as gibbed from 50 points of damage beyond death: at health 20 a hit of 69 that
// reaches health leaves a body, one of 70 does not. Players and monsters share this test.
bool gibbedcorpse(const fpsplayer &d)
{
    return d.state == LIFE_DEAD && d.gibamount > 49;
}

bool sameteam(const fpsplayer &a, const fpsplayer &b)
{
    return !strcmp(a.team, b.team);
}

// Null slots and spectators are skipped. There is no test for the local player, whom
// drawgamemodels draws separately and only when the view shows it.
void drawremoteplayers(fpsclient &client, int mode, fpsdrawoutput &out)
{
    bool teams = isteammode(mode);
    for(fpsplayer *p : client.players)
    {
        if(!p || p->state == LIFE_SPECTATOR) continue;
        if(!gibbedcorpse(*p))
            out.character(p, playermodel(client, *p, mode), playerweaponmodel(*p), false, p->lastaction, p->lastpain,
                          1.0f);
        // Extra maximum health shows behind the name: a maximum of 150 gives "+50". The text is
        // rebuilt on each call, even for the dead, who then get no label drawn.
        if(p->maxhealth > 100) formatfixed(p->label, "%s +%d", p->name, p->maxhealth - 100);
        else copyfixed(p->label, p->name);
        if(p->state == LIFE_DEAD) continue;
        // The label type depends on the viewer: one for modes without teams, one for the local
        // player's team and one for other teams.
        int type = !teams ? 11 : (sameteam(*p, *client.player1) ? 16 : 13);
        out.label(headpoint(*p), p->label, type);
    }
}

void drawentities(fpsclient &client, fpsdrawoutput &out)
{
    float t = float(client.gameclock);
    for(worldentity *e : client.ents.ents)
    {
        const char *name = nullptr;
        // The clock runs in milliseconds, so yaw grows by 100 a second, or by 1000 for a carrot or
        // checkpoint whose attr2 is set.
        float yaw = t / 10;
        if(e->type == ENT_CARROT || e->type == ENT_RESPAWNPOINT)
        {
            name = e->type == ENT_CARROT ? "carrot" : "checkpoint";
            if(e->attr2) yaw = t;
        }
        else if(e->type >= ENT_SHELLS && e->type <= ENT_TELEPORT)
        {
            // An item is drawn only while its gameflag is set; a teleport is drawn regardless.
            if(!e->gameflag && e->type != ENT_TELEPORT) continue;
            name = itemmodels[e->type - ENT_SHELLS];
        }
        else continue;
        // Moves the model between 0.95 and 1.05 units above its entity, one cycle in about 628 ms.
        // Adding x and y to the phase keeps items at different places from bobbing in step.
        float bob = std::sin(t / 100 + e->x + e->y) / 20 + 1;
        out.model(e->lightcolour, e->lightdirection, name, loopedmapmodel, e->x, e->y, e->z + bob, yaw, 0,
                  MDL_CULL_VFC | MDL_CULL_DIST | MDL_CULL_OCCLUDED);
    }
}

void drawbouncers(fpsclient &client, fpsdrawoutput &out)
{
    for(bouncingobj &b : client.weapons.bouncers)
    {
        vec3 colour, direction;
        // Moving objects have their light looked up at the current position on each call, whereas
        // entities bring stored light with them.
        lightatpoint(b.position, colour, direction, nullptr, 0.4f);
        vec3 motion = vadd(b.velocity, b.gravity);
        // Below this speed the last yaw is reused, so an object coming to rest does not turn about
        // as its small remaining motion changes direction. The yaw is stored in the bouncer
        // itself, hence the loop by reference.
        if(vlength(motion) > 25)
        {
            float yaw, pitch;
            directiontoangles(motion, yaw, pitch);
            b.lastyaw = yaw + 90;
        }
        const char *name = b.bouncekind == BOUNCE_GRENADE ? "projectiles/grenade" : (b.variant ? "gibh" : "gibc");
        out.model(colour, direction, name, loopedmapmodel, b.position.x, b.position.y, b.position.z, b.lastyaw,
                  -b.spin, 0);
    }
}

void drawrockets(fpsclient &client, fpsdrawoutput &out)
{
    for(projectileslot &p : client.weapons.projs)
    {
        // Slots outlive their projectiles, so the flag must be tested, and projectiles of other
        // guns are not drawn here.
        if(!p.inuse || p.gun != GUN_ROCKET) continue;
        vec3 d = unitorzero(vsub(p.target, p.position));
        float yaw, pitch;
        directiontoangles(d, yaw, pitch);
        if(!std::isfinite(pitch)) pitch = 0;   // a rocket at its target has no direction
        // The model sits 3 units ahead along the flight direction; with a zero direction it stays
        // at the projectile's position. Light is taken at the shifted point.
        vec3 at = vadd(p.position, vscale(d, 3));
        vec3 colour, direction;
        lightatpoint(at, colour, direction, nullptr, 0.4f);
        out.model(colour, direction, "projectiles/rocket", loopedmapmodel, at.x, at.y, at.z, yaw + 90, pitch, 0);
    }
}

// Pairs the map's base entities with the capture records purely by order: the k-th ENT_BASE entity
// goes with bases[k]. Both lists must therefore keep the same order, or flags and labels appear at
// the wrong base.
void drawbaseflags(fpsclient &client, fpsdrawoutput &out)
{
    growarray<clientbase> &bases = client.capture.bases;
    int k = 0;
    for(worldentity *e : client.ents.ents)
    {
        if(e->type != ENT_BASE) continue;
        // There can be more base entities than records, for instance while the list is still
        // empty; the rest get no flag.
        if(k >= bases.length()) break;
        clientbase &b = bases[k++];
        // Colours are relative to the viewer: blue is the local player's team, red any other
        // owner.
        const char *flag =
            !b.owner[0] ? "flags/neutral" : (!strcmp(b.owner, client.player1->team) ? "flags/blue" : "flags/red");
        out.model(e->lightcolour, e->lightdirection, flag, loopedmapmodel, e->x, e->y, e->z, 0, 0,
                  MDL_CULL_VFC | MDL_CULL_OCCLUDED);
        // An owned base under conversion reads like "red vs. blue (2)", a neutral one "blue (2)",
        // with the converted count in brackets. A base with neither owner nor enemy gets an empty
        // text.
        if(b.owner[0] && b.enemy[0]) formatfixed(b.label, "%s vs. %s (%d)", b.owner, b.enemy, b.converted);
        else if(b.owner[0]) copyfixed(b.label, b.owner);
        else if(b.enemy[0]) formatfixed(b.label, "%s (%d)", b.enemy, b.converted);
        else b.label[0] = '\0';
        vec3 at = e->position();
        // Changes the point in place by the flag model's height, so the label clears the flag
        // before the further 2 units are added.
        out.raisebymodel(at, flag);
        at.z += 2;
        out.label(at, b.label, 11);
    }
}

} // namespace

// Team colours follow the viewer, not the team's name: teammates are blue and everyone else red.
// The local player, and all players in modes without teams, get the plain model.
const char *playermodel(const fpsclient &client, const fpsplayer &p, int mode)
{
    if(&p == client.player1 || !isteammode(mode)) return "monster/ogro";
    return sameteam(p, *client.player1) ? "monster/ogro/blue" : "monster/ogro/red";
}

// Returns null when the selected gun lies outside the range from shotgun to pistol, so callers
// must accept a missing weapon model.
const char *playerweaponmodel(const fpsplayer &p)
{
    return p.gunselect >= GUN_SHOTGUN && p.gunselect <= GUN_PISTOL ? "monster/ogro/vwep" : nullptr;
}

void fpsdrawoutput::character(animbody *body, const char *model, const char *weapon, bool attacking, int lastaction,
                              int lastpain, float minlight)
{
    drawcharactermodel(body, model, weapon, attacking, lastaction, lastpain, minlight);
}

void fpsdrawoutput::model(vec3 &lightcolour, vec3 &lightdirection, const char *name, int anim, float x, float y,
                          float z, float yaw, float pitch, int cullflags)
{
    drawmodel(lightcolour, lightdirection, name, anim, 0, 0, x, y, z, yaw, pitch, 10.0f, 0, nullptr, cullflags, 0.4f);
}

void fpsdrawoutput::label(const vec3 &position, const char *text, int type)
{
    // The particle keeps its own copy (the leading '@', which is not drawn):
    // the record holding the text may be gone before the particle is.
    fixedstring copy;
    // The '@' uses up one of the 259 characters formatfixed keeps, so a text of full length loses
    // its last one.
    formatfixed(copy, "@%s", text);
    addtextparticle(position, copy, type, 1);
}

void fpsdrawoutput::raisebymodel(vec3 &point, const char *name)
{
    raisebymodelheight(point, name);
}

fpsdrawoutput enginedrawing;

// Draws one frame's game objects through out, so the helpers never call the engine's drawing
// functions directly. The mode is passed in and decides team colours, label types and whether base
// flags are drawn.
void drawgamemodels(fpsclient &client, int mode, fpsdrawoutput &out)
{
    drawremoteplayers(client, mode, out);
    fpsplayer *me = client.player1;
    if(viewshowsplayer())
        out.character(me, "monster/ogro", playerweaponmodel(*me), false, me->lastaction, me->lastpain, 0.8f);
    for(fpsmonster *m : client.monsters.monsters)
    {
        if(gibbedcorpse(*m)) continue;
        // Only monsters can pass a true attacking flag, and only in the M_ATTACKING state. The
        // last argument, the minimum light, falls from 1.0 for remote players to 0.8 for the local
        // player and 0.4 for monsters.
        out.character(m, m->spec().model, m->spec().weaponmodel, m->aistate == M_ATTACKING, m->lastaction,
                      m->lastpain, 0.4f);
    }
    drawentities(client, out);
    drawbouncers(client, out);
    drawrockets(client, out);
    if(mode == MODE_CAPTURE) drawbaseflags(client, out);
}
