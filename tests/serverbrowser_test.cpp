// The server list: answers read into entries, the master list reader, the
// sort, "servers.cfg" and the rebuild that feeds menu 1.
#include <gtest/gtest.h>

#include <SDL.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/net/master.h"
#include "engine/console/menus.h"
#include "engine/main/scanner.h"
#include "engine/net/serverbrowser.h"
#include "shared/command.h"
#include "shared/console.h"
#include "shared/igame.h"
#include "support/nullgame.h"
#include "shared/wire.h"

namespace
{

// A game server that only answers the browser's questions: compatible when
// attribute 0 is 251, and a line "name|players|map" per answering server.
struct browsergame : nullgameserver
{
    const char *servergameid() override { return "testgame"; }
    bool entrycompatible(const char *, const char *, const char *, int, const growarray<int> &attrs, int) override
    {
        return attrs.length() > 0 && attrs[0] == 251;
    }
    void formatserverline(char *line, const char *name, const char *, const char *map, int,
                          const growarray<int> &, int numplayers, int) override
    {
        formatfixed(line, "%s|%d|%s", name, numplayers, map);
    }
};

browsergame testgame;

struct answer
{
    int echo = 0;
    int players = 3;
    std::vector<int> attrs = {251, 0, 8, 4, 2};
    std::string map = "dust";
    std::string desc = "a server";
};

std::vector<unsigned char> encode(const answer &a)
{
    wirewriter w;
    packint(w, a.echo);
    packint(w, a.players);
    packint(w, int(a.attrs.size()));
    for(int v : a.attrs) packint(w, v);
    packstring(a.map.c_str(), w);
    packstring(a.desc.c_str(), w);
    return std::vector<unsigned char>(w.data, w.data + w.length);
}

serverentry freshentry()
{
    serverentry e;
    copyfixed(e.name, "fresh");
    e.line[0] = e.map[0] = e.desc[0] = '\0';
    e.numplayers = 0;
    e.ping = notanswered;
    e.address.host = 0;
    e.address.port = 28786;
    return e;
}

class Browser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gameserver = &testgame;
        while(menus.length() < 2) newmenu(menus.empty() ? "frags\tpj\tping\tteam\tname" : "ping\tplr\tserver");
        sortcolumn = 0;
        quitrequested = false;
    }
};

TEST_F(Browser, ReadsAWholeAnswer)
{
    enginemillis = 1000;
    answer a;
    a.echo = 940;
    std::vector<unsigned char> bytes = encode(a);
    serverentry e = freshentry();
    ASSERT_TRUE(readinforeply(e, bytes.data(), int(bytes.size())));
    EXPECT_EQ(e.ping, 60);
    EXPECT_EQ(e.numplayers, 3);
    ASSERT_EQ(e.attrs.length(), 5);
    EXPECT_EQ(e.attrs[0], 251);
    EXPECT_EQ(e.attrs[4], 2);
    EXPECT_STREQ(e.map, "dust");
    EXPECT_STREQ(e.desc, "a server");
}

// Every answer cut short, at any byte, leaves the entry exactly as it was.
TEST_F(Browser, ShortAnswerLeavesTheEntryAlone)
{
    answer a;
    a.map = "longer map name";
    std::vector<unsigned char> bytes = encode(a);
    for(size_t cut = 0; cut < bytes.size(); cut++)
    {
        serverentry e = freshentry();
        EXPECT_FALSE(readinforeply(e, bytes.data(), int(cut))) << "cut at " << cut;
        EXPECT_EQ(e.ping, notanswered);
        EXPECT_EQ(e.numplayers, 0);
        EXPECT_EQ(e.attrs.length(), 0);
        EXPECT_STREQ(e.map, "");
    }
}

// An attribute count of two thousand million with three bytes behind it must
// stop at the end of the bytes, not read or allocate that many.
TEST_F(Browser, HugeAttributeCountStopsAtTheEnd)
{
    wirewriter w;
    packint(w, 1);
    packint(w, 2);
    packint(w, INT_MAX);
    packint(w, 251);
    packint(w, 1);
    packint(w, 0);
    serverentry e = freshentry();
    EXPECT_FALSE(readinforeply(e, w.data, w.length));
    EXPECT_EQ(e.ping, notanswered);
    EXPECT_EQ(e.attrs.length(), 0);
}

