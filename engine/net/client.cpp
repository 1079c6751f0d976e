// The game client's connection to one server: the in-process server through
// plain calls, or a remote server over one ENet connection with two channels
// (0 game packets, 1 whole files).
#include "engine/net/client.h"

#include "command.h"
#include "console.h"
#include "igame.h"
#include "engine/net/server.h"
#include "engine/net/serverbrowser.h"
#include "wire.h"

// Carries one remote session from attempt through connected to disconnecting, and hands the game
// back to the in-process server when it ends. The host, the peer and the clock values below
// together encode that state and are reset together in closeconnection. serviceconnection has to
// be called repeatedly: it ages the attempt and passes ENet's events to the game hooks or to
// closeconnection. Outgoing packets go through sendtoserver, which picks the remote peer or the
// local server by whether a host exists.
ENetHost *clienthost = nullptr;
static ENetPeer *connectionpeer = nullptr;
// Clock value at which the attempt began or was last announced; 0 when no
// attempt is in progress.
static int connectstarttime = 0;
static int connectattempts = 0;
// Clock value at which this client asked the server to close; 0 while not.
static int disconnectrequesttime = 0;
static int lastupdatetime = 0;

static bool attempting() { return clienthost && connectstarttime != 0; }

// The attempt's start is kept non-zero even when the clock reads 0, since 0
// means "no attempt".
static int attemptclock() { return enginemillis ? enginemillis : 1; }

// Does nothing without a host or during an attempt: enet_host_create already takes the current
// rate, and the connect event calls this again when rate is non-zero.
static void applyrate()
{
    if(clienthost && !attempting()) enet_host_bandwidth_limit(clienthost, enet_uint32(rate), enet_uint32(rate));
}

static void applythrottle()
{
    if(clienthost && !attempting() && connectionpeer)
    {
        enet_peer_throttle_configure(connectionpeer, enet_uint32(throttleinterval) * 1000, enet_uint32(throttleaccel),
                                     enet_uint32(throttledecel));
    }
}

int rate = registervariable("rate", 0, 0, 25000, &rate, applyrate);
int throttleinterval = registervariable("throttle_interval", 0, 5, 30, &throttleinterval, applythrottle);
int throttleaccel = registervariable("throttle_accel", 0, 2, 32, &throttleaccel, applythrottle);
int throttledecel = registervariable("throttle_decel", 0, 2, 32, &throttledecel, applythrottle);

bool hasserverconnection()
{
    return clienthost != nullptr;
}

bool inmultiplayer(bool complain)
{
    if(clienthost && complain) printconsole("operation not available in multiplayer");
    return clienthost != nullptr;
}

bool serverconnectionestablished()
{
    return clienthost && connectionpeer && connectstarttime == 0 && disconnectrequesttime == 0 &&
           connectionpeer->state == ENET_PEER_STATE_CONNECTED;
}

ENetPeer *serverpeer()
{
    return clienthost ? connectionpeer : nullptr;
}

void connectserver(const char *name)
{
    closeconnection(true, false);
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = enet_uint16(gameserver ? gameserver->gameport() : 0);
    if(name)
    {
        addserver(name);
        printconsole("attempting to connect to %s", name);
        if(!lookuphostblocking(name, address))
        {
            printconsole("could not resolve server %s", name);
            return;
        }
    }
    else
    {
        printconsole("attempting to connect over LAN");
        address.host = ENET_HOST_BROADCAST;
    }
    clienthost = enet_host_create(nullptr, 1, numchannels, enet_uint32(rate), enet_uint32(rate));
    if(!clienthost)
    {
        printconsole("\f3could not connect to server");
        closeconnection(false, false);
        return;
    }
    clienthost->maximumPacketSize = hostpacketlimit;
    clienthost->maximumWaitingData = hostwaitinglimit;
    connectionpeer = enet_host_connect(clienthost, &address, numchannels, 0);
    enet_host_flush(clienthost);
    connectattempts = 0;
    // Set before the peer is checked: with a non-zero start, closeconnection treats a failure as
    // an attempt that never came up and does not print "disconnected".
    connectstarttime = attemptclock();
    if(!connectionpeer)
    {
        printconsole("\f3could not connect to server");
        closeconnection(false, false);
    }
}

void lanconnect()
{
    connectserver(nullptr);
}

void disconnectcommand()
{
    if(!clienthost)
    {
        printconsole("not connected");
        return;
    }
    if(attempting())
    {
        printconsole("aborting connection attempt");
        closeconnection(false, false);
        return;
    }
    printconsole("attempting to disconnect...");
    closeconnection(false, disconnectrequesttime == 0);
}

static void connectcommand(const char *name)
{
    connectserver(name ? name : "");
}

[[maybe_unused]] static const bool registeredconnect = registercommand("connect", connectcommand, "s");
[[maybe_unused]] static const bool registeredlanconnect = registercommand("lanconnect", lanconnect, "");
[[maybe_unused]] static const bool registereddisconnect = registercommand("disconnect", disconnectcommand, "");

