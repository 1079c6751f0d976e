/*
 * Binds a new rpgclient to the engine's globals for each test and turns its output calls into
 * lines of text that a test collects with take. SetUp saves the client, entity hooks and player
 * that were bound, and TearDown puts them back. writerpgmap refills a client's entity list and
 * saves it through the engine's map writer.
 */
#include "support/rpgfixture.h"
#include "support/worldfixture.h"

#include <sys/stat.h>

#include <cstdio>

#include "engine/model/model.h"
#include "engine/world/mapfile.h"

static std::string formatted(const char *format, ...) PRINTFARGS(1, 2);
static std::string formatted(const char *format, ...)
{
    // Lines longer than 511 characters are cut off.
    char buffer[512];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

void rpgrecorder::drawcharacter(animbody &, const char *model, int, int, float minlight)
{
    calls.push_back(formatted("character %s %.1f", model, minlight));
}

void rpgrecorder::textparticle(const vec3 &p, const char *text, int type, int fade)
{
    calls.push_back(formatted("text %s %g %g %g %d %d", text, p.x, p.y, p.z, type, fade));
}

void rpgrecorder::sound(const char *name, const vec3 *p)
{
    if(p) calls.push_back(formatted("sound %s %g %g %g", name, p->x, p->y, p->z));
    else calls.push_back(formatted("sound %s", name));
}

void rpgrecorder::menucursor(const char **slot)
{
    // The slot must be a valid pointer; the text it points to may be null and is then recorded as
    // "-".
    calls.push_back(formatted("cursor %s", *slot ? *slot : "-"));
}

int rpgrecorder::menurow(const char *name, const char *icon)
{
    calls.push_back(formatted("row %s %s", name, icon));
    auto found = flags.find(name);
    return found == flags.end() ? 0 : found->second;
}

std::vector<std::string> rpgrecorder::take()
{
    std::vector<std::string> taken;
    // The swap leaves calls empty, so the next take returns just what was recorded since this one.
    taken.swap(calls);
    return taken;
}

void rpgtest::SetUp()
{
    // Comes first because the folder becomes the working folder, and the mkdir below uses a
    // relative path.
    folder = new scratchfolder();
    mkdir("packages/base", 0700);
    savedclient = gameclient;
    savedentities = gameentities;
    savedplayer = localplayer;
    freechildren(octreeroot);
    octreeroot = allocchildren(emptyedges);
    freshheader(1024);
    client = new rpgclient();
    client->output = &out;
    gameclient = client;
    gameentities = &client->entities;
    localplayer = &client->player;
}

void rpgtest::TearDown()
{
    // The globals are restored before the client is deleted, since until then they point at it and
    // at its members.
    gameclient = savedclient;
    gameentities = savedentities;
    localplayer = savedplayer;
    delete client;
    client = nullptr;
    freeallmodels();
    freechildren(octreeroot);
    octreeroot = allocchildren(solidedges);
    delete folder;
    folder = nullptr;
}

rpgentity *rpgtest::addspawn(const char *name, float x, float y, float z, int yaw)
{
    rpgentity *e = new rpgentity();
    e->type = RPG_SPAWN;
    e->setposition(vec3{x, y, z});
    e->attr1 = static_cast<short>(yaw);
    // At most spawnnamesize - 1 characters are copied, so a longer name is shortened and the last
    // byte is left as it was.
    strncpy(e->spawnname, name, spawnnamesize - 1);
    client->entities.ents.add(e);
    return e;
}

std::vector<std::string> rpgtest::stacknames()
{
    std::vector<std::string> names;
    for(rpgnode *o : client->objects.stack) names.push_back(o->name);
    return names;
}

std::vector<std::string> rpgtest::listnames()
{
    std::vector<std::string> names;
    for(rpgnode *o : client->objects.objects) names.push_back(o->name);
    return names;
}

bool writerpgmap(rpgclient &client, const char *map, const std::vector<rpgspawn> &spawns)
{
    growarray<worldentity *> &ents = client.entities.ents;
    // Entities added earlier are dropped, so the map holds just the player start and the given
    // spawns.
    ents.deletecontents();
    rpgentity *start = new rpgentity();
    start->type = ENT_PLAYERSTART;
    start->setposition(vec3{100, 100, 20});
    ents.add(start);
    for(const rpgspawn &s : spawns)
    {
        rpgentity *e = new rpgentity();
        e->type = RPG_SPAWN;
        e->setposition(vec3{s.x, s.y, s.z});
        strncpy(e->spawnname, s.name, spawnnamesize - 1);
        ents.add(e);
    }
    return writemapfile(map, true);
}
