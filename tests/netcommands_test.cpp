// The fps client's network commands and the map transfer of cooperative
// editing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "support/fpsclientrig.h"
#include "support/scratchfolder.h"
#include "support/worldfixture.h"

#include "shared/command.h"
#include "games/fps/protocol.h"

// A client connected to a remote server under number 1. Number 1 therefore means oneself in the
// commands below, and the remote flag is what lets the master commands queue messages.
struct NetCommands : fpsclienttest
{
    void SetUp() override
    {
        fpsclienttest::SetUp();
        client->cc.onconnect(true);
        client->cc.clientnum = 1;
    }
    // Runs one console line and returns what it printed. Messages for the server don't appear in
    // this text; the tests fetch them with takemessages or takemessagetypes.
    std::string run(const std::string &line)
    {
        return output([&] { runscript(line.c_str()); });
    }
};

TEST_F(NetCommands, NameAndTeamAreCleanedAndResent)
{
    // Set before each command, so that a flag found false afterwards shows that the command asked
    // for the client info to be sent again.
    client->cc.clientinfosent = true;
    // A colour code goes together with its digit, as \f3 does here, but after \f9 only the control
    // character is dropped and the 9 stays: Bob9X.
    run("name \"\f3Bob\f9X\"");
    EXPECT_STREQ(me().name, "Bob9X");
    EXPECT_FALSE(client->cc.clientinfosent);
    // Twenty letters are cut to the 15 a name may hold. The team below keeps four characters,
    // counted after the colour code is gone: bluest becomes blue.
    run("name abcdefghijklmnopqrst");
    EXPECT_STREQ(me().name, "abcdefghijklmno");
    client->cc.clientinfosent = true;
    run("team \"\f1bluest\"");
    EXPECT_STREQ(me().team, "blue");
    EXPECT_FALSE(client->cc.clientinfosent);
    client->cc.clientinfosent = true;
    // An empty name is ignored: the old one stays and nothing is marked for resending.
    run("name \"\"");
    EXPECT_STREQ(me().name, "abcdefghijklmno");
    EXPECT_TRUE(client->cc.clientinfosent);
}

TEST_F(NetCommands, SayAndMapQueueChatAndVote)
{
    copyfixed(me().name, "Ann");
    // The script parser splits the line into words and say joins them with single spaces, so the
    // three spaces shrink to one. The speaker's own line is printed at once.
    EXPECT_EQ(run("say hello   there"), "Ann:\f0 hello there\n");
    EXPECT_EQ(takemessagetypes(), std::vector<int>{MSG_CHAT});
    run("map dm/arena");
    EXPECT_STREQ(client->cc.mapvote, "dm/arena");
}

TEST_F(NetCommands, MasterCommandsQueueTheirMessagesOnlyWhenRemote)
{
    // Client 3 must exist before the commands can find it by number or by name.
    client->playerbyclientnum(3);
    copyfixed(client->players[3]->name, "Cat");
    // Each inner list is one message: its type, its numbers, then a string as characters ended by
    // 0. A lone 0 or 1 for setmaster is a flag with an empty password, while 12 is a password sent
    // after flag 1. Spectator without a client number means oneself. Unknown clients, an empty
    // password, and kick or setteam on oneself queue nothing.
    struct
    {
        const char *line;
        std::vector<std::vector<int>> messages;
    } cases[] = {
        {"setmaster 1", {{MSG_SETMASTER, 1, 0}}},
        {"setmaster 0", {{MSG_SETMASTER, 0, 0}}},
        {"setmaster 12", {{MSG_SETMASTER, 1, '1', '2', 0}}},
        {"setmaster pw", {{MSG_SETMASTER, 1, 'p', 'w', 0}}},
        {"setmaster \"\"", {}},
        {"kick 3", {{MSG_KICK, 3}}},
        {"kick Cat", {{MSG_KICK, 3}}},
        {"kick Nobody", {}},
        {"kick 1", {}},          // not oneself
        {"kick 7", {}},
        {"spectator 1", {{MSG_SPECTATOR, 1, 1}}},
        {"spectator 0 3", {{MSG_SPECTATOR, 3, 0}}},
        {"spectator 1 9", {}},
        {"mastermode 2", {{MSG_MASTERMODE, 2}}},
        {"setteam 3 red", {{MSG_SETTEAM, 3, 'r', 'e', 'd', 0}}},
        {"setteam 1 red", {}},
    };
    for(auto &c : cases)
    {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run(c.line), "");   // a password is never printed
        // Taking the messages also empties the queue, so each case is compared with its own
        // messages alone.
        EXPECT_EQ(takemessages(), c.messages);
    }
    // Connected again but not as remote: the commands that queued messages above must now queue
    // none.
    client->cc.onconnect(false);
    for(const char *line : {"setmaster 1", "kick 3", "spectator 1", "mastermode 2", "setteam 3 red"})
    {
        run(line);
        EXPECT_TRUE(takemessages().empty()) << line;
    }
}

