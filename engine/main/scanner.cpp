// The scanner: reads its options, starts the engine without a window, reads
// "servers.cfg" and the master list, then runs a paced loop that refreshes the
// server list and prints the answering servers at every scan.
#include "engine/main/scanner.h"

#include <SDL.h>
#include <enet/enet.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/net/client.h"
#include "command.h"
#include "engine/console/configfile.h"
#include "console.h"
#include "igame.h"
#include "engine/console/keymap.h"
#include "engine/console/menus.h"
#include "engine/render/render.h"
#include "engine/net/server.h"
#include "engine/net/serverbrowser.h"
#include "engine/platform/platform.h"
#include "engine/sound/sound.h"
#include "engine/world/world.h"
#include "engine/model/model.h"

bool skipmaster = false;
int scanlimit = defaultscanlimit;

int scancounter = -2;
int emptyscans = 0;

namespace
{

int lastrefreshpass = 0;
int lastscanpass = -100;
int lastmasterpass = 0;

// Menu lines that begin with one of these are status lines, not servers.
enum { statusprefixlength = 14 };
const char *const statusprefixes[] = {"[waiting for r", "[different pro", "[unknown host]", "[older protoco",
                                      "[newer protoco"};
const char *const waitingphrase = "[waiting for response]";

bool isstatusline(const char *text)
{
    if(text[0] != '[') return false;  // every prefix begins so
    for(const char *prefix : statusprefixes)
    {
        if(strncmp(text, prefix, statusprefixlength) == 0) return true;
    }
    return false;
}

bool iswaitingline(const char *text)
{
    return text[0] == '[' && strncmp(text, waitingphrase, strlen(waitingphrase)) == 0;
}

// Interval tests in wide arithmetic: now - last > units * waitunit.
bool intervalpassed(int now, int last, int units)
{
    return (long long)now - last > (long long)units * waitunit;
}

// True when SDL has queued a quit event (its handler of SIGINT and SIGTERM).
bool quitevent()
{
    SDL_Event event;
    SDL_PumpEvents();
    return SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_QUITMASK) > 0;
}

// "quit": saves the server list (and config.cfg under the fps module), then
// releases the engine and ends the process.
void quitcommand()
{
    saveserverlist();
    closeconnection(true, false);
    if(gameclient && strcmp(gameclient->moduleid(), "fps") == 0) writecfg();
    releasetexturestore();
    destroyserverhost();
    SDL_ShowCursor(1);
    freechildren(octreeroot);
    freeidentifiers();
    clearkeymap();
    freemenus();
    freeallmodels();
    shutdownaudio();
    clearsleepqueue();
    fflush(stdout);
    SDL_Quit();
    exit(EXIT_SUCCESS);
}

COMMANDNAMED("quit", quitcommand, "");
// the sleep queue itself belongs to the script component
COMMANDOBJECT(cmd_sleep, "sleep", "ss");

}

