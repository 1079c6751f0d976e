/*
 * Takes the game's place behind the engine: engine calls leave counts and copies in testserver and
 * testcom, and the answers come from fields a test sets beforehand. Registering the module gives
 * the engine a factory whose server is the one global testserver. Nothing here clears the records,
 * so they carry over until a test resets them.
 */
#include "support/servertestmodule.h"

recordingserver testserver;
recordingcom testcom;

void *recordingserver::allocclientinfo()
{
    allocs++;
    return new int(0);
}

void recordingserver::resetclientinfo(void *)
{
    resets++;
}

// A null desc is stored as an empty string, since std::string cannot be built from null; the
// password itself is not kept.
void recordingserver::onserverstart(const char *desc, const char *masterpass)
{
    description = desc ? desc : "";
    passwordgiven = masterpass != nullptr;
}

void recordingserver::onremoteclientleft(int cn)
{
    remoteleft.push_back(cn);
}

int recordingserver::admitremoteclient(int cn, unsigned int)
{
    admitted.push_back(cn);
    return admitreason;
}

void recordingserver::onlocalclientleft(int cn)
{
    localleft.push_back(cn);
}

void recordingserver::onlocalclientjoined(int cn)
{
    localjoined.push_back(cn);
}

// Drains the packet before answering, so parseresult does not change how much is read.
bool recordingserver::parseclientpacket(int sender, wirereader &packet)
{
    parsedsenders.push_back(sender);
    while(!packet.atend()) unpackint(packet);
    return parseresult;
}

void recordingserver::writewelcome(wirewriter &packet, int cn)
{
    packint(packet, 0);
    packint(packet, cn);
    for(int i = 0; i < welcomeextra; i++) packint(packet, 1000);
}

void recordingserver::writeserverinfo(wirewriter &reply)
{
    packint(reply, 2);
    // Count of the attributes that follow, up to the map name; it must change with them.
    packint(reply, 5);
    packint(reply, 251);
    packint(reply, 0);
    packint(reply, 10);
    packint(reply, 4);
    packint(reply, 0);
    packstring("testmap", reply);
    packstring(description.c_str(), reply);
}

void recordingserver::servertick(int seconds)
{
    ticks++;
    lastseconds = seconds;
}

void recordingserver::formatserverline(char *line, const char *name, const char *, const char *, int,
                                       const growarray<int> &, int, int)
{
    copyfixed(line, name);
}

void recordingserver::acceptmapupload(int, const unsigned char *data, int length)
{
    uploads.emplace_back(data, data + length);
}

void recordingcom::buildpacket(wirewriter &packet, bool &, physbody *)
{
    // Counted first, so the first packet carries 1.
    updatesbuilt++;
    packint(packet, 2);
    packint(packet, updatesbuilt);
}

namespace
{
    struct recordingfactory : igame
    {
        igameclient *createclient() override { return nullptr; }
        igameserver *createserver() override { return &testserver; }
    };
    recordingfactory factory;
}

void registerservertestmodule()
{
    addgamemodule("servertest", &factory);
}
