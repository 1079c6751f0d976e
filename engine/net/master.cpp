// Master-server requests over plain TCP sockets of the networking library.
#include "engine/net/master.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "console.h"
#include "igame.h"
#include "engine/net/lookup.h"

// Sends one HTTP request at a time to the master server and collects the reply as text. Both kinds
// of request share a single socket, so starting one closes whatever the other still had open.
// fetchmasterlist blocks until the reply ends or its deadline passes; registerwithmaster only
// sends, and printmasterreply then has to be called repeatedly to gather the answer and print it.
// The resolved host stays in masteraddress, so later requests skip the lookup.
ENetAddress masteraddress = {ENET_HOST_ANY, masterport};

namespace
{

ENetSocket mastersocket = ENET_SOCKET_NULL;
char masterreply[masterreplysize];
masterreplybuffer masterreplystate = {masterreply, 0};

void closemastersocket()
{
    if(mastersocket == ENET_SOCKET_NULL) return;
    enet_socket_destroy(mastersocket);
    mastersocket = ENET_SOCKET_NULL;
}

int msleft(unsigned int deadline)
{
    // The unsigned difference read as signed survives a wrap of the tick counter: deadline 100 and
    // now 4294967200 give 196, while deadline 1000 and now 1500 give -500, returned as 0.
    int left = int(deadline - SDL_GetTicks());
    return left > 0 ? left : 0;
}

// Non-blocking connect bounded by the deadline.
bool connectbefore(ENetSocket socket, const ENetAddress &address, unsigned int deadline)
{
    enet_socket_set_option(socket, ENET_SOCKOPT_NONBLOCK, 1);
    if(enet_socket_connect(socket, &address) < 0) return false;
    for(;;)
    {
        int left = msleft(deadline);
        if(left <= 0) return false;
        enet_uint32 condition = ENET_SOCKET_WAIT_SEND;
        if(enet_socket_wait(socket, &condition, enet_uint32(left)) < 0) return false;
        if(condition & ENET_SOCKET_WAIT_SEND) break;
        // interrupted or timed out: the deadline check above decides
    }
    // Writable only means that the attempt is over; the socket's error option tells whether it
    // succeeded.
    int error = 0;
    if(enet_socket_get_option(socket, ENET_SOCKOPT_ERROR, &error) < 0) return false;
    return error == 0;
}

// Sends all of the request, waiting for room until the deadline.
void sendall(ENetSocket socket, const std::string &request, unsigned int deadline)
{
    size_t sent = 0;
    while(sent < request.size())
    {
        ENetBuffer buffer;
        buffer.data = const_cast<char *>(request.data() + sent);
        buffer.dataLength = request.size() - sent;
        // The socket is still non-blocking from connectbefore, so a full send buffer gives 0 here
        // and the loop waits for room.
        int n = enet_socket_send(socket, nullptr, &buffer, 1);
        if(n < 0) return;
        sent += size_t(n);
        if(sent >= request.size()) return;
        int left = msleft(deadline);
        if(left <= 0) return;
        enet_uint32 condition = ENET_SOCKET_WAIT_SEND;
        if(enet_socket_wait(socket, &condition, enet_uint32(left)) < 0) return;
    }
}

void emptyreply(char *buffer, int size, masterreplybuffer &reply)
{
    buffer[0] = '\0';
    reply.cursor = buffer;
    // One byte stays reserved for the terminator, so the text can be searched after each receive.
    reply.room = size - 1;
    reply.ended = false;
}

// Receives once into the reply (the socket is known to be readable or the
// caller accepts a would-block as the end).
void receiveinto(masterreplybuffer &reply)
{
    // A full buffer ends the reply by closing the socket; ended stays false, which marks the text
    // as possibly cut.
    if(reply.room <= 0) { closemastersocket(); return; }
    ENetBuffer buffer;
    buffer.data = reply.cursor;
    buffer.dataLength = size_t(reply.room);
    int n = enet_socket_receive(mastersocket, nullptr, &buffer, 1);
    // 0 on a readable stream socket is the master's orderly close; below 0
    // an error such as a reset connection
    if(n <= 0)
    {
        reply.ended = n == 0;
        closemastersocket();
        return;
    }
    reply.cursor += n;
    *reply.cursor = '\0';
    reply.room -= n;
}

}

bool masterrequestopen()
{
    return mastersocket != ENET_SOCKET_NULL;
}