TEST_F(NetCommands, PlayerLookupFindsNamesWithinTheTable)
{
    for(int cn = 0; cn < 8; cn++) client->playerbyclientnum(cn);
    // Client 5 bears the name 7 while a client numbered 7 exists. The number wins, so kick 7 must
    // not reach client 5.
    copyfixed(client->players[5]->name, "7");
    copyfixed(client->players[6]->name, "Dee");
    run("kick 7");
    EXPECT_EQ(takemessages(), (std::vector<std::vector<int>>{{MSG_KICK, 7}}));
    run("kick Dee");
    EXPECT_EQ(takemessages(), (std::vector<std::vector<int>>{{MSG_KICK, 6}}));
}

TEST_F(NetCommands, TransferCommandsWorkOnlyInCoopedit)
{
    client->gamemode = 0;
    EXPECT_EQ(run("getmap"), "\"getmap\" only works in coopedit mode\n");
    EXPECT_EQ(run("sendmap"), "\"sendmap\" only works in coopedit mode\n");
    // Mode 1 is coopedit here; with mode 0 both commands above were refused.
    client->gamemode = 1;
    EXPECT_EQ(run("getmap"), "getting map...\n");
    EXPECT_EQ(takemessagetypes(), std::vector<int>{MSG_GETMAP});
    // A spectator may not send the map even in coopedit when the master is someone else:
    // currentmaster is 2, the client's own number is 1. The refusal reuses the mode message.
    client->cc.spectator = true;
    client->cc.currentmaster = 2;
    EXPECT_EQ(run("sendmap"), "\"sendmap\" only works in coopedit mode\n");
}

