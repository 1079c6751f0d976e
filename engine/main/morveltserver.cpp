// The dedicated server's program entry: every argument is a server switch.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "console.h"
#include "engine/net/server.h"

int main(int argc, char **argv)
{
    // operators and supervisors read the log through pipes: one line at a time
    setvbuf(stdout, nullptr, _IOLBF, 0);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    for(int i = 1; i < argc; i++)
    {
        if(!handleserverswitch(argv[i])) printconsole("unknown commandline option");
    }
    if(SDL_Init(SDL_INIT_TIMER | SDL_INIT_NOPARACHUTE) < 0) fatalerror("Unable to initialize SDL: ", SDL_GetError());
    if(enet_initialize() < 0) fatalerror("Unable to initialise network module", "");
    setupserver(true);
    return EXIT_SUCCESS;
}