TEST_F(Browser, AnswerFieldEdges)
{
    struct
    {
        int clock, echo, ping;
    } pings[] = {
        {100, 150, -50},                  // an echo from the future gives a negative ping
        {1000, 1, 999},                   // exactly 999 reads as not answered
        {5, INT_MIN, int(5u - 0x80000000u)},  // wraps like 32-bit arithmetic, no overflow
    };
    for(auto &c : pings)
    {
        enginemillis = c.clock;
        answer a;
        a.echo = c.echo;
        std::vector<unsigned char> bytes = encode(a);
        serverentry e = freshentry();
        ASSERT_TRUE(readinforeply(e, bytes.data(), int(bytes.size())));
        EXPECT_EQ(e.ping, c.ping) << c.echo;
    }

    answer longmap;
    longmap.map = std::string(300, 'm');
    longmap.attrs.clear();
    std::vector<unsigned char> bytes = encode(longmap);
    serverentry e = freshentry();
    ASSERT_TRUE(readinforeply(e, bytes.data(), int(bytes.size())));
    EXPECT_EQ(std::string(e.map), std::string(259, 'm'));
    EXPECT_EQ(e.attrs.length(), 0);
}

TEST_F(Browser, MasterReplyBodySplit)
{
    struct
    {
        const char *reply, *body;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\nServer: x\r\n\r\naddserver a\r\n", "\n\r\naddserver a\r\n"},
        {"HTTP/1.0 200 OK\nServer: x\n\naddserver a\n", "\n\naddserver a\n"},
        {"addserver a", "addserver a"},
        {"", ""},
    };
    for(auto &c : cases) EXPECT_STREQ(masterreplybody(c.reply), c.body) << c.reply;
}

// Only plain host names and IPv4 texts are taken from a master list; words
// that would run as script when "servers.cfg" is read back are refused.
TEST_F(Browser, MasterListTakesOnlyPlainNames)
{
    int before = serverentrycount();
    const char *body =
        "\n\r\n"
        "addserver master-a.example\r\n"
        "addserver 127.0.3.77 ignored words\r\n"
        "  addserver\tmaster_b.example\n"
        "addserver x;quit\n"
        "addserver (writecfg)\n"
        "addserver $evil\n"
        "addserver [block]\n"
        "echo addserver master-c.example\n"
        "addserverx master-d.example\n"
        "addserver\n"
        "addserver master-e.example";
    EXPECT_EQ(addmasterlist(body), 4);
    ASSERT_EQ(serverentrycount(), before + 4);
    std::vector<std::string> added;
    for(int i = before; i < serverentrycount(); i++) added.push_back(serverentryat(i).name);
    EXPECT_EQ(added, (std::vector<std::string>{"master-a.example", "127.0.3.77", "master_b.example", "master-e.example"}));

    struct
    {
        const char *name;
        bool plain, savable;
    } names[] = {
        {"host.example", true, true},   {"10.0.0.1", true, true},     {"a-b_c", true, true},
        {"x;quit", false, false},       {"(writecfg)", false, false}, {"a b", false, false},
        {"", false, true},              {"bad\x1b", false, false},    {"a//b", false, false},
        {"\"q\"", false, false},        {"h:1", false, true},
    };
    for(auto &n : names)
    {
        EXPECT_EQ(plainhostname(n.name), n.plain) << n.name;
        EXPECT_EQ(savablename(n.name), n.savable) << n.name;
    }
}

// A reply cut by the buffer, the time limit or a reset may end inside a
// name: only lines that ended with a line feed count then.
TEST_F(Browser, CutMasterListDropsItsUnfinishedLine)
{
    struct
    {
        const char *body;
        bool ended;
        std::vector<std::string> names;
    } cases[] = {
        {"addserver cut-a.example\naddserver cut-b.exa", false, {"cut-a.example"}},
        {"addserver cut-c.example\naddserver cut-d.example", true, {"cut-c.example", "cut-d.example"}},
        {"addserver cut-e.example\n", false, {"cut-e.example"}},
        {"addserver cut-f", false, {}},
    };
    for(auto &c : cases)
    {
        int before = serverentrycount();
        EXPECT_EQ(addmasterlist(c.body, c.ended), int(c.names.size())) << c.body;
        std::vector<std::string> added;
        for(int i = before; i < serverentrycount(); i++) added.push_back(serverentryat(i).name);
        EXPECT_EQ(added, c.names) << c.body;
    }
}

