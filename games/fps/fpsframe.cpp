// The fps client's step of one frame: the clock, the end of quad damage, the
// arena rounds, projectiles and bouncing objects, the local player's shots,
// the connection, remote players' extrapolation, the invasion, the monsters,
// the local player's movement and touches, and the update to the server.
#include "games/fps/fpsclient.h"

#include "shared/console.h"
#include "engine/console/menus.h"
#include "engine/net/client.h"
#include "engine/sound/sound.h"
#include "games/fps/protocol.h"

void fpsclient::checkquad(int time)
{
    if(!player1->quadmillis) return;
    player1->quadmillis -= time;
    if(player1->quadmillis >= 0) return;
    // A frame can overshoot: 30 ms left less a 50 ms frame gives -20. Zero is the value that means
    // no quad damage, and the first test relies on it.
    player1->quadmillis = 0;
    queuemessage(MSG_SOUND, "i", 16);
    emitsound(16);
    printconsole("\f2quad damage is over");
}

// Works in two phases told apart by arenarestart: zero while a round is played, otherwise the time
// at which the next one starts.
void fpsclient::arenaupdate()
{
    int now = gameclock;
    if(!arenarestart && (!arenanextcheck || arenanextcheck < now))
    {
        arenanextcheck = 0;
        int alive = 0, dead = 0;
        const char *lastteam = nullptr;
        bool oneteam = true;
        // Runs one step past the end of the list, where the local player takes his turn.
        for(int i = 0; i <= players.length(); i++)
        {
            fpsplayer *p = i < players.length() ? players[i] : player1;
            if(!p || p->state == LIFE_SPECTATOR) continue;
            if(p->state == LIFE_DEAD)
            {
                dead++;
                continue;
            }
            if(lastteam && strcmp(lastteam, p->team) != 0) oneteam = false;
            lastteam = p->team;
            alive++;
        }
        // Someone must have died, so a player alone in the arena does not end round after round.
        // In team modes several may be left alive if they share a team.
        if(dead > 0 && (alive < 2 || (isteammode(gamemode) && oneteam)))
        {
            printconsole("\f2arena round is over! next round in 5 seconds...");
            if(!alive) printconsole("\f2everyone died!");
            else printconsole("\f2team %s is last man standing", lastteam);
            arenarestart = now + 5000;
            // Five seconds after the restart, which gives the players time to come back before the
            // living are counted again.
            arenanextcheck = now + 10000;
            player1->roll = 0;
        }
    }
    else if(arenarestart && arenarestart < now)
    {
        arenarestart = 0;
        printconsole("\f2new round starting... fight!");
        emitsound(54);
        if(!cc.spectator) respawnlocal();
    }
}

void fpsclient::updateremoteplayers()
{
    for(fpsplayer *p : players)
    {
        if(!p) continue;
        // After a second without an update the player counts as lagged, and since that state is
        // not LIFE_ALIVE he is no longer moved. A player updated in this very frame is already at
        // his reported place and is not moved either.
        if(gameclock - p->lastupdate > 1000 && p->state == LIFE_ALIVE) p->state = LIFE_LAGGED;
        else if(p->lastupdate != gameclock && p->state == LIFE_ALIVE && !intermission) movebody(*p, 2, false);
    }
}

void fpsclient::updatelocalplayer()
{
    fpsplayer *d = player1;
    if(d->state == LIFE_DEAD)
    {
        // The corpse goes on falling and sliding for two seconds, with the movement keys cleared.
        if(gameclock - d->lastaction < 2000)
        {
            d->move = d->strafe = 0;
            movebody(*d, 10, false);
        }
        return;
    }
    if(intermission) return;
    movebody(*d, 20, true);
    // Touches are tested after the movement, at the place the player has just reached.
    if(!editactive && !cc.spectator) ents.checkitems();
    if(gamemode == MODE_SP) updatetriggers();
}

void fpsclient::frameupdate(vec3 &crosshair, int time, int now)
{
    // The clock is set even for a frame of no length, which then leaves before anything is moved.
    gameclock = now;
    singleplayertime += time;
    if(!time) return;
    physicsframe();
    checkquad(time);
    if(isarenamode(gamemode)) arenaupdate();
    weapons.moveprojectiles(time);
    weapons.movebouncers(time);
    if(cc.clientnum >= 0 && player1->state == LIFE_ALIVE) weapons.fireweapon(player1, crosshair);
    serviceconnection();
    updateremoteplayers();
    if(gamemode == MODE_DMSP) monsters.spawninvasion();
    monsters.checkcleared();
    ents.checkmonsterteleports();
    monsters.updatemonsters(time);
    updatelocalplayer();
    // Last, so that the update carries the place and state after this frame's movement and
    // touches.
    if(cc.clientnum >= 0) sendclientupdate(player1);
}
