// Host-name lookups on a worker thread.
//
// The system resolver can block for seconds, so the main thread never calls
// it. One worker thread takes queries from a queue (newest first), resolves
// them outside the lock and posts the results. A lookup that hangs is never
// stopped by killing its thread (an asynchronous cancel inside the resolver
// can leave the resolver's own locks held): the worker record is given a new
// generation and a fresh thread, and the old thread, which owns its copy of
// the query text, finds out under the lock that it was replaced, frees its
// text, posts nothing and ends. The shared state is created on first use and
// never freed, so a thread still inside the resolver at exit touches nothing
// that has gone away.
#include "engine/net/lookup.h"

#include <SDL.h>
#include <enet/enet.h>

#include <cstring>
#include <string>
#include <vector>

#include "console.h"

namespace
{

enum
{
    asynclookuplimit = 3000,   // engine-clock units before a list lookup is abandoned
    blockinglookuplimitms = 3000,  // wall-clock limit of a waiting lookup
    blockinglookupstepms = 250,    // a waiting lookup checks for Escape this often
    escapekey = 27,
    maxabandonedlookups = 8        // threads left inside the resolver before reverse lookups stop
};

struct lookupquery
{
    std::string text;
    int id;          // unique per query, so a waiting call finds exactly its own result
    bool blocking;   // asked by a waiting lookuphostblocking call
    bool reverse;    // a name for the address in host, asked by the server
    unsigned int host;
};

// A finished reverse lookup: the name, empty when the address has none.
struct reverseresult
{
    int id;
    std::string name;
};

struct lookupresult
{
    lookupquery query;
    unsigned int host;  // network order, 0 when the text did not resolve
};

// One thread that has served the worker record. Allocated by the main thread,
// freed by it once the thread has said it is finished and has been waited for.
struct lookupthread
{
    int generation;
    SDL_Thread *handle;
    bool finished;
};

struct lookupworker
{
    lookupthread *thread;
    int generation;     // the thread whose generation equals this one is the worker
    bool busy;
    int queryid;
    int starttime;      // engine clock when the main thread first saw the query taken
    bool started;
};

struct lookupstate
{
    SDL_mutex *mutex;
    SDL_cond *querycond;
    SDL_cond *resultcond;
    std::vector<lookupquery> queue;
    std::vector<lookupresult> results;
    std::vector<reverseresult> reverseresults;  // kept apart: the server list never sees them
    lookupworker worker;
    std::vector<lookupthread *> replaced;  // threads that still run under an old generation
    int nextid;
    hostresolver resolver;
    addressnamer namer;
};

// Never freed: threads may outlive the main thread's static destructors.
lookupstate *lookups = nullptr;
hostresolver pendingresolver = nullptr;
addressnamer pendingnamer = nullptr;

bool resolvewithenet(const char *text, unsigned int &host)
{
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = 0;
    if(enet_address_set_host(&address, text) < 0) return false;
    host = address.host;
    return host != 0;
}

// The address's name from its reverse zone; none when the resolver has no
// name for it (the library would answer the dotted address instead).
bool namewithenet(unsigned int host, std::string &name)
{
    ENetAddress address;
    address.host = host;
    address.port = 0;
    char text[1024], dotted[64];
    if(enet_address_get_host(&address, text, sizeof(text)) < 0) return false;
    if(enet_address_get_host_ip(&address, dotted, sizeof(dotted)) == 0 && !strcmp(text, dotted)) return false;
    name = text;
    return true;
}

int lookupworkerloop(void *data)
{
    lookupthread *self = static_cast<lookupthread *>(data);
    SDL_mutexP(lookups->mutex);
    while(self->generation == lookups->worker.generation)
    {
        if(lookups->queue.empty())
        {
            SDL_CondWait(lookups->querycond, lookups->mutex);
            continue;
        }
        lookupquery query = std::move(lookups->queue.back());
        lookups->queue.pop_back();
        lookups->worker.busy = true;
        lookups->worker.queryid = query.id;
        lookups->worker.started = false;
        hostresolver resolve = lookups->resolver;
        addressnamer name = lookups->namer;
        SDL_mutexV(lookups->mutex);

        unsigned int host = 0;
        std::string found;
        if(query.reverse)
        {
            if(!name(query.host, found)) found.clear();
        }
        else if(!resolve(query.text.c_str(), host)) host = 0;

        SDL_mutexP(lookups->mutex);
        if(self->generation != lookups->worker.generation) break;  // replaced meanwhile: post nothing
        if(query.reverse) lookups->reverseresults.push_back(reverseresult{query.id, std::move(found)});
        else lookups->results.push_back(lookupresult{std::move(query), host});
        lookups->worker.busy = false;
        lookups->worker.queryid = 0;
        lookups->worker.started = false;
        SDL_CondBroadcast(lookups->resultcond);
    }
    self->finished = true;
    SDL_mutexV(lookups->mutex);
    return 0;
}

// Caller holds the lock.
void startworkerthread()
{
    lookupthread *thread = new lookupthread{lookups->worker.generation, nullptr, false};
    lookups->worker.thread = thread;
    thread->handle = SDL_CreateThread(lookupworkerloop, thread);
    if(!thread->handle) fatalerror("could not start the host-name lookup thread", "");
}

// Caller holds the lock. Waits for (and frees) replaced threads that have ended.
void reapreplacedthreads()
{
    for(size_t i = 0; i < lookups->replaced.size();)
    {
        lookupthread *thread = lookups->replaced[i];
        if(!thread->finished) { i++; continue; }
        // the thread has set its flag under this lock and only returns after it
        SDL_WaitThread(thread->handle, nullptr);
        delete thread;
        lookups->replaced.erase(lookups->replaced.begin() + i);
    }
}

// Caller holds the lock. A busy worker gets a new thread; the old one is
// abandoned, never killed.
void restartworker()
{
    lookupworker &worker = lookups->worker;
    if(worker.busy)
    {
        lookups->replaced.push_back(worker.thread);
        worker.generation++;
        startworkerthread();
        // the old thread may be waiting on querycond only if it is not busy,
        // which it is; nothing to wake
    }
    worker.busy = false;
    worker.queryid = 0;
    worker.started = false;
}

void ensurelookups()
{
    if(lookups) return;
    initlookups();
}

// Caller holds the lock: stamp the start of a busy worker's lookup in the
// engine clock, which only the main thread reads.
void stampworker()
{
    lookupworker &worker = lookups->worker;
    if(worker.busy && !worker.started)
    {
        worker.started = true;
        worker.starttime = enginemillis;
    }
}

// Caller holds the lock.
int queuelocked(const char *text, bool blocking)
{
    int id = ++lookups->nextid;
    lookups->queue.push_back(lookupquery{text ? text : "", id, blocking, false, 0});
    SDL_CondSignal(lookups->querycond);
    stampworker();
    return id;
}

}

