// Services the world calls that later work builds: the crosshair point, which
// the frame sets. It has the least body that keeps its callers right (see
// docs/architecture.md).
#include "engine/world/world.h"

vec3 crosshairpos = {0, 0, 0};
