// The host-name lookup worker: order of service, results matched to their
// query, blocking lookups, and a hung lookup abandoned without killing its
// thread.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "engine/net/lookup.h"
#include "shared/console.h"

namespace
{

std::atomic<bool> releasehang{false};
std::atomic<int> hangsentered{0};

// "hang..." blocks until released, "ip-N" resolves to 127.0.3.N, the rest fails.
bool testresolver(const char *text, unsigned int &host)
{
    std::string t = text;
    if(t.compare(0, 4, "hang") == 0)
    {
        hangsentered++;
        while(!releasehang) SDL_Delay(5);
        host = ENET_HOST_TO_NET_32(0x7F0003FEu);
        return true;
    }
    if(t.compare(0, 3, "ip-") == 0)
    {
        host = ENET_HOST_TO_NET_32(0x7F000300u + unsigned(atoi(t.c_str() + 3)));
        return true;
    }
    return false;
}

struct taken
{
    std::string query;
    unsigned int host;
};

// Collects results until n have come or a second has passed.
std::vector<taken> takeresults(size_t n)
{
    std::vector<taken> out;
    for(int tries = 0; tries < 200 && out.size() < n; tries++)
    {
        std::string q;
        unsigned int h = 0;
        while(takelookupresult(q, h)) out.push_back({q, h});
        if(out.size() < n) SDL_Delay(5);
    }
    return out;
}

class Lookups : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sethostresolver(testresolver);
        releasehang = false;
        hangsentered = 0;
        resetlookups();
        enginemillis = 100;
    }
    void TearDown() override
    {
        releasehang = true;
        sethostresolver(nullptr);
    }
};

TEST_F(Lookups, ResolvesQueuedTextsAndHandsBackEveryResult)
{
    queuelookup("ip-2");
    queuelookup("nosuch");
    queuelookup("ip-3");
    std::vector<taken> results = takeresults(3);
    ASSERT_EQ(results.size(), 3u);
    for(const taken &t : results)
    {
        if(t.query == "ip-2") EXPECT_EQ(t.host, ENET_HOST_TO_NET_32(0x7F000302u));
        else if(t.query == "ip-3") EXPECT_EQ(t.host, ENET_HOST_TO_NET_32(0x7F000303u));
        else EXPECT_EQ(t.host, 0u) << t.query;
    }
}

TEST_F(Lookups, DottedAddressResolvesItselfWithoutANameService)
{
    sethostresolver(nullptr);
    ENetAddress address = {0, 1234};
    ASSERT_TRUE(lookuphostblocking("127.0.3.9", address));
    EXPECT_EQ(address.host, ENET_HOST_TO_NET_32(0x7F000309u));
    EXPECT_EQ(address.port, 1234);
}

TEST_F(Lookups, BlockingLookupThatFailsAnswersAtOnce)
{
    ENetAddress address = {77, 1};
    Uint32 start = SDL_GetTicks();
    EXPECT_FALSE(lookuphostblocking("nosuch", address));
    EXPECT_LT(SDL_GetTicks() - start, 1000u);
    EXPECT_EQ(address.host, 77u);
}

// A waiting lookup holds the lock from queueing its query to its first wait,
// so a result posted at once is never missed for a whole wait step.
TEST_F(Lookups, QuickResultsAreSeenWithoutAWaitStep)
{
    Uint32 start = SDL_GetTicks();
    for(int i = 0; i < 200; i++)
    {
        ENetAddress address = {0, 0};
        ASSERT_TRUE(lookuphostblocking("ip-7", address));
        EXPECT_EQ(address.host, ENET_HOST_TO_NET_32(0x7F000307u));
    }
    EXPECT_LT(SDL_GetTicks() - start, 250u);
}

// A lookup stuck in the resolver is abandoned after more than 3000 clock
// units: the worker gets a new thread that serves the next query, and the
// old thread, once it returns, posts nothing and ends by itself.
TEST_F(Lookups, HungLookupIsAbandonedNotKilled)
{
    queuelookup("hang-1");
    for(int i = 0; i < 200 && hangsentered == 0; i++) SDL_Delay(5);
    ASSERT_EQ(hangsentered, 1);
    std::string q;
    unsigned int h = 0;
    EXPECT_FALSE(takelookupresult(q, h));  // the main thread notes the start now
    enginemillis += 3000;
    EXPECT_FALSE(takelookupresult(q, h)) << "3000 units are not yet overdue";
    enginemillis += 1;
    ASSERT_TRUE(takelookupresult(q, h));
    EXPECT_EQ(q, "");
    EXPECT_EQ(h, 0u);

    queuelookup("ip-4");
    std::vector<taken> results = takeresults(1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].query, "ip-4");

    releasehang = true;
    for(int i = 0; i < 200 && pendinglookupthreads() > 0; i++) SDL_Delay(5);
    EXPECT_EQ(pendinglookupthreads(), 0);
    EXPECT_TRUE(takeresults(1).empty()) << "the abandoned lookup must not post";
}

// A waiting lookup behind a hung one gives up after its wall-clock limit and
// leaves the busy worker alone (it is not working on this call's query); its
// query stays queued and its result later goes to the list's taker.
TEST_F(Lookups, BlockingLookupBehindAHungOneGivesUp)
{
    queuelookup("hang-2");
    for(int i = 0; i < 200 && hangsentered == 0; i++) SDL_Delay(5);
    ENetAddress address = {0, 0};
    Uint32 start = SDL_GetTicks();
    EXPECT_FALSE(lookuphostblocking("ip-8", address));
    Uint32 took = SDL_GetTicks() - start;
    EXPECT_GE(took, 3000u);
    EXPECT_LT(took, 4000u);
    EXPECT_EQ(address.host, 0u);
    EXPECT_EQ(pendinglookupthreads(), 0) << "the worker was not replaced";

    releasehang = true;
    std::vector<taken> results = takeresults(2);
    ASSERT_EQ(results.size(), 2u);
    std::vector<std::string> queries = {results[0].query, results[1].query};
    std::sort(queries.begin(), queries.end());
    EXPECT_EQ(queries, (std::vector<std::string>{"hang-2", "ip-8"}));
}

TEST_F(Lookups, ResetDropsQueuedAndFinishedLookups)
{
    queuelookup("ip-5");
    takeresults(0);
    SDL_Delay(50);
    resetlookups();
    std::string q;
    unsigned int h;
    EXPECT_FALSE(takelookupresult(q, h));
}

}
