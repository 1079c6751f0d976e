// The server core: client slots and their sending paths, the relay of client
// packets through the module's parser, the server slice with the information
// socket and master registration, the dedicated loop and the switches.
#include "engine/net/server.h"

#include <climits>
#include <csignal>
#include <cstdarg>
#include <ctime>
#include <string>
#include <vector>

#include "engine/net/client.h"
#include "console.h"
#include "igame.h"
#include "engine/net/master.h"
#include "engine/platform/platform.h"
#include "engine/net/lookup.h"
#include "wire.h"

// Slots live for the whole run; the table itself is never destroyed either,
// so that nothing of it is torn down while exit handlers may still run.
growarray<clientslot *> &clientslots = *new growarray<clientslot *>();
int bytessent = 0;
int bytesreceived = 0;
int remoteclientcount = 0;

int clientlimit = defaultclientlimit;
const char *modulename = "fps";
const char *bindaddress = "";
const char *masterstring = nullptr;
const char *serverdescription = "";
int uploadbandwidth = 0;
// Handed to the module at start and nowhere else.
static const char *masterpassword = nullptr;

ENetHost *serverhost = nullptr;
static ENetSocket infosocket = ENET_SOCKET_NULL;
fixedstring masterhost = "";
fixedstring masterpath = "";
static long long nextregistration = 0;
static long long laststatus = 0;

static volatile sig_atomic_t serverloopquit = 0;

// Counters never wrap into negative numbers, however long a period lasts.
static void addtraffic(int &counter, size_t bytes)
{
    long long sum = (long long)counter + (long long)bytes;
    counter = sum > INT_MAX ? INT_MAX : int(sum);
}

static void releaseifunheld(ENetPacket *packet)
{
    if(packet && packet->referenceCount == 0) enet_packet_destroy(packet);
}

static clientslot *slotat(int n)
{
    return n >= 0 && n < clientslots.length() ? clientslots[n] : nullptr;
}

static void serverprint(const char *format, ...) PRINTFARGS(1, 2);
static void serverprint(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    fflush(stdout);
}

// ---------------------------------------------------------------------------
// Client slots
// ---------------------------------------------------------------------------

// What a slot keeps of its client besides the module's record starts afresh.
static clientslot *givennewclient(clientslot *slot)
{
    slot->serial++;
    slot->filesqueued = 0;
    slot->namelookup = 0;
    slot->connecttime = 0;
    return slot;
}

clientslot *newclientslot()
{
    for(clientslot *slot : clientslots)
    {
        if(slot->type == SLOT_EMPTY)
        {
            if(gameserver) gameserver->resetclientinfo(slot->info);
            if(slot->namelookup) cancelreverselookup(slot->namelookup);
            return givennewclient(slot);
        }
    }
    clientslot *slot = new clientslot();
    slot->type = SLOT_EMPTY;
    slot->num = clientslots.length();
    slot->peer = nullptr;
    slot->hostname[0] = '\0';
    slot->info = gameserver ? gameserver->allocclientinfo() : nullptr;
    slot->serial = 0;
    clientslots.add(slot);
    return givennewclient(slot);
}

void *clientgameinfo(int n)
{
    clientslot *slot = slotat(n);
    return slot && slot->type != SLOT_EMPTY ? slot->info : nullptr;
}

int clientslotcount()
{
    return clientslots.length();
}

unsigned int clientipaddress(int n)
{
    clientslot *slot = slotat(n);
    return slot && slot->type == SLOT_REMOTE && slot->peer ? slot->peer->address.host : 0;
}

bool hasremoteclients()
{
    return remoteclientcount > 0;
}

// ---------------------------------------------------------------------------
// Sending
// ---------------------------------------------------------------------------

static void sendnow(clientslot *slot, ENetPacket *packet)
{
    // a peer that is not connected (or a packet over the host's limit) is
    // refused; the packet then stays unheld and its owner destroys it
    if(slot->peer && enet_peer_send(slot->peer, CHANNEL_GAME, packet) == 0) addtraffic(bytessent, packet->dataLength);
}

