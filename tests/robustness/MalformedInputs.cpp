/*
 * Builds lists of named byte strings, most of them demo files that have been damaged in a known
 * way. The usual path is to read a demo file, pass it through commonDamage() for cuts and random
 * bytes, then append cases aimed at that format; poses and scenes build their lists without the
 * common part. Edits are made by text search or at fixed byte offsets, on copies in memory, and
 * writeFile() alone touches the disk. Random content comes from fixed seeds, so every run yields
 * the same inputs.
 */
#include "MalformedInputs.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>

namespace corpus {

namespace {

// Changes the first match only. Text without a match comes back unchanged, so the search strings
// used below have to stay in step with the wording of the demo files.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The search resumes behind the inserted text, so a replacement that contains `from` cannot loop.
// Matches that share a character are not all replaced: " 800 800 " with " 800 " becomes " nan 800
// ". `from` must not be empty.
std::string replacedAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Writes the value in the machine's own byte order, and memcpy allows any offset, aligned or not.
// If the four bytes do not fit, the input is returned as it was, never extended.
std::string withInt32At(std::string bytes, size_t offset, uint32_t value) {
    if (bytes.size() >= offset + 4) std::memcpy(&bytes[offset], &value, 4);
    return bytes;
}

std::string withInt16At(std::string bytes, size_t offset, uint16_t value) {
    if (bytes.size() >= offset + 2) std::memcpy(&bytes[offset], &value, 2);
    return bytes;
}

void append(std::vector<Input>& to, const std::vector<Input>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// 1,048,576 characters, enough to outgrow a fixed line buffer.
const size_t kLongLine = 1 << 20;

}  // namespace

// Binary mode keeps line ends and zero bytes as they are on disk. A file that cannot be opened
// gives an empty string.
std::string demoFile(const std::string& pathInData) {
    std::ifstream in(std::string(PYRELLE_DATA_DIR) + "/" + pathInData, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the caller opens the file.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

std::string randomBytes(size_t count, unsigned seed) {
    // The standard fixes the output of mt19937 for a given seed, so the bytes are the same on
    // every platform.
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes) c = char(generator() & 0xFF);
    return bytes;
}

std::vector<Input> commonDamage(const std::string& original, unsigned seed) {
    const size_t n = original.size();
    // Works for an `original` of any length, even an empty one, since each cut is clamped. "empty"
    // must stay first, because cacheFiles() removes the first entry. The wrong magic overwrites
    // the first four bytes, and its literal is split because B, A and D are hex digits that would
    // otherwise be read as part of \x7F.
    std::vector<Input> inputs = {
        {"empty", ""},
        {"one byte", original.substr(0, 1)},
        {"truncated at a tenth", original.substr(0, n / 10)},
        {"truncated at half", original.substr(0, n / 2)},
        {"the last byte missing", original.substr(0, n ? n - 1 : 0)},
        {"random bytes", randomBytes(std::min<size_t>(n, 1 << 16), seed)},
        {"wrong magic", std::string("\x7F"
                                    "BAD") +
                            original.substr(std::min<size_t>(n, 4))},
    };
    std::string flipped = original;
    std::mt19937 generator(seed + 1);
    // Byte 0 is always overwritten, then one byte every 1 to 97 positions, about 49 on average.
    // The length stays the same, so the damage lies in the content alone.
    for (size_t i = 0; i < flipped.size(); i += 1 + generator() % 97) flipped[i] = char(generator() & 0xFF);
    inputs.push_back({"bytes flipped throughout", flipped});
    return inputs;
}

std::vector<Input> materialFiles() {
    const std::string original = demoFile("models/MatSztuczka01");
    std::vector<Input> inputs = commonDamage(original, 11);
    // The number 1e999 is beyond double as well as float. The case with zero bytes needs its
    // explicit length of 27, as the string would otherwise end at the first zero.
    append(inputs, {
                       {"NaN glow factor", "type glowing\nglowFactor nan\n"},
                       {"infinite glow factor", "type glowing\nglowFactor inf\n"},
                       {"glow factor beyond float", "type glowing\nglowFactor 1e999\n"},
                       {"negative huge colour", "diffuseColour -1e30 1e30 nan\n"},
                       {"a very long line", "glowFactor " + std::string(kLongLine, '9') + "\n"},
                       {"a very long key", std::string(kLongLine, 't') + " glowing\n"},
                       {"no line end", "type mirror"},
                       {"zero bytes inside", std::string("type\0glowing\nglowFactor 2\0\n", 27)},
                   });
    return inputs;
}

std::vector<Input> modelFiles() {
    const std::string original = demoFile("models/sztuczka/sztuczka.obj");
    std::vector<Input> inputs = commonDamage(original, 21);
    // The demo crate's faces are "f a/b/c ..." with indices from 1.
    const size_t firstFace = original.find("\nf ");
    // The + 1 keeps the line break, so `head` ends on a whole line and holds everything before the
    // first face. The index cases then add one face of their own in place of all the original
    // ones.
    const std::string head = original.substr(0, firstFace + 1);
    append(inputs, {
                       {"a huge index", head + "f 1/1/1 2/2/2 999999999/1/1\n"},
                       {"a negative index past the start", head + "f -1/-1/-1 -2/-2/-2 -99999/-1/-1\n"},
                       {"index zero", head + "f 0/0/0 1/1/1 2/2/2\n"},
                       {"NaN positions", replacedAll(original, "v -0.50000", "v nan")},
                       {"infinite positions", replacedAll(original, "v 0.50000", "v inf")},
                       {"a very long line",
                        head + "# " + std::string(kLongLine, 'x') + "\n" + original.substr(firstFace + 1)},
                       {"a material file outside the models directory",
                        replaced(original, "mtllib sztuczka.mtl", "mtllib ../../../../../../etc/passwd")},
                       {"a material name climbing out", replaced(original, "usemtl CrateWood", "usemtl ../../x")},
                   });
    return inputs;
}

std::vector<Input> imageFiles() {
    const std::string original = demoFile("models/sztuczka/crate.tga");
    std::vector<Input> inputs = commonDamage(original, 31);
    // An uncompressed true-colour TGA: width and height are 16-bit words at 12 and 14.
    auto sized = [&](uint16_t width, uint16_t height) {
        // Only the declared size changes; the pixel data keeps its original length. At 65535 x
        // 65535 the header promises 4,294,836,225 pixels, which just fits 32 bits until it is
        // multiplied by the bytes per pixel.
        return withInt16At(withInt16At(original, 12, width), 14, height);
    };
    // A TGA header is 18 bytes long, hence the cut for "header only". The word at 16 covers the
    // bit depth and the descriptor byte after it. The colour map case sets the map type and image
    // type bytes at 1 and 2, then the map's length at 5.
    append(inputs,
           {
               {"declared 0 x 0", sized(0, 0)},
               {"declared 1 x 1", sized(1, 1)},
               {"declared 65535 x 1", sized(65535, 1)},
               {"declared 1 x 65535", sized(1, 65535)},
               {"declared 65535 x 65535", sized(65535, 65535)},
               {"header only", original.substr(0, 18)},
               {"declared 0 bits per pixel", withInt16At(original, 16, 0)},
               {"a colour map far beyond the file", withInt16At(withInt16At(original, 1, 0x0101), 5, 0xFFFF)},
           });
    // 100,000 x 1 does not fit TGA's 16-bit sides: a PNG header declares it, with no pixels.
    std::string png("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
    // PNG stores numbers with the high byte first, so the bytes are built by shifting: 100,000
    // becomes 00 01 86 A0.
    for (uint32_t side : {100000u, 1u}) {
        const unsigned char be[4] = {uint8_t(side >> 24), uint8_t(side >> 16), uint8_t(side >> 8), uint8_t(side)};
        png.append(reinterpret_cast<const char*>(be), 4);
    }
    // Bit depth 8, colour type 6 (RGBA), then the compression, filter and interlace bytes. With
    // the two sides this makes the 13 bytes that the chunk's length field, 0x0D, declares.
    png.append("\x08\x06\0\0\0", 5);
    png.append("\0\0\0\0", 4);  // a wrong CRC, and no data chunk
    inputs.push_back({"a PNG declaring 100,000 x 1", png});
    return inputs;
}

std::vector<Input> animationFiles() {
    const std::string original = demoFile("models/light1Anim.dae");
    std::vector<Input> inputs = commonDamage(original, 41);
    const std::string times = "0 1 2 3 4 5 6 7 8 9 10 ";
    std::string reversed = "10 9 8 7 6 5 4 3 2 1 0 ";
    std::string nested = original;
    const size_t node = nested.find("<node");
    std::string opening, closing;
    // Opening and closing tags are added in equal numbers, so the document stays well formed and
    // its depth is the only unusual thing about it.
    for (int i = 0; i < 100000; ++i) {
        opening += "<node>";
        closing += "</node>";
    }
    // The 7 is the length of "</node>", which puts the end just behind the first closing tag.
    const size_t nodeEnd = nested.find("</node>", node) + 7;
    nested =
        nested.substr(0, node) + opening + nested.substr(node, nodeEnd - node) + closing + nested.substr(nodeEnd);
    // The two counts belong together: 61 keys with a 4 x 4 matrix each make 976 values. "no keys"
    // sets both to 0, while the cases with a huge or negative count change one place and leave the
    // array itself alone.
    append(inputs,
           {
               {"keys out of order", replaced(original, times, reversed)},
               {"all keys at one time", replaced(original, ">0 1 2 3 4 5", ">0 0 0 0 0 0")},
               {"no keys",
                replacedAll(replacedAll(original, "count=\"61\"", "count=\"0\""), "count=\"976\"", "count=\"0\"")},
               {"NaN key values", replacedAll(original, " 800 ", " nan ")},
               {"infinite key times", replaced(original, ">0 1 2 3", ">0 inf 2 3")},
               {"a count far beyond the array", replaced(original, "count=\"976\"", "count=\"2000000000\"")},
               {"a negative count", replaced(original, "count=\"61\"", "count=\"-61\"")},
               {"a very long line", replaced(original, "<library_animations>",
                                             "<library_animations><!--" + std::string(kLongLine, 'x') + "-->")},
               {"100,000 nested nodes", nested},
           });
    return inputs;
}

std::vector<Input> poseFiles() {
    // The demo pose holds 16 floats; the camera's files add a 17th.
    std::string original = demoFile("default-poses/light0PoseFile.tmp");
    const float fieldOfView = 70.0f;
    // Four bytes for the field of view and two stray ones bring the 64-byte pose to 70 bytes, the
    // longest length used below.
    original.append(reinterpret_cast<const char*>(&fieldOfView), 4);
    original += randomBytes(2, 51);
    std::vector<Input> inputs;
    // Every length from 0 to 70 is tried, so cuts fall both between and inside floats: 64 is the
    // bare matrix, 68 adds the field of view, and 69 and 70 carry extra bytes.
    for (size_t length = 0; length <= 70; ++length)
        inputs.push_back({std::to_string(length) + " bytes", original.substr(0, length)});
    return inputs;
}

namespace {

// The demo pose with the camera's field of view after it, 68 bytes.
std::string wholeCameraPose() {
    std::string pose = demoFile("default-poses/light0PoseFile.tmp").substr(0, 64);
    const float fieldOfView = 70.0f;
    pose.append(reinterpret_cast<const char*>(&fieldOfView), 4);
    return pose;
}

// `element` counts floats, not bytes: 0 to 15 are the matrix and 16, at byte 64, is the field of
// view.
std::string withFloatAt(const std::string& bytes, size_t element, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return withInt32At(bytes, element * 4, bits);
}

// Takes the bit pattern directly, because passing a signalling NaN around as a float can turn it
// into a quiet one on some hardware.
std::string withBitsAt(const std::string& bytes, size_t element, uint32_t bits) {
    return withInt32At(bytes, element * 4, bits);
}

}  // namespace

std::vector<Input> poseMatrixContents() {
    const std::string pose = wholeCameraPose();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A float is NaN when its exponent bits are all set and its mantissa is not zero, so 64 bytes
    // of 0xFF make sixteen of them. 0x7FA00000 is signalling because its top mantissa bit is
    // clear. The short file of 14 bytes holds three whole floats and half of a fourth, which makes
    // element 2 the last whole one.
    return {
        {"NaN as the first element", withFloatAt(pose, 0, nan)},
        {"NaN in the rotation", withFloatAt(pose, 5, nan)},
        {"NaN in the translation", withFloatAt(pose, 13, nan)},
        {"a negative NaN as the last element", withFloatAt(pose, 15, -nan)},
        {"a signalling NaN", withBitsAt(pose, 10, 0x7FA00000u)},
        {"a NaN with a payload", withBitsAt(pose, 2, 0xFFC12345u)},
        {"+inf in the translation", withFloatAt(pose, 12, inf)},
        {"-inf in the rotation", withFloatAt(pose, 4, -inf)},
        {"every element NaN", std::string(64, '\xFF') + pose.substr(64)},
        {"a NaN in the last whole element of a short file", withFloatAt(pose, 2, nan).substr(0, 14)},
        {"a NaN and a valid field of view", withFloatAt(pose, 7, nan)},
        {"a NaN and a bad field of view", withFloatAt(withFloatAt(pose, 16, 0.0f), 9, nan)},
    };
}

std::vector<Input> poseFieldOfViewContents() {
    const std::string pose = wholeCameraPose();
    const float inf = std::numeric_limits<float>::infinity();
    // The matrix stays valid in every case, so the field of view alone decides the outcome.
    // 0x80000001 is the negative float closest to zero, and nextafter() gives the first float
    // above 180, about 0.000015 higher.
    return {
        {"a field of view of 0", withFloatAt(pose, 16, 0.0f)},
        {"a field of view of -0", withFloatAt(pose, 16, -0.0f)},
        {"a negative field of view", withFloatAt(pose, 16, -45.0f)},
        {"the smallest negative field of view", withBitsAt(pose, 16, 0x80000001u)},
        {"a field of view of 180", withFloatAt(pose, 16, 180.0f)},
        {"a field of view just above 180", withFloatAt(pose, 16, std::nextafter(180.0f, 200.0f))},
        {"a field of view of 720", withFloatAt(pose, 16, 720.0f)},
        {"a NaN field of view", withFloatAt(pose, 16, std::numeric_limits<float>::quiet_NaN())},
        {"an infinite field of view", withFloatAt(pose, 16, inf)},
        {"a field of view of -inf", withFloatAt(pose, 16, -inf)},
        {"random bytes as the field of view", withBitsAt(pose, 16, 0xDEADBEEFu)},
    };
}

std::vector<Input> shaderFiles() {
    const std::string original = demoFile("shader/DeferredGeometryShader.frag");
    std::vector<Input> inputs = commonDamage(original, 61);
    // Both additions go in front of the shader's first line and leave the rest of it whole.
    append(inputs, {
                       {"an include climbing out", "#include \"../../../../etc/passwd\"\n" + original},
                       {"a very long line", "// " + std::string(kLongLine, 'x') + "\n" + original},
                   });
    return inputs;
}

std::vector<Input> musicFiles() {
    const std::string original = demoFile("sounds/Ondravelle.mp3");
    // The first 64 KiB are enough to hold real audio data and keep the inputs small.
    std::vector<Input> inputs = commonDamage(original.substr(0, 1 << 16), 71);
    // A frame header promising the largest frames, with nothing after it.
    inputs.push_back({"headers only", std::string("\xFF\xFB\xE4\x64", 4) + std::string(64, '\0')});
    // An ID3 size uses 7 bits of each byte, so four times 0x7F declares 268,435,455 bytes, with
    // 4096 at most following.
    inputs.push_back({"an ID3 tag larger than the file",
                      std::string("ID3\x04\0\0\x7F\x7F\x7F\x7F", 10) + original.substr(0, 4096)});
    return inputs;
}

// Lays out a cache file as a 4-byte layout number, then the three arrays in the order nodes, woop,
// index, each behind its own 4-byte length in the machine's byte order. The first length is
// therefore at byte 4 and the nodes begin at byte 8. cacheFiles() relies on these offsets.
std::string cacheFile(unsigned layout, const std::string& nodes, const std::string& woop,
                      const std::string& index) {
    std::string bytes(reinterpret_cast<const char*>(&layout), 4);
    for (const std::string* array : {&nodes, &woop, &index}) {
        const uint32_t length = uint32_t(array->size());
        bytes.append(reinterpret_cast<const char*>(&length), 4);
        bytes += *array;
    }
    return bytes;
}

std::vector<Input> cacheFiles(const std::string& valid) {
    std::vector<Input> inputs = commonDamage(valid, 81);
    inputs.erase(inputs.begin());  // the empty file is the list's own case below
    uint32_t nodesLength = 0;
    if (valid.size() >= 8) std::memcpy(&nodesLength, &valid[4], 4);
    // The second length follows the node data. When `valid` is too short to hold it, withInt32At()
    // leaves the bytes unchanged.
    const size_t woopAt = 8 + nodesLength;
    // With a node length of zero, the next length is read from byte 8, out of what were node
    // bytes. The random case keeps the 8 header bytes and the total size, so only the content
    // behind the header is wrong.
    append(inputs, {
                       {"empty", ""},
                       {"the node length one past the file", withInt32At(valid, 4, uint32_t(valid.size()))},
                       {"the node length 4 GB", withInt32At(valid, 4, 0xFFFFFFFFu)},
                       {"the Woop length beyond the file", withInt32At(valid, woopAt, 0x7FFFFFF0u)},
                       {"the node length zero", withInt32At(valid, 4, 0)},
                       {"a valid header, then random bytes",
                        valid.substr(0, 8) + randomBytes(valid.size() - std::min<size_t>(8, valid.size()), 82)},
                   });
    return inputs;
}

// Shared by the scene and its material library, so that every usemtl name has a matching newmtl
// entry.
const int kManyMaterials = 150;

// A file with more materials than the table's 100, each of its own colour.
std::string manyMaterialsObj(int count) {
    std::string obj = "mtllib many.mtl\n";
    for (int i = 0; i < count; ++i) {
        // Each triangle brings three vertices of its own, and OBJ counts from 1 across the whole
        // file: triangle 2 uses vertices 7, 8 and 9.
        obj += "v " + std::to_string(i) + " 0 0\nv " + std::to_string(i + 1) + " 0 0\nv " + std::to_string(i) +
               " 1 0\n";
        obj += "usemtl m" + std::to_string(i) + "\nf " + std::to_string(3 * i + 1) + " " +
               std::to_string(3 * i + 2) + " " + std::to_string(3 * i + 3) + "\n";
    }
    return obj;
}

std::vector<Input> sceneFiles() {
    const std::string demo = demoFile("models/lowPolySphere.obj");
    // The "renders: " prefix is more than a label, because sceneFileRenders() reads it to tell the
    // inputs that should still give a picture from the rest.
    std::vector<Input> inputs = {
        {"empty", ""},
        {"random bytes", randomBytes(1 << 14, 91)},
        {"only points and lines", "v 0 0 0\nv 1 0 0\nv 1 1 0\np 1\nl 1 2\nl 2 3\n"},
        {"every vertex NaN", "v nan nan nan\nv nan 0 0\nv 0 nan 0\nf 1 2 3\n"},
        {"renders: one NaN vertex in the demo sphere",
         replaced(demo, "\nv 0.00000 -1.00000 0.00000", "\nv nan -1.00000 0.00000")},
        {"renders: 150 materials", manyMaterialsObj(kManyMaterials)},
    };
    return inputs;
}

// Searching backwards from position 0 can match only at the very start, which makes this a prefix
// test.
bool sceneFileRenders(const Input& input) { return input.name.rfind("renders: ", 0) == 0; }

Input sceneMaterialLibrary() {
    std::string mtl;
    // The digits of i become the colour, so no two materials are alike: 137 gives red 7/9, green
    // 3/9 and blue 1/2. The inner divisions are on integers, and the last one by a double keeps
    // the fraction.
    for (int i = 0; i < kManyMaterials; ++i)
        mtl += "newmtl m" + std::to_string(i) + "\nKd " + std::to_string((i % 10) / 9.0) + " " +
               std::to_string((i / 10 % 10) / 9.0) + " " + std::to_string((i / 100) / 2.0) + "\n";
    // The name has to match the mtllib line that manyMaterialsObj() writes.
    return {"many.mtl", mtl};
}

}  // namespace corpus
