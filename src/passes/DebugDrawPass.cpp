#include "passes/DebugDrawPass.h"

#include <GL/glew.h>
#include <btBulletDynamicsCommon.h>

#include "frame/FrameContext.h"
#include "gl/Framebuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderManager.h"
#include "scene/Camera.h"
#include "scene/ObjectManager.h"

void DebugDrawPass::internalRender(const FrameContext& frame) {
    // Before the scene exists there is nothing to draw.
    if (!frame.scene || !frame.camera) return;
    outputFramebuffer->bindForDrawing(nullptr, nullptr);
    Shader* shader = frame.shaders->activateShader(ShaderManager::ShaderName::Default);
    Camera* camera = frame.camera;
    ObjectManager* scene = frame.scene;

    // The sun's shading needs this frame's camera position, not the last user's.
    shader->setCamera(camera);
    glDepthMask(GL_FALSE);
    scene->drawObject(frame, scene->sun(), camera);
    glDepthMask(GL_TRUE);

    // Bullet hands over lines in world coordinates.
    shader->setCamera(camera);
    shader->setModelViewProjectionMatrix(glm::mat4(1.0f), camera->viewProjectionMatrix());
    if (physicsWorld) {
        physicsWorld->debugDrawWorld();
        if (btIDebugDraw* drawer = physicsWorld->getDebugDrawer()) drawer->flushLines();
    }
}
