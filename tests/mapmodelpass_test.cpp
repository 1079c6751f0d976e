// The map-model pass's choices: the animation by trigger state, the node
// walk's near-to-far list with each model listed once, and the query rhythm.
#include <gtest/gtest.h>

#include "command.h"
#include "engine/model/model.h"
#include "engine/render/render.h"
#include "engine/render/worldrender.h"
#include "support/worldfixture.h"

namespace
{
    using mapmodelpass = worldtest;
}

TEST_F(mapmodelpass, AnimationFollowsTheTriggerState)
{
    struct
    {
        int type, state, anim, basetime;
    } cases[] = {
        {0, 1, ANIM_LOOP | 13, 0},       {1, TRIGGER_REST, ANIM_HOLDFIRST | 14, 0},
        {1, TRIGGER_OPENING, 14, 500},   {1, TRIGGER_OPEN, ANIM_HOLDLAST | 14, 0},
        {1, TRIGGER_CLOSING, ANIM_REVERSE | 14, 500}, {1, 7, ANIM_LOOP | 13, 0},
    };
    for(const auto &c : cases)
    {
        worldentity e;
        e.attr3 = static_cast<short>(c.type);
        e.triggerstate = static_cast<unsigned char>(c.state);
        e.lasttriggertime = 500;
        int anim = -1, basetime = -1;
        mapmodelanimation(e, anim, basetime);
        EXPECT_EQ(anim, c.anim) << c.type << " " << c.state;
        EXPECT_EQ(basetime, c.basetime) << c.type << " " << c.state;
    }
}

TEST_F(mapmodelpass, NodesListNearToFarAndMarkEachModelOnce)
{
    newworld(1024, emptyedges);
    // two map-model nodes ahead of the camera; the model listed in both is
    // marked by the one the walk meets first, the list runs near to far
    int a = module.add(ENT_MAPMODEL, 520, 100, 520);
    int b = module.add(ENT_MAPMODEL, 520, 400, 520);
    octnode &near = findnode(512, 384, 512, 128), &far = findnode(512, 0, 512, 128);
    for(octnode *n : {&near, &far}) n->entities = new nodeentities();
    near.entities->mapmodels.add(b);
    near.entities->mapmodels.add(a);
    far.entities->mapmodels.add(a);
    // flag the path down to both nodes
    for(int y : {0, 384})
    {
        for(int s = 512; s >= 128; s /= 2) findnode(512, y, 512, -s).flags |= NODE_HASMAPMODEL;
    }
    static int fov = 0, fog = 0;
    if(!identifierexists("fov")) registervariable("fov", 0, 90, 180, &fov, nullptr, false);
    if(!identifierexists("fog")) registervariable("fog", 0, 4000, 100000, &fog, nullptr, false);
    writevariable("fov", 90);
    writevariable("fog", 4000);
    player.position = vec3{576, 600, 576};
    player.yaw = 0;
    physbody *savedcamera = viewcamera;
    viewcamera = &player;
    setupfrustum(640, 480, 0, 0, player.position);
    nodeentities *list = collectvisiblemapmodels();
    ASSERT_EQ(list, near.entities);
    ASSERT_EQ(list->next, far.entities);
    EXPECT_EQ(list->next->next, nullptr);
    EXPECT_GT(far.entities->distance, near.entities->distance);
    EXPECT_EQ(module.ents[a]->rendermark, 1);
    EXPECT_EQ(module.ents[b]->rendermark, 1);
    EXPECT_EQ(near.entities->distance, 600 - 512);
    viewcamera = savedcamera;
    for(octnode *n : {&near, &far})
    {
        delete n->entities;
        n->entities = nullptr;
    }
}

TEST_F(mapmodelpass, VisibleNodesAreQueriedEveryOqmmTimes)
{
    unsigned char savedquery = querysupported;
    int savedoqmm = oqmm;
    querysupported = 1;
    oqmm = 4;
    mapmodelquerycounter = 0;
    int queried = 0;
    for(int frame = 0; frame < 12; frame++) queried += mapmodelnodequery(100);
    EXPECT_EQ(queried, 3);
    EXPECT_FALSE(mapmodelnodequery(0));   // the camera is in the box
    EXPECT_TRUE(mapmodelnodequery(-1));   // hidden nodes every frame
    mapmodelquerycounter = 0xFFFFFFFFu;   // the wrap is defined
    EXPECT_TRUE(mapmodelnodequery(100));
    querysupported = savedquery;
    oqmm = savedoqmm;
}
