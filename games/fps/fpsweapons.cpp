// The guns of the local player and the monsters: firing with hit-scan and
// spread, the effects of every shot (also of shots other clients report),
// hits with their push and damage, blood and gibs, and the flight of
// projectiles and bouncing objects with their explosions. Only this client's
// own shots and objects hurt anybody; the rest is shown.
#include "games/fps/fpsclient.h"

#include <cmath>

#include "engine/sound/sound.h"
#include "games/fps/protocol.h"

// Turns a trigger pull into an instant ray or a flying object, using the figures in this table.
// Guns without a projectile speed hit at once through nearesthit; for the others showshot fills a
// slot in projs or adds to bouncers, and moveprojectiles and movebouncers deal the hit when the
// object lands. These paths meet in applyhit, which pushes the target, passes on the damage and
// ends in showdamage, which may throw gibs into bouncers. The shotgun's ray ends are shared
// through sg, which spreadshotgun must fill before showshot draws them. Both object lists keep raw
// owner pointers, so forgetowner must run before a player is deleted.
const gunspec guntable[NUMGUNS] = {
    {3, 250, 50, 0, 0, 1, "fist"},
    {4, 1400, 10, 0, 0, 20, "shotgun"},
    {5, 100, 30, 0, 0, 7, "chaingun"},
    {6, 800, 120, 80, 0, 10, "rocketlauncher"},
    {2, 1500, 100, 0, 0, 30, "rifle"},
    {25, 500, 75, 80, 0, 10, "grenadelauncher"},
    {51, 500, 25, 0, 0, 7, "pistol"},
    {25, 200, 20, 50, 4, 1, "fireball"},
    {48, 200, 40, 30, 6, 1, "iceball"},
    {49, 200, 30, 160, 7, 1, "slimeball"},
    {47, 250, 50, 0, 0, 1, "bite"},
};

// Aiming, spread and projectile retargeting share these flags, so they all agree on what stops a
// shot.
enum { shotraymode = RAY_ENTITIES | RAY_MAPMODELS | RAY_GLASS };

// The client number of body i of the body numbering: the players-table index
// for remote players, -1 for the local player and the monsters.
static int bodyclientnum(fpsclient &client, int i)
{
    // With 3 table entries, bodies 1 to 3 give 0 to 2, while body 0 and bodies from 4 up give -1.
    return i >= 1 && i <= client.players.length() ? i - 1 : -1;
}

// Null for an empty slot as well as for a body that is not alive, so callers need one test only.
// The cast relies on bodyat handing out nothing but fpsplayer objects.
static fpsplayer *livebody(fpsclient &client, int i)
{
    physbody *b = client.bodyat(i);
    return b && b->state == LIFE_ALIVE ? static_cast<fpsplayer *>(b) : nullptr;
}

// The hit-scan damage of d's gun.
static int shotdamage(const fpsplayer *d, int gun)
{
    // Multiplying before dividing lets a monster with quad do exactly the table damage. Without
    // quad the division drops the remainder: a monster's chaingun does 30 / 4 = 7.
    int q = guntable[gun].damage;
    if(d->quadmillis) q *= 4;
    if(d->kind == BODY_MONSTER) q /= 4;
    return q;
}

// A spread end point: to displaced by a random vector within a sphere of 50,
// scaled by s (half along z), then carried on to the surface behind it.
static vec3 spreadray(const vec3 &from, const vec3 &to, float s)
{
    vec3 r;
    // Draws from a cube and retries until the point lies within the sphere; clamping instead would
    // pile points up on its surface.
    do
    {
        r.x = float(randombelow(101) - 50);
        r.y = float(randombelow(101) - 50);
        r.z = float(randombelow(101) - 50);
    }
    while(vlength(r) > 50);
    vec3 end = vec3{to.x + r.x * s, to.y + r.y * s, to.z + r.z * s * 0.5f};
    vec3 dir = vsub(end, from), hit;
    // Without a direction there is nothing to cast along, so the ray collapses to its start.
    if(viszero(dir)) return from;
    castrayhit(from, dir, hit, 0, shotraymode, 0);
    return hit;
}

void fpsclient::weaponstate::spreadshotgun(const vec3 &from, const vec3 &to)
{
    // The scale grows with distance, which keeps the cone's angle constant. At 250 units s is 1,
    // so rays stray up to 50 sideways and 25 in height; the chaingun uses a quarter of this scale.
    float s = vdistance(to, from) * 4 / 1000;
    for(vec3 &end : sg) end = spreadray(from, to, s);
}

