#pragma once
// Pose files: a model matrix as 16 raw native floats in column-major order,
// then, in a camera's file, the field of view in degrees as a 17th. A short
// file holds whole floats only up to its length: the matrix elements it lacks
// keep the identity's values, and without its 17th float it has no field of
// view. A pose that no camera or light can take, with a matrix element that is
// not finite or a field of view that is not finite or not above 0 and below
// 180 degrees, is refused as a whole.
#include <string>

#include <glm/glm.hpp>

struct PoseFile {
    enum class Status {
        Read,        // the pose below is whole and valid
        Unreadable,  // the file does not open or does not read (a directory)
        Refused,     // read, but it holds a pose that cannot be taken
    };

    glm::mat4 matrix = glm::mat4(1.0f);
    bool hasFieldOfView = false;
    float fieldOfView = 0.0f;  // degrees, when hasFieldOfView

    // Reads up to 16 floats, or 17 with `withFieldOfView`. When the status is
    // Refused, `fault` (when given) says why, for example "matrix element 5
    // (column 1, row 1) is nan".
    static Status read(const std::string& path, bool withFieldOfView, PoseFile* pose,
                       std::string* fault = nullptr);
    // Empty when the matrix's elements and the field of view (if any) can be
    // taken, otherwise why not.
    std::string fault() const;
    static bool validFieldOfView(float degrees);

    // The matrix, then the field of view when `withFieldOfView`, through an
    // AtomicFileWriter: the file is whole or as it was. False, with the reason
    // in `error` (when given), when it cannot be written.
    static bool write(const std::string& path, const glm::mat4& matrix, const float* fieldOfView,
                      std::string* error = nullptr);
};
