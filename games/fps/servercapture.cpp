// Capture mode on the server. Bases come from the first base list a client
// sends after a change into capture mode; the server follows which players
// stand near which base from the positions and life states they report,
// converts the bases in its tick, keeps the team scores and tells every
// client each base's state and each score change. The game ends as soon as
// one team owns every base.
//
// A base is neutral or owned; an enemy team converts it while players of
// that team are counted in range (converted > 0). Conversion adds 15 per
// second per counted attacker: at 100 an owned base turns neutral (the enemy
// goes on converting it), a neutral base falls to the enemy. An owned base
// earns its team a point when taken and one more every 10 seconds.
#include "games/fps/fpsserver.h"

#include <cmath>

#include "engine/net/server.h"

namespace
{
    enum
    {
        baserange = 64,               // horizontal reach around a base
        baseheightcentre = 14,        // range is 10 below to 38 above the base
        baseheightreach = 24,
        conversionrate = 15,          // progress per second per attacker
        conversiondone = 100,
        scoreinterval = 10            // an owned base scores every 10 seconds
    };

    serverbase newbase(const vec3 &position)
    {
        serverbase base;
        base.position = position;
        base.owner[0] = '\0';
        base.enemy[0] = '\0';
        base.converted = 0;
        base.progress = 0;
        base.capturetime = -1;
        return base;
    }
}

bool captureserver::inbaserange(const serverbase &base, const vec3 &position)
{
    // double keeps the squares of far positions (nowhere) finite; NaN
    // compares false and so is out of range
    double dx = double(base.position.x) - position.x;
    double dy = double(base.position.y) - position.y;
    double dz = double(base.position.z) - position.z;
    return dx * dx + dy * dy <= double(baserange) * baserange && std::fabs(dz + baseheightcentre) <= baseheightreach;
}

void captureserver::updatebases(clientrecord &player, const char *team, const vec3 &oldposition, const vec3 &newposition)
{
    if(!team[0] || server.minutesleft < 0) return;
    for(int i = 0; i < bases.length() && i < maxcapturebases; i++)
    {
        serverbase &base = bases[i];
        bool was = inbaserange(base, oldposition);
        bool is = inbaserange(base, newposition);
        if(was && !is)
        {
            // only a count this player made is taken away, and only once
            if(!player.countedat[i]) continue;
            player.countedat[i] = false;
            touch(i);
            base.converted--;
            if(base.converted <= 0)
            {
                base.enemy[0] = '\0';
                base.converted = 0;
                base.progress = 0;
                reportbase(i);
            }
        }
        else if(is && !was)
        {
            if(player.countedat[i]) continue;
            if(base.enemy[0])
            {
                if(!strcmp(base.enemy, team) && base.converted < INT_MAX)
                {
                    touch(i);
                    base.converted++;
                    player.countedat[i] = true;
                }
            }
            else if(strcmp(base.owner, team))
            {
                touch(i);
                copyfixed(base.enemy, team);
                base.converted = 1;
                player.countedat[i] = true;
                reportbase(i);
            }
        }
        else if(was && is)
        {
            // Players already standing at a base when it changed hands (or
            // when the bases became known) start to count here.
            if(base.enemy[0] || !strcmp(base.owner, team)) continue;
            touch(i);
            for(clientrecord *ci : server.clients)
            {
                if(!ci->attacker() || strcmp(ci->team, team) || !inbaserange(base, ci->position)) continue;
                if(!base.enemy[0])
                {
                    copyfixed(base.enemy, team);
                    base.converted = 1;
                }
                else if(base.converted < INT_MAX) base.converted++;
                ci->countedat[i] = true;
            }
            reportbase(i);
        }
    }
}

void captureserver::uncountall(int i)
{
    for(clientrecord *ci : server.clients)
    {
        if(i < 0) ci->countedat.reset();
        else if(i < maxcapturebases) ci->countedat[i] = false;
    }
}

void captureserver::clearbases()
{
    bases.shrink(0);
    touched.shrink(0);
    istouched.reset();
    uncountall(-1);
}

void captureserver::touch(int i)
{
    if(server.packetdepth <= 0 || i >= maxcapturebases || istouched[size_t(i)]) return;
    istouched[size_t(i)] = true;
    basestate &t = touched.add();
    t.base = i;
    copyfixed(t.owner, bases[i].owner);
    copyfixed(t.enemy, bases[i].enemy);
    t.progress = bases[i].progress;
}

void captureserver::reportbase(int i)
{
    if(server.packetdepth <= 0) sendbaseinfo(i);
}