// The body nearest to d, alive and not d, whose box the segment crosses; -1.
static int nearesthit(fpsclient &client, fpsplayer *d, const vec3 &from, const vec3 &to)
{
    // Nearness is measured between body positions, not to the point where the segment enters the
    // box. On a tie the lower body number wins.
    int best = -1;
    float bestdist = 0;
    for(int i = 0; i < client.bodycount(); i++)
    {
        fpsplayer *o = livebody(client, i);
        if(!o || o == d || !segmenthitsbody(*o, from, to)) continue;
        float dist = vdistance(d->position, o->position);
        if(best < 0 || dist < bestdist)
        {
            best = i;
            bestdist = dist;
        }
    }
    return best;
}

void fpsclient::weaponstate::fireweapon(fpsplayer *d, const vec3 &target)
{
    int now = client.gameclock;
    int elapsed = now - d->lastaction;
    if(elapsed < d->gunwait) return;
    // The wait is cleared even when the trigger is up, so the next pull fires without delay.
    d->gunwait = 0;
    if(!d->attacking) return;
    int gun = d->gunselect;
    // The unsigned cast rejects negative gun numbers along with those past the table, before any
    // array is indexed.
    if(unsigned(gun) >= unsigned(NUMGUNS)) return;
    d->lastaction = now;
    d->lastattackgun = gun;
    // A dry pull still counts as an action: lastaction is already set, so the click repeats at
    // most every 600 ms while the trigger is held. Only the local player changes guns here.
    if(!d->ammo[gun])
    {
        client.queuemessage(MSG_SOUND, "i", 15);
        emitsound(15);
        d->lastattackgun = -1;
        d->gunwait = 600;
        if(d == player) gunswitch();
        return;
    }
    // The fist passes the same ammo test above but never spends any, so its count has to be
    // non-zero for it to strike.
    if(gun != GUN_FIST) d->ammo[gun]--;

    vec3 from = d->position;
    from.z -= 0.8f;
    vec3 to = target;
    vec3 dir = unitorzero(vsub(to, from));
    float dist = vdistance(to, from);

    const gunspec &spec = guns[gun];
    // Recoil pushes the shooter against the line of fire: the shotgun's kick of 20 adds a speed of
    // 50 backwards.
    d->velocity = vadd(d->velocity, vscale(dir, spec.kick * -2.5f));
    // The limit is tested before adding, so pitch can end slightly above 80; the largest kick, 30,
    // adds 1.5.
    if(d->pitch < 80) d->pitch += spec.kick * 0.05f;

    // A range of 0 means no limit of its own. Aiming 2000 units away caps the shot at 1024, while
    // the fist and bite always get 12.
    float range = dist > 1024 ? 1024 : 0;
    if(gun == GUN_FIST || gun == GUN_BITE) range = 12;
    if(!viszero(dir))
    {
        float raydist = castray(d->position, dir, dist, shotraymode, 0, nullptr);
        // Takes the nearer of obstacle and range. A fist aimed 100 units off with a wall at 40
        // ends at 12; a rifle in the same place ends at 40. With a clear path and no range the
        // result is 0, and the end stays on the target.
        float enddist = raydist < dist ? (range && range <= raydist ? range : raydist) : range;
        if(enddist != 0) to = vadd(from, vscale(dir, enddist));
    }

    if(gun == GUN_SHOTGUN) spreadshotgun(from, to);
    else if(gun == GUN_CHAINGUN) to = spreadray(from, to, vdistance(to, from) / 1000);
    else if(gun == GUN_ROCKET) from = vadd(from, vscale(dir, 5));

    // The quad sound needs a gap of over 200 ms since the last action, so a held chaingun, firing
    // every 100 ms or so, does not repeat it with each bullet.
    if(elapsed > 200 && d->quadmillis)
    {
        client.queuemessage(MSG_SOUND, "i", 12);
        emitsound(12);
    }

    if(!spec.projspeed)
    {
        int q = shotdamage(d, gun);
        vec3 pushdir = unitorzero(vsub(to, from));
        if(gun == GUN_SHOTGUN)
        {
            // Rays grouped by the body they hit: one hit per body.
            int hit[shotgunrays];
            // Marks rays that are spent or missed. Summing the rest per body gives one damage
            // message and one push for the total: four rays of 10 on one target make a single hit
            // of 40.
            bool done[shotgunrays];
            for(int i = 0; i < shotgunrays; i++)
            {
                hit[i] = nearesthit(client, d, from, sg[i]);
                done[i] = hit[i] < 0;
            }
            for(;;)
            {
                int target = -1;
                for(int i = 0; i < shotgunrays && target < 0; i++)
                    if(!done[i]) target = hit[i];
                if(target < 0) break;
                fpsplayer *o = static_cast<fpsplayer *>(client.bodyat(target));
                float reach = vdistance(d->position, o->position);
                int total = 0;
                for(int i = 0; i < shotgunrays; i++)
                {
                    if(done[i] || hit[i] != target) continue;
                    total += q;
                    done[i] = true;
                    // Cuts the ray at the target's distance, so the flare showshot draws from sg
                    // ends at the body and not on the wall behind it.
                    sg[i] = vadd(from, vscale(unitorzero(vsub(sg[i], from)), reach));
                }
                // applyhit scales its direction argument in place, so each body needs a fresh copy
                // of pushdir.
                vec3 push = pushdir;
                applyhit(bodyclientnum(client, target), total, o, d, push, false);
            }
        }
        else
        {
            int target = nearesthit(client, d, from, to);
            if(target >= 0)
            {
                fpsplayer *o = static_cast<fpsplayer *>(client.bodyat(target));
                vec3 push = pushdir;
                float reach = vdistance(d->position, o->position);
                applyhit(bodyclientnum(client, target), q, o, d, push, false);
                to = vadd(from, vscale(unitorzero(vsub(to, from)), reach));
            }
        }
    }

    // Comes after the hits because they shorten the ray ends; the message below also carries the
    // shortened end.
    showshot(gun, from, to, d, true);
    if(d->kind != BODY_MONSTER)
        client.queuemessage(MSG_SHOT, "ri7", gun, truncint(from.x * 16), truncint(from.y * 16),
                            truncint(from.z * 16), truncint(to.x * 16), truncint(to.y * 16), truncint(to.z * 16));
    // Set last, together with the lastaction taken above, this holds back the next shot until the
    // gun's delay has passed.
    d->gunwait = spec.attackdelay;
    // Counts what was fired whether or not it hit, as the base against which damagedealt can be
    // compared. The monster reduction is not applied here.
    d->damagefired += spec.damage * (d->quadmillis ? 4 : 1) * (gun == GUN_SHOTGUN ? shotgunrays : 1);
}

