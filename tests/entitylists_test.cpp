// Entity lists in the octree, the entity commands and their undo entries,
// the group transforms of the block edits and dragging.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/worldfixture.h"
#include "engine/world/mapfile.h"
#include "command.h"
#include "console.h"

using EntityLists = worldtest;

namespace
{
    const char *latest() { return consolelines().empty() ? "" : consolelines()[0].text; }

    struct listing
    {
        ivec3 origin;
        int size;
    };

    // Every node whose lists hold index i, with each list entry counted.
    void findlistings(octnode *array, const ivec3 &origin, int size, int i, std::vector<listing> &out, int &records)
    {
        for(int k = 0; k < 8; k++)
        {
            octnode &n = array[k];
            ivec3 o = childorigin(origin, size, k);
            if(n.entities)
            {
                records++;
                EXPECT_EQ(n.entities->origin, o);
                EXPECT_EQ(n.entities->size, size);
                for(int listed : n.entities->others) if(listed == i) out.push_back(listing{o, size});
                for(int listed : n.entities->mapmodels) if(listed == i) out.push_back(listing{o, size});
            }
            if(n.children) findlistings(n.children, o, size / 2, i, out, records);
        }
    }

    std::vector<listing> listings(int i, int *records = nullptr)
    {
        std::vector<listing> out;
        int count = 0;
        findlistings(octreeroot, ivec3{0, 0, 0}, worldheader.worldextent / 2, i, out, count);
        if(records) *records = count;
        return out;
    }

    std::string result(const char *script)
    {
        char *text = evaluatescript(script);
        std::string copy = text ? text : "(none)";
        delete[] text;
        return copy;
    }
}

TEST_F(EntityLists, AttachAndDetachAreIdempotent)
{
    int i = module.add(ENT_LIGHT, 100, 100, 100);
    attachentity(true, i);
    attachentity(true, i);
    EXPECT_EQ(listings(i).size(), 1u);
    EXPECT_EQ(module.ents[i]->inoctree, 1);
    attachentity(false, i);
    attachentity(false, i);
    int records = -1;
    EXPECT_TRUE(listings(i, &records).empty());
    EXPECT_EQ(records, 0);
    // an empty slot is never listed
    int empty = module.add(ENT_EMPTY, 100, 100, 100);
    attachentity(true, empty);
    EXPECT_EQ(module.ents[empty]->inoctree, 0);
}

TEST_F(EntityLists, ListsSitOnNodesOfOctaentsize)
{
    ASSERT_EQ(octaentsize, 128);
    findnode(200, 200, 200, 16);
    int i = module.add(ENT_PLAYERSTART, 200, 200, 200);
    attachentity(true, i);
    std::vector<listing> at = listings(i);
    ASSERT_EQ(at.size(), 1u);
    EXPECT_EQ(at[0].size, 128);
    EXPECT_EQ(at[0].origin, (ivec3{128, 128, 128}));
    // a coarse region: the leaf itself
    newworld(2048, emptyedges);
    int j = module.add(ENT_PLAYERSTART, 1500, 10, 10);
    module.ents[j]->inoctree = 0;
    attachentity(true, j);
    at = listings(j);
    ASSERT_EQ(at.size(), 1u);
    EXPECT_EQ(at[0].size, 1024);
}

TEST_F(EntityLists, StraddlingBoxIsListedEverywhereItOverlaps)
{
    findnode(0, 0, 0, 16);
    int i = module.add(ENT_LIGHT, 128, 128, 10);   // box 126..130 on x and y
    attachentity(true, i);
    EXPECT_EQ(listings(i).size(), 4u);
    int other = module.add(ENT_LIGHT, 20, 20, 20);
    attachentity(true, other);
    attachentity(false, i);
    int records = 0;
    EXPECT_TRUE(listings(i, &records).empty());
    EXPECT_EQ(records, 1);
    // a map model without a model is listed with the others and sets no flag
    int model = module.add(ENT_MAPMODEL, 20, 20, 20, 0, 3);
    attachentity(true, model);
    findnode(20, 20, 20, -128);
    octnode &n = findnode(20, 20, 20, -128);
    ASSERT_NE(n.entities, nullptr);
    EXPECT_TRUE(n.entities->mapmodels.empty());
    EXPECT_EQ(n.entities->others.length(), 2);
    EXPECT_EQ(n.flags & NODE_HASMAPMODEL, 0);
}