// While the server handles one incoming packet (or runs its tick), every
// message it sends a remote client is appended to that client's gathered
// bytes, reliable with reliable, instead of going out as a packet of its
// own; at the end each client's bytes leave as few packets as fit. A
// receiver reads a packet as a run of messages, so only the number of
// packets changes. One client packet that asks for thousands of answers
// thus costs thousands of bytes, not thousands of queued packets.
struct gatheredbytes
{
    unsigned int serial = 0;            // the slot's client these bytes are for
    std::vector<unsigned char> bytes[2];   // [0] unreliable, [1] reliable
};
static std::vector<gatheredbytes> gathered;   // by client number
static int gatherdepth = 0;

static void sendgathered(clientslot *slot, bool reliable)
{
    if(size_t(slot->num) >= gathered.size()) return;
    gatheredbytes &g = gathered[size_t(slot->num)];
    std::vector<unsigned char> &bytes = g.bytes[reliable];
    if(bytes.empty()) return;
    // a client that left meanwhile gets nothing
    if(slot->type == SLOT_REMOTE && slot->peer && g.serial == slot->serial)
    {
        ENetPacket *packet = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        if(packet)
        {
            sendnow(slot, packet);
            releaseifunheld(packet);
        }
    }
    bytes.clear();
}

static void gather(clientslot *slot, ENetPacket *packet)
{
    if(gathered.size() <= size_t(slot->num)) gathered.resize(size_t(slot->num) + 1);
    gatheredbytes &g = gathered[size_t(slot->num)];
    if(g.serial != slot->serial)
    {
        g.bytes[0].clear();
        g.bytes[1].clear();
        g.serial = slot->serial;
    }
    bool reliable = (packet->flags & ENET_PACKET_FLAG_RELIABLE) != 0;
    size_t limit = reliable ? maxbatchreliable : maxbatchunreliable;
    std::vector<unsigned char> &bytes = g.bytes[reliable];
    if(!bytes.empty() && bytes.size() + packet->dataLength > limit) sendgathered(slot, reliable);
    // a message that fills a packet on its own goes as it is, in its turn
    if(packet->dataLength >= limit) sendnow(slot, packet);
    else bytes.insert(bytes.end(), packet->data, packet->data + packet->dataLength);
}

static void begingather()
{
    gatherdepth++;
}

static void endgather()
{
    if(--gatherdepth > 0) return;
    for(clientslot *slot : clientslots)
    {
        sendgathered(slot, true);
        sendgathered(slot, false);
    }
}

void sendtoclient(int n, ENetPacket *packet)
{
    clientslot *slot = slotat(n);
    if(!slot || !packet) return;
    switch(slot->type)
    {
        case SLOT_LOCAL:
            deliverlocalpacket(packet->data, int(packet->dataLength));
            break;
        case SLOT_REMOTE:
            if(gatherdepth > 0) gather(slot, packet);
            else sendnow(slot, packet);
            break;
    }
}

void sendtoallbut(ENetPacket *packet, int excluded)
{
    for(int i = 0; i < clientslots.length(); i++) if(i != excluded) sendtoclient(i, packet);
}

// Closes the in-process client's slot after it sent a packet the parser ran
// past: there is no peer to disconnect, only the module to tell.
static void droplocalslot(clientslot *slot, int reason)
{
    serverprint("client (%s) disconnected because: %s\n\n", slot->hostname, disconnectreasontext(reason));
    if(gameserver) gameserver->onlocalclientleft(slot->num);
    slot->type = SLOT_EMPTY;
}

void relayclientpacket(ENetPacket *packet, int sender)
{
    clientslot *slot = slotat(sender);
    if(!packet || !slot || slot->type == SLOT_EMPTY || !gameserver) return;
    int type = slot->type;
    unsigned int serial = slot->serial;
    if(type == SLOT_REMOTE && packet->dataLength > size_t(maxclientgamepacket))
    {
        dropclient(sender, DISC_EOP);
        return;
    }
    wirereader reader(packet->data, int(packet->dataLength));
    begingather();
    bool relay = gameserver->parseclientpacket(sender, reader);
    // the answers go out before the relay, as they were made during the parse
    endgather();
    // the parse may have dropped the sender (a kick of itself); nothing more
    // acts for a client that has left
    if(slot->type != type || slot->serial != serial) return;
    // a packet cut off inside a message drops its sender, whether or not the
    // parse stopped at that message
    if(reader.overread())
    {
        if(type == SLOT_LOCAL) droplocalslot(slot, DISC_EOP);
        else dropclient(sender, DISC_EOP);
        return;
    }
    if(relay) sendtoallbut(packet, sender);
}