// For the shotgun the end points come from sg and not from to, so they must be in place before the
// call. The local flag is stored in whatever is launched and later decides whether it may hurt.
void fpsclient::weaponstate::showshot(int gun, const vec3 &from, const vec3 &to, fpsplayer *d, bool local)
{
    if(unsigned(gun) >= unsigned(NUMGUNS)) return;
    emitsound(guns[gun].sound, d == client.player1 ? nullptr : &d->position);
    vec3 behind = vadd(from, vscale(unitorzero(vsub(from, to)), 4));
    switch(gun)
    {
    case GUN_SHOTGUN:
        for(const vec3 &end : sg)
        {
            sprayparticles(0, 20, 250, end);
            addflareparticle(behind, end, 300);
        }
        break;
    case GUN_CHAINGUN:
    case GUN_PISTOL:
    {
        sprayparticles(0, 200, 250, to);
        vec3 start = behind;
        start.z -= 2;
        addflareparticle(start, to, 600);
        break;
    }
    case GUN_ROCKET:
    case GUN_FIREBALL:
    case GUN_ICEBALL:
    case GUN_SLIMEBALL:
        // Takes the first free slot. When all are in use the shot still sounds but nothing flies.
        for(projectileslot &p : projs)
        {
            if(p.inuse) continue;
            p.position = from;
            p.target = to;
            p.inuse = true;
            p.local = local;
            p.owner = d;
            p.gun = gun;
            // In units per second: a rocket's 80 becomes 320, or 160 when a monster fires it.
            p.speed = guns[gun].projspeed * 4.0f;
            if(d->kind == BODY_MONSTER) p.speed /= 2;
            break;
        }
        break;
    case GUN_RIFLE:
        sprayparticles(0, 200, 250, to);
        streakparticles(1, 500, from, to);
        break;
    case GUN_GRENADE:
    {
        bouncingobj b;
        b.kind = BODY_BOUNCER;
        b.radius = b.eyeheight = b.aboveeye = 2;
        b.motionstate = MOTION_BOUNCE;
        b.position = from;
        b.lifeleft = 2000;
        b.local = local;
        b.owner = d;
        b.bouncekind = BOUNCE_GRENADE;
        // Aims above the target by an eighth of the distance to make up for the fall: 10 units
        // higher at 80 units.
        vec3 lob = vec3{to.x, to.y, to.z + vdistance(from, to) * 0.125f};
        vec3 dir = unitorzero(vsub(lob, from));
        b.velocity = vscale(dir, 200);
        moveoutofbody(b, dir, *d, 0.1f);
        bouncers.add(b);
        break;
    }
    default: break;
    }
}

