/*
 * Reads, checks and writes poses stored as raw floats. Reading starts from an identity pose,
 * overlays the whole floats the file supplies, then asks fault() whether the result can be used.
 * The caller must look at the status: an Unreadable pose is still the identity, while a Refused
 * one holds the rejected values.
 */
#include "scene/PoseFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "scene/AtomicFileWriter.h"

namespace {

constexpr std::size_t kMatrixFloats = 16;

std::string numberText(float value) {
    std::ostringstream text;
    text << value;  // a fresh stream: "nan", "inf", "-inf", "0", "180"
    return text.str();
}

}  // namespace

// Both ends are excluded: the tangent of half the angle is zero at 0 degrees and has no finite
// value at 180.
bool PoseFile::validFieldOfView(float degrees) {
    return std::isfinite(degrees) && degrees > 0.0f && degrees < 180.0f;
}

std::string PoseFile::fault() const {
    for (int element = 0; element < 16; ++element) {
        const float value = matrix[element / 4][element % 4];
        if (!std::isfinite(value))
            return "matrix element " + std::to_string(element) + " (column " + std::to_string(element / 4) +
                   ", row " + std::to_string(element % 4) + ") is " + numberText(value);
    }
    // Checked only when present, or the default of 0 would refuse every pose without one.
    if (hasFieldOfView && !validFieldOfView(fieldOfView))
        return "the field of view is " + numberText(fieldOfView) + " degrees, not above 0 and below 180";
    return "";
}

PoseFile::Status PoseFile::read(const std::string& path, bool withFieldOfView, PoseFile* pose,
                                std::string* fault) {
    *pose = PoseFile();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return Status::Unreadable;
    unsigned char bytes[(kMatrixFloats + 1) * sizeof(float)];
    const std::size_t wanted = (withFieldOfView ? kMatrixFloats + 1 : kMatrixFloats) * sizeof(float);
    // Counting in bytes shows where a short file ends: 30 bytes give 7 whole floats, filling
    // column 0 and rows 0 to 2 of column 1, and the last 2 bytes are dropped.
    const std::size_t byteCount = std::fread(bytes, 1, wanted, file);
    const bool failed = std::ferror(file) != 0;  // a directory opens but does not read
    std::fclose(file);
    if (failed) return Status::Unreadable;

    // Only whole floats are taken; the rest keep their identity values.
    const std::size_t matrixFloats = std::min(byteCount / sizeof(float), kMatrixFloats);
    for (std::size_t i = 0; i < matrixFloats; ++i)
        std::memcpy(&pose->matrix[int(i / 4)][int(i % 4)], bytes + i * sizeof(float), sizeof(float));
    // Needs all 68 bytes; a file of 66 yields the full matrix and no field of view.
    if (withFieldOfView && byteCount == wanted) {
        pose->hasFieldOfView = true;
        std::memcpy(&pose->fieldOfView, bytes + kMatrixFloats * sizeof(float), sizeof(float));
    }
    const std::string why = pose->fault();
    if (why.empty()) return Status::Read;
    if (fault) *fault = why;
    return Status::Refused;
}

bool PoseFile::write(const std::string& path, const glm::mat4& matrix, const float* fieldOfView,
                     std::string* error) {
    std::string bytes(reinterpret_cast<const char*>(&matrix[0][0]), kMatrixFloats * sizeof(float));
    if (fieldOfView) bytes.append(reinterpret_cast<const char*>(fieldOfView), sizeof(float));
    return writeFileAtomically(path, bytes, error);
}
