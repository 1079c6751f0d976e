// The fps module's entities: type names, the renumbering of old maps, the
// fix-up of new entities, entity edits for the other editors and the level
// exit; the pickup table with the local player's touches of items,
// teleports, jump pads and respawn points, and the monsters' teleports.
#include "games/fps/fpsclient.h"

#include "shared/console.h"
#include "engine/sound/sound.h"
#include "games/fps/protocol.h"

// The row number is the entity type less ENT_SHELLS, so the eleven rows must keep the order of the
// types from shells to quad damage. The table is not const because checkitems writes the health
// row's maximum.
itemspec itemtable[11] = {
    {10, 30, 9, "SG"},       {20, 60, 9, "MG"},      {5, 15, 9, "RL"},   {5, 15, 9, "RI"},
    {10, 30, 9, "GL"},       {30, 120, 9, "PI"},     {25, 100, 10, "H"}, {10, 1000, 10, "MH"},
    {100, 100, 11, "GA"},    {200, 200, 11, "YA"},   {20000, 30000, 12, "Q"},
};

// The position in the list is the type number: 4 gives "shells", 14 "quaddamage". A name put in
// the middle would shift all later ones.
const char *const entitytypenames[NUMENTITYTYPES] = {
    "none?",   "light",      "mapmodel",    "playerstart", "shells",     "bullets", "rockets",
    "riflerounds", "grenades", "cartridges", "health",  "healthboost", "greenarmour", "yellowarmour",
    "quaddamage", "teleport", "teledest",   "monster", "carrot",     "jumppad", "base",
    "respawnpoint", "",        "",           "",        "",
};

// Game clock times of the local player's last teleport and jump, read only by checkitems.
// Monsters' teleports neither test nor set them.
int lastteleporttime = 0, lastjumppadtime = 0;

fpsclient::entities::entities(fpsclient &owner) : client(owner), items(itemtable)
{
}

fpsclient::entities::~entities()
{
    // The list owns its entities, which allocentity makes with new.
    ents.deletecontents();
}

void fpsclient::entities::sendentityedit(int i)
{
    if(!ents.inrange(i)) return;
    worldentity &e = *ents[i];
    // The place travels in sixteenths of a unit; this world keeps the place
    // the peers read, so that every editor's world (and saved map) is the
    // same. Settling on the floor leaves a place off that grid.
    int x = truncint(e.x * 16), y = truncint(e.y * 16), z = truncint(e.z * 16);
    // For example, x = 10.3 becomes 164 sixteenths and settles at 10.25, which is what the
    // receivers work out from the message.
    vec3 sent = {x / 16.0f, y / 16.0f, z / 16.0f};
    if(sent.x != e.x || sent.y != e.y || sent.z != e.z)
    {
        // The octree files an entity by its place, so one that is in it comes out before the move
        // and goes back in after. An entity that was not attached stays unattached.
        bool attached = e.inoctree != 0;
        if(attached) attachentity(false, i);
        e.setposition(sent);
        if(attached) attachentity(true, i);
    }
    // This comes after the move, so that the bases are rebuilt from the settled place.
    if(e.type == ENT_BASE && client.gamemode == MODE_CAPTURE) client.capture.rebuildbases();
    // The 9 in the format counts the integers that follow: index, three scaled coordinates, type
    // and four attributes. Change both together.
    client.queuemessage(MSG_EDITENTITY, "ri9", i, x, y, z, int(e.type), int(e.attr1), int(e.attr2), int(e.attr3),
                        int(e.attr4));
}

const char *fpsclient::entities::entitylabelinfo(worldentity &) { return ""; }

const char *fpsclient::entities::entitytypename(int t)
{
    return t >= 0 && t < NUMENTITYTYPES ? entitytypenames[t] : "";
}

int fpsclient::entities::entityextrasize() { return 0; }
void fpsclient::entities::writeentityextra(worldentity &, unsigned char *) {}

