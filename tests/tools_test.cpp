/*
 * Unit tests for the helpers of tools.h: bounded text buffers, the growable array, the chained
 * hash table, the random generator and file access. Most tests build their own objects and compare
 * them with worked-out values. The random tests instead share one process-wide generator: the
 * first takes its initial draw without seeding, so no other draw may come before it in the
 * process, while the later ones reseed first. They check it against a second generator kept here,
 * which must be advanced by exactly one draw for each draw of the tested one. The file tests work
 * on real files in temporary folders.
 */
#include "tools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// ---------------------------------------------------------------------------
// Fixed text buffers

TEST(FixedString, FormatCutsAt259Characters)
{
    // A buffer holds 259 characters and a terminator, so 259 is the longest text kept whole and
    // 260 the first to lose a character.
    struct { size_t length; size_t kept; } cases[] = {{0, 0}, {258, 258}, {259, 259}, {260, 259}, {300, 259}};
    for(auto c : cases)
    {
        std::string text(c.length, 'x');
        fixedstring buffer;
        // Filling with a non-zero byte means strlen can only be right if formatfixed writes the
        // terminator itself; zeros already in the buffer would hide a missing one.
        memset(buffer, '#', sizeof(buffer));
        formatfixed(buffer, "%s", text.c_str());
        EXPECT_EQ(strlen(buffer), c.kept) << c.length;
        EXPECT_EQ(std::string(buffer), text.substr(0, c.kept));
    }
}

TEST(FixedString, CopyAndAppendKeepTerminatorInLastPlace)
{
    std::string longtext(400, 'a');
    fixedstring buffer;
    copyfixed(buffer, longtext.c_str());
    EXPECT_EQ(strlen(buffer), 259u);
    EXPECT_EQ(buffer[259], '\0');

    copyfixed(buffer, "abc");
    appendfixed(buffer, "def");
    EXPECT_STREQ(buffer, "abcdef");
    // Six characters are in place, so only 253 of the 400 fit: 6 + 253 = 259.
    appendfixed(buffer, longtext.c_str());
    EXPECT_EQ(strlen(buffer), 259u);
    EXPECT_EQ(std::string(buffer, 6), "abcdef");

    // a full buffer is left as it is
    std::string full(259, 'z');
    copyfixed(buffer, full.c_str());
    appendfixed(buffer, "more");
    EXPECT_EQ(std::string(buffer), full);
}

TEST(FixedString, NewStringCopiesWholeOrPrefix)
{
    char *whole = newstring("hello");
    char *prefix = newstring("hello", 3);
    // The count is an upper limit: asking for 10 characters of a two-character text stops at its
    // end.
    char *beyond = newstring("hi", 10);
    EXPECT_STREQ(whole, "hello");
    EXPECT_STREQ(prefix, "hel");
    EXPECT_STREQ(beyond, "hi");
    // The caller owns each returned string and must release it with delete[].
    delete[] whole;
    delete[] prefix;
    delete[] beyond;
}

// ---------------------------------------------------------------------------
// Growable array

TEST(GrowArray, CapacityStartsAtEightAndDoubles)
{
    growarray<int> a;
    EXPECT_EQ(a.capacity, 8);
    // Each pair is a number of elements and the capacity expected then. Growth comes with the add
    // that no longer fits: the 9th element gives 16, the 17th gives 32 and the 33rd gives 64.
    std::vector<std::pair<int, int>> expect = {{8, 8}, {9, 16}, {16, 16}, {17, 32}, {33, 64}};
    int added = 0;
    for(auto e : expect)
    {
        while(added < e.first) a.add(added++);
        EXPECT_EQ(a.capacity, e.second) << "after " << e.first;
    }
    // Each value equals its index, so an element lost or moved by one of the three growths shows
    // up here.
    for(int i = 0; i < a.length(); i++) EXPECT_EQ(a[i], i);
}

TEST(GrowArray, InsertRemovePopShrink)
{
    growarray<int> a;
    for(int i = 0; i < 5; i++) a.add(i);   // 0 1 2 3 4
    a.insert(0, 9);                        // 9 0 1 2 3 4
    a.insert(3, 7);                        // 9 0 1 7 2 3 4
    a.insert(a.length(), 8);               // ... 4 8
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{9, 0, 1, 7, 2, 3, 4, 8}));
    // Removing returns the element taken out and closes the gap in order, so the 1 after it moves
    // down to index 1.
    EXPECT_EQ(a.remove(1), 0);
    EXPECT_EQ(a.pop(), 8);
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{9, 1, 7, 2, 3, 4}));
    // The argument of shrink is the length to keep, not the number of elements to drop.
    a.shrink(2);
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{9, 1}));
}

