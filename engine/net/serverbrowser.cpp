// The server browser's list of known servers, "servers.cfg", the ping sweep
// and the reading of information answers.
#include "engine/net/serverbrowser.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "command.h"
#include "console.h"
#include "igame.h"
#include "engine/net/master.h"
#include "engine/console/menus.h"
#include "engine/main/scanner.h"
#include "engine/net/server.h"
#include "wire.h"

// The sort order without the module's compatibility test.
int comparebycolumn(const serverentry &a, const serverentry &b);

namespace
{

growarray<serverentry> serverlist;
int lastpingtime = 0;
ENetSocket pingsocket = ENET_SOCKET_NULL;

const char *const serversfile = "servers.cfg";
const char *const serversfiletemp = "servers.cfg.tmp";
const char *const serversheader = "// servers connected to are added here automatically\n\n";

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
    // compatibility is asked once per entry, not once per comparison
    int n = serverlist.length();
    // and the keys are gathered into one small array, so the sort does not
    // wander over the large entries
    struct sortkey
    {
        int fits;
        int value;
        const char *text;
        int index;
    };
    std::vector<sortkey> keys(static_cast<size_t>(n));
    for(int i = 0; i < n; i++)
    {
        const serverentry &e = serverlist[i];
        keys[size_t(i)] = sortkey{compatible(e) ? 1 : 0, sortvalue(e), sorttext(e), i};
    }
    std::sort(keys.begin(), keys.end(), [](const sortkey &a, const sortkey &b) {
        if(a.fits != b.fits) return a.fits > b.fits;
        if(a.value != b.value) return a.value < b.value;
        return strcmp(a.text, b.text) < 0;
    });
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

void writelines()
{
    for(int i = 0; i < serverlist.length(); i++)
    {
        serverentry &e = serverlist[i];
        if(e.address.host && e.ping != notanswered)
        {
            if(gameserver)
                gameserver->formatserverline(e.line, e.name, e.desc, e.map, e.ping, e.attrs, e.numplayers, sortcolumn);
            else
                copyfixed(e.line, e.name);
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
    FILE *file = fopen(serversfiletemp, "w");
    if(!file) return;
    bool ok = fputs(serversheader, file) >= 0;
    for(int i = serverlist.length() - 1; i >= 0 && ok; i--)
    {
        if(!savablename(serverlist[i].name)) continue;
        ok = fprintf(file, "addserver %s\n", serverlist[i].name) >= 0;
    }
    if(fflush(file) != 0) ok = false;
    if(fclose(file) != 0) ok = false;
    if(!ok || rename(serversfiletemp, serversfile) != 0) remove(serversfiletemp);
}

int addmasterlist(const char *body)
{
    int taken = 0;
    const char *line = body;
    while(*line)
    {
        const char *end = strchr(line, '\n');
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
    for(int i = 0; i < serverlist.length() && pingsocket != ENET_SOCKET_NULL; i++)
    {
        serverentry &e = serverlist[i];
        if(!e.address.host) continue;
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
        int len = enet_socket_receive(pingsocket, &from, &buffer, 1);
        if(len == 0) break;
        // an oversized or failed datagram is lost; the answers behind it are read
        if(len < 0) continue;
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

int comparebycolumn(const serverentry &a, const serverentry &b)
{
    int va = sortvalue(a), vb = sortvalue(b);
    if(va != vb) return va < vb ? -1 : 1;
    return strcmp(sorttext(a), sorttext(b));
}

int compareserverentries(const serverentry &a, const serverentry &b)
{
    bool ca = compatible(a), cb = compatible(b);
    if(ca != cb) return ca ? -1 : 1;
    return comparebycolumn(a, b);
}

void servermenu()
{
    relookupall();
}

void updatefrommaster()
{
    static char reply[masterlistsize];
    const char *body = fetchmasterlist(masterhost, masterpath, reply, sizeof(reply));
    if(!*body || strstr(body, "<html>") || strstr(body, "<HTML>")) printconsole("master server not replying");
    else addmasterlist(body);
    if(verbosescan) printf("updated server list\n");
    relookupall();
}

COMMAND(addserver, "s");
COMMAND(servermenu, "");
COMMAND(updatefrommaster, "");
