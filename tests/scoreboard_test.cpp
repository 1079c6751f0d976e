// The scoreboard's rows, their order and the team totals below them.
#include "support/fpsclientrig.h"

#include "engine/console/menus.h"
#include "games/fps/protocol.h"

#include <string>
#include <vector>

namespace
{

// Tests set up players on the rig's client, call rows() to run the real fill, and compare the menu
// text it leaves behind. Columns are separated by tabs.
struct ScoreboardTest : fpsclienttest
{
    void SetUp() override
    {
        fpsclienttest::SetUp();
        while(menus.empty()) newmenu("frags\tpj\tping\tteam\tname");
        // A row known beforehand: a fill that does nothing leaves it in place, and one that works
        // has to replace it.
        setmenuitem(scoreboardmenu, 0, "old row");
        client->scores.shown = true;
    }
    void TearDown() override
    {
        setcurrentmenu(-1);
        fpsclienttest::TearDown();
    }
    // Returns the rig's own player, so a test can go on to set its lag, ping or state before the
    // fill.
    fpsplayer &player(int cn, const char *name, const char *team, int frags)
    {
        fpsplayer &p = remote(cn, vec3{0, 0, 0}, team);
        copyfixed(p.name, name);
        p.frags = frags;
        return p;
    }
    // The fill gets the address of the client's own shown flag, so clearing that flag in a test is
    // enough to hold the menu back. The result is read from the menu itself, so leftover rows
    // would show up too.
    std::vector<std::string> rows(int mode)
    {
        fillscoreboard(&client->scores.shown, *client, mode);
        std::vector<std::string> out;
        for(int i = 0; i < menuitemcount(scoreboardmenu); i++) out.push_back(menuitemtext(scoreboardmenu, i));
        return out;
    }
};

TEST_F(ScoreboardTest, OneRowAPlayerSortedByFragsWithSpectatorsAndLagAndNoMonsters)
{
    copyfixed(me().name, "me");
    me().frags = 2;
    me().lag = 12;
    me().ping = 7;
    fpsplayer &ann = player(0, "ann", "red", 5);
    ann.lag = 30;
    ann.ping = 40;
    player(1, "spec", "blue", 9).state = LIFE_SPECTATOR;
    // client 2 never joined: its entry stays null
    player(3, "slow", "", 1).state = LIFE_LAGGED;
    client->monsters.monsters.add(new fpsmonster(*client, 0, 0, M_SLEEP, 0, false));
    // The spectator has the most frags, 9, yet comes last and shows no numbers. The lagged player
    // keeps its place by frags, with LAG in the second column.
    std::vector<std::string> expected = {"5\t30\t40\tred\tann", "2\t12\t7\t\tme", "1\tLAG\t0\t\tslow",
                                         "SPECTATOR\t\t\tspec"};
    EXPECT_EQ(rows(MODE_FFA), expected);
    EXPECT_EQ(rows(MODE_DUEL), expected) << "no total line outside team modes";
}

TEST_F(ScoreboardTest, NothingChangesWhileTheScoreboardIsHidden)
{
    client->scores.shown = false;
    EXPECT_EQ(rows(MODE_FFA), std::vector<std::string>{"old row"});
}

TEST_F(ScoreboardTest, MasterIsGreenAndAMasterViewerSeesClientNumbers)
{
    copyfixed(me().name, "me");
    player(3, "bob", "", 1);
    // The viewer is client 1 and the master client 3, so bob turns green and no numbers appear.
    client->cc.clientnum = 1;
    client->cc.currentmaster = 3;
    EXPECT_EQ(rows(MODE_FFA), (std::vector<std::string>{"1\t0\t0\t\t\f0bob", "0\t0\t0\t\tme"}));
    client->cc.currentmaster = 1;
    EXPECT_EQ(rows(MODE_FFA), (std::vector<std::string>{"1\t0\t0\t\tbob \f0(3)", "0\t0\t0\t\t\f0me \f0(1)"}));
    // Both are -1 and so equal, which must not make the viewer count as master.
    client->cc.clientnum = client->cc.currentmaster = -1;
    EXPECT_EQ(rows(MODE_FFA), (std::vector<std::string>{"1\t0\t0\t\tbob", "0\t0\t0\t\tme"}))
        << "no master: nobody green";
}

TEST_F(ScoreboardTest, TeamTotalsInTeamModes)
{
    struct member
    {
        const char *team;
        int frags;
    };
    // Totals are summed over the players: red is 5 + 2 = 7, blue 0 + 4 = 4. The second case has
    // five teams but a line of four: e is left out despite its 3 frags.
    struct
    {
        int mode;
        std::vector<member> players;   // the local player first
        const char *line;              // null: no total line
    } cases[] = {
        {MODE_TEAMPLAY, {{"blue", 0}, {"red", 5}, {"blue", 4}, {"red", 2}}, "[ red: 7 ][ blue: 4 ]"},
        {MODE_TEAMPLAY, {{"a", 1}, {"b", 1}, {"c", -2}, {"d", 1}, {"e", 3}, {"a", 1}}, "[ a: 2 ][ b: 1 ][ c: -2 ][ d: 1 ]"},
        {5, {{"red", 0}, {"blue", 0}}, nullptr},
        {4, {{"red", 3}, {"blue", 1}}, nullptr},
    };
    for(auto &c : cases)
    {
        rebuild(c.mode);
        client->scores.shown = true;
        for(size_t i = 0; i < c.players.size(); i++)
        {
            // Entry 0 is the local player, so entry i becomes client i - 1.
            fpsplayer &p = i ? player(int(i) - 1, "p", c.players[i].team, c.players[i].frags) : me();
            copyfixed(p.team, c.players[i].team);
            p.frags = c.players[i].frags;
        }
        std::vector<std::string> got = rows(c.mode);
        SCOPED_TRACE(c.mode);
        if(!c.line)
        {
            EXPECT_EQ(got.size(), c.players.size());
            continue;
        }
        // A blank row and the total line follow the player rows, hence the + 2.
        ASSERT_EQ(got.size(), c.players.size() + 2);
        EXPECT_EQ(got[c.players.size()], "");
        EXPECT_EQ(got.back(), c.line);
    }
}

// The first column holds the team's score, not the player's frags: ann has 1 frag but shows red's
// 3, and comes ahead of the local player's 9 frags.
TEST_F(ScoreboardTest, CaptureRowsShowTheTeamScoreAndAddMissingTeams)
{
    rebuild(MODE_CAPTURE);
    client->scores.shown = true;
    copyfixed(me().name, "me");
    copyfixed(me().team, "green");
    me().frags = 9;
    player(0, "ann", "red", 1);
    player(1, "bea", "blue", 2);
    growarray<teamscore> &scores = client->capture.scores;
    scores.add();
    copyfixed(scores[0].team, "red");
    scores[0].score = 3;
    scores.add();
    copyfixed(scores[1].team, "blue");
    std::vector<std::string> got = rows(MODE_CAPTURE);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], "3\t0\t0\tred\tann");
    EXPECT_EQ(got[3], "");
    EXPECT_EQ(got[4], "[ red: 3 ]") << "teams at 0 are left out";
    // Filling the scoreboard changes the client's list: green had no entry, so one is appended
    // with score 0.
    ASSERT_EQ(scores.length(), 3);
    EXPECT_STREQ(scores[2].team, "green");
    EXPECT_EQ(scores[2].score, 0);
    EXPECT_EQ(rows(MODE_CAPTURE).size(), 5u);
    EXPECT_EQ(scores.length(), 3) << "the added team is found the next time";

    // the client keeps a bounded list: a full one gains no entry
    while(scores.length() < maxteamscores) copyfixed(scores.add().team, "filler");
    // No entry is named violet, so this fill would have to add one.
    copyfixed(me().team, "violet");
    rows(MODE_CAPTURE);
    EXPECT_EQ(scores.length(), int(maxteamscores));
}

TEST_F(ScoreboardTest, RowsAreCutToTheMenuLimit)
{
    std::string longname(300, 'n');
    copyfixed(me().name, longname.c_str());
    copyfixed(me().team, std::string(200, 't').c_str());
    std::vector<std::string> got = rows(MODE_FFA);
    ASSERT_EQ(got.size(), 1u);
    // The long team and name cannot both fit, so the row is shortened, not dropped or split.
    EXPECT_EQ(got[0].size(), 259u);
}

} // namespace
