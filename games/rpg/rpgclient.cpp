// The rpg game client: construction, the spawn entities, map start and the
// engine's calls that need no frame.
#include "games/rpg/rpg.h"

#include "shared/console.h"
#include "engine/sound/sound.h"
#include "engine/world/mapfile.h"

void setplayerdefaults(physbody &body)
{
    body.position = vec3{0, 0, 0};
    body.velocity = vec3{0, 0, 0};
    body.gravity = vec3{0, 0, 0};
    body.yaw = 270;
    body.pitch = body.roll = 0;
    body.maxspeed = 100;
    body.timeinair = 0;
    body.radius = 4.1f;
    body.eyeheight = 14;
    body.aboveeye = 1;
    body.inwater = body.jumping = body.blocked = 0;
    body.moving = 1;
    body.move = body.strafe = 0;
    body.motionstate = MOTION_FALL;
    body.state = LIFE_ALIVE;
    body.kind = BODY_PLAYER;
    body.k_left = body.k_right = body.k_up = body.k_down = 0;
}

// Runs while the rpgclient is still under construction, and entities is its first member, so the
// reference may be stored here but nothing of the client may be used yet.
rpgclient::rpgentities::rpgentities(rpgclient &owner) : client(owner), lastnew(nullptr)
{
    // "spawnname" word: names the entity placed last and spawns its object.
    struct cmd_spawnname : tident<rpgentities>
    {
        void run(const identargs &args) override
        {
            rpgentities *handler = ownerobject();
            rpgentity *e = handler->lastnew;
            // Null until an entity is placed, and again after every map start; the word then does
            // nothing.
            if(!e) return;
            // Of a 70-letter word the first 63 letters are kept. strncpy fills the rest after a
            // shorter word with zeros, so nothing of an older name reaches the map file through
            // writeentityextra.
            strncpy(e->spawnname, args.words[0], spawnnamesize - 1);
            e->spawnname[spawnnamesize - 1] = '\0';
            handler->client.objects.spawn(*e);
        }
    };
    registerownedobject<cmd_spawnname>("spawnname", "s", this);
}

rpgclient::rpgentities::~rpgentities()
{
    ents.deletecontents();
}

void rpgclient::rpgentities::sendentityedit(int) {}

const char *rpgclient::rpgentities::entitylabelinfo(worldentity &e)
{
    return static_cast<rpgentity &>(e).spawnname;
}

const char *rpgclient::rpgentities::entitytypename(int t)
{
    static const char *const names[] = {"none?", "light", "mapmodel", "playerstart", "spawn"};
    // The index is the entity type itself: 4 gives "spawn", while -1 and 5 give an empty text. A
    // new type needs both a name in the table and a higher bound.
    return t >= 0 && t <= RPG_SPAWN ? names[t] : "";
}

// Must equal the byte count that writeentityextra and readentityextra copy; changing it changes
// the layout of map files.
int rpgclient::rpgentities::entityextrasize()
{
    return spawnnamesize;
}

void rpgclient::rpgentities::writeentityextra(worldentity &e, unsigned char *buffer)
{
    memcpy(buffer, static_cast<rpgentity &>(e).spawnname, spawnnamesize);
}

// The name comes from a file: it may fill all 64 bytes, so the last one is
// made the terminator.
void rpgclient::rpgentities::readentityextra(worldentity &e, const unsigned char *buffer)
{
    rpgentity &r = static_cast<rpgentity &>(e);
    memcpy(r.spawnname, buffer, spawnnamesize);
    r.spawnname[spawnnamesize - 1] = '\0';
}

float rpgclient::rpgentities::entitydropheight(worldentity &e)
{
    return e.type == ENT_MAPMODEL ? 0 : 4;
}

void rpgclient::rpgentities::playtriggersound(worldentity &e)
{
    vec3 p = e.position();
    client.output->sound("free/rumble", &p);
}

void rpgclient::rpgentities::ontrigger(worldentity &) {}

void rpgclient::rpgentities::initnewentity(worldentity &e)
{
    // Remembered for every type, because "spawnname" acts on whatever was placed last.
    lastnew = static_cast<rpgentity *>(&e);
    // The new object faces the way the player does; the cast drops the fraction, so 89.9 becomes
    // 89.
    if(e.type == RPG_SPAWN) e.attr1 = static_cast<short>(client.player.yaw);
}

// Entities have to be created here: the other hooks cast to rpgentity without a check, and a plain
// worldentity has no spawnname to read.
worldentity *rpgclient::rpgentities::allocentity()
{
    return new rpgentity();
}

growarray<worldentity *> &rpgclient::rpgentities::entitylist()
{
    return ents;
}

rpgclient::rpgclient()
    : entities(*this), objects(*this), lastaction(0), lastpain(0), gameclock(0), topcursor(nullptr),
      output(&engineoutput), mapstarts(0)
{
    setplayerdefaults(player);
    mapname[0] = '\0';
    // "map" name: loads the named map.
    struct cmd_map : tident<rpgclient>
    {
        void run(const identargs &args) override { readmapfile(args.words[0]); }
    };
    registerownedobject<cmd_map>("map", "s", this);
}

// Members are destroyed in reverse order of declaration, so objects goes before entities.
rpgclient::~rpgclient() {}

const char *rpgclient::moduleid() { return "rpg"; }
icliententities *rpgclient::getentityhooks() { return &entities; }
iclientcom *rpgclient::getnetworkhooks() { return &networking; }
void rpgclient::onmodulestart() {}
void rpgclient::oneditop(selection &, int, int, int, int) {}
const char *rpgclient::currentmapname() { return mapname; }
void rpgclient::onentereditmode() {}
void rpgclient::worlddamage(physbody *, int) {}

void rpgclient::onmapstart(const char *name)
{
    mapstarts++;
    // A spawn script may start another map, which enters this method again before spawn returns.
    // The copy reveals that: if this call counted 3 and a nested one made it 4, the two differ and
    // the outer loop stops.
    int started = mapstarts;
    objects.reset();
    copyfixed(mapname, name);
    placeatspawnpoint(player, -1);
    // The pointer could still refer to an entity of the previous map.
    entities.lastnew = nullptr;
    growarray<worldentity *> &ents = entities.ents;
    for(int i = 0; i < ents.length(); i++)
    {
        if(ents[i]->type != RPG_SPAWN) continue;
        // Once another map has started, ents may hold that map's entities, which the nested call
        // has already handled; going on would spawn them twice.
        if(!objects.spawn(static_cast<rpgentity &>(*ents[i])) || mapstarts != started) return;
    }
}

void rpgclient::drawhud2d(int, int) {}
void rpgclient::drawviewweapon() {}
bool rpgclient::lookblocked() { return player.state == LIFE_DEAD; }
bool rpgclient::jumpallowed() { return true; }
void rpgclient::setattacking(bool) {}
// Index 0 is the only valid one and has to agree with bodycount; the bodies of spawned objects are
// not reported here.
physbody *rpgclient::bodyat(int i) { return i == 0 ? &player : nullptr; }
int rpgclient::bodycount() { return 1; }
void rpgclient::buildscoreboard() {}
void rpgclient::writemapextras(growarray<unsigned char> &) {}
void rpgclient::readmapextras(growarray<unsigned char> &) {}
