#pragma once
#include <string>
#include <vector>

// The background music: a calm ambient loop (pads, a low drone, sparse bells and
// a reverb) synthesised here and encoded as MP3. The loop is rendered circularly,
// so its last sample runs straight into its first.
namespace Music {

constexpr int sampleRate = 44100;
constexpr float chordSeconds = 6.0f;
constexpr int chordCount = 8;

struct Stereo {
    std::vector<float> left, right;
};

Stereo synthesise();
std::string encodeMp3(const Stereo& audio);

}  // namespace Music
