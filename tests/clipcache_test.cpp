// The clip-plane cache: least-recently-used reuse of its 1000 records, its
// hit and miss counters and lookup watch, and the inside test.
#include <gtest/gtest.h>

#include <vector>

#include "engine/world/world.h"

namespace
{
    // Shaped leaves outside any tree, each with an origin of its own.
    struct leaves
    {
        std::vector<octnode *> arrays;

        explicit leaves(int count)
        {
            for(int i = 0; i < count; i += 8)
            {
                octnode *array = allocchildren(solidedges);
                for(int k = 0; k < 8; k++) array[k].edges[8] = array[k].edges[10] = 0x00;
                arrays.push_back(array);
            }
        }
        ~leaves()
        {
            for(octnode *array : arrays) freechildren(array);
        }
        octnode &operator[](int i) { return arrays[i / 8][i % 8]; }
    };

    clipplaneset &query(leaves &l, int i) { return getclipplanes(l[i], ivec3{i * 64, 0, 0}, 64); }

    std::vector<std::pair<const octnode *, bool>> watched;
    void watch(const octnode &node, bool released) { watched.emplace_back(&node, released); }
}

TEST(ClipCache, LeastRecentlyUsedRecordIsTakenNext)
{
    leaves l(1008);
    for(int i = 0; i < 1000; i++) query(l, i);
    for(int i = 0; i < 1000; i++) ASSERT_NE(l[i].clipplanes, nullptr);
    // leaf 0's record is the head: used as it is, lost on the next miss
    clipplaneset *first = l[0].clipplanes;
    EXPECT_EQ(clipcachehead(), first);
    EXPECT_EQ(&query(l, 0), first);
    EXPECT_EQ(clipcachehead(), first);
    query(l, 1000);
    EXPECT_EQ(l[0].clipplanes, nullptr);
    EXPECT_EQ(l[1000].clipplanes, first);
    // a re-used record moves to the back of the line
    query(l, 2);
    query(l, 1001);
    EXPECT_EQ(l[1].clipplanes, nullptr);
    query(l, 1002);
    EXPECT_EQ(l[3].clipplanes, nullptr);
    EXPECT_NE(l[2].clipplanes, nullptr);
    // a dropped leaf is computed again, for its own place
    clipplaneset &again = query(l, 1);
    EXPECT_EQ(l[4].clipplanes, nullptr);
    EXPECT_FLOAT_EQ(again.centre.x, 64 + 32);
    EXPECT_EQ(again.owner, &l[1].clipplanes);
}

TEST(ClipCache, ReleaseLeavesTheRingOrderAlone)
{
    leaves l(16);
    query(l, 0);
    const clipplaneset *head = clipcachehead();
    clipplaneset *record = l[0].clipplanes;
    releaseclipplanes(l[0]);
    EXPECT_EQ(l[0].clipplanes, nullptr);
    EXPECT_EQ(record->owner, nullptr);
    EXPECT_EQ(clipcachehead(), head);
    query(l, 1);
    EXPECT_EQ(l[1].clipplanes, head);
    releaseclipplanes(l[1]);
}

TEST(ClipCache, CountersAndWatchFollowEachLookup)
{
    leaves l(1008);
    // fill the ring so that leaf 0's record is the head
    for(int i = 0; i < 1000; i++) query(l, i);
    ASSERT_EQ(clipcachehead(), l[0].clipplanes);
    long long hits = clipcachehits, misses = clipcachemisses;
    clipcachewatch = watch;
    watched.clear();
    struct step
    {
        int leaf;
        bool release;
        long long hits, misses;   // totals after the step
    };
    const step steps[] = {
        {0, false, 1, 0},      // the head record, used in place
        {1000, false, 1, 1},   // takes leaf 0's record
        {0, false, 1, 2},      // computed again
        {5, false, 2, 2},      // moved to the back of the ring
        {5, true, 2, 2},
        {5, false, 2, 3},      // released, so computed again
        {1007, true, 2, 3},    // a leaf holding no record is still watched
    };
    for(const step &s : steps)
    {
        if(s.release) releaseclipplanes(l[s.leaf]);
        else query(l, s.leaf);
        EXPECT_EQ(clipcachehits - hits, s.hits) << "leaf " << s.leaf;
        EXPECT_EQ(clipcachemisses - misses, s.misses) << "leaf " << s.leaf;
    }
    clipcachewatch = nullptr;
    query(l, 6);
    ASSERT_EQ(watched.size(), sizeof steps / sizeof steps[0]);
    for(size_t i = 0; i < watched.size(); i++)
    {
        EXPECT_EQ(watched[i].first, &l[steps[i].leaf]) << "step " << i;
        EXPECT_EQ(watched[i].second, steps[i].release) << "step " << i;
    }
}

TEST(ClipCache, InsideTestToleranceAndBoxBounds)
{
    clipplaneset s = {};
    s.centre = vec3{10, 10, 10};
    s.halfextent = vec3{10, 10, 10};
    s.count = 1;
    s.planes[0] = plane{vec3{1, 0, 0}, -15};   // x <= 15
    struct insidecase
    {
        vec3 p;
        bool inside;
    };
    const insidecase cases[] = {
        {{15.0009f, 5, 5}, true},
        {{15.01f, 5, 5}, false},
        {{0, 0, 20}, true},       // on the box
        {{5, -0.01f, 5}, false},
    };
    for(const insidecase &c : cases) EXPECT_EQ(pointinclipplanes(s, c.p), c.inside) << c.p.x << " " << c.p.y;
}
