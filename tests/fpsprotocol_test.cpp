// The fps message catalogue: the size table, the sender lists, the mode
// names and the mode classes the server's rules use.
#include <gtest/gtest.h>

#include <climits>

#include "games/fps/protocol.h"
#include "support/fpsrulesrig.h"

namespace
{
TEST(MsgSizes, TableInTypeOrder)
{
    const int sizes[NUMMSG] = {4, 0, 0, 0, 2, 2, 4, 7, 8, 2, 0, 2, 3, 2, 2, 2, 2, 2, 2, 2, 2, 0, 0, 4,
                               10, 16, 16, 15, 14, 14, 14, 15, 16, 17, 1, 2, 2, 2, 3, 0, 0, 0, 0, 0, 4, 1, 2};
    for(int type = 0; type < NUMMSG; type++)
    {
        SCOPED_TRACE(type);
        EXPECT_EQ(msgsizes[2 * type], type);
        EXPECT_EQ(msgsizes[2 * type + 1], sizes[type]);
        EXPECT_EQ(msgsize(type), sizes[type]);
    }
    EXPECT_LT(msgsizes[2 * NUMMSG], 0);
}

TEST(MsgSize, TypesOutsideTheTable)
{
    EXPECT_EQ(msgsize(MSG_ANNOUNCE), 2);
    EXPECT_EQ(msgsize(MSG_RESERVED), 2);
    for(int type : {47, 99, 255, INT_MAX, -1, -2, INT_MIN}) EXPECT_EQ(msgsize(type), -1) << type;
}

// An edit message is the type, the 13 selection ints and its own ints.
TEST(MsgSize, EditMessagesHoldTheSelection)
{
    EXPECT_EQ(msgsize(MSG_EDITMOVE), 1 + selectionints + 3);
    EXPECT_EQ(msgsize(MSG_FLIP), 1 + selectionints);
    EXPECT_EQ(msgsize(MSG_EDITFACE), 1 + selectionints + 2);
}

// A position message is the cn, x, y, z and yaw, five ints, the motion state,
// three falling ints only when the motion state has bit 16, and the flags; the
// message after it must decode as itself.
TEST(MsgPosition, FallingVectorFollowsOnlyWithBitSixteen)
{
    struct
    {
        int motion;
        size_t ints;
    } cases[] = {{17, 15}, {16, 15}, {1, 12}, {32, 12}};
    for(auto &c : cases)
    {
        SCOPED_TRACE(c.motion);
        wire p;
        p.i(MSG_POSITION).i(3).u(16).u(32).u(48).u(90).i(1).i(2).i(3).i(4).i(5).i(c.motion);
        if(c.motion & POSITION_FALLING) p.i(6).i(7).i(8);
        p.i(0x4C).i(MSG_PING).i(1234);
        std::vector<rigmessage> m = decodemessages(p.data);
        ASSERT_EQ(m.size(), size_t(2));
        EXPECT_EQ(m[0].type, MSG_POSITION);
        EXPECT_EQ(m[0].ints.size(), c.ints);
        EXPECT_EQ(m[0].ints.back(), 0x4C);
        EXPECT_EQ((m[0].ints.back() >> 4) & 7, 4);
        EXPECT_EQ(m[1].type, MSG_PING);
        ASSERT_EQ(m[1].ints.size(), size_t(1));
        EXPECT_EQ(m[1].ints[0], 1234);
    }
}

TEST(SenderLists, Membership)
{
    const int serveronly[] = {0, 19, 21, 20, 11, 18, 5, 37, 15, 23, 43, 42, 46};
    for(int type = -1; type <= NUMMSG; type++)
    {
        bool expected = false;
        for(int s : serveronly) expected |= s == type;
        EXPECT_EQ(isserveronlymsg(type), expected) << type;
    }
    const int spectator[] = {1, 2, 3, 14, 16, 34};
    for(int type = -1; type <= NUMMSG; type++)
    {
        bool expected = false;
        for(int s : spectator) expected |= s == type;
        EXPECT_EQ(isspectatormsg(type), expected) << type;
    }
}

TEST(GameModes, NamesAndClasses)
{
    EXPECT_STREQ(modename(-2), "SP");
    EXPECT_STREQ(modename(0), "ffa/default");
    EXPECT_STREQ(modename(1), "coopedit");
    EXPECT_STREQ(modename(11), "tactics clan arena");
    EXPECT_STREQ(modename(12), "capture");
    for(int mode : {13, -3, INT_MAX, INT_MIN}) EXPECT_STREQ(modename(mode), "unknown") << mode;

    const int minutes[] = {10, 10, 10, 10, 10, 15, 10, 15, 10, 15, 10, 15, 10, 15, 15};
    for(int mode = MODE_FIRST; mode <= MODE_LAST; mode++) EXPECT_EQ(gameminutes(mode), minutes[mode + 2]) << mode;

    EXPECT_TRUE(isremotemode(0));
    EXPECT_TRUE(isremotemode(12));
    EXPECT_FALSE(isremotemode(13));
    EXPECT_FALSE(isremotemode(-1));
    EXPECT_FALSE(isremotemode(INT_MIN));
}
}
