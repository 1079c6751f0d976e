// The server browser's reader of information answers, on arbitrary bytes:
// it must never read past the datagram, and a rejected answer must leave the
// entry untouched.
#include <cstdint>
#include <cstring>

#include "engine/net/serverbrowser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if(size > inforeplysize) return 0;
    // a copy of exactly size bytes, so reading beyond it is caught
    unsigned char *bytes = new unsigned char[size ? size : 1];
    if(size) memcpy(bytes, data, size);
    serverentry e;
    strcpy(e.name, "fuzz");
    e.line[0] = e.desc[0] = '\0';
    strcpy(e.map, "before");
    e.numplayers = 0;
    e.ping = notanswered;
    e.address.host = 0;
    e.address.port = 0;
    bool stored = readinforeply(e, bytes, int(size));
    if(!stored && (e.ping != notanswered || strcmp(e.map, "before") != 0 || e.attrs.length() != 0)) __builtin_trap();
    if(stored && (strlen(e.map) > 259 || strlen(e.desc) > 259)) __builtin_trap();
    delete[] bytes;
    return 0;
}
