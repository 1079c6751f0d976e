// The server browser: the list of known game servers, "servers.cfg", the
// information pings and their answers. The host-name lookups it uses are in
// lookup.h.
#ifndef MORVELT_SERVERBROWSER_H
#define MORVELT_SERVERBROWSER_H

#include <enet/enet.h>

#include <string>

#include "tools.h"
#include "engine/net/lookup.h"

// ---------------------------------------------------------------------------
// Server list
// ---------------------------------------------------------------------------

enum
{
    notanswered = 999,            // ping of an entry no answer has come for
    inforeplysize = 5000,         // largest information answer read
    pingsweepunits = 50,          // a sweep is due every waitunit * 50 clock units
    maxrepliesperrebuild = 4096   // answers read per rebuild at least (more with a longer list)
};

// How the list is kept and shown. The scanner sets them from its options
// (-c, -d, -w) and its quit command.
enum { defaultwaitunit = 10 };
extern int sortcolumn;       // the column the list sorts by; the module's line form follows it
extern bool verbosescan;     // progress lines on standard output
extern int waitunit;         // clock units of one wait unit: pings go out every 50
extern bool quitrequested;   // set once the run ends: no more pings

// One known server. The name never changes once the entry exists; the rest
// is refreshed from lookups and answers at every rebuild. Until the first
// answer the player count is 0 and there are no attributes; an attribute
// position beyond the last answer's attributes counts as 0 where the list
// sorts by it.
struct serverentry
{
    fixedstring name;
    fixedstring line;
    fixedstring map;
    fixedstring desc;
    int numplayers;
    int ping;
    growarray<int> attrs;
    ENetAddress address;  // host 0 until a lookup resolved the name
};

// Adds a server unless one of the same name (cut to 259 characters, exact
// comparison) is listed.
void addserver(const char *name);
int serverentrycount();
serverentry &serverentryat(int index);
// Writes "servers.cfg" (through a temporary file renamed over it), newest
// entry of the current order last read back first. Names that would not read
// back as the same single bare word are left out. A failed write prints
// "could not write servers.cfg" and keeps the old file; after a run of the
// file that did not reach its end nothing is written and one line says why.
void saveserverlist();
// Runs "servers.cfg" as a script (a UTF-8 byte-order mark skipped) and notes
// whether it ran to its end: a NUL byte, carriage returns alone as line ends,
// an unclosed bracket or parenthesis, nesting too deep or "quit" keep
// saveserverlist from writing over it. A missing file is an empty list.
void execserverlist();
// Applies lookup results, reads answers, pings when due, sorts and rewrites
// menu 1.
void rebuildserverlist();
// Writes the entry's line as a rebuild shows it, made afresh. A rebuild
// keeps the line of an entry whose line would come out the same.
void writeserverline(serverentry &entry);
// Looks every entry up again, rebuilds and shows menu 1.
void servermenu();
// Takes the master server's list, then as servermenu.
void updatefrommaster();
// Order of the list: negative when a goes first.
int compareserverentries(const serverentry &a, const serverentry &b);

// Reads a master list body line by line; a line whose first word is
// "addserver" adds its second word when that is a plain host name or IPv4
// text. Without ended (the reply was cut) the text after the last line feed
// is not a line. Returns the number of names taken.
int addmasterlist(const char *body, bool ended = true);
// Letters, digits, '.', '-' and '_', 1 to 259 characters.
bool plainhostname(const char *name);
// True when "addserver <name>" reads back as exactly this name (the empty
// name included).
bool savablename(const char *name);

// Stores an information answer of len bytes into the entry: the echoed clock
// (giving the ping), the player count, the attributes, the map and the
// description. An answer that ends before all its fields leaves the entry as
// it was and gives false.
//   packint echo | packint players | packint n | n x packint | packstring map | packstring desc
bool readinforeply(serverentry &entry, const unsigned char *data, int len);

// Opens the ping socket when it is not open.
void openpingsocket();
// One ping sweep to every resolved entry, and lastpingtime = now.
void sendserverpings();
// Reads every waiting answer into the list.
void readpingreplies();

#endif