void initlookups()
{
    if(lookups) return;
    lookups = new lookupstate();
    lookups->mutex = SDL_CreateMutex();
    lookups->querycond = SDL_CreateCond();
    lookups->resultcond = SDL_CreateCond();
    if(!lookups->mutex || !lookups->querycond || !lookups->resultcond)
        fatalerror("could not create the host-name lookup locks", "");
    lookups->worker = lookupworker{nullptr, 1, false, 0, 0, false};
    lookups->nextid = 0;
    lookups->resolver = pendingresolver ? pendingresolver : resolvewithenet;
    lookups->namer = pendingnamer ? pendingnamer : namewithenet;
    SDL_mutexP(lookups->mutex);
    startworkerthread();
    SDL_mutexV(lookups->mutex);
}

void sethostresolver(hostresolver resolver)
{
    if(!resolver) resolver = resolvewithenet;
    if(!lookups) { pendingresolver = resolver; return; }
    SDL_mutexP(lookups->mutex);
    lookups->resolver = resolver;
    SDL_mutexV(lookups->mutex);
}

void setaddressnamer(addressnamer namer)
{
    if(!namer) namer = namewithenet;
    if(!lookups) { pendingnamer = namer; return; }
    SDL_mutexP(lookups->mutex);
    lookups->namer = namer;
    SDL_mutexV(lookups->mutex);
}

int queuereverselookup(unsigned int host)
{
    ensurelookups();
    SDL_mutexP(lookups->mutex);
    reapreplacedthreads();
    int id = 0;
    // every abandoned lookup keeps a thread inside the resolver until the
    // resolver gives up: past the limit no more are started
    if(int(lookups->replaced.size()) < maxabandonedlookups)
    {
        id = ++lookups->nextid;
        lookups->queue.push_back(lookupquery{"", id, false, true, host});
        SDL_CondSignal(lookups->querycond);
    }
    SDL_mutexV(lookups->mutex);
    return id;
}

