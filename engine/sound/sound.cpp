// Sound effects and music through SDL_mixer.
#include "engine/sound/sound.h"

#include <atomic>
#include <climits>
#include <cmath>

#include <SDL.h>
#include <SDL_mixer.h>

#include "command.h"
#include "console.h"
#include "engine/world/world.h"

// Turns sound numbers or names into playing mixer channels and keeps one piece of music going,
// with nosound as the gate that makes playback calls return early until openaudio succeeds. A name
// becomes a numbered slot, its sample is loaded on first play, and the channel gets a volume and
// pan worked out from the listener's place. updateplayingsounds has to be called regularly: it
// remixes positioned sounds as things move and runs the command left for the end of the music,
// which the audio thread only flags.
static void musicvolchanged();

VARIABLEP(soundvol, 0, 255, 255);
VARIABLEHOOKP(musicvol, 0, 128, 255, musicvolchanged);
// Read by openaudio, so a new value does nothing to a device that is already open.
VARIABLE(soundbufferlen, 128, 1024, 4096);
VARIABLE(stereo, 0, 1, 1);

bool nosound = true;
growarray<soundsample *> soundslots;

// The records live in the table (its nodes never move); soundslots refers
// to them by number.
static chaintable<const char *, soundsample> soundnames;

// Slots registered while silent keep their names until the process ends.
static struct soundteardown
{
    // Declared after both containers, so this runs before their own destructors. After
    // shutdownaudio the list is already empty and the loop frees nothing twice.
    ~soundteardown()
    {
        for(soundsample *slot : soundslots) delete[] slot->name;
        soundslots.shrink(0);
        soundnames.clear();
    }
} teardown;

// One per mixing channel; only positioned sounds mark theirs in use.
struct channelstate
{
    vec3 position;
    bool inuse;
    // Points into the name table, so it is good only until the table is cleared; shutdownaudio
    // wipes these records for that reason.
    soundsample *slot;
};
static channelstate soundchannels[mixchannels];

static Mix_Music *currentmusic = nullptr;
static char *musicdonecmd = nullptr;      // owned (delete[])
// Set by SDL_mixer's audio thread when the music ends; the main thread polls it.
static std::atomic<bool> musicfinished(false);

static int lastsoundmillis = 0;
static int soundsatmillis = 0;

// A sound fades linearly to silence over this distance times 255 / 255.
static const double fadeperunit = 3.0 * 0.25;
// Negative, so a growing yaw lowers the angle that computechannelmix pans by.
static const float degreestoradians = -0.017453292f;

static int clampint(long long value, int low, int high)
{
    return value < low ? low : value > high ? high : int(value);
}

// Without a position or a local player the sound plays at full effects volume in the centre (left
// 128, right 127).
channelmix computechannelmix(const vec3 *position, int slotvolume)
{
    int effects = clampint(soundvol, 0, 255);
    int volume = effects;
    int pan = 127;
    if(position && localplayer)
    {
        const vec3 &ear = localplayer->position;
        float dx = ear.x - position->x, dy = ear.y - position->y, dz = ear.z - position->z;
        float distance = sqrtf(dx * dx + dy * dy + dz * dz);
        // positions come from the game: a huge or broken distance is silence
        double fade = effects * (double(distance) * fadeperunit) / 255.0;
        // With soundvol 255 and a distance of 100, fade is 75 and volume 180. Silence comes at 340
        // units whatever soundvol is, and a NaN distance fails the comparison and lands in the
        // silent branch too.
        if(fade < effects) volume = effects - int(trunc(fade));
        else volume = 0;
        if(stereo && (dx != 0 || dy != 0))
        {
            // the arc tangent and sine in double precision, only the angle rounded to float
            float angle = float(localplayer->yaw * degreestoradians - atan2(double(dx), double(dy)));
            // Maps the sine from -1..1 to 0..255; the factor 255.9 lets truncation reach 255 only
            // at the far right, while a sine of 0 gives 127. An angle that is not finite keeps the
            // centre, as converting it to int would be undefined.
            if(std::isfinite(angle)) pan = int(trunc((sin(double(angle)) * 0.5 + 0.5) * 255.9));
        }
    }
    channelmix mix;
    // slot volumes come from scripts: any int, so widen and clamp to the mixer's range
    mix.volume = clampint((long long)volume * slotvolume * MIX_MAX_VOLUME / 65025, 0, MIX_MAX_VOLUME);
    mix.left = 255 - pan;
    mix.right = pan;
    return mix;
}

