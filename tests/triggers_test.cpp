// Map-model triggers over a fake clock: one scenario table walks each kind
// of trigger through approaches, departures and time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/worldfixture.h"
#include "command.h"
#include "console.h"

namespace
{
    // The clock and the player are shared by all tests, so each starts with a living player at
    // time 0 and puts the clock back afterwards.
    struct Triggers : worldtest
    {
        void SetUp() override
        {
            worldtest::SetUp();
            player.state = LIFE_ALIVE;
            enginemillis = 0;
        }
        void TearDown() override
        {
            enginemillis = 0;
            worldtest::TearDown();
        }

        // The player's feet at the trigger (near) or 100 units away.
        void stand(bool near)
        {
            // The position is that of the eyes, so the eye height is added to bring the feet to
            // the trigger's height of 100.
            player.position = vec3{near ? 100.0f : 200.0f, 100, 100 + player.eyeheight};
        }
    };

    // One row of a scenario: the clock and the player's place are set first, then one update runs
    // and the state is compared.
    struct step
    {
        int time;
        char where;   // 'n' near, 'f' far
        int state;    // expected after the update
    };

    struct scenario
    {
        const char *what;
        int type;
        std::vector<step> steps;
    };
}

TEST_F(Triggers, StateMachineScenarios)
{
    // The steps sit just around the time limits. Fired at 10, a trigger is still in state 1 at
    // 1009, after 999 ms, and has moved on at 1011. The 6 s of type 10 also count from the firing,
    // not from the end of opening: 6009 is still open, 6011 is closing.
    const scenario scenarios[] = {
        {"type 1 fires once", 1, {{10, 'n', 1}, {1009, 'n', 1}, {1011, 'n', 0}, {1500, 'f', 0}, {2000, 'n', 0}}},
        {"type 5 re-arms when the player leaves",
         5,
         {{10, 'n', 1}, {1011, 'n', 0}, {1100, 'n', 0}, {1200, 'f', 0}, {1300, 'n', 1}}},
        {"type 3 stays open", 3, {{10, 'n', 1}, {1011, 'n', 2}, {1100, 'f', 2}, {1200, 'n', 2}}},
        {"type 7 closes when the player comes back",
         7,
         {{10, 'n', 1}, {1011, 'n', 2}, {1100, 'f', 2}, {1200, 'n', 3}, {2201, 'n', 0}}},
        {"type 10 closes by itself after 6 s", 10, {{10, 'n', 1}, {1011, 'f', 2}, {6009, 'f', 2}, {6011, 'f', 3}}},
        {"type 12 disappears", 12, {{10, 'n', 1}, {1011, 'n', 4}, {5000, 'n', 4}}},
        {"a trigger fired at clock 0 stays armed", 1, {{0, 'n', 1}, {1000, 'n', 0}, {1001, 'n', 1}}},
    };
    for(const scenario &s : scenarios)
    {
        SCOPED_TRACE(s.what);
        // Leaves a single entity per scenario, so no earlier trigger can react to the same player.
        module.ents.deletecontents();
        int i = module.add(ENT_MAPMODEL, 100, 100, 100, 0, 0, s.type, 0);
        // The steps act on one entity in turn, so each expected state builds on the one before.
        for(const step &st : s.steps)
        {
            enginemillis = st.time;
            stand(st.where == 'n');
            updatetriggers();
            EXPECT_EQ(module.ents[i]->triggerstate, st.state) << "at " << st.time;
        }
    }
}

TEST_F(Triggers, SoundsAndHooksOfOneTransition)
{
    alias("level_trigger_3", "lasthook = $triggerstate");
    int i = module.add(ENT_MAPMODEL, 100, 100, 100, 0, 0, 2, 3);   // flags 0x20
    enginemillis = 50;
    stand(true);
    updatetriggers();
    // The order is checked too: the sound is asked for before the module's hook.
    EXPECT_EQ(module.takecalls(), (std::vector<std::string>{"playtriggersound 0", "ontrigger 0"}));
    EXPECT_STREQ(aliasvalue("lasthook"), "1");
    EXPECT_EQ(module.ents[i]->lasttriggertime, 50);
}

TEST_F(Triggers, LockedTriggersFollowTheirTag)
{
    alias("level_trigger_4", "lasthook = $triggerstate");
    // Two locked triggers at one place with different tags: walking up opens neither, and the tag
    // decides which one a command or switch opens.
    int locked = module.add(ENT_MAPMODEL, 100, 100, 100, 0, 0, 11, 4);
    int other = module.add(ENT_MAPMODEL, 100, 100, 100, 0, 0, 11, 5);
    enginemillis = 10;
    stand(true);
    updatetriggers();
    EXPECT_EQ(module.ents[locked]->triggerstate, 0);
    // The global state of -1 tells the alias that a locked trigger was touched, while the entity's
    // own state stays 0.
    EXPECT_EQ(triggerstate, -1);
    EXPECT_STREQ(aliasvalue("lasthook"), "-1");
    runscript("trigger 4 1");
    EXPECT_EQ(module.ents[locked]->triggerstate, 1);
    EXPECT_EQ(module.ents[other]->triggerstate, 0);
    // a switch of tag 5 finishing its opening opens the locked one of tag 5
    int sw = module.add(ENT_MAPMODEL, 100, 100, 100, 0, 0, 1, 5);
    enginemillis = 20;
    updatetriggers();
    EXPECT_EQ(module.ents[sw]->triggerstate, 1);
    enginemillis = 1100;
    // The player leaves before the switch finishes, so only the switch can have opened the other
    // trigger. It fired at 20, and 1100 is 1080 ms later, past the end of its opening.
    stand(false);
    updatetriggers();
    EXPECT_EQ(module.ents[sw]->triggerstate, 0);
    EXPECT_EQ(module.ents[other]->triggerstate, 1);
    resettriggers();
    EXPECT_EQ(module.ents[other]->triggerstate, 0);
    EXPECT_EQ(module.ents[other]->lasttriggertime, 0);
}

TEST_F(Triggers, OnlyALivePlayerTriggers)
{
    int i = module.add(ENT_MAPMODEL, 100, 100, 100, 0, 0, 12, 0);
    module.add(ENT_MAPMODEL, 100, 100, 100, 0, 0, 0, 0);   // not a trigger
    stand(true);
    // The clock stays the same for all three updates, so the player's state alone makes the
    // difference.
    enginemillis = 10;
    for(int state : {LIFE_DEAD, LIFE_EDITING})
    {
        player.state = static_cast<unsigned char>(state);
        updatetriggers();
        EXPECT_EQ(module.ents[i]->triggerstate, 0);
    }
    player.state = LIFE_ALIVE;
    updatetriggers();
    EXPECT_EQ(module.ents[i]->triggerstate, 1);
    // Index 1 is the second entity added, whose type 0 keeps it from reacting to the living player
    // nearby.
    EXPECT_EQ(module.ents[1]->triggerstate, 0);
}
