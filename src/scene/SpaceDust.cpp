/*
 * Moves a cloud of points with transform feedback between two buffers. The constructor takes the
 * mesh's vertex buffer as the source and allocates a target of equal byte size; update feeds the
 * source through the shader into the target and swaps the two names, so the newest points are then
 * behind sourceBuffer. Drawing and stepping each set their own shader mode first.
 */
#include "scene/SpaceDust.h"

#include <utility>

#include "assets/Mesh.h"
#include "frame/FrameContext.h"
#include "gl/Shader.h"
#include "gl/ShaderManager.h"

namespace {

constexpr int drawMode = 1;
constexpr int advanceMode = 2;

}  // namespace

SpaceDust::SpaceDust(ShaderManager* shaders) : Object(MeshType::SpaceDust), shaders(shaders) {
    if (!meshRef) return;
    sourceBuffer = meshRef->vertexBuffer;
    glGenBuffers(1, &targetBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, targetBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(meshRef->vertexDataSize), nullptr, GL_DYNAMIC_COPY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

SpaceDust::~SpaceDust() {
    // Whichever buffer is not the mesh's own was made here.
    GLuint own = sourceBuffer == (meshRef ? meshRef->vertexBuffer : 0) ? targetBuffer : sourceBuffer;
    if (own) glDeleteBuffers(1, &own);
}

void SpaceDust::activateMeshForDrawing(const FrameContext& frame) {
    Object::activateMeshForDrawing(frame);
    frame.shaders->activeShader()->setMode(drawMode);
}

void SpaceDust::update(float dt) {
    if (!meshRef || !targetBuffer) return;
    meshRef->activate(false);  // its own vertex array: the step re-points it at the source buffer
    Shader* shader = shaders->activateShader(ShaderManager::ShaderName::SpaceDust);
    shader->setMode(advanceMode);
    shader->setTime(dt);

    // The mesh's vertex array is bound: it now reads the source buffer.
    glBindBuffer(GL_ARRAY_BUFFER, sourceBuffer);
    // Attribute pointers record the array buffer bound at the call, so every update has to set
    // them again after the previous swap.
    Shader::setupVertexAttribPointers();
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, targetBuffer);
    shader->enableVertexAttribArrays();

    glEnable(GL_RASTERIZER_DISCARD);
    glBeginTransformFeedback(GL_POINTS);
    glDrawArrays(GL_POINTS, 0, pointCount);
    glEndTransformFeedback();
    glDisable(GL_RASTERIZER_DISCARD);
    shader->disableVertexAttribArrays();

    // After an odd number of updates the mesh's own buffer is the target, hence the comparison in
    // the destructor.
    std::swap(sourceBuffer, targetBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
    glBindVertexArray(0);
}