// A polite disconnect takes two passes: the first, with wait, sends the request and returns with
// the host alive; the second comes from the disconnect event or a repeated command and tears
// everything down. Without a host it still drops the local clients and, unless cleanup is set,
// connects one again.
void closeconnection(bool cleanup, bool wait)
{
    if(clienthost)
    {
        if(connectionpeer && connectstarttime == 0 && disconnectrequesttime == 0)
        {
            enet_peer_disconnect(connectionpeer, 0);
            enet_host_flush(clienthost);
            disconnectrequesttime = enginemillis ? enginemillis : 1;
        }
        if(connectionpeer && connectionpeer->state != ENET_PEER_STATE_DISCONNECTED)
        {
            if(wait) return;
            enet_peer_reset(connectionpeer);
        }
        bool wasup = connectstarttime == 0;
        enet_host_destroy(clienthost);
        if(wasup) printconsole("disconnected");
    }
    // Cleared before the hooks run, so that a hook asking for the connection state no longer sees
    // the destroyed host or its peer.
    clienthost = nullptr;
    connectionpeer = nullptr;
    connectstarttime = 0;
    connectattempts = 0;
    disconnectrequesttime = 0;
    if(gamecom) gamecom->ondisconnect();
    droplocalclients();
    if(cleanup) return;
    connectlocalclient();
    if(gamecom) gamecom->onconnect(false);
}

void illegalmessage(const char *word)
{
    printconsole("\f3illegal network message (%s)", word);
    closeconnection(false, false);
}

static void handleclientevent(ENetEvent &event)
{
    switch(event.type)
    {
        case ENET_EVENT_TYPE_CONNECT:
            printconsole("connected to server");
            // Must be cleared before the two calls below, which do nothing while an attempt is in
            // progress.
            connectstarttime = 0;
            applythrottle();
            if(rate) applyrate();
            if(gamecom) gamecom->onconnect(true);
            break;
        case ENET_EVENT_TYPE_RECEIVE:
            if(disconnectrequesttime) printconsole("attempting to disconnect...");
            else if(gamecom && event.channelID == CHANNEL_GAME)
                gamecom->readpacket(event.packet->data + event.packet->dataLength, event.packet->data);
            else if(gamecom && event.channelID == CHANNEL_FILE)
                gamecom->receivemapfile(event.packet->data, int(event.packet->dataLength));
            // A received packet belongs to the receiver, so it is freed on every path, including
            // the one where a pending disconnect leaves it unread.
            enet_packet_destroy(event.packet);
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
        {
            // codes beyond the table (negative ones included) read as "normal"
            unsigned int code = event.data;
            if(code >= unsigned(numdisconnectreasons)) code = DISC_NONE;
            // A disconnect this client asked for that comes back without a special reason is
            // expected and stays quiet; one the server began is reported even with the normal
            // code.
            if(!disconnectrequesttime || code != DISC_NONE)
                printconsole("\f3server network error, disconnecting (%s) ...", disconnectreasons[code]);
            closeconnection(false, false);
            break;
        }
        default: break;
    }
}

void serviceconnection()
{
    if(!clienthost) return;
    // Compares whole periods, not elapsed time: an attempt begun at 2900 is announced from 3000
    // on, since 3000/3000 = 1 exceeds 2900/3000 = 0. With steady servicing the next lines come at
    // 6000 and 9000, and at 12000 the count reaches 4 and the attempt is given up.
    if(attempting() && enginemillis / connectannounceperiod > connectstarttime / connectannounceperiod)
    {
        printconsole("attempting to connect...");
        connectstarttime = attemptclock();
        connectattempts++;
        if(connectattempts > maxconnectannouncements)
        {
            printconsole("\f3could not connect to server");
            closeconnection(false, false);
            return;
        }
    }
    ENetHost *host = clienthost;
    // Handling an event can destroy the host, so the loop goes on only while the same one is in
    // place.
    while(clienthost == host)
    {
        ENetEvent event;
        if(enet_host_service(clienthost, &event, 0) <= 0) return;
        handleclientevent(event);
    }
}

void keepconnectionalive()
{
    if(!clienthost) return;
    // With a null event ENet sends and receives but dispatches nothing; what arrives stays queued
    // for serviceconnection.
    enet_host_service(clienthost, nullptr, 0);
}

void sendclientupdate(physbody *player)
{
    // the difference in 64 bits: a clock far from the last update never wraps
    if((long long)enginemillis - (long long)lastupdatetime < clientupdateperiod) return;
    // growable: a long item list is sent whole, never cut
    wirewriter writer;
    bool reliable = false;
    if(gamecom) gamecom->buildpacket(writer, reliable, player);
    if(!writer.overflowed)
    {
        ENetPacket *packet = makepacket(writer, reliable);
        if(packet) sendtoserver(packet);
    }
    // Advanced even when the packet overflowed or could not be made, so a failed build is retried
    // only after a full period: after 1000, calls up to 1032 are skipped and 1033 builds again.
    lastupdatetime = enginemillis;
}

void sendtoserver(ENetPacket *packet)
{
    if(!packet) return;
    if(!clienthost)
    {
        localmessagetoserver(packet);
        return;
    }
    // the library refuses to send unless the connection is up; such a packet
    // is dropped here. Once the library has taken a packet it owns it: an
    // unreliable one is freed as soon as the flush has sent it, so the packet
    // is never looked at after the flush.
    bool held = packet->referenceCount > 0;
    bool taken = false;
    if(connectionpeer && connectstarttime == 0 && disconnectrequesttime == 0)
    {
        taken = enet_peer_send(connectionpeer, CHANNEL_GAME, packet) == 0;
        enet_host_flush(clienthost);
    }
    // The reference count was read before sending, so a packet someone else already held is left
    // to its holder; one nobody held is freed here when it was not queued.
    if(!taken && !held) enet_packet_destroy(packet);
}

void deliverlocalpacket(const unsigned char *data, int length)
{
    if(!gamecom || !data || length < 0) return;
    // The hook takes the end of the data first and its start second; a length of 0 makes them
    // equal.
    gamecom->readpacket(data + length, data);
}
