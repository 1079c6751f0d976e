// The server core: client slots, every sending path of the server, the relay
// of client packets, the server slice, the dedicated-server loop with its
// information socket and master registration, and the server switches.
#ifndef MORVELT_SERVER_H
#define MORVELT_SERVER_H

#include <cstdio>

#include <enet/enet.h>

#include "tools.h"

// ---------------------------------------------------------------------------
// Limits
// ---------------------------------------------------------------------------

enum
{
    maxserverpeers = 32,             // peers of the dedicated server's host
    defaultclientlimit = 4,          // most remote clients without -c
    serverslicetimeoutms = 5,        // the dedicated loop's wait for a network event
    statusperiod = 60,               // seconds between status lines
    registrationperiod = 3600,       // seconds between master registrations
    infodatagramsize = 5000,         // most bytes of an information request
    inforecordroom = 2048,           // room behind the request for the module's record
    // The host's packet and waiting-data limits: a whole map file on channel 1
    // plus a margin, instead of the library's 32 MiB.
    hostpacketlimit = (1 << 20) + (64 << 10),
    hostwaitinglimit = (1 << 20) + (64 << 10),
    // When free peers run short, peers that have not completed their
    // connection within this are given up (the library's own time-out, which
    // they keep otherwise, lets a silent handshake hold a slot ~30 s).
    handshaketimeoutms = 2000,
    // Free peers run short when fewer than this many are left.
    handshakereserve = 2,
    // A client's game packet is at most this long: the largest a valid
    // client builds is a full item list (16384 entries of at most 4 bytes)
    // with the rest of its packet. A longer one is refused as an overread is.
    maxclientgamepacket = 80 << 10,
    // What the server sends one client while it handles one packet goes out
    // gathered into packets of at most these sizes (unreliable ones stay
    // within one datagram, so that the library does not fragment them).
    maxbatchreliable = 5000,
    maxbatchunreliable = 1024,
    // The connect line waits this long for the client's name from its
    // reverse zone; then it shows the dotted address.
    reverselookuplimitms = 3000
};

// The information socket's replies are limited per source address and
// overall, from a fixed pool of token buckets; datagrams beyond the limits
// are dropped silently.
enum
{
    infobuckets = 256,               // per-address buckets, hashed by address
    infoaddressburst = 16,           // replies an address may get at once
    infoaddressrate = 8,             // replies per second an address regains
    infoglobalburst = 512,           // replies the whole server may send at once
    infoglobalrate = 256             // replies per second the server regains
};

// ---------------------------------------------------------------------------
// Client slots
// ---------------------------------------------------------------------------

enum
{
    SLOT_EMPTY = 0,
    SLOT_LOCAL = 1,     // the in-process client, reached by a direct call
    SLOT_REMOTE = 2     // an ENet peer of the dedicated server's host
};

// One client slot. Slots are allocated once, never freed, and empty ones are
// reused lowest first, so a client number never moves. While a remote slot is
// in use, it and its peer point at each other (the peer's data holds the slot).
struct clientslot
{
    int type;
    int num;                // index in clientslots
    ENetPeer *peer;         // meaningful only while type is SLOT_REMOTE
    fixedstring hostname;   // "local", the resolved name, dotted address or "unknown"
    void *info;             // the module's per-client record, kept for the slot's life
    unsigned int serial;    // changes with every client the slot is given to
    int filesqueued;        // files sent to this client that its peer still holds
    int namelookup;         // pending reverse lookup of the client's name, 0 = none
    unsigned int connecttime;   // enet_time_get() at the connect, for the name's time limit
};

extern growarray<clientslot *> &clientslots;

// Traffic counters of the status line: bytes sent to remote slots through the
// sending paths below (not files, not information replies) and bytes received.
extern int bytessent;
extern int bytesreceived;
// Slots of type SLOT_REMOTE, recounted at every server slice.
extern int remoteclientcount;

