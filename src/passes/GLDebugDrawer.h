#pragma once
#include <GL/glew.h>

#include <vector>

#include <LinearMath/btIDebugDraw.h>

#include "assets/MeshVertex.h"

class ShaderManager;

// Bullet's debug drawing as GL lines. Lines arrive in world coordinates and are
// gathered until flushLines(), which draws them as one line list with the active
// program (the debug pass sets it up with the identity model matrix and the
// camera's view-projection). Spheres, triangles and boxes arrive as lines too;
// text is not drawn.
class GLDebugDrawer : public btIDebugDraw {
public:
    // Lines are drawn with the catalogue's active program.
    explicit GLDebugDrawer(ShaderManager* shaders) : shaders(shaders) {}
    ~GLDebugDrawer() override;
    GLDebugDrawer(const GLDebugDrawer&) = delete;
    GLDebugDrawer& operator=(const GLDebugDrawer&) = delete;

    void drawLine(const btVector3& from, const btVector3& to, const btVector3& colour) override;
    void drawLine(const btVector3& from, const btVector3& to, const btVector3& fromColour,
                  const btVector3& toColour) override;
    void drawSphere(const btVector3& centre, btScalar radius, const btVector3& colour) override;
    void drawTriangle(const btVector3& a, const btVector3& b, const btVector3& c, const btVector3& colour,
                      btScalar alpha) override;
    void drawContactPoint(const btVector3& pointOnB, const btVector3& normalOnB, btScalar distance, int lifeTime,
                          const btVector3& colour) override;
    void reportErrorWarning(const char* text) override;
    void draw3dText(const btVector3& location, const char* text) override;
    void setDebugMode(int mode) override { debugMode = mode; }
    int getDebugMode() const override { return debugMode; }

    using btIDebugDraw::drawBox;
    virtual void drawBox(const btVector3& min, const btVector3& max, const btVector3& colour, btScalar alpha);

    void clearLines() override { lineVertices.clear(); }
    // Draws the gathered lines and forgets them.
    void flushLines() override;

    // Line ends gathered since the last flush, two per line.
    const std::vector<MeshVertex>& pendingLineVertices() const { return lineVertices; }

private:
    void addLineEnd(const btVector3& point, const btVector3& colour);
    void createBuffers();

    ShaderManager* shaders;
    int debugMode = 0;
    std::vector<MeshVertex> lineVertices;  // kept between frames, so drawing allocates only to grow
    GLuint vertexArray = 0;
    GLuint vertexBuffer = 0;
    GLsizeiptr bufferBytes = 0;
};
