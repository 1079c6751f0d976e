#include "support/scratchfolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

scratchfolder::scratchfolder(bool gamedata)
{
    char buffer[4096];
    if(getcwd(buffer, sizeof(buffer))) previous = buffer;
    char folder[] = "/tmp/morvelt-testXXXXXX";
    if(!mkdtemp(folder)) ADD_FAILURE() << "mkdtemp failed";
    path = folder;
    if(chdir(folder) != 0) ADD_FAILURE() << "chdir failed";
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
