// Particle spawning and the update, without GL, with a seeded generator.
#include "engine/render/render.h"
#include "console.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

std::vector<fxparticle *> listof(int type)
{
    std::vector<fxparticle *> v;
    for(fxparticle *p = particlelist(type); p; p = p->next) v.push_back(p);
    return v;
}

float length(const vec3 &v)
{
    return sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
}

struct Particles : ::testing::Test
{
    physbody camera = {};
    physbody *savedcamera = nullptr;
    void SetUp() override
    {
        loadparticletextures();   // empties the lists; GL is not ready, so no texture loads
        savedcamera = viewcamera;
        viewcamera = &camera;
        enginemillis = 1000;
        frametime = 0;
        seedrandom(1234);
        maxparticledistance = 512;
    }
    void TearDown() override
    {
        drawparticles(1 << 30);   // everything expires and goes back to the pool
        viewcamera = savedcamera;
    }
};

TEST_F(Particles, SpraysStayInTheirSphereWithFadesFromTheDraws)
{
    struct
    {
        int type;
        float radius;
    } cases[] = {{5, 50}, {1, 150}, {3, 150}};
    for(auto &c : cases)
    {
        sprayparticles(c.type, 200, 10, vec3{1, 2, 3});
        std::vector<fxparticle *> v = listof(c.type);
        ASSERT_EQ(v.size(), 200u) << c.type;
        float longest = 0;
        for(fxparticle *p : v)
        {
            EXPECT_LE(length(p->velocity), c.radius) << c.type;
            EXPECT_GE(p->fade, 1);
            EXPECT_LE(p->fade, 30);
            EXPECT_EQ(p->origin.x, 1);
            EXPECT_EQ(p->created, 1000);
            longest = std::max(longest, length(p->velocity));
        }
        // the draws fill the sphere rather than a small part of it
        EXPECT_GT(longest, c.radius * 0.8f) << c.type;
    }
}

TEST_F(Particles, SprayDrawsInTheGivenOrder)
{
    // the same seed gives the same first particle, drawn as x, y, z, then fade
    seedrandom(99);
    int r = 150, x, y, z;
    do
    {
        x = randombelow(2 * r) - r;
        y = randombelow(2 * r) - r;
        z = randombelow(2 * r) - r;
    } while(x * x + y * y + z * z > r * r);
    int fade = randombelow(30) + 1;
    seedrandom(99);
    sprayparticles(0, 1, 10, vec3{0, 0, 0});
    fxparticle *p = particlelist(0);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->velocity.x, x);
    EXPECT_EQ(p->velocity.y, y);
    EXPECT_EQ(p->velocity.z, z);
    EXPECT_EQ(p->fade, fade);
}

TEST_F(Particles, SpraysBeyondTheDistanceAreNotMade)
{
    sprayparticles(0, 5, 10, vec3{513, 0, 0});
    EXPECT_TRUE(listof(0).empty());
    sprayparticles(0, 5, 10, vec3{512, 0, 0});
    EXPECT_EQ(listof(0).size(), 5u);
}

TEST_F(Particles, StreakMakesTwoPerUnitEndingAtTheTarget)
{
    streakparticles(6, 20, vec3{0, 0, 0}, vec3{10, 0, 0});
    std::vector<fxparticle *> v = listof(6);
    ASSERT_EQ(v.size(), 20u);
    // newest first: the last one made sits on the end point
    EXPECT_FLOAT_EQ(v.front()->origin.x, 10);
    EXPECT_FLOAT_EQ(v.back()->origin.x, 0.5f);
    for(fxparticle *p : v)
    {
        EXPECT_GE(p->fade, 20);
        EXPECT_LT(p->fade, 40);
        EXPECT_LE(fabsf(p->velocity.x), 5);
    }
    // no length, no particles (and no division by 0)
    streakparticles(7, 20, vec3{1, 1, 1}, vec3{1, 1, 1});
    EXPECT_TRUE(listof(7).empty());
    // a relayed shot between far or broken points: bounded, or nothing
    streakparticles(8, 20, vec3{0, 0, 0}, vec3{1e30f, 0, 0});
    EXPECT_EQ(listof(8).size(), size_t(2 * maxparticledistance));
    viewcamera = nullptr;
    streakparticles(9, 20, vec3{0, 0, 0}, vec3{1e30f, 0, 0});
    EXPECT_EQ(listof(9).size(), size_t(2 * maxstreaklength));
    viewcamera = &camera;
    streakparticles(12, 20, vec3{0, 0, 0}, vec3{NAN, 0, 0});
    EXPECT_TRUE(listof(12).empty());
}

