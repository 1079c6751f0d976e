// The fps HUD worked out without GL: numbers, icons, the radar's blips and
// the respawn countdown.
#include "support/fpsclientrig.h"

#include "games/fps/protocol.h"

#include <cmath>

namespace
{

// Runs planhud() on the client and checks the plan it fills in, so positions can be compared
// exactly and no window is needed. Text positions are in a space 1200 units wide and icon and
// radar positions in one 2400 wide, so an icon coordinate is halved to place text over it.
struct FpsHudTest : fpsclienttest
{
    // The same plan is filled again by each plan640() call within a test, so a call must also drop
    // the entries left by the one before.
    hudplan plan;
    void plan640() { planhud(*client, 640, 480, plan); }
    clientbase &base(float x, float y, const char *owner, const char *enemy)
    {
        clientbase &b = client->capture.bases.add();
        b.position = vec3{x, y, 0};
        copyfixed(b.owner, owner);
        copyfixed(b.enemy, enemy);
        return b;
    }
    // The colours of the blips in drawing order.
    std::vector<int> blipcolours()
    {
        // Drawing order matters as much as colour: a later blip covers an earlier one where they
        // overlap.
        std::vector<int> out;
        for(const radarblip &b : plan.blips) out.push_back(b.colour);
        return out;
    }
};

TEST_F(FpsHudTest, NumbersAndIconsFollowThePlayer)
{
    me().health = 87;
    me().armour = 0;
    me().gunselect = GUN_PISTOL;
    me().ammo[GUN_PISTOL] = 33;
    plan640();
    // Both widths follow the window's shape: 900 * 640 / 480 = 1200 and 1800 * 640 / 480 = 2400.
    EXPECT_EQ(plan.textwidth, 1200);
    EXPECT_EQ(plan.iconwidth, 2400);
    // The counts are asserted before the entries are read, because entries past the count say
    // nothing about this plan.
    ASSERT_EQ(plan.textcount, 2) << "no armour number at armour 0";
    EXPECT_EQ((std::vector<int>{plan.texts[0].value, plan.texts[0].x, plan.texts[0].y}), (std::vector<int>{87, 90, 822}));
    EXPECT_EQ((std::vector<int>{plan.texts[1].value, plan.texts[1].x, plan.texts[1].y}), (std::vector<int>{33, 690, 822}));
    ASSERT_EQ(plan.iconcount, 2) << "no armour icon at armour 0";
    const hudicon &health = plan.icons[0];
    EXPECT_EQ((std::vector<int>{health.column, health.row, health.x1, health.y1, health.x2, health.y2}),
              (std::vector<int>{3, 0, 20, 1650, 140, 1770}));
    EXPECT_EQ((std::vector<int>{plan.icons[1].column, plan.icons[1].row, plan.icons[1].x1}),
              (std::vector<int>{4, 0, 1220})) << "the pistol's cell";
    EXPECT_FALSE(plan.radar) << "no radar outside capture mode";

    struct
    {
        int gun, column, row;
    } guns[] = {{GUN_FIST, 0, 1}, {GUN_SHOTGUN, 1, 1}, {GUN_GRENADE, 5, 1}};
    // With armour on, its number and icon take index 1, and the ammunition and gun move on to
    // index 2.
    me().armour = 50;
    me().armourtype = 2;
    for(auto &g : guns)
    {
        me().gunselect = g.gun;
        plan640();
        ASSERT_EQ(plan.textcount, 3);
        EXPECT_EQ((std::vector<int>{plan.texts[1].value, plan.texts[1].x}), (std::vector<int>{50, 390}));
        ASSERT_EQ(plan.iconcount, 3);
        EXPECT_EQ((std::vector<int>{plan.icons[1].column, plan.icons[1].row, plan.icons[1].x1, plan.icons[1].x2}),
                  (std::vector<int>{2, 0, 620, 740}));
        EXPECT_EQ((std::vector<int>{plan.icons[2].column, plan.icons[2].row}), (std::vector<int>{g.column, g.row}))
            << g.gun;
    }
    // a monster's gun has no icon; the number still shows
    me().gunselect = GUN_BITE;
    // Of the three icons only the gun's drops out, leaving health and armour.
    plan640();
    EXPECT_EQ(plan.iconcount, 2);
    EXPECT_EQ(plan.textcount, 3);
}

TEST_F(FpsHudTest, SpectatorSeesOnlyTheWord)
{
    rebuild(MODE_CAPTURE);
    me().state = LIFE_SPECTATOR;
    // A base is present in capture mode, so the missing radar is due to the spectator state and
    // not to an empty map.
    base(0, 0, "", "");
    plan640();
    EXPECT_TRUE(plan.spectator);
    EXPECT_EQ(plan.textcount + plan.iconcount, 0);
    EXPECT_FALSE(plan.radar);
}

TEST_F(FpsHudTest, RadarBlipPositions)
{
    // x0 and radius of a 640 by 480 screen: A = 300, R = 142.5
    const int x0 = 2040;
    // The dial is 300 units wide and 142.5 is 0.95 of its half. The expected left and top are the
    // blip's corner: the dial's centre is 2040 + 150 = 2190, and a blip of size 15 centred there
    // starts at 2182.5, which is x0 + r.
    const float r = 142.5f;
    struct
    {
        float bx, by, yaw, left, top;
    } cases[] = {
        {0, 0, 0, x0 + r, r + 45},                      // on the player: the centre
        {512, 0, 0, x0 + r * 1.5f, r + 45},             // half way to the rim, right
        {0, 512, 0, x0 + r, r * 1.5f + 45},             // +y is drawn downwards
        {3000, 0, 0, x0 + 2 * r, r + 45},               // far away: on the rim
        {3000, 4000, 0, x0 + r * 1.6f, r * 1.8f + 45},  // clamped along its direction
        {512, 0, 90, x0 + r, r * 0.5f + 45},            // turned with the player's yaw
    };
    // The rim stands for 1024 world units, so 512 gives half the radius. The offset (3000, 4000)
    // has length 5000 and is cut to the direction (0.6, 0.8), which gives the factors 1.6 and 1.8.
    for(auto &c : cases)
    {
        float left, top;
        radarblipposition(c.bx, c.by, 0, 0, c.yaw, x0, r, left, top);
        EXPECT_NEAR(left, c.left, 0.01f) << c.bx << "," << c.by << " yaw " << c.yaw;
        EXPECT_NEAR(top, c.top, 0.01f) << c.bx << "," << c.by << " yaw " << c.yaw;
    }
    // relative to the player
    float left, top;
    // The base is 512 units from the player along x, so the result must equal the second case
    // above.
    radarblipposition(1512, 1000, 1000, 1000, 0, x0, r, left, top);
    EXPECT_NEAR(left, x0 + r * 1.5f, 0.01f);
    EXPECT_NEAR(top, r + 45, 0.01f);
}

TEST_F(FpsHudTest, RadarBlipsBlinkForBasesUnderAttack)
{
    rebuild(MODE_CAPTURE);
    copyfixed(me().team, "good");
    me().position = vec3{0, 0, 0};
    me().yaw = 0;
    base(100, 0, "good", "");     // 0 ours
    base(200, 0, "", "");         // 1 free
    base(300, 0, "evil", "");     // 2 theirs
    base(400, 0, "good", "evil"); // 3 ours, attacked
    base(500, 0, "", "evil");     // 4 free, attacked
    base(600, 0, "evil", "good"); // 5 theirs, we attack
    // This clock and the 10500 below are one millisecond apart, on either side of a blink change.
    client->gameclock = 10499;
    plan640();
    ASSERT_TRUE(plan.radar);
    EXPECT_EQ(plan.radarx, 2040);
    EXPECT_EQ(plan.radarsize, 300);
    // Blips are grouped by colour and not by base index: bases 0 and 3, then 1 and 4, then 2 and
    // 5.
    EXPECT_EQ(blipcolours(), (std::vector<int>{BLIP_BLUE, BLIP_BLUE, BLIP_GREY, BLIP_GREY, BLIP_RED, BLIP_RED}));
    ASSERT_EQ(plan.blips.length(), 6);
    EXPECT_NEAR(plan.blips[0].left, 2040 + 142.5f * (100 / 1024.0f + 1), 0.01f);
    EXPECT_NEAR(plan.blips[0].size, 15, 0.001f);
    EXPECT_FALSE(plan.countdown) << "alive: no countdown";
    client->gameclock = 10500;
    plan640();
    // blink: the attacked bases leave their colours; those another team
    // attacks flash red, ours attacking vanishes
    EXPECT_EQ(blipcolours(), (std::vector<int>{BLIP_BLUE, BLIP_GREY, BLIP_RED, BLIP_RED, BLIP_RED}));
    // The left edges tell which bases the last two red blips are: 400 and 500 units away, so bases
    // 3 and 4, drawn after the steady ones.
    EXPECT_NEAR(plan.blips[3].left, 2040 + 142.5f * (400 / 1024.0f + 1), 0.01f);
    EXPECT_NEAR(plan.blips[4].left, 2040 + 142.5f * (500 / 1024.0f + 1), 0.01f);
}

TEST_F(FpsHudTest, RespawnCountdownWhileDeadInCapture)
{
    rebuild(MODE_CAPTURE);
    me().state = LIFE_DEAD;
    me().lastaction = 50000;
    struct
    {
        int clock, shown;
    } cases[] = {{50000, 10}, {50999, 10}, {51000, 9}, {59999, 1}, {60000, 0}, {200000, 0}};
    // The number is ten less the whole seconds since death: 999 ms still shows 10, 1000 ms shows 9
    // and 9999 ms shows 1. From 10000 ms on it stays at 0 instead of going negative, and the
    // countdown remains in the plan.
    for(auto &c : cases)
    {
        client->gameclock = c.clock;
        plan640();
        ASSERT_TRUE(plan.countdown);
        EXPECT_EQ(plan.countdowntext.value, c.shown) << c.clock;
        // The dial's centre, (2190, 195) in icon units, is halved into text units with integer
        // division, giving 1095 and 97; the text then starts 16 left of and 32 above that point.
        EXPECT_EQ(plan.countdowntext.x, (2040 + 150) / 2 - 16);
        EXPECT_EQ(plan.countdowntext.y, (150 + 45) / 2 - 32);
    }
    rebuild(MODE_FFA);
    me().state = LIFE_DEAD;
    plan640();
    EXPECT_FALSE(plan.countdown);
}

} // namespace
