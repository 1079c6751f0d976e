/*
 * Adds geometry and a recording game client on top of the base world fixture, and takes them away
 * again before that fixture is torn down. The visible-face masks must be computed again after the
 * octree is edited: placeleaf does so itself, while a test that edits nodes directly has to call
 * refresh.
 */
#include "tinyworld.h"

#include "command.h"
#include "console.h"
#include "engine/model/model.h"
#include "support/modelfiles.h"

void fakegameclient::onphysicsevent(physbody *, bool, int floorevent, int waterevent)
{
    // The sign tells the two events of a kind apart and 0 records nothing; one call can record
    // both a floor and a water event.
    if(floorevent > 0) events.push_back("jump");
    if(floorevent < 0) events.push_back("land");
    if(waterevent < 0) events.push_back("enter water");
    if(waterevent > 0) events.push_back("leave water");
}

void fakegameclient::worlddamage(physbody *, int damage)
{
    events.push_back("damage " + std::to_string(damage));
}

std::vector<std::string> fakegameclient::take()
{
    std::vector<std::string> taken;
    taken.swap(events);
    return taken;
}

physbody standingbody(const vec3 &p)
{
    physbody b = {};
    b.position = p;
    b.radius = 4;
    b.eyeheight = 14;
    b.aboveeye = 1;
    b.maxspeed = 100;
    b.floor = vec3{0, 0, 1};
    b.motionstate = MOTION_FLOOR;
    return b;
}

void tinyworldtest::SetUp()
{
    worldtest::SetUp();
    // The base fixture has just built a solid tree, so the half-empty one has to replace it
    // afterwards.
    newworld(1024, emptyedges);
    for(int i = 0; i < 4; i++) setedges(octreeroot[i], solidedges);
    refresh();
    savedgame = gameclient;
    gameclient = &game;
    savedframetime = frametime;
    physicsrest = 0;
    clearbodycache();
}

void tinyworldtest::TearDown()
{
    clearbodycache();
    gameclient = savedgame;
    frametime = savedframetime;
    physicsrest = 0;
    worldtest::TearDown();
}

octnode &tinyworldtest::placeleaf(int x, int y, int z, int size, unsigned int edges, int material)
{
    octnode &n = findnode(x, y, z, size);
    discardnode(n);
    setedges(n, edges);
    n.material = static_cast<unsigned char>(material);
    refresh();
    return n;
}

void tinyworldtest::refresh()
{
    // The root nodes are half the world wide: 512 for an extent of 1024.
    updatevisiblefaces(octreeroot, ivec3{0, 0, 0}, worldheader.worldextent / 2);
}

squaremodelslots::squaremodelslots(const char *commands)
{
    writebytes(folder.modelfolder("square") + "/tris.md2", md2bytes(squaremd2()));
    mapmodelreset();
    runscript(commands);
}

squaremodelslots::~squaremodelslots()
{
    // The scratch folder still exists here, as members are destroyed after this body.
    freeallmodels();
    mapmodelreset();
}