// Like sprays, streaks get no particles farther than maxparticledistance from
// the camera; the ones they get keep their places along the streak.
TEST_F(Particles, StreaksAreCutAtTheDistance)
{
    camera.position = vec3{100, 0, 0};
    maxparticledistance = 256;
    struct
    {
        const char *what;
        vec3 from, to;
        size_t count;
        float firstx;   // the oldest particle's x
    } cases[] = {
        {"through the camera", {-400, 0, 0}, {600, 0, 0}, 1025, -156},
        {"starting beyond, ending inside", {-400, 0, 0}, {100, 0, 0}, 513, -156},
        {"starting inside", {100, 0, 0}, {1100, 0, 0}, 512, 100.5f},
        {"passing beside", {-400, 257, 0}, {600, 257, 0}, 0, 0},
        {"wholly beyond", {400, 0, 0}, {600, 0, 0}, 0, 0},
    };
    for(auto &c : cases)
    {
        streakparticles(1, 20, c.from, c.to);
        std::vector<fxparticle *> v = listof(1);
        EXPECT_EQ(v.size(), c.count) << c.what;
        for(fxparticle *p : v)
        {
            vec3 d = {p->origin.x - 100, p->origin.y, p->origin.z};
            EXPECT_LE(length(d), 256.001f) << c.what;
        }
        if(!v.empty())
        {
            EXPECT_FLOAT_EQ(v.back()->origin.x, c.firstx) << c.what;
        }
        drawparticles(1 << 30);
    }
}

TEST_F(Particles, FadesAreAtLeastOneAndAlphaNeverDividesByZero)
{
    addparticle(vec3{0, 0, 0}, vec3{0, 0, 0}, 0, 4);
    addparticle(vec3{0, 0, 0}, vec3{0, 0, 0}, -50, 4);
    for(fxparticle *p : listof(4)) EXPECT_EQ(p->fade, 1);
    struct
    {
        int fade, age, alpha;
    } cases[] = {{100, 0, 255}, {100, 100, 127}, {1, 254, 1}, {1, 0, 255}, {1, -5, 255}};
    for(auto &c : cases) EXPECT_EQ(particlealpha(c.fade, c.age), c.alpha) << c.fade << " " << c.age;
}

TEST_F(Particles, UpdateMovesByVelocityAndGravityAndRemovesTheDead)
{
    // type 10 (gravity 0) never moves; type 1 moves by its velocity per 5000 ms
    addparticle(vec3{0, 0, 0}, vec3{100, 0, 0}, 10000, 10);
    addparticle(vec3{0, 0, 0}, vec3{100, 0, 0}, 10000, 1);
    addparticle(vec3{0, 0, 0}, vec3{0, 0, 0}, 1, 1);   // fade 1: drawn once, removed in the same call
    EXPECT_EQ(listof(1).size(), 2u);
    drawparticles(5000);
    EXPECT_EQ(particlelist(10)->origin.x, 0);
    std::vector<fxparticle *> v = listof(1);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_FLOAT_EQ(v[0]->origin.x, 100);
    EXPECT_EQ(v[0]->fade, 5000);
    // gravity pulls by frametime * (age / 3) / (g * 2500): negative gravity lifts
    enginemillis = 1000 + 3000;
    frametime = 50;
    fxparticle rising = {};
    rising.type = 8;
    rising.fade = 100;
    rising.created = 1000;
    EXPECT_TRUE(advanceparticle(rising, 0));
    EXPECT_FLOAT_EQ(rising.origin.z, 50.0f * 1000 / 20000);
    EXPECT_FALSE(advanceparticle(rising, 100));
}

TEST_F(Particles, WaterPassesDoNotAdvance)
{
    addparticle(vec3{0, 0, 0}, vec3{100, 0, 0}, 10, 1);
    waterpassactive = true;
    drawparticles(5000);
    waterpassactive = false;
    ASSERT_TRUE(particlelist(1));
    EXPECT_EQ(particlelist(1)->fade, 10);
    EXPECT_EQ(particlelist(1)->origin.x, 0);
}

TEST_F(Particles, RemovalKeepsEveryOtherParticleOfTheList)
{
    // dying particles at the head, in the middle and at the end of the list
    int fades[] = {1, 50, 1, 1, 50, 1};
    for(int f : fades) addparticle(vec3{float(f), 0, 0}, vec3{0, 0, 0}, f, 12);
    drawparticles(10);
    std::vector<fxparticle *> v = listof(12);
    ASSERT_EQ(v.size(), 2u);
    for(fxparticle *p : v) EXPECT_EQ(p->fade, 40);
}

