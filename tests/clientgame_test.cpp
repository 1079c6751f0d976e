// Whole games of our own fps clients against the real dedicated server over
// ENet on loopback: each client is its own engine process
// (build/bin/fpsclientdriver), driven by lines on its input. Two and eight
// players join, see each other and chat, fight until a frag is counted by the
// server and every client, vote for another map; in cooperative editing one
// client's edits reach the other's world byte for byte, and a map moves
// through the server with sendmap and getmap. Each test has its own server
// address in 127.0.9.x.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support/clientdriver.h"
#include "support/enetclient.h"
#include "support/mapfixture.h"
#include "support/scratchfolder.h"

namespace
{
struct ClientGame : ::testing::Test
{
    std::unique_ptr<scratchfolder> folder;
    // the server outlives the drivers: they are stopped first
    testserverprocess server;
    std::vector<std::unique_ptr<clientdriver>> players;
    std::vector<std::string> names;
    std::string address;

    void SetUp() override
    {
        if(clientdriver::programpath().empty()) GTEST_SKIP() << "fpsclientdriver not built";
        folder.reset(new scratchfolder());
        mkdir("packages/base", 0755);
        // the two maps of the games, made and saved by our own client
        clientdriver maker;
        ASSERT_TRUE(maker.start(""));
        maker.send(".newmap 10");
        maker.send(".save e2ea");
        maker.send(".newmap 11");
        maker.send(".save e2eb");
        ASSERT_TRUE(maker.waitfor("wrote map file packages/base/e2eb.ogz")) << maker.output();
        maker.stop();
    }

    void TearDown() override
    {
        // a client that crashed, or that a sanitizer stopped, fails the game
        for(size_t i = 0; i < players.size(); i++)
        {
            int status = players[i]->stop();
            EXPECT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << (i < names.size() ? names[i] : "a player") << " ended with status " << status << ":\n"
                << players[i]->output();
        }
        players.clear();
        server.stop(SIGTERM);
        folder.reset();
    }

    void startserver(const std::string &ip, int clients = 4)
    {
        address = ip;
        ASSERT_TRUE(server.start({"-i" + ip, "-m", "-c" + std::to_string(clients)}));
        ASSERT_TRUE(server.waitforoutput("dedicated server started, waiting for clients...")) << server.output();
    }

    // Each named player starts on map e2ea with the mode for the next map,
    // connects in turn, and is placed on the floor in a row along x.
    void join(const std::vector<std::string> &who, int mode)
    {
        for(const std::string &name : who)
        {
            players.emplace_back(new clientdriver());
            clientdriver &p = *players.back();
            ASSERT_TRUE(p.start("e2ea")) << p.output();
            names.push_back(name);
            p.send("name " + name);
            p.send("mode " + std::to_string(mode));
            size_t from = p.mark();
            p.send("connect " + address);
            ASSERT_TRUE(p.waitfor("read map packages/base/e2ea.ogz", from)) << p.output();
        }
        for(size_t i = 0; i < players.size(); i++)
        {
            // everybody has heard of everybody else
            for(size_t k = 0; k < players.size(); k++)
            {
                if(k == i) continue;
                ASSERT_TRUE(players[i]->waitfor("connected: " + names[k] + "\n")) << players[i]->output();
            }
            players[i]->send(".place " + std::to_string(300 + 40 * i) + " 500 527 0");
        }
    }

    clientdriver &player(const std::string &name)
    {
        for(size_t i = 0; i < names.size(); i++)
            if(names[i] == name) return *players[i];
        return *players[0];
    }

    int clientnum(const std::string &name)
    {
        return std::stoi(player(name).report().me["cn"]);
    }

    // Waits until every client reports every other at its place.
    void expectpositions()
    {
        for(size_t i = 0; i < players.size(); i++)
        {
            bool all = false;
            driverreport r;
            for(int tries = 0; tries < 100 && !all; tries++)
            {
                r = players[i]->report();
                all = true;
                for(size_t k = 0; k < players.size() && all; k++)
                {
                    if(k == i) continue;
                    const reportline *seen = r.player(names[k]);
                    float x, y, z;
                    all = seen && reportposition(*seen, x, y, z) && fabsf(x - (300 + 40 * k)) < 1 &&
                          fabsf(y - 500) < 1 && z > 512 && z < 540;
                }
                if(!all) usleep(50000);
            }
            EXPECT_TRUE(all) << names[i] << " sees the others elsewhere:\n" << players[i]->output();
        }
    }

