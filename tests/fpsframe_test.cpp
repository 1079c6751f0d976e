// The frame update: its order and its rules for quad damage, arena rounds,
// remote players' silence and the local player's shooting.
#include <gtest/gtest.h>

#include "support/fpsclientrig.h"

#include "games/fps/protocol.h"

// Steps the client through frames and checks what each one changes. The first argument of frame is
// the time passed and the second the new clock, and the rules divide between them: quad damage and
// the grenades' lives run down by the time passed, while silence, shooting delays and arena rounds
// compare moments on the clock. The tests therefore pick clock values right at a limit and just
// beyond it.
typedef fpsclienttest FpsFrame;
typedef std::vector<std::vector<int>> messages;

TEST_F(FpsFrame, AFrameWithoutTimeOnlyMovesTheClock)
{
    // Number 0 is a valid client number and allows shooting, so it is the missing time that holds
    // back the shot in the first frame.
    client->cc.clientnum = 0;
    me().attacking = true;
    me().quadmillis = 10;
    frame(0, 5000, vec3{600, 512, 512});
    EXPECT_EQ(client->gameclock, 5000);
    EXPECT_EQ(me().ammo[GUN_PISTOL], 40);
    EXPECT_EQ(me().quadmillis, 10);
    EXPECT_TRUE(takemessages().empty());
    frame(16, 5016, vec3{600, 512, 512});
    frame(16, 5032, vec3{600, 512, 512});
    // 16 + 16; the frame without time added nothing.
    EXPECT_EQ(client->singleplayertime, 32);
    EXPECT_EQ(me().ammo[GUN_PISTOL], 39);   // the second frame is within the pistol's delay
}

TEST_F(FpsFrame, NoShotsBeforeAClientNumberOrWhileDead)
{
    // Stays held through all three frames, so only the client number and the life state decide
    // whether a shot falls.
    me().attacking = true;
    frame(10, 1000, vec3{600, 512, 512});
    EXPECT_EQ(me().ammo[GUN_PISTOL], 40);
    client->cc.clientnum = 1;
    me().state = LIFE_DEAD;
    frame(10, 2000, vec3{600, 512, 512});
    EXPECT_EQ(me().ammo[GUN_PISTOL], 40);
    me().state = LIFE_ALIVE;
    frame(10, 3000, vec3{600, 512, 512});
    EXPECT_EQ(me().ammo[GUN_PISTOL], 39);
    // Exactly one message for the one shot; the two blocked frames queued nothing.
    EXPECT_EQ(takemessagetypes(), std::vector<int>{MSG_SHOT});
}

TEST_F(FpsFrame, QuadDamageRunsOut)
{
    struct row
    {
        int quad, time;
        bool announced;
    };
    // With 150 ms gone the 100 left would fall to -50, so it is held at 0 and the end is
    // announced. Exactly 100 reaches 0 without an announcement, and 40 leaves 60.
    for(row r : {row{100, 150, true}, row{100, 100, false}, row{100, 40, false}})
    {
        rebuild(0);
        me().quadmillis = r.quad;
        std::string out = output([&] { frame(r.time, 1000); });
        EXPECT_EQ(me().quadmillis, r.quad > r.time ? r.quad - r.time : 0);
        EXPECT_EQ(out.find("quad damage is over") != std::string::npos, r.announced) << r.time;
        messages expected = r.announced ? messages{{MSG_SOUND, 16}} : messages{};
        EXPECT_EQ(takemessages(), expected) << r.time;
    }
}

TEST_F(FpsFrame, SilentRemotePlayersBecomeLagged)
{
    fpsplayer &quiet = remote(0, vec3{0, 0, 0});
    fpsplayer &recent = remote(2, vec3{0, 0, 0});
    quiet.lastupdate = 0;
    recent.lastupdate = 1001;
    // The quiet player was last heard 1001 ms ago and the recent one just now.
    frame(10, 1001);
    EXPECT_EQ(quiet.state, LIFE_LAGGED);
    EXPECT_EQ(recent.state, LIFE_ALIVE);
    frame(10, 2001);
    EXPECT_EQ(recent.state, LIFE_ALIVE);   // exactly 1000 ms is not yet silence
    frame(10, 2002);
    EXPECT_EQ(recent.state, LIFE_LAGGED);
}

