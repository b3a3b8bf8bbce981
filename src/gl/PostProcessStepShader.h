#pragma once
#include <string>

#include "gl/Shader.h"

// One step of the post-processing pass as a program of its own, built from the
// bloom program's files with the step's mode fixed at compile time. A software
// rasteriser runs every branch of the general program for every fragment; this
// one holds only the step's work. Its uniforms are those of the bloom program
// (the quad's matrix at the same fixed location), so the pass can draw with it
// while the bloom program is the active one that meshes feed.
class PostProcessStepShader : public Shader {
public:
    // `withGlare`: mode 2 applies the glare of mode 1 in the same draw.
    PostProcessStepShader(int mode, bool withGlare);
    ~PostProcessStepShader() override;

    // The fragment source with the step's definitions after its version line.
    static std::string specialise(const std::string& fragmentSource, int mode, bool withGlare);
};