    // The chat of one player reaches every other.
    void expectchat(const std::string &speaker, const std::string &text)
    {
        std::vector<size_t> from;
        for(auto &p : players) from.push_back(p->mark());
        player(speaker).send("say " + text);
        for(size_t i = 0; i < players.size(); i++)
            EXPECT_TRUE(players[i]->waitfor(speaker + ":\f0 " + text + "\n", from[i])) << players[i]->output();
    }

    // The shooter holds its trigger aimed at the target until it has
    // fragged it; every client then counts the shooter's frag.
    void fight(const std::string &shooter, const std::string &target)
    {
        clientdriver &a = player(shooter);
        size_t from = a.mark();
        a.send(".aim " + std::to_string(clientnum(target)));
        a.send(".attack 1");
        ASSERT_TRUE(a.waitfor("you fragged " + target + "\n", from)) << a.output();
        a.send(".attack 0");
        a.send(".aim -1");
        for(size_t i = 0; i < players.size(); i++)
        {
            bool counted = false;
            for(int tries = 0; tries < 100 && !counted; tries++)
            {
                driverreport r = players[i]->report();
                const reportline *seen = names[i] == shooter ? &r.me : r.player(shooter);
                counted = seen && seen->count("frags") && seen->at("frags") == "1";
                if(!counted) usleep(50000);
            }
            EXPECT_TRUE(counted) << names[i] << " has not counted the frag:\n" << players[i]->output();
        }
        EXPECT_TRUE(player(target).waitfor("you got fragged by " + shooter + "\n")) << player(target).output();
    }

    // The server keeps the frag: the shooter leaves and comes back under its
    // name, its map start clears its own count, and the server's kept score
    // gives it back to it and to everybody else.
    void expectserverkeepsfrag(const std::string &shooter)
    {
        clientdriver &a = player(shooter);
        size_t from = a.mark();
        a.send("disconnect");
        ASSERT_TRUE(a.waitfor("disconnected", from)) << a.output();
        from = a.mark();
        a.send("connect " + address);
        ASSERT_TRUE(a.waitfor("read map packages/base/e2ea.ogz", from)) << a.output();
        bool restored = false;
        for(int tries = 0; tries < 100 && !restored; tries++)
        {
            restored = a.report().me["frags"] == "1";
            if(!restored) usleep(50000);
        }
        EXPECT_TRUE(restored) << a.output();
        for(size_t i = 0; i < players.size(); i++)
        {
            if(names[i] == shooter) continue;
            bool seen = false;
            for(int tries = 0; tries < 100 && !seen; tries++)
            {
                driverreport r = players[i]->report();
                const reportline *p = r.player(shooter);
                seen = p && p->count("frags") && p->at("frags") == "1";
                if(!seen) usleep(50000);
            }
            EXPECT_TRUE(seen) << names[i] << ":\n" << players[i]->output();
        }
    }

    // The voters ask for e2eb; once the vote passes every client runs it.
    void vote(size_t voters)
    {
        std::vector<size_t> from;
        for(auto &p : players) from.push_back(p->mark());
        for(size_t i = 0; i < voters; i++) players[i]->send("map e2eb");
        for(size_t i = 0; i < players.size(); i++)
        {
            EXPECT_TRUE(players[i]->waitfor("read map packages/base/e2eb.ogz", from[i])) << players[i]->output();
            bool there = false;
            for(int tries = 0; tries < 100 && !there; tries++)
            {
                there = players[i]->report().me["map"] == "e2eb";
                if(!there) usleep(50000);
            }
            EXPECT_TRUE(there) << names[i];
        }
    }

    // Both players save their worlds with the map writer; the two files.
    std::pair<std::vector<unsigned char>, std::vector<unsigned char>> saveboth(clientdriver &a, clientdriver &b)
    {
        size_t fa = a.mark(), fb = b.mark();
        a.send(".save copya");
        b.send(".save copyb");
        EXPECT_TRUE(a.waitfor("wrote map file packages/base/copya.ogz", fa)) << a.output();
        EXPECT_TRUE(b.waitfor("wrote map file packages/base/copyb.ogz", fb)) << b.output();
        return {filebytes("packages/base/copya.ogz"), filebytes("packages/base/copyb.ogz")};
    }
};
}

// Mode 4: one rifle hit frags.
TEST_F(ClientGame, TwoClientsSeeEachOtherChatFightAndVoteForAnotherMap)
{
    startserver("127.0.9.2");
    join({"Ann", "Bob"}, 4);
    expectpositions();
    expectchat("Ann", "hello bob");
    expectchat("Bob", "hello ann");
    fight("Ann", "Bob");
    expectserverkeepsfrag("Ann");
    vote(2);
}

