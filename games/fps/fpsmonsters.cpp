// The monsters of single player (asleep in the map until they notice the
// player) and of invasion mode (a timed stream from the player starts): the
// monster table, construction, the AI step, pain, anger and death, the reset
// for a map and the invasion's schedule.
#include "games/fps/fpsclient.h"

#include <algorithm>
#include <cmath>

#include "shared/console.h"
#include "engine/sound/sound.h"
#include "games/fps/protocol.h"

// The row number is the monster type, which maps store in attr2 of a monster entity. Reordering
// the rows would change the monsters in existing maps.
const monsterspec monstertable[NUMMONSTERTYPES] = {
    {GUN_FIREBALL, 15, 100, 3, 0, 100, 800, 1, 10, 90, 32, 23, "an ogre", "monster/ogro", "monster/ogro/vwep"},
    {GUN_CHAINGUN, 18, 70, 2, 70, 10, 400, 2, 10, 50, 33, 34, "a rhino", "monster/rhino", nullptr},
    {GUN_SHOTGUN, 13, 120, 1, 100, 300, 400, 4, 14, 115, 35, 36, "ratamahatta", "monster/rat", "monster/rat/vwep"},
    {GUN_RIFLE, 14, 200, 1, 80, 400, 300, 4, 18, 145, 37, 38, "a slith", "monster/slith", "monster/slith/vwep"},
    {GUN_ROCKET, 12, 500, 1, 0, 200, 200, 6, 24, 210, 39, 40, "bauul", "monster/bauul", "monster/bauul/vwep"},
    {GUN_BITE, 22, 50, 3, 0, 100, 400, 1, 15, 75, 41, 42, "a hellpig", "monster/hellpig", nullptr},
    {GUN_ICEBALL, 11, 250, 1, 0, 10, 400, 6, 18, 160, 43, 44, "a knight", "monster/knight", "monster/knight/vwep"},
    {GUN_SLIMEBALL, 15, 100, 1, 0, 200, 400, 2, 10, 60, 45, 46, "a goblin", "monster/goblin", "monster/goblin/vwep"},
};

static const float degrees = 180 / float(M_PI);

fpsmonster::fpsmonster(fpsclient &owner, int type, int startyaw, int startstate, int delay, bool startmove)
    : client(&owner), table(monstertable), set(&owner.monsters), aistate(startstate), monstertype(type),
      enemy(owner.player1), targetyaw(0), nexttrigger(0)
{
    // Comes first, so that the values set below are not overwritten by the reset.
    respawnreset();
    kind = BODY_MONSTER;
    if(type < 0 || type >= NUMMONSTERTYPES)
    {
        printconsole("warning: unknown monster in spawn: %d", type);
        // An unknown type becomes an ogre. This must happen before spec() is used, which takes its
        // row from monstertype.
        monstertype = 0;
    }
    const monsterspec &t = spec();
    // Sizes are in tenths: 18 gives a radius of 7.38 and an eye height of 14.4. They are set
    // before spawnbody so that the body has its real size when it is placed.
    float s = t.size / 10.0f;
    radius = 4.1f * s;
    eyeheight = 8 * s;
    aboveeye = 7 * s;
    weight = t.weight;
    owner.spawnbody(this);
    nexttrigger = owner.gameclock + delay;
    armour = 0;
    move = startmove ? 1 : 0;
    health = t.health;
    yaw = targetyaw = float(startyaw);
    gunselect = t.gun;
    maxspeed = t.speed * 4.0f;
    for(int &a : ammo) a = 10000;
    state = LIFE_ALIVE;
    pitch = roll = 0;
    anger = 0;
    copyfixed(name, t.name);
}

// Enters a state and sets when it may end. The delay is stretched by 30 percent, shortened by a
// sixteenth for each step of skill, and gets a random 0 to r on top. For n = 500 at skill 3 that
// is 650 - 120 = 530, plus the random part.
void fpsclient::monsterset::monstertransition(fpsmonster *m, int state, bool move, int n, int r)
{
    m->aistate = state;
    m->move = move ? 1 : 0;
    int t = n * 130 / 100;
    m->nexttrigger = client.gameclock + t - skill() * (t / 16) + randombelow(r + 1);
}

// A ray from the monster toward its enemy, at most dist long: true when
// nothing is in between; reached gets the point the ray came to.
bool fpsclient::monsterset::lineofsight(fpsmonster *m, float dist, vec3 &reached)
{
    vec3 dir = vsub(m->enemy->position, m->position);
    // On the same spot there is no direction to cast a ray in, and nothing can be in between.
    if(viszero(dir))
    {
        reached = m->position;
        return true;
    }
    float raydist = castrayhit(m->position, dir, reached, dist, RAY_ENTITIES | RAY_MAPMODELS | RAY_GLASS, 0);
    return dist <= raydist;
}

// a brought within 180 degrees of b.
static float nearangle(float a, float b)
{
    while(a < b - 180) a += 360;
    while(a > b + 180) a -= 360;
    // For 350 and 10 the result is -10, so a monster turns 20 degrees the short way instead of 340
    // the long way.
    return a;
}