// Routing of the server's formatted messages: to one client, or past the
// module's parse as sender -1 and then to every slot.
static void routeservermessage(ENetPacket *packet, int n)
{
    if(!packet) return;
    if(n >= 0) sendtoclient(n, packet);
    else if(gameserver)
    {
        wirereader reader(packet->data, int(packet->dataLength));
        if(gameserver->parseclientpacket(-1, reader) && !reader.overread())
        {
            for(int i = 0; i < clientslots.length(); i++) sendtoclient(i, packet);
        }
    }
    releaseifunheld(packet);
}

void sendformatted(bool reliable, int n, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    ENetPacket *packet = buildformattedpacket(reliable, format, args);
    va_end(args);
    routeservermessage(packet, n);
}

void sendintlist(bool reliable, int n, int count, ...)
{
    if(count < 0 || count > maxintlist) return;
    int values[maxintlist];
    va_list args;
    va_start(args, count);
    for(int i = 0; i < count; i++) values[i] = va_arg(args, int);
    va_end(args);
    routeservermessage(buildintlistpacket(reliable, count, values), n);
}

void sendintpair(bool reliable, int n, int a, int b)
{
    sendintlist(reliable, n, 2, a, b);
}

// A file packet sent to a client carries its slot and client; when the
// library lets go of the packet (acknowledged, or the peer reset) the slot's
// count of queued files drops again.
struct filetransfer
{
    clientslot *slot;
    unsigned int serial;
};

static void filetransferdone(ENetPacket *packet)
{
    filetransfer *transfer = static_cast<filetransfer *>(packet->userData);
    if(!transfer) return;
    if(transfer->slot->serial == transfer->serial && transfer->slot->filesqueued > 0) transfer->slot->filesqueued--;
    packet->userData = nullptr;
    delete transfer;
}

bool filequeued(int n)
{
    clientslot *slot = slotat(n);
    return slot && slot->type == SLOT_REMOTE && slot->filesqueued > 0;
}

void sendfiledata(int n, FILE *file)
{
    if(!file) return;
    ENetPeer *peer = nullptr;
    ENetHost *host = nullptr;
    clientslot *receiver = nullptr;
    if(n < 0)
    {
        if(!serverconnectionestablished()) return;
        peer = serverpeer();
        host = clienthost;
    }
    else
    {
        clientslot *slot = slotat(n);
        if(!slot || slot->type != SLOT_REMOTE || !slot->peer) return;
        peer = slot->peer;
        host = serverhost;
        receiver = slot;
    }
    if(!peer) return;
    if(fseek(file, 0, SEEK_END) != 0) return;
    long size = ftell(file);
    if(size < 0 || size > long(hostpacketlimit))
    {
        printconsole("\f3file too large to send (%ld bytes, limit is %d)", size, int(hostpacketlimit));
        return;
    }
    rewind(file);
    ENetPacket *packet = enet_packet_create(nullptr, size_t(size), ENET_PACKET_FLAG_RELIABLE);
    if(!packet) return;
    if(size > 0 && fread(packet->data, 1, size_t(size), file) != size_t(size))
    {
        enet_packet_destroy(packet);
        return;
    }
    if(receiver)
    {
        packet->userData = new filetransfer{receiver, receiver->serial};
        packet->freeCallback = filetransferdone;
        receiver->filesqueued++;
    }
    enet_peer_send(peer, CHANNEL_FILE, packet);
    if(host == clienthost && host) enet_host_flush(host);
    releaseifunheld(packet);
}

void deliverwelcome(int n)
{
    if(!gameserver) return;
    // the welcome grows with the map's items and bases: written into a
    // growable buffer and sent at exactly its size
    wirewriter writer(hostpacketlimit);
    gameserver->writewelcome(writer, n);
    if(writer.overflowed)
    {
        printconsole("\f3welcome packet for client %d exceeds %d bytes, not sent", n, int(hostpacketlimit));
        return;
    }
    ENetPacket *packet = makepacket(writer, true);
    if(!packet) return;
    sendtoclient(n, packet);
    releaseifunheld(packet);
}

void localmessagetoserver(ENetPacket *packet)
{
    if(!packet) return;
    relayclientpacket(packet, 0);
    releaseifunheld(packet);
}

