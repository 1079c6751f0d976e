// The animation clock as a pure function of its inputs and the clock value,
// the blend between animations, and the CPU side of drawing: the culling
// predicates and a character's choice of animation.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/model/model.h"

namespace
{

// Fills an animstate in field order. Speed is clock units per frame, so with the default of 100 a
// clock of 150 lies one and a half frames after base time 0.
animstate state(int anim, int first, int count, int basetime = 0, float speed = 100)
{
    return animstate{anim, first, count, basetime, speed};
}

// The number expected is the name's index in the animation table. The match covers the whole name
// and its case, and a miss gives -1, so callers must test for that before using the result as an
// index.
TEST(AnimationNames, ByNameExactly)
{
    EXPECT_EQ(animationbyname("dying"), 0);
    EXPECT_EQ(animationbyname("idle attack"), 4);
    EXPECT_EQ(animationbyname("trigger"), 14);
    EXPECT_EQ(animationbyname("Idle"), -1);
    EXPECT_EQ(animationbyname("idle "), -1);
}

TEST(AnimationClock, HoldFlagsAndClamp)
{
    // Frames 10 to 14: the first frame, the number of frames, then the speed.
    animrange r = {10, 5, 100};
    animstate s;
    // Holding the last frame turns the range into a single frame, 10 + 5 - 1 = 14, so nothing is
    // left to step through.
    ASSERT_TRUE(animclamp(ANIM_IDLE | ANIM_HOLDLAST, r, 0, 100, s));
    EXPECT_EQ(s.firstframe, 14);
    EXPECT_EQ(s.framecount, 1);
    ASSERT_TRUE(animclamp(ANIM_IDLE | ANIM_HOLDFIRST, r, 0, 100, s));
    EXPECT_EQ(s.firstframe, 10);
    EXPECT_EQ(s.framecount, 1);
    // The fourth argument is the model's frame total. With 12 frames the last index is 11, so a
    // range starting at 10 keeps 12 - 10 = 2 of its 5 frames.
    ASSERT_TRUE(animclamp(ANIM_IDLE, r, 0, 12, s));
    EXPECT_EQ(s.framecount, 2) << "cut to end at the last frame";
    // With 10 frames the last index is 9, so a start at 10 leaves nothing to draw and the call
    // reports failure instead of returning an empty range.
    EXPECT_FALSE(animclamp(ANIM_IDLE, r, 0, 10, s)) << "starting past the last frame";
}

TEST(AnimationClock, FramesAtTimes)
{
    // Every case runs over frames 10 to 14 at speed 100. At clock 450 four steps are done and half
    // of the fifth: a plain animation is stopped at frame 14 for both frames, a looping one blends
    // 14 into 10. In reverse at 250 two steps are done, 14 - 2 = 12, with 11 next. At 9999 the
    // frames are pinned at 10 while the fraction .99 still runs on, harmless because both frames
    // are equal.
    struct { int anim, now; int frame1, frame2; float t; } cases[] = {
        {0, 0, 10, 11, 0},
        {0, 150, 11, 12, 0.5f},
        {0, 450, 14, 14, 0.5f},            // held on the last frame
        {0, 10000, 14, 14, 0},
        {ANIM_LOOP, 450, 14, 10, 0.5f},    // wraps to the first frame
        {ANIM_LOOP, 520, 10, 11, 0.2f},
        {ANIM_REVERSE, 0, 14, 13, 0},      // 14, 13, ... 10
        {ANIM_REVERSE, 250, 12, 11, 0.5f},
        {ANIM_REVERSE, 9999, 10, 10, 0.99f},
        {0, -300, 10, 11, 0},              // before the base time: the first frame
        {ANIM_LOOP, -120, 10, 11, 0},
    };
    for(auto &c : cases)
    {
        animframes f = animframesof(state(c.anim, 10, 5), c.now);
        EXPECT_EQ(f.frame1, c.frame1) << c.anim << " at " << c.now;
        EXPECT_EQ(f.frame2, c.frame2) << c.anim << " at " << c.now;
        // The fraction comes from float arithmetic, so values such as 0.2 are compared with a
        // tolerance.
        EXPECT_NEAR(f.t, c.t, 1e-5) << c.anim << " at " << c.now;
    }
    // A speed of zero gives no frame duration to divide the elapsed time by, so it has to be
    // handled apart from the normal calculation.
    animframes still = animframesof(state(ANIM_LOOP, 3, 4, 0, 0), 500);
    EXPECT_EQ(still.frame1, 3) << "a zero speed holds the first frame";
    EXPECT_EQ(still.t, 0);
}

TEST(AnimationClock, RangesBySeedScaleTheSpeed)
{
    // The seed picks an entry modulo the list length: 3 over two entries gives index 1, the range
    // that starts at frame 8. The entry's own speed acts as a percentage of the requested one, so
    // 50 stretches a frame time of 100 to 100 * 100 / 50 = 200.
    growarray<animrange> list;
    list.add(animrange{0, 4, 100});
    list.add(animrange{8, 2, 50});
    animrange r = pickanimrange(&list, 3, 100);
    EXPECT_EQ(r.firstframe, 8);
    EXPECT_FLOAT_EQ(r.speed, 200);
    // In C++ -3 % 2 is -1, so a plain signed remainder would index before the start of the list.
    EXPECT_EQ(pickanimrange(&list, -3, 100).firstframe, 8) << "a negative seed picks a valid entry";
    // With no entries there is nothing to take a remainder by. The fallback is a single frame 0 at
    // the speed asked for.
    growarray<animrange> empty;
    r = pickanimrange(&empty, 5, 70);
    EXPECT_EQ(r.firstframe, 0);
    EXPECT_EQ(r.framecount, 1);
    EXPECT_FLOAT_EQ(r.speed, 70);
}

// idle to run at 1000 blends over 150 ms; a second switch 50 ms later keeps
// the old previous animation and restarts the blend.
TEST(AnimationBlend, SwitchesBlendFromThePreviousState)
{
    animationinterpolationtime = 150;
    animbody body;
    // Only the address matters here: it identifies the model that part 0 was last drawn with.
    int object = 0;
    animstate idle = state(ANIM_IDLE | ANIM_LOOP, 0, 4), run = state(ANIM_RUN | ANIM_LOOP, 10, 4);
    animstate jump = state(ANIM_JUMP, 20, 2);
    animremember(body, 0, &object, idle, 700);
    // The switch time is set back by twice the blend time, 700 - 2 * 150 = 400, so the blend
    // already counts as finished.
    EXPECT_EQ(body.lastanimswitch[0], 400) << "first drawn: no blend";
    EXPECT_FALSE(animposeof(&body, 0, idle, 700).blending);
    animremember(body, 0, &object, idle, 900);
    EXPECT_EQ(body.lastanimswitch[0], 400) << "an unchanged state keeps its switch time";

    animremember(body, 0, &object, run, 1000);
    EXPECT_EQ(body.prevanim[0].firstframe, 0);
    animpose p = animposeof(&body, 0, run, 1075);
    ASSERT_TRUE(p.blending);
    // The blend is the time since the switch over the blend time: 75 / 150.
    EXPECT_FLOAT_EQ(p.blend, 0.5f);
    // Clock 1075 at speed 100 is 10 whole steps; 10 modulo 4 is 2, hence frame 10 + 2 for run and
    // 0 + 2 for idle.
    EXPECT_EQ(p.current.frame1, 12) << "10 steps into run's loop of 4";
    EXPECT_EQ(p.previous.frame1, 2) << "and into idle's";
    // The end is exclusive: exactly 150 after the switch the blend is over.
    EXPECT_FALSE(animposeof(&body, 0, run, 1150).blending);

    animremember(body, 0, &object, jump, 1050);
    EXPECT_EQ(body.prevanim[0].firstframe, 0) << "50 ms is not more than 75: idle stays previous";
    EXPECT_EQ(body.curanim[0].firstframe, 20);
    EXPECT_EQ(body.lastanimswitch[0], 1050);
    // The jump has now been current for 150, more than half the blend time, so it does become the
    // previous animation.
    animremember(body, 0, &object, run, 1200);
    EXPECT_EQ(body.prevanim[0].firstframe, 20);

    // A different address means a different model, whose frames cannot be blended with the old
    // one's; the switch time becomes 2000 - 300 = 1700.
    int other = 0;
    animremember(body, 0, &other, idle, 2000);
    EXPECT_EQ(body.lastanimswitch[0], 1700) << "another model restarts without blending";
    EXPECT_FALSE(animposeof(nullptr, 0, idle, 2000).blending);
}

TEST(ModelCulling, DistanceReflectionAndOcclusionBox)
{
    maxmodelradiusdistance = 80;
    vec3 camera = {0, 0, 0};
    // The limit is radius times the distance setting, 4 * 80 = 320, and a model exactly on it is
    // still drawn.
    EXPECT_FALSE(beyondmodeldistance(vec3{320, 0, 0}, 4, camera));
    EXPECT_TRUE(beyondmodeldistance(vec3{321, 0, 0}, 4, camera));
    // The two tops lie on either side of 100 - 150 = -50.
    EXPECT_TRUE(belowreflection(-70, 10, 100, 150)) << "top at -60";
    EXPECT_FALSE(belowreflection(-50, 10, 100, 150)) << "top at -40";
    EXPECT_FALSE(belowreflection(-1000, 10, 0, 150)) << "no reflection drawn";
    ivec3 corner;
    int edge;
    // The corner is centre minus radius: 7.75, -6.25 and -2.75, each cut toward zero. The edge is
    // the diameter 5.5 taken up to a whole 6.
    spherehiddenbox(vec3{10.5f, -3.5f, 0}, 2.75f, corner, edge);
    EXPECT_EQ(corner.x, 7);
    EXPECT_EQ(corner.y, -6) << "truncated toward zero";
    EXPECT_EQ(corner.z, -2);
    EXPECT_EQ(edge, 6);
}

struct plainmodel : model
{
    // The centre is not written, so topheight must start it at zero for the sum checked below to
    // be 0.
    float framesphere(int, vec3 &) override { return 0; }
    void draw(int, int, float, int, float, float, float, float, float, animbody *) override {}
    void bindskin(int) override {}
    bool loadfiles() override { return true; }
    const char *modelname() const override { return "plain"; }
};

TEST(ModelDrawing, StandardShadersAndAngles)
{
    plainmodel m;
    EXPECT_STREQ(standardmodelshader(m), "stdppmodel");
    m.spec = 0.009f;
    EXPECT_STREQ(standardmodelshader(m), "nospecpvmodel");
    // The low spec value is still set, so this also shows that masked takes precedence over it.
    m.masked = true;
    EXPECT_STREQ(standardmodelshader(m), "masksppmodel");
    EXPECT_FLOAT_EQ(m.topheight(0), 0) << "centre z + radius";
    float yaw, pitch;
    directiontoangles(vec3{0, -1, 0}, yaw, pitch);
    EXPECT_FLOAT_EQ(yaw, 0) << "yaw 0 looks along -y";
    // The direction need not have unit length. Its rise equals its horizontal length, which makes
    // the pitch 45.
    directiontoangles(vec3{1, 0, 1}, yaw, pitch);
    EXPECT_FLOAT_EQ(yaw, 90);
    EXPECT_FLOAT_EQ(pitch, 45);
}

TEST(CharacterAnimation, CorpseDyingDeadSinkingAndGone)
{
    physbody body = {};
    body.state = LIFE_DEAD;
    // The drawn height is measured at the feet: 20 - 14 = 6.
    body.position.z = 20;
    body.eyeheight = 14;
    characterpose p;
    int died = 10000;
    // For a corpse the last action time is the time of death. The dying animation starts there and
    // lasts through 500 inclusive.
    ASSERT_TRUE(characteranimation(body, 7, false, died, 0, died + 500, p));
    EXPECT_EQ(p.anim, ANIM_DYING);
    EXPECT_EQ(p.basetime, died);
    ASSERT_TRUE(characteranimation(body, 7, false, died, 0, died + 501, p));
    EXPECT_EQ(p.anim, ANIM_DEAD | ANIM_LOOP);
    EXPECT_FLOAT_EQ(p.z, 6);
    ASSERT_TRUE(characteranimation(body, 7, false, died, 0, died + 2600, p));
    // The corpse sinks with the cube of the time past 1600: at 2600 that is 1000 cubed, 1e9, and
    // at 3600 it is 2000 cubed, 8e9, so it goes down faster and faster.
    EXPECT_FLOAT_EQ(p.z, 6 - 1e9f / 1e10f * 0.0625f);
    ASSERT_TRUE(characteranimation(body, 7, false, died, 0, died + 3600, p));
    EXPECT_FLOAT_EQ(p.z, 6 - 8e9f / 1e10f * 0.0625f);
    ASSERT_TRUE(characteranimation(body, 7, false, died, 0, died + 20000, p));
    // False tells the caller to draw nothing: the corpse is gone once more than 20000 have passed.
    EXPECT_FALSE(characteranimation(body, 7, false, died, 0, died + 20001, p));
}

TEST(CharacterAnimation, ByStateAndMovement)
{
    physbody body = {};
    body.maxspeed = 100;
    characterpose p;
    int now = 50000;
    // A base time of -5 comes from the seed 0x1005 with its 0x1000 bit dropped, which puts
    // characters with different seeds out of step. An attack starts at the last action instead, so
    // it plays from its first frame. A recent action counts as an attack at 199 but no longer at
    // 200, while the attacking flag counts however old the action is.
    struct { unsigned char state; int timeinair; signed char move; bool attacking; int lastaction, lastpain; int anim, basetime; } cases[] = {
        {LIFE_EDITING, 0, 0, false, 0, 0, ANIM_EDIT | ANIM_LOOP, -5},
        {LIFE_SPECTATOR, 0, 0, false, 0, 0, ANIM_EDIT | ANIM_LOOP, -5},
        {LIFE_LAGGED, 0, 0, false, 0, 0, ANIM_LAG | ANIM_LOOP, -5},
        {LIFE_ALIVE, 0, 0, false, 0, now - 299, ANIM_PAIN | ANIM_LOOP, -5},
        {LIFE_ALIVE, 101, 0, false, 0, 0, ANIM_JUMP | ANIM_HOLDLAST, -5},
        {LIFE_ALIVE, 101, 0, true, 40000, 0, ANIM_JUMP_ATTACK, 40000},   // once, not looped
        {LIFE_ALIVE, 0, 1, false, 0, 0, ANIM_RUN | ANIM_LOOP, -5},
        {LIFE_ALIVE, 0, 1, false, now - 199, 0, ANIM_RUN_ATTACK, now - 199},
        {LIFE_ALIVE, 0, 0, false, now - 200, 0, ANIM_IDLE | ANIM_LOOP, -5},
        {LIFE_ALIVE, 0, 0, true, 40000, 0, ANIM_IDLE_ATTACK, 40000},
    };
    for(auto &c : cases)
    {
        // One body serves all cases, so each field that the table varies is written every time.
        body.state = c.state;
        body.timeinair = c.timeinair;
        body.move = c.move;
        ASSERT_TRUE(characteranimation(body, 0x1005, c.attacking, c.lastaction, c.lastpain, now, p));
        EXPECT_EQ(p.anim, c.anim) << int(c.state) << " " << c.timeinair << " " << int(c.move);
        EXPECT_EQ(p.basetime, c.basetime) << int(c.state) << " " << c.timeinair << " " << int(c.move);
    }
    body.state = LIFE_ALIVE;
    body.timeinair = 0;
    body.move = 1;
    characteranimation(body, 0, false, 0, 0, now, p);
    EXPECT_FLOAT_EQ(p.speed, 55);
    body.kind = 1;
    // For a player an action only 10 old would give the run attack; the changed kind is what
    // prevents it.
    characteranimation(body, 0, false, now - 10, 0, now, p);
    EXPECT_EQ(p.anim, ANIM_RUN | ANIM_LOOP) << "a monster's last action is no attack";
}

} // namespace