TEST_F(EntityLists, ReleasingANodeDetachesWhatItLists)
{
    int i = module.add(ENT_LIGHT, 100, 100, 100);
    attachentity(true, i);
    discardnode(octreeroot[0]);
    EXPECT_EQ(module.ents[i]->inoctree, 0);
    EXPECT_EQ(octreeroot[0].entities, nullptr);
}

// A released subtree may list tens of thousands of entities in one node (a
// map may put them all at one spot): they are detached together, each list
// filtered once, not once for every entity.
TEST_F(EntityLists, ReleasingANodeDetachesManyEntitiesInOnePass)
{
    findnode(100, 100, 100, 16);
    const int many = 4096;
    for(int k = 0; k < many; k++) attachentity(true, module.add(ENT_LIGHT, 100, 100, 100));
    // listed in top-level nodes 0 and 1, and one in node 1 alone
    int straddling = module.add(ENT_PLAYERSTART, 512, 100, 100);
    int outside = module.add(ENT_PLAYERSTART, 700, 100, 100);
    attachentity(true, straddling);
    attachentity(true, outside);
    ASSERT_EQ(listings(straddling).size(), 2u);
    long long scans = entitylistscans;
    discardnode(octreeroot[0]);
    EXPECT_LE(entitylistscans - scans, 4LL * many);
    for(int k = 0; k < many; k++) ASSERT_EQ(module.ents[k]->inoctree, 0) << k;
    EXPECT_EQ(module.ents[straddling]->inoctree, 0);
    EXPECT_TRUE(listings(straddling).empty());
    EXPECT_EQ(module.ents[outside]->inoctree, 1);
    std::vector<listing> kept = listings(outside);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].origin, (ivec3{512, 0, 0}));
    // the lists work on as before
    attachentity(true, 7);
    EXPECT_EQ(listings(7).size(), 1u);
    attachentity(false, 7);
    EXPECT_TRUE(listings(7).empty());
}

TEST_F(EntityLists, NewentPlacesDropsAndRecordsUndo)
{
    editactive = true;
    EXPECT_EQ(result("newent light 64 255 255 255"), "(none)");
    ASSERT_EQ(module.ents.length(), 1);
    worldentity &light = *module.ents[0];
    EXPECT_EQ(light.type, ENT_LIGHT);
    EXPECT_FLOAT_EQ(light.x, 512);   // entdrop 1 never moves a light
    EXPECT_EQ(light.attr1, 64);
    EXPECT_EQ(light.inoctree, 1);
    EXPECT_EQ(module.takecalls(), (std::vector<std::string>{"initnewentity -1", "sendentityedit 0"}));
    ASSERT_EQ(undohistory.length(), 1);
    EXPECT_EQ(undohistory[0]->numents, 1);
    EXPECT_EQ(undohistory[0]->ents[0].saved.type, ENT_EMPTY);
    // undoing it empties the slot; the list keeps its length
    restoreentityundo(*undohistory[0]);
    EXPECT_EQ(light.type, ENT_EMPTY);
    EXPECT_EQ(module.ents.length(), 1);

    player.yaw = 45;
    runscript("newent mapmodel 5 0 0 0");
    worldentity &model = *module.ents[1];
    EXPECT_EQ(model.attr1, 45);
    EXPECT_EQ(model.attr2, 5);
    EXPECT_EQ(model.attr3, 0);
    EXPECT_EQ(model.attr4, 0);
}

