// The reset every map load, new map and import ends with: the game runs
// again at normal speed, nothing queued by the old map's scripts survives,
// the editor forgets its selection and history, and the game module is told.
#include "engine/world/mapfile.h"
#include "command.h"
#include "igame.h"

void mapstartreset(const char *name)
{
    // stored directly: their change hooks refuse changes in multiplayer
    writevariable("paused", 0);
    writevariable("gamespeed", 100);
    clearsleepqueue();
    cancelsel();
    pruneundos(0);
    writevariable("wireframe", 0);
    if(gameclient) gameclient->onmapstart(name);
}
