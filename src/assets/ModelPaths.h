#pragma once
// Paths inside a model file.
#include <string>

// Texture paths in a model are relative to the model's own folder.
inline std::string resolveAgainstModel(const std::string& modelPath, const std::string& texturePath) {
    const std::size_t slash = modelPath.find_last_of("/\\");
    const std::string directory = slash == std::string::npos ? "." : modelPath.substr(0, slash);
    return directory + "/" + texturePath;
}