TEST_F(Particles, PoolGrowsInBlocksAndReusesFreedParticles)
{
    drawparticles(1 << 30);
    int before = particlepoolsize();
    int room = before;   // every particle is free now
    for(int i = 0; i < room + 1; i++) addparticle(vec3{0, 0, 0}, vec3{0, 0, 0}, 5, 0);
    EXPECT_EQ(particlepoolsize(), before + particleblock);
    drawparticles(10);
    for(int i = 0; i < room + 1; i++) addparticle(vec3{0, 0, 0}, vec3{0, 0, 0}, 5, 0);
    EXPECT_EQ(particlepoolsize(), before + particleblock);
    // slots are unique
    std::vector<fxparticle *> v = listof(0);
    std::vector<bool> seen(particlepoolsize());
    for(fxparticle *p : v)
    {
        ASSERT_LT(p->slot, particlepoolsize());
        EXPECT_FALSE(seen[p->slot]);
        seen[p->slot] = true;
    }
}

// Shots relayed from peers make particles at whatever rate they come: the
// pool stops at maxparticles, where the oldest particles give way, and the
// lists and the count stay whole.
TEST_F(Particles, PoolIsCappedAndTheOldestGiveWay)
{
    char label[] = "@evicted";
    addtextparticle(vec3{0, 0, 0}, label, 13, 1 << 20);
    int made = maxparticles + 3 * particleblock;
    for(int i = 0; i < made; i++)
    {
        enginemillis = 2000 + i;
        addparticle(vec3{float(i), 0, 0}, vec3{0, 0, 0}, 1 << 20, i % particletypes);
    }
    EXPECT_LE(particlepoolsize(), int(maxparticles));
    EXPECT_EQ(particlecount(), int(maxparticles));
    size_t listed = 0;
    int oldest = 1 << 30;
    for(int t = 0; t < particletypes; t++)
    {
        std::vector<fxparticle *> v = listof(t);
        listed += v.size();
        for(size_t k = 1; k < v.size(); k++) EXPECT_GT(v[k - 1]->created, v[k]->created) << t;
        for(fxparticle *p : v) oldest = std::min(oldest, p->created);
    }
    EXPECT_EQ(listed, size_t(maxparticles));
    // exactly the newest maxparticles are left; the label went first and its
    // copy with it (the leak checker sees it)
    EXPECT_EQ(oldest, 2000 + made - int(maxparticles));
    for(fxparticle *p : listof(13)) EXPECT_FALSE(p->text);
    // dying particles leave the count, and reloading the textures gives the
    // rest back to the pool
    enginemillis += 10;
    for(int i = 0; i < 10; i++) addparticle(vec3{0, 0, 0}, vec3{0, 0, 0}, 1, 0);
    drawparticles(5);
    EXPECT_EQ(particlecount(), int(maxparticles) - 10);
    loadparticletextures();
    EXPECT_EQ(particlecount(), 0);
    for(int t = 0; t < particletypes; t++) EXPECT_FALSE(particlelist(t)) << t;
    for(int i = 0; i < made; i++) addparticle(vec3{0, 0, 0}, vec3{0, 0, 0}, 5, 0);
    EXPECT_EQ(particlecount(), int(maxparticles));
    EXPECT_LE(particlepoolsize(), int(maxparticles));
}

TEST_F(Particles, TextsWithAnAtSignAreCopied)
{
    char label[] = "@light: 5";
    char name[] = "shotgun";
    addtextparticle(vec3{0, 0, 0}, label, 13, 1);
    addtextparticle(vec3{0, 0, 0}, name, 8, 1);
    fxparticle *copied = particlelist(13), *referenced = particlelist(8);
    ASSERT_TRUE(copied && referenced);
    EXPECT_NE(copied->text, label);
    EXPECT_STREQ(copied->text, "@light: 5");
    EXPECT_EQ(referenced->text, name);
    EXPECT_EQ(copied->velocity.z, 1);
    // the owned copy goes with its particle (the leak checker sees the rest)
    drawparticles(1);
    EXPECT_FALSE(particlelist(13));
    addtextparticle(vec3{0, 0, 0}, label, 13, 100);
    loadparticletextures();
    EXPECT_FALSE(particlelist(13));
}

} // namespace