// Expects a unit direction and overwrites it with the scaled push, which showdamage then uses to
// throw gibs. The cn argument matters only for remote players.
void fpsclient::weaponstate::applyhit(int cn, int damage, fpsplayer *target, fpsplayer *actor, vec3 &dir,
                                      bool splash)
{
    actor->damagedealt += damage;
    target->lastpain = client.gameclock;
    // The push grows with damage and shrinks with weight, so weight must not be zero. A hit of 50
    // on a weight of 100 gives 40, before any splash factor.
    dir = vscale(dir, float(damage * 80 / target->weight));
    // Cleared first so that showdamage below sees no amount left from an earlier hit. For a remote
    // player it stays 0 here, so this call throws no gibs.
    target->gibamount = 0;
    if(target == client.player1)
    {
        if(splash) dir = vscale(dir, 5);
        target->velocity = vadd(target->velocity, dir);
        client.damagelocalplayer(damage, actor == client.player1 ? -1 : -2, actor);
    }
    else if(target->kind == BODY_MONSTER)
    {
        if(splash) dir = vscale(dir, 3);
        target->velocity = vadd(target->velocity, dir);
        client.monsters.monsterpain(static_cast<fpsmonster *>(target), damage, actor);
    }
    else
    {
        // A remote player's velocity and health are left alone here; the push and damage travel in
        // the message, along with the life sequence they were dealt to.
        if(splash) dir = vscale(dir, 2);
        client.queuemessage(MSG_DAMAGE, "ri6", cn, damage, target->lifesequence, truncint(dir.x), truncint(dir.y),
                            truncint(dir.z));
        emitsound(17 + randombelow(5), &target->position);
    }
    vec3 at = target->position;
    at.z += target->aboveeye + 4;
    showdamage(at, damage, dir, target);
}

void fpsclient::weaponstate::showdamage(const vec3 &at, int damage, const vec3 &push, fpsplayer *target)
{
    // Damage and gib amounts may come from the network: what they spray and
    // throw is bounded by the largest legitimate hit.
    int count = damage < 0 ? 0 : (damage > maxhitdamage ? maxhitdamage : damage);
    sprayparticles(3, count, 1000, at);
    fixedstring text;
    formatfixed(text, "@%d", damage);
    addtextparticle(at, text, 8, 2000);
    int gib = target->gibamount > maxhitdamage ? maxhitdamage : target->gibamount;
    if(!gib) return;
    // One gib for each full 25 plus one: an amount of 60 throws 3.
    int gibs = gib / 25 + 1;
    for(int i = 0; i < gibs; i++)
    {
        float a = float(randombelow(90) - 45) * float(M_PI) / 180;
        // Turns the push about the vertical axis by -45 to 44 degrees and makes its height
        // positive, so gibs fan out and never aim downwards because of the push.
        vec3 turned = vec3{push.x * std::cos(a) - push.y * std::sin(a), push.x * std::sin(a) + push.y * std::cos(a),
                           std::fabs(push.z)};
        vec3 aim = vadd(at, turned);
        bouncingobj b;
        b.kind = BODY_BOUNCER;
        b.radius = b.eyeheight = b.aboveeye = 2;
        b.motionstate = MOTION_BOUNCE;
        b.position = vec3{at.x, at.y - 16, at.z};
        b.lifeleft = 2000 + randombelow(1000);
        b.local = true;
        // Owned by the body they come from, so forgetowner removes them with that player.
        b.owner = target;
        b.bouncekind = BOUNCE_GIB;
        b.variant = i & 1;
        vec3 dir = unitorzero(vsub(aim, b.position));
        b.velocity = vscale(dir, float(50 + randombelow(50)));
        moveoutofbody(b, dir, *target, 0.1f);
        bouncers.add(b);
    }
}

