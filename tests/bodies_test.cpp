// Body and entity records as the game modules construct them.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/world/world.h"

// A last switch time of -1 and a null model mark a body that has not been drawn yet, so the first
// drawing sees a new model and does not blend.
TEST(Bodies, AnimationTailStartsWithNothingShown)
{
    animbody body;
    for(int i = 0; i < 2; i++)
    {
        EXPECT_EQ(body.lastanimswitch[i], -1);
        EXPECT_EQ(body.lastanimmodel[i], nullptr);
        EXPECT_FLOAT_EQ(body.curanim[i].speed, 100);
        EXPECT_FLOAT_EQ(body.prevanim[i].speed, 100);
        EXPECT_EQ(body.curanim[i].anim, 0);
    }
    EXPECT_FLOAT_EQ(body.position.x, 0);
    EXPECT_EQ(body.state, LIFE_ALIVE);
}

// The names are indexed by the enum, so inserting or reordering a motion state without the table
// shifts these.
TEST(Bodies, MotionStateNames)
{
    EXPECT_STREQ(motionstatenames[MOTION_FLOAT], "float");
    EXPECT_STREQ(motionstatenames[MOTION_STEPUP], "step up");
    EXPECT_STREQ(motionstatenames[MOTION_BOUNCE], "bounce");
}

TEST(Bodies, NewEntityRecordIsClearedAndWhite)
{
    worldentity *e = new worldentity();
    EXPECT_EQ(e->type, ENT_EMPTY);
    EXPECT_EQ(e->attr5, 0);
    EXPECT_EQ(e->triggerstate, 0);
    EXPECT_EQ(e->lasttriggertime, 0);
    EXPECT_FLOAT_EQ(e->lightcolour.z, 1);
    delete e;
    // a module record that begins with the world entity is released through it
    struct moduleentity : worldentity
    {
        // Deleting through the base pointer reaches this array only because the base destructor is
        // virtual. No expectation covers it; a failure would show as a leak.
        char *extra = new char[64];
        ~moduleentity() override { delete[] extra; }
    };
    worldentity *m = new moduleentity;
    delete m;
}