TEST(GrowArray, AddingOwnElementWhileGrowingIsSafe)
{
    // regression: the element to add may live in the buffer that grow frees
    growarray<std::string> a;
    // Eight elements fill the first capacity exactly, so the next add has to grow. Texts of 40
    // characters are too long for the in-object storage of the common std::string implementations,
    // so a read of a destroyed element is more likely to be noticed.
    for(int i = 0; i < 8; i++) a.add(std::string(40, char('a' + i)));
    a.add(a[0]);
    // There is room for this tenth element, so nothing grows, but the argument a[8] is itself one
    // of the elements being shifted up. It is the copy of a[0] added just before, which is why
    // both ends hold 'a' afterwards and the old a[7], the 'h' text, lands at index 8.
    a.insert(0, a[8]);
    EXPECT_EQ(a.length(), 10);
    EXPECT_EQ(a[0], std::string(40, 'a'));
    EXPECT_EQ(a[9], std::string(40, 'a'));
    EXPECT_EQ(a[8], std::string(40, 'h'));
}

TEST(GrowArray, NonTrivialElementsSurviveGrowthAndCopies)
{
    growarray<std::string> a;
    for(int i = 0; i < 100; i++) a.add(std::to_string(i));
    growarray<std::string> b(a);
    // Changing the source after the copy shows that b has its own elements: c, assigned from b,
    // must still begin with "0".
    a.remove(0);
    growarray<std::string> c;
    // Assignment goes to an array that already exists, a different path from the copy constructor
    // used for b.
    c = b;
    ASSERT_EQ(c.length(), 100);
    for(int i = 0; i < 100; i++) EXPECT_EQ(c[i], std::to_string(i));
    EXPECT_EQ(a[0], "1");
}

// ---------------------------------------------------------------------------
// Chained hash table

TEST(ChainTable, TextHash)
{
    // The hash starts at 5381 and for each character multiplies by 33, then applies xor with the
    // character; an empty text therefore gives the start value.
    EXPECT_EQ(hashtext(""), 5381u);
    EXPECT_EQ(hashtext("a"), (5381u * 33u) ^ 97u);
    EXPECT_EQ(hashtext("ab"), (((5381u * 33u) ^ 97u) * 33u) ^ 98u);
    // a character of code 233 enters the hash as -23
    EXPECT_EQ(hashtext("\xe9"), (5381u * 33u) ^ static_cast<unsigned int>(-23));
    // As unsigned, -23 is 0xFFFFFFE9 and 233 is 0xE9: the low eight bits agree and the upper 24
    // are all inverted. Treating characters as unsigned would thus move such keys to other
    // buckets.
    EXPECT_NE(hashtext("\xe9"), (5381u * 33u) ^ 233u);
}

// Walks the table and gives back its keys in enumeration order.
std::vector<std::string> keysinorder(chaintable<const char *, int> &table)
{
    std::vector<std::string> keys;
    table.enumerate([&](const char *key, int &) { keys.push_back(key); });
    return keys;
}

TEST(ChainTable, AccessFindAndReplace)
{
    chaintable<const char *, int> table;
    EXPECT_EQ(table.buckets, 1024);
    EXPECT_EQ(table.find("x"), nullptr);
    table.access("x") = 1;
    table.access("y", 2);
    // Accessing a present key gives back its existing value, so this overwrites the 1 and the
    // count stays at 2.
    table.access("x") = 3;
    ASSERT_NE(table.find("x"), nullptr);
    EXPECT_EQ(*table.find("x"), 3);
    EXPECT_EQ(*table.find("y"), 2);
    EXPECT_EQ(table.count(), 2);
    // keys compare by text, not by pointer
    std::string other = "y";
    EXPECT_EQ(*table.find(other.c_str()), 2);
}

TEST(ChainTable, EnumerationFollowsBucketsThenNewestFirst)
{
    // with 4 buckets: "a" (97) and "e" (101) share a bucket, "b" has its own
    chaintable<const char *, int> table(4);
    const char *names[] = {"a", "b", "e"};
    for(const char *n : names) table.access(n) = 0;
    std::vector<std::pair<unsigned, std::string>> expected;
    for(const char *n : names) expected.push_back({hashtext(n) & 3u, n});
    // Before the last character the hash is 5381 * 33 = 177573, whose low two bits are 1. Those of
    // 'a' and 'e' are also 1, giving bucket 0, and those of 'b' are 2, giving bucket 3. The order
    // is therefore e, a, b.
    ASSERT_EQ(hashtext("a") & 3u, hashtext("e") & 3u);
    ASSERT_NE(hashtext("a") & 3u, hashtext("b") & 3u);
    std::vector<std::string> keys = keysinorder(table);
    // the later insert of a shared bucket comes first
    std::vector<std::string> want;
    unsigned first = std::min(hashtext("a") & 3u, hashtext("b") & 3u);
    if(first == (hashtext("a") & 3u)) want = {"e", "a", "b"};
    else want = {"b", "e", "a"};
    EXPECT_EQ(keys, want);
}

