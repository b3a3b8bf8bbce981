// The sound layer on SDL_mixer. SDL's disk driver writes the mix to a file, so
// the tests hear exactly what a listener would.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_mixer.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sound/FmodSoundManager.h"
#include "support/TempWorkDir.h"

namespace fs = std::filesystem;

namespace {

using Samples = std::vector<std::int16_t>;  // interleaved stereo frames
// Sample frames per second of the output, so a frame count written as n * kRate means n seconds of
// sound.
constexpr int kRate = FmodSoundManager::outputRate;

// Sends the mix to `file` at about twenty times real time (1 ms per buffer of
// 1024 frames), so a minute of music takes a few seconds to capture.
void captureMixTo(const std::string& file) {
    // SDL reads these variables when the audio output starts, so this has to run before the
    // manager is constructed. The final 1 overwrites a value left from an earlier call, which lets
    // one test capture several runs.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
}

// Takes the samples by value, so they stay usable after recordUntil has destroyed the manager.
// alen counts bytes, hence the division.
Samples copyOf(const Mix_Chunk* chunk) {
    const auto* pcm = reinterpret_cast<const std::int16_t*>(chunk->abuf);
    return Samples(pcm, pcm + chunk->alen / sizeof(std::int16_t));
}

// Lets the output run until `file` holds `frames` frames, then closes it.
Samples recordUntil(std::unique_ptr<FmodSoundManager>& manager, const std::string& file, size_t frames) {
    // A stalled output ends the wait after two minutes. The capture may then be shorter than asked
    // for, so a caller that indexes into it must check its length first.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::error_code ignored;
    // One stereo frame of 16-bit samples is 4 bytes, so 1000 frames are reached at 4000 bytes.
    while (fs::file_size(file, ignored) < frames * 4 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    manager.reset();  // closes the output: the file is complete
    std::string bytes = readWholeFile(file);
    Samples samples(bytes.size() / sizeof(std::int16_t));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(std::int16_t));
    return samples;
}

// Halving the sample index gives the frame whichever channel sounds first: a first non-zero sample
// at index 7 is frame 3. An all-zero recording gives its frame count, one past the last frame.
size_t firstSoundingFrame(const Samples& samples) {
    for (size_t i = 0; i < samples.size(); ++i)
        if (samples[i] != 0) return i / 2;
    return samples.size() / 2;
}

// Root mean square over both channels. The divisor is the full requested length, so frames beyond
// the end of the recording count as silence and lower the result.
double rms(const Samples& samples, size_t firstFrame, size_t frames) {
    double sum = 0.0;
    for (size_t i = firstFrame * 2; i < (firstFrame + frames) * 2 && i < samples.size(); ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(frames * 2));
}

// The fixture creates no manager itself, because each test must first choose its audio driver
// through the environment.
class SoundTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The environment belongs to the whole process, so a driver chosen here would otherwise
        // carry over into the next test.
        for (const char* name : {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_DISKAUDIODELAY"}) unsetenv(name);
    }
    std::string mixFile(const char* name) const { return workDir.path() + "/" + name; }
    TempWorkDir workDir;
};

}  // namespace

TEST_F(SoundTest, TheMusicIsHeardAndLoopsWithoutAGap) {
    captureMixTo(mixFile("mix.raw"));
    auto manager = std::make_unique<FmodSoundManager>();
    ASSERT_FALSE(manager->silent);
    ASSERT_NE(manager->sounds[SoundType::Music].chunk, nullptr);
    // Copied now because recordUntil destroys the manager before the comparison needs the original
    // samples.
    const Samples music = copyOf(manager->sounds[SoundType::Music].chunk);
    const size_t loopFrames = music.size() / 2;
    ASSERT_GT(loopFrames, size_t(kRate) * 30);

    manager->playSound(SoundType::Music);
    // The output ran silently before the music started: a second of it is plenty.
    const Samples mix = recordUntil(manager, mixFile("mix.raw"), 2 * loopFrames + 30 * size_t(kRate));
    // The music may open with silent frames of its own, so its first sound is not its beginning.
    // If the music first sounds at frame 100 and the mix at frame 5100, playback began at frame
    // 5000.
    const size_t start = firstSoundingFrame(mix) - firstSoundingFrame(music);
    // Keeps the comparison below inside the recording: the last frame it reads is start + 2 *
    // loopFrames + kRate - 1.
    ASSERT_GE(mix.size() / 2, start + 2 * loopFrames + kRate) << "the capture is too short";

    EXPECT_GT(rms(mix, start, loopFrames), 1000.0) << "the music is silent";
    // Two passes and a second of the third, sample for sample: the loop has no gap.
    size_t mismatches = 0;
    // The modulo wraps back to the first music frame after each pass. Exact equality also requires
    // the music to arrive at full volume, since any scaling would alter samples.
    for (size_t frame = 0; frame < 2 * loopFrames + kRate; ++frame)
        for (size_t c = 0; c < 2; ++c)
            if (mix[(start + frame) * 2 + c] != music[(frame % loopFrames) * 2 + c]) ++mismatches;
    EXPECT_EQ(mismatches, 0u);
}

