/*
 * Fills material records from text and checks the names of material files. The parser reads a line
 * at a time, takes the first word as the key and passes the rest to that key's helper, which
 * changes the record only once its value has parsed. Colours go through packColour, which clamps
 * and rounds each channel to a byte.
 */
#include "assets/MaterialDescription.h"

#include <sstream>

namespace {

// Reads one float that must fill the whole word ("4.5", not "4.5x" or "nan").
bool parseWholeFloat(const std::string& word, float* value) {
    std::istringstream in(word);
    float parsed = 0.0f;
    if (!(in >> parsed)) return false;
    char rest = 0;
    if (in >> rest) return false;
    *value = parsed;
    return true;
}

// Words must match exactly, case included; an unknown one leaves the type alone.
void applyType(const std::string& word, MaterialDescription* d) {
    struct Keyword {
        const char* word;
        MaterialType::Value type;
    };
    static const Keyword keywords[] = {
        {"flatColour", MaterialType::FlatColour}, {"textured", MaterialType::Textured},
        {"mirror", MaterialType::Mirror},         {"macro", MaterialType::Macro},
        {"glowing", MaterialType::Glowing},
    };
    for (const Keyword& keyword : keywords)
        if (word == keyword.word) d->type = keyword.type;
}

void applyGlowFactor(std::istream& words, MaterialDescription* d) {
    std::string word;
    float value = 0.0f;
    if (words >> word && parseWholeFloat(word, &value)) d->phongExponent = value;
}

// All three channels must parse, else the colour stays as it was.
void applyDiffuseColour(std::istream& words, MaterialDescription* d) {
    float rgb[3] = {0.0f, 0.0f, 0.0f};
    for (float& channel : rgb) {
        std::string word;
        if (!(words >> word) || !parseWholeFloat(word, &channel)) return;
    }
    // Alpha becomes 0 whatever it held before.
    packColour(d->diffuseRGBA, rgb[0], rgb[1], rgb[2], 0);
}

}  // namespace

std::uint8_t packColourChannel(float c) {
    // The negated test catches NaN, for which every ordering comparison is false.
    if (!(c > 0.0f)) return 0;  // also NaN
    if (c >= 1.0f) return 255;
    // Adding a half makes the cast round to nearest: 0.5 gives 127.5 + 0.5, so 128.
    return static_cast<std::uint8_t>(c * 255.0f + 0.5f);
}

void packColour(std::uint8_t rgba[4], float r, float g, float b, std::uint8_t alpha) {
    rgba[0] = packColourChannel(r);
    rgba[1] = packColourChannel(g);
    rgba[2] = packColourChannel(b);
    rgba[3] = alpha;
}

void applyMaterialFileParams(std::istream& in, MaterialDescription* d) {
    std::string line;
    while (std::getline(in, line)) {
        // A stream per line keeps a missing value from being taken from the next line; surplus
        // words are ignored.
        std::istringstream words(line);
        std::string key;
        if (!(words >> key)) continue;
        if (key == "===") return;
        if (key == "type") {
            std::string word;
            if (words >> word) applyType(word, d);
        } else if (key == "glowFactor") {
            applyGlowFactor(words, d);
        } else if (key == "diffuseColour") {
            applyDiffuseColour(words, d);
        }
    }
}

bool isMaterialFileNameInsideModels(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    std::size_t start = 0;
    // Components are compared whole, so "a..b" passes and "wood/../x" fails at its second one. A
    // trailing separator leaves start equal to the size, where compare still accepts it.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}