// Adds a folder for map files and starts in coopedit, since transfers are refused in other modes.
struct MapTransfer : NetCommands
{
    std::unique_ptr<scratchfolder> folder;
    void SetUp() override
    {
        NetCommands::SetUp();
        folder.reset(new scratchfolder());
        mkdir("packages/base", 0755);
        client->gamemode = 1;
    }
    void TearDown() override
    {
        folder.reset();
        NetCommands::TearDown();
    }
    // Tells whether a transfer left anything behind. ls reports errors on stderr, which is not
    // read here, so only names found in the folder make the listing non-empty.
    static bool nofiles()
    {
        std::string listing;
        FILE *p = popen("ls packages/base", "r");
        char buffer[256];
        while(p && fgets(buffer, sizeof(buffer), p)) listing += buffer;
        if(p) pclose(p);
        return listing.empty();
    }
    // Binary mode keeps the bytes exact. A file that can't be opened gives an empty string, so
    // callers assert that the result is not empty before using it.
    static std::string readall(const char *path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(MapTransfer, ALargeMapIsNotSentAndItsFileIsRemoved)
{
    // entities of random values hardly compress: well above 1 MiB
    for(int i = 0; i < 60000; i++)
    {
        worldentity *e = client->ents.allocentity();
        e->type = ENT_LIGHT;
        // Dividing by 977 spreads the randomness into the low bits of the float as well, which
        // leaves little for compression to gain.
        e->x = float(nextrandom() % 1000000) / 977;
        e->y = float(nextrandom() % 1000000) / 977;
        e->z = float(nextrandom() % 1000000) / 977;
        e->attr1 = short(nextrandom());
        e->attr2 = short(nextrandom());
        e->attr3 = short(nextrandom());
        e->attr4 = short(nextrandom());
        e->attr5 = short(nextrandom());
        client->ents.ents.add(e);
    }
    std::string out = run("sendmap");
    EXPECT_EQ(out.find("sending map...\n"), 0u);
    EXPECT_NE(out.find("map is too large\n"), std::string::npos);
    // A refused map must leave neither a file in the folder nor a message in the queue.
    EXPECT_TRUE(nofiles());
    EXPECT_TRUE(takemessagetypes().empty());
}

// A map small on disk that every receiver's checking read would refuse (a
// checkerboard of small leaves: more nodes than a peer's map may have) is
// not sent either.
TEST_F(MapTransfer, AMapPeersWouldRefuseIsNotSent)
{
    newworld(1024, emptyedges);
    memcpy(worldheader.magic, "OCTA", 4);
    worldheader.version = mapversion19;
    worldheader.headersize = mapheadersize;
    // Neighbours across a face differ, so no eight leaves can merge into one larger node. The
    // lower half alone has 128 * 128 * 64 = 1,048,576 leaves of size 8, half of them solid.
    for(int x = 0; x < 1024; x += 8)
        for(int y = 0; y < 1024; y += 8)
            for(int z = 0; z < 512; z += 8)
                if((x + y + z) / 8 % 2) setedges(findnode(x, y, z, 8), solidedges);
    std::string out = run("sendmap");
    EXPECT_EQ(out.find("sending map...\n"), 0u);
    EXPECT_NE(out.find("\f3map not sent: map is too large\n"), std::string::npos) << out;
    EXPECT_TRUE(nofiles());
    EXPECT_TRUE(takemessagetypes().empty());
}

TEST_F(MapTransfer, AReceivedMapIsCheckedBeforeItLoads)
{
    addentity(ENT_LIGHT, 100, 100, 100, 64);
    memcpy(worldheader.magic, "OCTA", 4);
    worldheader.version = mapversion19;
    worldheader.headersize = mapheadersize;
    ASSERT_TRUE(writemapfile("shared", true));
    std::string good = readall("packages/base/shared.ogz");
    // The good map now lives only in memory, so a file found later must come from receivemapfile.
    remove("packages/base/shared.ogz");
    ASSERT_FALSE(good.empty());
    // The world now holds two shells while the saved map holds one light. A count of 2 therefore
    // means untouched, and a single light means loaded.
    client->ents.ents.deletecontents();
    addentity(ENT_SHELLS, 1, 2, 3);
    addentity(ENT_SHELLS, 1, 2, 3);

    // a broken map, or one whose transfer stopped half way, leaves the world
    // as it was; also (a fuzzer's find, kept as its seed) a whole map followed
    // by a second gzip member cut short, which zlib's file reader ended
    // without an error, so that the check on file passed it and it loaded
    std::string cutmember = readall((std::string(sourcetree()) + "/fuzz/corpus/receivemap_fuzz/cut_second_member").c_str());
    ASSERT_FALSE(cutmember.empty());
    for(const std::string &bytes :
        {std::string("not a map at all"), std::string(), good.substr(0, good.size() / 2), cutmember})
    {
        std::string out;
        out = output([&] {
            client->cc.receivemapfile(reinterpret_cast<const unsigned char *>(bytes.data()), int(bytes.size()));
        });
        EXPECT_EQ(out.find("received map\n\f3received map not loaded: "), 0u) << out;
        EXPECT_EQ(client->ents.ents.length(), 2);
        EXPECT_TRUE(nofiles());
    }

    client->gamemode = 0;   // outside coopedit nothing happens
    output([&] { client->cc.receivemapfile(reinterpret_cast<const unsigned char *>(good.data()), int(good.size())); });
    EXPECT_EQ(client->ents.ents.length(), 2);

    client->gamemode = 1;
    // The received map is read from getmap_0.ogz, not from a file named after the current map, and
    // that file is gone once it has loaded.
    copyfixed(client->mapname, "mine");
    std::string out = output([&] {
        client->cc.receivemapfile(reinterpret_cast<const unsigned char *>(good.data()), int(good.size()));
    });
    EXPECT_EQ(out.find("received map\nread map packages/base/getmap_0.ogz"), 0u) << out;
    ASSERT_EQ(client->ents.ents.length(), 1);
    EXPECT_EQ(client->ents.ents[0]->type, ENT_LIGHT);
    EXPECT_EQ(client->ents.ents[0]->attr1, 64);
    EXPECT_TRUE(nofiles());
}
