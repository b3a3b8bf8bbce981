/*
 * Writes small glTF, GLB and OBJ scenes with their materials and TGA textures; the scene writers
 * return the path of the file to load. Contents are put together in memory and reach the disk
 * through writeText. For glTF, Buffer gathers the data and hands out view numbers, accessor
 * describes the geometry in JSON, and base64 or binaryGltf packs the bytes. The JSON refers to
 * views, accessors and images by number, so the order of the add calls and of the JSON lists must
 * change together.
 */
#include "support/SceneFileFixtures.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace scene_fixtures {

namespace {

void writeText(const std::string& path, const std::string& text) {
    // Binary mode matters, since TGA and GLB data, zero bytes included, pass through here as
    // strings too.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string base64(const std::vector<unsigned char>& bytes) {
    static const char* const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes make 24 bits, split into four 6-bit digits; where the input ends early, '='
        // fills the group. The single byte 255 gives n = 0xFF0000, digits 63 and 48, thus "/w==".
        uint32_t n = uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= bytes[i + 2];
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

// The binary buffer of the glTF file, one view after another.
struct Buffer {
    std::vector<unsigned char> bytes;
    std::ostringstream views;
    int viewCount = 0;

    // Appends the values as raw bytes and returns the new view's number, counted from 0. Padding
    // first brings the offset to a multiple of 4, as float data needs: after three uint16_t values
    // (6 bytes) the next view starts at 8. The padding belongs to no view.
    template <class T>
    int add(const std::vector<T>& values) {
        while (bytes.size() % 4) bytes.push_back(0);
        const size_t offset = bytes.size();
        bytes.resize(offset + values.size() * sizeof(T));
        std::memcpy(bytes.data() + offset, values.data(), values.size() * sizeof(T));
        views << (viewCount ? "," : "") << "{\"buffer\":0,\"byteOffset\":" << offset
              << ",\"byteLength\":" << values.size() * sizeof(T) << "}";
        return viewCount++;
    }
};

const std::vector<float> quadPositions = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
const std::vector<float> quadNormals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
// In glTF, v runs downwards from the top of the image, so the quad's lower corners have v = 1.
const std::vector<float> quadTexCoords = {0, 1, 1, 1, 1, 0, 0, 0};
const std::vector<uint16_t> quadIndices = {0, 1, 2, 0, 2, 3};

// A unit cube: four vertices per face, each face with its own normal, wound outwards.
void cube(std::vector<float>& positions, std::vector<float>& normals, std::vector<uint16_t>& indices) {
    const float faces[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int f = 0; f < 6; ++f) {
        const float* n = faces[f];
        // Two axes across the face, u x v = n.
        float u[3] = {n[1], n[2], n[0]};
        // v is n x u, which makes u x v equal n for the negative faces too. For n = (1,0,0), u is
        // (0,0,1) and v is (0,-1,0), so the first corner lands at (0.5, 0.5, -0.5).
        float v[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        // Read before this face's corners are added: 0, 4 and so on up to 20.
        const uint16_t base = uint16_t(positions.size() / 3);
        for (const auto& c : corners)
            for (int k = 0; k < 3; ++k) {
                positions.push_back(0.5f * (n[k] + c[0] * u[k] + c[1] * v[k]));
                if (k == 2)
                    for (int j = 0; j < 3; ++j) normals.push_back(n[j]);
            }
        for (uint16_t i : {0, 1, 2, 0, 2, 3}) indices.push_back(uint16_t(base + i));
    }
}

// A .glb: the 12-byte header, the JSON chunk (padded with blanks) and the
// binary chunk (padded with zeros), each chunk led by its length and type.
std::string binaryGltf(std::string json, std::vector<unsigned char> bin) {
    while (json.size() % 4) json += ' ';
    while (bin.size() % 4) bin.push_back(0);
    // Copies the value as it lies in memory; GLB wants little-endian words, so this relies on a
    // little-endian host.
    auto word = [](uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); };
    // Counted after the padding: 10 bytes of JSON and 5 of binary data become 12 and 8, so the
    // total is 12 + 8 + 12 + 8 + 8 = 48.
    const uint32_t total = uint32_t(12 + 8 + json.size() + 8 + bin.size());
    return word(0x46546C67u) + word(2) + word(total) + word(uint32_t(json.size())) + word(0x4E4F534Au) + json +
           word(uint32_t(bin.size())) + word(0x004E4942u) + std::string(bin.begin(), bin.end());
}

// count is in elements, not numbers: 12 floats are 4 of VEC3. extra is pasted in as it stands, so
// it must bring its own leading comma.
std::string accessor(int view, int componentType, int count, const char* type, const std::string& extra = "") {
    std::ostringstream a;
    a << "{\"bufferView\":" << view << ",\"componentType\":" << componentType << ",\"count\":" << count
      << ",\"type\":\"" << type << "\"" << extra << "}";
    return a.str();
}

}  // namespace

void writeSolidTga(const std::string& path, int width, int height, unsigned char r, unsigned char g,
                   unsigned char b) {
    std::string bytes(18, '\0');
    bytes[2] = 2;  // uncompressed true colour
    // Sizes take two bytes, low byte first: 300 is stored as 44, 1.
    bytes[12] = char(width & 0xFF);
    bytes[13] = char(width >> 8);
    bytes[14] = char(height & 0xFF);
    bytes[15] = char(height >> 8);
    bytes[16] = 32;
    bytes[17] = 8;  // eight alpha bits
    // TGA stores a pixel as blue, green, red, alpha.
    for (int i = 0; i < width * height; ++i) bytes += std::string{char(b), char(g), char(r), char(255)};
    // The version 2 footer, by which a reader knows the format without a file name.
    bytes += std::string(8, '\0') + "TRUEVISION-XFILE." + std::string(1, '\0');
    writeText(path, bytes);
}

std::string writeTwoQuadsAndALamp(const std::string& folder, Images images) {
    writeSolidTga(folder + "/red.tga", 16, 16, 230, 20, 20);
    writeSolidTga(folder + "/green.tga", 16, 16, 20, 230, 20);
    std::vector<float> cubePositions, cubeNormals;
    std::vector<uint16_t> cubeIndices;
    cube(cubePositions, cubeNormals, cubeIndices);

    Buffer buffer;
    // The geometry takes views 0 to 6 in this order, which the accessor list below repeats; images
    // kept in the binary chunk follow as 7 and 8.
    const int qp = buffer.add(quadPositions), qn = buffer.add(quadNormals), qt = buffer.add(quadTexCoords),
              qi = buffer.add(quadIndices), cp = buffer.add(cubePositions), cn = buffer.add(cubeNormals),
              ci = buffer.add(cubeIndices);
    // An image as the JSON names it: its file, a data URI, or a view of the binary chunk.
    auto image = [&](const std::string& name) -> std::string {
        if (images == Images::Beside) return "{\"uri\":\"" + name + "\"}";
        std::ifstream in(folder + "/" + name, std::ios::binary);
        const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                               std::istreambuf_iterator<char>());
        // The scene now carries the image itself, so the file goes and a loader cannot pick it up
        // from the folder instead.
        std::remove((folder + "/" + name).c_str());
        if (images == Images::AsDataUris) return "{\"uri\":\"data:image/x-tga;base64," + base64(bytes) + "\"}";
        return "{\"bufferView\":" + std::to_string(buffer.add(bytes)) + ",\"mimeType\":\"image/x-tga\"}";
    };
    // Must come before buffer.views and buffer.bytes are written out below, because image may
    // still add views.
    const std::string red = image("red.tga"), green = image("green.tga");
    const int floats = 5126, shorts = 5123;
    std::ostringstream gltf;
    // Right takes its place and scale from its parent Group and adds a turn of 45 degrees. Its
    // half diagonal is 1.5 × √2 = 2.12132, so it reaches x = 3 + 2.12132 = 5.12132; Left reaches
    // -3.62132 - 1.5 = -5.12132, which keeps the scene's extent symmetric about x = 0.
    gltf << R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0,1,3,4]}],
