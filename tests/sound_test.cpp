// Sound through the real SDL_mixer on SDL's dummy audio driver: slots,
// distance and panning figures, the per-clock limit, music and its
// finished command, and a device that fails to open.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_mixer.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "command.h"
#include "console.h"
#include "engine/main/scanner.h"
#include "engine/sound/sound.h"
#include "engine/world/world.h"

namespace
{

// A 16-bit stereo PCM WAV file of silence:
//   "RIFF" size "WAVE", "fmt " 16: format 1, channels, rate, byte rate,
//   block align, bits; "data" size, samples.
void writewav(const char *path, int milliseconds)
{
    // A frame is two 16-bit samples, hence 4 bytes. The product is formed before the division and
    // has to fit in 32 bits.
    uint32_t frames = uint32_t(soundfrequency) * uint32_t(milliseconds) / 1000;
    uint32_t databytes = frames * 4;
    FILE *file = fopen(path, "wb");
    ASSERT_NE(file, nullptr) << path;
    // Writes the low byte first whatever the host's byte order, as RIFF requires.
    auto put32 = [&](uint32_t v) { unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; fwrite(b, 1, 4, file); };
    auto put16 = [&](uint16_t v) { unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)}; fwrite(b, 1, 2, file); };
    fwrite("RIFF", 1, 4, file);
    // The size counts what follows this field: 4 bytes of "WAVE", 24 of the format chunk, 8 of the
    // data header, then the samples.
    put32(36 + databytes);
    fwrite("WAVEfmt ", 1, 8, file);
    put32(16);
    put16(1);
    put16(2);
    put32(soundfrequency);
    put32(soundfrequency * 4);
    put16(4);
    put16(16);
    fwrite("data", 1, 4, file);
    put32(databytes);
    for(uint32_t i = 0; i < databytes; i++) fputc(0, file);
    fclose(file);
}

// The newest console line is at index 0. An empty console gives "" so that the string comparisons
// never receive a null pointer.
const char *latest() { return consolelines().empty() ? "" : consolelines()[0].text; }

physbody listener;

// Gives each test a scratch folder as its working directory, so that the relative packages paths
// find the generated files, and a freshly opened device with known volumes.
class SoundTest : public ::testing::Test
{
protected:
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char folder[64] = "/tmp/morvelt-soundXXXXXX";
    char previous[4096] = "";

    void SetUp() override
    {
        ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
        ASSERT_NE(mkdtemp(folder), nullptr);
        ASSERT_EQ(chdir(folder), 0);
        ASSERT_EQ(mkdir("packages", 0700), 0);
        ASSERT_EQ(mkdir("packages/sounds", 0700), 0);
        writewav("packages/sounds/long.wav", 2000);
        // long enough to be still playing when a loaded machine checks right after the start
        writewav("packages/short.wav", 600);
        writewav("packages/loop.wav", 300);
        if(!getenv("SDL_AUDIODRIVER")) setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
        listener = physbody();
        localplayer = &listener;
        soundvol = 255;
        musicvol = 128;
        stereo = 1;
        // the limit remembers the last clock value: every test starts on a new one
        static int clockbase = 0;
        clockbase += 1000;
        enginemillis = clockbase;
        openaudio();
        ASSERT_FALSE(nosound) << latest();
    }

    void TearDown() override
    {
        // The device is closed before SDL's audio goes away, and the working directory is restored
        // before the folder is deleted.
        shutdownaudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        localplayer = nullptr;
        ASSERT_EQ(chdir(previous), 0);
        std::string command = std::string("rm -rf ") + folder;
        ASSERT_EQ(system(command.c_str()), 0);
    }

    // Runs the upkeep until the condition holds or the time is up.
    template <class Condition>
    bool waitfor(Condition condition, int milliseconds)
    {
        // The condition is tested after each round of upkeep, because a music command runs from
        // that upkeep and not at the moment the piece ends.
        for(int waited = 0; waited < milliseconds; waited += 10)
        {
            updateplayingsounds();
            if(condition()) return true;
            SDL_Delay(10);
        }
        return false;
    }
};

TEST_F(SoundTest, RegisteringKeepsTheFirstVolumeAndLoadsNothing)
{
    // A volume of 0 stands for the default. The result is the slot's index, and a known name gives
    // its old index without touching the volume.
    EXPECT_EQ(findoraddsoundslot("jump", 0), 0);
    EXPECT_EQ(findoraddsoundslot("pain", 70), 1);
    EXPECT_EQ(findoraddsoundslot("jump", 50), 0);
    runscript("registersound jump 90; registersound empty \"\"; registersound zero 0");
    ASSERT_EQ(soundslots.length(), 4);
    EXPECT_EQ(soundslots[0]->volume, defaultslotvolume);
    EXPECT_EQ(soundslots[1]->volume, 70);
    EXPECT_EQ(soundslots[2]->volume, defaultslotvolume);
    EXPECT_EQ(soundslots[3]->volume, defaultslotvolume);
    // Samples are loaded when first played, so registering a name without a file reports nothing.
    for(soundsample *slot : soundslots) EXPECT_EQ(slot->sample, nullptr);
    EXPECT_STREQ(soundslots[2]->name, "empty");
}

