/*
 * Gives each test its own game client, bound to the engine's global pointers, which SetUp saves
 * and TearDown puts back. rebuild() does the binding and can be called again during a test, which
 * drops the old client with its entities and queued messages. Tests step the client with frame()
 * and read what it queued for the server through takemessages(), which empties the queue.
 */
#include "support/fpsclientrig.h"

#include "support/worldfixture.h"
#include "shared/wire.h"

void fpsclienttest::SetUp()
{
    savedentities = gameentities;
    savedclient = gameclient;
    savedplayer = localplayer;
    newworld(1024, emptyedges);
    worldheader.worldextent = 1024;
    editactive = false;
    lastteleporttime = lastjumppadtime = 0;
    rebuild(0);
}

void fpsclienttest::TearDown()
{
    gameentities = savedentities;
    gameclient = savedclient;
    localplayer = savedplayer;
    client.reset();
    clearbodycache();   // the grid must not keep the freed players
    editactive = false;
    newworld(1024, solidedges);
}

void fpsclienttest::rebuild(int mode)
{
    // These two point at the old client, so they are cleared before it is freed. References from
    // me() or remote() taken before a rebuild must not be used after it.
    gameentities = nullptr;
    gameclient = nullptr;
    client.reset();
    clearbodycache();
    seedrandom(4357);
    client.reset(new fpsclient());
    client->gamemode = mode;
    // The mode has to be set before this call, since the loadout depends on it.
    client->resetplayerstate(client->player1);
    gameentities = &client->ents;
    gameclient = client.get();
    localplayer = client->player1;
    me().position = vec3{512, 512, 512};
}

fpsplayer &fpsclienttest::remote(int cn, const vec3 &p, const char *team)
{
    fpsplayer *d = client->playerbyclientnum(cn);
    d->position = p;
    d->state = LIFE_ALIVE;
    d->lastupdate = client->gameclock;
    copyfixed(d->team, team);
    return *d;
}

int fpsclienttest::addentity(int type, float x, float y, float z, int a1, int a2, int a3, int a4)
{
    worldentity *e = client->ents.allocentity();
    e->x = x;
    e->y = y;
    e->z = z;
    e->type = static_cast<unsigned char>(type);
    e->attr1 = static_cast<short>(a1);
    e->attr2 = static_cast<short>(a2);
    e->attr3 = static_cast<short>(a3);
    e->attr4 = static_cast<short>(a4);
    client->ents.ents.add(e);
    return client->ents.ents.length() - 1;
}

void fpsclienttest::frame(int time, int now, vec3 target)
{
    client->frameupdate(target, time, now);
}

std::vector<std::vector<int>> fpsclienttest::takemessages()
{
    std::vector<std::vector<int>> out;
    growarray<unsigned char> &q = client->cc.messages;
    int pos = 0;
    while(pos + 2 <= q.length())
    {
        // A two-byte head holds the length, low byte first, with the top bit of the second byte
        // masked off: 05 81 gives 5 + 256 = 261.
        int length = q[pos] | ((q[pos + 1] & 0x7F) << 8);
        wirereader r(q.data() + pos + 2, length);
        std::vector<int> message;
        while(!r.atend()) message.push_back(unpackint(r));
        out.push_back(message);
        pos += 2 + length;
    }
    q.shrink(0);
    return out;
}

std::vector<int> fpsclienttest::takemessagetypes()
{
    std::vector<int> types;
    // An empty message becomes -1, so the list keeps one entry per message.
    for(const std::vector<int> &m : takemessages()) types.push_back(m.empty() ? -1 : m[0]);
    return types;
}
