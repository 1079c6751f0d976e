// The rpg client: its entities, map start and spawn steps, the object
// commands, the object tree's ownership and the interned texts.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/rpgfixture.h"
#include "commandtestsupport.h"
#include "engine/world/mapfile.h"

namespace
{
using rpgobjset = rpgclient::rpgobjset;
using RpgEntities = rpgtest;
using RpgSpawning = rpgtest;
using RpgObjects = rpgtest;

TEST_F(RpgEntities, TypeNamesAndSizes)
{
    // Types outside 0 to 4, negative ones included, give an empty string and not null.
    const struct
    {
        int type;
        const char *name;
    } cases[] = {{0, "none?"}, {1, "light"}, {2, "mapmodel"}, {3, "playerstart"}, {4, "spawn"}, {5, ""}, {-1, ""}};
    for(const auto &c : cases) EXPECT_STREQ(client->entities.entitytypename(c.type), c.name) << c.type;
    EXPECT_EQ(client->entities.entityextrasize(), 64);
    rpgentity mapmodel, spawn;
    mapmodel.type = ENT_MAPMODEL;
    spawn.type = RPG_SPAWN;
    EXPECT_EQ(client->entities.entitydropheight(mapmodel), 0);
    EXPECT_EQ(client->entities.entitydropheight(spawn), 4);
    strcpy(spawn.spawnname, "guard");
    EXPECT_STREQ(client->entities.entitylabelinfo(spawn), "guard");
}

// Regression: a name filling all 64 bytes in the file was left unterminated.
TEST_F(RpgEntities, ExtraBytesRoundTripAndAnUnterminatedNameIsCut)
{
    rpgentity e;
    strcpy(e.spawnname, "door");
    unsigned char buffer[64];
    // The filler makes untouched bytes visible: the zeros after "door" and in the last byte can
    // only come from writeentityextra.
    memset(buffer, 0xEE, sizeof(buffer));
    client->entities.writeentityextra(e, buffer);
    EXPECT_EQ(memcmp(buffer, "door\0\0\0", 7), 0);
    EXPECT_EQ(buffer[63], 0);

    rpgentity back;
    client->entities.readentityextra(back, buffer);
    EXPECT_STREQ(back.spawnname, "door");

    // All 64 bytes are letters here, so the reader has to give up the last one for the terminator
    // and keeps 63.
    memset(buffer, 'x', sizeof(buffer));
    client->entities.readentityextra(back, buffer);
    EXPECT_EQ(strlen(back.spawnname), 63u);
}

TEST_F(RpgEntities, NamesSurviveTheMapfile)
{
    // 63 letters plus the terminator fill the 64 byte field exactly, so this name must come back
    // whole.
    std::string longest(63, 'n');
    ASSERT_TRUE(writerpgmap(*client, "names", {{"door", 300, 300, 40}, {longest.c_str(), 400, 300, 40}}));
    client->entities.ents.deletecontents();
    readmapfile("names");
    growarray<worldentity *> &ents = client->entities.ents;
    // Two spawns were asked for, but the written map has one more entity in front of them, so the
    // named ones start at index 1.
    ASSERT_EQ(ents.length(), 3);
    EXPECT_STREQ(static_cast<rpgentity *>(ents[1])->spawnname, "door");
    EXPECT_EQ(strlen(static_cast<rpgentity *>(ents[2])->spawnname), 63u);
    EXPECT_EQ(listnames(), (std::vector<std::string>{"door", longest}));
}

TEST_F(RpgEntities, NewEntityTakesPlayerYawAndSpawnnameSpawnsItsObject)
{
    // The yaw is stored in the integer attr1 with its fraction dropped: 123.9 becomes 123, and the
    // body of the spawned object gets the same 123 below.
    client->player.yaw = 123.9f;
    rpgentity *e = addspawn("", 200, 200, 40);
    client->entities.initnewentity(*e);
    EXPECT_EQ(e->attr1, 123);

    alias("spawn_ne_chest", "objmodel ne/chest");
    runscript("spawnname ne_chest; spawnname ne_chest");
    EXPECT_STREQ(e->spawnname, "ne_chest");
    // an object spawned earlier for the same entity stays
    ASSERT_EQ(listnames(), (std::vector<std::string>{"ne_chest", "ne_chest"}));
    EXPECT_STREQ(client->objects.objects[1]->model, "ne/chest");
    EXPECT_EQ(client->objects.objects[1]->body->yaw, 123);

    // no placed entity: nothing happens
    client->entities.ents.deletecontents();
    // This map start also frees the two chests, so an empty list afterwards shows that the command
    // added nothing.
    client->onmapstart("again");
    runscript("spawnname ne_chest");
    EXPECT_TRUE(listnames().empty());
}

TEST_F(RpgSpawning, SpawnScriptsRunInEntityOrderAndBodiedObjectsAreListed)
{
    alias("spawn_door", "objmodel sp/door; echo door");
    alias("spawn_guard", "objmodel sp/guard; objai; echo guard");
    addspawn("door", 300, 200, 50, 90);
    addspawn("guard", 200, 300, 60, 180);
    // The spawn scripts run inside onmapstart, so the capture has to surround that call to catch
    // their echo lines in entity order.
    testing::internal::CaptureStdout();
    client->onmapstart("base/two");
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("\f1door\n\f1guard\n"), std::string::npos) << printed;
    EXPECT_STREQ(client->currentmapname(), "base/two");