bool masterrequest(ENetAddress &address, const char *host, const char *path, const char *referer,
                   const char *agent, unsigned int deadline)
{
    closemastersocket();
    if(address.host == ENET_HOST_ANY && !lookuphostblocking(host, address)) return false;
    ENetSocket socket = enet_socket_create(ENET_SOCKET_TYPE_STREAM);
    if(socket == ENET_SOCKET_NULL)
    {
        printf("could not open socket\n");
        return false;
    }
    if(!connectbefore(socket, address, deadline))
    {
        printf("could not connect\n");
        enet_socket_destroy(socket);
        return false;
    }
    // Stored only once connected, so masterrequestopen stays false after a failed attempt.
    mastersocket = socket;
    std::string request;
    // An HTTP/1.0 request without keep-alive lets the master mark the end of its reply by closing
    // the connection, which receiveinto relies on; the empty line ends the request.
    request.append("GET ").append(path).append(" HTTP/1.0\nHost: ").append(host);
    request.append("\nReferer: ").append(referer).append("\nUser-Agent: ").append(agent).append("\n\n");
    sendall(socket, request, deadline);
    return true;
}

void readmasterreply(masterreplybuffer &reply)
{
    if(mastersocket == ENET_SOCKET_NULL) return;
    enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
    if(enet_socket_wait(mastersocket, &condition, 0) < 0) return;
    if(!(condition & ENET_SOCKET_WAIT_RECEIVE)) return;
    receiveinto(reply);
}

const char *masterreplybody(const char *reply)
{
    // The result points at the separator, not past it: "A\r\n\r\nB" gives "\n\r\nB". The
    // carriage-return form is tried first, and a reply with neither form is returned whole.
    const char *body = strstr(reply, "\n\r\n");
    if(body) return body;
    body = strstr(reply, "\n\n");
    if(body) return body;
    return reply;
}

const char *fetchmasterlist(const char *host, const char *path, char *buffer, int size, bool *ended)
{
    if(ended) *ended = false;
    if(!buffer || size <= 0) return "";
    // Taken before the lookup and the connect, so both use up part of the same time limit.
    unsigned int deadline = SDL_GetTicks() + masterlistlimitms;
    std::string request = std::string(path) + "retrieve.do?item=list";
    masterreplybuffer reply;
    emptyreply(buffer, size, reply);
    if(!masterrequest(masteraddress, host, request.c_str(), gameserver->servergameid(), gameserver->servergameid(), deadline))
        return buffer;
    while(mastersocket != ENET_SOCKET_NULL)
    {
        int left = msleft(deadline);
        if(left <= 0) { closemastersocket(); break; }
        enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
        if(enet_socket_wait(mastersocket, &condition, enet_uint32(left)) < 0) { closemastersocket(); break; }
        if(condition & ENET_SOCKET_WAIT_RECEIVE) receiveinto(reply);
    }
    if(ended) *ended = reply.ended;
    return masterreplybody(buffer);
}

void registerwithmaster(const char *host, const char *path)
{
    std::string request = std::string(path) + "register.do?action=add";
    masterrequest(masteraddress, host, request.c_str(), gameserver->servergameid(), gameserver->servergameid(),
                  SDL_GetTicks() + masterconnectlimitms);
    emptyreply(masterreply, masterreplysize, masterreplystate);
}

void printmasterreply()
{
    bool wasopen = masterrequestopen();
    readmasterreply(masterreplystate);
    // Goes on only in the call during which the socket goes from open to closed, so each reply is
    // shown once and a failed request shows nothing.
    if(!wasopen || masterrequestopen()) return;
    // the reply's lines stay lines (a carriage return before a line feed is
    // part of the line end); each is shown cleaned of control bytes
    std::string shown;
    const char *body = masterreplybody(masterreply);
    for(const char *line = body; *line;)
    {
        const char *end = strchr(line, '\n');
        size_t length = end ? size_t(end - line) : strlen(line);
        std::string piece(line, length);
        if(end && !piece.empty() && piece.back() == '\r') piece.pop_back();
        // Taking the address is valid for an empty piece too, since a std::string keeps a
        // terminator there.
        piece.resize(cleanterminaltext(&piece[0]));
        shown += piece;
        if(!end) break;
        shown += '\n';
        line = end + 1;
    }
    printf("masterserver reply: %s\n", shown.c_str());
}
