// The local player's damage, death and respawn, every player's spawn loadout
// by game mode, the capture-mode spawn choice and "repammo".
#include "games/fps/fpsclient.h"

#include "shared/console.h"
#include "engine/console/menus.h"
#include "engine/net/client.h"
#include "engine/sound/sound.h"
#include "games/fps/protocol.h"

// Carries the local player from a hit through death to the next spawn. A fatal hit saves the
// player in deathcopy, resets the live record and stamps lastaction; tryrespawn later reads both,
// the stamp for the capture wait and the copy for the ammunition kept in MODE_SP. A spawn goes
// through spawnbody, which picks a start, applies the loadout from resetplayerstate and sets the
// life state last. Modes 10 to 12 leave two drawn guns in spawngun1 and spawngun2, which repammo
// and replenishammo read afterwards.
void fpsclient::damagelocalplayer(int damage, int actor, fpsplayer *actorrecord)
{
    fpsplayer *d = player1;
    if(d->state != LIFE_ALIVE || editactive || intermission) return;
    adddamagetint(damage);
    int incoming = damage;
    // Armour takes 25, 50 or 75 percent for armour types 0, 1 and 2, but no more than is left.
    // With type 1, armour 30 and damage 100 the share of 50 is capped at 30, so health loses 70.
    int absorbed = damage * (25 * d->armourtype + 25) / 100;
    if(absorbed > d->armour) absorbed = d->armour;
    d->armour -= absorbed;
    damage -= absorbed;
    // The view tips further to the side it already leans to; only a level view draws a side at
    // random.
    if(d->roll > 0) d->roll += 2 * damage;
    else if(d->roll < 0) d->roll -= 2 * damage;
    else d->roll += (nextrandom() & 1) ? 2 * damage : -2 * damage;
    d->health -= damage;
    if(d->health > 0)
    {
        emitsound(22);
        return;
    }

    if(actor == -2) printconsole("\f2you got killed by %s!", actorrecord ? actorrecord->name : "");
    else if(actor == -1)
    {
        // From here on a suicide counts as a kill by the player's own client number, which is what
        // MSG_DIED then carries.
        actor = cc.clientnum;
        printconsole("\f2you suicided!");
        d->frags--;
        queuemessage(MSG_FRAGS, "ri", d->frags);
    }
    else if(unsigned(actor) > 31) illegalmessage("clientnum");
    else
    {
        fpsplayer *a = playerbyclientnum(actor);
        if(a)
        {
            if(!isteammode(gamemode) || strcmp(a->team, d->team) != 0)
                printconsole("\f2you got fragged by %s", a->name);
            else printconsole("\f2you got fragged by a teammate (%s)", a->name);
        }
    }
    scores.shown = true;
    setcurrentmenu(0);
    // Health is zero or below here, so this is the damage beyond death; the drawing code hides a
    // corpse above 49.
    d->gibamount = -d->health;
    queuemessage(MSG_DIED, "ri3", actor, incoming, -d->health);
    // Must come before resetplayerstate, which overwrites the ammunition that tryrespawn wants to
    // read from the copy.
    deathcopy = *d;
    d->state = LIFE_DEAD;
    d->lifesequence++;
    d->attacking = false;
    d->deaths++;
    d->pitch = 0;
    d->roll = 60;
    emitsound((nextrandom() & 1) ? 24 : 23);
    // Saved around the reset so that the body keeps the motion it died with.
    vec3 velocity = d->velocity;
    resetplayerstate(d);
    d->velocity = velocity;
    d->lastaction = gameclock;
}

// Twice what one pickup of gun g's ammunition item adds.
static int loadoutammo(int g) { return 2 * itemtable[g - 1].add; }

// Starts from respawnreset and lays the mode's loadout over it. It runs at death as well as at
// spawn, so in modes 4 to 12 a dead player already has spawn health, and only the state tells the
// two apart.
void fpsclient::resetplayerstate(fpsplayer *p)
{
    p->respawnreset();
    int mode = gamemode;
    if(mode < 4 || mode > 12)
    {
        p->ammo[GUN_GRENADE] = 1;
        p->ammo[GUN_PISTOL] = mode < 0 ? 80 : 40;
        return;
    }
    p->gunselect = GUN_RIFLE;
    p->armour = 0;
    if(mode == 4 || mode == 5 || mode == 8 || mode == 9)
    {
        // With no armour and one point of health, a hit of 1 or more is fatal.
        p->health = 1;
        p->ammo[GUN_RIFLE] = 100;
        return;
    }
    p->health = 100;
    p->armour = 100;
    p->armourtype = 1;
    if(mode >= 10)
    {
        p->ammo[GUN_PISTOL] = 80;
        spawngun1 = randombelow(5) + 1;
        p->gunselect = spawngun1;
        p->ammo[spawngun1] = loadoutammo(spawngun1);
        // Draws again until the second gun differs from the first.
        do spawngun2 = randombelow(5) + 1;
        while(spawngun2 == spawngun1);
        p->ammo[spawngun2] = loadoutammo(spawngun2);
        // Added rather than set, so ammunition already given for this gun stays.
        p->ammo[GUN_GRENADE] += 5;
    }
    else
    {
        for(int g = GUN_SHOTGUN; g <= GUN_GRENADE; g++) p->ammo[g] = loadoutammo(g);
        p->gunselect = GUN_CHAINGUN;
    }
    // Brings a chaingun loadout down to a single pickup: an item adding 20 gives 40, then 20.
    p->ammo[GUN_CHAINGUN] /= 2;
}

