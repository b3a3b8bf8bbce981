#include "Animations.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

using glm::mat4;
using glm::vec3;

namespace Animations {
namespace {

// ---- Paths: waypoints with times, joined by Catmull-Rom splines ----

struct Waypoint {
    float time;
    vec3 position;
    vec3 target;  // the point looked at
};

// Uniform Catmull-Rom between p1 and p2, with the time spacing of the waypoints
// taken into account so the speed stays continuous where segments differ in length.
vec3 catmullRom(const Waypoint& w0, const Waypoint& w1, const Waypoint& w2, const Waypoint& w3, float t,
                vec3 Waypoint::*field) {
    float d1 = w2.time - w1.time;
    vec3 m1 = (w2.*field - w0.*field) / (w2.time - w0.time) * d1;
    vec3 m2 = (w3.*field - w1.*field) / (w3.time - w1.time) * d1;
    float u = (t - w1.time) / d1;
    float u2 = u * u, u3 = u2 * u;
    return (2 * u3 - 3 * u2 + 1) * w1.*field + (u3 - 2 * u2 + u) * m1 + (-2 * u3 + 3 * u2) * w2.*field +
           (u3 - u2) * m2;
}

// The camera (or light) matrix at `position` looking at `target`, up as close to +Y as possible.
mat4 lookingAt(vec3 position, vec3 target) {
    vec3 forward = glm::normalize(target - position);
    vec3 right = glm::normalize(glm::cross(forward, vec3(0, 1, 0)));
    vec3 up = glm::cross(right, forward);
    mat4 m(1.0f);
    m[0] = glm::vec4(right, 0.0f);
    m[1] = glm::vec4(up, 0.0f);
    m[2] = glm::vec4(-forward, 0.0f);
    m[3] = glm::vec4(position, 1.0f);
    return m;
}

std::vector<Key> sample(const std::vector<Waypoint>& waypoints, float step) {
    std::vector<Key> keys;
    const float end = waypoints.back().time;
    int count = int(std::lround(end / step));
    std::size_t segment = 0;
    for (int k = 0; k <= count; ++k) {
        float t = float(k) * step;
        while (segment + 2 < waypoints.size() && t > waypoints[segment + 1].time) ++segment;
        const Waypoint& w1 = waypoints[segment];
        const Waypoint& w2 = waypoints[segment + 1];
        const Waypoint& w0 = segment > 0 ? waypoints[segment - 1] : w1;
        const Waypoint& w3 = segment + 2 < waypoints.size() ? waypoints[segment + 2] : w2;
        // At the ends a phantom waypoint one second away gives a gentler tangent.
        Waypoint a = w0, d = w3;
        if (&w0 == &w1) a.time -= 1.0f;
        if (&w3 == &w2) d.time += 1.0f;
        vec3 position = catmullRom(a, w1, w2, d, t, &Waypoint::position);
        vec3 target = catmullRom(a, w1, w2, d, t, &Waypoint::target);
        keys.push_back({t, lookingAt(position, target)});
    }
    return keys;
}

void appendFloat(std::string& out, float value) {
    if (std::fabs(value) < 5e-7f) value = 0.0f;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", double(value));
    out += buffer;
}

// Collada matrices are written row by row.
void appendMatrix(std::string& out, const mat4& m) {
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            if (row + column > 0) out += ' ';
            appendFloat(out, m[column][row]);
        }
}

}  // namespace

std::vector<Key> cameraTour() {
    // Across the court towards the sun, low between the boxes, through an arch into the
    // north gallery past the box on its dais, back out, up to the boxes on the upper
    // gallery, a look into the sun, and a last view down onto the court.
    const std::vector<Waypoint> tour = {
        {0.0f, {-5.5f, 1.6f, 6.2f}, {3.0f, 2.4f, -4.0f}},
        {7.0f, {-1.5f, 1.25f, 2.5f}, {4.0f, 0.9f, -5.0f}},
        {13.0f, {4.5f, 1.5f, -2.5f}, {9.5f, 1.0f, -9.5f}},
        {18.0f, {9.8f, 1.6f, -6.3f}, {10.0f, 1.5f, -12.0f}},
        {21.5f, {10.0f, 1.7f, -10.1f}, {4.0f, 1.3f, -10.6f}},
        {30.0f, {1.5f, 1.75f, -10.45f}, {-6.0f, 1.4f, -10.2f}},
        {35.0f, {-2.8f, 1.75f, -10.0f}, {-2.8f, 2.4f, -4.0f}},
        {39.0f, {-2.8f, 2.1f, -5.0f}, {-3.0f, 5.6f, -9.2f}},
        {45.0f, {0.5f, 4.4f, 1.0f}, {-3.0f, 6.0f, -9.2f}},
        {52.0f, {3.5f, 6.0f, 4.0f}, {10.2f, 9.8f, -2.4f}},
        {60.0f, {2.0f, 6.8f, 2.5f}, {2.5f, 0.0f, -1.5f}},
    };
    return sample(tour, 0.5f);
}