    ASSERT_EQ(listnames(), (std::vector<std::string>{"door", "guard"}));
    rpgnode *guard = client->objects.objects[1];
    ASSERT_NE(guard->body, nullptr);
    EXPECT_EQ(guard->body->position.x, 200);
    EXPECT_EQ(guard->body->position.z, 60 + guard->body->eyeheight);   // the spawn spot search raises it
    EXPECT_EQ(guard->body->yaw, 180);
    EXPECT_EQ(guard->body->radius, 4.1f);   // the model cannot be had: default size
    EXPECT_TRUE(guard->ai);
    // Each spawn pushes its object on top of the stack, so the stack holds the newest first while
    // the object list keeps entity order.
    EXPECT_EQ(stacknames()[0], "guard");
    EXPECT_EQ(stacknames()[1], "door");
}

TEST_F(RpgSpawning, ElevenEmptySpawnsLeaveTheLastTenOnTheStack)
{
    const char *names[] = {"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10"};
    for(const char *n : names) addspawn(n, 100, 100, 40);
    client->onmapstart("eleven");
    // The stack has ten slots, so pushing s10 drops s0 off the bottom. That costs s0 only its
    // slot: it stays in the object list, which has all eleven.
    EXPECT_EQ(stacknames(), (std::vector<std::string>{"s10", "s9", "s8", "s7", "s6", "s5", "s4", "s3", "s2", "s1"}));
    EXPECT_EQ(listnames().size(), 11u);
    client->entities.ents.deletecontents();
    client->onmapstart("empty");
    // A map start resets the slots too: they all hold the placeholder, named "?", and none still
    // points at an object of the map before.
    EXPECT_EQ(stacknames(), std::vector<std::string>(10, "?"));
    EXPECT_TRUE(listnames().empty());
}

// Step 3 bodies and lists whatever the script left on top of the stack,
// except the placeholder and an object listed before: the new object takes
// the body then (the next map start would free those twice).
TEST_F(RpgSpawning, TheObjectOnTopGetsTheBodyUnlessPlaceholderOrListed)
{
    // An empty script leaves the new object on top, so it is listed itself. After "objspawn
    // bt_other" that object covers bt_a and is listed in its place. In the fourth case objpop
    // sends bt_a to the bottom and uncovers the placeholder, so bt_a gets the body after all. In
    // the last one bt_b's objpop uncovers bt_a, which is already listed, and bt_b is used.
    const struct
    {
        const char *scripta, *scriptb;
        std::vector<std::string> listed;
    } cases[] = {
        {"", "", {"bt_a", "bt_b"}},
        {"objspawn bt_other", "", {"bt_other", "bt_b"}},
        {"objspawn bt_other; objcontain", "", {"bt_other", "bt_b"}},   // held by bt_a, still on top
        {"objpop", "objpop", {"bt_a", "bt_b"}},                          // the placeholder on top
        {"", "objpop", {"bt_a", "bt_b"}},                                // bt_a, listed, on top
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(std::string(c.scripta) + " / " + c.scriptb);
        alias("spawn_bt_a", c.scripta);
        alias("spawn_bt_b", c.scriptb);
        client->entities.ents.deletecontents();
        addspawn("bt_a", 100, 100, 40, 45);
        addspawn("bt_b", 120, 100, 40, 90);
        client->onmapstart("bodies");
        EXPECT_EQ(listnames(), c.listed);
        rpgobjset &set = client->objects;
        for(int i = 0; i < set.objects.length(); i++)
        {
            ASSERT_NE(set.objects[i]->body, nullptr);
            // Position and yaw come from the entity, whichever object ends up with the body: 100
            // and 45 for the first, 120 and 90 for the second.
            EXPECT_EQ(set.objects[i]->body->yaw, i ? 90 : 45);
            EXPECT_EQ(set.objects[i]->body->position.x, i ? 120 : 100);
        }
        EXPECT_EQ(placeholderobj().body, nullptr);
        // Only listed objects own a body; those left in the loose pool, such as a bt_a covered by
        // bt_other, have none.
        for(rpgnode *o : set.loose) EXPECT_EQ(o->body, nullptr);
    }
    client->entities.ents.deletecontents();
    client->onmapstart("again");   // a double free here under the sanitizers
    EXPECT_TRUE(listnames().empty());
}