void connectlocalclient()
{
    clientslot *slot = newclientslot();
    slot->type = SLOT_LOCAL;
    slot->peer = nullptr;
    copyfixed(slot->hostname, "local");
    if(gameserver) gameserver->onlocalclientjoined(slot->num);
    deliverwelcome(slot->num);
}

void droplocalclients()
{
    for(clientslot *slot : clientslots)
    {
        if(slot->type != SLOT_LOCAL) continue;
        if(gameserver) gameserver->onlocalclientleft(slot->num);
        slot->type = SLOT_EMPTY;
    }
}

// The connect line of a remote client: printed once the name its reverse
// zone gives has come back, or with the dotted address once the time limit
// has passed or the client leaves first. The server loop never waits for it.
static void announceconnect(clientslot *slot, bool now)
{
    if(!slot->namelookup) return;
    std::string name;
    if(takereverselookup(slot->namelookup, name))
    {
        if(!name.empty()) copyfixed(slot->hostname, name.c_str());
    }
    else if(!now && enet_time_get() - slot->connecttime < enet_uint32(reverselookuplimitms)) return;
    else cancelreverselookup(slot->namelookup);
    slot->namelookup = 0;
    // the name comes from whoever serves the address's reverse zone and ends
    // up on the operator's terminal: no control bytes
    cleanterminaltext(slot->hostname);
    serverprint("client connected (%s)\n", slot->hostname);
}

void dropclient(int n, int reason)
{
    clientslot *slot = slotat(n);
    // the local client and the server's own sender -1 have no peer
    if(!slot || slot->type != SLOT_REMOTE || !slot->peer) return;
    if(reason < 0 || reason >= numdisconnectreasons) reason = DISC_NONE;
    announceconnect(slot, true);
    fixedstring text;
    formatfixed(text, "client (%s) disconnected because: %s\n", slot->hostname, disconnectreasons[reason]);
    serverprint("%s\n", text);
    enet_peer_disconnect(slot->peer, enet_uint32(reason));
    if(gameserver) gameserver->onremoteclientleft(n);
    slot->type = SLOT_EMPTY;
    slot->peer->data = nullptr;
    slot->peer = nullptr;
    if(gameserver) gameserver->broadcasttext(text);
}

// ---------------------------------------------------------------------------
// Switches
// ---------------------------------------------------------------------------

static int switchint(const char *value, int otherwise)
{
    char *end = nullptr;
    long v = strtol(value, &end, 10);
    if(end == value) return otherwise;
    if(v > INT_MAX) return INT_MAX;
    if(v < INT_MIN) return INT_MIN;
    return int(v);
}

bool handleserverswitch(const char *arg)
{
    if(!arg || !arg[0] || !arg[1]) return false;
    const char *value = arg + 2;
    switch(arg[1])
    {
        case 'c':
        {
            int limit = switchint(value, 0);
            clientlimit = limit <= 0 || limit > maxserverpeers ? maxserverpeers : limit;
            return true;
        }
        case 'g': modulename = value; return true;
        case 'i': bindaddress = value; return true;
        case 'm': masterstring = value; return true;
        case 'n': serverdescription = value; return true;
        case 'p': masterpassword = value; return true;
        case 'u':
        {
            // the library takes the bandwidth unsigned: a negative value would
            // become a huge limit that overflows its throttle arithmetic, so it
            // counts as no limit
            int bandwidth = switchint(value, 0);
            uploadbandwidth = bandwidth < 0 ? 0 : bandwidth;
            return true;
        }
        default: return false;
    }
}

bool constanttimeequal(const char *given, const char *secret)
{
    if(!given || !secret) return given == secret;
    size_t length = strlen(secret);
    unsigned char difference = 0;
    size_t g = 0;
    for(size_t i = 0; i < length; i++)
    {
        // past the end of given its terminator is compared again, which
        // differs from every character of secret
        unsigned char c = static_cast<unsigned char>(given[g]);
        difference |= c ^ static_cast<unsigned char>(secret[i]);
        g += c != 0;
    }
    difference |= static_cast<unsigned char>(given[g]);
    return difference == 0;
}

// ---------------------------------------------------------------------------
// Information socket
// ---------------------------------------------------------------------------

