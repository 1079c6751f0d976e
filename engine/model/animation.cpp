// The animation clock shared by md2 and md3 drawing: frame ranges, hold and
// reverse flags, the blend from one animation to the next in a body's
// animation records; and the CPU side of drawing a model: its culling
// predicates and the choice of a character's animation.
#include "engine/model/model.h"

#include <cmath>

#include "command.h"
#include "engine/model/modelvec.h"

// Milliseconds a blend between two animations lasts; at 0 animposeof goes straight to the new
// range.
VARIABLEP(animationinterpolationtime, 0, 150, 1000);
VARIABLEP(maxmodelradiusdistance, 10, 80, 1000);
VARIABLE(showcharacterboundingbox, 0, 0, 1);

// The position in this table is the animation number, so the order must match the ANIM_ constants:
// md2anim uses the index found here to choose the range list it adds to.
const char *const animationlabels[NUMANIMS] = {
    "dying", "dead", "pain", "idle", "idle attack", "run", "run attack", "edit",
    "lag", "jump", "jump attack", "gun shoot", "gun idle", "mapmodel", "trigger",
};

int animationbyname(const char *name)
{
    for(int i = 0; i < NUMANIMS; i++) if(!strcmp(animationlabels[i], name)) return i;
    return -1;
}

animrange pickanimrange(const growarray<animrange> *ranges, int seed, float speed)
{
    if(!ranges || ranges->empty()) return animrange{0, 1, speed};
    // the seed is any int: take its remainder as a non-negative index
    int n = ranges->length();
    int i = seed % n;
    if(i < 0) i += n;
    const animrange &r = (*ranges)[i];
    // Speed is milliseconds per frame and the range's own speed is a rate with 100 as normal: a
    // caller's 100 with a rate of 200 gives 50 ms a frame.
    return animrange{r.firstframe, r.framecount, speed * 100 / r.speed};
}

// Holds are applied before the range is cut to the model's frames. Range {190, 8} in a 195-frame
// file plays 5 frames, but with ANIM_HOLDLAST it asks for frame 197 and fails. On false, state is
// left unwritten.
bool animclamp(int anim, const animrange &range, int basetime, int numframes, animstate &state)
{
    int first = range.firstframe, count = range.framecount;
    if(anim & (ANIM_HOLDFIRST | ANIM_HOLDLAST))
    {
        if(anim & ANIM_HOLDLAST) first += count - 1;
        count = 1;
    }
    if(first < 0 || count < 1) return false;
    if(first + count > numframes)
    {
        if(first >= numframes) return false;
        count = numframes - first;
    }
    state = animstate{anim, first, count, basetime, range.speed};
    return true;
}

// Must run before animposeof in a draw, which reads the state back from the record. The model
// pointer is only compared, to notice that the body changed models.
void animremember(animbody &body, int k, const void *o, const animstate &s, int now)
{
    if(body.lastanimmodel[k] == o && body.lastanimswitch[k] != -1)
    {
        const animstate &c = body.curanim[k];
        if(s.firstframe != c.firstframe || s.framecount != c.framecount || s.basetime != c.basetime ||
           s.speed != c.speed)
        {
            // A switch in the first half of a blend keeps the older prevanim, since the
            // interrupted animation has hardly shown yet. At 150 ms, a switch after 60 ms keeps it
            // and one after 80 ms replaces it.
            if(now - body.lastanimswitch[k] > animationinterpolationtime / 2) body.prevanim[k] = c;
            body.curanim[k] = s;
            body.lastanimswitch[k] = now;
        }
    }
    else
    {
        body.curanim[k] = s;
        // Back-dating the switch puts it outside the blend time, so a new model starts without
        // blending from frames recorded for another one.
        body.lastanimswitch[k] = now - 2 * animationinterpolationtime;
    }
    body.lastanimmodel[k] = const_cast<void *>(o);
}

animframes animframesof(const animstate &s, int now)
{
    animframes f = {s.firstframe, s.firstframe, 0};
    if(s.framecount < 1) return f;
    // before the base time the range has not started: its first frame
    int t = now - s.basetime;
    if(t < 0) t = 0;
    int i = 0;
    float frac = 0;
    if(s.speed > 0 && std::isfinite(s.speed))
    {
        float steps = float(t) / s.speed;
        // The cap keeps the float within int range, as converting a larger one is undefined.
        // Normally 250 ms at speed 100 gives step 2 and fraction 0.5.
        i = steps < float(1 << 30) ? int(steps) : 1 << 30;
        frac = (float(t) - s.speed * float(i)) / s.speed;
    }
    if(s.anim & ANIM_LOOP)
    {
        // With range {40, 6}, step 5 blends frame 45 back into 40, and step 7 gives 41 and 42.
        f.frame1 = s.firstframe + i % s.framecount;
        f.frame2 = f.frame1 + 1;
        if(f.frame2 >= s.firstframe + s.framecount) f.frame2 = s.firstframe;
    }
    else
    {
        // Without ANIM_LOOP both frames stop at the last one, so the fraction no longer matters.
        f.frame1 = s.firstframe + (i < s.framecount - 1 ? i : s.framecount - 1);
        f.frame2 = f.frame1 + 1 < s.firstframe + s.framecount - 1 ? f.frame1 + 1 : s.firstframe + s.framecount - 1;
    }
    if(s.anim & ANIM_REVERSE)
    {
        // Mirrors the frame inside its range: in {40, 6}, 40 becomes 45 and 45 becomes 40.
        f.frame1 = s.framecount + 2 * s.firstframe - f.frame1 - 1;
        f.frame2 = s.framecount + 2 * s.firstframe - f.frame2 - 1;
    }
    f.t = frac;
    return f;
}

