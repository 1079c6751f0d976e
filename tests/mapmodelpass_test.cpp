// The map-model pass's choices: the animation by trigger state, the node
// walk's near-to-far list with each model listed once, and the query rhythm.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command.h"
#include "engine/model/model.h"
#include "engine/render/render.h"
#include "engine/render/worldrender.h"
#include "support/worldfixture.h"

namespace
{
    using MapModelPass = worldtest;

    // What the pass hands to drawmodel, one record a call.
    struct drawcall
    {
        std::string name;
        int anim, textureslot, basetime, cullflags;
        float x, y, z, yaw, pitch, speed, minlight;
    };
    std::vector<drawcall> drawn;

    void recorddraw(vec3 &, vec3 &, const char *name, int anim, int, int textureslot, float x, float y, float z,
                    float yaw, float pitch, float speed, int basetime, animbody *, int cullflags, float minlight)
    {
        drawn.push_back({name, anim, textureslot, basetime, cullflags, x, y, z, yaw, pitch, speed, minlight});
    }

    void needviewvariables()
    {
        static int fov = 0, fog = 0;
        if(!identifierexists("fov")) registervariable("fov", 0, 90, 180, &fov, nullptr, false);
        if(!identifierexists("fog")) registervariable("fog", 0, 4000, 100000, &fog, nullptr, false);
        writevariable("fov", 90);
        writevariable("fog", 4000);
    }

    // Map-model nodes of size 128 at (512, y, 512), the path down to each
    // flagged; each lists the given entities in order.
    struct modelnodes
    {
        std::vector<octnode *> nodes;

        void add(int y, std::initializer_list<int> ents)
        {
            octnode &n = findnode(512, y, 512, 128);
            n.entities = new nodeentities();
            n.entities->origin = ivec3{512, y, 512};
            n.entities->size = 128;
            for(int e : ents) n.entities->mapmodels.add(e);
            for(int s = 512; s >= 128; s /= 2) findnode(512, y, 512, -s).flags |= NODE_HASMAPMODEL;
            nodes.push_back(&n);
        }
        ~modelnodes()
        {
            for(octnode *n : nodes)
            {
                delete n->entities;
                n->entities = nullptr;
            }
        }
    };
}

TEST_F(MapModelPass, AnimationFollowsTheTriggerState)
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

TEST_F(MapModelPass, NodesListNearToFarAndMarkEachModelOnce)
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

TEST_F(MapModelPass, VisibleNodesAreQueriedEveryOqmmTimes)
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

// Every model is handed to drawmodel once a frame, through the nearest node
// listing it, near to far, with its slot, animation and rounded yaw; the
// models of a water pass come from that list or, mirrored, from the map.
TEST_F(MapModelPass, PassDrawsEachModelOnceNearToFar)
{
    newworld(1024, emptyedges);
    runscript("mapmodelreset; mapmodel 4 8 0 \"tree\"; mapmodel 4 8 3 \"door\"");
    int far = module.add(ENT_MAPMODEL, 520, 20, 520, 8, 0);
    int both = module.add(ENT_MAPMODEL, 530, 100, 520, 7, 0);
    int door = module.add(ENT_MAPMODEL, 540, 400, 520, -8, 1, 1);
    int noslot = module.add(ENT_MAPMODEL, 550, 400, 520, 0, 9);
    int gone = module.add(ENT_MAPMODEL, 560, 400, 520, 0, 0, 1);
    module.ents[door]->triggerstate = TRIGGER_OPENING;
    module.ents[door]->lasttriggertime = 1234;
    module.ents[gone]->triggerstate = TRIGGER_GONE;
    modelnodes nodes;
    nodes.add(0, {both, far});
    nodes.add(384, {door, gone, both});
    needviewvariables();
    player.position = vec3{576, 600, 576};
    physbody *savedcamera = viewcamera;
    viewcamera = &player;
    auto saveddrawer = mapmodeldrawer;
    mapmodeldrawer = recorddraw;
    setupfrustum(640, 480, 0, 0, player.position);

    for(int frame = 0; frame < 2; frame++)
    {
        SCOPED_TRACE(frame);
        drawn.clear();
        drawmapmodelpass();
        ASSERT_EQ(drawn.size(), 3u);
        EXPECT_EQ(drawn[0].name, "door");
        EXPECT_EQ(drawn[0].anim, 14);
        EXPECT_EQ(drawn[0].basetime, 1234);
        EXPECT_EQ(drawn[0].textureslot, 3);
        EXPECT_EQ(drawn[0].yaw, 0);   // -8 rounds to 0
        EXPECT_EQ(drawn[1].x, 530);
        EXPECT_EQ(drawn[1].anim, ANIM_LOOP | 13);
        EXPECT_EQ(drawn[1].yaw, 0);   // 7 rounds to 0
        EXPECT_EQ(drawn[2].x, 520);
        EXPECT_EQ(drawn[2].yaw, 15);   // 8 rounds to 15
        for(const drawcall &c : drawn)
        {
            EXPECT_EQ(c.cullflags, MDL_CULL_VFC | MDL_CULL_DIST);
            EXPECT_EQ(c.speed, 10);
            EXPECT_EQ(c.pitch, 0);
            EXPECT_FLOAT_EQ(c.minlight, 0.4f);
        }
        ASSERT_EQ(mapmodeldrawlist.length(), 3);
        EXPECT_EQ(mapmodeldrawlist[0], module.ents[door]);
        EXPECT_EQ(mapmodeldrawlist[1], module.ents[both]);
        EXPECT_EQ(mapmodeldrawlist[2], module.ents[far]);
        EXPECT_EQ(module.ents[both]->rendermark, 0);
    }

    // the camera above the water: a refraction draws the list again, a
    // reflection every map model of the map but the one with negative yaw
    // (the one without a slot draws nothing)
    struct
    {
        bool refract;
        std::vector<float> xs;
    } cases[] = {{true, {540, 530, 520}}, {false, {520, 530}}};
    for(const auto &c : cases)
    {
        drawn.clear();
        drawmapmodelreflections(300, c.refract);
        std::vector<float> xs;
        for(const drawcall &d : drawn) xs.push_back(d.x);
        EXPECT_EQ(xs, c.xs) << (c.refract ? "refraction" : "reflection");
    }
    (void)noslot;
    mapmodeldrawer = saveddrawer;
    viewcamera = savedcamera;
    runscript("mapmodelreset");
}
