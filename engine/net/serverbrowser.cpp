// The server browser's list of known servers, "servers.cfg", the ping sweep
// and the reading of information answers.
#include "engine/net/serverbrowser.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "command.h"
#include "console.h"
#include "igame.h"
#include "engine/net/master.h"
#include "engine/console/menus.h"
#include "engine/net/server.h"
#include "engine/platform/platform.h"
#include "wire.h"

int sortcolumn = 0;
bool verbosescan = false;
int waitunit = defaultwaitunit;
bool quitrequested = false;

namespace
{

// The entries stay in the place addserver gave them, in a deque, which does
// not move them as it grows; the list's order is an array of those places.
// A sort then moves four bytes an entry, where moving the entries themselves
// (four 260-character texts each) made the sort of a long list, and the
// growth of one, a copy of megabytes.
std::deque<serverentry> serverlist;
std::vector<int> listorder;  // list position -> place in serverlist
int lastpingtime = 0;
ENetSocket pingsocket = ENET_SOCKET_NULL;

const char *const serversfile = "servers.cfg";
const char *const serversheader = "// servers connected to are added here automatically\n\n";

// How the last run of "servers.cfg" went: only a file that ran to its end
// is written back.
enum { serversfileread, serversfilerunning, serversfiledamaged } serversfilestate = serversfileread;
const char *serversfiledamage = "";
const char *const stoppedearly = "its run stopped before its end";
const char *const endmarker = "7340033";

int infoport()
{
    return gameserver ? gameserver->infoport() : 0;
}

// Attribute i of the last answer; a position no answer filled counts as 0.
int attribute(const serverentry &e, int i)
{
    return i < e.attrs.length() ? e.attrs[i] : 0;
}

// The column the list is sorted by: a number, then a text. Sorting by map
// compares the map text alone; every other column breaks ties by name.
int sortvalue(const serverentry &e)
{
    switch(sortcolumn)
    {
        case 1: return attribute(e, 2);
        case 2: return 0;
        case 3: return attribute(e, 1);
        case 4: return e.numplayers;
        default: return e.ping;
    }
}

const char *sorttext(const serverentry &e)
{
    return sortcolumn == 2 ? e.map : e.name;
}

bool compatible(const serverentry &e)
{
    return gameserver && gameserver->entrycompatible(e.name, e.desc, e.map, e.ping, e.attrs, e.numplayers);
}

// What the order of the list looks at in one entry; compareserverentries
// builds these for its two entries.
struct orderfields
{
    int fits;           // 1: the module calls the entry compatible
    int value;          // the sort column's number
    const char *text;   // the sort column's text
};

orderfields fieldsof(const serverentry &e)
{
    return orderfields{compatible(e) ? 1 : 0, sortvalue(e), sorttext(e)};
}

int comparefields(const orderfields &a, const orderfields &b)
{
    if(a.fits != b.fits) return a.fits ? -1 : 1;
    if(a.value != b.value) return a.value < b.value ? -1 : 1;
    return strcmp(a.text, b.text);
}

// Names are unique in the list, so a name names one entry: name -> place.
std::unordered_map<std::string, int> entrybyname;

// Every name's rank in the byte-wise order of all names, by place, so that a
// tie on the sort column is broken by comparing two integers. Names never
// change: the ranks are made again only when entries were added since.
std::vector<unsigned int> namerank;
std::vector<int> placebyrank;

void ranknames()
{
    size_t n = serverlist.size();
    if(namerank.size() == n) return;
    placebyrank.resize(n);
    for(size_t i = 0; i < n; i++) placebyrank[i] = int(i);
    std::sort(placebyrank.begin(), placebyrank.end(),
              [](int a, int b) { return strcmp(serverlist[a].name, serverlist[b].name) < 0; });
    namerank.resize(n);
    for(size_t k = 0; k < n; k++) namerank[size_t(placebyrank[k])] = unsigned(k);
}

// The order of compareserverentries folded into one 64-bit number per entry,
// gathered once per entry (the module's compatibility test is not cheap) into
// one small array, so the sort does not wander over the large entries. Bit 63
// is set for an incompatible entry. By map, bits 55..0 hold the map's first
// seven bytes in reading order (zero after its end), and the rest of a longer
// map is compared as text; by any other column, bits 62..31 hold the column's number
// offset so that unsigned order is signed order, and bits 30..0 the name's
// rank. Two keys compare as compareserverentries compares their entries, ties
// included, so the sort makes the very same moves as it would with it.
struct sortkey
{
    unsigned long long major;
    int place;
    int longmap;  // 1: the map runs on past its first seven bytes
};

const int mapprefixbytes = 7;

sortkey fastkey(int place)
{
    const serverentry &e = serverlist[place];
    sortkey key{compatible(e) ? 0ull : 1ull << 63, place, 0};
    if(sortcolumn == 2)
    {
        int i = 0;
        for(; i < mapprefixbytes && e.map[i]; i++)
            key.major |= (unsigned long long)(unsigned char)e.map[i] << (8 * (mapprefixbytes - 1 - i));
        key.longmap = i == mapprefixbytes;
    }
    else
    {
        unsigned int value = unsigned(sortvalue(e)) ^ 0x80000000u;
        key.major |= (unsigned long long)value << 31 | namerank[size_t(place)];
    }
    return key;
}

const unsigned long long rankbits = (1ull << 31) - 1;

bool keybefore(const sortkey &a, const sortkey &b)
{
    if(a.major != b.major) return a.major < b.major;
    // equal first seven bytes: both maps end there (and are equal) or both run on
    if(!a.longmap || !b.longmap) return false;
    return strcmp(serverlist[a.place].map + mapprefixbytes, serverlist[b.place].map + mapprefixbytes) < 0;
}

// Sorts distinct 64-bit numbers ascending: eight bits a pass from the
// lowest, a pass skipped when all numbers share that byte.
void radixsort(std::vector<unsigned long long> &numbers)
{
    if(numbers.empty()) return;
    std::vector<unsigned long long> spare(numbers.size());
    for(int shift = 0; shift < 64; shift += 8)
    {
        size_t start[256] = {0};
        for(unsigned long long x : numbers) start[(x >> shift) & 0xFF]++;
        if(start[(numbers[0] >> shift) & 0xFF] == numbers.size()) continue;
        size_t at = 0;
        for(size_t &bucket : start)
        {
            size_t count = bucket;
            bucket = at;
            at += count;
        }
        for(unsigned long long x : numbers) spare[start[(x >> shift) & 0xFF]++] = x;
        numbers.swap(spare);
    }
}

// The numbers (by place) the list's order was last made from, when it was
// made by number; empty after a sort by map.
std::vector<unsigned long long> sortednumbers;

// The new order from the keys of every entry (by place). By any column but
// the map, no two keys are equal (names are unique), so the order is the one
// order that compareserverentries allows and any sort finds it. By map,
// entries on the same map compare equal and are left where std::sort leaves
// them when it starts from the current order, as they always were.

void sortkeys(std::vector<sortkey> &byplace)
{
    size_t n = byplace.size();
    if(sortcolumn != 2)
    {
        std::vector<unsigned long long> numbers(n);
        for(size_t place = 0; place < n; place++) numbers[place] = byplace[place].major;
        // the same numbers give the same order, which the list is in
        if(numbers == sortednumbers) return;
        sortednumbers = numbers;
        radixsort(numbers);
        for(size_t k = 0; k < n; k++) listorder[k] = placebyrank[size_t(numbers[k] & rankbits)];
        return;
    }
    sortednumbers.clear();
    std::vector<sortkey> keys(n);
    for(size_t k = 0; k < n; k++) keys[k] = byplace[size_t(listorder[k])];
    std::sort(keys.begin(), keys.end(), keybefore);
    for(size_t k = 0; k < n; k++) listorder[k] = keys[k].place;
}

// A table of nonzero 64-bit keys to entry places, open addressing in one
// array: made afresh for every sweep and every rebuild that reads answers,
// where a node-based map allocated and freed a node for each of thousands of
// entries. Its room is kept from one use to the next.
struct placetable
{
    struct slot
    {
        unsigned long long key;  // 0: empty
        int place;
    };
    std::vector<slot> slots;
    size_t mask = 0;

