/*
 * A stereo loop is built by adding notes into circular buffers, then turned into MP3 bytes. The
 * chord table drives pads, drone and bells; the pads are filtered in a buffer of their own before
 * joining the rest, after which reverb and level adjustment work on the whole mix. Each stage that
 * carries a tail or filter state wraps it round the loop, so the end leads into the start.
 * Encoding is a separate step that takes the finished samples and throws if LAME reports a
 * failure.
 */
#include "Music.h"

#include <lame/lame.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "Noise.h"

namespace Music {
namespace {

constexpr double twoPi = 6.283185307179586476925;

// 44100 samples x 6 s x 8 chords gives 2,116,800 samples per channel.
std::size_t loopLength() { return std::size_t(double(sampleRate) * double(chordSeconds) * chordCount); }

// Note 69 is 440 Hz and every 12 notes double the frequency, so note 57 is 220 Hz.
double noteFrequency(int midiNote) { return 440.0 * std::pow(2.0, (midiNote - 69) / 12.0); }

// ---- The piece: eight chords in D major, six seconds each ----

struct Chord {
    // Both fields hold MIDI note numbers. The pad notes sound as written, but addBassNote plays
    // the bass an octave higher.
    int bass;
    std::array<int, 5> pad;
};

const Chord progression[chordCount] = {
    {38, {50, 57, 64, 66, 69}},  // Dadd9
    {35, {50, 57, 59, 62, 66}},  // Bm7
    {31, {50, 55, 59, 62, 66}},  // Gmaj7
    {33, {52, 57, 62, 64, 69}},  // Asus4
    {30, {49, 54, 57, 61, 64}},  // F#m7
    {28, {47, 52, 55, 62, 66}},  // Em9
    {31, {50, 55, 57, 59, 64}},  // G6/9
    {33, {52, 55, 57, 62, 64}},  // A7sus4, leading back to the first chord
};

// Everything is mixed into circular buffers: what runs past the end wraps to the start.
struct LoopBuffer {
    std::vector<float> left, right;
    explicit LoopBuffer(std::size_t n) : left(n, 0.0f), right(n, 0.0f) {}
    void add(std::size_t i, float l, float r) {
        // A pad of the last chord starts at 42 s and lasts 9.2 s, so its final 3.2 s are added to
        // the opening of the loop.
        std::size_t j = i % left.size();
        left[j] += l;
        right[j] += r;
    }
};

// Slow attack and release, both raised-cosine shaped.
float envelope(double t, double attack, double hold, double release) {
    // Here hold is the time at which the release starts, counted from the note's beginning, not a
    // length after the attack. With 2.2, 6 and 3.2 a pad is full from 2.2 s to 6 s and silent from
    // 9.2 s, fading out while the next chord swells.
    if (t < 0.0) return 0.0f;
    if (t < attack) return float(0.5 - 0.5 * std::cos(std::acos(-1.0) * t / attack));
    if (t < hold) return 1.0f;
    if (t < hold + release) return float(0.5 + 0.5 * std::cos(std::acos(-1.0) * (t - hold) / release));
    return 0.0f;
}

// ---- Pad: a soft, band-limited saw from a wavetable, three detuned voices ----

class Wavetable {
public:
    // The extra last entry repeats the start of the cycle, so interpolation in at() can read i + 1
    // from the final step without wrapping.
    Wavetable() : table(size + 1) {
        for (int i = 0; i <= size; ++i) {
            double phase = twoPi * double(i) / size, sum = 0.0;
            // Stopping at 14 harmonics prevents aliasing: the highest pad note, 69, reaches 440 x
            // 14 = 6160 Hz, well below half the sample rate. The exponential softens the saw's
            // usual 1/k fall-off.
            for (int k = 1; k <= 14; ++k) sum += std::sin(phase * k) / k * std::exp(-k / 4.0);
            table[std::size_t(i)] = float(sum * 0.8);
        }
    }
    float at(double phase) const {  // phase in cycles
        // Dropping the whole cycles lets callers keep increasing the phase without ever resetting
        // it.
        double position = (phase - std::floor(phase)) * size;
        int i = int(position);
        float f = float(position - i);
        return table[std::size_t(i)] + (table[std::size_t(i) + 1] - table[std::size_t(i)]) * f;
    }

private:
    static constexpr int size = 4096;
    std::vector<float> table;
};

void addPadNote(LoopBuffer& mix, const Wavetable& wave, std::size_t start, int note, std::uint32_t seed) {
    const double attack = 2.2, hold = chordSeconds, release = 3.2;
    const std::size_t length = std::size_t((hold + release) * sampleRate);
    const double base = noteFrequency(note);
    const double cents[3] = {-7.0, 0.0, 7.0};
    // Separate starting phases keep the three voices from beginning in step.
    double phase[3] = {Noise::random01(seed, 1), Noise::random01(seed, 2), Noise::random01(seed, 3)};
    const double vibratoRate = 0.17 + 0.1 * Noise::random01(seed, 4);
    const float level = note < 52 ? 0.05f : 0.042f;
    for (std::size_t i = 0; i < length; ++i) {
        double t = double(i) / sampleRate;
        double vibrato = 1.0 + 0.0015 * std::sin(twoPi * vibratoRate * t);
        float voices[3];
        for (int v = 0; v < 3; ++v) {
            // Phase is accumulated rather than computed from t because the vibrato keeps changing
            // the frequency. A detune of 7 cents is a ratio of about 1.004, enough for a slow
            // beating between voices.
            phase[v] += base * std::pow(2.0, cents[v] / 1200.0) * vibrato / sampleRate;
            voices[v] = wave.at(phase[v]);
        }
        float e = envelope(t, attack, hold, release) * level;
        // The flat voice goes left, the sharp one right and the centre one to both, which gives
        // the pad its width.
        mix.add(start + i, e * (voices[0] + 0.7f * voices[1]), e * (voices[2] + 0.7f * voices[1]));
    }
}

// ---- Drone: the chord's root with a little second harmonic ----

void addBassNote(LoopBuffer& mix, std::size_t start, int note) {
    const double attack = 1.2, hold = chordSeconds, release = 2.5;
    const std::size_t length = std::size_t((hold + release) * sampleRate);
    // A bass of 38 is played as note 50, about 147 Hz.
    const double f = noteFrequency(note + 12);
    for (std::size_t i = 0; i < length; ++i) {
        double t = double(i) / sampleRate;
        float s = float(std::sin(twoPi * f * t) + 0.35 * std::sin(twoPi * 2.0 * f * t) +
                        0.12 * std::sin(twoPi * 3.0 * f * t));
        float e = envelope(t, attack, hold, release) * 0.11f;
        mix.add(start + i, e * s, e * s);
    }
}

// ---- Bells: sparse notes from the chord, a few inharmonic partials each ----

void addBell(LoopBuffer& mix, std::size_t start, int note, float pan, float level) {
    // The upper partials are not whole multiples of the first, which gives the metallic colour,
    // and they die away sooner, so a strike starts bright and mellows.
    const double partials[3] = {1.0, 2.76, 5.4};
    const double amplitudes[3] = {1.0, 0.35, 0.15};
    const double decays[3] = {2.8, 1.1, 0.45};
    const double f = noteFrequency(note);
    const std::size_t length = std::size_t(4.5 * sampleRate);
    // The squares of the two gains add up to level squared, so loudness holds steady across the
    // pan range. Pan must stay within -1 to 1 or a square root goes negative.
    const float left = level * std::sqrt(0.5f * (1.0f - pan)), right = level * std::sqrt(0.5f * (1.0f + pan));
    for (std::size_t i = 0; i < length; ++i) {
        double t = double(i) / sampleRate;
        double s = 0.0;
        for (int p = 0; p < 3; ++p)
            s += amplitudes[p] * std::exp(-t / decays[p]) * std::sin(twoPi * f * partials[p] * t);
        float attack = float(std::min(1.0, t / 0.006));
        float v = float(s) * attack;
        mix.add(start + i, v * left, v * right);
    }
}

void addBells(LoopBuffer& mix) {
    const int slotsPerChord = 8;
    const double slotSeconds = chordSeconds / slotsPerChord;
    for (int c = 0; c < chordCount; ++c)
        for (int slot = 0; slot < slotsPerChord; ++slot) {
            // The id is unique per slot, from 0 to 63. The second argument of the Noise calls
            // separates the draws, so whether a bell sounds, its tone, octave, pan and level do
            // not share one value.
            std::uint32_t id = std::uint32_t(c * slotsPerChord + slot);
            // More likely on the strong beats; never on every slot.
            float chance = (slot % 4 == 0) ? 0.7f : (slot % 2 == 0 ? 0.35f : 0.18f);
            if (Noise::random01(id, 3001) >= chance) continue;
            const std::array<int, 5>& tones = progression[c].pad;
            // A chord tone is lifted one or two octaves: 62 becomes 74 or 86.
            int note = tones[std::size_t(Noise::hash(id, 3002) % 5)] + 12 * (1 + int(Noise::hash(id, 3003) % 2));
            float pan = 1.2f * (Noise::random01(id, 3004) - 0.5f);
            float level = 0.035f + 0.03f * Noise::random01(id, 3005);
            // Chord 2, slot 3 starts at 2 x 6 + 3 x 0.75 = 14.25 s, which is sample 628,425.
            addBell(mix, std::size_t((c * chordSeconds + slot * slotSeconds) * sampleRate), note, pan, level);
        }
}

// ---- Reverb: parallel damped combs and serial all-passes per channel ----

class Reverb {
public:
    // Spread lengthens every delay line, for instance 1116 to 1139 samples, so two instances given
    // the same input produce different echoes.
    explicit Reverb(int spread) {
        const int combs[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
        const int allpasses[4] = {556, 441, 341, 225};
        for (int length : combs) combLines.push_back(Comb{std::vector<float>(std::size_t(length + spread), 0.0f)});
        for (int length : allpasses)
            allpassLines.push_back(std::vector<float>(std::size_t(length + spread), 0.0f));
        allpassIndex.assign(allpassLines.size(), 0);
    }
    float process(float input) {
        float out = 0.0f;
        for (Comb& c : combLines) {
            // The oldest sample is read before its place is overwritten, so the delay equals the
            // line's length. The low-pass sits inside the feedback path, making highs fade faster
            // than lows on each trip round.
            float y = c.line[c.index];
            c.filter = y * (1.0f - damping) + c.filter * damping;
            c.line[c.index] = input + c.filter * feedback;
            c.index = (c.index + 1) % c.line.size();
            out += y;
        }
        for (std::size_t a = 0; a < allpassLines.size(); ++a) {
            std::vector<float>& line = allpassLines[a];
            float buffered = line[allpassIndex[a]];
            // The line must be written before out changes, because it stores this stage's input.
            line[allpassIndex[a]] = out + buffered * 0.5f;
            out = buffered - out;
            allpassIndex[a] = (allpassIndex[a] + 1) % line.size();
        }
        return out;
    }

private:
    struct Comb {
        std::vector<float> line;
        std::size_t index = 0;
        float filter = 0.0f;
    };
    // Feedback has to stay below 1 for the echoes to die out; higher damping darkens the tail.
    static constexpr float feedback = 0.86f, damping = 0.35f;
    std::vector<Comb> combLines;
    std::vector<std::vector<float>> allpassLines;
    std::vector<std::size_t> allpassIndex;
};

// Runs the loop through the reverb twice and keeps the second pass, so the tail
// of the loop's end is already ringing at its start.
void addReverb(LoopBuffer& mix, float wet) {
    Reverb left(0), right(23);
    const std::size_t n = mix.left.size();
    std::vector<float> wetLeft(n), wetRight(n);
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < n; ++i) {
            // Both channels receive the same mono sum, scaled down because eight combs are added
            // together. The mix itself is changed only after both passes, so the second hears the
            // same input as the first.
            float input = 0.015f * (mix.left[i] + mix.right[i]);
            wetLeft[i] = left.process(input);
            wetRight[i] = right.process(input);
        }
    for (std::size_t i = 0; i < n; ++i) {
        mix.left[i] += wet * wetLeft[i];
        mix.right[i] += wet * wetRight[i];
    }
}

// A gentle low-pass whose cut-off breathes once per loop; also run twice round.
void breathingLowPass(std::vector<float>& channel) {
    const std::size_t n = channel.size();
    std::vector<float> out(n);
    // State is not reset between passes: the second starts from the value reached at the loop's
    // end and overwrites the first pass's output.
    float state = 0.0f;
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < n; ++i) {
            double cycle = double(i) / double(n);
            // The cut-off swings between 500 and 2300 Hz over exactly one sine cycle, so it has
            // the same value where the loop joins.
            double cutoff = 1400.0 + 900.0 * std::sin(twoPi * cycle);
            float a = float(1.0 - std::exp(-twoPi * cutoff / sampleRate));
            state += a * (channel[i] - state);
            out[i] = state;
        }
    channel = out;
}

void normalise(LoopBuffer& mix, float peak) {
    // The tiny starting value avoids a division by zero on silence. One gain serves both channels,
    // preserving the stereo balance.
    float largest = 1e-9f;
    for (std::size_t i = 0; i < mix.left.size(); ++i)
        largest = std::max({largest, std::fabs(mix.left[i]), std::fabs(mix.right[i])});
    float gain = peak / largest;
    for (std::size_t i = 0; i < mix.left.size(); ++i) {
        mix.left[i] *= gain;
        mix.right[i] *= gain;
    }
}

}  // namespace

