// Steering the local player: the six key commands, mouse look with its
// speed variables, the conversion of yaw and pitch to a movement direction,
// and the phystest diagnostic.
#include <cstdio>

#include "engine/world/physics.h"
#include "engine/render/render.h"
#include "command.h"
#include "igame.h"

VARIABLEP(sensitivity, 0, 10, 1000);
VARIABLEP(sensitivityscale, 1, 1, 100);
VARIABLEP(invmouse, 0, 0, 1);

// The key pressed last wins; releasing it falls back to the opposite key
// when that is still held.
static void presskey(unsigned char &key, const unsigned char &opposite, signed char &axis, int value, bool down)
{
    key = down ? 1 : 0;
    axis = static_cast<signed char>(down ? value : (opposite ? -value : 0));
}

struct cmd_forward : tident<void>
{
    void run(const identargs &args) override
    {
        if(localplayer) presskey(localplayer->k_up, localplayer->k_down, localplayer->move, 1, args.keydown != 0);
    }
};
COMMANDOBJECT(cmd_forward, "forward", "D");

struct cmd_backward : tident<void>
{
    void run(const identargs &args) override
    {
        if(localplayer) presskey(localplayer->k_down, localplayer->k_up, localplayer->move, -1, args.keydown != 0);
    }
};
COMMANDOBJECT(cmd_backward, "backward", "D");

struct cmd_left : tident<void>
{
    void run(const identargs &args) override
    {
        if(localplayer) presskey(localplayer->k_left, localplayer->k_right, localplayer->strafe, 1, args.keydown != 0);
    }
};
COMMANDOBJECT(cmd_left, "left", "D");

struct cmd_right : tident<void>
{
    void run(const identargs &args) override
    {
        if(localplayer) presskey(localplayer->k_right, localplayer->k_left, localplayer->strafe, -1, args.keydown != 0);
    }
};
COMMANDOBJECT(cmd_right, "right", "D");

struct cmd_jump : tident<void>
{
    void run(const identargs &args) override
    {
        if(localplayer && gameclient && gameclient->jumpallowed()) localplayer->jumping = args.keydown ? 1 : 0;
    }
};
COMMANDOBJECT(cmd_jump, "jump", "D");

struct cmd_attack : tident<void>
{
    void run(const identargs &args) override
    {
        if(gameclient) gameclient->setattacking(args.keydown != 0);
    }
};
COMMANDOBJECT(cmd_attack, "attack", "D");

void mouselook(int dx, int dy)
{
    if(!localplayer || (gameclient && gameclient->lookblocked())) return;
    double s = static_cast<double>(sensitivity) / sensitivityscale;
    physbody &p = *localplayer;
    p.yaw = static_cast<float>(p.yaw + dx / 33.0 * s);
    float turn = static_cast<float>(dy / 33.0 * s);
    p.pitch = invmouse == 1 ? p.pitch + turn : p.pitch - turn;
    if(p.pitch > 90) p.pitch = 90;
    if(p.pitch < -90) p.pitch = -90;
    // fmod, not a loop: a huge yaw would take forever, a NaN never ends.
    if(!std::isfinite(p.yaw)) p.yaw = 0;
    p.yaw = std::fmod(p.yaw, 360.0f);
    if(p.yaw < 0) p.yaw += 360;
    if(p.yaw >= 360) p.yaw -= 360;
}

void anglestodirection(float yaw, float pitch, int move, int strafe, vec3 &dir, bool usepitch)
{
    const float rad = 0.017453292f;
    float a = (yaw - 90) * rad, b = (yaw - 180) * rad;
    dir.x = move * std::cos(a);
    dir.y = move * std::sin(a);
    if(usepitch)
    {
        float p = pitch * rad;
        dir.x *= std::cos(p);
        dir.y *= std::cos(p);
        dir.z = std::sin(p) * move;
    }
    dir.x += std::cos(b) * strafe;
    dir.y += std::sin(b) * strafe;
}

static void printbody(const char *label, const physbody &b)
{
    const char *state = b.motionstate < 8 ? motionstatenames[b.motionstate] : "";
    printf("PHYS(%s): %s, air %d, floor: (%f, %f, %f), vel: (%f, %f, %f), g: (%f, %f, %f)\n", label, state,
           b.timeinair, b.floor.x, b.floor.y, b.floor.z, b.velocity.x, b.velocity.y, b.velocity.z, b.gravity.x,
           b.gravity.y, b.gravity.z);
}

// Before any frame has placed the camera it is the local player.
void phystest()
{
    if(localplayer) printbody("pl", *localplayer);
    const physbody *camera = viewcamera ? viewcamera : localplayer;
    if(camera) printbody("cam", *camera);
    fflush(stdout);
}
COMMAND(phystest, "");