TEST_F(Browser, AddserverCutsBeforeComparing)
{
    std::string base(259, 'n');
    int before = serverentrycount();
    addserver((base + "first tail").c_str());
    addserver((base + "second tail").c_str());
    addserver(base.c_str());
    ASSERT_EQ(serverentrycount(), before + 1);
    EXPECT_EQ(std::string(serverentryat(before).name), base);
    addserver("Host-case");
    addserver("host-case");
    EXPECT_EQ(serverentrycount(), before + 3);
}

// The order for each sort column; unanswered entries read 0 for the player
// count and every attribute.
TEST_F(Browser, SortOrder)
{
    auto make = [](const char *name, int ping, int players, std::vector<int> attrs, const char *map) {
        serverentry e = freshentry();
        copyfixed(e.name, name);
        e.ping = ping;
        e.numplayers = players;
        for(int v : attrs) e.attrs.add(v);
        copyfixed(e.map, map);
        return e;
    };
    serverentry a = make("alpha", 40, 2, {251, 3, 10}, "mapb");
    serverentry b = make("bravo", 20, 5, {251, 1, 15}, "mapa");
    serverentry c = make("charlie", 20, 2, {251, 1, 10}, "mapa");
    serverentry old = make("old", 1, 9, {250, 0, 0}, "");
    serverentry silent = make("silent", notanswered, 0, {}, "");

    struct
    {
        int column;
        std::vector<const serverentry *> order;
    } cases[] = {
        {0, {&b, &c, &a, &old, &silent}},
        {7, {&b, &c, &a, &old, &silent}},
        {-1, {&b, &c, &a, &old, &silent}},
        {1, {&a, &c, &b, &old, &silent}},
        {3, {&b, &c, &a, &old, &silent}},
        {4, {&a, &c, &b, &silent, &old}},
    };
    for(auto &cs : cases)
    {
        sortcolumn = cs.column;
        for(size_t i = 0; i + 1 < cs.order.size(); i++)
        {
            EXPECT_LT(compareserverentries(*cs.order[i], *cs.order[i + 1]), 0)
                << "column " << cs.column << ": " << cs.order[i]->name << " before " << cs.order[i + 1]->name;
            EXPECT_GT(compareserverentries(*cs.order[i + 1], *cs.order[i]), 0);
        }
    }
    sortcolumn = 2;
    EXPECT_EQ(compareserverentries(b, c), 0);  // same map: equal
    EXPECT_LT(compareserverentries(c, a), 0);
}

// The list the program sorts is in the order compareserverentries gives, for
// every column: answered, incompatible and unanswered entries mixed.
TEST_F(Browser, RebuildSortsByTheComparison)
{
    const char *names[] = {"ord-a", "ord-b", "ord-c", "ord-d", "ord-e", "ord-f"};
    for(const char *n : names) addserver(n);
    int k = 0;
    for(int i = 0; i < serverentrycount(); i++)
    {
        serverentry &e = serverentryat(i);
        if(strncmp(e.name, "ord-", 4) != 0 || e.name[4] == 'f') continue;
        answer a;
        a.echo = 5 - k % 3;
        a.players = k % 2;
        a.attrs = {k == 3 ? 250 : 251, k % 3, 9 - k};
        a.map = k % 2 ? "same" : "other";
        std::vector<unsigned char> bytes = encode(a);
        enginemillis = 10;
        ASSERT_TRUE(readinforeply(e, bytes.data(), int(bytes.size())));
        k++;
    }
    for(int column = -1; column <= 5; column++)
    {
        sortcolumn = column;
        rebuildserverlist();
        for(int i = 0; i + 1 < serverentrycount(); i++)
            EXPECT_LE(compareserverentries(serverentryat(i), serverentryat(i + 1)), 0)
                << "column " << column << ": " << serverentryat(i).name << " before " << serverentryat(i + 1).name;
    }
    // later tests expect these entries behind their own compatible ones
    for(int i = 0; i < serverentrycount(); i++)
        if(strncmp(serverentryat(i).name, "ord-", 4) == 0) serverentryat(i).attrs.shrink(0);
}

