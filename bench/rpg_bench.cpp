// The rpg client's object update with 1,000 listed objects standing on a
// floor in open space: one frame's update (each object's physics step and
// the pointing check), beside its two halves done by direct calls on the
// same objects: the 1,000 physics steps alone, and the pointing check alone
// (the 1,000 distances and the segment test of the objects within range).
// It checks that the objects stand on the floor, and gives no figures when
// they do not. Prints figures only; asserts nothing.
#include <chrono>
#include <cmath>
#include <cstdio>

#include "engine/world/physics.h"
#include "engine/render/render.h"
#include "engine/model/model.h"
#include "engine/console/menus.h"
#include "games/rpg/rpg.h"

namespace
{
using clock_ = std::chrono::steady_clock;

double seconds(clock_::time_point since) { return std::chrono::duration<double>(clock_::now() - since).count(); }
}

int main()
{
    enum { objects = 1000, frames = 200 };
    rpgclient client;
    rpgoutput silent;
    client.output = &silent;
    for(int i = 0; i < objects; i++)
    {
        rpgentity *e = new rpgentity();
        e->type = RPG_SPAWN;
        // a ring of objects around the player, a tenth of them within range
        float angle = i * 0.0062831853f, radius = i % 10 == 0 ? 30.0f : 80.0f + i % 200;
        e->setposition(vec3{512 + radius * std::cos(angle), 512 + radius * std::sin(angle), 530});
        snprintf(e->spawnname, spawnnamesize, "bench%d", i % 7);
        client.entities.ents.add(e);
    }
    gameclient = &client;
    gameentities = &client.entities;
    // a floor at z 512 under open space
    worldheader.worldextent = 1024;
    freechildren(octreeroot);
    octreeroot = allocchildren(emptyedges);
    for(int i = 0; i < 4; i++) setedges(octreeroot[i], solidedges);
    updatevisiblefaces(octreeroot, ivec3{0, 0, 0}, 512);
    client.onmapstart("bench");
    client.player.position = vec3{512, 512, 512 + client.player.eyeheight};
    crosshairpos = vec3{1000, 512, client.player.position.z};
    // the objects fall onto the floor before anything is timed
    for(int f = 0; f < 100; f++) client.updateobjects(16);
    int standing = 0;
    for(rpgnode *o : client.objects.objects)
    {
        const physbody &b = *o->body;
        standing += std::fabs(b.position.z - b.eyeheight - 512) < 1 && std::fabs(b.velocity.z) < 1;
    }
    printf("%d of %d objects stand on the floor\n", standing, client.objects.objects.length());
    if(standing < objects * 9 / 10)
    {
        printf("the objects do not stand on the floor: these figures would measure nothing\n");
        return 1;
    }

    clock_::time_point start = clock_::now();
    int pointed = 0;
    for(int f = 0; f < frames; f++)
    {
        client.updateobjects(16);
        if(client.objects.pointed) pointed++;
    }
    double update = seconds(start) / frames;

    // The physics steps alone, on the same bodies with the same sub-moves.
    start = clock_::now();
    for(int f = 0; f < frames; f++)
        for(rpgnode *o : client.objects.objects) movebodystep(*o->body, objectmoveres, true, 16);
    double physics = seconds(start) / frames;

    // The pointing check alone: the distance of every object, and the segment
    // test for those within range.
    start = clock_::now();
    double sum = 0;
    int crossed = 0;
    for(int f = 0; f < frames; f++)
    {
        for(rpgnode *o : client.objects.objects)
        {
            const vec3 &p = o->body->position;
            float dx = p.x - 512, dy = p.y - 512, dz = p.z - 512;
            float g = std::sqrt(dx * dx + dy * dy + dz * dz);
            sum += g;
            if(g < pointingrange && segmenthitsbody(*o->body, client.player.position, crosshairpos)) crossed++;
        }
    }
    double pointing = seconds(start) / frames;

    printf("object update, %d objects: %.2f us a frame (pointed in %d of %d frames)\n", objects, update * 1e6,
           pointed, frames);
    printf("  its physics steps alone by direct calls: %.2f us a frame\n", physics * 1e6);
    printf("  its pointing check alone (%d distances, segment tests within range, %d crossed a frame): %.2f us a "
           "frame (checksum %.0f)\n",
           objects, crossed / frames, pointing * 1e6, sum / frames);
    client.entities.ents.deletecontents();
    client.onmapstart("done");
    gameclient = nullptr;
    gameentities = nullptr;
    return 0;
}