// The automatic choice: guns 2, 3, 1, 4, 5, 6 in that order, else the fist.
static int autogun(const fpsplayer *d)
{
    static const int order[6] = {GUN_CHAINGUN, GUN_ROCKET, GUN_SHOTGUN, GUN_RIFLE, GUN_GRENADE, GUN_PISTOL};
    // The gun in hand is skipped even if loaded, so a player whose only loaded gun is the one held
    // gets the fist.
    for(int g : order)
        if(g != d->gunselect && d->ammo[g]) return g;
    return GUN_FIST;
}

void fpsclient::weaponstate::gunswitch()
{
    int g = autogun(player);
    if(g == player->gunselect) return;
    client.queuemessage(MSG_SOUND, "i", 8);
    emitsound(8);
    player->gunselect = g;
}

void fpsclient::weaponstate::selectweapon(int a, int b, int c)
{
    const int choices[3] = {a, b, c};
    // All three are checked before anything changes, so one bad number cancels the whole request.
    // -1 marks an unused choice.
    for(int g : choices)
        if(g < -1 || g >= NUMGUNS) return;
    for(int g : choices)
    {
        if(g < 0 || g == player->gunselect || !player->ammo[g]) continue;
        client.queuemessage(MSG_SOUND, "i", 8);
        emitsound(8);
        player->gunselect = g;
        return;
    }
    gunswitch();
}

void fpsclient::weaponstate::clear()
{
    for(projectileslot &p : projs) p.inuse = false;
    bouncers.shrink(0);
}

// Must be called while d is about to go, as ondisconnect does before its delete: moveprojectiles
// reads the owner of every slot in use without a null test.
void fpsclient::weaponstate::forgetowner(const fpsplayer *d)
{
    for(projectileslot &p : projs)
        if(p.owner == d) p.inuse = false;
    for(int i = 0; i < bouncers.length();)
    {
        // The index stays put after a removal, because another element now occupies it.
        if(bouncers[i].owner == d) bouncers.remove(i);
        else i++;
    }
}

int fpsclient::weaponstate::freeprojectiles() const
{
    int n = 0;
    for(const projectileslot &p : projs)
        if(!p.inuse) n++;
    return n;
}

// The end of a projectile other than a rocket: a splat.
static void splat(const vec3 &at)
{
    sprayparticles(0, 100, 200, at);
    emitsound(26, &at);
}

void fpsclient::weaponstate::moveprojectiles(int time)
{
    for(projectileslot &p : projs)
    {
        if(!p.inuse) continue;
        fpsplayer *owner = p.owner;
        // Worked out anew each step, so quad counts if the owner has it at impact, not at launch.
        int q = shotdamage(owner, p.gun);
        vec3 v = vsub(p.target, p.position);
        float dist = vlength(v);
        // Milliseconds left to the target: 640 units at 320 per second take 2000, so a 20 ms step
        // covers a hundredth of the way. The floor of one step below keeps the projectile from
        // overshooting.
        float arrival = p.speed > 0 ? dist * 1000 / p.speed : float(time);
        if(arrival < time) arrival = float(time);
        vec3 next = arrival > 0 ? vadd(p.position, vscale(v, time / arrival)) : p.position;
        if(p.local)
        {
            for(int i = 0; i < client.bodycount(); i++)
            {
                fpsplayer *o = livebody(client, i);
                if(!o || o == owner) continue;
                if(std::fabs(o->position.x - next.x) > 10 || std::fabs(o->position.y - next.y) > 10) continue;
                if(!segmenthitsbody(*o, p.position, next)) continue;
                p.inuse = false;
                // The struck body is excluded from the blast because the applyhit below gives it
                // the full direct damage.
                if(p.gun == GUN_ROCKET) explodeat(true, owner, next, o, q, GUN_ROCKET);
                else splat(next);
                vec3 dir = unitorzero(vsub(bodycentre(*o), next));
                applyhit(bodyclientnum(client, i), q, o, owner, dir, p.gun == GUN_ROCKET);
            }
        }
        if(!p.inuse) continue;
        // Close to the target, the path is cast again in case the surface is no longer there. If
        // the next one is 4 or more units away, the projectile flies on to it in later steps;
        // without a direction it ends here.
        if(dist < 4)
        {
            vec3 hit = p.position;
            if(!viszero(v))
            {
                vec3 dir = v;
                castrayhit(p.position, dir, hit, 0, shotraymode, 0);
            }
            p.target = hit;
            if(vdistance(hit, p.position) >= 4) continue;
            p.inuse = false;
            if(p.gun == GUN_ROCKET) explodeat(p.local, owner, next, nullptr, q, GUN_ROCKET);
            else splat(next);
            continue;
        }
        if(p.gun == GUN_ROCKET) sprayparticles(5, 2, 300, next);
        else
        {
            sprayparticles(1, 2, 300, next);
            sprayparticles(guns[p.gun].projparticle, 1, 1, next);
        }
        p.position = next;
    }
}

