// The host-name lookup workers (lookup.cpp): names of list entries and of
// the master resolved on worker threads, blocking lookups with a time limit,
// and the reverse lookups of connecting clients' addresses.
#ifndef MORVELT_LOOKUP_H
#define MORVELT_LOOKUP_H

#include <enet/enet.h>

#include <string>

// A way of resolving a text to an IPv4 host (network order). The worker uses
// the networking library's resolver unless a test installs its own.
typedef bool (*hostresolver)(const char *text, unsigned int &host);
void sethostresolver(hostresolver resolver);

void initlookups();
// Queues an asynchronous lookup of a list entry's name; returns at once.
void queuelookup(const char *name);
// One finished lookup, newest first, with its text and host (0: no address).
// A lookup abandoned after 3000 clock units comes back as a result with an
// empty text and no address. False when there is nothing to hand over.
bool takelookupresult(std::string &query, unsigned int &host);
// Resolves and waits at most 3000 ms in 250 ms steps, Escape giving up. True
// with address.host set; the address is unchanged otherwise.
bool lookuphostblocking(const char *text, ENetAddress &address);
// Drops queued queries and undelivered results; a busy worker is replaced.
void resetlookups();
// Reverse lookups for the server's connect lines, on the same worker; their
// results never reach takelookupresult. The worker uses the networking
// library's address-to-name lookup unless a test installs its own namer,
// which answers false when the address has no name.
typedef bool (*addressnamer)(unsigned int host, std::string &name);
void setaddressnamer(addressnamer namer);
// Queues a lookup of the name of host (network order); its id, or 0 when too
// many abandoned lookups are still inside the resolver.
int queuereverselookup(unsigned int host);
// True once the lookup id has finished, with the name ("" for none).
bool takereverselookup(int id, std::string &name);
// Gives the lookup up; a worker busy with it is replaced.
void cancelreverselookup(int id);
// Replaced lookup threads still inside the resolver.
int pendinglookupthreads();

#endif