TEST_F(SoundTest, DistanceAndPanningFigures)
{
    vec3 here = {0, 0, 0}, right = {100, 0, 0}, left = {-100, 0, 0}, far = {0, 340, 0}, near = {0, 339, 0};
    vec3 huge = {1e30f, 0, 0}, broken = {NAN, 0, 0}, above = {0, 0, 50};
    // the arc tangent and sine in double precision: in single precision these pan one step off
    vec3 front = {184, 194, 0}, behind = {-108, -46, 0}, side = {174, 110, 0};
    // The volume loses three quarters of the distance: 100 away leaves 255 - 75 = 180, and 180 *
    // 255 * 128 / 65025 is 90. Left and right add up to 255 in every row, with 128 and 127 as the
    // middle.
    struct { const vec3 *at; float yaw; int stereoon, slotvolume; channelmix mix; } cases[] = {
        {nullptr, 0, 1, 255, {128, 128, 127}},
        {nullptr, 0, 1, 100, {50, 128, 127}},
        {&here, 0, 1, 255, {128, 128, 127}},
        {&above, 0, 1, 255, {109, 128, 127}},        // straight above: no panning
        {&right, 0, 1, 255, {90, 0, 255}},
        {&left, 0, 1, 255, {90, 255, 0}},
        {&right, 90, 1, 255, {90, 128, 127}},        // turned to face it
        {&right, 0, 0, 255, {90, 128, 127}},         // stereo off
        {&far, 0, 1, 255, {0, 128, 127}},
        {&near, 0, 1, 255, {0, 128, 127}},           // 255 - 254 = 1, times 255 * 128 / 65025 is 0
        {&huge, 0, 1, 255, {0, 0, 255}},
        {&broken, 0, 1, 255, {0, 128, 127}},
        {nullptr, 0, 1, INT_MAX, {128, 128, 127}},   // script-given slot volumes stay in range
        {nullptr, 0, 1, INT_MIN, {0, 128, 127}},
        {&right, 0, 1, -1000000, {0, 0, 255}},
        {&front, 0, 1, 255, {27, 40, 215}},
        {&behind, 7, 1, 255, {83, 250, 5}},
        {&side, 105, 1, 255, {50, 89, 166}},
    };
    for(auto &c : cases)
    {
        listener.yaw = c.yaw;
        stereo = c.stereoon;
        channelmix mix = computechannelmix(c.at, c.slotvolume);
        // Works because c is a reference into the table; a copy would have an address of its own.
        int index = int(&c - cases);
        EXPECT_EQ(mix.volume, c.mix.volume) << "case " << index;
        EXPECT_EQ(mix.left, c.mix.left) << "case " << index;
        EXPECT_EQ(mix.right, c.mix.right) << "case " << index;
    }
    soundvol = 0;
    EXPECT_EQ(computechannelmix(nullptr, 255).volume, 0);
}

TEST_F(SoundTest, APlayingPositionedSoundGetsItsMixAndFollowsTheListener)
{
    int n = findoraddsoundslot("long", 255);
    vec3 at = {100, 0, 0};
    emitsound(n, &at);
    ASSERT_EQ(Mix_Playing(-1), 1);
    int channel = -1;
    // The mixer picks the channel, so it is searched for; the check above makes it the only one
    // playing.
    for(int i = 0; i < mixchannels; i++) if(Mix_Playing(i)) channel = i;
    ASSERT_GE(channel, 0);
    EXPECT_EQ(Mix_Volume(channel, -1), 90);
    // With the listener moved onto the source, the next update raises the volume from 90 to the
    // full 128.
    listener.position = at;
    updateplayingsounds();
    EXPECT_EQ(Mix_Volume(channel, -1), 128);
}

