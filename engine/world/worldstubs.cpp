// The world's services as far as the engine runs without a world yet: the
// octree is the 8 solid nodes of program start, nothing is ever selected or
// edited, and there are no undo records or geometry to rebuild.
#include "engine/world/world.h"

mapheader worldheader = {};
bool editactive = false;
selection cursel = {};
int nodearraycount = 0;

octnode *allocchildren(unsigned int edgeword)
{
    octnode *nodes = new octnode[8];
    for(int i = 0; i < 8; i++)
    {
        octnode &n = nodes[i];
        n.children = nullptr;
        for(int d = 0; d < 3; d++) n.edgewords[d] = edgeword;
        for(int face = 0; face < 6; face++) n.texture[face] = static_cast<unsigned short>(face + 2);
        n.material = MAT_AIR;
        n.visiblefaces = 0;
        n.flags = 0;
        n.va = nullptr;
        n.clipplanes = nullptr;
        n.surfaces = nullptr;
        n.normals = nullptr;
        n.entities = nullptr;
    }
    nodearraycount++;
    return nodes;
}

// Nodes made here own nothing but their children: vertex arrays, clip planes,
// lightmap surfaces, normals and entity lists are not built yet.
void freechildren(octnode *nodes)
{
    if(!nodes) return;
    for(int i = 0; i < 8; i++)
    {
        if(nodes[i].children)
        {
            freechildren(nodes[i].children);
            nodes[i].children = nullptr;
        }
    }
    delete[] nodes;
    nodearraycount--;
}

octnode *octreeroot = allocchildren(solidedges);

void cancelsel()
{
    cursel.ent = -1;
}

void pruneundos(int limit)
{
    (void)limit;
}

void rebuildafteredit(const selection &sel)
{
    (void)sel;
}
