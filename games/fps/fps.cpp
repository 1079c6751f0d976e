// The fps module's factory, registered under "fps" before the entry point
// runs. It keeps nothing of what it creates: the engine owns both objects.
#include "shared/igame.h"

#include "games/fps/fpsclient.h"
#include "games/fps/fpsserver.h"

struct fpsgame : igame
{
    igameclient *createclient() override { return new fpsclient(); }
    igameserver *createserver() override { return new fpsserver(); }
};

static fpsgame fpsfactory;

namespace
{
struct fpsregistration
{
    fpsregistration() { addgamemodule("fps", &fpsfactory); }
} registerfps;
}