void captureserver::reporttouched()
{
    for(const basestate &t : touched)
    {
        if(!bases.inrange(t.base)) continue;
        const serverbase &base = bases[t.base];
        if(strcmp(base.owner, t.owner) || strcmp(base.enemy, t.enemy) || base.progress != t.progress) sendbaseinfo(t.base);
    }
    touched.shrink(0);
    istouched.reset();
}

void captureserver::capturetick(int seconds, int elapsed)
{
    if(server.minutesleft < 0) return;

    // checked before this tick's conversions, so a win is noticed on the
    // tick after the last base was taken
    if(!bases.empty() && bases[0].owner[0])
    {
        bool allsame = true;
        for(const serverbase &base : bases)
        {
            if(strcmp(base.owner, bases[0].owner)) allsame = false;
        }
        if(allsame)
        {
            fixedstring text;
            formatfixed(text, "team %s captured all bases", bases[0].owner);
            server.broadcasttext(text);
            server.startintermission();
        }
    }

    if(elapsed <= 0) return;
    for(int i = 0; i < bases.length(); i++)
    {
        serverbase &base = bases[i];
        if(base.enemy[0])
        {
            // elapsed x attackers fits 64 bits; beyond the int range the
            // conversion is complete anyway
            long long gain = (long long)elapsed * base.converted;
            int progress = gain > INT_MAX ? INT_MAX : saturateint(base.progress + gain * conversionrate);
            if(progress < conversiondone) base.progress = progress;
            else if(base.owner[0])
            {
                base.owner[0] = '\0';
                base.progress = 0;
            }
            else
            {
                copyfixed(base.owner, base.enemy);
                base.enemy[0] = '\0';
                base.progress = 0;
                base.converted = 0;
                uncountall(i);
                base.capturetime = seconds;
                teampoints &points = findscore(base.owner);
                points.score = saturateint((long long)points.score + 1);
                sendteamscore(points);
            }
            sendbaseinfo(i);
        }
        if(base.owner[0])
        {
            // the 10-second marks after the capture time passed since the
            // previous tick (division and remainder truncate toward zero)
            long long since = (long long)server.lastsecond - base.capturetime;
            long long marks = ((long long)seconds - server.lastsecond + since % scoreinterval) / scoreinterval;
            if(marks)
            {
                teampoints &points = findscore(base.owner);
                points.score = saturateint(points.score + marks);
                sendteamscore(points);
            }
        }
    }
}

teampoints &captureserver::findscore(const char *team)
{
    for(teampoints &points : scores)
    {
        if(!strcmp(points.team, team)) return points;
    }
    teampoints &points = scores.add();
    copyfixed(points.team, team);
    points.score = 0;
    return points;
}

void captureserver::sendbaseinfo(int i)
{
    const serverbase &base = bases[i];
    sendformatted(true, -1, "iissi", MSG_BASEINFO, i, base.owner, base.enemy, base.progress);
}

void captureserver::sendteamscore(const teampoints &points)
{
    sendformatted(true, -1, "isi", MSG_TEAMSCORE, points.team, points.score);
}

// The welcome packet's capture part, in capture mode: MSG_TEAMSCORE (string
// team, int score) for every scoring team in order, then MSG_BASEINFO (int
// number, string owner, string enemy, int progress) for every base.
void captureserver::writewelcome(wirewriter &packet)
{
    if(!iscapturemode(server.gamemode)) return;
    for(const teampoints &points : scores)
    {
        packint(packet, MSG_TEAMSCORE);
        packstring(points.team, packet);
        packint(packet, points.score);
    }
    for(int i = 0; i < bases.length(); i++)
    {
        const serverbase &base = bases[i];
        packint(packet, MSG_BASEINFO);
        packint(packet, i);
        packstring(base.owner, packet);
        packstring(base.enemy, packet);
        packint(packet, base.progress);
    }
}

// MSG_BASES: triples of int x, y, z (world units x16), ended by -1 where a
// triple's x would stand. Only the first list of a capture map is taken and
// at most maxcapturebases of it; the rest is read and dropped, so the parse
// and its end-of-packet check are the same whatever is kept. A list cut off
// by the end of the packet is not taken at all.
bool fpsserver::handlebases(int sender, clientrecord *ci, wirereader &p)
{
    (void)sender;
    (void)ci;
    growarray<vec3> read;
    for(;;)
    {
        int x = unpackint(p);
        if(p.overread()) return true;
        if(x == -1) break;
        int y = unpackint(p);
        int z = unpackint(p);
        if(p.overread()) return true;
        if(!needbaselist || capture.bases.length() + read.length() >= maxcapturebases) continue;
        read.add(vec3{x / 16.0f, y / 16.0f, z / 16.0f});
    }
    if(!needbaselist) return true;
    for(const vec3 &position : read) capture.bases.add(newbase(position));
    needbaselist = false;
    return true;
}
