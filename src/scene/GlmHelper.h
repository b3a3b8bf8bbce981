#pragma once
#include <ostream>

#include <assimp/types.h>  // the vector, quaternion and matrix types with their inline code
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

// Stream printers in the form of glm constructor calls, each ending the line
// with a flush. They live in glm's namespace so that argument-dependent lookup
// finds them from any namespace.
namespace glm {

// "glm::vec3(x, y, z)": the stream's number format is used unchanged.
std::ostream& operator<<(std::ostream& stream, const vec3& v);
std::ostream& operator<<(std::ostream& stream, const vec4& v);
// Four lines, row by row, in fixed notation with a sign and 8 decimals; the
// stream's own format flags and precision are restored afterwards.
std::ostream& operator<<(std::ostream& stream, const mat4& m);

}  // namespace glm

// Conversions from assimp's types, component by component.
glm::vec3 toGlmVec(const aiVector3D& v);
glm::quat toGlmQuat(const aiQuaternion& q);
// assimp stores row-major; the glm matrix is the same mathematical matrix.
glm::mat4 toGlmMat4(const aiMatrix4x4& m);

// Rotation matrix of a quaternion that need not have unit length.
glm::mat3 quatToMat3(const glm::quat& q);
glm::mat4 quatToMat4(const glm::quat& q);