void fpsclient::monsterset::monsterthink(fpsmonster *m, int time)
{
    int now = client.gameclock;
    // Once its enemy is dead, a monster forgets its anger and goes back to the local player.
    if(m->enemy->state == LIFE_DEAD)
    {
        m->anger = 0;
        m->enemy = client.player1;
    }
    m->yaw = nearangle(m->yaw, m->targetyaw);
    // Half a degree per millisecond. The min and max below stop the turn exactly at the target.
    float turn = time / 2.0f;
    if(m->yaw < m->targetyaw) m->yaw = std::min(m->targetyaw, m->yaw + turn);
    else m->yaw = std::max(m->targetyaw, m->yaw - turn);

    const vec3 &e = m->enemy->position;
    float dist = vdistance(e, m->position);
    // A monster on its enemy's spot keeps its pitch.
    if(m->aistate != M_SLEEP && dist > 0)
    {
        float sine = (e.z - m->position.z) / dist;
        // Rounding can push the quotient just past 1, for which asin gives no number, so it is
        // clamped.
        m->pitch = std::asin(std::max(-1.0f, std::min(1.0f, sine))) * degrees;
    }

    if(m->blocked)
    {
        m->blocked = 0;
        // A blocked monster seldom jumps: with speed 15 the chance is one in 1333 each time, and
        // faster ones jump more often. Otherwise, once its time is up, it turns by 180 to 359
        // degrees and walks off for a while. A monster heading for its enemy does so only one time
        // in five, so it mostly keeps pushing on.
        if(!randombelow(20000 / m->spec().speed)) m->jumping = 1;
        else if(now > m->nexttrigger && (m->aistate != M_HOME || !randombelow(5)))
        {
            m->aistate = M_SEARCH;
            m->move = 1;
            m->targetyaw += 180 + randombelow(180);
            m->nexttrigger = now + 130 - skill() * 8 + randombelow(1001);
        }
    }

    float enemyyaw = -std::atan2(e.x - m->position.x, e.y - m->position.y) * degrees + 180;

    switch(m->aistate)
    {
    case M_SEARCH:
    case M_ATTACKING:
    case M_PAIN:
        if(now > m->nexttrigger) monstertransition(m, M_HOME, true, 100, 200);
        break;
    case M_HOME:
        m->targetyaw = enemyyaw;
        if(now > m->nexttrigger)
        {
            vec3 reached;
            if(lineofsight(m, dist, reached))
            {
                // The monster aims with a chance of one in n, so it shoots more often from close
                // by. At 30 units n is 3. At 120 it would be 11 and is cut to 6, except for the
                // rifle, which keeps the low chance at long range.
                int n = truncint(dist) / 12 + 1;
                if(n > 6 && m->spec().gun != GUN_RIFLE) n = 6;
                if(randombelow(n) || m->enemy->state != LIFE_ALIVE)
                    monstertransition(m, M_HOME, true, m->spec().rethinkdelay, 0);
                else
                {
                    // The target is fixed now and the shot follows after the aiming delay, so an
                    // enemy who keeps moving can get out of its way.
                    m->attacktarget = reached;
                    monstertransition(m, M_AIMING, false, m->spec().aimdelay, 10);
                }
            }
            else monstertransition(m, M_HOME, true, 800, 500);
        }
        break;
    case M_SLEEP:
    {
        if(editactive) break;
        // Brings both angles within half a turn, so that the difference below is the real angle
        // between them.
        m->yaw = nearangle(m->yaw, enemyyaw);
        float angle = std::fabs(enemyyaw - m->yaw);
        // The nearer the player, the wider the angle at which he is noticed: at 100 units within
        // 90 degrees, at 200 only within 45. Under 10 degrees distance does not matter, and an
        // alert within 128 units wakes a monster whichever way it faces. A clear line of sight is
        // needed in each case.
        bool notices = dist < 32 || (dist < 64 && angle < 135) || (dist < 128 && angle < 90) ||
                       (dist < 256 && angle < 45) || angle < 10 ||
                       (alert && vdistance(m->position, alertpoint) < 128);
        vec3 reached;
        if(notices && lineofsight(m, dist, reached))
        {
            monstertransition(m, M_HOME, true, 500, 200);
            emitsound((nextrandom() & 1) ? 30 : 29, &m->position);
        }
        break;
    }
    case M_AIMING:
        if(now > m->nexttrigger)
        {
            m->attacking = true;
            m->lastaction = 0;
            // Fires at the point stored when aiming began, not at the enemy's present place.
            client.weapons.fireweapon(m, m->attacktarget);
            monstertransition(m, M_ATTACKING, false, 600, 0);
        }
        break;
    default: break;
    }

    // A monster that neither walks nor is still in motion is not moved at all.
    if(m->move || m->moving) movebody(*m, 2, false);
}

