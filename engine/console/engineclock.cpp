#include "console.h"
#include "engine/platform/platform.h"

#include <cstdio>
#include <cstdlib>


int enginemillis = 0;
int frametime = 0;
int screenwidth = 640;
int screenheight = 480;

void fatalerror(const char *msg, const char *arg)
{
    fixedstring text;
    formatfixed(text, "%s%s\n", msg ? msg : "", arg ? arg : "");
    fputs(text, stdout);
    fflush(stdout);
    showfatalerrordialog("morvelt fatal error", text);
    // end at once: no static destructors or exit hooks run after a fatal error
    _Exit(1);
}
