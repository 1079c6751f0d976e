// Feeds any bytes to the fps client as a map file received on the file
// channel in cooperative editing (`receivemapfile`). A peer can never end
// the process; a map the checking read refuses leaves the world as it was;
// the temporary file is always removed; the map's configuration stays that of
// the map that was running.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shared/console.h"
#include "games/fps/protocol.h"
#include "fuzz/fpsclientrun.h"

// A broken promise names itself before the run ends.
#define require(condition) \
    do \
    { \
        if(!(condition)) \
        { \
            fprintf(stderr, "receivemap_fuzz: failed: %s\n", #condition); \
            abort(); \
        } \
    } while(0)

static void startonce()
{
    static bool started = false;
    if(started) return;
    started = true;
    if(!freopen("/dev/null", "w", stdout)) abort();
    mkdir("packages", 0755);
    mkdir("packages/base", 0755);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    startonce();
    static int runs = 0;
    runs++;
    fpsclientrun run;
    fpsclient *client = run.client.get();
    client->gamemode = MODE_COOPEDIT;
    client->gameclock = runs;
    copyfixed(client->mapname, "before");
    worldentity *e = client->ents.allocentity();
    e->type = ENT_LIGHT;
    e->attr5 = 0x7777;
    client->ents.ents.add(e);
    setedges(octreeroot[3], solidedges);
    octreeroot[3].texture[0] = 777;
    // the world's own verdict, which touches nothing
    bool acceptable = checkmapdata(data, size) == nullptr;

    client->cc.receivemapfile(data, int(size));

    char path[64];
    snprintf(path, sizeof(path), "packages/base/getmap_%d.ogz", runs);
    require(access(path, F_OK) != 0);
    require(!strcmp(client->mapname, "before"));
    if(!acceptable)
    {
        require(client->ents.ents.length() == 1 && client->ents.ents[0] == e && e->attr5 == 0x7777);
        require(!octreeroot[3].children && octreeroot[3].texture[0] == 777);
    }
    return 0;
}
