// Sound effects on 32 mixing channels and one music stream, through
// SDL_mixer. Sounds are registered by name into numbered slots and played by
// number, optionally at a world position: those fade with distance from the
// listener (the local player) and pan with direction. Until openaudio
// succeeds the unit is silent and every operation returns at once.
#ifndef MORVELT_SOUND_H
#define MORVELT_SOUND_H

#include "tools.h"
#include "engine/world/world.h"

struct Mix_Chunk;

enum
{
    soundfrequency = 22050,      // samples per second of the audio device
    mixchannels = 32,            // mixing channels for effects
    soundsperclock = 5,          // effects started at most per engine clock value
    defaultslotvolume = 100      // volume of a slot registered with 0
};

struct soundsample
{
    char *name;          // owned (delete[])
    int volume;
    int index;           // its own slot number
    Mix_Chunk *sample;   // loaded on first play
};

// Script variables of the unit.
extern int soundvol;          // effects volume 0..255, 0 silences effects and refuses music
extern int musicvol;          // music volume 0..255
extern int soundbufferlen;    // samples per mixing buffer, read when the device opens
extern int stereo;            // stereo panning of positioned sounds

extern bool nosound;          // true until the device is open
extern growarray<soundsample *> soundslots;

// Volume (SDL_mixer's 0..128) and panning (0..255 each side) of a channel.
struct channelmix
{
    int volume;
    int left, right;
};

// The mix of a sound of the given slot volume, at a position (or none) as
// heard by the local player, with the current soundvol and stereo.
channelmix computechannelmix(const vec3 *position, int slotvolume);

// Opens the audio device: 22050 Hz, signed 16-bit, stereo, soundbufferlen
// samples per buffer, 32 channels. On failure prints one line and stays silent.
void openaudio();
// Stops the music, drops every slot and closes the device (at quit).
void shutdownaudio();

// The number of the slot with that name, or a new slot (volume 0 means 100).
int findoraddsoundslot(const char *name, int volume);
// Plays a slot, positioned or not; at most five calls per clock value pass.
void emitsound(int n, const vec3 *position = nullptr);
void emitnamedsound(const char *name, const vec3 *position, int volume);
// Sets a channel's volume and panning.
void setchannelmix(int channel, const vec3 *position, int slotvolume);
// Records a positioned sound's channel, so its mix follows the listener.
void trackchannel(int channel, const vec3 &position, soundsample *slot);
// Refreshes the mix of playing positioned sounds and runs the command of
// music that has finished. Main thread.
void updateplayingsounds();

// "music" name command: plays packages/<name>, endlessly without a command,
// once with one, running the command after it ends.
void playmusic(const char *name, const char *command);
void setmusicvolume(int volume);
void stopmusic();
// Frees finished music and runs its command.
void musicdone();

#endif
