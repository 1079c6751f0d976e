// One input's fps client for the fuzz targets that drive it: a fresh
// client in a fresh empty world of 1024 units, bound as the engine's game
// hooks; when the run ends it disconnects, and the client and everything
// it left behind (the copy buffer, the undo records) are released.
#ifndef MORVELT_FUZZ_FPSCLIENTRUN_H
#define MORVELT_FUZZ_FPSCLIENTRUN_H

#include <memory>

#include "engine/world/world.h"
#include "games/fps/fpsclient.h"

struct fpsclientrun
{
    std::unique_ptr<fpsclient> client;

    fpsclientrun()
    {
        freechildren(octreeroot);
        octreeroot = allocchildren(emptyedges);
        worldheader.worldextent = 1024;
        editactive = false;
        client.reset(new fpsclient());
        gameclient = client.get();
        gameentities = &client->ents;
        localplayer = client->player1;
    }

    ~fpsclientrun()
    {
        client->cc.ondisconnect();
        freecopybuffer(localcopybuffer);
        gameclient = nullptr;
        gameentities = nullptr;
        localplayer = nullptr;
        client.reset();
        pruneundos(0);
    }

    fpsclientrun(const fpsclientrun &) = delete;
    fpsclientrun &operator=(const fpsclientrun &) = delete;
};

#endif
