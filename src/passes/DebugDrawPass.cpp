#include "passes/DebugDrawPass.h"

#include <GL/glew.h>
#include <btBulletDynamicsCommon.h>

#include "app/Application.h"
#include "gl/Framebuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderManager.h"
#include "scene/Camera.h"
#include "scene/ObjectManager.h"

void DebugDrawPass::internalRender() {
    // Before the scene exists there is nothing to draw.
    if (!application()->objectManager() || !application()->camera()) return;
    outputFramebuffer->bindForDrawing(nullptr, nullptr);
    Shader* shader = application()->shaderManager()->activateShader(ShaderManager::ShaderName::Default);
    Camera* camera = application()->camera();
    ObjectManager* scene = application()->objectManager();

    // The sun's shading needs this frame's camera position, not the last user's.
    shader->setCamera(camera);
    glDepthMask(GL_FALSE);
    scene->drawObject(scene->sun(), camera);
    glDepthMask(GL_TRUE);

    // Bullet hands over lines in world coordinates.
    shader->setCamera(camera);
    shader->setModelViewProjectionMatrix(glm::mat4(1.0f), camera->viewProjectionMatrix());
    if (btDiscreteDynamicsWorld* world = application()->dynamicsWorld()) {
        world->debugDrawWorld();
        if (btIDebugDraw* drawer = world->getDebugDrawer()) drawer->flushLines();
    }
}