TEST_F(FpsFrame, ArenaRoundEndsWithTheLastManStanding)
{
    rebuild(8);
    fpsplayer &a = remote(0, vec3{0, 0, 0}, "red");
    fpsplayer &b = remote(1, vec3{0, 0, 0}, "blue");
    // With player 0 and the local player dead, only blue is left and the round ends in the next
    // frame.
    a.state = LIFE_DEAD;
    me().state = LIFE_DEAD;
    me().roll = 30;
    std::string out = output([&] { frame(10, 1000); });
    EXPECT_NE(out.find("arena round is over! next round in 5 seconds..."), std::string::npos);
    EXPECT_NE(out.find("team blue is last man standing"), std::string::npos);
    // Both times count from the end of the round at 1000: the restart after 5000 ms, the next test
    // for a winner after 10000 ms.
    EXPECT_EQ(client->arenarestart, 6000);
    EXPECT_EQ(client->arenanextcheck, 11000);
    EXPECT_FLOAT_EQ(me().roll, 0);
    // The clock has to pass the restart time; at exactly 6000 nothing happens yet.
    out = output([&] { frame(10, 6000); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(me().state, LIFE_DEAD);
    out = output([&] { frame(10, 6001); });
    EXPECT_NE(out.find("new round starting... fight!"), std::string::npos);
    EXPECT_EQ(me().state, LIFE_ALIVE);
    EXPECT_EQ(client->arenarestart, 0);
    // No new test before ten seconds from the round's end.
    b.state = LIFE_DEAD;
    // Only the local player still lives, which would end a round, but the clock has not passed
    // 11000.
    out = output([&] { frame(10, 10000); });
    EXPECT_EQ(out.find("round is over"), std::string::npos);
    out = output([&] { frame(10, 11001); });
    EXPECT_NE(out.find("round is over"), std::string::npos);
}

TEST_F(FpsFrame, ArenaRoundEndRules)
{
    struct row
    {
        int mode;
        const char *teams[3];
        int states[3];   // remote 0, remote 1, local
        const char *line;   // null: the round goes on
    };
    // In mode 8 players stand alone: two living members of team a keep the round going. In mode 9
    // the same pair wins for its team, and it takes living players of two teams to go on. A
    // spectator does not count as alive, so the last row has a winner.
    const row rows[] = {
        {8, {"a", "b", "c"}, {LIFE_DEAD, LIFE_DEAD, LIFE_DEAD}, "everyone died!"},
        {8, {"a", "a", "a"}, {LIFE_DEAD, LIFE_ALIVE, LIFE_ALIVE}, nullptr},
        {9, {"a", "a", "b"}, {LIFE_ALIVE, LIFE_ALIVE, LIFE_DEAD}, "team a is last man standing"},
        {9, {"a", "b", "b"}, {LIFE_ALIVE, LIFE_ALIVE, LIFE_DEAD}, nullptr},
        {8, {"a", "b", "c"}, {LIFE_ALIVE, LIFE_ALIVE, LIFE_ALIVE}, nullptr},
        {8, {"a", "b", "c"}, {LIFE_SPECTATOR, LIFE_DEAD, LIFE_ALIVE}, "team c is last man standing"},
    };
    for(const row &r : rows)
    {
        rebuild(r.mode);
        for(int i = 0; i < 2; i++) remote(i, vec3{0, 0, 0}, r.teams[i]).state = static_cast<unsigned char>(r.states[i]);
        copyfixed(me().team, r.teams[2]);
        me().state = static_cast<unsigned char>(r.states[2]);
        std::string out = output([&] { frame(10, 1000); });
        if(r.line)
        {
            EXPECT_NE(out.find(r.line), std::string::npos) << out;
            EXPECT_EQ(client->arenarestart, 6000);
        }
        else
        {
            EXPECT_EQ(out.find("round is over"), std::string::npos) << out;
            // Zero means that no restart is pending.
            EXPECT_EQ(client->arenarestart, 0);
        }
    }
}

TEST_F(FpsFrame, ProjectilesFlyAndBouncersLiveOnlyThroughFrames)
{
    client->weapons.showshot(GUN_ROCKET, vec3{200, 200, 200}, vec3{360, 200, 200}, &me(), false);
    client->weapons.showshot(GUN_GRENADE, vec3{200, 200, 200}, vec3{300, 200, 200}, &me(), false);
    frame(50, 50);
    // The rocket covers 16 units in these 50 ms.
    EXPECT_FLOAT_EQ(client->weapons.projs[0].position.x, 216);
    // A grenade starts with 2000 ms to live, and this frame takes 50.
    EXPECT_EQ(client->weapons.bouncers[0].lifeleft, 1950);
    // 41 more frames bring the total to 2100 ms, past the grenade's life. By then the rocket has
    // given its slot back as well.
    for(int t = 100; t <= 2100; t += 50) frame(50, t);
    EXPECT_EQ(client->weapons.bouncers.length(), 0);
    EXPECT_EQ(client->weapons.freeprojectiles(), maxprojectiles);
}
