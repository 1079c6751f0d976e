// The records of moving bodies are declared in world.h; this is their one
// table, the motion-state names that the physics test prints, and the local
// player's body that every layer reads.
#include "engine/world/world.h"

physbody *localplayer = nullptr;

const char *const motionstatenames[8] = {"float", "fall", "slide", "slope", "floor", "step up", "step down", "bounce"};
