// A fresh folder under /tmp that is the working folder while it lives, shared
// by every test that reads or writes files by the engine's fixed names.
#ifndef MORVELT_TESTS_SCRATCHFOLDER_H
#define MORVELT_TESTS_SCRATCHFOLDER_H

#include <string>

struct scratchfolder
{
    // With gamedata, "data" in it links to the generated data of the source
    // tree. "packages/models" is always made.
    explicit scratchfolder(bool gamedata = false);
    ~scratchfolder();
    scratchfolder(const scratchfolder &) = delete;
    scratchfolder &operator=(const scratchfolder &) = delete;

    // Makes "packages/models/<name>" (and its parents) and returns its path.
    std::string modelfolder(const std::string &name);

    std::string path;
    std::string previous;
};

// The source tree the tests were built from.
const char *sourcetree();

#endif
