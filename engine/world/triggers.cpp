// Map-model triggers: doors, switches and exits that change state when the
// local player comes near, the linked triggers of one tag, the "trigger"
// command and the level hooks "level_trigger_%d". The state machine runs
// once a frame from the game module.
#include <cmath>

#include "engine/world/world.h"
#include "engine/world/physics.h"
#include "command.h"
#include "console.h"
#include "igame.h"

// Runs each trigger as a state machine driven by the distance from the local player's feet.
// updatetriggers decides the moves and starttransition begins them, telling the game and the level
// script. Locked triggers don't open on approach; settriggertag starts them when a trigger of
// their tag ends its move or the command asks. lasttriggertime holds the start of the last move,
// and 0 there means the trigger is armed.
const int triggerflags[16] = {0,    0,    0x20, 0x02, 0x22, 0x04, 0x24, 0x06,
                              0x26, 0x23, 0x33, 0x63, 0x08, 0x28, 0,    0};
// What the level script reads: 1 opening, 0 closing, -1 a locked trigger was reached.
VARIABLE(triggerstate, -1, 0, 1);

enum
{
    triggertransition = 999,   // ms a transition lasts beyond
    triggerautoclose = 5999,   // ms after opening before an automatic close
    triggerclearance = 20      // units a body keeps a colliding trigger open
};

static bool istrigger(const worldentity &e) { return e.type == ENT_MAPMODEL && e.attr3 != 0; }
// Only the low four bits of attr3 choose the flags, so 18 behaves as 2.
static int flagsof(const worldentity &e) { return triggerflags[e.attr3 & 15]; }
static long long since(int then) { return static_cast<long long>(enginemillis) - then; }

static void triggersound(worldentity &e)
{
    if((flagsof(e) & TRIG_SOUND) && gameentities) gameentities->playtriggersound(e);
}

void runleveltrigger(int tag, int value)
{
    fixedstring name;
    formatfixed(name, "level_trigger_%d", tag);
    if(!identifierexists(name)) return;
    triggerstate = value;
    runscript(name);
}

void settriggertag(int tag, int oldstate, int newstate)
{
    for(worldentity *e : worldentities())
    {
        if(!istrigger(*e) || e->attr4 != tag || !(flagsof(*e) & TRIG_LOCKED) || e->triggerstate != oldstate) continue;
        if(newstate == TRIGGER_CLOSING && (flagsof(*e) & TRIG_COLLIDE) && bodywithin(*e, triggerclearance)) continue;
        // Set directly, not through starttransition, so neither ontrigger nor the level script
        // runs for linked triggers.
        e->triggerstate = static_cast<unsigned char>(newstate);
        e->lasttriggertime = enginemillis;
        triggersound(*e);
    }
}

void resettriggers()
{
    for(worldentity *e : worldentities())
    {
        if(!istrigger(*e)) continue;
        e->triggerstate = TRIGGER_REST;
        e->lasttriggertime = 0;
    }
}

// Starts opening (1) or closing (3).
static void starttransition(worldentity &e, int state, int hookvalue)
{
    e.triggerstate = static_cast<unsigned char>(state);
    e.lasttriggertime = enginemillis;
    triggersound(e);
    if(gameentities) gameentities->ontrigger(e);
    if(e.attr4) runleveltrigger(e.attr4, hookvalue);
}

static void closetrigger(worldentity &e)
{
    // State and time stay as they were, so updatetriggers tries again on a later frame.
    if((flagsof(e) & TRIG_COLLIDE) && bodywithin(e, triggerclearance)) return;
    starttransition(e, TRIGGER_CLOSING, 0);
}

void updatetriggers()
{
    if(!localplayer || localplayer->state != LIFE_ALIVE) return;
    vec3 feet = localplayer->position;
    feet.z -= localplayer->eyeheight;
    for(worldentity *entity : worldentities())
    {
        worldentity &e = *entity;
        if(!istrigger(e)) continue;
        int flags = flagsof(e);
        float dx = e.x - feet.x, dy = e.y - feet.y, dz = e.z - feet.z;
        float d = std::sqrt(dx * dx + dy * dy + dz * dz) - localplayer->radius;
        float reach = (flags & TRIG_COLLIDE) ? 20 : 12;
        switch(e.triggerstate)
        {
            case TRIGGER_REST:
                // After firing, a trigger is armed again only when the player is out of reach and
                // it has one of three flags; without one it stays spent until resettriggers.
                if(e.lasttriggertime == 0)
                {
                    if(d >= reach) break;
                    if(flags & TRIG_LOCKED)
                    {
                        if(e.attr4)
                        {
                            runleveltrigger(e.attr4, -1);
                            // Keeps the script from running again on each frame the player stays
                            // near.
                            e.lasttriggertime = enginemillis;
                        }
                    }
                    else starttransition(e, TRIGGER_OPENING, 1);
                }
                else if((flags & (TRIG_REARM | TRIG_AUTOCLOSE | TRIG_LOCKED)) && d >= reach) e.lasttriggertime = 0;
                break;
            case TRIGGER_OPENING:
            case TRIGGER_CLOSING:
                if(since(e.lasttriggertime) > triggertransition)
                {
                    bool opening = e.triggerstate == TRIGGER_OPENING;
                    // The linked triggers start before this one settles. Were it at rest already,
                    // a locked trigger would match its own tag and open again.
                    if(e.attr4)
                    {
                        if(opening) settriggertag(e.attr4, TRIGGER_REST, TRIGGER_OPENING);
                        else settriggertag(e.attr4, TRIGGER_OPEN, TRIGGER_CLOSING);
                    }
                    if(flags & TRIG_DISAPPEAR) e.triggerstate = TRIGGER_GONE;
                    else if(opening && (flags & TRIG_STAYOPEN)) e.triggerstate = TRIGGER_OPEN;
                    else e.triggerstate = TRIGGER_REST;
                }
                break;
            case TRIGGER_OPEN:
                if(d < reach)
                {
                    // The time is 0 once the player has left a TRIG_REARM trigger, so coming back
                    // closes it.
                    if(e.lasttriggertime == 0) closetrigger(e);
                }
                else if(flags & TRIG_AUTOCLOSE)
                {
                    // Counted from the start of the opening, as reaching the open state does not
                    // renew the time.
                    if(since(e.lasttriggertime) > triggerautoclose) closetrigger(e);
                }
                else if(flags & TRIG_REARM) e.lasttriggertime = 0;
                break;
            default:
                break;
        }
    }
}

static void trigger(int *tag, int *state)
{
    if(*state) settriggertag(*tag, TRIGGER_REST, TRIGGER_OPENING);
    else settriggertag(*tag, TRIGGER_OPEN, TRIGGER_CLOSING);
}
COMMAND(trigger, "ii");