"nodes":[
 {"name":"Left","mesh":0,"translation":[-3.62132,2.5,0],"scale":[1.5,1.5,1.5]},
 {"name":"Group","translation":[3,2.5,0],"scale":[1.5,1.5,1.5],"children":[2]},
 {"name":"Right","mesh":1,"rotation":[0,0,0.38268343,0.92387953]},
 {"name":"Lamp","mesh":2,"translation":[0,0.5,0]},
 {"name":"View","camera":0,"translation":[0,2.5,12]}],
"cameras":[{"type":"perspective","perspective":{"yfov":0.8,"aspectRatio":1.6666667,"znear":0.1,"zfar":100}}],
"meshes":[
 {"primitives":[{"attributes":{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2},"indices":3,"material":0}]},
 {"primitives":[{"attributes":{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2},"indices":3,"material":1}]},
 {"primitives":[{"attributes":{"POSITION":4,"NORMAL":5},"indices":6,"material":2}]}],
"materials":[
 {"name":"Red","pbrMetallicRoughness":{"baseColorTexture":{"index":0},"metallicFactor":0}},
 {"name":"Green","pbrMetallicRoughness":{"baseColorTexture":{"index":1},"metallicFactor":0}},
 {"name":"Glow","pbrMetallicRoughness":{"baseColorFactor":[1,0.5,0,1],"metallicFactor":0},"emissiveFactor":[1,0.5,0]}],
"textures":[{"source":0},{"source":1}],
"images":[)"
         << red << "," << green << R"(],