bool takereverselookup(int id, std::string &name)
{
    if(!lookups || id <= 0) return false;
    bool taken = false;
    SDL_mutexP(lookups->mutex);
    std::vector<reverseresult> &results = lookups->reverseresults;
    for(size_t i = 0; i < results.size(); i++)
    {
        if(results[i].id != id) continue;
        name = std::move(results[i].name);
        results.erase(results.begin() + long(i));
        taken = true;
        break;
    }
    SDL_mutexV(lookups->mutex);
    return taken;
}

void cancelreverselookup(int id)
{
    if(!lookups || id <= 0) return;
    SDL_mutexP(lookups->mutex);
    std::vector<lookupquery> &queue = lookups->queue;
    for(size_t i = 0; i < queue.size(); i++)
    {
        if(queue[i].id == id)
        {
            queue.erase(queue.begin() + long(i));
            break;
        }
    }
    std::vector<reverseresult> &results = lookups->reverseresults;
    for(size_t i = 0; i < results.size(); i++)
    {
        if(results[i].id == id)
        {
            results.erase(results.begin() + long(i));
            break;
        }
    }
    if(lookups->worker.busy && lookups->worker.queryid == id) restartworker();
    reapreplacedthreads();
    SDL_mutexV(lookups->mutex);
}

void queuelookup(const char *name)
{
    ensurelookups();
    SDL_mutexP(lookups->mutex);
    queuelocked(name, false);
    SDL_mutexV(lookups->mutex);
}

bool takelookupresult(std::string &query, unsigned int &host)
{
    if(!lookups) return false;
    bool taken = false;
    SDL_mutexP(lookups->mutex);
    reapreplacedthreads();
    stampworker();
    if(!lookups->results.empty())
    {
        lookupresult &result = lookups->results.back();
        query = std::move(result.query.text);
        host = result.host;
        lookups->results.pop_back();
        taken = true;
    }
    else
    {
        lookupworker &worker = lookups->worker;
        if(worker.busy && worker.started && (long long)enginemillis - worker.starttime > asynclookuplimit)
        {
            restartworker();
            query.clear();
            host = 0;
            taken = true;
        }
    }
    SDL_mutexV(lookups->mutex);
    return taken;
}

void resetlookups()
{
    if(!lookups) return;
    SDL_mutexP(lookups->mutex);
    lookups->queue.clear();
    lookups->results.clear();
    restartworker();
    reapreplacedthreads();
    SDL_mutexV(lookups->mutex);
}

bool lookuphostblocking(const char *text, ENetAddress &address)
{
    // the lock is held from queueing to the first wait, so the result
    // cannot be posted (and its signal missed) in between
    ensurelookups();
    SDL_mutexP(lookups->mutex);
    int id = queuelocked(text, true);
    Uint32 start = SDL_GetTicks();
    for(;;)
    {
        SDL_CondWaitTimeout(lookups->resultcond, lookups->mutex, blockinglookupstepms);
        std::vector<lookupresult> &results = lookups->results;
        for(size_t i = 0; i < results.size(); i++)
        {
            if(results[i].query.id != id) continue;
            unsigned int host = results[i].host;
            results.erase(results.begin() + i);
            SDL_mutexV(lookups->mutex);
            if(!host) return false;
            address.host = host;
            return true;
        }
        Uint32 elapsed = SDL_GetTicks() - start;
        SDL_Event event;
        while(SDL_PollEvent(&event))
        {
            if(event.type == SDL_KEYDOWN && int(event.key.keysym.sym) == int(escapekey)) elapsed = blockinglookuplimitms + 1;
        }
        if(elapsed > blockinglookuplimitms) break;
    }
    // gave up: a worker busy with this very query is replaced; a query still
    // queued stays there and its result goes to the server list later
    if(lookups->worker.busy && lookups->worker.queryid == id) restartworker();
    SDL_mutexV(lookups->mutex);
    return false;
}

int pendinglookupthreads()
{
    if(!lookups) return 0;
    SDL_mutexP(lookups->mutex);
    reapreplacedthreads();
    int n = int(lookups->replaced.size());
    SDL_mutexV(lookups->mutex);
    return n;
}
