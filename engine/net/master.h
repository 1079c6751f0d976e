// Requests to the master server: the HTTP/1.0 registration of a dedicated
// server and the server browser's list retrieval. One request per fresh TCP
// connection to port 80, the reply read until the master closes it.
#ifndef MORVELT_MASTER_H
#define MORVELT_MASTER_H

#include <enet/enet.h>

enum
{
    masterport = 80,
    masterreplysize = 5000,        // registration reply buffer, terminator included
    masterlistsize = 32000,        // list reply buffer of the server browser
    masterconnectlimitms = 3000,   // a registration gives up connecting after this
    masterlistlimitms = 5000       // the whole list fetch: connect, send and read
};

// A reply being collected: each receive appends at the cursor, terminates the
// text and lowers the room left. ended is set when the master closed the
// connection normally, not when a full buffer, an error or a time limit did.
struct masterreplybuffer
{
    char *cursor;
    int room;
    bool ended = false;
};

// The master's address; the host is resolved at the first request of the run
// and then kept. Port 80.
extern ENetAddress masteraddress;

// Opens a connection to the address (resolving host when the address has
// none yet; a name that does not resolve sends nothing and prints nothing)
// and sends
//   "GET <path> HTTP/1.0\nHost: <host>\nReferer: <referer>\nUser-Agent: <agent>\n\n"
// whole, however long the parts are. Any request still open is closed first.
// Connecting waits at most until deadline (SDL ticks). "could not open socket"
// or "could not connect" go to standard output on failure. True when the
// request went out and the connection is open.
bool masterrequest(ENetAddress &address, const char *host, const char *path, const char *referer,
                   const char *agent, unsigned int deadline);

// True while a request's connection is open.
bool masterrequestopen();

// One read step that never waits: appends what has arrived; the master
// closing the connection, an error or a full buffer closes it.
void readmasterreply(masterreplybuffer &reply);

// Where the body of a reply starts: at its first "\n\r\n", else at its first
// "\n\n" (the separator stays at the start of the body), else the whole text.
const char *masterreplybody(const char *reply);

// The server browser's list: sends "<path>retrieve.do?item=list" to host and
// collects the reply into buffer (size characters, terminator included)
// within masterlistlimitms for everything. Returns the reply's body inside
// buffer; the empty text when the request failed. When ended is given it
// tells whether the master closed the connection itself at the end of its
// reply (false: the reply was cut by the buffer, the time limit or an error).
const char *fetchmasterlist(const char *host, const char *path, char *buffer, int size, bool *ended = nullptr);

// The dedicated server's hourly announcement: sends
// "<path>register.do?action=add" to host and empties the registration reply.
void registerwithmaster(const char *host, const char *path);

// One step of collecting the registration reply (call once per server
// slice while masterpath is not empty): when the master has just closed the
// connection, prints "masterserver reply: %s\n" with the body, control bytes
// other than line feed and tab, C1 controls and their UTF-8 forms shown as '?'
// (carriage returns dropped).
void printmasterreply();

#endif