void fpsclient::monsterset::monsterpain(fpsmonster *m, int damage, fpsplayer *attacker)
{
    // A corpse hit again (several splashes in one frame) is not killed twice.
    if(m->state == LIFE_DEAD) return;
    if(attacker && attacker->kind == BODY_MONSTER)
    {
        // Its own splash does not make a monster its own enemy.
        if(attacker != m)
        {
            fpsmonster *a = static_cast<fpsmonster *>(attacker);
            m->anger++;
            // Hits from its own kind count half. With a loyalty of 2, a monster turns on another
            // type at the second hit but on its own type only at the fourth.
            int compared = a->monstertype == m->monstertype ? m->anger / 2 : m->anger;
            if(m->spec().loyalty <= compared) m->enemy = attacker;
        }
    }
    else if(attacker)
    {
        // A player becomes the enemy at the first hit, whatever the loyalty, and the alert lets
        // sleepers near the victim notice him.
        m->enemy = attacker;
        m->anger = 0;
        alert = true;
        alertpoint = m->position;
    }
    m->health -= damage;
    int now = client.gameclock;
    if(m->health > 0)
    {
        // The state changes whatever the monster was doing, so a hit while it aims cancels the
        // shot.
        m->aistate = M_PAIN;
        m->move = 0;
        int t = m->spec().paindelay * 130 / 100;
        m->nexttrigger = now + t + randombelow(201) - skill() * (t / 16);
        emitsound(m->spec().painsound, &m->position);
        return;
    }
    m->state = LIFE_DEAD;
    // The time of death, from which updatemonsters counts the two seconds that a corpse still
    // moves.
    m->lastaction = now;
    emitsound(m->spec().diesound, &m->position);
    killed++;
    client.player1->frags = killed;
    remain = total - killed;
    if(remain >= 1 && remain <= 5) printconsole("\f2only %d monster(s) remaining", remain);
    // How far the last hit went below zero: a health of -30 gives 30.
    m->gibamount = -m->health;
}

void fpsclient::monsterset::resetmonsters(bool mapstart)
{
    monsters.deletecontents();
    clearbodycache();
    killed = total = spawnremain = remain = 0;
    alert = false;
    int mode = client.gamemode;
    if(mode == MODE_DMSP && mapstart)
    {
        nextmonster = client.gameclock + 10000;
        // Both counters start equal, which is how spawninvasion knows the first monster. At skill
        // 3 there are 30.
        spawnremain = total = skill() * 10;
    }
    else if(mode == MODE_SP)
    {
        for(int i = 0; i < ents.length(); i++)
        {
            worldentity &e = *ents[i];
            if(e.type != ENT_MONSTER) continue;
            fpsmonster *m = new fpsmonster(client, e.attr2, e.attr1, M_SLEEP, 100, false);
            monsters.add(m);
            // The map's place replaces the one that spawnbody chose in the constructor, and
            // findspawnspot then adjusts it.
            m->position = e.position();
            findspawnspot(*m);
            total++;
        }
    }
}

void fpsclient::monsterset::spawninvasion()
{
    if(!spawnremain || !(nextmonster < client.gameclock)) return;
    if(spawnremain == total)
    {
        printconsole("\f2The invasion has begun!");
        emitsound(54);
    }
    spawnremain--;
    // The stream brings one monster a second until spawnremain is used up.
    nextmonster = client.gameclock + 1000;
    // The spawn weights of the table add up to 13, so the loop always finds a type. A draw of 4
    // less the ogre's 3 leaves 1, and less the rhino's 2 goes below zero, which picks the rhino.
    // When a weight changes, the 13 must change with it.
    int n = randombelow(13), type = 0;
    for(int i = 0; i < NUMMONSTERTYPES; i++)
    {
        n -= table[i].spawnweight;
        if(n < 0)
        {
            type = i;
            break;
        }
    }
    int yaw = randombelow(360);
    // It starts out walking straight on for a second before it turns toward the player.
    monsters.add(new fpsmonster(client, type, yaw, M_SEARCH, 1000, true));
}

void fpsclient::monsterset::checkcleared()
{
    // A total of zero means a map without monsters or an end already reported. While some are
    // still to spawn, killing all those present does not clear the map.
    if(!total || spawnremain || killed != total) return;
    printconsole("\f2you have cleared the map!");
    total = 0;
    client.queuemessage(MSG_MAPEND, "r");
}

void fpsclient::monsterset::updatemonsters(int time)
{
    // An alert raised before this pass is seen by the whole list and then dropped. One first
    // raised during the pass is kept for the next, so that monsters early in the list get it too.
    bool alerted = alert;
    for(int i = 0; i < monsters.length(); i++)
    {
        fpsmonster *m = monsters[i];
        // Dead monsters stay in the list until resetmonsters. After two seconds they are no longer
        // moved.
        if(m->state == LIFE_ALIVE) monsterthink(m, time);
        else if(m->state == LIFE_DEAD && client.gameclock - m->lastaction < 2000)
        {
            m->move = m->strafe = 0;
            movebody(*m, 2, false);
        }
    }
    if(alerted) alert = false;
}