TEST_F(SoundTest, AVolumeSetBeforeStartingHalvesTheMusic) {
    const size_t span = 5 * size_t(kRate);
    struct Run {
        const char* file;
        float volume;
        double rms;
    } runs[] = {{"full.raw", 1.0f, 0}, {"half.raw", 0.5f, 0}};
    // Each run needs its own file and its own manager, as recordUntil closes the output to
    // complete the capture.
    for (Run& run : runs) {
        captureMixTo(mixFile(run.file));
        auto manager = std::make_unique<FmodSoundManager>();
        // The volume has to be set before playSound, because a start takes the volume in force at
        // that moment.
        manager->adjustVolume(SoundType::Music, run.volume);
        manager->playSound(SoundType::Music);
        const Samples mix = recordUntil(manager, mixFile(run.file), 30 * size_t(kRate));
        run.rms = rms(mix, firstSoundingFrame(mix), span);
    }
    ASSERT_GT(runs[0].rms, 1000.0);
    // The tolerance is five per cent of the expected ratio, so values from 0.475 to 0.525 pass.
    EXPECT_NEAR(runs[1].rms / runs[0].rms, 0.5, 0.5 * 0.05);
}

TEST_F(SoundTest, AVolumeChangeWaitsForTheNextStartAndEachStartTakesANewChannel) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    FmodSoundManager manager;
    manager.playSound(SoundType::Music);
    // The channels entry holds only the latest start, so the first channel number is saved before
    // the second start replaces it.
    const int first = manager.channels[SoundType::Music];
    ASSERT_GE(first, 0);
    manager.adjustVolume(SoundType::Music, 0.5f);
    // A volume of -1 makes Mix_Volume report the channel's current volume without changing it.
    EXPECT_EQ(Mix_Volume(first, -1), MIX_MAX_VOLUME) << "the playing music keeps its volume";
    manager.playSound(SoundType::Music);
    const int second = manager.channels[SoundType::Music];
    EXPECT_NE(second, first);
    EXPECT_EQ(Mix_Volume(second, -1), MIX_MAX_VOLUME / 2);
    EXPECT_TRUE(Mix_Playing(first)) << "the earlier start keeps playing";
}

TEST_F(SoundTest, TypesWithoutASoundAreNotFound) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    FmodSoundManager manager;
    for (SoundType::value type : {SoundType::Effect0, SoundType::Effect2, SoundType::Effect4}) {
        testing::internal::CaptureStderr();
        manager.playSound(type);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Sound type " + std::to_string(int(type)) + ": not found\n");
        EXPECT_EQ(manager.channels[type], -1);
    }
}