TEST(ChainTable, NodesComeSixteenToAChunkFromTheLast)
{
    chaintable<const char *, int> table;
    std::vector<std::string> names;
    for(int i = 0; i < 17; i++) names.push_back("name" + std::to_string(i));
    table.access(names[0].c_str());
    ASSERT_NE(table.newestchunk, nullptr);
    // A chunk is used from its highest index down: the first key takes nodes[15] and the sixteenth
    // takes nodes[0].
    EXPECT_EQ(table.findnode(names[0].c_str()), &table.newestchunk->nodes[15]);
    for(int i = 1; i < 16; i++) table.access(names[i].c_str());
    EXPECT_EQ(table.findnode(names[15].c_str()), &table.newestchunk->nodes[0]);
    EXPECT_EQ(table.newestchunk->previous, nullptr);
    // The seventeenth key finds the chunk used up, so a new one goes to the front of the list and
    // links back to the full one.
    table.access(names[16].c_str());
    ASSERT_NE(table.newestchunk->previous, nullptr);
    EXPECT_EQ(table.findnode(names[16].c_str()), &table.newestchunk->nodes[15]);
    EXPECT_EQ(table.count(), 17);
    table.clear();
    EXPECT_EQ(table.count(), 0);
    EXPECT_EQ(table.find(names[3].c_str()), nullptr);
    // Clearing also gives up the chunks, not just the entries, so the next insert starts again
    // from an empty list.
    EXPECT_EQ(table.newestchunk, nullptr);
}

TEST(ChainTable, FolderKeyHashesFolderOnly)
{
    chaintable<folderkey, int> table;
    table.access({"maps", "ogz"}) = 1;
    // A null second field is a key of its own, distinct from each named one, and must be handled
    // when keys are compared.
    table.access({"maps", nullptr}) = 2;
    table.access({"maps", "cfg"}) = 3;
    EXPECT_EQ(table.count(), 3);
    EXPECT_EQ(*table.find({"maps", "ogz"}), 1);
    EXPECT_EQ(*table.find({"maps", nullptr}), 2);
    EXPECT_EQ(table.find({"other", nullptr}), nullptr);
    // The second field "x" was not inserted, yet the bucket depends on "maps" alone. All three
    // entries share that bucket and are told apart only by comparing both fields.
    EXPECT_EQ(table.bucketof({"maps", "x"}), int(hashtext("maps") & 1023u));
}

// ---------------------------------------------------------------------------
// Random numbers

// The generator as first published (1998): 69069 seeding, then blocks of 624
// words regenerated in three loops.
struct referencetwister
{
    unsigned int mt[624];
    int mti;
    explicit referencetwister(unsigned int seed)
    {
        mt[0] = seed;
        for(int i = 1; i < 624; i++) mt[i] = 69069u * mt[i - 1];
        // Marks the block as used up, so the first call of next() regenerates it before handing
        // out a word.
        mti = 624;
    }
    unsigned int next()
    {
        // The low bit of the combined word chooses whether the constant is mixed in.
        static const unsigned int mag01[2] = {0, 0x9908b0dfu};
        unsigned int y;
        if(mti >= 624)
        {
            int kk;
            // The block is rewritten in place. For indices 0 to 226 the word 397 places ahead
            // still belongs to the old block.
            for(kk = 0; kk < 624 - 397; kk++)
            {
                y = (mt[kk] & 0x80000000u) | (mt[kk + 1] & 0x7fffffffu);
                mt[kk] = mt[kk + 397] ^ (y >> 1) ^ mag01[y & 1];
            }
            // From index 227 on, 397 places ahead wraps round to kk - 227, a word already
            // rewritten by this pass. The order of the loops is therefore part of the result.
            for(; kk < 623; kk++)
            {
                y = (mt[kk] & 0x80000000u) | (mt[kk + 1] & 0x7fffffffu);
                mt[kk] = mt[kk + (397 - 624)] ^ (y >> 1) ^ mag01[y & 1];
            }
            // The last word has no successor in the array and takes its low bits from mt[0], which
            // is already new.
            y = (mt[623] & 0x80000000u) | (mt[0] & 0x7fffffffu);
            mt[623] = mt[396] ^ (y >> 1) ^ mag01[y & 1];
            mti = 0;
        }
        y = mt[mti++];
        // The shifts below work on a copy, so they shape the output without touching the state.
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680u;
        y ^= (y << 15) & 0xefc60000u;
        y ^= y >> 18;
        return y;
    }
};