// Moves type numbers of old maps up past two types that came in at 7 and 8. The steps run in this
// order because the second tests the result of the first: in version 10, type 7 becomes 8 and then
// 9, while type 6 stays. In version 12 only types from 8 up move, by one.
void fpsclient::entities::readentityextra(worldentity &e, const unsigned char *)
{
    int version = mapversion();
    if(version <= 10 && e.type > 6) e.type++;
    if(version <= 12 && e.type >= 8) e.type++;
}

float fpsclient::entities::entitydropheight(worldentity &e)
{
    return e.type == ENT_MAPMODEL || e.type == ENT_BASE ? 0.0f : 4.0f;
}

void fpsclient::entities::playtriggersound(worldentity &e)
{
    vec3 p = e.position();
    emitsound(31, &p);
}

void fpsclient::entities::ontrigger(worldentity &e)
{
    if(e.attr3 != exittrigger) return;
    printconsole("\f2you reached the exit!");
    // With total at zero checkcleared returns at once, so killing the last monster after the exit
    // does not send a second map end.
    client.monsters.total = 0;
    client.queuemessage(MSG_MAPEND, "r");
}

void fpsclient::entities::initnewentity(worldentity &e)
{
    // The first attribute must be copied before the next statement overwrites it with the yaw.
    // Afterwards a teleport destination has its tag, and a monster its type, in attr2, where
    // teleportto and resetmonsters look for them.
    if(e.type == ENT_TELEDEST || e.type == ENT_MONSTER) e.attr2 = e.attr1;
    if(e.type == ENT_TELEDEST || e.type == ENT_MONSTER || e.type == ENT_RESPAWNPOINT)
        e.attr1 = static_cast<short>(truncint(client.player1->yaw));
}

worldentity *fpsclient::entities::allocentity()
{
    return new worldentity();
}

growarray<worldentity *> &fpsclient::entities::entitylist()
{
    return ents;
}

// Only asks for the item: the stat is read here, not raised. Clearing gameflag makes checkitems
// pass over the item from the next frame on, so that one touch sends one request.
void fpsclient::entities::requestpickup(int i, int *stat, int seconds)
{
    worldentity &e = *ents[i];
    // A player already at the maximum leaves the item lying for later.
    if(*stat >= items[e.type - ENT_SHELLS].max) return;
    client.queuemessage(MSG_ITEMPICKUP, "rii", i, client.gamemode == MODE_SP ? 100000 : seconds);
    e.gameflag = 0;
}

// Sends a body, player or monster, to the first destination whose attr2 equals the teleport's
// attr1. Without a match the body stays where it is and a message names the tag.
void fpsclient::entities::teleportto(int i, physbody *body)
{
    int tag = ents[i]->attr1;
    int first = findentityoftype(ENT_TELEDEST, 0);
    int dest = -1;
    for(int j = first; j >= 0;)
    {
        if(ents[j]->attr2 == tag)
        {
            dest = j;
            break;
        }
        j = findentityoftype(ENT_TELEDEST, j + 1);
        // The search can come round to the start of the list again, so meeting the first
        // destination a second time means that none matched.
        if(j == first) break;
    }
    if(dest < 0)
    {
        printconsole("no teleport destination for tag %d", tag);
        return;
    }
    worldentity &d = *ents[dest];
    // The place is set first because findspawnspot then adjusts the body from there.
    body->position = d.position();
    body->yaw = d.attr1;
    body->pitch = 0;
    body->velocity = vec3{0, 0, 0};
    findspawnspot(*body);
    client.queuemessage(MSG_SOUND, "i", 14);
    emitsound(14);
}

// Factor for respawn times, smaller as more people play. The count starts at 1 for the local
// player, who is not in the players list. Two players give 4, four give 3 and five give 2, so
// ammunition is asked back after 16, 12 or 8.
int fpsclient::entities::respawnbase()
{
    int count = 1;
    for(fpsplayer *p : client.players)
        if(p && p->state != LIFE_SPECTATOR) count++;
    return count <= 2 ? 4 : (count <= 4 ? 3 : 2);
}