// A slot for a new client: the lowest empty one (its module record reset), or
// a new one with a new record. The caller sets its type at once.
clientslot *newclientslot();
// The slot's module record; null for an empty slot or a number out of range.
void *clientgameinfo(int n);
int clientslotcount();
// The remote client's IPv4 address in network order; 0 for other slots.
unsigned int clientipaddress(int n);

// Local slot: the bytes go at once to the in-process client; remote slot: the
// packet is queued on the peer's game channel and counted (while a client
// packet or the tick is handled, its bytes are gathered with the others for
// that client and leave at the end of the handling); empty: nothing.
// The caller still owns the packet and destroys it when no peer holds it.
void sendtoclient(int n, ENetPacket *packet);
void sendtoallbut(ENetPacket *packet, int excluded);
// A client's game packet: parsed by the module as that sender; relayed to
// every other slot when the module agrees, the sender dropped with "end of
// packet" instead when the parse ran past the end (whatever the module
// answered) or when a remote client's packet is over maxclientgamepacket.
void relayclientpacket(ENetPacket *packet, int sender);

// The server's formatted messages (layout in wire.h). A client number of 0 or
// above sends to that client; below 0 the message first passes the module's
// parse as sender -1 and then goes to every slot.
void sendformatted(bool reliable, int n, const char *format, ...);
// count ints (at most maxintlist of wire.h; more are not sent).
void sendintlist(bool reliable, int n, int count, ...);
void sendintpair(bool reliable, int n, int a, int b);
// The whole open file as one reliable packet on the file channel: with n below
// 0 to the server of an established client connection, else to remote slot n.
// Anything else does nothing. The file stays open.
void sendfiledata(int n, FILE *file);
// A file sent to remote slot n with sendfiledata is still queued or in
// transit (the peer holds it until the client has acknowledged it whole).
bool filequeued(int n);
// The module's welcome messages for client n, in a packet sized to them.
void deliverwelcome(int n);

// The in-process client's packet reaches the server as client 0's.
void localmessagetoserver(ENetPacket *packet);
// Opens the in-process client's slot; its welcome arrives before this returns.
void connectlocalclient();
// Closes every local slot.
void droplocalclients();
// Disconnects remote client n with a reason code (out-of-table codes show as
// "normal"), tells the module and broadcasts the line. A number that is not a
// remote slot (the local client, the server's own -1) touches no peer.
void dropclient(int n, int reason);
// The last slice counted at least one remote slot.
bool hasremoteclients();

// ---------------------------------------------------------------------------
// Settings and switches
// ---------------------------------------------------------------------------

extern int clientlimit;                 // -c, 1..32
extern const char *modulename;          // -g
extern const char *bindaddress;         // -i
extern const char *masterstring;        // -m, null until set-up fills the default
extern const char *serverdescription;   // -n
extern int uploadbandwidth;             // -u, bytes per second, 0 = no limit
// The master password (-p) is kept only inside server.cpp and handed to the
// module at start; it is never printed or logged.

// Applies one switch such as "-c8"; false when the second character names no
// switch.
bool handleserverswitch(const char *arg);

// Compares two texts in time that depends only on the length of the second
// (the secret), not on where they differ. Null equals only null.
bool constanttimeequal(const char *given, const char *secret);

// ---------------------------------------------------------------------------
// Server slice and dedicated loop
// ---------------------------------------------------------------------------

// The dedicated server's host; null in the mode without a host.
extern ENetHost *serverhost;
extern fixedstring masterhost;
extern fixedstring masterpath;

// Selects the module, splits the master string and starts the module's
// server; with dedicated also creates the host and the information socket.
// Returns; setupserver adds the endless loop.
void startserver(bool dedicated);
// startserver, then with dedicated true raises the priority, prints the
// start-up lines and runs the slice until SIGINT or SIGTERM; then destroys the
// host, shuts the network library down and exits with code 0.
void setupserver(bool dedicated);
// One slice; seconds is the wall-clock time in whole seconds.
void runserverframe(int seconds, int timeout);
// Ends the dedicated loop after the current slice (safe from a signal handler).
void stopserverloop();
// Destroys the host and closes the information socket, if there are any.
void destroyserverhost();

#endif