void openaudio()
{
    if(!nosound) return;
    memset(soundchannels, 0, sizeof(soundchannels));
    if(Mix_OpenAudio(soundfrequency, AUDIO_S16LSB, 2, soundbufferlen) < 0)
    {
        printconsole("sound init failed (SDL_mixer): %s", Mix_GetError());
        return;
    }
    Mix_AllocateChannels(mixchannels);
    nosound = false;
}

void shutdownaudio()
{
    if(nosound) return;
    // Has to come while nosound is still false, or stopmusic would return without freeing
    // anything.
    stopmusic();
    // Channels stop before their chunks are freed, so the mixer is not left playing released
    // samples.
    Mix_HaltChannel(-1);
    for(soundsample *slot : soundslots)
    {
        if(slot->sample) Mix_FreeChunk(slot->sample);
        delete[] slot->name;
    }
    soundslots.shrink(0);
    soundnames.clear();
    memset(soundchannels, 0, sizeof(soundchannels));
    Mix_CloseAudio();
    nosound = true;
}

int findoraddsoundslot(const char *name, int volume)
{
    // A name already known keeps its first volume; the one passed now is ignored.
    if(soundsample *found = soundnames.find(name)) return found->index;
    char *copy = newstring(name);
    // The same copy serves as table key and slot name, so it must live as long as the entry.
    soundsample &slot = soundnames.access(copy);
    slot.name = copy;
    slot.volume = volume ? volume : defaultslotvolume;
    slot.index = soundslots.length();
    slot.sample = nullptr;
    soundslots.add(&slot);
    return slot.index;
}

void setchannelmix(int channel, const vec3 *position, int slotvolume)
{
    channelmix mix = computechannelmix(position, slotvolume);
    Mix_Volume(channel, mix.volume);
    Mix_SetPanning(channel, Uint8(mix.left), Uint8(mix.right));
}

void trackchannel(int channel, const vec3 &position, soundsample *slot)
{
    if(channel < 0 || channel >= mixchannels) return;
    channelstate &state = soundchannels[channel];
    state.position = position;
    state.inuse = true;
    state.slot = slot;
}

void emitsound(int n, const vec3 *position)
{
    if(nosound || soundvol <= 0) return;
    if(enginemillis == lastsoundmillis)
    {
        // Stops at INT_MAX so that a clock standing still cannot overflow the count.
        if(soundsatmillis < INT_MAX) soundsatmillis++;
    }
    else
    {
        soundsatmillis = 1;
        lastsoundmillis = enginemillis;
    }
    // Calls beyond the limit within one clock value are dropped silently; calls with an
    // unregistered number count as well.
    if(soundsatmillis > soundsperclock) return;
    if(!soundslots.inrange(n))
    {
        printconsole("unregistered sound: %d", n);
        return;
    }
    soundsample *slot = soundslots[n];
    if(!slot->sample)
    {
        fixedstring path;
        formatfixed(path, "packages/sounds/%s.wav", slot->name);
        nativepath(path);
        SDL_RWops *file = SDL_RWFromFile(path, "rb");
        // The 1 hands the file to the mixer to close. After a failure sample stays null, so the
        // next call tries the load again.
        if(file) slot->sample = Mix_LoadWAV_RW(file, 1);
        if(!slot->sample)
        {
            printconsole("failed to load sample: %s", path);
            return;
        }
    }
    int channel = Mix_PlayChannel(-1, slot->sample, 0);
    // No free channel: the sound is dropped rather than cutting off another.
    if(channel < 0) return;
    if(position) trackchannel(channel, *position, slot);
    setchannelmix(channel, position, slot->volume);
}

