#include "sound/FmodSoundManager.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

#include "sound/AlsaDiagnostics.h"

namespace {

const Uint16 outputFormat = AUDIO_S16SYS;
const int outputChannels = 2;
const int outputBufferFrames = 1024;

int mixerVolume(float volume) { return int(std::lround(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME)); }

}  // namespace

FmodSoundManager::FmodSoundManager() {
    initSoundEngine();
    initChannels();
    initSounds();
}

// ---- Start-up ----------------------------------------------------------------

void FmodSoundManager::initSoundEngine() {
    // SDL's audio brings its event layer, which would catch SIGINT and SIGTERM
    // and turn them into events nobody reads: the program would no longer stop.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    std::string reason;
    bool opened = false;
    {
        // Without a device ALSA prints its own diagnostics; the line below says it once.
        AlsaDiagnostics quiet;
        opened = openDeviceOutput(&reason);
    }
    if (opened) return;
    // Without a device the mix goes to SDL's silent driver, so sounds still
    // load, start and loop, and nothing is heard.
    std::cout << "FmodSoundManager::initSoundEngine(): no audio device (" << reason << "), running silently"
              << std::endl;
    silent = true;
    fmodERRCHECK(openSilentOutput());
}

// Opens the device SDL picks (SDL_AUDIODRIVER chooses another driver).
bool FmodSoundManager::openDeviceOutput(std::string* reason) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        *reason = SDL_GetError();
        SDL_ClearError();
        return false;
    }
    if (openMixer() != SOUND_OK) {
        *reason = Mix_GetError();
        SDL_ClearError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    return true;
}

SoundResult FmodSoundManager::openSilentOutput() {
    // The override beats an SDL_AUDIODRIVER that names a driver this machine lacks.
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    int status = SDL_InitSubSystem(SDL_INIT_AUDIO);
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    if (status != 0) return SOUND_ERR_INIT;
    SoundResult result = openMixer();
    if (result != SOUND_OK) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return result;
}

SoundResult FmodSoundManager::openMixer() {
    if (Mix_OpenAudio(outputRate, outputFormat, outputChannels, outputBufferFrames) != 0) return SOUND_ERR_OUTPUT;
    Mix_AllocateChannels(channelCount);
    outputOpen = true;
    return SOUND_OK;
}

void FmodSoundManager::initChannels() {
    std::fill(std::begin(channels), std::end(channels), -1);
    std::fill(std::begin(volumes), std::end(volumes), 1.0f);
}

void FmodSoundManager::initSounds() {
    Sound music;
    fmodERRCHECK(createSound(musicFile, true, &music));
    // Kept even when loading failed, so starting the music reports the failure again.
    sounds[SoundType::Music] = music;
}

SoundResult FmodSoundManager::createSound(const char* path, bool loop, Sound* sound) {
    sound->loop = loop;
    sound->chunk = Mix_LoadWAV(path);  // decodes the whole file into the output format
    if (sound->chunk) return SOUND_OK;
    // The decoder's reason alone does not say which file it refused.
    const std::string decoderReason = SDL_GetError();
    SDL_SetError("%s: %s", path, decoderReason.c_str());
    return SOUND_ERR_FILE_LOAD;
}

// ---- Playing -----------------------------------------------------------------

void FmodSoundManager::playSound(SoundType::value type) {
    auto found = sounds.find(type);
    if (found == sounds.end() || int(type) < 0 || int(type) >= SoundType::count) {
        std::cerr << "Sound type " << int(type) << ": not found" << std::endl;
        return;
    }
    fmodERRCHECK(startOnFreeChannel(found->second, volumes[type], &channels[type]));
}

SoundResult FmodSoundManager::startOnFreeChannel(const Sound& sound, float volume, int* channel) {
    if (!sound.chunk) {
        SDL_SetError("the sound was never loaded");
        return SOUND_ERR_INVALID_SOUND;
    }
    int freeChannel = Mix_GroupAvailable(-1);
    if (freeChannel < 0) {
        SDL_SetError("all %d channels are playing", Mix_AllocateChannels(-1));
        return SOUND_ERR_NO_CHANNEL;
    }
    // The volume is set before the channel starts, so no sample plays at another one.
    Mix_Volume(freeChannel, mixerVolume(volume));
    if (Mix_PlayChannel(freeChannel, sound.chunk, sound.loop ? -1 : 0) < 0) return SOUND_ERR_CHANNEL;
    *channel = freeChannel;
    return SOUND_OK;
}

void FmodSoundManager::adjustVolume(SoundType::value type, float volume) {
    if (int(type) < 0 || int(type) >= SoundType::count) return;
    volumes[type] = volume;
}

// ---- Errors and shutdown -------------------------------------------------------

void FmodSoundManager::fmodERRCHECK(SoundResult result) {
    if (result == SOUND_OK) return;
    std::cerr << "FMOD error! ( " << int(result) << " " << soundErrorString(result);
    const char* detail = SDL_GetError();
    if (detail && *detail) std::cerr << " (" << detail << ")";
    std::cerr << std::endl;
    SDL_ClearError();
}

FmodSoundManager::~FmodSoundManager() {
    if (outputOpen) Mix_HaltChannel(-1);
    for (auto& entry : sounds)
        if (entry.second.chunk) Mix_FreeChunk(entry.second.chunk);
    if (outputOpen) {
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}
