// Engine services the rpg module calls that are not built yet: the physics
// step, the body contact test, the frame's crosshair and view, character
// drawing, text particles and the icon tree menu. Each has the least body
// that keeps the module right (pendingservices.cpp); the header and its
// bodies go once the engine provides them.
#ifndef MORVELT_RPG_PENDINGSERVICES_H
#define MORVELT_RPG_PENDINGSERVICES_H

#include "engine/world/world.h"

// Physics step: this frame's step count; moving a body for the whole frame
// or one step of ms milliseconds (false only for a simple body stopped).
void physicsframe();
void movebody(physbody *body, int moveres, bool local);
bool movebodystep(physbody *body, int moveres, bool local, int ms);
// The segment's point nearest the body's position lies in the body's box.
bool segmenthitsbody(const physbody &body, const vec3 &from, const vec3 &to);

// The frame: the world point under the crosshair; whether the local
// player's own model is drawn.
extern vec3 crosshairpos;
bool viewshowsplayer();

// A player or monster model with its animation chosen from the body.
void drawcharactermodel(animbody *body, const char *model, const char *weapon, bool attacking, int lastaction,
                        int lastpain, float minlight);
// A rising text at position for fade ms.
void addtextparticle(const vec3 &position, const char *text, int type, int fade);

// The icon tree menu: the cursor slot the next rows compare with, and one
// row, returning 0x20 plus the key bits (2 chosen, 4 held) for the current row.
void settreemenucursor(const char **slot);
int addtreemenuitem(const char *name, const char *icon);

#endif