std::vector<Key> lightSweep() {
    // An ellipse around the court at lamp height, twice round in a minute, always
    // aiming down towards the far side of the court.
    std::vector<Waypoint> sweep;
    for (int k = 0; k <= 24; ++k) {
        float t = 2.5f * float(k);
        float angle = 2.0f * 3.14159265f * t / 30.0f;
        vec3 position(2.0f + 6.0f * std::cos(angle), 2.9f + 0.4f * std::sin(2.0f * angle), 4.6f * std::sin(angle));
        vec3 target(2.0f - 2.5f * std::cos(angle), 0.0f, -2.0f * std::sin(angle));
        sweep.push_back({t, position, target});
    }
    return sample(sweep, 1.0f);
}

std::string colladaText(const std::vector<Key>& keys, const std::string& node) {
    // The reader maps the file's (x, y, z) to the scene's (x, z, -y) and centimetres to
    // metres; each key is written through the inverse of that change of frame.
    mat4 sceneFromFile(1.0f);
    sceneFromFile[1] = glm::vec4(0, 0, -1, 0);
    sceneFromFile[2] = glm::vec4(0, 1, 0, 0);
    mat4 toFile = glm::transpose(sceneFromFile);

    std::string times, matrices, interpolations;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) {
            times += ' ';
            matrices += ' ';
            interpolations += ' ';
        }
        appendFloat(times, keys[i].time);
        mat4 m = toFile * keys[i].transform;
        m[3] = glm::vec4(vec3(toFile * glm::vec4(vec3(keys[i].transform[3]), 1.0f)) * 100.0f, 1.0f);
        appendMatrix(matrices, m);
        interpolations += "LINEAR";
    }
    const std::string n = std::to_string(keys.size());
    const std::string anim = node + "-anim";
    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    out += "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n";
    out += "  <asset>\n    <contributor><authoring_tool>pyrelle-content</authoring_tool></contributor>\n";
    out += "    <unit name=\"centimeter\" meter=\"0.01\"/>\n    <up_axis>Z_UP</up_axis>\n  </asset>\n";
    out += "  <library_animations>\n    <animation id=\"" + anim + "\">\n";
    out += "      <source id=\"" + anim + "-input\">\n";
    out +=
        "        <float_array id=\"" + anim + "-input-array\" count=\"" + n + "\">" + times + "</float_array>\n";
    out += "        <technique_common><accessor source=\"#" + anim + "-input-array\" count=\"" + n +
           "\" stride=\"1\"><param name=\"TIME\" type=\"float\"/></accessor></technique_common>\n";
    out += "      </source>\n";
    out += "      <source id=\"" + anim + "-output\">\n";
    out += "        <float_array id=\"" + anim + "-output-array\" count=\"" + std::to_string(keys.size() * 16) +
           "\">" + matrices + "</float_array>\n";
    out += "        <technique_common><accessor source=\"#" + anim + "-output-array\" count=\"" + n +
           "\" stride=\"16\"><param name=\"TRANSFORM\" type=\"float4x4\"/></accessor></technique_common>\n";
    out += "      </source>\n";
    out += "      <source id=\"" + anim + "-interpolation\">\n";
    out += "        <Name_array id=\"" + anim + "-interpolation-array\" count=\"" + n + "\">" + interpolations +
           "</Name_array>\n";
    out += "        <technique_common><accessor source=\"#" + anim + "-interpolation-array\" count=\"" + n +
           "\" stride=\"1\"><param name=\"INTERPOLATION\" type=\"name\"/></accessor></technique_common>\n";
    out += "      </source>\n";
    out += "      <sampler id=\"" + anim + "-sampler\">\n";
    out += "        <input semantic=\"INPUT\" source=\"#" + anim + "-input\"/>\n";
    out += "        <input semantic=\"OUTPUT\" source=\"#" + anim + "-output\"/>\n";
    out += "        <input semantic=\"INTERPOLATION\" source=\"#" + anim + "-interpolation\"/>\n";
    out += "      </sampler>\n";
    out += "      <channel source=\"#" + anim + "-sampler\" target=\"" + node + "/transform\"/>\n";
    out += "    </animation>\n  </library_animations>\n";
    out += "  <library_visual_scenes>\n    <visual_scene id=\"Scene\" name=\"Scene\">\n";
    out +=
        "      <node id=\"" + node + "\" name=\"" + node + "\" type=\"NODE\">\n        <matrix sid=\"transform\">";
    std::string first;
    mat4 m0 = toFile * keys.front().transform;
    m0[3] = glm::vec4(vec3(toFile * glm::vec4(vec3(keys.front().transform[3]), 1.0f)) * 100.0f, 1.0f);
    appendMatrix(first, m0);
    out += first + "</matrix>\n      </node>\n    </visual_scene>\n  </library_visual_scenes>\n";
    out += "  <scene>\n    <instance_visual_scene url=\"#Scene\"/>\n  </scene>\n</COLLADA>\n";
    return out;
}

mat4 lightZeroPose() { return lookingAt(vec3(3.5f, 21.0f, -1.2f), vec3(2.0f, 0.0f, 0.0f)); }

std::string poseFileBytes(const mat4& pose) {
    static_assert(sizeof(float) == 4, "pose files hold 32-bit floats");
    std::string bytes(64, '\0');
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            float value = pose[column][row];
            std::uint32_t bits;
            std::memcpy(&bits, &value, 4);
            for (int b = 0; b < 4; ++b)
                bytes[std::size_t((column * 4 + row) * 4 + b)] = char((bits >> (8 * b)) & 0xFF);
        }
    return bytes;
}

}  // namespace Animations
