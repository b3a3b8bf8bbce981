#pragma once
#include "gl/Shader.h"

// The program that writes the skybox into the G-buffer as sky texels: the
// cube map's colour, the sky material index and a non-zero normal, packed by
// the same functions as the scene's geometry.
class DeferredSkyBoxShader : public Shader {
public:
    DeferredSkyBoxShader();
    ~DeferredSkyBoxShader() override;

    std::string vertexShaderSource() const;
    std::string fragmentShaderSource() const;
};