animpose animposeof(const animbody *body, int k, const animstate &s, int now)
{
    animpose pose;
    bool recorded = body && k < 2;
    pose.current = animframesof(recorded ? body->curanim[k] : s, now);
    pose.previous = pose.current;
    pose.blend = 1;
    pose.blending = false;
    if(recorded && now - body->lastanimswitch[k] < animationinterpolationtime)
    {
        // The outgoing animation is evaluated at the current time too, so it keeps moving while it
        // fades out.
        pose.previous = animframesof(body->prevanim[k], now);
        pose.blend = float(now - body->lastanimswitch[k]) / float(animationinterpolationtime);
        pose.blending = true;
    }
    return pose;
}

bool beyondmodeldistance(const vec3 &centre, float radius, const vec3 &camera)
{
    // The limit counts radii, so larger models stay visible farther: at 80, a radius of 2 reaches
    // 160 units.
    return vecdistance(centre, camera) / radius > float(maxmodelradiusdistance);
}

bool belowreflection(float centrez, float radius, float waterheight, float waterfog)
{
    // A water height of 0 turns the test off. With water at 100, fog 20 and radius 5, centres
    // below 75 are culled.
    return waterheight != 0 && centrez + radius < waterheight - waterfog;
}

void spherehiddenbox(const vec3 &centre, float radius, ivec3 &corner, int &edge)
{
    corner = ivec3{int(centre.x - radius), int(centre.y - radius), int(centre.z - radius)};
    edge = int(2 * radius) + 1;
}

const char *standardmodelshader(const model &m)
{
    if(m.masked) return "masksppmodel";
    return m.spec >= 0.01f ? "stdppmodel" : "nospecpvmodel";
}

void directiontoangles(const vec3 &direction, float &yaw, float &pitch)
{
    yaw = 180 - atan2f(direction.x, direction.y) * float(180 / M_PI);
    pitch = asinf(direction.z / veclength(direction)) * float(180 / M_PI);
}

// The tests run in order of priority: death, editing, lag, pain, air, movement, idle. False means
// nothing is to be drawn, though pose may already be partly filled.
bool characteranimation(const physbody &body, int identity, bool attacking, int lastaction, int lastpain, int now,
                        characterpose &pose)
{
    pose.z = body.position.z - body.eyeheight;
    // Shifts the clock by 0 to 4095 ms per identity, so characters in the same loop don't move in
    // step.
    pose.basetime = -(identity & 0xfff);
    pose.speed = 100;
    bool attack = attacking || (body.kind != 1 && now - lastaction <= 199);
    bool attackbase = false;
    if(body.state == LIFE_DEAD)
    {
        int t = now - lastaction;
        if(t > 20000) return false;
        pose.anim = t <= 500 ? ANIM_DYING : ANIM_DEAD | ANIM_LOOP;
        if(t > 1600)
        {
            // A double because the cube reaches about 6e12, beyond a 32-bit int. At t = 11600 the
            // body has sunk 6.25 units.
            double sink = double(t - 1600);
            pose.z -= float(sink * sink * sink / 1e10 * 0.0625);
        }
        if(pose.z < -1000) return false;
        pose.basetime = lastaction;
    }
    else if(body.state == LIFE_EDITING || body.state == LIFE_SPECTATOR) pose.anim = ANIM_EDIT | ANIM_LOOP;
    else if(body.state == LIFE_LAGGED) pose.anim = ANIM_LAG | ANIM_LOOP;
    else if(now - lastpain <= 299) pose.anim = ANIM_PAIN | ANIM_LOOP;
    else if(body.timeinair > 100)
    {
        pose.anim = attack ? ANIM_JUMP_ATTACK : ANIM_JUMP | ANIM_HOLDLAST;
        attackbase = attack;
    }
    else if(body.move || body.strafe)
    {
        pose.speed = 5500 / body.maxspeed;
        pose.anim = attack ? ANIM_RUN_ATTACK : ANIM_RUN | ANIM_LOOP;
        attackbase = attack;
    }
    else
    {
        pose.anim = attack ? ANIM_IDLE_ATTACK : ANIM_IDLE | ANIM_LOOP;
        attackbase = attack;
    }
    // Attack ranges don't loop, so they must start at the action itself to show their first
    // frames.
    if(attackbase) pose.basetime = lastaction;
    return true;
}
