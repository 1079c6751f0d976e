// The game-module registry and the engine's references to the active module.
#include "igame.h"

#include "console.h"

chaintable<const char *, igame *> *gamemoduletable = nullptr;

igameserver *gameserver = nullptr;
igameclient *gameclient = nullptr;
iclientcom *gamecom = nullptr;
icliententities *gameentities = nullptr;

// Modules register from static initialisation, in no fixed order across
// files, so the table is made by whichever registration comes first.
void addgamemodule(const char *name, igame *factory)
{
    if(!gamemoduletable)
    {
        gamemoduletable = new(std::nothrow) chaintable<const char *, igame *>();
        if(!gamemoduletable) outofmemory();
    }
    gamemoduletable->access(name) = factory;
}

void selectgamemodule(const char *name)
{
    igame **factory = gamemoduletable ? gamemoduletable->find(name) : nullptr;
    // the message and the name are printed as they are, joined without a blank
    if(!factory) fatalerror("cannot start game module", name);
    gameserver = (*factory)->createserver();
    gameclient = (*factory)->createclient();
    if(!gameclient) return;
    gamecom = gameclient->getnetworkhooks();
    gameentities = gameclient->getentityhooks();
    gameclient->onmodulestart();
}