// Regression: the alias name was composed and run as script text.
TEST_F(RpgSpawning, SpawnnameIsLookedUpNotParsed)
{
    alias("spawn_x", "echo x ran");
    alias("hijack", "echo hijacked");
    // Run as script text, this name would call spawn_x and then hijack, and both would print.
    // Looked up as one alias name it matches nothing, so the exact output below has a single line,
    // from the entity "x".
    addspawn("x;hijack", 100, 100, 40);
    addspawn("x", 100, 100, 40);
    addspawn("nosuchalias", 100, 100, 40);
    testing::internal::CaptureStdout();
    client->onmapstart("names");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\f1x ran\n");
    // a failing or missing script still leaves the new object bodied
    EXPECT_EQ(listnames(), (std::vector<std::string>{"x;hijack", "x", "nosuchalias"}));
    // objspawn goes through the same lookup. The quotes keep the script parser itself from
    // splitting the argument at the semicolon.
    EXPECT_EQ(outputof("objspawn \"x;hijack\""), "");
    EXPECT_EQ(outputof("objspawn x"), "\f1x ran\n");
}

TEST_F(RpgSpawning, ASpawnScriptThatLoadsAMapEndsTheSpawningOfThisOne)
{
    // The script starts a second map while the first is still spawning. That replaces the entities
    // the first start was going through, so it must stop there and not go on to its own "after".
    alias("spawn_jump", "map jumpedto");
    alias("spawn_after", "echo after");
    ASSERT_TRUE(writerpgmap(*client, "jumpedto", {{"after", 300, 300, 40}}));
    client->entities.ents.deletecontents();
    addspawn("jump", 100, 100, 40);
    addspawn("after", 100, 100, 40);
    testing::internal::CaptureStdout();
    client->onmapstart("first");
    // If the first map's spawning went on after the nested one, "after" would be printed twice in
    // a row.
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("after\n\f1after"), std::string::npos);
    EXPECT_STREQ(client->currentmapname(), "jumpedto");
    EXPECT_EQ(listnames(), (std::vector<std::string>{"after"}));
}

TEST_F(RpgObjects, ObjpopRotatesTheStack)
{
    runscript("objspawn c; objspawn b; objspawn a");
    std::vector<std::string> before = {"a", "b", "c", "?", "?", "?", "?", "?", "?", "?"};
    EXPECT_EQ(stacknames(), before);
    runscript("objpop");
    // objpop does not remove anything: the top object moves to the last slot and the others move
    // up, so the stack keeps its ten entries.
    EXPECT_EQ(stacknames(), (std::vector<std::string>{"b", "c", "?", "?", "?", "?", "?", "?", "?", "a"}));
    EXPECT_TRUE(listnames().empty());   // objspawn gives no body and no list entry
    EXPECT_EQ(client->objects.top()->body, nullptr);
}

TEST_F(RpgObjects, ObjactionKeepsTheFirstActionOfAName)
{
    runscript("objspawn chest; objaction open [it creaks] [echo opened]; objaction open other [echo other]; "
              "objaction look [a chest] []");
    rpgnode *chest = client->objects.top();
    ASSERT_NE(chest->actions, nullptr);
    // New actions go to the front of the list, so "look" precedes "open" although it was added
    // later, and menucursor names it too.
    EXPECT_STREQ(chest->actions->name, "look");
    EXPECT_STREQ(chest->menucursor, "look");
    rpgactionentry *open = chest->actions->next;
    ASSERT_NE(open, nullptr);
    EXPECT_STREQ(open->text, "it creaks");
    EXPECT_STREQ(open->script, "echo opened");
    // The end of the list here shows that the second "open" added no entry; the text and script
    // above are those of the first.
    EXPECT_EQ(open->next, nullptr);
}