TEST_F(SoundTest, AtMostFiveStartsPerClockValue)
{
    int n = findoraddsoundslot("long", 0);
    // The sixth start falls on the same clock value and is dropped. The two-second sample keeps
    // all earlier starts playing while they are counted.
    for(int i = 0; i < 6; i++) emitsound(n);
    EXPECT_EQ(Mix_Playing(-1), soundsperclock);
    enginemillis++;
    emitsound(999);     // counts towards the limit too
    EXPECT_STREQ(latest(), "unregistered sound: 999");
    // The unregistered sound used one of the five starts, so only four of these play, 9 in all.
    for(int i = 0; i < 5; i++) emitsound(n);
    EXPECT_EQ(Mix_Playing(-1), soundsperclock + 4);
    enginemillis++;
    runscript("sound 0");
    EXPECT_EQ(Mix_Playing(-1), soundsperclock + 5);
}

TEST_F(SoundTest, AMissingSampleIsReportedAtEveryAttempt)
{
    int n = findoraddsoundslot("missing", 0);
    for(int i = 0; i < 2; i++)
    {
        enginemillis++;
        // Puts another line on top of the console; otherwise the second check could pass on the
        // first attempt's message.
        printconsole("attempt %d", i);
        emitsound(n);
        EXPECT_STREQ(latest(), "failed to load sample: packages/sounds/missing.wav");
    }
    EXPECT_EQ(soundslots[n]->sample, nullptr);
}

TEST_F(SoundTest, NothingPlaysWithSoundvolZero)
{
    soundvol = 0;
    emitsound(findoraddsoundslot("long", 0));
    EXPECT_EQ(Mix_Playing(-1), 0);
    runscript("music short.wav [alias musicended yes]");
    EXPECT_EQ(Mix_PlayingMusic(), 0);
}

TEST_F(SoundTest, MusicFinishesAndRunsItsCommand)
{
    setalias("musicended", newstring(""));
    runscript("music short.wav [alias musicended yes]");
    EXPECT_EQ(Mix_PlayingMusic(), 1);
    // musicvol goes up to 255 and the mixer's volume up to 128, so 128 becomes 64.
    EXPECT_EQ(Mix_VolumeMusic(-1), 128 * 128 / 255);
    EXPECT_TRUE(waitfor([] { return !strcmp(aliasvalue("musicended"), "yes"); }, 5000));
    EXPECT_EQ(Mix_PlayingMusic(), 0);
}

TEST_F(SoundTest, NewMusicDropsThePendingCommand)
{
    setalias("musicended", newstring(""));
    runscript("music short.wav [alias musicended first]");
    runscript("music loop.wav");     // loops: never finishes
    // The condition never holds, so this just runs the upkeep for 600 ms, the length of the
    // replaced piece, giving its command time to show up wrongly.
    waitfor([] { return false; }, 600);
    EXPECT_STREQ(aliasvalue("musicended"), "");
    EXPECT_EQ(Mix_PlayingMusic(), 1);
    // a piece stopped for the next one does not count as finished for it
    runscript("music short.wav [alias musicended second]");
    runscript("music short.wav [alias musicended third]");
    EXPECT_TRUE(waitfor([] { return aliasvalue("musicended")[0] != '\0'; }, 5000));
    EXPECT_STREQ(aliasvalue("musicended"), "third");
    // The third piece has finished by now, and a change of volume must not start it again.
    runscript("musicvol 20");
    EXPECT_EQ(Mix_PlayingMusic(), 0);
}

TEST_F(SoundTest, MusicvolZeroStopsAndStartsNothing)
{
    runscript("music loop.wav");
    EXPECT_EQ(Mix_PlayingMusic(), 1);
    runscript("musicvol 64");
    EXPECT_EQ(Mix_VolumeMusic(-1), 64 * 128 / 255);
    // Assigned directly instead of by script, so it is the following music command that has to
    // stop the loop.
    musicvol = 0;
    runscript("music loop.wav");
    EXPECT_EQ(Mix_PlayingMusic(), 0);
    musicvol = 128;
    runscript("music nosuch.ogg");
    EXPECT_STREQ(latest(), "could not play music: packages/nosuch.ogg");
}

TEST_F(SoundTest, ADeviceThatFailsLeavesTheGameSilent)
{
    shutdownaudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    const char *driver = getenv("SDL_AUDIODRIVER");
    // Copied because setenv may invalidate the pointer getenv returned.
    std::string saved = driver ? driver : "";
    setenv("SDL_AUDIODRIVER", "nosuchdriver", 1);
    openaudio();
    EXPECT_TRUE(nosound);
    // rfind from position 0 only matches a prefix; the rest of the message is the library's own
    // text.
    EXPECT_EQ(std::string(latest()).rfind("sound init failed (SDL_mixer): ", 0), 0u) << latest();
    // everything else goes on without sound
    emitsound(findoraddsoundslot("long", 0));
    runscript("music short.wav x");
    updateplayingsounds();
    stopmusic();
    // SetUp keeps a driver that is already set, so leaving the bad name here would make the later
    // tests fail.
    setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
}

}
