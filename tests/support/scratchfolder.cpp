#include "support/scratchfolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace
{
// A test process started by a test (a death test's child, which ends
// without running any destructor) makes its folders inside a live folder of
// the test, named by this variable, so that they go with that folder.
const char enclosingvariable[] = "MORVELT_TEST_SCRATCH";

// The enclosing folder this process was started with; empty for a test
// process of its own, which names its own folders instead.
const std::string &inheritedfolder()
{
    static const std::string *folder = new std::string(getenv(enclosingvariable) ? getenv(enclosingvariable) : "");
    return *folder;
}

// This process's live folders, oldest first. Kept past the static
// destructors: a folder kept for the process's life goes in one of them.
std::vector<scratchfolder *> &livefolders()
{
    static std::vector<scratchfolder *> *folders = new std::vector<scratchfolder *>;
    return *folders;
}

void nameenclosingfolder()
{
    if(!inheritedfolder().empty()) return;
    if(livefolders().empty()) unsetenv(enclosingvariable);
    else setenv(enclosingvariable, livefolders().front()->path.c_str(), 1);
}
}

scratchfolder::scratchfolder(bool gamedata)
{
    char buffer[4096];
    if(getcwd(buffer, sizeof(buffer))) previous = buffer;
    const std::string &outer = inheritedfolder();
    std::string pattern = (outer.empty() ? std::string("/tmp") : outer) + "/morvelt-testXXXXXX";
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back(0);
    if(!mkdtemp(folder.data())) ADD_FAILURE() << "mkdtemp failed for " << pattern;
    path = folder.data();
    livefolders().push_back(this);
    nameenclosingfolder();
    if(chdir(path.c_str()) != 0) ADD_FAILURE() << "chdir failed";
    mkdir("packages", 0700);
    mkdir("packages/models", 0700);
    if(gamedata)
    {
        std::string data = std::string(MORVELT_SOURCE_DIR) + "/data";
        if(symlink(data.c_str(), "data") != 0) ADD_FAILURE() << "cannot link " << data;
        if(access("data/newerchars.png", R_OK) != 0)
            ADD_FAILURE() << "no generated data in " << data << ": run scripts/makedata.py";
    }
}

scratchfolder::~scratchfolder()
{
    std::vector<scratchfolder *> &folders = livefolders();
    for(size_t i = 0; i < folders.size(); i++)
    {
        if(folders[i] == this)
        {
            folders.erase(folders.begin() + static_cast<long>(i));
            break;
        }
    }
    nameenclosingfolder();
    if(!previous.empty() && chdir(previous.c_str()) != 0) ADD_FAILURE() << "chdir back failed";
    std::string command = "rm -rf '" + path + "'";
    if(system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << path;
}

std::string scratchfolder::modelfolder(const std::string &name)
{
    std::string folder = "packages/models";
    size_t start = 0;
    while(start <= name.size())
    {
        size_t slash = name.find('/', start);
        if(slash == std::string::npos) slash = name.size();
        folder += "/" + name.substr(start, slash - start);
        mkdir(folder.c_str(), 0700);
        start = slash + 1;
    }
    return folder;
}

const char *sourcetree() { return MORVELT_SOURCE_DIR; }