// A token bucket: tokens in thousandths, refilled by elapsed milliseconds.
struct infobucket
{
    unsigned int host;
    unsigned int last;     // enet_time_get() of the last refill
    long long tokens;
    bool used;
};

static infobucket addressbuckets[infobuckets];
static infobucket globalbucket = {0, 0, (long long)infoglobalburst * 1000, false};

enum
{
    infoprobes = 4,              // buckets an address may hash into
    infodatagramsperslice = 64,  // a flood cannot hold one slice for ever
    maxrefillms = 60000
};

static bool takeinfotoken(infobucket &bucket, int rate, int burst, unsigned int now)
{
    if(!bucket.used)
    {
        bucket.used = true;
        bucket.last = now;
        bucket.tokens = (long long)burst * 1000;
    }
    unsigned int elapsed = now - bucket.last;
    if(elapsed > maxrefillms) elapsed = maxrefillms;
    bucket.last = now;
    bucket.tokens += (long long)elapsed * rate;
    if(bucket.tokens > (long long)burst * 1000) bucket.tokens = (long long)burst * 1000;
    if(bucket.tokens < 1000) return false;
    bucket.tokens -= 1000;
    return true;
}

static infobucket &bucketfor(unsigned int host, unsigned int now)
{
    unsigned int h = host * 2654435761u;
    int first = int(h >> 24) & (infobuckets - 1);
    int oldest = first;
    for(int i = 0; i < infoprobes; i++)
    {
        int index = (first + i) & (infobuckets - 1);
        infobucket &b = addressbuckets[index];
        if(b.used && b.host == host) return b;
        if(!b.used) oldest = index;
        else if(addressbuckets[oldest].used && now - b.last > now - addressbuckets[oldest].last) oldest = index;
    }
    infobucket &b = addressbuckets[oldest];
    b.used = false;
    b.host = host;
    return b;
}

static_assert((infobuckets & (infobuckets - 1)) == 0, "infobuckets must be a power of two");

// True when a reply to host may go out now: its own bucket and the server's.
static bool allowinforeply(unsigned int host)
{
    unsigned int now = enet_time_get();
    infobucket &own = bucketfor(host, now);
    if(!takeinfotoken(own, infoaddressrate, infoaddressburst, now)) return false;
    return takeinfotoken(globalbucket, infoglobalrate, infoglobalburst, now);
}

// Request: any datagram of at most infodatagramsize bytes.
// Reply:   the request's bytes unchanged, then the module's record.
static void answerinforequests()
{
    static unsigned char reply[infodatagramsize + inforecordroom];
    for(int count = 0; count < infodatagramsperslice; count++)
    {
        enet_uint32 events = ENET_SOCKET_WAIT_RECEIVE;
        if(enet_socket_wait(infosocket, &events, 0) < 0 || !(events & ENET_SOCKET_WAIT_RECEIVE)) return;
        ENetAddress from;
        from.host = 0;
        from.port = 0;
        ENetBuffer buffer;
        buffer.data = reply;
        buffer.dataLength = infodatagramsize;
        // a datagram longer than the buffer fails the receive and is lost
        int received = enet_socket_receive(infosocket, &from, &buffer, 1);
        if(received < 0) return;
        // 0 is an empty datagram when a sender was filled in, else nothing was there
        if(received == 0 && from.port == 0) return;
        if(!allowinforeply(from.host)) continue;
        wirewriter writer(reply, int(sizeof(reply)));
        writer.length = received;
        gameserver->writeserverinfo(writer);
        if(writer.overflowed) continue;
        ENetBuffer out;
        out.data = reply;
        out.dataLength = size_t(writer.length);
        enet_socket_send(infosocket, &from, &out, 1);
    }
}

// ---------------------------------------------------------------------------
// Set-up and slice
// ---------------------------------------------------------------------------

static void splitmasterstring()
{
    const char *master = masterstring ? masterstring : "";
    const char *slash = strchr(master, '/');
    if(!slash)
    {
        masterhost[0] = '\0';
        copyfixed(masterpath, master);
        return;
    }
    size_t hostlength = size_t(slash - master);
    if(hostlength > fixedstringsize - 1) hostlength = fixedstringsize - 1;
    memcpy(masterhost, master, hostlength);
    masterhost[hostlength] = '\0';
    copyfixed(masterpath, slash);
}

