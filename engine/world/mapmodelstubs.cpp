// The map-model services the world calls, with the least body until the
// model layer joins: no map model has a slot or a model yet, so none blocks
// a body and no ray hits one.
#include "engine/world/physics.h"

mapmodelslot *mapmodelentry(int i)
{
    (void)i;
    return nullptr;
}

bool mapmodelraytest(const worldentity &entity, const vec3 &origin, const vec3 &direction, float maxdistance,
                     int mode, float &distance)
{
    (void)entity;
    (void)origin;
    (void)direction;
    (void)maxdistance;
    (void)mode;
    (void)distance;
    return false;
}