TEST_F(RpgObjects, InternedTextsAreOneCopy)
{
    const char *a = client->objects.intern("sword");
    // The copy has its own address, so getting the same pointer back shows that intern matches by
    // content. "swords" then shows that a shared beginning is not enough.
    std::string copy = "sword";
    EXPECT_EQ(client->objects.intern(copy.c_str()), a);
    EXPECT_NE(client->objects.intern("swords"), a);
    runscript("objspawn sword; objmodel sword");
    // These compare pointers, not letters: the name and the model of an object both refer to the
    // one interned copy.
    EXPECT_EQ(client->objects.top()->name, a);
    EXPECT_EQ(client->objects.top()->model, a);
}

// Lists the names held by o, front first, by following the next links, and checks on the way that
// each held object points back to o.
std::vector<std::string> inventoryof(const rpgnode *o)
{
    std::vector<std::string> names;
    for(const rpgnode *n = o->inventory; n; n = n->next)
    {
        EXPECT_EQ(n->parent, o);
        names.push_back(n->name);
    }
    return names;
}

TEST_F(RpgObjects, ObjcontainMovesAnObjectBetweenInventories)
{
    // objcontain puts the top object into the second one. coin goes into box; objpop sends coin to
    // the bottom, and the push of key then drops it off the stack, though box still holds it. key
    // follows into box, in front of coin.
    runscript("objspawn bag; objspawn box; objspawn coin; objcontain; objpop; objspawn key; objcontain");
    rpgnode *key = client->objects.stack[0], *box = client->objects.stack[1];
    ASSERT_STREQ(key->name, "key");
    ASSERT_STREQ(box->name, "box");
    EXPECT_EQ(inventoryof(box), (std::vector<std::string>{"key", "coin"}));
    rpgnode *bag = client->objects.stack[2];
    ASSERT_STREQ(bag->name, "bag");
    // With bag in the second slot the same command moves key on. It has to be unlinked from box
    // first, or both inventories would reach it.
    client->objects.stack[1] = bag;
    runscript("objcontain");
    EXPECT_EQ(inventoryof(box), (std::vector<std::string>{"coin"}));
    EXPECT_EQ(inventoryof(bag), (std::vector<std::string>{"key"}));
    EXPECT_EQ(key->parent, bag);
}

// Regression: objcontain could make a cycle, and freeing the tree then never
// ended or freed twice.
TEST_F(RpgObjects, ObjcontainRefusesCyclesAndThePlaceholder)
{
    // Each objcontain puts the newest object into the one spawned before it, which leaves pin,
    // key, box on the stack from the top.
    runscript("objspawn box; objspawn key; objcontain; objspawn pin; objcontain");   // box > key > pin
    rpgobjset &set = client->objects;
    rpgnode *pin = set.stack[0], *key = set.stack[1], *box = set.stack[2];
    ASSERT_EQ(pin->parent, key);
    const struct
    {
        // The top object would go into the second. Box into pin closes a cycle over two levels,
        // box into key and key into pin over one, and pin into pin is a cycle by itself.
        rpgnode *top, *second;
    } refused[] = {{box, pin}, {box, key}, {key, pin}, {pin, pin}, {&placeholderobj(), box}};
    for(const auto &c : refused)
    {
        set.stack[0] = c.top;
        set.stack[1] = c.second;
        runscript("objcontain");
        EXPECT_EQ(box->parent, nullptr);
        EXPECT_EQ(key->parent, box);
        EXPECT_EQ(pin->parent, key);
        EXPECT_EQ(placeholderobj().parent, nullptr);
    }
}

