/*
 * Prints glm values in the style of constructor calls and converts assimp's vectors, quaternions
 * and matrices to glm. Object's animation import sends its keys through toGlmVec, toGlmQuat and
 * quatToMat3.
 */
#include "scene/GlmHelper.h"

#include <ios>

namespace glm {

std::ostream& operator<<(std::ostream& stream, const vec3& v) {
    return stream << "glm::vec3(" << v.x << "f, " << v.y << "f, " << v.z << ")" << std::endl;
}

std::ostream& operator<<(std::ostream& stream, const vec4& v) {
    return stream << "glm::vec4(" << v.x << "f, " << v.y << "f, " << v.z << "f, " << v.w << ")" << std::endl;
}

std::ostream& operator<<(std::ostream& stream, const mat4& m) {
    // The matrix's own format, and the stream's back afterwards.
    const std::ios::fmtflags flags = stream.flags();
    const std::streamsize precision = stream.precision();
    stream.setf(std::ios::fixed, std::ios::floatfield);
    stream.setf(std::ios::showpos);
    stream.precision(8);
    // A width left by the caller would pad the first piece of text.
    stream.width(0);
    // glm indexes by column first, so holding the second index fixed prints a mathematical row; a
    // translation shows as the last number of the first three lines.
    for (int row = 0; row < 4; ++row) {
        stream << (row == 0 ? "glm::mat4(" : "          ") << m[0][row] << "f, " << m[1][row] << "f, " << m[2][row]
               << "f, " << m[3][row] << (row == 3 ? ")" : ",") << std::endl;
    }
    stream.flags(flags);
    stream.precision(precision);
    return stream;
}

}  // namespace glm

glm::vec3 toGlmVec(const aiVector3D& v) { return glm::vec3(v.x, v.y, v.z); }

glm::quat toGlmQuat(const aiQuaternion& q) {
    // Filled by name, so the order in which either library stores w does not matter.
    glm::quat result;
    result.x = q.x;
    result.y = q.y;
    result.z = q.z;
    result.w = q.w;
    return result;
}

glm::mat4 toGlmMat4(const aiMatrix4x4& m) {
    glm::mat4 result;
    // The indices swap: the x translation m[0][3] lands in result[3][0].
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) result[column][row] = m[row][column];
    return result;
}

glm::mat3 quatToMat3(const glm::quat& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    // The squared length. Dividing by it makes q and 2q give the same rotation: (0, 0, 0, 2) has n
    // = 4 and m[0][0] = 4 / 4 = 1. A zero quaternion would divide 0 by 0.
    const float n = x * x + y * y + z * z + w * w;
    glm::mat3 m;
    m[0][0] = (x * x - y * y - z * z + w * w) / n;
    m[1][1] = (y * y - x * x - z * z + w * w) / n;
    m[2][2] = (z * z - x * x - y * y + w * w) / n;
    // Column 0, row 1: for 90 degrees about Z, z = w = 0.7071 gives 1, turning X into Y.
    m[0][1] = 2.0f * (x * y + z * w) / n;
    m[1][0] = 2.0f * (x * y - z * w) / n;
    m[0][2] = 2.0f * (x * z - y * w) / n;
    m[2][0] = 2.0f * (x * z + y * w) / n;
    m[1][2] = 2.0f * (y * z + x * w) / n;
    m[2][1] = 2.0f * (y * z - x * w) / n;
    return m;
}

glm::mat4 quatToMat4(const glm::quat& q) { return glm::mat4(quatToMat3(q)); }