void fpsclient::weaponstate::movebouncers(int time)
{
    // By index, re-reading the length: hits append gibs to this list.
    for(int i = 0; i < bouncers.length();)
    {
        bouncingobj &b = bouncers[i];
        if(b.bouncekind == BOUNCE_GRENADE && vlength(vadd(b.velocity, b.gravity)) > 50)
            sprayparticles(5, 1, 150, b.position);
        vec3 old = b.position;
        bool ended = false;
        for(int left = time; left > 0 && !ended;)
        {
            // Long frames are simulated in slices of at most 20 ms, so 50 becomes 20, 20 and 10,
            // and the life runs down with each slice.
            int piece = left < 20 ? left : 20;
            left -= piece;
            b.lifeleft -= piece;
            if(b.lifeleft < 0 || bouncebody(b, piece / 1000.0f, 0.6f, 3)) ended = true;
        }
        if(!ended)
        {
            b.spin += vdistance(old, b.position) / 0.06981317f;
            i++;
            continue;
        }
        // Copied before the removal, since b refers into the list, and the hits below may add gibs
        // to it.
        bouncingobj gone = b;
        bouncers.remove(i);
        if(gone.bouncekind != BOUNCE_GRENADE) continue;
        int q = guns[GUN_GRENADE].damage * (gone.owner && gone.owner->quadmillis ? 4 : 1);
        sprayparticles(0, 200, 300, gone.position);
        emitsound(7, &gone.position);
        spawnexplosionsphere(gone.position, 40, 1);
        if(!gone.local || !gone.owner) continue;
        for(int k = 0; k < client.bodycount(); k++)
        {
            fpsplayer *o = livebody(client, k);
            if(!o) continue;
            float dist = vdistance(bodycentre(*o), gone.position);
            if(dist >= 40) continue;
            vec3 dir = unitorzero(vsub(bodycentre(*o), gone.position));
            // Damage falls linearly over 60 units but is cut off at 40. With 75 at the centre, 30
            // units away gives 37. The owner is not spared.
            applyhit(bodyclientnum(client, k), truncint(q * (1 - dist / 1.5f / 40)), o, gone.owner, dir, true);
        }
    }
}

void fpsclient::weaponstate::explodeat(bool local, fpsplayer *owner, const vec3 &at, physbody *excluded, int damage,
                                       int gun)
{
    sprayparticles(0, 200, 300, at);
    emitsound(7, &at);
    spawnexplosionsphere(at, 40, gun == GUN_ROCKET ? 0 : 1);
    // Explosions reported by others stop here, after their effects.
    if(!local) return;
    for(int i = 0; i < client.bodycount(); i++)
    {
        fpsplayer *o = livebody(client, i);
        if(!o || o == excluded) continue;
        float dist = vdistance(bodycentre(*o), at);
        if(dist >= 40) continue;
        int q = truncint(damage * (1 - dist / 1.5f / 40));
        // The owner of a rocket takes half: 30 units from a 120 blast others take 60 and the owner
        // 30, which leaves the push halved too.
        if(o == owner && gun == GUN_ROCKET) q /= 2;
        vec3 dir = unitorzero(vsub(bodycentre(*o), at));
        applyhit(bodyclientnum(client, i), q, o, owner, dir, true);
    }
}
