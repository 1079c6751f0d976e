// The fps server's pace of relayed shots: a client's shots pass at the rate
// its guns fire, with room for network jitter and for the cleared wait of a
// death, and a flood beyond that rate is not relayed.
#include "support/fpsserverfixture.h"

#include <algorithm>
#include <random>

#include "games/fps/fpsclient.h"

typedef fpsserverfixture FpsShots;

namespace
{

// A client's shot fired at the sender's time `fired`, arriving at `arrives`.
struct firing
{
    int gun;
    unsigned int fired, arrives;
};

// An honest client's shots: each gun fired as soon as the previous gun's
// delay allows (or later by a frame's worth), delivered in order with a
// latency between 30 ms and 30 ms + jitter, starting near the clock's wrap.
std::vector<firing> honestrun(const std::vector<int> &guns, int jitter, unsigned int start, unsigned int seed)
{
    std::mt19937 random(seed);
    std::vector<firing> run;
    unsigned int at = start, arrived = start;
    for(int gun : guns)
    {
        unsigned int latency = 30 + random() % unsigned(jitter + 1);
        // reliable delivery keeps the order: a shot never overtakes the last
        arrived = std::max(arrived - start, at + latency - start) + start;
        run.push_back({gun, at, arrived});
        at += unsigned(guntable[gun].attackdelay) + random() % 17;
    }
    return run;
}

int taken(shotpace &pace, const std::vector<firing> &run)
{
    int n = 0;
    for(const firing &f : run) n += pace.take(f.arrives, f.gun);
    return n;
}

} // namespace

TEST(ShotPace, HonestShotsPassWithJitter)
{
    std::vector<int> chaingun(300, GUN_CHAINGUN), mixed;
    for(int k = 0; k < 60; k++)
    {
        int order[] = {GUN_RIFLE, GUN_CHAINGUN, GUN_CHAINGUN, GUN_SHOTGUN, GUN_FIST, GUN_PISTOL, GUN_ROCKET};
        mixed.push_back(order[k % 7]);
    }
    struct
    {
        const char *what;
        const std::vector<int> &guns;
        int jitter;
        unsigned int start;
    } cases[] = {
        {"chaingun, steady", chaingun, 0, 5000},
        {"chaingun, jitter", chaingun, shotjitterms, 5000},
        {"mixed guns, jitter", mixed, shotjitterms, 5000},
        {"across the clock's wrap", mixed, shotjitterms, 0xFFFFF000u},
    };
    for(auto &c : cases)
    {
        for(unsigned int seed = 1; seed <= 20; seed++)
        {
            shotpace pace;
            std::vector<firing> run = honestrun(c.guns, c.jitter, c.start, seed);
            EXPECT_EQ(int(run.size()), taken(pace, run)) << c.what << ", seed " << seed;
        }
    }
}

TEST(ShotPace, FloodsAreHeldToTheGunsRate)
{
    shotpace pace;
    unsigned int now = 100000;
    int first = 0;
    for(int k = 0; k < 1000; k++) first += pace.take(now, GUN_CHAINGUN);
    // the first shot and the jitter allowance's worth, nothing more
    EXPECT_EQ(1 + shotjitterms / 100, first);
    // then one shot per attack delay, however many come
    int later = 0;
    for(int ms = 1; ms <= 10000; ms++)
        for(int k = 0; k < 3; k++) later += pace.take(now + unsigned(ms), GUN_CHAINGUN);
    EXPECT_EQ(100, later);
    // claiming a faster gun gains nothing: the fist waits 250 ms
    shotpace fist;
    int fists = 0;
    for(int ms = 0; ms < 10000; ms += 10) fists += fist.take(now + unsigned(ms), GUN_FIST);
    // the burst at 0, then one every 250 ms up to 9999
    EXPECT_EQ(1 + shotjitterms / 250 + 9999 / 250, fists);
    for(int gun : {-1, int(NUMGUNS), 1 << 30}) EXPECT_FALSE(shotpace().take(now, gun)) << gun;
}

TEST(ShotPace, DeathClearsTheWaitOncePerLongestDelay)
{
    // two rifle shots that use up the allowance, a death, a respawn and a
    // shot at once: the death cleared the last shot's wait
    shotpace pace;
    unsigned int now = 50000;
    ASSERT_TRUE(pace.take(now, GUN_RIFLE));
    ASSERT_TRUE(pace.take(now + 1, GUN_RIFLE));
    EXPECT_FALSE(pace.take(now + 2, GUN_RIFLE));
    pace.died(now + 10);
    EXPECT_TRUE(pace.take(now + 20, GUN_RIFLE));
    EXPECT_FALSE(pace.take(now + 30, GUN_RIFLE));
    // a second reported death within the longest delay clears nothing
    pace.died(now + 40);
    EXPECT_FALSE(pace.take(now + 50, GUN_RIFLE));
    // after it, the next death does
    pace.died(now + 10 + longestattackdelay);
    EXPECT_TRUE(pace.take(now + 20 + longestattackdelay, GUN_RIFLE));
    // a reported death does not hold back a client that has not fired
    shotpace idle;
    idle.died(now);
    EXPECT_TRUE(idle.take(now, GUN_RIFLE));
}

// End to end on loopback: an honest client's shots all reach the others; a
// flooding client's beyond its gun's rate do not, and its other packets
// still do.
TEST_F(FpsShots, OnlyShotsAtTheGunsPaceAreRelayed)
{
    player *honest = join();
    player *flooder = join();
    player *watcher = join();
    ASSERT_TRUE(honest && flooder && watcher);
    auto shot = [](int gun, int k) { return wire().i(MSG_SHOT).i(gun).i(k).i(0).i(0).i(160).i(0).i(0); };
    auto countshots = [&](int gun, int n) {
        int got = 0;
        for(int k = 0; k < n; k++) got += watcher->got(shot(gun, k), 0);
        return got;
    };

    // 16 chaingun shots at the gun's pace, sent late by up to 150 ms
    std::mt19937 random(7);
    long long start = fixturems();
    for(int k = 0; k < 16; k++)
    {
        long long due = start + k * guntable[GUN_CHAINGUN].attackdelay + random() % 150;
        while(fixturems() < due) honest->pump(1);
        honest->send(CHANNEL_GAME, shot(GUN_CHAINGUN, k));
    }
    watcher->pump(300);
    EXPECT_EQ(16, countshots(GUN_CHAINGUN, 16));

    // 400 packets of rifle shots at once, then a chat line
    watcher->pending.clear();
    start = fixturems();
    for(int k = 0; k < 400; k++) flooder->send(CHANNEL_GAME, shot(GUN_RIFLE, k));
    bytes chat = wire().i(MSG_CHAT).s("still here");
    flooder->send(CHANNEL_GAME, chat);
    EXPECT_TRUE(watcher->got(chat, 3000));
    watcher->pump(200);
    int relayed = countshots(GUN_RIFLE, 400);
    // the first shot and the allowance, and one more at most if the sends
    // took a delay's time
    EXPECT_GE(relayed, 1 + shotjitterms / 1500);
    EXPECT_LE(relayed, 2 + shotjitterms / 1500 + int((fixturems() - start) / 1500));
    EXPECT_FALSE(flooder->disconnected);
}
