// A recording game module for tests of the server core and the client
// connection: its server side logs every call from the engine and answers as
// the test sets it; its client networking logs the packets it is given.
#ifndef MORVELT_TESTS_SERVERTESTMODULE_H
#define MORVELT_TESTS_SERVERTESTMODULE_H

#include <string>
#include <vector>

#include "igame.h"

struct recordingserver : igameserver
{
    int allocs = 0, resets = 0, ticks = 0, lastseconds = -1;
    int admitreason = 0;        // answer of admitremoteclient
    bool parseresult = true;    // answer of parseclientpacket
    int welcomeextra = 0;       // packint(1000) values appended to the welcome
    std::string description;
    bool passwordgiven = false;
    std::vector<int> parsedsenders, localjoined, localleft, remoteleft, admitted;
    std::vector<std::string> broadcasts;
    std::vector<std::vector<unsigned char>> uploads;

    void *allocclientinfo() override;
    void resetclientinfo(void *info) override;
    void onserverstart(const char *desc, const char *masterpass) override;
    void onremoteclientleft(int cn) override;
    int admitremoteclient(int cn, unsigned int ip) override;
    void onlocalclientleft(int cn) override;
    void onlocalclientjoined(int cn) override;
    const char *servergameid() override { return "morveltserver"; }
    // Reads the packet as packint values to its end.
    bool parseclientpacket(int sender, wirereader &packet) override;
    // MSG_WELCOME-like: 0, cn, then welcomeextra values of 1000.
    void writewelcome(wirewriter &packet, int cn) override;
    // 2 players, 5 attributes 251 0 10 4 0, map "testmap", the description.
    void writeserverinfo(wirewriter &reply) override;
    void servertick(int seconds) override;
    bool entrycompatible(const char *, const char *, const char *, int, const growarray<int> &, int) override
    {
        return true;
    }
    void formatserverline(char *line, const char *name, const char *, const char *, int, const growarray<int> &, int,
                          int) override;
    int infoport() override { return 28786; }
    int gameport() override { return 28785; }
    const char *defaultmasterurl() override { return "127.0.0.1/masterserver/"; }
    void broadcasttext(const char *text) override { broadcasts.push_back(text); }
    void acceptmapupload(int cn, const unsigned char *data, int length) override;
};

struct recordingcom : iclientcom
{
    std::vector<std::vector<unsigned char>> packets, files;
    std::vector<bool> connects;   // onconnect arguments
    int disconnects = 0;
    int updatesbuilt = 0;

    void ondisconnect() override { disconnects++; }
    void readpacket(const unsigned char *end, const unsigned char *start) override
    {
        packets.emplace_back(start, end);
    }
    // Writes MSG_POSITION-like bytes: 2, then the update's number.
    void buildpacket(wirewriter &packet, bool &reliable, physbody *player) override;
    void receivemapfile(const unsigned char *data, int length) override { files.emplace_back(data, data + length); }
    void onconnect(bool remote) override { connects.push_back(remote); }
    bool mayedittoggle() override { return true; }
    void writeplayercfg(FILE *) override {}
    void sendchat(const char *) override {}
    void requestmap(const char *) override {}
};

// The recording module as "servertest": its server is testserver, its client
// is none (the test sets gamecom to testcom itself).
extern recordingserver testserver;
extern recordingcom testcom;
void registerservertestmodule();

#endif
