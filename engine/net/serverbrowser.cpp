// The server browser's list of known servers, "servers.cfg", the ping sweep
// and the reading of information answers.
#include "engine/net/serverbrowser.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "command.h"
#include "console.h"
#include "igame.h"
#include "engine/net/master.h"
#include "engine/console/menus.h"
#include "engine/main/scanner.h"
#include "engine/net/server.h"
#include "wire.h"

namespace
{

growarray<serverentry> serverlist;
int lastpingtime = 0;
ENetSocket pingsocket = ENET_SOCKET_NULL;

const char *const serversfile = "servers.cfg";
const char *const serversfiletemp = "servers.cfg.tmp";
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

// What the order of the list looks at in one entry. The sort gathers these
// once per entry (the module's compatibility test is not cheap) and
// compareserverentries builds them for its two entries: one comparison for both.
struct sortkey
{
    int fits;           // 1: the module calls the entry compatible
    int value;          // the sort column's number
    const char *text;   // the sort column's text
    int index;          // list position, for the sort only
};

sortkey keyof(const serverentry &e, int index)
{
    return sortkey{compatible(e) ? 1 : 0, sortvalue(e), sorttext(e), index};
}

int comparekeys(const sortkey &a, const sortkey &b)
{
    if(a.fits != b.fits) return a.fits ? -1 : 1;
    if(a.value != b.value) return a.value < b.value ? -1 : 1;
    return strcmp(a.text, b.text);
}

// Entry index by resolved host (the first entry of the current order holding
// it) or by name, built when first needed in one rebuild.
struct hostindex
{
    std::unordered_map<unsigned int, int> first;
    bool built = false;