// servers.cfg holds the names in the reverse of the list's order, drops names
// that would not read back as themselves, and reads back to the same list.
TEST_F(Browser, SavesServerlistReversed)
{
    char folder[] = "/tmp/serverbrowsertestXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    char *home = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(folder), 0);
    int before = serverentrycount();
    addserver("save-one.example");
    addserver("bad name");
    addserver("save-two.example");
    addserver("x;quit");
    addserver("");
    saveserverlist();
    std::ifstream in("servers.cfg");
    std::stringstream text;
    text << in.rdbuf();
    std::string expected = "// servers connected to are added here automatically\n\n";
    std::string tail = "addserver \naddserver save-two.example\naddserver save-one.example\n";
    ASSERT_GE(text.str().size(), expected.size() + tail.size());
    EXPECT_EQ(text.str().substr(0, expected.size()), expected);
    EXPECT_EQ(text.str().substr(expected.size(), tail.size()), tail);
    EXPECT_EQ(text.str().find("bad name"), std::string::npos);
    EXPECT_EQ(text.str().find("quit"), std::string::npos);
    EXPECT_EQ(system("test $(ls -A | wc -l) -eq 1"), 0) << "a temporary file is left";

    int count = serverentrycount();
    EXPECT_TRUE(execscriptfile("servers.cfg"));
    EXPECT_EQ(serverentrycount(), count);  // every saved name was already listed
    EXPECT_GE(count, before + 5);
    remove("servers.cfg");
    EXPECT_EQ(chdir(home), 0);
    rmdir(folder);
    free(home);
}

// What the names of "servers.cfg" read back as through the script parser:
// the file runs with its "addserver" lines sent to a recorder instead.
std::vector<std::string> savednames;
void recordsavedname(const char *name) { savednames.push_back(name); }
COMMAND(recordsavedname, "s");

std::vector<std::string> namesreadback(const std::string &file)
{
    std::string text = file;
    for(size_t at = 0; (at = text.find("addserver ", at)) != std::string::npos; at += 16)
        text.replace(at, 10, "recordsavedname ");
    savednames.clear();
    delete[] evaluatescript(text.c_str());
    return savednames;
}

