// Fuzzes the fps server's packet parser with any bytes from any client state.
//
// Input layout:
//   byte 0   sender: bits 0-2 slot 0..3 (4 and above: the server's own -1),
//            bit 3 spectator, bit 4 master, bit 5 the password is set,
//            bit 6 the sender is the in-process client
//   byte 1   game mode, -2..13
//   byte 2   bit 0 item list awaited, bit 1 base list awaited, bits 2-3
//            master mode, bit 4 game over, bit 5 a map is running
//   rest     the game packet
//
// Four remote slots stand on peers of an unbound ENet host that never
// connect: every send to them is refused by the library and every disconnect
// returns at once, so the whole server core runs without a network. After
// each parse: a packet the parser accepted was read to its end (or past it,
// and its sender is then dropped as the server core does), and no list the
// packet could grow is beyond its limit, every base counts exactly the
// players counted at it, and nothing the parse gathered is left behind.
#include <cstdio>
#include <cstdlib>

#include "engine/net/server.h"
#include "games/fps/fpsserver.h"

enum { fuzzslots = 4 };

static ENetHost *standins = nullptr;
static FILE *heldmap = nullptr;

static fpsserver &rules() { return *static_cast<fpsserver *>(gameserver); }

static void startonce()
{
    if(standins) return;
    // the server core's console lines would drown the fuzzer's own
    if(!freopen("/dev/null", "w", stdout)) abort();
    enet_initialize();
    startserver(false);
    standins = enet_host_create(nullptr, fuzzslots, numchannels, 0, 0);
    if(!standins) abort();
    for(int i = 0; i < fuzzslots; i++)
    {
        clientslot *slot = newclientslot();
        slot->type = SLOT_REMOTE;
        slot->peer = &standins->peers[i];
        slot->peer->data = slot;
    }
    heldmap = tmpfile();
    if(heldmap) fputs("map", heldmap);
}

// Every slot remote and joined, no master, no bans, the lists empty.
static void resetstate()
{
    fpsserver &r = rules();
    r.clients.shrink(0);
    r.bans.shrink(0);
    r.items.shrink(0);
    r.capture.bases.shrink(0);
    r.capture.scores.shrink(0);
    r.keptscores.shrink(0);
    r.mastermode = MM_OPEN;
    r.currentmaster = -1;
    r.masterchanged = false;
    r.masterpass[0] = '\0';
    r.mapname[0] = '\0';
    r.minutesleft = 10;
    r.mapend = r.lastsecond + 600;
    r.intermissionend = 0;
    r.mapreload = false;
    r.uploadedmap = heldmap;
    for(int i = 0; i < fuzzslots; i++)
    {
        clientslot *slot = clientslots[i];
        ENetPeer *peer = &standins->peers[i];
        peer->address.host = 0x0a000001u + unsigned(i);
        copyfixed(slot->hostname, "fuzz");
        if(slot->type != SLOT_REMOTE || slot->peer != peer)
        {
            slot->type = SLOT_REMOTE;
            slot->peer = peer;
            peer->data = slot;
        }
        clientrecord *ci = static_cast<clientrecord *>(slot->info);
        ci->reset();
        r.admitremoteclient(i, peer->address.host);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    if(size < 3) return 0;
    startonce();
    resetstate();
    fpsserver &r = rules();

    int sender = (data[0] & 7) < fuzzslots ? data[0] & 7 : -1;
    r.gamemode = int(data[1] % 16) - 2;
    r.needitemlist = data[2] & 1;
    r.needbaselist = data[2] & 2;
    r.mastermode = (data[2] >> 2) & 3;
    if(data[2] & 16) r.minutesleft = -1;
    if(data[2] & 32) copyfixed(r.mapname, "fuzzmap");
    if(data[0] & 32) copyfixed(r.masterpass, "secret");
    if(sender >= 0)
    {
        clientrecord *ci = static_cast<clientrecord *>(clientgameinfo(sender));
        ci->spectator = data[0] & 8;
        if(data[0] & 16)
        {
            ci->master = true;
            r.currentmaster = sender;
        }
        if(data[0] & 64)
        {
            clientslot *slot = clientslots[sender];
            slot->peer->data = nullptr;
            slot->peer = nullptr;
            slot->type = SLOT_LOCAL;
            ci->local = true;
        }
    }

    wirereader packet(data + 3, int(size - 3));
    bool relay = r.parseclientpacket(sender, packet);
    if(relay && !packet.atend()) abort();
    if(relay && packet.overread()) dropclient(sender, DISC_EOP);

    if(r.items.length() > maxserveritems) abort();
    if(r.capture.bases.length() > maxcapturebases) abort();
    if(r.keptscores.length() > maxkeptscores) abort();
    if(r.clients.length() > fuzzslots || r.bans.length() > fuzzslots) abort();
    int masters = 0;
    for(int i = 0; i < r.clients.length(); i++)
    {
        if(r.clients[i]->master) masters++;
        for(int j = i + 1; j < r.clients.length(); j++) if(r.clients[i] == r.clients[j]) abort();
    }
    if(masters > 1) abort();
    // while the game runs every attacker a base counts is one player counted
    // there (a finished game's bases stand still); what the packet gathered
    // has gone out
    for(int b = 0; r.minutesleft >= 0 && b < r.capture.bases.length(); b++)
    {
        int counted = 0;
        for(const clientrecord *ci : r.clients) counted += ci->countedat[size_t(b)] ? 1 : 0;
        if(counted != r.capture.bases[b].converted) abort();
        if(!r.capture.bases[b].enemy[0] && r.capture.bases[b].converted) abort();
    }
    if(r.packetdepth != 0 || r.pendingmastermode != -1 || !r.capture.touched.empty()) abort();
    return 0;
}