TEST_F(EntityLists, CommandsRefusedOutsideEditMode)
{
    module.add(ENT_LIGHT, 512, 512, 512, 7);
    runscript("newent light 1 2 3 4");
    EXPECT_STREQ(latest(), "operation only allowed in edit mode");
    runscript("delent");
    EXPECT_EQ(module.ents.length(), 1);
    EXPECT_EQ(module.ents[0]->type, ENT_LIGHT);
    // entattr and enttype need no edit mode, but a target: the selected entity
    // when it lies in the list, else the nearest one, which needs edit mode
    EXPECT_EQ(result("entattr 0"), "(none)");
    cursel.ent = 0;
    EXPECT_EQ(result("entattr 0"), "7");
    EXPECT_EQ(result("enttype"), "light");
    EXPECT_EQ(result("entattr 4"), "(none)");
    cursel.ent = 5;
    EXPECT_EQ(result("entattr 0"), "(none)");
    editactive = true;
    EXPECT_EQ(result("entattr 0"), "7");
}

TEST_F(EntityLists, EditDropAndDeleteTheTarget)
{
    editactive = true;
    int i = module.add(ENT_PLAYERSTART, 500, 500, 500);
    attachentity(true, i);
    runscript("entedit teleport 1 2 3 4");
    EXPECT_EQ(module.ents[i]->type, 4);
    EXPECT_EQ(module.ents[i]->attr4, 4);
    EXPECT_EQ(undohistory.length(), 1);
    runscript("entedit nosuchtype 1 2 3 4");
    EXPECT_EQ(module.ents[i]->type, ENT_EMPTY);   // an unknown name empties the target
    runscript("entedit teleport 1 2 3 4");
    EXPECT_EQ(module.ents[i]->type, ENT_EMPTY);   // an empty slot is nobody's nearest entity
    cursel.ent = i;
    runscript("entedit teleport 1 2 3 4");
    runscript("delent");
    EXPECT_STREQ(latest(), "teleport entity deleted");
    EXPECT_EQ(module.ents[i]->type, ENT_EMPTY);
    EXPECT_EQ(cursel.ent, -1);
    EXPECT_TRUE(listings(i).empty());
}

TEST_F(EntityLists, ReplaceentsMatchesTheTargetOrTheBox)
{
    editactive = true;
    module.add(ENT_LIGHT, 500, 500, 500, 1, 2, 3, 4);   // the target (nearest)
    module.add(ENT_LIGHT, 10, 10, 10, 1, 2, 3, 4);
    module.add(ENT_LIGHT, 20, 20, 20, 1, 2, 3, 5);
    module.add(ENT_MAPMODEL, 30, 30, 30, 1, 2, 3, 4);
    runscript("replaceents teleport 9 9 9 9");
    EXPECT_STREQ(latest(), "Replaced 2 ents");
    EXPECT_EQ(module.ents[0]->type, 4);
    EXPECT_EQ(module.ents[1]->type, 4);
    EXPECT_EQ(module.ents[2]->type, ENT_LIGHT);
    EXPECT_EQ(module.ents[3]->type, ENT_MAPMODEL);
    // with a box: everything inside it, both ends included
    havesel = true;
    cursel = selection{-1, 0, 0, 2, 0, 2, {0, 0, 0}, {2, 2, 2}, 10, 5};
    runscript("replaceents monster 0 0 0 0");
    EXPECT_STREQ(latest(), "Replaced 2 ents");
    EXPECT_EQ(module.ents[2]->type, 5);
    EXPECT_EQ(module.ents[3]->type, ENT_MAPMODEL);
}

TEST_F(EntityLists, ClearentsEmptiesTheBoxAndCancelsTheSelection)
{
    editactive = true;
    module.add(ENT_LIGHT, 5, 5, 5);
    module.add(ENT_EMPTY, 6, 6, 6);
    module.add(ENT_PLAYERSTART, 7, 7, 7);
    module.add(ENT_LIGHT, 500, 500, 500);
    havesel = true;
    cursel = selection{-1, 0, 0, 2, 0, 2, {0, 0, 0}, {1, 1, 1}, 8, 5};
    runscript("clearents \"\"");
    EXPECT_STREQ(latest(), "Cleared 3 ents");
    EXPECT_EQ(module.ents[0]->type, ENT_EMPTY);
    EXPECT_EQ(module.ents[3]->type, ENT_LIGHT);
    EXPECT_FALSE(havesel);
    runscript("clearents light");
    EXPECT_STREQ(latest(), "Cleared 1 ents");
    EXPECT_EQ(module.ents[3]->type, ENT_EMPTY);
    runscript("clearents nosuchtype");
    EXPECT_STREQ(latest(), "Cleared 0 ents");
}

