// The boundary between the engine and a game module: the module factory, the
// four objects a module hands the engine, the registry that finds a module by
// name and the engine-wide references to the active module's objects.
//
// The engine calls a module only through these interfaces; a module calls the
// engine through ordinary functions. Module objects are created once, at
// start-up, and live until the process ends. No exception crosses this line.
#ifndef MORVELT_IGAME_H
#define MORVELT_IGAME_H

#include <cstdio>

#include "tools.h"
#include "wire.h"

struct vec3;
struct physbody;
struct worldentity;
struct selection;

// ---------------------------------------------------------------------------
// Client entities
// ---------------------------------------------------------------------------

// The module's map entities: it allocates the worldentity records and owns
// the one entity list, which the engine reads and appends to.
class icliententities
{
public:
    virtual ~icliententities() {}
    // After each local change to entity i by the entity editing commands.
    virtual void sendentityedit(int i) = 0;
    // Extra label text of the entity in edit mode; "" adds nothing.
    virtual const char *entitylabelinfo(worldentity &e) = 0;
    // Name of entity type t; "" ends the list of types.
    virtual const char *entitytypename(int t) = 0;
    // Bytes of module data stored after each entity in map files.
    virtual int entityextrasize() = 0;
    virtual void writeentityextra(worldentity &e, unsigned char *buffer) = 0;
    // Called for every entity read from a map of this module, also when the
    // size above is 0 (then buffer holds nothing), so that old maps can be
    // upgraded here; mapversion() tells the version being read.
    virtual void readentityextra(worldentity &e, const unsigned char *buffer) = 0;
    // Height above the floor at which a dropped entity comes to rest.
    virtual float entitydropheight(worldentity &e) = 0;
    virtual void playtriggersound(worldentity &e) = 0;
    virtual void ontrigger(worldentity &e) = 0;
    // A new local entity has its position and attributes; fix them up.
    virtual void initnewentity(worldentity &e) = 0;
    // A new module-sized record; the engine fills and appends it.
    virtual worldentity *allocentity() = 0;
    virtual growarray<worldentity *> &entitylist() = 0;
};

// ---------------------------------------------------------------------------
// Client networking
// ---------------------------------------------------------------------------

class iclientcom
{
public:
    virtual ~iclientcom() {}
    // The connection to a server has been closed.
    virtual void ondisconnect() = 0;
    // One received game packet (channel 0), remote or from the in-process
    // server. Note the order: end first, start second.
    virtual void readpacket(const unsigned char *end, const unsigned char *start) = 0;
    // Writes this update's messages into a packet of maxpacketsize bytes;
    // setting reliable (false on entry) makes the packet reliable.
    virtual void buildpacket(wirewriter &packet, bool &reliable, physbody *player) = 0;
    // A whole file arrived on channel 1.
    virtual void receivemapfile(const unsigned char *data, int length) = 0;
    // A connection is up: true for a remote server, false for the local one.
    virtual void onconnect(bool remote) = 0;
    // False refuses edittoggle.
    virtual bool mayedittoggle() = 0;
    // The player's settings lines of "config.cfg".
    virtual void writeplayercfg(FILE *file) = 0;
    // A console line that does not start with "/".
    virtual void sendchat(const char *text) = 0;
    // Ask for a map change (called by the module's own commands only).
    virtual void requestmap(const char *name) = 0;
};

// ---------------------------------------------------------------------------
// Game client
// ---------------------------------------------------------------------------

class igameclient
{
public:
    virtual ~igameclient() {}
    // The module's game identifier ("fps", "rpg"), under 256 characters;
    // stored in every map file.
    virtual const char *moduleid() = 0;
    virtual icliententities *getentityhooks() = 0;
    virtual iclientcom *getnetworkhooks() = 0;
    // Per-frame update: position under the crosshair, frame time and current
    // time in milliseconds. The scan loop never calls it.
    virtual void frameupdate(vec3 &crosshair, int frametime, int now) = 0;
    // Once, after the engine's four module references are set.
    virtual void onmodulestart() = 0;
    // floorevent 1 jump, -1 landing; waterevent -1 entering, 1 leaving water;
    // exactly one of the two is non-zero.
    virtual void onphysicsevent(physbody *body, bool local, int floorevent, int waterevent) = 0;
    // After every local edit: the selection, operation 0..8 and up to three
    // arguments (0 where an operation has fewer).
    virtual void oneditop(selection &sel, int op, int arg1, int arg2, int arg3) = 0;
    virtual const char *currentmapname() = 0;
    virtual void onentereditmode() = 0;
    virtual void worlddamage(physbody *body, int damage) = 0;
    // Last step of the engine's new-map reset.
    virtual void onmapstart(const char *name) = 0;
    virtual void drawhud2d(int width, int height) = 0;
    virtual void drawviewweapon() = 0;
    // True while mouse movement must not turn the view.
    virtual bool lookblocked() = 0;
    // Only when true does the jump key set the local player's jump flag.
    virtual bool jumpallowed() = 0;
    virtual void setattacking(bool down) = 0;
    // The i-th moving body, 0 being the local player; null entries are skipped.
    virtual physbody *bodyat(int i) = 0;
    virtual int bodycount() = 0;
    // Refills menu 0, the scoreboard, once per 2D pass.
    virtual void buildscoreboard() = 0;
    virtual void drawgameworld() = 0;
    // Module bytes stored in the map file (at most 65535).
    virtual void writemapextras(growarray<unsigned char> &extras) = 0;
    virtual void readmapextras(growarray<unsigned char> &extras) = 0;
    // Emits the rows of the icon tree menu.
    virtual void filltreemenu() = 0;
};

