// The music is an MP3 loop of 30 to 90 seconds, 44.1 kHz stereo, that the sound
// library decodes and that wraps round without a jump.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_mixer.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "ContentFiles.h"

using namespace content;

namespace {

const char* const musicFile = "sounds/Ondravelle.mp3";

struct FrameScan {
    int frames = 0;
    bool allLayer3At44100 = true;
    bool anyMono = false;
    bool chainsToEnd = false;
    bool hasInfoTag = false;
    int encoderDelay = 0, padding = 0;
};

// Walks the MPEG-1 Layer III frame headers from the start of the file to its end.
FrameScan scanFrames(const std::string& bytes) {
    static const int bitrates[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    FrameScan scan;
    std::size_t at = 0;
    while (at + 4 <= bytes.size()) {
        const auto* h = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) break;
        int version = (h[1] >> 3) & 3, layer = (h[1] >> 1) & 3;
        int bitrate = bitrates[h[2] >> 4], rateIndex = (h[2] >> 2) & 3, paddingBit = (h[2] >> 1) & 1;
        int mode = h[3] >> 6;
        if (version != 3 || layer != 1 || rateIndex != 0 || bitrate == 0) {
            scan.allLayer3At44100 = false;
            break;
        }
        if (mode == 3) scan.anyMono = true;
        if (scan.frames == 0) {
            // The Info tag sits after the side information (32 bytes for stereo).
            std::size_t tag = at + 4 + 32;
            std::string id = bytes.substr(tag, 4);
            if (id == "Info" || id == "Xing") {
                scan.hasInfoTag = true;
                const auto* d = reinterpret_cast<const unsigned char*>(bytes.data() + tag + 141);
                scan.encoderDelay = (d[0] << 4) | (d[1] >> 4);
                scan.padding = ((d[1] & 0x0F) << 8) | d[2];
            }
        }
        at += std::size_t(144 * bitrate * 1000 / 44100 + paddingBit);
        ++scan.frames;
    }
    scan.chainsToEnd = at == bytes.size();
    return scan;
}

}  // namespace

TEST(GeneratedMusic, IsAStereoMp3LoopOfThirtyToNinetySeconds) {
    FrameScan scan = scanFrames(readFile(dataPath(musicFile)));
    EXPECT_TRUE(scan.allLayer3At44100);
    EXPECT_TRUE(scan.chainsToEnd) << "frames do not chain to the end of the file";
    EXPECT_FALSE(scan.anyMono);
    ASSERT_TRUE(scan.hasInfoTag) << "no gapless information for looping";
    // The first frame holds the tag; the others hold delay + music + padding.
    double samples = double(scan.frames - 1) * 1152.0 - scan.encoderDelay - scan.padding;
    double seconds = samples / 44100.0;
    EXPECT_GE(seconds, 30.0);
    EXPECT_LE(seconds, 90.0);
}

TEST(GeneratedMusic, DecodesWithTheSoundLibraryAndLoopsWithoutAJump) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    ASSERT_EQ(Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 4096), 0) << Mix_GetError();
    Mix_Chunk* chunk = Mix_LoadWAV(dataPath(musicFile).c_str());
    ASSERT_NE(chunk, nullptr) << Mix_GetError();
    const auto* pcm = reinterpret_cast<const std::int16_t*>(chunk->abuf);
    std::size_t frames = chunk->alen / 4;
    double seconds = double(frames) / 44100.0;
    EXPECT_GE(seconds, 30.0);
    EXPECT_LE(seconds, 90.0);

    // Not silent, and the last frame runs into the first as smoothly as frames
    // run into each other elsewhere (a click would be a jump far above that).
    double rms = 0.0, step = 0.0;
    for (std::size_t i = 1; i < frames; ++i) {
        for (int c = 0; c < 2; ++c) {
            double a = pcm[2 * i + c], b = pcm[2 * (i - 1) + c];
            rms += a * a;
            step += std::fabs(a - b);
        }
    }
    rms = std::sqrt(rms / double(2 * frames));
    double meanStep = step / double(2 * (frames - 1));
    EXPECT_GT(rms, 1000.0);
    // The decoder drops the encoder's delay and padding: sound right up to both ends,
    // so the loop does not wrap through a stretch of silence.
    auto edgeRms = [&](std::size_t first) {
        double sum = 0.0;
        for (std::size_t i = first; i < first + 441; ++i) sum += double(pcm[2 * i]) * pcm[2 * i];
        return std::sqrt(sum / 441.0);
    };
    EXPECT_GT(edgeRms(0), 100.0);
    EXPECT_GT(edgeRms(frames - 441), 100.0);
    for (int c = 0; c < 2; ++c) {
        double wrap = std::fabs(double(pcm[c]) - double(pcm[2 * (frames - 1) + c]));
        EXPECT_LT(wrap, 6.0 * meanStep + 50.0) << "channel " << c;
    }
    Mix_FreeChunk(chunk);
    Mix_CloseAudio();
    SDL_Quit();
}