TEST_F(EntityLists, ApplyentityeditPadsAndBoundsTheIndex)
{
    for(int i = 0; i < 7; i++) module.add(ENT_LIGHT, 1, 1, 1);
    applyentityedit(10, vec3{50, 60, 70}, ENT_PLAYERSTART, 1, 2, 3, 4);
    ASSERT_EQ(module.ents.length(), 11);
    for(int i = 7; i < 10; i++) EXPECT_EQ(module.ents[i]->type, ENT_EMPTY);
    EXPECT_EQ(module.ents[10]->type, ENT_PLAYERSTART);
    EXPECT_FLOAT_EQ(module.ents[10]->y, 60);
    EXPECT_EQ(module.ents[10]->inoctree, 1);
    // an existing entity keeps attr5
    module.ents[2]->attr5 = 77;
    applyentityedit(2, vec3{8, 8, 8}, ENT_MAPMODEL, 5, 6, 7, 8);
    EXPECT_EQ(module.ents[2]->type, ENT_MAPMODEL);
    EXPECT_EQ(module.ents[2]->attr5, 77);
    // a negative index, or one too far past the end, is ignored
    applyentityedit(-1, vec3{8, 8, 8}, ENT_LIGHT, 0, 0, 0, 0);
    applyentityedit(11 + maxentityskip + 1, vec3{8, 8, 8}, ENT_LIGHT, 0, 0, 0, 0);
    EXPECT_EQ(module.ents.length(), 11);
    EXPECT_TRUE(module.takecalls().empty());
    EXPECT_TRUE(undohistory.empty());
    // edits each within the skip can still not take the list past what a map
    // file holds
    for(int k = 0; k < 100; k++) applyentityedit(module.ents.length() + maxentityskip, vec3{8, 8, 8}, ENT_LIGHT, 0, 0, 0, 0);
    int length = module.ents.length();
    EXPECT_LE(length, int(maxmapentities));
    EXPECT_GT(length, int(maxmapentities) - maxentityskip - 1);
    applyentityedit(maxmapentities, vec3{8, 8, 8}, ENT_LIGHT, 0, 0, 0, 0);
    EXPECT_EQ(module.ents.length(), length);
    applyentityedit(maxmapentities - 1, vec3{8, 8, 8}, ENT_LIGHT, 0, 0, 0, 0);
    EXPECT_EQ(module.ents.length(), int(maxmapentities));
}

TEST_F(EntityLists, GroupTransformsMoveTheEntitiesInTheBox)
{
    struct transformcase
    {
        const char *what;
        int op;   // 0 flip, 1 rotate -1, 2 rotate 1, 3 move
        vec3 after;
    };
    // box (0, 0, 0) of 4 x 4 x 4 cells of 16, selected face +z
    const transformcase cases[] = {
        {"flip along z", 0, {10, 20, 34}},
        {"rotate, mirroring x", 1, {20, 54, 30}},
        {"rotate, mirroring y", 2, {44, 10, 30}},
        {"move", 3, {110, 20, 30}},
    };
    const selection sel = {-1, 0, 0, 2, 0, 2, {0, 0, 0}, {4, 4, 4}, 16, 5};
    for(const transformcase &c : cases)
    {
        SCOPED_TRACE(c.what);
        module.ents.deletecontents();
        int i = module.add(ENT_LIGHT, 10, 20, 30);
        int outside = module.add(ENT_LIGHT, 100, 20, 30);
        attachentities();
        if(c.op == 0) flipents(sel);
        else if(c.op == 3) moveents(sel, ivec3{100, 0, 0});
        else rotateents(sel, c.op == 1 ? -1 : 1);
        const worldentity &e = *module.ents[i];
        EXPECT_FLOAT_EQ(e.x, c.after.x);
        EXPECT_FLOAT_EQ(e.y, c.after.y);
        EXPECT_FLOAT_EQ(e.z, c.after.z);
        EXPECT_FLOAT_EQ(module.ents[outside]->x, 100);
        EXPECT_EQ(listings(i).size(), 1u);
        // no undo unless the block edit has just made one
        EXPECT_TRUE(undohistory.empty());
        detachnodeentities(octreeroot[0]);
    }
}

