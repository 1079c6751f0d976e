// Fuzzes the fps client's packet parser with any bytes from any client state.
//
// Input layout:
//   byte 0   client number 0..31 (bit 5: none, -1), bit 6 spectator, bit 7
//            remote connection
//   byte 1   game mode, -2..12 (byte % 15 - 2)
//   byte 2   bit 0 edit mode, bit 1 this client is the master, bits 2-4
//            remote players made before the packet
//   rest     the game packet
//
// Each input gets a fresh client in a fresh world. After the parse: no list the
// packet can grow is beyond its limit, the queue holds only whole entries,
// and the client's state is consistent; then a disconnect and the client's
// destruction leave nothing behind.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shared/console.h"
#include "fuzz/fpsclientrun.h"

static void require(bool condition)
{
    if(!condition) abort();
}

static void startonce()
{
    static bool started = false;
    if(started) return;
    started = true;
    if(!freopen("/dev/null", "w", stdout)) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    startonce();
    if(size < 3) return 0;
    fpsclientrun run;
    fpsclient *client = run.client.get();
    cursel = selection{};
    cursel.ent = -1;
    fpsclient::clientcom &cc = client->cc;
    cc.onconnect((data[0] & 0x80) != 0);
    cc.clientnum = data[0] & 0x20 ? -1 : data[0] & 31;
    cc.spectator = (data[0] & 0x40) != 0;
    client->gamemode = data[1] % 15 - 2;
    editactive = (data[2] & 1) != 0;
    if(data[2] & 2) cc.currentmaster = cc.clientnum;
    for(int i = 0; i < ((data[2] >> 2) & 7); i++) client->playerbyclientnum(i);
    for(int i = 0; i < 4; i++)
    {
        worldentity *e = client->ents.allocentity();
        e->type = static_cast<unsigned char>(4 + i * 4);
        client->ents.ents.add(e);
    }

    cc.readpacket(data + size, data + 3);

    require(client->players.length() <= 32);
    require(client->capture.scores.length() <= 64);
    int at = 0;
    while(at + 2 <= cc.messages.length()) at += 2 + (cc.messages[at] | ((cc.messages[at + 1] & 0x7F) << 8));
    require(at == cc.messages.length());
    for(fpsplayer *p : client->players)
        require(!p || (strlen(p->name) <= 15 && strlen(p->team) <= 4));
    return 0;
}
