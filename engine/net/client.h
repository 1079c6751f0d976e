// The game client's connection: either the in-process server's local slot,
// reached by plain calls, or one ENet connection to a remote server, with its
// attempt, servicing, update packets and disconnect with the server's reason.
#ifndef MORVELT_CLIENT_H
#define MORVELT_CLIENT_H

#include <enet/enet.h>

struct physbody;

enum
{
    connectannounceperiod = 3000,   // clock units between "attempting to connect..." lines
    maxconnectannouncements = 3,    // the next due announcement gives up instead
    clientupdateperiod = 33         // at most one update packet per this many clock units
};

// The client's host while a remote connection exists or is being made.
extern ENetHost *clienthost;

// Script variables of the connection (none saved to config.cfg).
extern int rate;                // bytes per second both ways, 0 = no limit
extern int throttleinterval;    // "throttle_interval", seconds
extern int throttleaccel;       // "throttle_accel"
extern int throttledecel;       // "throttle_decel"

// "connect": leaves any connection and starts an attempt to the named server
// (null: by broadcast on the local network).
void connectserver(const char *name);
// "lanconnect"
void lanconnect();
// "disconnect": aborts an attempt, asks the server politely, or cuts a
// disconnect already asked for.
void disconnectcommand();

// Ends the remote connection and resets the module's connection state; unless
// cleanup, reopens the in-process local client. With wait, a disconnect still
// in progress is left for serviceconnection to finish.
void closeconnection(bool cleanup, bool wait);
// Announces or gives up a pending attempt, then handles every pending event.
void serviceconnection();
// Lets the library service the connection once without taking events.
void keepconnectionalive();
// Builds and sends the update packet, at most once every clientupdateperiod.
void sendclientupdate(physbody *player);
// To the remote server on the game channel (flushed), or with no client host
// to the in-process server. Takes ownership of a packet no peer holds.
void sendtoserver(ENetPacket *packet);
// The in-process server's delivery to the local client.
void deliverlocalpacket(const unsigned char *data, int length);
// "\f3illegal network message (%s)", then the connection is closed.
void illegalmessage(const char *word);
// True while attempting, connected or disconnecting.
bool hasserverconnection();
// Same; with complain prints "operation not available in multiplayer" first.
bool inmultiplayer(bool complain);
// True while the remote connection is up (connected, no disconnect asked).
bool serverconnectionestablished();
// The remote server's peer, or null.
ENetPeer *serverpeer();

#endif