TEST(SoundWithoutMusic, AMissingFileIsReportedOnLoadAndOnStartAndTheProgramGoesOn) {
    // A working directory with no ../data beside it.
    std::string root = (fs::temp_directory_path() / "pyrelle-nomusic-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so root holds the real directory name from here
    // on.
    ASSERT_NE(mkdtemp(root.data()), nullptr);
    fs::create_directory(root + "/work");
    const fs::path previous = fs::current_path();
    fs::current_path(root + "/work");
    setenv("SDL_AUDIODRIVER", "dummy", 1);

    testing::internal::CaptureStderr();
    {
        FmodSoundManager manager;
        EXPECT_TRUE(manager.outputOpen);
        // The entry exists even though loading failed, which is why the start below reports an
        // invalid sound rather than "not found".
        EXPECT_EQ(manager.sounds.count(SoundType::Music), 1u);
        manager.playSound(SoundType::Music);
        EXPECT_EQ(manager.channels[SoundType::Music], -1);
    }
    const std::string errors = testing::internal::GetCapturedStderr();
    unsetenv("SDL_AUDIODRIVER");
    // The process leaves the temporary directory before it is deleted, so later tests do not run
    // in a directory that is gone.
    fs::current_path(previous);
    fs::remove_all(root);

    // rfind with position 0 can match only at the very beginning, so this is a starts-with check.
    // The load error must come first and the start error on a later line.
    EXPECT_EQ(errors.rfind("FMOD error! ( 3 The sound file could not be loaded. (", 0), 0u) << errors;
    EXPECT_NE(errors.find("\nFMOD error! ( 4 An invalid sound was given. ("), std::string::npos) << errors;
    size_t lines = 0;
    for (char c : errors) lines += c == '\n';
    // One line for the failed load and one for the failed start; anything further printed while
    // the manager lives or is destroyed fails here.
    EXPECT_EQ(lines, 2u) << errors;
}

TEST_F(SoundTest, WithoutAnAudioDeviceTheMixIsSilentAndEverythingStillWorks) {
    setenv("SDL_AUDIODRIVER", "no-such-audio-device", 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        FmodSoundManager manager;
        EXPECT_TRUE(manager.silent);
        EXPECT_TRUE(manager.outputOpen);
        EXPECT_NE(manager.sounds[SoundType::Music].chunk, nullptr);
        manager.playSound(SoundType::Music);
        // A real channel number shows that the silent output still plays sounds instead of
        // refusing them.
        EXPECT_GE(manager.channels[SoundType::Music], 0);
    }
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(errors, "");
    EXPECT_NE(output.find("FmodSoundManager::initSoundEngine(): no audio device ("), std::string::npos) << output;

    // The silent driver is chosen for that start-up only: the next one asks SDL again.
    captureMixTo(mixFile("after.raw"));
    FmodSoundManager next;
    EXPECT_FALSE(next.silent);
}

TEST_F(SoundTest, WhenAlsaFindsNoDeviceOnlyOurOwnLineIsPrinted) {
    // A card no machine has: ALSA fails to open its default device, as on a machine without sound.
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    setenv("ALSA_CARD", "pyrelle-no-such-card", 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    bool silent = false;
    {
        FmodSoundManager manager;
        silent = manager.silent;
    }
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::string output = testing::internal::GetCapturedStdout();
    // The fixture's TearDown clears only the SDL variables, so this one is removed here.
    unsetenv("ALSA_CARD");
    EXPECT_TRUE(silent);
    EXPECT_EQ(errors, "") << "ALSA's own diagnostics reach the console";
    const std::string line = "FmodSoundManager::initSoundEngine(): no audio device (";
    ASSERT_EQ(output.rfind(line, 0), 0u) << output;
    // Searching from index 1 skips the match already found at 0, so any hit would be a second copy
    // of the message.
    EXPECT_EQ(output.find(line, 1), std::string::npos) << "said once: " << output;
    // The expected ending is 17 characters long, newline included. The assertion on the opening
    // text already guarantees that the output is longer than that, so the subtraction cannot wrap.
    EXPECT_EQ(output.substr(output.size() - 17), "running silently\n") << output;
}

TEST(SoundErrors, EachFailureIsOneLineWithTheCodeItsTextAndSdlsReason) {
    struct Case {
        SoundResult result;
        const char* reason;
        const char* line;
    };
    const Case cases[] = {
        {SOUND_OK, "ignored", ""},
        {SOUND_ERR_FILE_LOAD, "Couldn't open x.mp3",
         "FMOD error! ( 3 The sound file could not be loaded. (Couldn't open x.mp3)\n"},
        {SOUND_ERR_NO_CHANNEL, "", "FMOD error! ( 5 No free channel to play the sound on.\n"},
        {SoundResult(42), "", "FMOD error! ( 42 Unknown error.\n"},
    };
    for (const Case& c : cases) {
        // SDL keeps its last error text, so it is cleared to stop one case's reason from appearing
        // in the next. With no reason set, the expected line has no parentheses.
        SDL_ClearError();
        if (*c.reason) SDL_SetError("%s", c.reason);
        testing::internal::CaptureStderr();
        FmodSoundManager::fmodERRCHECK(c.result);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    }
    SDL_ClearError();
}

TEST_F(SoundTest, StartingTheSoundLeavesInterruptAndTerminateToTheProgram) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    FmodSoundManager manager;
    ASSERT_TRUE(manager.outputOpen);
    for (int signal : {SIGINT, SIGTERM}) {
        struct sigaction action {};
        // With a null new action, sigaction only reads the current handler and leaves it in place.
        // SDL can install its own handlers for these two signals during initialisation, which
        // would turn them into quit events.
        sigaction(signal, nullptr, &action);
        EXPECT_EQ(action.sa_handler, SIG_DFL) << "signal " << signal << " would no longer stop the program";
    }
}
