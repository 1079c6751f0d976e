// The records of moving bodies are declared in world.h; this is their one
// table, the motion-state names that the physics test prints.
#include "engine/world/world.h"

const char *const motionstatenames[8] = {"float", "fall", "slide", "slope", "floor", "step up", "step down", "bounce"};