// Regression: a freed object stayed linked in its holder's inventory, so a
// listed object inside another listed one was freed twice at map start.
TEST_F(RpgObjects, ListedObjectsInsideEachOtherAreFreedOnce)
{
    // Both directions are needed because the listed objects are freed in list order: the holder
    // may come before the object it holds or after it.
    for(bool laterinsideearlier : {true, false})
    {
        addspawn("own_a", 100, 100, 40);
        addspawn("own_b", 140, 100, 40);
        client->onmapstart("owners");
        rpgobjset &set = client->objects;
        rpgnode *oa = set.objects[0], *ob = set.objects[1];
        rpgnode *held = laterinsideearlier ? ob : oa, *holder = laterinsideearlier ? oa : ob;
        set.stack[0] = held;
        set.stack[1] = holder;
        runscript("objspawn own_c; objcontain");   // an unlisted object inside the held one
        // objspawn pushed own_c and shifted the slots, so both are set again before the held
        // object goes into its holder. The result is holder, held, own_c, each inside the one
        // before.
        set.stack[0] = held;
        set.stack[1] = holder;
        runscript("objcontain");
        ASSERT_EQ(held->parent, holder);
        ASSERT_EQ(inventoryof(held), std::vector<std::string>{"own_c"});
        client->entities.ents.deletecontents();
        client->onmapstart("none");   // the sanitizers see a double free or a leak here
        EXPECT_TRUE(listnames().empty());
    }
}
// Every object reachable from the list, the loose pool and the
// placeholder, once each: holders and inventories agree, no cycle.
void checktree(rpgobjset &set, int &count)
{
    std::vector<const rpgnode *> roots;
    // A listed object that has a holder is no root, because the walk reaches it through that
    // holder; as a root as well it would count as reached twice.
    for(rpgnode *o : set.objects) if(!o->parent) roots.push_back(o);
    for(rpgnode *o : set.loose)
    {
        EXPECT_EQ(o->parent, nullptr);
        roots.push_back(o);
    }
    // Whatever the placeholder holds has a parent and so appears among neither of the roots above.
    roots.push_back(&placeholderobj());
    std::vector<const rpgnode *> seen, pending = roots;
    while(!pending.empty())
    {
        const rpgnode *n = pending.back();
        pending.pop_back();
        // A second visit means two holders or a cycle. The assertion returns at once, so a cycle
        // of holders cannot keep the walk going.
        ASSERT_EQ(std::find(seen.begin(), seen.end(), n), seen.end()) << "reached twice: " << n->name;
        seen.push_back(n);
        for(const rpgnode *h = n->inventory; h; h = h->next)
        {
            ASSERT_EQ(h->parent, n);
            pending.push_back(h);
        }
    }
    // Two listed objects that held each other would both have a parent and hang under no root;
    // they show up here as never seen.
    for(rpgnode *o : set.objects) EXPECT_NE(std::find(seen.begin(), seen.end(), o), seen.end());
    count = static_cast<int>(seen.size());
}

// Random object commands between map starts: the tree stays a tree, and the
// sanitizers see every object freed exactly once, at map start or with the
// client.
TEST_F(RpgObjects, RandomCommandSequencesKeepTheTreeAndFreeItOnce)
{
    // The closing objpop sends pr_inner to the bottom and brings pr_nest back on top, so pr_nest
    // is the one that gets the body.
    alias("spawn_pr_nest", "objspawn pr_inner; objcontain; objpop");
    // objcontain appears twice to be drawn twice as often. The draw below, randombelow(8), has to
    // match the length of this array.
    const char *commands[] = {"objspawn pr_a", "objspawn pr_nest", "objcontain", "objcontain", "objpop",
                              "objaction use [] []", "objmodel pr/model", "objai"};
    // The fixed seed repeats the same sequence on every run, so a failure can be reproduced.
    seedrandom(20);
    for(int round = 0; round < 40; round++)
    {
        client->entities.ents.deletecontents();
        int spawns = randombelow(4);
        for(int i = 0; i < spawns; i++) addspawn(i % 2 ? "pr_nest" : "pr_a", 100 + i * 10, 100, 40);
        client->onmapstart("random");
        ASSERT_EQ(client->objects.objects.length(), spawns);
        for(int step = 0; step < 60; step++)
        {
            runscript(commands[randombelow(8)]);
            ASSERT_EQ(client->objects.stack.length(), 10);
            int count = 0;
            checktree(client->objects, count);
            // A failed assertion in checktree only leaves checktree, so the test has to ask for it
            // and stop by itself.
            if(HasFatalFailure()) return;
        }
    }
    // This frees the tree left by the last round; the objects it spawns again from the remaining
    // entities are freed with the client.
    client->onmapstart("last");
}
}