// Each test binary is its own process, so this is the process's first draw.
TEST(Random, SequenceOfTheProcessFromItsFirstDraw)
{
    unsigned int first = nextrandom();
    EXPECT_EQ(first, 0xD13C8AF5u);
    // An unseeded process behaves as if it had been seeded with 4357.
    referencetwister reference(4357);
    EXPECT_EQ(reference.next(), first);
    // three refills' worth, crossing the 624-word boundaries
    for(int i = 1; i < 2000; i++) ASSERT_EQ(nextrandom(), reference.next()) << "draw " << i;
}

TEST(Random, RandomBelowUsesLow24Bits)
{
    seedrandom(4357);
    referencetwister reference(4357);
    unsigned int draw = reference.next();
    EXPECT_EQ(randombelow(100), int((draw & 0xFFFFFFu) % 100u));
    // The low 24 bits are 0x3C8AF5 = 3967733, and the remainder by 100 is 33.
    EXPECT_EQ((0xD13C8AF5u & 0xFFFFFFu) % 100u, 33u);
    for(int i = 0; i < 1000; i++)
    {
        draw = reference.next();
        ASSERT_EQ(randombelow(7), int((draw & 0xFFFFFFu) % 7u));
    }
    // n below 1 draws nothing
    EXPECT_EQ(randombelow(0), 0);
    EXPECT_EQ(randombelow(-5), 0);
    // Both generators still agree, which they would not if either call with n below 1 had used up
    // a draw.
    EXPECT_EQ(nextrandom(), reference.next());
}

TEST(Random, SeedIsMadeOdd)
{
    // An even seed is raised to the next odd number, so 4356 gives the same sequence as 4357.
    seedrandom(4356);
    referencetwister reference(4357);
    EXPECT_EQ(nextrandom(), reference.next());
}

// ---------------------------------------------------------------------------
// Files and paths

std::string writetemp(const char *name, const std::string &content)
{
    std::string path = testing::TempDir() + name;
    // Binary mode keeps line ends as given; otherwise some systems would change the bytes and the
    // size.
    FILE *f = fopen(path.c_str(), "wb");
    if(f)
    {
        fwrite(content.data(), 1, content.size(), f);
        fclose(f);
    }
    return path;
}

TEST(Files, ReadWholeFile)
{
    // The explicit length is needed because the data has a zero byte inside; without it the string
    // would end after "0123".
    std::string data("0123\0\n\r\n89", 10);
    std::string path = writetemp("tools_ten.bin", data);
    int size = -1;
    char *buffer = readwholefile(path.c_str(), &size);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(std::string(buffer, 10), data);
    // One zero byte follows the content and is not part of the reported size, so the buffer can
    // also be used as text.
    EXPECT_EQ(buffer[10], '\0');
    delete[] buffer;

    buffer = readwholefile(path.c_str());
    ASSERT_NE(buffer, nullptr);
    delete[] buffer;

    // A marker value: a failed read must leave the caller's size alone, and an empty file counts
    // as a failure.
    size = 42;
    std::string empty = writetemp("tools_empty.bin", "");
    EXPECT_EQ(readwholefile(empty.c_str(), &size), nullptr);
    EXPECT_EQ(size, 42);
    EXPECT_EQ(readwholefile((testing::TempDir() + "tools_missing.bin").c_str(), &size), nullptr);
    // a folder opens on some systems but cannot be read as a file
    EXPECT_EQ(readwholefile(testing::TempDir().c_str(), &size), nullptr);
}

