// The rpg module's factory, registered under "rpg" before the entry point
// runs, and its stub server and networking. The engine owns what the factory
// creates.
#include "games/rpg/rpg.h"

#include "engine/world/mapfile.h"

struct rpggame : igame
{
    igameclient *createclient() override { return new rpgclient(); }
    igameserver *createserver() override { return new rpgdummyserver(); }
};

// Must stay above registerrpggame: statics of one file are constructed from top to bottom, so the
// factory exists before its address is registered. It has static storage, so nobody may delete it
// through that pointer.
static rpggame rpgfactory;

namespace
{
// Carries no data; its constructor exists for the side effect, which happens while statics are
// initialised and so needs no call from anywhere.
struct rpgregistration
{
    rpgregistration() { addgamemodule("rpg", &rpgfactory); }
} registerrpggame;
}

// No record is kept per client: null is handed out, and resetclientinfo accordingly ignores its
// argument.
void *rpgdummyserver::allocclientinfo() { return nullptr; }
void rpgdummyserver::resetclientinfo(void *) {}
void rpgdummyserver::onserverstart(const char *, const char *) {}
void rpgdummyserver::onremoteclientleft(int) {}
int rpgdummyserver::admitremoteclient(int, unsigned int) { return 0; }
void rpgdummyserver::onlocalclientleft(int) {}
void rpgdummyserver::onlocalclientjoined(int) {}
const char *rpgdummyserver::servergameid() { return "foo"; }

// The whole packet is consumed without effect.
bool rpgdummyserver::parseclientpacket(int, wirereader &packet)
{
    // Setting the read position to the end leaves nothing unread, so a loop that runs until the
    // packet is used up terminates.
    packet.pos = packet.length;
    return true;
}

void rpgdummyserver::writewelcome(wirewriter &, int) {}
void rpgdummyserver::writeserverinfo(wirewriter &) {}
void rpgdummyserver::servertick(int) {}

bool rpgdummyserver::entrycompatible(const char *, const char *, const char *, int, const growarray<int> &, int)
{
    return false;
}

void rpgdummyserver::formatserverline(char *, const char *, const char *, const char *, int, const growarray<int> &,
                                      int, int)
{
}

int rpgdummyserver::infoport() { return 0; }
int rpgdummyserver::gameport() { return 0; }
const char *rpgdummyserver::defaultmasterurl() { return "localhost"; }
void rpgdummyserver::broadcasttext(const char *) {}
void rpgdummyserver::acceptmapupload(int, const unsigned char *, int) {}

void rpgdummycom::ondisconnect() {}
void rpgdummycom::readpacket(const unsigned char *, const unsigned char *) {}
void rpgdummycom::buildpacket(wirewriter &, bool &, physbody *) {}
void rpgdummycom::receivemapfile(const unsigned char *, int) {}
void rpgdummycom::onconnect(bool) {}
bool rpgdummycom::mayedittoggle() { return true; }
void rpgdummycom::writeplayercfg(FILE *) {}
void rpgdummycom::sendchat(const char *) {}

// There is one map to play, whatever was asked for.
void rpgdummycom::requestmap(const char *)
{
    // The "map" command calls readmapfile itself with the name it was given, so this fixed choice
    // affects only requests made through the networking hooks.
    readmapfile("rpgtest");
}