void startserver(bool dedicated)
{
    selectgamemodule(modulename);
    if(!masterstring) masterstring = gameserver->defaultmasterurl();
    splitmasterstring();
    if(dedicated)
    {
        ENetAddress address;
        address.host = ENET_HOST_ANY;
        address.port = enet_uint16(gameserver->gameport());
        if(bindaddress[0] && !lookuphostblocking(bindaddress, address))
        {
            serverprint("WARNING: server ip not resolved");
        }
        serverhost = enet_host_create(&address, maxserverpeers, numchannels, 0, enet_uint32(uploadbandwidth));
        if(!serverhost) fatalerror("could not create server host\n", "");
        serverhost->maximumPacketSize = hostpacketlimit;
        serverhost->maximumWaitingData = hostwaitinglimit;
        for(size_t i = 0; i < serverhost->peerCount; i++) serverhost->peers[i].data = nullptr;
        address.port = enet_uint16(gameserver->infoport());
        infosocket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        if(infosocket != ENET_SOCKET_NULL && enet_socket_bind(infosocket, &address) < 0)
        {
            enet_socket_destroy(infosocket);
            infosocket = ENET_SOCKET_NULL;
        }
        if(infosocket == ENET_SOCKET_NULL) fatalerror("could not create server info socket\n", "");
        enet_socket_set_option(infosocket, ENET_SOCKOPT_NONBLOCK, 1);
    }
    gameserver->onserverstart(serverdescription, masterpassword);
}

// Half-open peers (a connect received, its acknowledgement not yet back)
// keep the library's own time-outs while the host has peers to spare, so a
// client on a slow link (a round trip of seconds) completes its handshake.
// When fewer than handshakereserve peers are free, every half-open peer
// older than handshaketimeoutms is given up, so that silent connection
// attempts cannot hold the slots. A half-open peer is known by its place
// and its connect id, and timed from the slice that first saw it.
struct halfopenpeer
{
    enet_uint32 connectid = 0;
    enet_uint32 since = 0;
    bool seen = false;
};
static std::vector<halfopenpeer> halfopenpeers;

static bool halfopen(const ENetPeer &peer)
{
    return peer.state == ENET_PEER_STATE_CONNECTING || peer.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT;
}

static void givehalfopenpeersup()
{
    halfopenpeers.resize(serverhost->peerCount);
    enet_uint32 now = enet_time_get();
    size_t free = 0;
    for(size_t i = 0; i < serverhost->peerCount; i++)
    {
        ENetPeer &peer = serverhost->peers[i];
        halfopenpeer &h = halfopenpeers[i];
        if(peer.state == ENET_PEER_STATE_DISCONNECTED) free++;
        if(!halfopen(peer))
        {
            h.seen = false;
            continue;
        }
        if(!h.seen || h.connectid != peer.connectID)
        {
            h.seen = true;
            h.connectid = peer.connectID;
            h.since = now;
        }
    }
    if(free >= size_t(handshakereserve)) return;
    for(size_t i = 0; i < serverhost->peerCount; i++)
    {
        ENetPeer &peer = serverhost->peers[i];
        halfopenpeer &h = halfopenpeers[i];
        if(!halfopen(peer) || !h.seen || now - h.since < enet_uint32(handshaketimeoutms)) continue;
        // the application never heard of this peer: no event, no slot
        enet_peer_reset(&peer);
        h.seen = false;
    }
}

// Until its name comes back a client is shown by its dotted address.
static void peeraddress(ENetPeer *peer, char *hostname)
{
    char name[64];
    if(enet_address_get_host_ip(&peer->address, name, sizeof(name)) == 0) copyfixed(hostname, name);
    else copyfixed(hostname, "unknown");
}