int optionnumber(const char *argument)
{
    if(strlen(argument) < 2) return 0;
    const char *p = argument + 2;
    while(*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') p++;
    bool negative = false;
    if(*p == '+' || *p == '-') negative = *p++ == '-';
    long long value = 0;
    for(; *p >= '0' && *p <= '9'; p++)
    {
        value = value * 10 + (*p - '0');
        if(value > (long long)INT_MAX + 1) value = (long long)INT_MAX + 1;
    }
    if(negative) value = -value;
    if(value > INT_MAX) value = INT_MAX;
    return int(value);
}

void scanneroption(const char *argument)
{
    if(argument[0] != '-')
    {
        printconsole("unknown commandline argument");
        return;
    }
    switch(argument[1])
    {
        case 'c': sortcolumn = optionnumber(argument); break;
        case 'd': verbosescan = true; break;
        case 'o': skipmaster = true; break;
        case 's':
        {
            int n = optionnumber(argument);
            scanlimit = n >= 1 && n <= maxscanlimit ? n : badscanlimit;
            break;
        }
        case 'w':
        {
            // n * 10 without overflow; 0 or less gives 1, and a product beyond
            // the int range stays at its top. The loop's intervals (up to
            // waitunit * 50) are computed wide, so every stored value works.
            long long v = (long long)optionnumber(argument) * 10;
            waitunit = v > 0 ? int(v < (long long)INT_MAX ? v : (long long)INT_MAX) : 1;
            break;
        }
        default:
            if(!handleserverswitch(argument)) printconsole("unknown commandline option");
            break;
    }
}

void printscanline(const char *text)
{
    // the line and its line feed go out in one write (one lock of stdout)
    char out[fixedstringsize + 1];
    size_t n = strnlen(text, fixedstringsize - 1);
    memcpy(out, text, n);
    out[n] = '\0';
    n = cleanterminaltext(out);
    out[n++] = '\n';
    fwrite(out, 1, n, stdout);
}

void VudeZuze()
{
    scancounter++;
    int limit = scanlimit;
    if(scancounter >= limit) quitrequested = true;
    else if(scancounter >= 0)
    {
        rebuildserverlist();
        int n = menuitemcount(serverbrowsermenu);
        int waiting = 0;
        for(int i = 0; i < n; i++) if(iswaitingline(menuitemtext(serverbrowsermenu, i))) waiting++;
        if(waiting >= n)
        {
            scancounter--;
            emptyscans++;
            if(emptyscans > maxemptyscans)
            {
                printf("maximum number of empty result sets reached!\nend of program\n");
                quitrequested = true;
            }
        }
        else
        {
            printf("### VudeZuze #%d.\n", scancounter + 1);
            for(int i = 0; i < n; i++)
            {
                const char *text = menuitemtext(serverbrowsermenu, i);
                if(!isstatusline(text)) printscanline(text);
            }
        }
    }
    if(scancounter + 1 >= limit) quitrequested = true;
    fflush(stdout);
}

void useheadlessdrivers()
{
    // overwrite 0: a driver the user names still wins
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
}

int scannermain(int argc, char **argv)
{
    for(int i = 1; i < argc; i++) scanneroption(argv[i]);

    // every pass sleeps: its lateness would add up over the run
    tightensleeptimer();
    useheadlessdrivers();
    if(SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO) < 0) fatalerror("Unable to initialize SDL: ", SDL_GetError());
    if(enet_initialize() < 0) fatalerror("Unable to initialise network module", "");

    setupserver(false);
    persistaliases = false;
    localplayer = viewcamera = gameclient ? gameclient->bodyat(0) : nullptr;
    newmenu("frags\tpj\tping\tteam\tname");
    newmenu("ping\tplr\tserver");
    execserverlist();
    persistaliases = true;

    fputc('\n', stdout);
    if(skipmaster)
    {
        if(verbosescan) printf("not updating from MASTER-Server\n");
        servermenu();
    }
    else
    {
        if(verbosescan) printf("updating from MASTER-Server\n");
        updatefrommaster();
    }

    while(!quitrequested)
    {
        enginemillis++;
        // SDL turns Ctrl-C and SIGTERM into a quit event: the run ends here
        // as at its normal end
        if(quitevent())
        {
            quitrequested = true;
            saveserverlist();
            closeconnection(true, false);
            break;
        }
        runserverframe(int(time(nullptr)), 0);
        if(quitrequested) break;
        SDL_Delay(passsleepms);
        int now = enginemillis;
        if(intervalpassed(now, lastrefreshpass, refreshunits))
        {
            if(!quitrequested)
            {
                if(verbosescan)
                    printf("refreshing %d servers [wait:%lld now:%d]\n", serverentrycount(),
                           (long long)waitunit * refreshunits, enginemillis);
                rebuildserverlist();
            }
            lastrefreshpass = enginemillis;
        }
        if(intervalpassed(now, lastscanpass, scanunits))
        {
            if(verbosescan) printf("print menu [wait:%lld now:%d]\n", (long long)waitunit * scanunits, enginemillis);
            VudeZuze();
            lastscanpass = enginemillis;
            if(quitrequested)
            {
                saveserverlist();
                closeconnection(true, false);
            }
        }
        if((long long)now - lastmasterpass > masterrefetchpasses)
        {
            updatefrommaster();
            lastmasterpass = enginemillis;
        }
    }
    // nothing runs the texts "sleep" queued; they go with the run
    clearsleepqueue();
    fflush(stdout);
    return 0;
}