TEST_F(ClientGame, EightClientsSeeEachOtherChatFightAndVoteByMajority)
{
    startserver("127.0.9.3", 8);
    join({"Ann", "Bob", "Cid", "Dee", "Eve", "Fay", "Gus", "Hal"}, 4);
    expectpositions();
    expectchat("Eve", "hello all");
    fight("Cid", "Dee");
    // five of eight: a majority
    vote(5);
}

TEST_F(ClientGame, CoopEditsAndEntityChangesReachTheOtherWorldByteForByte)
{
    startserver("127.0.9.4");
    join({"Ann", "Bob"}, 1);
    clientdriver &ann = player("Ann"), &bob = player("Bob");
    ann.send("edittoggle");
    ann.send(".place 520 500 560 0");
    // pull a 2 x 2 cell patch of the floor up, flood one cell with water,
    // flip a block of the floor, then two new entities and a changed one
    ann.send(".select 512 512 448 2 2 1 32 5");
    ann.send(".editface 1 0");
    ann.send(".select 576 512 480 1 1 1 32 5");
    ann.send(".editface -1 1");
    ann.send(".select 256 256 512 1 1 1 64 5");
    ann.send(".editmat 1");
    ann.send(".select 128 128 384 2 1 2 64 4");
    ann.send(".flip");
    // a light, and a player start that settles on the floor
    size_t from = ann.mark();
    ann.send(".newent 1 64 255 128 0 520 500 560");
    ann.send(".newent 3 90 0 0 0 600.5 420.25 560");
    ASSERT_TRUE(ann.waitfor("new entity 1\n", from)) << ann.output();
    ann.send(".selectent 0");
    ann.send("entedit light 96 10 20 30");
    // the chat follows the edits in Ann's queue: once Bob prints it, he has them all
    from = bob.mark();
    ann.send("say edits done");
    ASSERT_TRUE(bob.waitfor("Ann:\f0 edits done\n", from)) << bob.output();
    // every edit was made and taken: none refused on either side
    for(const char *refusal : {"illegal", "only allowed", "not in view"})
    {
        EXPECT_EQ(ann.output().find(refusal), std::string::npos) << ann.output();
        EXPECT_EQ(bob.output().find(refusal), std::string::npos) << bob.output();
    }

    auto files = saveboth(ann, bob);
    ASSERT_FALSE(files.first.empty());
    EXPECT_TRUE(files.first == files.second) << "the two saved worlds differ";
    // the edits did change the world the two began with
    EXPECT_FALSE(files.first == filebytes("packages/base/e2ea.ogz"));
}

TEST_F(ClientGame, SendmapAndGetmapMoveAMapThroughTheServer)
{
    startserver("127.0.9.5");
    join({"Ann", "Bob"}, 1);
    clientdriver &ann = player("Ann"), &bob = player("Bob");
    // Ann's world alone changes (her edits are not sent) until the map
    // itself travels
    ann.send("edittoggle");
    ann.send(".sendedits 0");
    // whole root cells: nothing splits (a split parent that keeps its
    // surfaces is saved with them but read back without)
    ann.send(".select 512 512 0 1 1 1 512 5");
    ann.send(".editface 1 0");
    ann.send(".select 0 0 512 1 1 1 512 5");
    ann.send(".editmat 1");
    size_t from = ann.mark();
    ann.send("sendmap");
    ASSERT_TRUE(ann.waitfor("sending map...\n", from)) << ann.output();
    // the upload is on its way: let it reach the server before Bob asks
    usleep(500000);
    from = bob.mark();
    bob.send("getmap");
    ASSERT_TRUE(bob.waitfor("received map\n", from)) << bob.output();
    ASSERT_TRUE(bob.waitfor("read map packages/base/getmap_", from)) << bob.output();
    EXPECT_EQ(bob.outputfrom(from).find("not loaded"), std::string::npos) << bob.output();

    auto files = saveboth(ann, bob);
    ASSERT_FALSE(files.first.empty());
    EXPECT_TRUE(files.first == files.second) << "the received map differs from the sent one";
    EXPECT_FALSE(files.first == filebytes("packages/base/e2ea.ogz"));
}

// Two players who never set a name greet each other once: an empty name
// must not make every description look like the first, which had each ask
// the other to describe itself again, many times a second, for ever.
TEST_F(ClientGame, TwoUnnamedClientsDescribeThemselvesToEachOtherOnce)
{
    startserver("127.0.9.6");
    join({"", ""}, 0);
    usleep(1500000);
    for(auto &p : players)
    {
        std::string out = p->output();
        int greetings = 0;
        for(size_t at = out.find("connected: \n"); at != std::string::npos; at = out.find("connected: \n", at + 1))
            greetings++;
        EXPECT_EQ(greetings, 1) << out.substr(0, 2000);
    }
}