void fpsclient::spawnbody(fpsplayer *p)
{
    int index = gamemode == MODE_CAPTURE ? pickcapturespawn(p) : (respawnent < -1 ? -1 : respawnent);
    // The start is chosen and taken before the reset, and the state comes last, with spectating
    // ahead of editing.
    placeatspawnpoint(*p, index);
    resetplayerstate(p);
    p->state = cc.spectator ? LIFE_SPECTATOR : (editactive ? LIFE_EDITING : LIFE_ALIVE);
}

void fpsclient::respawnlocal()
{
    spawnbody(player1);
    scores.shown = false;
    setcurrentmenu(-1);
}

// The smallest distance from base b to a base owned by another team.
static float enemydistance(const growarray<clientbase> &bases, const clientbase &b)
{
    // This value comes back unchanged when no other team owns a base.
    float best = 1e10f;
    for(const clientbase &o : bases)
    {
        if(!o.owner[0] || !strcmp(o.owner, b.owner)) continue;
        float d = vdistance(o.position, b.position);
        if(d < best) best = d;
    }
    return best;
}

// Picks the team's base closest to enemy ground, then the player start nearest to it, and returns
// that start's index in the entity list or -1. The first pass passes over bases under conversion,
// the second admits them.
int fpsclient::pickcapturespawn(fpsplayer *p)
{
    growarray<clientbase> &bases = capture.bases;
    const clientbase *chosen = nullptr;
    for(int pass = 0; pass < 2 && !chosen; pass++)
    {
        float best = 1e10f;
        for(const clientbase &b : bases)
        {
            if(strcmp(b.owner, p->team) != 0) continue;
            if(pass == 0 && b.enemy[0]) continue;
            float d = enemydistance(bases, b);
            // Strictly less, so without an enemy-owned base the distance of 1e10 never wins and
            // both passes choose nothing. The loop after them then takes the first own base under
            // conversion.
            if(d < best)
            {
                best = d;
                chosen = &b;
            }
        }
    }
    if(!chosen)
    {
        for(const clientbase &b : bases)
            if(!strcmp(b.owner, p->team) && b.enemy[0])
            {
                chosen = &b;
                break;
            }
    }
    if(!chosen) return -1;
    int found = -1;
    float best = 0;
    growarray<worldentity *> &list = ents.ents;
    for(int i = 0; i < list.length(); i++)
    {
        if(list[i]->type != ENT_PLAYERSTART) continue;
        float d = vdistance(list[i]->position(), chosen->position);
        if(found < 0 || d < best)
        {
            found = i;
            best = d;
        }
    }
    return found;
}

void fpsclient::tryrespawn()
{
    fpsplayer *d = player1;
    if(d->state != LIFE_DEAD) return;
    d->attacking = false;
    if(gamemode == MODE_CAPTURE)
    {
        int elapsed = gameclock - d->lastaction;
        if(elapsed < 10000)
        {
            // Whole seconds are dropped before subtracting, so 9500 ms elapsed shows 1, and the
            // count never reaches 0.
            printconsole("\f2you must wait %d seconds before respawn!", 10 - elapsed / 1000);
            return;
        }
    }
    if(isarenamode(gamemode))
    {
        printconsole("\f2waiting for new round to start...");
        return;
    }
    if(gamemode == MODE_DMSP)
    {
        // No respawn in this mode: the current map is put forward as the vote instead, except by a
        // spectator who is not master.
        nextmode = MODE_DMSP;
        if(cc.nonmasterspectator()) return;
        copyfixed(cc.mapvote, mapname);
        return;
    }
    respawnlocal();
    if(gamemode == MODE_SP)
    {
        printconsole("\f2You wasted another life! The monsters stole your armour and some ammo...");
        for(int g = 0; g < NUMGUNS; g++)
        {
            int n = deathcopy.ammo[g];
            // Up to 5 rounds are kept whole; above that a third, but at least 5. So 4 stays 4, 9
            // becomes 5 and 30 becomes 10. This has to follow respawnlocal, whose loadout it
            // replaces.
            d->ammo[g] = n < 6 ? n : (n / 3 > 5 ? n / 3 : 5);
        }
        d->ammo[GUN_PISTOL] = 80;
    }
}

void fpsclient::captureclient::repammo()
{
    fpsplayer *me = client.player1;
    fpsplayer *mate = nullptr;
    // The first body hit in list order is taken, not the nearest; team and range are tested on
    // that one alone.
    for(fpsplayer *p : client.players)
        if(p && segmenthitsbody(*p, me->position, crosshairpos))
        {
            mate = p;
            break;
        }
    if(!mate || strcmp(mate->team, me->team) != 0 || vdistance(mate->position, me->position) > 32)
    {
        printconsole("\f2no teammate in range");
        return;
    }
    printconsole("\f2replenished %s's ammo", mate->name);
    int cn = -1;
    for(int i = 1; i < client.bodycount(); i++)
        if(client.bodyat(i) == mate)
        {
            // Body i stands for client number i - 1, as the search starts at 1.
            cn = i - 1;
            break;
        }
    client.queuemessage(MSG_REPAMMO, "ri3", cn, client.spawngun1, client.spawngun2);
}

// Tops up those of the player's own two spawn guns that are neither g1 nor g2. Ammunition above
// the loadout is never lowered.
void fpsclient::captureclient::replenishammo(int g1, int g2)
{
    fpsplayer *me = client.player1;
    for(int gun : {client.spawngun1, client.spawngun2})
    {
        // The range test comes before loadoutammo, which indexes the item table with the gun
        // number less one.
        if(gun < GUN_SHOTGUN || gun > GUN_GRENADE || gun == g1 || gun == g2) continue;
        int full = loadoutammo(gun);
        if(me->ammo[gun] < full) me->ammo[gun] = full;
    }
}
