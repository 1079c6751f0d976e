// Feeds any bytes to the kvar importer as a map file (read raw or, when the
// bytes are a gzip stream, inflated). The faults the importer reports as
// fatal come back as a text here, so every other path runs to its end: no
// crash, no read outside the grid, no unbounded allocation.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

#include "engine/world/mapstream.h"

namespace
{
bool preparefolders()
{
    mkdir("packages", 0755);
    mkdir("packages/kvar", 0755);
    return true;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = preparefolders();
    (void)ready;
    FILE *f = fopen("packages/kvar/fuzzed.kgz", "wb");
    if(!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    createnewmap(12, true);
    freechildren(octreeroot);
    octreeroot = allocchildren(solidedges);
    mapinput in;
    if(!in.openfile("packages/kvar/fuzzed.kgz")) return 0;
    fixedstring problem;
    convertkvar(in, "packages/kvar/fuzzed.kgz", problem);
    return 0;
}
