// The visible-face mask of a leaf: the faces that can be seen past their
// neighbours and lie flat on the node's side. The geometry build stores it
// with every leaf it builds; collision reads it to decide which faces of a
// solid leaf may block a body.
#include "engine/world/physics.h"

int visiblefacemask(const octnode &node, const ivec3 &origin, int size, bool lod)
{
    int mask = 0;
    for(int o = 0; o < 6; o++)
    {
        if(isfacevisible(node, o, origin, size, MAT_AIR, lod) && faceonboundary(node, o)) mask |= 1 << o;
    }
    return mask;
}

void updatevisiblefaces(octnode *array, const ivec3 &origin, int size)
{
    for(int i = 0; i < 8; i++)
    {
        octnode &node = array[i];
        ivec3 o = {origin.x + ((i & 1) ? size : 0), origin.y + ((i & 2) ? size : 0), origin.z + ((i & 4) ? size : 0)};
        if(node.children) updatevisiblefaces(node.children, o, size / 2);
        else node.visiblefaces = static_cast<unsigned char>(isempty(node) ? 0 : visiblefacemask(node, o, size));
    }
}
