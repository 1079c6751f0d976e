// The fps server's records and start, its information record, the browser's
// compatibility test and the server-browser line.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/net/server.h"
#include "games/fps/fpsserver.h"

namespace
{
// Builds the attribute list of a server entry. By position the values are protocol, game mode,
// minutes left, client limit and master mode, and a reply may stop after any of them.
growarray<int> attrs(std::initializer_list<int> values)
{
    growarray<int> a;
    for(int v : values) a.add(v);
    return a;
}

// Formats one browser line and returns it as a string. The buffer is filled with '#' first, so
// text that was not terminated properly would show up in the comparison. The 17 passed along
// appears in none of the expected lines.
std::string line(const growarray<int> &attributes, int numplayers, int sortcolumn, const char *map = "",
                 const char *name = "host", const char *description = "desc")
{
    fpsserver server;
    fixedstring out;
    memset(out, '#', sizeof(out));
    server.formatserverline(out, name, description, map, 17, attributes, numplayers, sortcolumn);
    return out;
}

// One row of the table below: the inputs of line() that vary and the text they must give.
struct linecase
{
    std::vector<int> attributes;
    int players;
    int sortcolumn;
    const char *map;
    const char *expected;
};

TEST(ServerLine, FieldsAndSortColumns)
{
    const linecase cases[] = {
        {{251, 0, 8, 4, 2}, 3, 0, "", "3/4 L|8|[unknown]|ffa/default|host|desc"},
        {{251, 0, 8, 4, 2}, 3, 4, "", "3/4 L|8|[unknown]|ffa/default|host|desc"},
        {{251, 0, 8, 4, 2}, 3, -5, "", "3/4 L|8|[unknown]|ffa/default|host|desc"},
        {{251, 0, 8, 4, 2}, 3, 99, "", "3/4 L|8|[unknown]|ffa/default|host|desc"},
        {{251, 0, 8, 4, 2}, 3, 2, "", "[unknown]|3/4 L|8|ffa/default|host|desc"},
        {{251, 3, 8, 4, 3}, 1, 1, "dm1", "8|1/4 P|dm1|teamplay|host|desc"},
        {{251, 12, 8, 4, 1}, 1, 3, "dm1", "capture|1/4|8|dm1|host|desc"},
        {{251, 0, 8, 4, 0}, 2, 0, "m", "2/4|8|m|ffa/default|host|desc"},
        {{251, 0, 8, 4}, 3, 0, "", "3/4|8|[unknown]|ffa/default|host|desc"},
        {{251, 0, 8}, 3, 0, "", "3|8|[unknown]|ffa/default|host|desc"},
        {{251, 13, -1, 4, 0}, 0, 0, "x", "0/4|-1|x|unknown|host|desc"},
        {{251, -3, 5, 4, 0}, 0, 0, "x", "0/4|5|x|unknown|host|desc"},
        {{251, -2, 5, 4, 0}, 0, 0, "x", "0/4|5|x|SP|host|desc"},
        // replies carrying fewer attributes: nothing missing is read
        {{251, 1}, 2, 1, "x", "?|2|x|coopedit|host|desc"},
        {{251}, 2, 0, "x", "2|?|x|unknown|host|desc"},
        {{}, 2, 0, "x", "[unknown protocol] host"},
        // another protocol: decided before any other attribute
        {{252, 0, 8, 4, 2}, 3, 0, "", "[newer protocol] host"},
        {{250}, 3, 2, "", "[older protocol] host"},
        {{0, 1, 2}, 3, 0, "", "[older protocol] host"},
        {{-7}, 3, 0, "", "[older protocol] host"},
    };
    // In the row with sort column 1, the minutes (8) move to the front and the other fields keep
    // their order: 8|1/4 P|dm1|teamplay. Columns other than 1, 2 and 3 give the same order as
    // column 0.
    for(const linecase &c : cases)
    {
        growarray<int> a;
        for(int v : c.attributes) a.add(v);
        EXPECT_EQ(line(a, c.players, c.sortcolumn, c.map), c.expected);
    }
}

// Names, maps and descriptions come from the network: written as data, never
// as a format, and the whole line is cut to 259 characters.
TEST(ServerLine, NetworkTextIsData)
{
    EXPECT_EQ(line(attrs({251, 0, 8, 4, 0}), 1, 0, "%s%n", "%n%s", "%d%%"), "1/4|8|%s%n|ffa/default|%n%s|%d%%");
    EXPECT_EQ(line(attrs({253}), 1, 0, "", "%s%n"), "[newer protocol] %s%n");

    std::string longdesc(400, 'd');
    // The fields before the description take 27 characters, so 232 of its 400 characters remain in
    // the line.
    std::string out = line(attrs({251, 0, 8, 4, 0}), 1, 0, "map", "host", longdesc.c_str());
    EXPECT_EQ(out.size(), size_t(259));
    EXPECT_EQ(out.substr(0, 28), "1/4|8|map|ffa/default|host|d");
}

// The line as the format strings write it through formatfixed: the plain
// reference the module's direct writing of the line is held to.
void referenceline(char *out, const char *name, const char *description, const char *map,
                   const growarray<int> &attributes, int numplayers, int sortcolumn)
{
    // Each attribute is read only after the count shows that it is there, so a short reply falls
    // back to a placeholder or a shorter field.
    int count = attributes.length();
    if(count == 0)
    {
        formatfixed(out, "[unknown protocol] %s", name);
        return;
    }
    // A differing protocol ends the line here, since the later attributes may mean something else
    // in it.
    if(attributes[0] != 251)
    {
        formatfixed(out, "[%s protocol] %s", attributes[0] > 250 ? "newer" : "older", name);
        return;
    }
    fixedstring players, minutes;
    // The client limit is shown only when the reply carries it: 3 players with a limit of 4 give
    // "3/4", without one just "3".
    if(count > 3) formatfixed(players, "%d/%d", numplayers, attributes[3]);
    else formatfixed(players, "%d", numplayers);
    if(count > 4 && attributes[4] == 2) appendfixed(players, " L");
    if(count > 4 && attributes[4] == 3) appendfixed(players, " P");
    if(count > 2) formatfixed(minutes, "%d", attributes[2]);
    else copyfixed(minutes, "?");
    const char *mode = count > 1 ? modename(attributes[1]) : "unknown";
    const char *mapfield = map[0] ? map : "[unknown]";
    // The chosen column is moved to the front and the rest stay in the order players, minutes,
    // map, mode. Name and description come last in every case.
    if(sortcolumn == 1) formatfixed(out, "%s|%s|%s|%s|%s|%s", minutes, players, mapfield, mode, name, description);
    else if(sortcolumn == 2) formatfixed(out, "%s|%s|%s|%s|%s|%s", mapfield, players, minutes, mode, name, description);
    else if(sortcolumn == 3) formatfixed(out, "%s|%s|%s|%s|%s|%s", mode, players, minutes, mapfield, name, description);
    else formatfixed(out, "%s|%s|%s|%s|%s|%s", players, minutes, mapfield, mode, name, description);
}

// Owns its texts, so the long strings built in the tables live as long as the case and c_str()
// stays valid through both formatting calls.
struct linesources
{
    std::string name, description, map;
    std::vector<int> attributes;
    int players, sortcolumn;
};

// Both lines written into buffers filled with the same marker: every one of
// the 260 bytes must agree, the bytes behind the terminator included.
void expectsameline(const linesources &c)
{
    growarray<int> a;
    for(int v : c.attributes) a.add(v);
    fpsserver server;
    fixedstring direct, reference;
    // With the same marker in both buffers, a byte written behind the terminator by only one of
    // the two writers makes the comparison fail.
    memset(direct, '#', sizeof(direct));
    memset(reference, '#', sizeof(reference));
    server.formatserverline(direct, c.name.c_str(), c.description.c_str(), c.map.c_str(), 17, a, c.players,
                            c.sortcolumn);
    referenceline(reference, c.name.c_str(), c.description.c_str(), c.map.c_str(), a, c.players, c.sortcolumn);
    // A fatal assertion returns from this function only, so a caller that loops goes on unless it
    // checks for the failure itself.
    ASSERT_EQ(memcmp(direct, reference, sizeof(direct)), 0)
        << "direct:    " << direct << "\nreference: " << reference << "\nsort column " << c.sortcolumn;
}

TEST(ServerLine, DirectWritingMatchesFormatStrings)
{
    // the fields before the name and description of "3/4 L|8|[unknown]|ffa/default|" take 30 characters
    const std::vector<int> full = {251, 0, 8, 4, 2};
    // Mixes control bytes, bytes above 0x7f, format specifiers and the field separator; all must
    // pass through as plain characters.
    std::string name259(259, 'n'), cleaned = "a?b?\x01\x1f\x7f\x80\xc2\x9b\xff%s%n|";
    // With "host|" the fixed part is 35 characters, so a description of 224 fills the 259 exactly,
    // 223 leaves one free and 225 loses its last character. In the protocol cases the prefix takes
    // 17, so a name of 241 ends one short of the limit.
    const linesources cases[] = {
        // a long map and description: the cut falls before, on and after the last character
        {"host", std::string(400, 'd'), "", full, 3, 0},
        {"host", std::string(223, 'd'), "", full, 3, 0},
        {"host", std::string(224, 'd'), "", full, 3, 0},
        {"host", std::string(225, 'd'), "", full, 3, 0},
        {"host", "desc", std::string(259, 'm'), full, 3, 2},
        {"host", "desc", std::string(250, 'm'), full, 3, 1},
        {name259, "desc", "map", full, 3, 0},
        {name259, "", "", {252}, 0, 0},
        {std::string(241, 'n'), "", "", {250}, 0, 0},
        // numbers at the limits of int32, in every field that shows one
        {"host", "desc", "map", {251, INT_MIN, INT_MIN, INT_MIN, 3}, INT_MIN, 0},
        {"host", "desc", "map", {251, INT_MAX, INT_MAX, INT_MAX, INT_MAX}, INT_MAX, 1},
        {"host", "desc", "map", {INT_MIN}, 0, 0},
        {"host", "desc", "map", {INT_MAX, 0, 8, 4, 2}, 0, 0},
        // texts as the browser leaves them, and bytes it does not clean
        {cleaned, cleaned, cleaned, full, 0, 3},
        {"", "", "", {251}, 0, 0},
        {"", "", "", {}, 0, 0},
    };
    for(const linesources &c : cases) expectsameline(c);
    // every sort column, the unknown ones too, with each count of attributes
    for(int column : {INT_MIN, -1, 0, 1, 2, 3, 4, 5, INT_MAX})
        for(size_t count = 0; count <= 6; count++)
        {
            // The sixth value, 99, belongs to no field and must leave the line unchanged. resize()
            // keeps the first count values, so each possible short reply is tried.
            std::vector<int> attributes = {251, 12, 15, 16, 3, 99};
            attributes.resize(count);
            expectsameline({"host", "desc", "map", attributes, 2, column});
        }
}

// Seeded lines around the cut: texts of any byte but NUL and lengths that
// bring the line near 259 characters, attributes of any value.
TEST(ServerLine, DirectWritingMatchesFormatStringsOnSeededLines)
{
    // The seed is fixed and the standard defines this generator's sequence, so raw draws repeat
    // and a failing round can be reproduced.
    std::mt19937 random(17);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    auto text = [&]() {
        // A quarter of the texts are empty; of the others a third have 200 to 279 characters,
        // enough to reach the cut, and the rest fewer than 40.
        int length = pick(4) == 0 ? 0 : pick(3) == 0 ? 200 + pick(80) : pick(40);
        std::string s;
        // Bytes run from 1 to 255; a zero would end the text early at c_str().
        for(int i = 0; i < length; i++) s += char(1 + pick(255));
        return s;
    };
    const int values[] = {INT_MIN, INT_MIN + 1, -1000, -3, -2, -1, 0, 1, 2, 3, 12, 13, 250, 251, 252, 99999, INT_MAX};
    // Half the values come from the list of limits and special cases, the other half from the
    // whole int range.
    auto value = [&]() { return pick(2) ? values[pick(int(sizeof(values) / sizeof(values[0])))] : int(random()); };
    for(int round = 0; round < 20000; round++)
    {
        // Two times in three the sort column lies between -1 and 5, so the known columns come up
        // often; otherwise it can be any value.
        linesources c{text(), text(), text(), {}, value(), pick(3) ? pick(7) - 1 : value()};
        int count = pick(8);
        // Four times in five the first attribute is 251. With random values there, nearly all
        // lines would end at the protocol message and the fields would hardly be tested.
        for(int i = 0; i < count; i++) c.attributes.push_back(i == 0 && pick(5) ? 251 : value());
        expectsameline(c);
        // Stops at the first mismatch, so one error is not reported for thousands of rounds.
        if(HasFatalFailure()) return;
    }
}

TEST(EntryCompatible, ProtocolAttribute)
{
    fpsserver server;
    // An entry with no attributes has no protocol to compare and must be refused without reading
    // element 0. The next two are one below and one above 251.
    EXPECT_FALSE(server.entrycompatible("n", "d", "m", 5, attrs({}), 0));
    EXPECT_FALSE(server.entrycompatible("n", "d", "m", 5, attrs({250, 0, 0}), 0));
    EXPECT_FALSE(server.entrycompatible("n", "d", "m", 5, attrs({252}), 0));
    EXPECT_TRUE(server.entrycompatible("n", "d", "m", 999, attrs({251}), 0));
}

typedef std::vector<unsigned char> bytes;

// Returns the record as a byte vector, copied out before the writer goes away. The overflow check
// is an EXPECT because a fatal assertion can't be used in a function that returns a value.
bytes inforecord(fpsserver &server)
{
    wirewriter reply;
    server.writeserverinfo(reply);
    EXPECT_FALSE(reply.overflowed);
    return bytes(reply.data, reply.data + reply.length);
}

TEST(InfoRecord, Bytes)
{
    fpsserver server;
    clientrecord a, b;
    server.clients.add(&a);
    server.clients.add(&b);
    server.gamemode = 12;
    server.minutesleft = 15;
    server.mastermode = 0;
    copyfixed(server.mapname, "abc");
    // The client limit is global, so it is put back at the end. The checks between are all
    // EXPECTs, which don't leave the test early and skip that.
    int savedlimit = clientlimit;
    clientlimit = 4;
    // The record holds the player count, the number of attributes (5), the attributes, then map
    // and description with a zero after each. 251 doesn't fit the one-byte form and is sent as
    // 0x80 and two bytes, low byte first: 0xFB 0x00.
    EXPECT_EQ(inforecord(server), bytes({2, 5, 0x80, 0xFB, 0x00, 12, 15, 4, 0, 'a', 'b', 'c', 0, 0}));

    server.minutesleft = -1;
    server.mastermode = 3;
    clientlimit = 32;
    bytes record = inforecord(server);
    // Minus one still fits a single signed byte, so the minutes stay at index 6 and the limit and
    // master mode follow at 7 and 8.
    EXPECT_EQ(record[6], 0xFF);
    EXPECT_EQ(record[7], 32);
    EXPECT_EQ(record[8], 3);
    clientlimit = savedlimit;
}

// The longest record, every character taking three bytes, fits its bound.
TEST(InfoRecord, LongestRecordFitsTheRoomKept)
{
    fpsserver server;
    std::string longtext(400, '\x80');
    // The start call has to come before the map name is set, because it clears the name.
    server.onserverstart(longtext.c_str(), nullptr);
    copyfixed(server.mapname, longtext.c_str());
    // The extreme values force the longest form of each number.
    server.gamemode = INT_MIN;
    server.minutesleft = INT_MIN;
    server.mastermode = INT_MIN;
    unsigned char buffer[maxinforecordbytes];
    wirewriter reply(buffer, sizeof(buffer));
    server.writeserverinfo(reply);
    EXPECT_FALSE(reply.overflowed);
    // Two texts cut to 259 characters at three bytes each make 1554 bytes, so a length above 1500
    // shows that the worst case was really reached.
    EXPECT_GT(reply.length, 1500);
}

// A new server reports 0 players, mode 0, 0 minutes, master mode 0 and no map.
TEST(FpsServer, InitialState)
{
    fpsserver server;
    server.onserverstart("", nullptr);
    int savedlimit = clientlimit;
    clientlimit = 4;
    EXPECT_EQ(inforecord(server), bytes({0, 5, 0x80, 0xFB, 0x00, 0, 0, 4, 0, 0, 0}));
    clientlimit = savedlimit;
    EXPECT_TRUE(server.needitemlist);
    EXPECT_FALSE(server.needbaselist);
    EXPECT_EQ(server.currentmaster, -1);
    EXPECT_EQ(server.intermissionend, 0);
    EXPECT_FALSE(server.mapreload);
    EXPECT_EQ(server.uploadedmap, nullptr);
    EXPECT_TRUE(server.bans.empty() && server.clients.empty() && server.items.empty() && server.keptscores.empty());
    // The capture part refers back to the server that contains it, not to another instance.
    EXPECT_EQ(&server.capture.server, &server);
    // A null password leaves the field an empty string.
    EXPECT_STREQ(server.masterpass, "");
}

TEST(FpsServer, FixedValues)
{
    fpsserver server;
    EXPECT_EQ(server.gameport(), 28785);
    EXPECT_EQ(server.infoport(), 28786);
    EXPECT_STREQ(server.servergameid(), "morveltserver");
    std::string master = server.defaultmasterurl();
    // Only the path is compared, from the first slash on. Without a slash, substr() would throw,
    // hence the fatal check.
    ASSERT_NE(master.find('/'), std::string::npos);
    EXPECT_EQ(master.substr(master.find('/')), "/masterserver/");
}

// Fills every field the start should clear, and some it should keep, with values that differ from
// a new server's, so that neither result can come about by accident.
TEST(OnServerStart, CutsAndClears)
{
    fpsserver server;
    clientrecord voter;
    copyfixed(voter.mapvote, "dm1");
    server.clients.add(&voter);
    copyfixed(server.mapname, "running");
    server.items.add(serveritem{4, 0, true});
    server.capture.bases.add(serverbase());
    server.capture.scores.add(teampoints());
    server.gamemode = 3;
    server.minutesleft = 7;
    server.bans.add(banrecord{1, 2});

    std::string desc(300, 'n');
    server.onserverstart(desc.c_str(), "secret");
    // The 300 characters are cut to the 259 that fit before the terminator.
    EXPECT_EQ(std::string(server.serverdesc), desc.substr(0, 259));
    EXPECT_STREQ(server.masterpass, "secret");
    EXPECT_STREQ(voter.mapvote, "");
    EXPECT_STREQ(server.mapname, "");
    EXPECT_TRUE(server.items.empty() && server.capture.bases.empty() && server.capture.scores.empty());
    // mode, timer and bans stay
    EXPECT_EQ(server.gamemode, 3);
    EXPECT_EQ(server.minutesleft, 7);
    EXPECT_EQ(server.bans.length(), 1);
}

TEST(ClientRecord, AllocAndReuse)
{
    fpsserver server;
    // The caller owns the record, and the cast to its real type is needed both to read the fields
    // and to delete it at the end.
    clientrecord *ci = static_cast<clientrecord *>(server.allocclientinfo());
    EXPECT_EQ(ci->state, -1);
    EXPECT_EQ(ci->position.x, -1e10f);
    EXPECT_EQ(ci->position.y, -1e10f);
    EXPECT_EQ(ci->position.z, -1e10f);
    EXPECT_FALSE(ci->master || ci->spectator || ci->local);
    EXPECT_STREQ(ci->name, "");
    EXPECT_EQ(ci->modevote, 0);

    copyfixed(ci->name, "player");
    copyfixed(ci->team, "red");
    copyfixed(ci->mapvote, "dm2");
    ci->modevote = 3;
    ci->master = ci->spectator = ci->local = true;
    ci->position = vec3{1, 2, 3};
    ci->state = 0;
    // A reset returns team, flags, position and state to their values after allocation, while the
    // name and the map and mode votes survive it.
    server.resetclientinfo(ci);
    EXPECT_STREQ(ci->name, "player");
    EXPECT_STREQ(ci->mapvote, "dm2");
    EXPECT_EQ(ci->modevote, 3);
    EXPECT_STREQ(ci->team, "");
    EXPECT_FALSE(ci->master || ci->spectator || ci->local);
    EXPECT_EQ(ci->position.x, -1e10f);
    EXPECT_EQ(ci->state, -1);
    delete ci;
}
}