void emitnamedsound(const char *name, const vec3 *position, int volume)
{
    emitsound(findoraddsoundslot(name, volume), position);
}

void updateplayingsounds()
{
    if(nosound) return;
    for(int i = 0; i < mixchannels; i++)
    {
        channelstate &state = soundchannels[i];
        if(!state.inuse) continue;
        if(Mix_Playing(i)) setchannelmix(i, &state.position, state.slot->volume);
        else state.inuse = false;
    }
    // The exchange reads and clears the flag in one step, so one ending runs musicdone once, here
    // on the polling thread.
    if(musicfinished.exchange(false)) musicdone();
}

// Runs on the audio thread, where mixer calls and scripts do not belong, so it does no more than
// set the flag.
static void onmusicfinished()
{
    musicfinished.store(true);
}

void setmusicvolume(int volume)
{
    if(nosound || !currentmusic) return;
    Mix_VolumeMusic(clampint(volume, 0, 255) * MIX_MAX_VOLUME / 255);
}

void stopmusic()
{
    if(nosound) return;
    delete[] musicdonecmd;
    musicdonecmd = nullptr;
    if(currentmusic)
    {
        // halting calls the finished hook: unhook first, so a stopped piece
        // does not count as finished for the next one
        Mix_HookMusicFinished(nullptr);
        Mix_HaltMusic();
        Mix_FreeMusic(currentmusic);
        currentmusic = nullptr;
    }
    // An ending flagged but not yet polled would otherwise be taken for the end of the next piece.
    musicfinished.store(false);
}

void musicdone()
{
    if(currentmusic)
    {
        Mix_HookMusicFinished(nullptr);
        Mix_HaltMusic();
        Mix_FreeMusic(currentmusic);
        currentmusic = nullptr;
    }
    if(musicdonecmd)
    {
        char *command = musicdonecmd;
        // Detached before the run because the command may itself start music, and stopmusic would
        // then delete the text being run; a command set by that new piece also survives.
        musicdonecmd = nullptr;
        runscript(command);
        delete[] command;
    }
}

void playmusic(const char *name, const char *command)
{
    if(nosound) return;
    stopmusic();
    // The old piece has already stopped by now; at zero volume nothing new starts and the command
    // is discarded unrun.
    if(soundvol <= 0 || musicvol <= 0) return;
    bool oncewithcommand = command && *command;
    if(oncewithcommand) musicdonecmd = newstring(command);
    fixedstring path;
    copyfixed(path, "packages/");
    appendfixed(path, name);
    nativepath(path);
    currentmusic = Mix_LoadMUS(path);
    if(!currentmusic)
    {
        printconsole("could not play music: %s", path);
        delete[] musicdonecmd;
        musicdonecmd = nullptr;
        return;
    }
    musicfinished.store(false);
    Mix_HookMusicFinished(oncewithcommand ? onmusicfinished : nullptr);
    // With a command the piece plays once so that its end can trigger it; without one it loops
    // (-1) and needs no hook.
    Mix_PlayMusic(currentmusic, oncewithcommand ? 0 : -1);
    setmusicvolume(musicvol);
}

static void musicvolchanged()
{
    setmusicvolume(musicvol);
}

static void registersound(const char *name, const char *volume)
{
    // Volume text without leading digits reads as 0, which selects the default slot volume.
    findoraddsoundslot(name, decimalinteger(volume));
}
static void soundcommand(int *n) { emitsound(*n); }
static void musiccommand(const char *name, const char *command) { playmusic(name, command); }
COMMAND(registersound, "ss");
COMMANDNAMED("sound", soundcommand, "i");
COMMANDNAMED("music", musiccommand, "ss");
