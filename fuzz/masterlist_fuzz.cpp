// The master-list reader on arbitrary replies: it splits off the header,
// takes only plain host names from "addserver" lines, and every name it takes
// reads back from "servers.cfg" as the same single word.
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/net/master.h"
#include "engine/net/serverbrowser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if(size > masterlistsize - 1) return 0;
    std::string reply(reinterpret_cast<const char *>(data), size);
    const char *body = masterreplybody(reply.c_str());
    if(body < reply.c_str() || body > reply.c_str() + reply.size()) __builtin_trap();
    int before = serverentrycount();
    addmasterlist(body);
    for(int i = before; i < serverentrycount(); i++)
    {
        const char *name = serverentryat(i).name;
        if(!plainhostname(name) || !savablename(name)) __builtin_trap();
    }
    return 0;
}
