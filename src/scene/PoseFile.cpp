#include "scene/PoseFile.h"

#include "scene/AtomicFileWriter.h"

namespace {

constexpr std::size_t kMatrixFloats = 16;

}  // namespace

bool PoseFile::write(const std::string& path, const glm::mat4& matrix, const float* fieldOfView, std::string* error) {
    std::string bytes(reinterpret_cast<const char*>(&matrix[0][0]), kMatrixFloats * sizeof(float));
    if (fieldOfView) bytes.append(reinterpret_cast<const char*>(fieldOfView), sizeof(float));
    return writeFileAtomically(path, bytes, error);
}
