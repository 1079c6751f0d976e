// The rpg client's frame: the pointed object, drawing, the icon menu and the
// sounds of physics events.
#include <gtest/gtest.h>

#include "support/rpgfixture.h"
#include "commandtestsupport.h"
#include "engine/world/physics.h"
#include "engine/render/render.h"
#include "engine/model/model.h"
#include "engine/console/menus.h"

namespace
{
using RpgFrame = rpgtest;

// Objects at the given distances along +x from a player at (500, 500, 50),
// crosshair far along +x: every object lies on the line of sight.
struct pointing
{
    // In spawn order, which is also the order of the object list that expected indexes.
    std::vector<float> distances;
    int expected;   // index of the pointed object, -1 none
};

TEST_F(RpgFrame, PointedObjectIsTheNearestInRangeUnderTheLine)
{
    // The range ends just below 50: 49.5 is still found and 50 is not. In the last case 70 is out
    // of range and 10 beats 45, so index 2 wins although it was spawned last.
    const pointing cases[] = {
        {{60}, -1},             // beyond range even under the crosshair
        {{30, 20}, 1},          // the nearer one wins
        {{20, 20}, 0},          // equal distance: the earlier stays
        {{49.5f}, 0},
        {{50}, -1},
        {{45, 70, 10}, 2},
    };
    for(const pointing &c : cases)
    {
        client->entities.ents.deletecontents();
        for(float d : c.distances) addspawn("pt", 500 + d, 500, 50);
        client->onmapstart("pointing");
        // the spawn spot search raised the objects by their eye height
        float z = client->objects.objects.empty() ? 50 : client->objects.objects[0]->body->position.z;
        // Player and crosshair take the height of the raised objects, so the line of sight runs
        // level through their positions.
        client->player.position = vec3{500, 500, z};
        crosshairpos = vec3{900, 500, z};
        vec3 unused = {0, 0, 0};
        client->frameupdate(unused, 16, 1000);
        rpgnode *want = c.expected < 0 ? nullptr : client->objects.objects[c.expected];
        EXPECT_EQ(client->objects.pointed, want) << c.distances.size() << " objects, first at " << c.distances[0];
    }
    // off the line of sight: nothing
    crosshairpos = vec3{500, 900, 50};
    // The three objects of the last case are still there along +x. Only the crosshair has turned,
    // to +y, so the null result comes from the direction and not from an empty map.
    vec3 unused = {0, 0, 0};
    client->frameupdate(unused, 16, 1000);
    EXPECT_EQ(client->objects.pointed, nullptr);
}

TEST_F(RpgFrame, ZeroFrameTimeOnlySetsTheClock)
{
    addspawn("pt", 520, 500, 50);
    client->onmapstart("still");
    client->player.position = vec3{500, 500, 50};
    crosshairpos = vec3{900, 500, 50};
    vec3 unused = {0, 0, 0};
    // The object is in range and under the crosshair, so pointed staying null shows that a frame
    // of 0 skips the search. The next call, with 10, finds it.
    client->frameupdate(unused, 0, 1234);
    EXPECT_EQ(client->gameclock, 1234);
    EXPECT_EQ(client->objects.pointed, nullptr);
    client->frameupdate(unused, 10, 1240);
    ASSERT_NE(client->objects.pointed, nullptr);
    crosshairpos = vec3{500, 900, 50};
    // The crosshair now looks past the object, but without elapsed time the old result is neither
    // searched again nor cleared.
    client->frameupdate(unused, 0, 1250);
    EXPECT_NE(client->objects.pointed, nullptr);   // stays as it was
}

TEST_F(RpgFrame, DeadPlayerKeepsTheLastActionTime)
{
    vec3 unused = {0, 0, 0};
    client->player.state = LIFE_DEAD;
    EXPECT_TRUE(client->lookblocked());
    // A frame with a dead player copies its clock, 777, into lastaction. The live frame at 900
    // leaves that value alone, so it still holds the time of the last dead frame.
    client->frameupdate(unused, 10, 777);
    EXPECT_EQ(client->lastaction, 777);
    client->player.state = LIFE_ALIVE;
    EXPECT_FALSE(client->lookblocked());
    client->frameupdate(unused, 10, 900);
    EXPECT_EQ(client->lastaction, 777);
}

TEST_F(RpgFrame, OnlyAIObjectsAreDrawnButShownTextsAlways)
{
    alias("spawn_dr_guard", "objmodel dr/guard; objai");
    alias("spawn_dr_sign", "objmodel dr/sign");
    addspawn("dr_guard", 100, 100, 40);
    addspawn("dr_sign", 200, 100, 40);
    client->onmapstart("drawing");
    // The sign has no objai, so its model must not appear among the recorded calls, yet its text
    // must.
    client->objects.objects[1]->shown = "read me";
    client->objects.objects[1]->body->aboveeye = 2;
    ASSERT_EQ(client->objects.objects[1]->body->position.z, 54);   // 40 raised by its eye height
    // viewcamera is global, so it is put back after drawing for the tests that follow.
    physbody *savedcamera = viewcamera;
    viewcamera = localplayer;   // first person: the player's own model is not drawn
    client->drawgameworld();
    viewcamera = savedcamera;
    EXPECT_EQ(out.take(), (std::vector<std::string>{"character dr/guard 0.4", "text read me 200 100 60 11 1"}));
}

struct menucase
{
    const char *name;
    bool pointed;
    bool ai;
    // Answers for menu rows by name. In the cases 0x22 triggers inventory, take and trade but not
    // attack, which prints only with 0x24.
    std::map<std::string, int> flags;
    std::vector<std::string> rows;   // cursor and row calls
    const char *printed;
};

TEST_F(RpgFrame, MenuRowsWithAndWithoutAPointedObject)
{
    // "look" is added last and so stands in front, which is why its row comes before "open" and
    // the cursor starts on it.
    alias("spawn_mn_chest", "objaction open [] []; objaction look [] []");
    // A pointed object adds its own actions and one more row ahead of the two fixed ones: take for
    // a plain object, trade for one with ai set.
    const menucase cases[] = {
        {"nothing pointed", false, false, {{"inventory", 0x22}},
         {"cursor -", "row attack sword.jpg", "row inventory chest.jpg"}, "inventory\n"},
        {"attack held", false, false, {{"attack", 0x24}}, {"cursor -", "row attack sword.jpg", "row inventory chest.jpg"},
         "attack\n"},
        {"attack chosen only", false, false, {{"attack", 0x22}},
         {"cursor -", "row attack sword.jpg", "row inventory chest.jpg"}, ""},
        {"pointed object", true, false, {{"take", 0x22}},
         {"cursor -", "cursor look", "row look chat.jpg", "row open chat.jpg", "row take hand.jpg", "row attack sword.jpg",
          "row inventory chest.jpg"},
         "take\n"},
        {"pointed character", true, true, {{"trade", 0x22}},
         {"cursor -", "cursor look", "row look chat.jpg", "row open chat.jpg", "row trade coins.jpg",
          "row attack sword.jpg", "row inventory chest.jpg"},
         "trade\n"},
    };
    addspawn("mn_chest", 520, 500, 50);
    client->onmapstart("menu");
    for(const menucase &c : cases)
    {
        rpgnode *chest = client->objects.objects[0];
        chest->ai = c.ai;
        // pointed is set by hand, so the menu is tested without a frame that would search for it.
        client->objects.pointed = c.pointed ? chest : nullptr;
        out.flags = c.flags;
        // Throws away calls recorded earlier, so that the comparison below sees this menu alone.
        out.take();
        testing::internal::CaptureStdout();
        client->filltreemenu();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.name;
        EXPECT_EQ(out.take(), c.rows) << c.name;
    }
}

TEST_F(RpgFrame, ChoosingAnActionShowsItsTextAndRunsItsScriptOnThePushedObject)
{
    // objmodel in the script of "knock" changes the object on top of the stack, so the door must
    // be pushed before the script runs for the model to land on it.
    alias("spawn_ac_door", "objaction knock [who is there] [objmodel ac/opened]; objaction wait [] []");
    addspawn("ac_door", 520, 500, 50);
    client->onmapstart("actions");
    rpgnode *door = client->objects.objects[0];
    client->objects.pointed = door;

    // an action with empty text and script changes nothing
    out.flags = {{"wait", 0x22}};
    client->filltreemenu();
    EXPECT_EQ(door->shown, nullptr);
    EXPECT_STREQ(door->model, "");

    out.flags = {{"knock", 0x22}};
    client->filltreemenu();
    EXPECT_STREQ(door->shown, "who is there");
    EXPECT_STREQ(door->model, "ac/opened");
    EXPECT_EQ(client->objects.top(), door);
}

TEST_F(RpgFrame, PhysicsEventSounds)
{
    physbody monster = {}, thing = {};
    monster.kind = BODY_MONSTER;
    monster.position = vec3{1, 2, 3};
    thing.kind = BODY_SIMPLE;
    thing.position = vec3{4, 5, 6};
    physbody *player = &client->player;
    // In these cases water 1 and -1 select the two splashes, floor 1 and -1 jump and land. Events
    // marked local carry no position; the others carry that of the body. A simple body that is not
    // local still splashes but makes no jump sound.
    const struct
    {
        physbody *body;
        bool local;
        int floor, water;
        std::vector<std::string> sounds;
    } cases[] = {
        {player, true, 0, 1, {"sound free/splash1"}},
        {player, true, 0, -1, {"sound free/splash2"}},
        {&monster, false, 0, -1, {"sound free/splash2 1 2 3"}},
        {&thing, false, 0, 1, {"sound free/splash1 4 5 6"}},
        {player, true, 1, 0, {"sound tolm/jump"}},
        {player, true, -1, 0, {"sound tolm/land"}},
        {&thing, true, -1, 0, {"sound tolm/land"}},
        {&monster, false, 1, 0, {"sound tolm/jump 1 2 3"}},
        {&thing, false, 1, 0, {}},
    };
    for(const auto &c : cases)
    {
        client->onphysicsevent(c.body, c.local, c.floor, c.water);
        EXPECT_EQ(out.take(), c.sounds) << c.floor << " " << c.water;
    }
    worldentity e;
    e.setposition(vec3{7, 8, 9});
    client->entities.playtriggersound(e);
    EXPECT_EQ(out.take(), std::vector<std::string>{"sound free/rumble 7 8 9"});
}
}
