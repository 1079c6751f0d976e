// Feeds any bytes to the checking read of maps from peers, as a gzip stream
// and, when small, also raw. The check must never end the process, and a
// stream it passes must load through the map reader without a fatal error:
// the loader's checks are the check's.
#include <sys/stat.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "engine/world/mapfile.h"

namespace
{
bool preparefolders()
{
    mkdir("packages", 0755);
    mkdir("packages/base", 0755);
    return true;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = preparefolders();
    (void)ready;
    if(checkmapdata(data, size) != nullptr) return 0;
    if(size > 1 << 16) return 0;
    FILE *f = fopen("packages/base/fuzzed.ogz", "wb");
    if(!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    readmapfile("fuzzed");
    return 0;
}