TEST_F(EntityLists, DragSnapsToTheNearestCell)
{
    gridsize = 16;
    int i = module.add(ENT_PLAYERSTART, 100, 100, 50);
    attachentity(true, i);
    cursel.ent = i;
    ivec3 cell = {};
    const vec3 down = {0, 0, -1};
    entdrag(vec3{100, 100, 200}, down, 2, cell, true);
    EXPECT_EQ(undohistory.length(), 1);
    struct dragcase
    {
        float x;
        int cellx;
    };
    // 7 units past the boundary at 48 snaps down, 8 snaps up
    const dragcase cases[] = {{55, 48}, {56, 64}};
    entselsnap = 1;
    for(const dragcase &c : cases)
    {
        entdrag(vec3{c.x, 100, 200}, down, 2, cell, false);
        EXPECT_EQ(cell.x, c.cellx);
        EXPECT_EQ(cell.z, 48);   // the drag axis rounds down
        EXPECT_FLOAT_EQ(module.ents[i]->x, float(c.cellx));
        EXPECT_FLOAT_EQ(module.ents[i]->z, 50);
    }
    entselsnap = 0;
    entdrag(vec3{57.5f, 100, 200}, down, 2, cell, false);
    EXPECT_FLOAT_EQ(module.ents[i]->x, 57.5f);
    // a ray parallel to the plane moves nothing
    entdrag(vec3{0, 0, 0}, vec3{1, 0, 0}, 2, cell, false);
    EXPECT_FLOAT_EQ(module.ents[i]->x, 57.5f);
    EXPECT_EQ(module.ents[i]->inoctree, 1);
}

TEST_F(EntityLists, PasteMoveAndSwapUndo)
{
    editactive = true;
    int source = module.add(ENT_MAPMODEL, 500, 500, 500, 30, 2, 0, 0);
    // without a selected entity: a new one at the player
    cursel.ent = -1;
    pasteentity(source);
    ASSERT_EQ(module.ents.length(), 2);
    EXPECT_EQ(module.ents[1]->type, ENT_MAPMODEL);
    EXPECT_EQ(module.ents[1]->attr2, 30);   // placed by the editor: attributes shift up
    // with one: it takes the type and attributes
    int target = module.add(ENT_LIGHT, 10, 10, 10, 1, 1, 1, 1);
    cursel.ent = target;
    pruneundos(0);
    pasteentity(source);
    EXPECT_EQ(module.ents[target]->type, ENT_MAPMODEL);
    EXPECT_EQ(module.ents[target]->attr1, 30);
    EXPECT_FLOAT_EQ(module.ents[target]->x, 10);
    ASSERT_EQ(undohistory.length(), 1);
    // the opposite record holds the current state; restoring the old one goes back
    undorecord *redo = swapentityundo(*undohistory[0]);
    EXPECT_EQ(redo->numents, 1);
    EXPECT_EQ(redo->ents[0].saved.type, ENT_MAPMODEL);
    restoreentityundo(*undohistory[0]);
    EXPECT_EQ(module.ents[target]->type, ENT_LIGHT);
    restoreentityundo(*redo);
    EXPECT_EQ(module.ents[target]->type, ENT_MAPMODEL);
    delete redo;
    moveentity(1, -6);
    EXPECT_FLOAT_EQ(module.ents[target]->y, 4);
    EXPECT_EQ(listings(target).size(), 1u);
}