// The whole-file writer goes by the permission bits of the class the process
// falls in (owner, group, others), not by what the process could force: a
// user that is neither owner nor member writes only where the others' bit
// allows, a member where the group's bit does, and root where the owner's
// does. As root, the non-owner cases run in a child under another user.
TEST(Files, WholeFileWriterFollowsThePermissionBits)
{
    // Has to be a writable array, as mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/toolswriterXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // mkdtemp makes the folder private to its owner. Opening it up lets the child under another
    // user reach the files, so that only the files' own bits decide.
    ASSERT_EQ(chmod(folder, 0777), 0);
    auto make = [&](const char *name, mode_t mode, gid_t group) {
        std::string path = std::string(folder) + "/" + name;
        FILE *f = fopen(path.c_str(), "w");
        fputs("old\n", f);
        fclose(f);
        // Group 0 means leave the ownership alone. Changing it to another group is only asked for
        // in the root part below.
        if(group)
        {
            EXPECT_EQ(chown(path.c_str(), 0, group), 0);
        }
        // The mode is set last, since the file must be writable while the old content goes in, and
        // chmod is not narrowed by the umask.
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    };
    auto writes = [](const std::string &path) {
        wholefilewriter w;
        FILE *f = w.open(path.c_str());
        if(!f) return false;
        fputs("new\n", f);
        return w.finish();
    };
    // A mode of 0444 gives the owner no write bit, so this must be refused even for root, whom the
    // system itself would let through.
    std::string ownerro = make("ownerro", 0444, 0), ownerrw = make("ownerrw", 0600, 0);
    EXPECT_FALSE(writes(ownerro));
    EXPECT_TRUE(writes(ownerrw));
    struct stat info;
    ASSERT_EQ(stat(ownerrw.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    if(geteuid() == 0)
    {
        const uid_t nobody = 65534;
        const gid_t nogroup = 65534;
        // The child is not the owner of any of these. With group 1 it falls under the others'
        // digit: 6 in 0646 allows, 4 in 0664 refuses. With its own group the middle digit counts:
        // 6 in 0464 allows, 4 in 0446 refuses, although others could write there.
        std::string others = make("others", 0646, 1), noothers = make("noothers", 0664, 1),
                    member = make("member", 0464, nogroup), nomember = make("nomember", 0446, nogroup);
        pid_t child = fork();
        if(child == 0)
        {
            // The groups must go before the user, because after setuid the process may no longer
            // change them. Exit code 99 cannot be mistaken for the expected 5.
            if(setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(nobody) != 0) _exit(99);
            // One bit for each file, so a single exit code carries all four answers to the parent.
            int result = (writes(others) ? 1 : 0) | (writes(noothers) ? 2 : 0) | (writes(member) ? 4 : 0) |
                         (writes(nomember) ? 8 : 0);
            // _exit leaves at once, without running exit handlers or flushing buffers inherited
            // from the test process.
            _exit(result);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1 | 4) << "others' bit, group's bit";
        // A refused write must also leave the old content, so the file may not be emptied before
        // the permission check.
        FILE *f = fopen(nomember.c_str(), "r");
        char line[8] = "";
        ASSERT_NE(f, nullptr);
        EXPECT_NE(fgets(line, sizeof(line), f), nullptr);
        fclose(f);
        EXPECT_STREQ(line, "old\n");
    }
    EXPECT_EQ(system((std::string("rm -rf ") + folder).c_str()), 0);
}

TEST(Files, Paths)
{
    // Only '/' separates the folder from the name, and the last one counts. A backslash is an
    // ordinary character here, and a path whose only slash comes first gives an empty folder.
    struct { const char *path; const char *folder; } cases[] = {
        {"packages/models/x/tris.md2", "packages/models/x"},
        {"tris.md2", ""},
        {"packages\\tris.md2", ""},
        {"/abs", ""},
        {"a/b\\c/d", "a/b\\c"},
    };
    for(auto c : cases)
    {
        char *folder = stripfilename(c.path);
        EXPECT_STREQ(folder, c.folder) << c.path;
        delete[] folder;
    }

    char mixed[] = "a/b\\c/d";
    std::string expected = std::string("a") + PATHSEPARATOR + "b" + PATHSEPARATOR + "c" + PATHSEPARATOR + "d";
    // Compares addresses: the separators are changed in place and the same pointer comes back, so
    // the argument must be writable.
    EXPECT_EQ(nativepath(mixed), mixed);
    EXPECT_EQ(std::string(mixed), expected);
}

TEST(Files, LittleEndianSwapIsIdentityOnThisHost)
{
    unsigned int words[2] = {0x01020304u, 0xA0B0C0D0u};
    // The arguments after the buffer are the element size in bytes and the number of elements.
    littleendianswap(words, 4, 2);
    unsigned char bytes[8];
    memcpy(bytes, words, 8);
    // the buffer now holds file byte order
    EXPECT_EQ(bytes[0], 0x04);
    EXPECT_EQ(bytes[3], 0x01);
    EXPECT_EQ(bytes[4], 0xD0);
}

}