"accessors":[)"
         << accessor(qp, floats, 4, "VEC3", ",\"min\":[-1,-1,0],\"max\":[1,1,0]") << ","
         << accessor(qn, floats, 4, "VEC3") << "," << accessor(qt, floats, 4, "VEC2") << ","
         << accessor(qi, shorts, 6, "SCALAR") << ","
         << accessor(cp, floats, 24, "VEC3", ",\"min\":[-0.5,-0.5,-0.5],\"max\":[0.5,0.5,0.5]") << ","
         << accessor(cn, floats, 24, "VEC3") << "," << accessor(ci, shorts, 36, "SCALAR") << "],\n"
         << "\"bufferViews\":[" << buffer.views.str() << "],\n"
         << "\"buffers\":[{\"byteLength\":" << buffer.bytes.size();
    if (images != Images::InBinaryFile) {
        gltf << ",\"uri\":\"data:application/octet-stream;base64," << base64(buffer.bytes) << "\"}]}\n";
        const std::string path = folder + "/scene.gltf";
        writeText(path, gltf.str());
        return path;
    }
    // In a GLB, a first buffer without a uri means the file's binary chunk.
    gltf << "}]}";
    const std::string path = folder + "/scene.glb";
    writeText(path, binaryGltf(gltf.str(), buffer.bytes));
    return path;
}

std::string writeObjWithTextures(const std::string& folder) {
    mkdir((folder + "/textures").c_str(), 0755);
    writeSolidTga(folder + "/textures/blue.tga", 32, 32, 20, 20, 230);
    // Nothing here writes textures/missing.tga, so the second material names a file that this
    // function does not supply.
    writeText(folder + "/scene.mtl",
              "newmtl Tex\nKd 1 1 1\nmap_Kd textures/blue.tga\n"
              "newmtl Missing\nKd 1 1 1\nmap_Kd textures/missing.tga\n");
    writeText(folder + "/scene.obj",
              "mtllib scene.mtl\n"
              "v -2 0 0\nv 0 0 0\nv 0 2 0\nv -2 2 0\nv 0.5 0 0\nv 2.5 0 0\nv 2.5 2 0\nv 0.5 2 0\n"
              "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n"
              "usemtl Tex\nf 1/1/1 2/2/1 3/3/1 4/4/1\n"
              "usemtl Missing\nf 5/1/1 6/2/1 7/3/1 8/4/1\n");
    return folder + "/scene.obj";
}

std::string writeBox(const std::string& path, float size, bool inwards) {
    std::ostringstream obj;
    // One corner lies at the origin; size 3 gives a box of 3 by 1 by 1.5. Face "1 3 4 2" below is
    // i = 0, 2, 3, 1, the side at z = 0, and faces -z; the inward list has the same faces with
    // their corners reversed.
    const float x = size, y = size / 3.0f, z = size / 2.0f;
    for (int i = 0; i < 8; ++i)
        obj << "v " << (i & 1 ? x : 0) << " " << (i & 2 ? y : 0) << " " << (i & 4 ? z : 0) << "\n";
    // Faces wound outwards; vertex i has x from bit 0, y from bit 1, z from bit 2 (1-based below).
    if (inwards)
        obj << "f 2 4 3 1\nf 7 8 6 5\nf 5 6 2 1\nf 4 8 7 3\nf 3 7 5 1\nf 6 8 4 2\n";
    else
        obj << "f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 3 7 8 4\nf 1 5 7 3\nf 2 4 8 6\n";
    writeText(path, obj.str());
    return path;
}

std::string writeManyMaterials(const std::string& folder, int count) {
    std::ostringstream obj, mtl;
    obj << "mtllib many.mtl\n";
    for (int i = 0; i < count; ++i) {
        // For i below 300 the colours all differ and stay within 0 to 1: 123 gives 3/9, 2/9 and
        // 1/2.
        mtl << "newmtl m" << i << "\nKd " << (i % 10) / 9.0 << " " << (i / 10 % 10) / 9.0 << " " << (i / 100) / 2.0
            << "\n";
        // Unit squares, 16 to a row with gaps of half a unit: number 123 starts at x = 11 × 1.5 =
        // 16.5, y = 7 × 1.5 = 10.5.
        const float x = float(i % 16) * 1.5f, y = float(i / 16) * 1.5f;
        obj << "v " << x << " " << y << " 0\nv " << x + 1 << " " << y << " 0\nv " << x + 1 << " " << y + 1
            << " 0\nv " << x << " " << y + 1 << " 0\n";
        // OBJ numbers vertices from 1 through the whole file, four to a square: number 123 uses
        // 493 to 496.
        obj << "usemtl m" << i << "\nf " << 4 * i + 1 << " " << 4 * i + 2 << " " << 4 * i + 3 << " " << 4 * i + 4
            << "\n";
    }
    writeText(folder + "/many.mtl", mtl.str());
    writeText(folder + "/many.obj", obj.str());
    return folder + "/many.obj";
}

}  // namespace scene_fixtures
