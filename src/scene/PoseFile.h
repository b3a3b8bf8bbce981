#pragma once
// Pose files: a model matrix as 16 raw native floats in column-major order,
// then, in a camera's file, the field of view in degrees as a 17th.
#include <string>

#include <glm/glm.hpp>

struct PoseFile {
    // The matrix, then the field of view when given, through an
    // AtomicFileWriter: the file is whole or as it was. False, with the
    // reason in `error` (when given), when it cannot be written.
    static bool write(const std::string& path, const glm::mat4& matrix, const float* fieldOfView,
                      std::string* error = nullptr);
};
