// A game server that does nothing and accepts nothing: tests derive from it
// and override only the calls they are about.
#ifndef MORVELT_TESTS_NULLGAMESERVER_H
#define MORVELT_TESTS_NULLGAMESERVER_H

#include "igame.h"

// Answers the whole server interface with fixed values and keeps no state, so a derived test
// server sees effects from its own overrides alone. The struct shares its name with the one in
// nullgame.h, so a source file includes one header or the other.
struct nullgameserver : igameserver
{
    void *allocclientinfo() override { return nullptr; }
    void resetclientinfo(void *) override {}
    void onserverstart(const char *, const char *) override {}
    void onremoteclientleft(int) override {}
    int admitremoteclient(int, unsigned int) override { return 0; }
    void onlocalclientleft(int) override {}
    void onlocalclientjoined(int) override {}
    const char *servergameid() override { return "morveltserver"; }
    bool parseclientpacket(int, wirereader &) override { return false; }
    void writewelcome(wirewriter &, int) override {}
    void writeserverinfo(wirewriter &) override {}
    void servertick(int) override {}
    bool entrycompatible(const char *, const char *, const char *, int, const growarray<int> &, int) override
    {
        return false;
    }
    void formatserverline(char *line, const char *, const char *, const char *, int, const growarray<int> &, int,
                          int) override
    {
        // Terminates the caller's buffer at once, giving an empty line; the buffer needs at least
        // one byte.
        line[0] = '\0';
    }
    int infoport() override { return 28786; }
    int gameport() override { return 28785; }
    const char *defaultmasterurl() override { return "localhost/masterserver/"; }
    void broadcasttext(const char *) override {}
    void acceptmapupload(int, const unsigned char *, int) override {}
};

#endif