Stereo synthesise() {
    const std::size_t n = loopLength();
    const std::size_t chordSamples = std::size_t(chordSeconds * sampleRate);
    Wavetable wave;
    // Pads get their own buffer so that the low-pass leaves the drone and bells untouched. The
    // seeds c * 8 + v never collide because v stays below 8.
    LoopBuffer pads(n);
    for (int c = 0; c < chordCount; ++c)
        for (std::size_t v = 0; v < 5; ++v)
            addPadNote(pads, wave, std::size_t(c) * chordSamples, progression[c].pad[v],
                       std::uint32_t(c * 8 + int(v)));
    breathingLowPass(pads.left);
    breathingLowPass(pads.right);

    LoopBuffer mix(n);
    for (int c = 0; c < chordCount; ++c) addBassNote(mix, std::size_t(c) * chordSamples, progression[c].bass);
    addBells(mix);
    for (std::size_t i = 0; i < n; ++i) mix.add(i, pads.left[i], pads.right[i]);
    // Levels are set after the reverb, since its added signal changes the peak.
    addReverb(mix, 0.55f);
    normalise(mix, 0.89f);
    return {mix.left, mix.right};
}

// Both channels must have the same length, as only the left one is measured. Every failure after
// lame_init closes the encoder before throwing.
std::string encodeMp3(const Stereo& audio) {
    lame_global_flags* flags = lame_init();
    if (!flags) throw std::runtime_error("lame_init failed");
    lame_set_in_samplerate(flags, sampleRate);
    lame_set_out_samplerate(flags, sampleRate);
    lame_set_num_channels(flags, 2);
    lame_set_mode(flags, JOINT_STEREO);
    lame_set_VBR(flags, vbr_off);
    lame_set_brate(flags, 160);
    lame_set_quality(flags, 2);
    // With no automatic ID3 tag the stream begins with the frame reserved for the Info tag, which
    // the replacement at offset 0 below depends on.
    lame_set_write_id3tag_automatic(flags, 0);
    // The Info tag records the encoder delay and padding, so gapless decoders play the
    // loop sample-exact and it wraps without a gap.
    lame_set_bWriteVbrTag(flags, 1);
    if (lame_init_params(flags) < 0) {
        lame_close(flags);
        throw std::runtime_error("lame_init_params failed");
    }
    const int n = int(audio.left.size());
    // The buffer holds the encoder's worst case for n samples plus room for the flush, which
    // appends to the same buffer.
    std::vector<unsigned char> buffer(std::size_t(1.25 * n) + 7200 + 8192);
    int written = lame_encode_buffer_ieee_float(flags, audio.left.data(), audio.right.data(), n, buffer.data(),
                                                int(buffer.size()));
    if (written < 0) {
        lame_close(flags);
        throw std::runtime_error("lame_encode_buffer_ieee_float failed");
    }
    int flushed = lame_encode_flush(flags, buffer.data() + written, int(buffer.size()) - written);
    if (flushed < 0) {
        lame_close(flags);
        throw std::runtime_error("lame_encode_flush failed");
    }
    std::string bytes(reinterpret_cast<const char*>(buffer.data()), std::size_t(written + flushed));
    unsigned char tag[2880];
    // The tag can be fetched only once the flush has settled the final counts, and before
    // lame_close frees the encoder.
    std::size_t tagSize = lame_get_lametag_frame(flags, tag, sizeof tag);
    lame_close(flags);
    if (tagSize == 0 || tagSize > bytes.size()) throw std::runtime_error("lame wrote no Info tag");
    // The reserved frame is overwritten with the same number of bytes, so the audio frames after
    // it do not move.
    bytes.replace(0, tagSize, reinterpret_cast<const char*>(tag), tagSize);
    return bytes;
}

}  // namespace Music