    int find(unsigned int host)
    {
        if(!built)
        {
            first.clear();
            first.reserve(size_t(serverlist.length()) * 2);
            for(int i = 0; i < serverlist.length(); i++)
            {
                unsigned int h = serverlist[i].address.host;
                if(h) first.emplace(h, i);
            }
            built = true;
        }
        auto found = first.find(host);
        return found == first.end() ? -1 : found->second;
    }
};

// Names are unique in the list, so a name names one entry. Each entry keeps
// the number it was added under; the name index maps to that number, and
// the two arrays below follow the entries through every sort.
std::unordered_map<std::string, int> entrybyname;
std::vector<int> entrynumber;    // list position -> number
std::vector<int> entryposition;  // number -> list position

serverentry *findentry(const std::string &name)
{
    auto found = entrybyname.find(name);
    return found == entrybyname.end() ? nullptr : &serverlist[entryposition[size_t(found->second)]];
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

void sortlist()
{
    // the keys are gathered into one small array, so the sort does not
    // wander over the large entries
    int n = serverlist.length();
    std::vector<sortkey> keys(static_cast<size_t>(n));
    for(int i = 0; i < n; i++) keys[size_t(i)] = keyof(serverlist[i], i);
    std::sort(keys.begin(), keys.end(), [](const sortkey &a, const sortkey &b) { return comparekeys(a, b) < 0; });
    std::vector<int> order(static_cast<size_t>(n));
    for(int k = 0; k < n; k++) order[size_t(k)] = keys[size_t(k)].index;
    // apply the permutation in place, one cycle at a time, so the entries
    // move once each and nothing is allocated for them
    std::vector<int> numbers(static_cast<size_t>(n));
    for(int k = 0; k < n; k++) numbers[size_t(k)] = entrynumber[size_t(order[size_t(k)])];
    std::vector<char> placed(static_cast<size_t>(n), 0);
    for(int i = 0; i < n; i++)
    {
        if(placed[size_t(i)] || order[size_t(i)] == i) continue;
        serverentry held = std::move(serverlist[i]);
        int j = i;
        for(;;)
        {
            int from = order[size_t(j)];
            placed[size_t(j)] = 1;
            if(from == i)
            {
                serverlist[j] = std::move(held);
                break;
            }
            serverlist[j] = std::move(serverlist[from]);
            j = from;
        }
    }
    entrynumber.swap(numbers);
    for(int k = 0; k < n; k++) entryposition[size_t(entrynumber[size_t(k)])] = k;
}

// A server's own text as it may stand in its line: the field separator
// '|' would start a field the server made up, so it is shown as '?'; cut
// to room characters.
void fieldtext(fixedstring &out, const char *text, int room)
{
    int n = 0;
    for(; text[n] && n < room && n < fixedstringsize - 1; n++) out[n] = text[n] == '|' ? '?' : text[n];
    out[n] = '\0';
}

// The module's line of an answering server. A long map or description must
// not push the server's own name off the end of the 259 characters: when the
// line came out full, the map gets the room that the line leaves with both
// texts empty, and the description what is left after the map (the module
// copies both as they are).
void answeredline(serverentry &e)
{
    fixedstring map, desc;
    fieldtext(map, e.map, fixedstringsize - 1);
    fieldtext(desc, e.desc, fixedstringsize - 1);
    gameserver->formatserverline(e.line, e.name, desc, map, e.ping, e.attrs, e.numplayers, sortcolumn);
    if(int(strlen(e.line)) < fixedstringsize - 1) return;
    gameserver->formatserverline(e.line, e.name, "", "", e.ping, e.attrs, e.numplayers, sortcolumn);
    fieldtext(map, e.map, fixedstringsize - 1 - int(strlen(e.line)));
    gameserver->formatserverline(e.line, e.name, "", map, e.ping, e.attrs, e.numplayers, sortcolumn);
    fieldtext(desc, e.desc, fixedstringsize - 1 - int(strlen(e.line)));
    gameserver->formatserverline(e.line, e.name, desc, map, e.ping, e.attrs, e.numplayers, sortcolumn);
}

void writelines()
{
    for(int i = 0; i < serverlist.length(); i++)
    {
        serverentry &e = serverlist[i];
        if(e.address.host && e.ping != notanswered)
        {
            if(gameserver) answeredline(e);
            else copyfixed(e.line, e.name);
        }
        else if(e.address.host) formatfixed(e.line, "[waiting for response] %s", e.name);
        else formatfixed(e.line, "[unknown host] %s\t", e.name);
        setmenuitem(serverbrowsermenu, i, e.line);
    }
}

// Looks every entry up again, rebuilds and shows the browser menu.
void relookupall()
{
    openpingsocket();
    resetlookups();
    for(int i = 0; i < serverlist.length(); i++) queuelookup(serverlist[i].name);
    rebuildserverlist();
    setcurrentmenu(serverbrowsermenu);
}

}

void addserver(const char *name)
{
    fixedstring cut;
    copyfixed(cut, name ? name : "");
    if(entrybyname.count(cut)) return;
    serverentry &e = serverlist.add();
    copyfixed(e.name, cut);
    e.line[0] = e.map[0] = e.desc[0] = '\0';
    e.numplayers = 0;
    e.ping = notanswered;
    e.address.host = ENET_HOST_ANY;
    e.address.port = enet_uint16(infoport());
    int number = int(entryposition.size());
    entrybyname.emplace(e.name, number);
    entrynumber.push_back(number);
    entryposition.push_back(serverlist.length() - 1);
}

int serverentrycount()
{
    return serverlist.length();
}

serverentry &serverentryat(int index)
{
    return serverlist[index];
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

bool savablename(const char *name)
{
    // A bare word of the script language ends at blanks, line ends and ';',
    // and quotes, brackets, parentheses, '$', '@' and "//" change its meaning;
    // only printable characters that none of these are survive as themselves.
    // The empty name reads back as itself too: "addserver " passes an empty word.
    for(const char *c = name; *c; c++)
    {
        unsigned char b = (unsigned char)*c;
        if(b <= 0x20 || b >= 0x7F) return false;
        if(strchr(";\"[]()$@/\\`", b)) return false;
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
    FILE *file = fopen(serversfiletemp, "w");
    bool ok = file != nullptr;
    if(file)
    {
        ok = fputs(serversheader, file) >= 0;
        for(int i = serverlist.length() - 1; i >= 0 && ok; i--)
        {
            if(!savablename(serverlist[i].name)) continue;
            ok = fprintf(file, "addserver %s\n", serverlist[i].name) >= 0;
        }
        if(fflush(file) != 0) ok = false;
        if(fclose(file) != 0) ok = false;
    }
    if(!ok || rename(serversfiletemp, serversfile) != 0)
    {
        if(file) remove(serversfiletemp);
        printconsole(COLOUR_RED "could not write %s", serversfile);
    }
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
    growarray<int> attrs;
    // the count is the sender's word only: stop where the bytes end
    for(int i = 0; i < n; i++)
    {
        if(r.atend()) return false;
        attrs.add(unpackint(r));
    }
    static char text[maxwirestring];
    unpackstring(text, r);
    fixedstring map;
    copyfixed(map, text);
    unpackstring(text, r);
    if(r.overread()) return false;
    copyfixed(entry.desc, text);
    copyfixed(entry.map, map);
    // the ping in 32-bit wrapping arithmetic, without signed overflow
    entry.ping = int((unsigned int)enginemillis - (unsigned int)echo);
    entry.numplayers = numplayers;
    entry.attrs.swap(attrs);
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
}

void sendserverpings()
{
    unsigned char request[8];
    wirewriter w(request, sizeof(request));
    packint(w, enginemillis);
    ENetBuffer buffer;
    buffer.data = request;
    buffer.dataLength = size_t(w.length);
    // several spellings of one address are one server to ping: only the
    // first entry holding it is ever matched to the answer anyway
    std::unordered_set<unsigned long long> pinged;
    for(int i = 0; i < serverlist.length() && pingsocket != ENET_SOCKET_NULL; i++)
    {
        serverentry &e = serverlist[i];
        if(!e.address.host) continue;
        if(!pinged.insert((unsigned long long)e.address.host << 16 | e.address.port).second) continue;
        enet_socket_send(pingsocket, &e.address, &buffer, 1);
    }
    lastpingtime = enginemillis;
}

void readpingreplies()
{
    if(pingsocket == ENET_SOCKET_NULL) return;
    hostindex hosts;
    static unsigned char data[inforeplysize];
    // a flood of datagrams must not hold the loop here for ever
    int budget = std::max(int(maxrepliesperrebuild), serverlist.length() * 4);
    while(budget-- > 0)
    {
        enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
        if(enet_socket_wait(pingsocket, &condition, 0) < 0 || !(condition & ENET_SOCKET_WAIT_RECEIVE)) break;
        ENetAddress from;
        ENetBuffer buffer;
        buffer.data = data;
        buffer.dataLength = sizeof(data);
        // 0 is an empty datagram here (the wait said one is waiting): skipped
        // like any other bad answer. An oversized or failed datagram is lost;
        // the answers behind it are read.
        int len = enet_socket_receive(pingsocket, &from, &buffer, 1);
        if(len <= 0) continue;
        int i = hosts.find(from.host);
        if(i < 0) continue;
        readinforeply(serverlist[i], data, len);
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
    sortlist();
    writelines();
}

int compareserverentries(const serverentry &a, const serverentry &b)
{
    return comparekeys(keyof(a, 0), keyof(b, 0));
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