// ---------------------------------------------------------------------------
// Game server
// ---------------------------------------------------------------------------

class igameserver
{
public:
    virtual ~igameserver() {}
    // The module's record of a new client slot (null allowed); the engine
    // keeps it in the slot for the slot's whole life.
    virtual void *allocclientinfo() = 0;
    // A free slot is being reused.
    virtual void resetclientinfo(void *info) = 0;
    // Once at set-up: the -n text or "", the -p text or null.
    virtual void onserverstart(const char *description, const char *masterpass) = 0;
    // A remote client is leaving (dropped, refused or disconnected); its slot
    // is still in use.
    virtual void onremoteclientleft(int cn) = 0;
    // 0 admits; any other value is the disconnect reason to drop it with.
    // ip is the IPv4 address in network order.
    virtual int admitremoteclient(int cn, unsigned int ip) = 0;
    virtual void onlocalclientleft(int cn) = 0;
    // The in-process client's slot has opened; its welcome follows at once.
    virtual void onlocalclientjoined(int cn) = 0;
    // Referer and User-Agent of every master-server request.
    virtual const char *servergameid() = 0;
    // Parses every message of one game packet of sender (-1 for the server's
    // own messages). True asks the engine to relay the packet unchanged to
    // every other client; the engine then tests packet.overread() and drops
    // the sender with "end of packet" instead.
    virtual bool parseclientpacket(int sender, wirereader &packet) = 0;
    // The welcome messages of a client that has just joined, into a reliable
    // packet sized to its content.
    virtual void writewelcome(wirewriter &packet, int cn) = 0;
    // Appends the module's server-information record to an information reply.
    virtual void writeserverinfo(wirewriter &reply) = 0;
    // Start of every server slice, wall-clock whole seconds since the epoch.
    virtual void servertick(int seconds) = 0;
    // The browser sorts compatible entries first.
    virtual bool entrycompatible(const char *name, const char *description, const char *map, int ping,
                                 const growarray<int> &attributes, int numplayers) = 0;
    // The browser's display line of an answering server into line (a
    // fixedstring). The texts come from the network and are written as data.
    virtual void formatserverline(char *line, const char *name, const char *description, const char *map, int ping,
                                  const growarray<int> &attributes, int numplayers, int sortcolumn) = 0;
    virtual int infoport() = 0;
    virtual int gameport() = 0;
    // Master server as host, "/" and path, used when no -m switch is given.
    virtual const char *defaultmasterurl() = 0;
    // Shows a text to every client.
    virtual void broadcasttext(const char *text) = 0;
    // A whole file arrived on channel 1 from client cn.
    virtual void acceptmapupload(int cn, const unsigned char *data, int length) = 0;
};

// ---------------------------------------------------------------------------
// Module factory and registry
// ---------------------------------------------------------------------------

// One static object per module, registered under the module's name.
class igame
{
public:
    virtual ~igame() {}
    // Called once, after createserver; null leaves the client side unset.
    virtual igameclient *createclient() = 0;
    // Called once, first.
    virtual igameserver *createserver() = 0;
};

// Module name to factory; the key is the name pointer the module passed (a
// string literal), compared as text. Created by the first addgamemodule.
extern chaintable<const char *, igame *> *gamemoduletable;

// Registers a factory under a name (a text that lives for the whole run);
// registering a name again replaces the earlier factory. Called from static
// initialisation.
void addgamemodule(const char *name, igame *factory);

// Creates the named module's server, then its client, and sets the four
// references below; then calls igameclient::onmodulestart. An unregistered
// name ends the program: "cannot start game module" with the name. Called
// once, by setupserver.
void selectgamemodule(const char *name);

// The active module's objects: null until selectgamemodule, then fixed for
// the life of the process and never released. gamecom and gameentities point
// into the game client.
extern igameserver *gameserver;
extern igameclient *gameclient;
extern iclientcom *gamecom;
extern icliententities *gameentities;

#endif
