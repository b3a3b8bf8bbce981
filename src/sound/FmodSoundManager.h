#pragma once
#include <map>
#include <string>

#include "sound/SoundResult.h"
#include "sound/SoundType.h"

struct Mix_Chunk;

// The program's audio, on SDL_mixer. At start-up it opens an output (a silent
// one when the machine has no audio device, so the program runs on) and loads
// the background music; sounds are then started by type, each type with one
// channel slot and one volume. Failures are reported and ignored: a sound that
// failed to load or to start is simply not heard.
class FmodSoundManager {
public:
    static constexpr const char* musicFile = "../data/sounds/Ondravelle.mp3";
    static constexpr int outputRate = 44100;
    static constexpr int channelCount = 100;

    // A loaded sound and whether it repeats without end once started.
    struct Sound {
        Mix_Chunk* chunk = nullptr;
        bool loop = false;
    };

    FmodSoundManager();
    ~FmodSoundManager();
    FmodSoundManager(const FmodSoundManager&) = delete;
    FmodSoundManager& operator=(const FmodSoundManager&) = delete;

    void initSoundEngine();
    void initSounds();
    void initChannels();

    // Starts the type's sound on a free channel at the type's volume; a sound
    // started earlier keeps playing on its own channel.
    void playSound(SoundType::value type);
    // Takes effect at the next playSound of the type, not on a sound already playing.
    void adjustVolume(SoundType::value type, float volume);

    // Writes "FMOD error! ( code text" to the error stream for any failure.
    static void fmodERRCHECK(SoundResult result);

    bool outputOpen = false;  // an output, real or silent, is open
    bool silent = false;      // no audio device: the mix is discarded
    std::map<SoundType::value, Sound> sounds;
    int channels[SoundType::count];  // mixer channel each type was last started on; -1 for none
    float volumes[SoundType::count];

private:
    bool openDeviceOutput(std::string* reason);
    SoundResult openSilentOutput();
    SoundResult openMixer();
    SoundResult createSound(const char* path, bool loop, Sound* sound);
    SoundResult startOnFreeChannel(const Sound& sound, float volume, int* channel);
};
