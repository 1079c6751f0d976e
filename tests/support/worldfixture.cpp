/*
 * Swaps the engine's player and entity hooks for ones owned by the test, and puts the saved
 * pointers back afterwards. Engine calls recorded by the fake module end up as strings, which a
 * test fetches and empties with takecalls. The tree is not saved: setup and teardown each replace
 * it, and teardown leaves a solid tree of extent 0.
 */
#include "worldfixture.h"

#include <cstring>

#include "engine/main/scanner.h"
#include "engine/world/mapfile.h"

fakeentities::~fakeentities()
{
    // The entities come from allocentity's new and the list holds bare pointers, so they are
    // deleted here.
    ents.deletecontents();
}

int fakeentities::indexof(const worldentity &e) const
{
    for(int i = 0; i < ents.length(); i++)
    {
        // Compares addresses, so an equal copy of a listed entity still gives -1.
        if(ents[i] == &e) return i;
    }
    return -1;
}

void fakeentities::sendentityedit(int i)
{
    calls.push_back("sendentityedit " + std::to_string(i));
}

const char *fakeentities::entitytypename(int t)
{
    static const char *const names[] = {"empty", "light", "mapmodel", "playerstart", "teleport", "monster"};
    return t >= 0 && t < 6 ? names[t] : "";
}

void fakeentities::playtriggersound(worldentity &e)
{
    calls.push_back("playtriggersound " + std::to_string(indexof(e)));
}

void fakeentities::ontrigger(worldentity &e)
{
    calls.push_back("ontrigger " + std::to_string(indexof(e)));
}

void fakeentities::initnewentity(worldentity &e)
{
    calls.push_back("initnewentity " + std::to_string(indexof(e)));
}

int fakeentities::add(int type, float x, float y, float z, int a1, int a2, int a3, int a4)
{
    worldentity *e = allocentity();
    e->x = x;
    e->y = y;
    e->z = z;
    e->type = static_cast<unsigned char>(type);
    e->attr1 = static_cast<short>(a1);
    e->attr2 = static_cast<short>(a2);
    e->attr3 = static_cast<short>(a3);
    e->attr4 = static_cast<short>(a4);
    ents.add(e);
    return ents.length() - 1;
}

std::vector<std::string> fakeentities::takecalls()
{
    std::vector<std::string> taken;
    taken.swap(calls);
    return taken;
}

void newworld(int extent, unsigned int edges)
{
    // The old tree is freed, so references to its nodes are dead after this call.
    freechildren(octreeroot);
    octreeroot = allocchildren(edges);
    worldheader.worldextent = extent;
}

void freshheader(int extent)
{
    // Clears the whole header first, so earlier settings cannot leak into the next map; the tree
    // is left alone.
    worldheader = {};
    memcpy(worldheader.magic, "OCTA", 4);
    worldheader.version = mapversion19;
    worldheader.headersize = mapheadersize;
    worldheader.worldextent = extent;
}

void worldtest::SetUp()
{
    savedentities = gameentities;
    savedplayer = localplayer;
    gameentities = &module;
    player.position = vec3{512, 512, 512};
    player.eyeheight = 14;
    player.radius = 4;
    localplayer = &player;
    editactive = false;
    cursel = selection{};
    cursel.ent = -1;
    havesel = moving = false;
    newworld(1024, solidedges);
}

void worldtest::TearDown()
{
    pruneundos(0);
    newworld(0, solidedges);
    editactive = false;
    cursel = selection{};
    cursel.ent = -1;
    havesel = moving = false;
    entgroup.shrink(0);
    gameentities = savedentities;
    localplayer = savedplayer;
}