void fpsclient::entities::checkitems()
{
    fpsplayer *d = client.player1;
    if(d->state == LIFE_DEAD || client.intermission || editactive || client.cc.spectator) return;
    // The limit for health is the player's own, and must be in the table before requestpickup
    // compares against it.
    items[ENT_HEALTH - ENT_SHELLS].max = d->maxhealth;
    vec3 feet = d->position;
    feet.z -= d->eyeheight;
    int now = client.gameclock;
    for(int i = 0; i < ents.length(); i++)
    {
        worldentity &e = *ents[i];
        if(e.type == ENT_EMPTY) continue;
        // For items a zero gameflag means not there at present. Teleports, jump pads and respawn
        // points work without the flag.
        if(!e.gameflag && e.type != ENT_TELEPORT && e.type != ENT_JUMPPAD && e.type != ENT_RESPAWNPOINT) continue;
        if(!(vdistance(feet, e.position()) < (e.type == ENT_TELEPORT ? 16 : 12))) continue;
        int base = respawnbase();
        switch(e.type)
        {
        case ENT_SHELLS:
        case ENT_BULLETS:
        case ENT_ROCKETS:
        case ENT_RIFLEROUNDS:
        case ENT_GRENADES:
        case ENT_CARTRIDGES:
            requestpickup(i, &d->ammo[e.type - 3], 4 * base);
            break;
        case ENT_HEALTH: requestpickup(i, &d->health, 5 * base); break;
        case ENT_HEALTHBOOST: requestpickup(i, &d->health, 60); break;
        case ENT_GREENARMOUR:
            if(d->armourtype == 2 && d->armour > 99) break;
            requestpickup(i, &d->armour, 20);
            break;
        case ENT_YELLOWARMOUR: requestpickup(i, &d->armour, 20); break;
        case ENT_QUAD: requestpickup(i, &d->quadmillis, 60); break;
        case ENT_TELEPORT:
            // Touches within 500 ms of the last teleport do nothing, so a player who arrives
            // beside another teleport is not sent on in the next frame.
            if(now - lastteleporttime < 500) break;
            lastteleporttime = now;
            teleportto(i, d);
            break;
        case ENT_JUMPPAD:
            if(now - lastjumppadtime < 300) break;
            lastjumppadtime = now;
            // The pad replaces the velocity instead of adding to it. The attributes run backwards,
            // attr1 being the upward part: 40 there gives 500. Clearing the air time and gravity
            // keeps an earlier fall from weakening the jump.
            d->velocity = vec3{e.attr3 * 10.0f, e.attr2 * 10.0f, e.attr1 * 12.5f};
            d->timeinair = 0;
            d->gravity = vec3{0, 0, 0};
            client.queuemessage(MSG_SOUND, "i", 50);
            emitsound(50);
            break;
        case ENT_RESPAWNPOINT:
            // Standing on the point would otherwise repeat the message and sound each frame.
            if(i == client.respawnent) break;
            client.respawnent = i;
            printconsole("\f2respawn point set!");
            emitsound(59);
            break;
        default: break;
        }
    }
}

void fpsclient::entities::checkmonsterteleports()
{
    growarray<fpsmonster *> &list = client.monsters.monsters;
    for(int i = 0; i < ents.length(); i++)
    {
        if(ents[i]->type != ENT_TELEPORT) continue;
        for(fpsmonster *m : list)
        {
            // Dead monsters are left where they lie.
            if(m->state != LIFE_ALIVE) continue;
            vec3 feet = m->position;
            feet.z -= m->eyeheight;
            if(vdistance(feet, ents[i]->position()) < 16) teleportto(i, m);
        }
    }
}