static void handleserverevent(ENetEvent &event)
{
    switch(event.type)
    {
        case ENET_EVENT_TYPE_CONNECT:
        {
            enet_peer_timeout(event.peer, 0, 0, 0);
            clientslot *slot = newclientslot();
            slot->type = SLOT_REMOTE;
            slot->peer = event.peer;
            event.peer->data = slot;
            peeraddress(event.peer, slot->hostname);
            int reason = remoteclientcount >= clientlimit ? int(DISC_MAXCLIENTS)
                                                         : gameserver->admitremoteclient(slot->num, event.peer->address.host);
            if(reason)
            {
                // a refused client is not worth a lookup
                serverprint("client connected (%s)\n", slot->hostname);
                dropclient(slot->num, reason);
                break;
            }
            // the name is looked up on the lookup worker; the connect line
            // follows when it is known or its time is up
            slot->connecttime = enet_time_get();
            slot->namelookup = queuereverselookup(event.peer->address.host);
            if(!slot->namelookup) serverprint("client connected (%s)\n", slot->hostname);
            deliverwelcome(slot->num);
            break;
        }
        case ENET_EVENT_TYPE_RECEIVE:
        {
            addtraffic(bytesreceived, event.packet->dataLength);
            clientslot *slot = static_cast<clientslot *>(event.peer->data);
            if(slot)
            {
                if(event.channelID == CHANNEL_GAME) relayclientpacket(event.packet, slot->num);
                else if(event.channelID == CHANNEL_FILE)
                {
                    begingather();
                    gameserver->acceptmapupload(slot->num, event.packet->data, int(event.packet->dataLength));
                    endgather();
                }
            }
            releaseifunheld(event.packet);
            break;
        }
        case ENET_EVENT_TYPE_DISCONNECT:
        {
            clientslot *slot = static_cast<clientslot *>(event.peer->data);
            if(!slot) break;
            announceconnect(slot, true);
            serverprint("disconnected client (%s)\n", slot->hostname);
            gameserver->onremoteclientleft(slot->num);
            slot->type = SLOT_EMPTY;
            slot->peer = nullptr;
            event.peer->data = nullptr;
            break;
        }
        default: break;
    }
}

void runserverframe(int seconds, int timeout)
{
    begingather();
    gameserver->servertick(seconds);
    endgather();
    if(!serverhost) return;

    if(infosocket != ENET_SOCKET_NULL) answerinforequests();

    if(masterpath[0]) printmasterreply();
    if(seconds > nextregistration && masterpath[0])
    {
        registerwithmaster(masterhost, masterpath);
        nextregistration = (long long)seconds + registrationperiod;
    }

    remoteclientcount = 0;
    for(clientslot *slot : clientslots)
    {
        if(slot->type != SLOT_REMOTE) continue;
        remoteclientcount++;
        announceconnect(slot, false);
    }

    if((long long)seconds - laststatus > statusperiod)
    {
        laststatus = seconds;
        if(remoteclientcount || bytessent || bytesreceived)
        {
            serverprint("status: %d remote clients, %.1f send, %.1f rec (K/sec)\n", remoteclientcount,
                        double(bytessent) / 60.0 / 1024.0, double(bytesreceived) / 60.0 / 1024.0);
        }
        bytessent = bytesreceived = 0;
    }

    givehalfopenpeersup();

    ENetEvent event;
    if(enet_host_service(serverhost, &event, enet_uint32(timeout < 0 ? 0 : timeout)) > 0)
    {
        handleserverevent(event);
        // relaying a large packet to every client takes a while: requests
        // that came in meanwhile are answered now, not a slice later
        if(infosocket != ENET_SOCKET_NULL) answerinforequests();
    }
}

void destroyserverhost()
{
    if(serverhost)
    {
        enet_host_destroy(serverhost);
        serverhost = nullptr;
    }
    if(infosocket != ENET_SOCKET_NULL)
    {
        enet_socket_destroy(infosocket);
        infosocket = ENET_SOCKET_NULL;
    }
}

void stopserverloop()
{
    serverloopquit = 1;
}

static void onstopsignal(int)
{
    stopserverloop();
}

static bool networkshutdown = false;

static void shutdownserver()
{
    if(networkshutdown) return;
    networkshutdown = true;
    destroyserverhost();
    enet_deinitialize();
}

void setupserver(bool dedicated)
{
    startserver(dedicated);
    if(!dedicated) return;
    raiseprocesspriority();
    serverprint("dedicated server started, waiting for clients...\nCtrl-C to exit\n\n");
    atexit(shutdownserver);
    signal(SIGINT, onstopsignal);
    signal(SIGTERM, onstopsignal);
    while(!serverloopquit)
    {
        time_t now = time(nullptr);
        int seconds = now > INT_MAX ? INT_MAX : now < 0 ? 0 : int(now);
        runserverframe(seconds, serverslicetimeoutms);
    }
    shutdownserver();
    exit(EXIT_SUCCESS);
}