std::string readtext(const char *path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every name servers.cfg holds reads back as itself, and only the names that
// would not (a blank, ';', "//", a control byte, a leading quote, bracket,
// parenthesis or '$') are left out.
TEST_F(Browser, SavedServerlistReadsBackTheSameList)
{
    char folder[] = "/tmp/serverbrowsertestXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    char *home = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(folder), 0);
    struct
    {
        const char *name;
        bool kept;
    } names[] = {
        {"a@b.invalid", true},         {"x(y).invalid", true},   {"p/q.invalid", true},
        {"b\xc3\xbc" "cher.invalid", true}, {"m$n.invalid", true},    {"k]l.invalid", true},
        {"back\\slash.invalid", true},  {")lead.invalid", true},  {"]lead.invalid", true},
        {"q\"uote.invalid", true},      {"tail/.invalid/", true}, {"/lead.invalid", true},
        {"h:1.invalid", true},         {"x`y.invalid", true},    {"at@@v.invalid", true},
        {"sp ace.invalid", false},     {"se;mi.invalid", false}, {"a//b.invalid", false},
        {"ta\tb.invalid", false},      {"c\x01tl.invalid", false}, {"d\x7f" "el.invalid", false},
        {"\"q.invalid", false},        {"(p.invalid", false},    {"[b.invalid", false},
        {"$v.invalid", false},         {"cr\r.invalid", false},  {"//c.invalid", false},
    };
    int first = serverentrycount();
    for(auto &n : names) addserver(n.name);
    saveserverlist();
    std::vector<std::string> back = namesreadback(readtext("servers.cfg"));
    // the file lists the newest entry first
    std::vector<std::string> want;
    for(int i = serverentrycount() - 1; i >= 0; i--)
    {
        const char *name = serverentryat(i).name;
        bool ours = i >= first;
        bool kept = true;
        for(auto &n : names) if(ours && strcmp(n.name, name) == 0) kept = n.kept;
        if(kept && (ours || savablename(name))) want.push_back(name);
    }
    EXPECT_EQ(back, want);
    for(auto &n : names) EXPECT_EQ(savablename(n.name), n.kept) << n.name;
    remove("servers.cfg");
    EXPECT_EQ(chdir(home), 0);
    rmdir(folder);
    free(home);
}

// A servers.cfg its owner made read-only is left as it is, for root too
// (the permission bits decide, not the process's power), and a symbolic link
// keeps pointing at its target, which gets the new list.
TEST_F(Browser, ServerlistKeepsProtectionAndLinks)
{
    char folder[] = "/tmp/serverbrowsertestXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    char *home = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(folder), 0);
    addserver("protect.invalid");

    FILE *old = fopen("servers.cfg", "w");
    ASSERT_NE(old, nullptr);
    fputs("addserver kept.invalid\n", old);
    fclose(old);
    ASSERT_EQ(chmod("servers.cfg", 0444), 0);
    printconsole("before the write");
    saveserverlist();
    ASSERT_FALSE(consolelines().empty());
    EXPECT_STREQ(consolelines()[0].text, COLOUR_RED "could not write servers.cfg");
    EXPECT_EQ(readtext("servers.cfg"), "addserver kept.invalid\n");
    struct stat info;
    ASSERT_EQ(stat("servers.cfg", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0444u);
    ASSERT_EQ(chmod("servers.cfg", 0640), 0);

    ASSERT_EQ(mkdir("real", 0700), 0);
    ASSERT_EQ(rename("servers.cfg", "real/list.cfg"), 0);
    ASSERT_EQ(symlink("real/list.cfg", "servers.cfg"), 0);
    saveserverlist();
    struct stat link;
    ASSERT_EQ(lstat("servers.cfg", &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    std::string text = readtext("real/list.cfg");
    EXPECT_NE(text.find("addserver protect.invalid\n"), std::string::npos);
    ASSERT_EQ(stat("real/list.cfg", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(system("test $(ls -A real | wc -l) -eq 1 && test $(ls -A | wc -l) -eq 2"), 0) << "a temporary file is left";

    EXPECT_EQ(system((std::string("rm -rf ") + folder).c_str()), 0);
    EXPECT_EQ(chdir(home), 0);
    free(home);
}

// Rebuild: lookup results reach the entry of that name wherever it stands,
// the lines follow the sorted order, and status lines name their state.
TEST_F(Browser, RebuildWritesMenuOne)
{
    sethostresolver([](const char *text, unsigned int &host) {
        if(strncmp(text, "rb-", 3) != 0) return false;
        host = ENET_HOST_TO_NET_32(0x7F000300u + unsigned(text[3] - '0'));
        return true;
    });
    addserver("rb-5");
    addserver("rb-6");
    addserver("unresolved-rb");
    int first = serverentrycount() - 3;
    // resolve through the worker and wait for the results to be applied
    for(int i = first; i < serverentrycount(); i++) queuelookup(serverentryat(i).name);
    for(int tries = 0; tries < 200; tries++)
    {
        rebuildserverlist();
        bool done = true;
        for(int i = 0; i < serverentrycount(); i++)
        {
            std::string n = serverentryat(i).name;
            if((n == "rb-5" || n == "rb-6") && !serverentryat(i).address.host) done = false;
        }
        if(done) break;
        SDL_Delay(10);
    }
    for(int i = 0; i < serverentrycount(); i++)
    {
        serverentry &e = serverentryat(i);
        if(std::string(e.name) == "rb-6")
        {
            answer a;
            a.players = 7;
            std::vector<unsigned char> bytes = encode(a);
            enginemillis = 10;
            ASSERT_TRUE(readinforeply(e, bytes.data(), int(bytes.size())));
        }
    }
    rebuildserverlist();
    std::vector<std::string> lines;
    for(int i = 0; i < menuitemcount(serverbrowsermenu); i++) lines.push_back(menuitemtext(serverbrowsermenu, i));
    ASSERT_EQ(int(lines.size()), serverentrycount());
    EXPECT_EQ(lines[0], "rb-6|7|dust");  // the only compatible entry comes first
    auto has = [&](const std::string &s) { return std::find(lines.begin(), lines.end(), s) != lines.end(); };
    EXPECT_TRUE(has("[waiting for response] rb-5"));
    EXPECT_TRUE(has("[unknown host] unresolved-rb\t"));
    for(int i = 0; i < serverentrycount(); i++) EXPECT_EQ(lines[size_t(i)].empty(), false);
    sethostresolver(nullptr);
}

// Entries that meet every edge of the order and of the lines: ties on each
// column, maps sharing their first seven bytes, other protocols, no
// attributes, waiting and unresolved entries, maps that fill the line.
void addmixedentries(const std::string &prefix, unsigned seed)
{
    std::mt19937 random(seed);
    const char *maps[] = {"", "dust", "mapabcd", "mapabcde", "mapabcdf", "mapabc", "a|b", "\xff\x01"};
    const std::vector<int> attrsets[] = {{251, 0, 8, 4, 2}, {251, 1, 8}, {251}, {250, 1, 3}, {}, {251, 1, 3},
                                         {251, 2, 7, 4, 0, 9, 9, 9, 9, 9}};
    for(int i = 0; i < 80; i++)
    {
        std::string name = prefix + std::string(size_t(i % 3), 'x') + std::to_string(i);
        addserver(name.c_str());
        serverentry &e = serverentryat(serverentrycount() - 1);
        int kind = int(random() % 6);
        if(kind == 0) continue;  // unresolved
        e.address.host = ENET_HOST_TO_NET_32(0x7F000300u + unsigned(i));
        if(kind == 1) continue;  // waiting
        answer a;
        a.echo = 1000 - int(random() % 3) - (kind == 2 ? 999 : 0);  // ties, and 999 reads as waiting
        a.players = int(random() % 3);
        a.attrs = attrsets[random() % 7];
        a.map = random() % 9 ? maps[random() % 8] : std::string(300, 'm');
        std::vector<unsigned char> bytes = encode(a);
        enginemillis = 1000;
        ASSERT_TRUE(readinforeply(e, bytes.data(), int(bytes.size())));
    }
}

// The rebuild sorts by keys of its own and radix-sorts where no two entries
// tie; the order must be the one std::sort gives with compareserverentries
// from the same starting order, ties by map included.
TEST_F(Browser, RebuildOrderEqualsTheComparisonSort)
{
    addmixedentries("mix-", 7);
    for(int column : {-1, 0, 1, 2, 2, 3, 4, 5, 0})
    {
        sortcolumn = column;
        std::vector<const serverentry *> expected;
        for(int i = 0; i < serverentrycount(); i++) expected.push_back(&serverentryat(i));
        std::sort(expected.begin(), expected.end(),
                  [](const serverentry *a, const serverentry *b) { return compareserverentries(*a, *b) < 0; });
        std::vector<std::string> want, got;
        for(const serverentry *e : expected) want.push_back(e->name);
        rebuildserverlist();
        for(int i = 0; i < serverentrycount(); i++) got.push_back(serverentryat(i).name);
        EXPECT_EQ(got, want) << "column " << column;
    }
}

// A rebuild keeps the line of an entry whose sources did not change; every
// row of menu 1 must still be the line made afresh, whatever changed in
// between (answers, direct edits, the column, the module) and whatever rows
// were in menu 1 before.
TEST_F(Browser, KeptLinesEqualFreshLines)
{
    addmixedentries("keep-", 11);
    // rows of menu 1 beyond the entries, one with an action of its own
    menuitem("a row of its own", "echo its action");
    while(menuitemcount(serverbrowsermenu) < serverentrycount() + 3) menuitem(std::string(250, 'r').c_str(), "");
    auto check = [](const char *when) {
        ASSERT_EQ(menuitemcount(serverbrowsermenu), serverentrycount()) << when;
        for(int i = 0; i < serverentrycount(); i++)
        {
            serverentry fresh = serverentryat(i);
            writeserverline(fresh);
            EXPECT_STREQ(serverentryat(i).line, fresh.line) << when << ": " << fresh.name;
            EXPECT_STREQ(menuitemtext(serverbrowsermenu, i), fresh.line) << when << ": " << fresh.name;
        }
    };
    sortcolumn = 0;
    rebuildserverlist();
    check("first");
    rebuildserverlist();
    check("unchanged");
    // rows written by someone else since are written again
    setmenuitem(serverbrowsermenu, 0, "foreign");
    rebuildserverlist();
    check("menu emptied");

    std::mt19937 random(3);
    for(int i = 0; i < serverentrycount(); i++)
    {
        serverentry &e = serverentryat(i);
        if(strncmp(e.name, "keep-", 5) != 0) continue;
        switch(random() % 7)
        {
            case 0: e.numplayers++; break;
            case 1: e.attrs.shrink(0); break;
            case 2: copyfixed(e.map, std::string(280, 'w').c_str()); break;
            case 3: copyfixed(e.desc, "other|words"); break;
            case 4: e.address.host = e.address.host ? e.address.host : ENET_HOST_TO_NET_32(0x7F0003F0u); break;
            case 5: e.ping = e.ping == notanswered ? 4 : notanswered; break;
            default: break;
        }
    }
    rebuildserverlist();
    check("edited");
    sortcolumn = 2;
    rebuildserverlist();
    check("by map");
    gameserver = nullptr;
    rebuildserverlist();
    check("no module");
    gameserver = &testgame;
    rebuildserverlist();
    check("module back");
}

// The two status lines, written without formatfixed, cut where it cuts: at
// 259 characters, the tab after an unresolved name included.
TEST_F(Browser, StatusLinesCutAsFormatted)
{
    // the waiting line fills up with a name of 236, the unresolved one with 243
    std::vector<std::string> names;
    for(size_t length : {3, 236, 237, 243, 244, 245, 259})
        for(char form : {'u', 'w'})
        {
            std::string name = std::string("st") + form;
            name.resize(length, 'n');
            names.push_back(name);
        }
    for(const std::string &name : names)
    {
        addserver(name.c_str());
        if(name[2] == 'w') serverentryat(serverentrycount() - 1).address.host = ENET_HOST_TO_NET_32(0x7F0003EEu);
    }
    rebuildserverlist();
    for(int i = 0; i < serverentrycount(); i++)
    {
        const serverentry &e = serverentryat(i);
        std::string name = e.name;
        if(std::find(names.begin(), names.end(), name) == names.end()) continue;
        fixedstring want;
        if(e.address.host) formatfixed(want, "[waiting for response] %s", e.name);
        else formatfixed(want, "[unknown host] %s\t", e.name);
        EXPECT_STREQ(e.line, want) << name.size();
        EXPECT_STREQ(menuitemtext(serverbrowsermenu, i), want) << name.size();
    }
}


// A module that shows an empty map as "[unknown]", as the fps line does.
struct unknownmapgame : browsergame
{
    void formatserverline(char *line, const char *name, const char *desc, const char *map, int,
                          const growarray<int> &, int, int) override
    {
        formatfixed(line, "2/4|10|%s|ffa/default|%s|%s", map[0] ? map : "[unknown]", name, desc);
    }
};

// A full line gives the map the room the real map needs, measured with a map
// that is there: a known map is never shown as "[unknown]" and a long one
// keeps every character that fits beside the name.
TEST_F(Browser, FullLineKeepsTheMapThatFits)
{
    unknownmapgame game;
    gameserver = &game;
    struct
    {
        size_t name, map;
    } cases[] = {{230, 3}, {240, 3}, {233, 3}, {236, 3}, {3, 230}, {3, 240}, {3, 300}, {100, 150}};
    const std::string desc(300, 'd');
    for(auto &c : cases)
    {
        std::string name = "fl" + std::to_string(c.name) + "-" + std::to_string(c.map) + "-";
        name.resize(c.name < name.size() ? name.size() : c.name, 'n');
        addserver(name.c_str());
        serverentry &e = serverentryat(serverentrycount() - 1);
        e.address.host = ENET_HOST_TO_NET_32(0x7F0003F0u);
        answer a;
        a.map = std::string(c.map, 'm');
        a.desc = desc;
        std::vector<unsigned char> bytes = encode(a);
        enginemillis = 1000;
        ASSERT_TRUE(readinforeply(e, bytes.data(), int(bytes.size())));
    }
    rebuildserverlist();
    int seen = 0;
    for(int i = 0; i < serverentrycount(); i++)
    {
        const serverentry &e = serverentryat(i);
        if(strncmp(e.name, "fl", 2) != 0) continue;
        seen++;
        std::string name = e.name;
        // the room beside the fixed fields and the name, one character at the least
        int room = 259 - int(strlen("2/4|10|") + strlen("|ffa/default|") + name.size() + 1);
        size_t maplength = std::min(strlen(e.map), size_t(room > 1 ? room : 1));
        std::string want = "2/4|10|" + std::string(maplength, 'm') + "|ffa/default|" + name + "|" + desc;
        want.resize(259);
        EXPECT_EQ(std::string(e.line), want) << name.size() << " " << strlen(e.map);
        EXPECT_EQ(std::string(e.line).find("[unknown]"), std::string::npos) << name.size();
    }
    EXPECT_EQ(seen, int(sizeof(cases) / sizeof(cases[0])));
    gameserver = &testgame;
    rebuildserverlist();
}

// A sweep hands the datagrams to the system in batches: every resolved
// address gets one datagram holding the clock, across the batches, and one
// the system refuses (a broadcast address) does not stop the ones after it.
TEST_F(Browser, SweepReachesEveryAddressOncePastRefusedOnes)
{
    const int count = 600;
    std::vector<ENetSocket> listeners;
    for(int i = 0; i < count; i++)
    {
        std::string name = "sweep-" + std::to_string(i);
        addserver(name.c_str());
        serverentry &e = serverentryat(serverentrycount() - 1);
        // refused: the first three, a run of four, the last and a few between;
        // more than a batch goes through between the run and the last
        if(i < 3 || i == 40 || i == 41 || (i >= 300 && i < 304) || i == count - 1)
        {
            e.address.host = ENET_HOST_BROADCAST;
            e.address.port = enet_uint16(1000 + i);
            continue;
        }
        ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        ASSERT_NE(s, ENET_SOCKET_NULL);
        ENetAddress at;
        at.host = ENET_HOST_TO_NET_32(0x7F0003D3u);  // 127.0.3.211
        at.port = 0;
        ASSERT_EQ(enet_socket_bind(s, &at), 0);
        ASSERT_EQ(enet_socket_get_address(s, &at), 0);
        enet_socket_set_option(s, ENET_SOCKOPT_NONBLOCK, 1);
        listeners.push_back(s);
        e.address = at;
    }
    openpingsocket();
    enginemillis = 70001;
    sendserverpings();
    // loopback delivers within the send; allow a moment all the same
    SDL_Delay(20);

    unsigned char want[8];
    wirewriter w(want, sizeof(want));
    packint(w, 70001);
    int reached = 0;
    for(ENetSocket s : listeners)
    {
        unsigned char data[16];
        ENetBuffer buffer;
        buffer.data = data;
        buffer.dataLength = sizeof(data);
        ENetAddress from;
        int len = enet_socket_receive(s, &from, &buffer, 1);
        if(len == w.length && memcmp(data, want, size_t(len)) == 0) reached++;
        EXPECT_EQ(enet_socket_receive(s, &from, &buffer, 1), 0) << "a second datagram";
        enet_socket_destroy(s);
    }
    EXPECT_EQ(reached, int(listeners.size()));
}

// Two entries on one address among many on another host: the sweep pings
// that address once, and its answer goes to the first of the two in the
// list's order, the other staying unanswered.
TEST_F(Browser, OneAddressIsPingedOnceAndAnsweredToTheFirstEntry)
{
    ENetSocket listener = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ASSERT_NE(listener, ENET_SOCKET_NULL);
    ENetAddress at;
    at.host = ENET_HOST_TO_NET_32(0x7F0003D5u);  // 127.0.3.213
    at.port = 0;
    ASSERT_EQ(enet_socket_bind(listener, &at), 0);
    ASSERT_EQ(enet_socket_get_address(listener, &at), 0);
    enet_socket_set_option(listener, ENET_SOCKOPT_NONBLOCK, 1);
    for(const char *name : {"twin-a", "twin-b"})
    {
        addserver(name);
        serverentryat(serverentrycount() - 1).address = at;
    }
    for(int i = 0; i < 1500; i++)
    {
        addserver(("twin-filler-" + std::to_string(i)).c_str());
        serverentry &e = serverentryat(serverentrycount() - 1);
        e.address.host = ENET_HOST_TO_NET_32(0x7F0003D6u);  // 127.0.3.214: nobody listens
        e.address.port = enet_uint16(30000 + i);
    }
    openpingsocket();
    enginemillis = 90001;
    sendserverpings();
    SDL_Delay(20);

    unsigned char data[16];
    ENetBuffer buffer;
    buffer.data = data;
    buffer.dataLength = sizeof(data);
    ENetAddress from;
    int len = enet_socket_receive(listener, &from, &buffer, 1);
    ASSERT_GT(len, 0);
    EXPECT_EQ(enet_socket_receive(listener, &at, &buffer, 1), 0) << "a second ping";

    answer a;
    a.echo = 90001;
    a.players = 5;
    std::vector<unsigned char> bytes = encode(a);
    ENetBuffer reply;
    reply.data = bytes.data();
    reply.dataLength = bytes.size();
    ASSERT_EQ(enet_socket_send(listener, &from, &reply, 1), int(bytes.size()));
    SDL_Delay(20);
    enginemillis = 90004;
    rebuildserverlist();
    for(int i = 0; i < serverentrycount(); i++)
    {
        const serverentry &e = serverentryat(i);
        if(strcmp(e.name, "twin-a") == 0)
        {
            EXPECT_EQ(e.ping, 3);
            EXPECT_EQ(e.numplayers, 5);
        }
        if(strcmp(e.name, "twin-b") == 0)
        {
            EXPECT_EQ(e.ping, notanswered);
        }
    }
    enet_socket_destroy(listener);
}

}