    void clear(size_t most)
    {
        size_t room = 16;
        while(room < most * 2) room *= 2;
        slots.assign(room, slot{0, 0});
        mask = room - 1;
    }

    size_t home(unsigned long long key) const
    {
        return size_t((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    }

    // False when the key is there already (its place is kept).
    bool insert(unsigned long long key, int place)
    {
        for(size_t i = home(key);; i = (i + 1) & mask)
        {
            if(slots[i].key == key) return false;
            if(!slots[i].key)
            {
                slots[i] = slot{key, place};
                return true;
            }
        }
    }

    int find(unsigned long long key) const
    {
        for(size_t i = home(key);; i = (i + 1) & mask)
        {
            if(slots[i].key == key) return slots[i].place;
            if(!slots[i].key) return -1;
        }
    }
};

// Entry place by resolved host (the first entry of the current order
// holding it), built when first needed in one rebuild.
struct hostindex
{
    placetable first;
    bool built = false;

    int find(unsigned int host)
    {
        if(!host) return -1;
        if(!built)
        {
            first.clear(serverlist.size());
            for(int place : listorder)
            {
                unsigned int h = serverlist[place].address.host;
                if(h) first.insert(h, place);
            }
            built = true;
        }
        return first.find(host);
    }
};

serverentry *findentry(const std::string &name)
{
    auto found = entrybyname.find(name);
    return found == entrybyname.end() ? nullptr : &serverlist[found->second];
}

void applylookupresults()
{
    std::string query;
    unsigned int host = 0;
    while(takelookupresult(query, host))
    {
        if(!host) continue;
        serverentry *e = findentry(query);
        if(!e) continue;
        e->address.host = host;
        e->address.port = enet_uint16(infoport());
    }
}

// The text cut to 259 characters into a fixedstring, as copyfixed cuts it,
// without filling the rest of the buffer.
void cuttext(char *destination, const char *text)
{
    size_t n = strnlen(text, fixedstringsize - 1);
    memcpy(destination, text, n);
    destination[n] = '\0';
}

// A server's own text as it may stand in its line: the field separator
// '|' would start a field the server made up, so it is shown as '?'; cut
// to room characters. Gives the length written.
int fieldtext(fixedstring &out, const char *text, int room)
{
    int n = 0;
    for(; text[n] && n < room && n < fixedstringsize - 1; n++) out[n] = text[n] == '|' ? '?' : text[n];
    out[n] = '\0';
    return n;
}

// The lengths of an entry's map and description (neither is longer than the
// room its line first gives them).
struct textlengths
{
    int map, desc;
};

// The module's line of an answering server. A long map or description must
// not push the server's own name off the end of the 259 characters: when the
// line came out full, the map gets the room that the line leaves with a
// one-character map and no description, and the description what is left
// after the map (the module copies both as they are). The room is measured
// with a map that is there, as the module may show an empty one as a text
// of its own; a map is kept to one character at the least, so that a map
// the server named is never shown as none.
textlengths answeredline(serverentry &e)
{
    fixedstring map, desc;
    textlengths lengths{fieldtext(map, e.map, fixedstringsize - 1), fieldtext(desc, e.desc, fixedstringsize - 1)};
    gameserver->formatserverline(e.line, e.name, desc, map, e.ping, e.attrs, e.numplayers, sortcolumn);
    if(int(strlen(e.line)) < fixedstringsize - 1) return lengths;
    if(map[0])
    {
        fixedstring probe;
        fieldtext(probe, e.map, 1);
        gameserver->formatserverline(e.line, e.name, "", probe, e.ping, e.attrs, e.numplayers, sortcolumn);
        int room = fixedstringsize - int(strlen(e.line));
        fieldtext(map, e.map, room > 1 ? room : 1);
    }
    gameserver->formatserverline(e.line, e.name, "", map, e.ping, e.attrs, e.numplayers, sortcolumn);
    fieldtext(desc, e.desc, fixedstringsize - 1 - int(strlen(e.line)));
    gameserver->formatserverline(e.line, e.name, desc, map, e.ping, e.attrs, e.numplayers, sortcolumn);
    return lengths;
}

// What an entry's line was last made from. The module's line depends on
// nothing but what it is given (name, description, map, ping, attributes,
// player count, sort column) and the two status forms on the name alone, so
// a line whose sources are all unchanged would come out the same and is
// kept; on a long list most lines are unchanged from one rebuild to the next.
// The attributes are kept in the record itself (one memory read less an
// entry); a line made from more of them is made again at every rebuild.
enum { keptattrs = 8 };

struct linesource
{
    enum { none, unknownhost, waiting, answered } form = none;
    igameserver *module = nullptr;
    int column = 0, ping = 0, numplayers = 0;
    int attrcount = -1;  // -1: more than keptattrs
    int attrs[keptattrs];
    std::string map, desc;

    bool sameanswer(const serverentry &e) const
    {
        return form == answered && module == gameserver && column == sortcolumn && ping == e.ping &&
               numplayers == e.numplayers && attrcount == e.attrs.length() &&
               std::equal(attrs, attrs + attrcount, e.attrs.begin()) && strcmp(map.c_str(), e.map) == 0 &&
               strcmp(desc.c_str(), e.desc) == 0;
    }

    void noteanswer(const serverentry &e, textlengths lengths)
    {
        form = answered;
        module = gameserver;
        column = sortcolumn;
        ping = e.ping;
        numplayers = e.numplayers;
        attrcount = e.attrs.length() <= keptattrs ? e.attrs.length() : -1;
        if(attrcount > 0) std::copy(e.attrs.begin(), e.attrs.end(), attrs);
        map.assign(e.map, size_t(lengths.map));
        desc.assign(e.desc, size_t(lengths.desc));
    }
};
std::vector<linesource> linesources;  // by place
// By place: moves on whenever the entry's line is written.
std::vector<unsigned> linewrites;

// What each row of menu 1 was last given: the entry (by place) and the count
// of that entry's line writes then. While no menu row changed otherwise
// since (menurowedits stands where it stood after that), a row given the
// same line again already holds it.
std::vector<int> rowplace;
std::vector<unsigned> rowwrites;
unsigned long long rowsleft = ~0ull;

// Appends text to the line of n characters, cut at 259 as formatfixed cuts.
size_t appendcut(char *line, size_t n, const char *text)
{
    while(*text && n < fixedstringsize - 1) line[n++] = *text++;
    line[n] = '\0';
    return n;
}

// "[waiting for response] %s" or "[unknown host] %s\t" with the name, as
// formatfixed writes them (a long name cut at 259 characters).
void statusline(serverentry &e)
{
    size_t n = appendcut(e.line, 0, e.address.host ? "[waiting for response] " : "[unknown host] ");
    n = appendcut(e.line, n, e.name);
    if(!e.address.host) appendcut(e.line, n, "\t");
}

// An answering entry's line when no module is there to write it.
textlengths plainline(serverentry &e)
{
    copyfixed(e.line, e.name);
    return textlengths{int(strlen(e.map)), int(strlen(e.desc))};
}

bool hasanswered(const serverentry &e)
{
    return e.address.host && e.ping != notanswered;
}

// Writes the entry's line unless it would come out the same; true when
// written.
bool refreshline(serverentry &e, linesource &source)
{
    if(hasanswered(e))
    {
        if(source.sameanswer(e)) return false;
        source.noteanswer(e, gameserver ? answeredline(e) : plainline(e));
        return true;
    }
    auto form = e.address.host ? linesource::waiting : linesource::unknownhost;
    if(source.form == form) return false;
    statusline(e);
    source.form = form;
    return true;
}

// Menu 1 as one row per entry in list order, each row written only when it
// may differ from what it holds.
void writerows()
{
    size_t n = listorder.size();
    bool untouched = menurowedits() == rowsleft;
    for(size_t k = 0; k < n; k++)
    {
        size_t place = size_t(listorder[k]);
        if(untouched && k < rowplace.size() && rowplace[k] == int(place) && rowwrites[k] == linewrites[place])
            continue;
        rewritemenuitem(serverbrowsermenu, int(k), serverlist[int(place)].line);
        if(k >= rowplace.size())
        {
            rowplace.resize(k + 1);
            rowwrites.resize(k + 1);
        }
        rowplace[k] = int(place);
        rowwrites[k] = linewrites[place];
    }
    trimmenuitems(serverbrowsermenu, int(n));
    rowplace.resize(n);
    rowwrites.resize(n);
    rowsleft = menurowedits();
}

// Entries ahead of the one the pass is at whose parts are asked for.
const size_t lookahead = 6;

// Steps 5 and 6 of a rebuild. One pass over the entries in the order they
// are stored, so the large entries are read front to back, gathers each
// entry's sort key and brings its line up to date (a line does not depend on
// where its entry stands). The keys are then sorted in the list's current
// order, and menu 1 is written in the new order: exactly one row per entry.
void sortandwritelines()
{
    size_t n = listorder.size();
    if(sortcolumn != 2) ranknames();
    std::vector<sortkey> byplace(n);
    for(size_t place = 0; place < n; place++)
    {
        // Between two rebuilds the entries leave the processor's caches, and
        // the parts of one entry this pass reads lie in several places: they
        // are asked for some entries ahead, so that they come in while the
        // entries before are looked at.
        if(place + lookahead < n)
        {
            const serverentry &next = serverlist[int(place + lookahead)];
            __builtin_prefetch(&next.ping);
            __builtin_prefetch(next.map);
            __builtin_prefetch(next.desc);
            __builtin_prefetch(&linesources[place + lookahead]);
        }
        byplace[place] = fastkey(int(place));
        if(refreshline(serverlist[int(place)], linesources[place])) linewrites[place]++;
    }
    sortkeys(byplace);
    writerows();
}

// Looks every entry up again, rebuilds and shows the browser menu.
void relookupall()
{
    openpingsocket();
    resetlookups();
    for(int place : listorder) queuelookup(serverlist[place].name);
    rebuildserverlist();
    setcurrentmenu(serverbrowsermenu);
}

}

void addserver(const char *name)
{
    fixedstring cut;
    copyfixed(cut, name ? name : "");
    // one look at the name table: taken by the entry about to be made
    if(!entrybyname.try_emplace(cut, int(serverlist.size())).second) return;
    serverentry &e = serverlist.emplace_back();
    copyfixed(e.name, cut);
    e.line[0] = e.map[0] = e.desc[0] = '\0';
    e.numplayers = 0;
    e.ping = notanswered;
    e.address.host = ENET_HOST_ANY;
    e.address.port = enet_uint16(infoport());
    listorder.push_back(int(serverlist.size()) - 1);
    linesources.emplace_back();
    linewrites.push_back(0);
}

void writeserverline(serverentry &entry)
{
    if(!hasanswered(entry)) statusline(entry);
    else if(gameserver) answeredline(entry);
    else plainline(entry);
}

int serverentrycount()
{
    return int(serverlist.size());
}

serverentry &serverentryat(int index)
{
    return serverlist[listorder[size_t(index)]];
}

bool plainhostname(const char *name)
{
    size_t n = 0;
    for(const char *c = name; *c; c++, n++)
    {
        unsigned char b = (unsigned char)*c;
        bool ok = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '.' || b == '-' || b == '_';
        if(!ok) return false;
    }
    return n > 0 && n < fixedstringsize;
}

// Whether "addserver <name>" reads back as this name: a bare word ends at a
// blank, a line end, ';' or "//", and one that starts with a double quote,
// a bracket, a parenthesis or '$' is read as something else; every other
// character, UTF-8 text included, stands for itself. Control bytes are
// never written into the file. The empty name reads back as itself too:
// "addserver " passes an empty word.
bool savablename(const char *name)
{
    if(name[0] && strchr("\"([$", name[0])) return false;
    for(const char *c = name; *c; c++)
    {
        unsigned char b = (unsigned char)*c;
        if(b < 0x20 || b == 0x7F || b == ' ' || b == ';') return false;
        if(b == '/' && c[1] == '/') return false;
    }
    return true;
}

void saveserverlist()
{
    if(serversfilestate != serversfileread)
    {
        // the entries after the damage never reached the list: writing the
        // list back would lose them
        printconsole("%s not rewritten: %s", serversfile,
                     serversfilestate == serversfilerunning ? stoppedearly : serversfiledamage);
        return;
    }
    wholefilewriter writer;
    FILE *file = writer.open(serversfile);
    bool ok = file != nullptr;
    if(file)
    {
        ok = fputs(serversheader, file) >= 0;
        for(int k = serverentrycount() - 1; k >= 0 && ok; k--)
        {
            const char *name = serverentryat(k).name;
            if(!savablename(name)) continue;
            ok = fprintf(file, "addserver %s\n", name) >= 0;
        }
    }
    if(!writer.finish(ok)) printconsole(COLOUR_RED "could not write %s", serversfile);
}

void execserverlist()
{
    serversfilestate = serversfileread;
    int size = 0;
    char *text = readwholefile(serversfile, &size);
    if(!text)
    {
        // a missing or empty file is no list yet; one that is there and
        // cannot be read is not replaced
        FILE *file = fopen(serversfile, "rb");
        if(file) fclose(file);
        else if(errno != ENOENT)
        {
            serversfilestate = serversfiledamaged;
            serversfiledamage = "it cannot be read";
        }
        return;
    }
    const char *start = text;
    if(size >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0) start += 3;  // UTF-8 byte-order mark
    const char *damage = nullptr;
    // the script stops at a NUL byte, and a carriage return alone does not
    // end a statement: all that follows would be lost
    if(int(strlen(text)) != size) damage = "it holds a NUL byte";
    else if(const char *cr = strchr(start, '\r'))
    {
        for(; cr; cr = strchr(cr + 1, '\r'))
            if(cr[1] != '\n')
            {
                damage = "its lines end in carriage returns alone";
                break;
            }
    }
    // A statement behind the file's text tells whether the run came to its
    // end: an unclosed bracket or parenthesis swallows it, nesting too deep
    // abandons the run before it, and "quit" ends the process first (that
    // save sees the file still running). A number that names nothing is its
    // own result, silently.
    std::string script(start);
    script.append("\n").append(endmarker).append("\n");
    serversfilestate = serversfilerunning;
    char *result = evaluatescript(script.c_str());
    bool reachedend = result && strcmp(result, endmarker) == 0;
    delete[] result;
    delete[] text;
    serversfilestate = serversfileread;
    if(!reachedend && !damage) damage = stoppedearly;
    if(damage)
    {
        serversfilestate = serversfiledamaged;
        serversfiledamage = damage;
    }
}

int addmasterlist(const char *body, bool ended)
{
    int taken = 0;
    const char *line = body;
    while(*line)
    {
        const char *end = strchr(line, '\n');
        // the unfinished last line of a cut reply may be a cut name
        if(!end && !ended) break;
        if(!end) end = line + strlen(line);
        // words are separated by blanks, tabs and carriage returns
        auto isgap = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
        const char *p = line;
        std::string words[2];
        for(int w = 0; w < 2; w++)
        {
            while(p < end && isgap(*p)) p++;
            const char *start = p;
            while(p < end && !isgap(*p)) p++;
            words[w].assign(start, size_t(p - start));
        }
        if(words[0] == "addserver" && !words[1].empty() && plainhostname(words[1].c_str()))
        {
            addserver(words[1].c_str());
            taken++;
        }
        if(!*end) break;
        line = end + 1;
    }
    return taken;
}

bool readinforeply(serverentry &entry, const unsigned char *data, int len)
{
    wirereader r(data, len);
    int echo = unpackint(r);
    int numplayers = unpackint(r);
    int n = unpackint(r);
    if(r.overread()) return false;
    // the attributes are gathered apart (in one array kept for every answer),
    // so an answer cut short leaves the entry as it was
    static growarray<int> attrs;
    attrs.shrink(0);
    // the count is the sender's word only: stop where the bytes end
    for(int i = 0; i < n; i++)
    {
        if(r.atend()) return false;
        attrs.add(unpackint(r));
    }
    static char text[maxwirestring];
    unpackstring(text, r);
    fixedstring map;
    cuttext(map, text);
    unpackstring(text, r);
    if(r.overread()) return false;
    cuttext(entry.desc, text);
    cuttext(entry.map, map);
    // the ping in 32-bit wrapping arithmetic, without signed overflow
    entry.ping = int((unsigned int)enginemillis - (unsigned int)echo);
    entry.numplayers = numplayers;
    entry.attrs.shrink(0);
    for(int value : attrs) entry.attrs.add(value);
    return true;
}

void openpingsocket()
{
    if(pingsocket != ENET_SOCKET_NULL) return;
    pingsocket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if(pingsocket == ENET_SOCKET_NULL) return;
    enet_socket_set_option(pingsocket, ENET_SOCKOPT_NONBLOCK, 1);
    // a long list answers in a burst between two rebuilds
    enet_socket_set_option(pingsocket, ENET_SOCKOPT_RCVBUF, 4 << 20);
    // a ping is a few bytes: the long sweeps go out without fragment numbers
    marksmalldatagrams(pingsocket);
}

void sendserverpings()
{
    unsigned char request[8];
    wirewriter w(request, sizeof(request));
    packint(w, enginemillis);
    // several spellings of one address are one server to ping: only the
    // first entry holding it is ever matched to the answer anyway
    static placetable pinged;
    std::vector<ENetAddress> targets;
    if(pingsocket != ENET_SOCKET_NULL)
    {
        pinged.clear(listorder.size());
        targets.reserve(listorder.size());
        for(int place : listorder)
        {
            const serverentry &e = serverlist[place];
            if(!e.address.host) continue;
            if(!pinged.insert((unsigned long long)e.address.host << 16 | e.address.port, place)) continue;
            targets.push_back(e.address);
        }
    }
    // all in one go: one datagram a system call is most of a long sweep
    senddatagrams(pingsocket, targets.data(), int(targets.size()), request, size_t(w.length));
    lastpingtime = enginemillis;
}

// Answers taken from the socket in one system call.
enum { replybatch = 64 };

void readpingreplies()
{
    if(pingsocket == ENET_SOCKET_NULL) return;
    static hostindex hosts;
    hosts.built = false;
    static unsigned char data[replybatch * inforeplysize];
    static receiveddatagram got[replybatch];
    // a flood of datagrams must not hold the loop here for ever
    int budget = std::max(int(maxrepliesperrebuild), int(serverlist.size()) * 4);
    while(budget > 0)
    {
        // An empty, oversized or failed datagram is skipped like any other
        // bad answer (an oversized one is lost), and the answers behind it
        // are read; reading ends when nothing more waits.
        int n = receivedatagrams(pingsocket, data, inforeplysize, got, std::min(budget, int(replybatch)));
        if(n == 0) break;
        if(n < 0)
        {
            budget--;
            continue;
        }
        budget -= n;
        for(int i = 0; i < n; i++)
        {
            if(got[i].length <= 0) continue;
            int place = hosts.find(got[i].from.host);
            if(place < 0) continue;
            readinforeply(serverlist[place], data + size_t(i) * inforeplysize, got[i].length);
        }
    }
}

void rebuildserverlist()
{
    applylookupresults();
    readpingreplies();
    if(quitrequested) return;
    if((long long)enginemillis - lastpingtime >= (long long)waitunit * pingsweepunits)
    {
        if(verbosescan) printf("pinging the servers\n");
        sendserverpings();
    }
    if(serverlist.empty()) return;
    sortandwritelines();
}

int compareserverentries(const serverentry &a, const serverentry &b)
{
    return comparefields(fieldsof(a), fieldsof(b));
}

void servermenu()
{
    relookupall();
}

void updatefrommaster()
{
    static char reply[masterlistsize];
    bool ended = false;
    const char *body = fetchmasterlist(masterhost, masterpath, reply, sizeof(reply), &ended);
    if(!*body || strstr(body, "<html>") || strstr(body, "<HTML>")) printconsole("master server not replying");
    else
    {
        if(!ended) printconsole("master server reply was cut off: its unfinished last line is dropped");
        addmasterlist(body, ended);
    }
    if(verbosescan) printf("updated server list\n");
    relookupall();
}

COMMAND(addserver, "s");
COMMAND(servermenu, "");
COMMAND(updatefrommaster, "");
