/*
 * Turns Bullet's debug shapes into pairs of line ends and draws them in one call. Every shape ends
 * up in drawLine, which appends to a vector in memory; GL is not touched until flushLines()
 * uploads that vector and empties it. The caller must have activated a program and set its
 * matrices before flushing.
 */
#include "passes/GLDebugDrawer.h"

#include <iostream>

#include "gl/Shader.h"
#include "gl/ShaderManager.h"

GLDebugDrawer::~GLDebugDrawer() {
    if (vertexBuffer) glDeleteBuffers(1, &vertexBuffer);
    if (vertexArray) glDeleteVertexArrays(1, &vertexArray);
}

// The default program colours by normal (0.5 + 0.5 n): the line colour rides
// in the normal, as close as a unit vector allows.
void GLDebugDrawer::addLineEnd(const btVector3& point, const btVector3& colour) {
    MeshVertex vertex{};
    vertex.position = glm::vec4(point.x(), point.y(), point.z(), 1.0f);
    // Maps colour from 0..1 to -1..1, the inverse of the program's formula. Normalising costs
    // accuracy: red (1, 0, 0) becomes (1, -1, -1), then about (0.58, -0.58, -0.58), and shows as
    // (0.79, 0.21, 0.21).
    glm::vec3 tint(colour.x() * 2.0f - 1.0f, colour.y() * 2.0f - 1.0f, colour.z() * 2.0f - 1.0f);
    // Mid grey maps to the zero vector, which has no direction to normalise; it gets a fixed one
    // and shows as light green.
    if (glm::dot(tint, tint) < 1e-6f) tint = glm::vec3(0.0f, 1.0f, 0.0f);
    vertex.normal = glm::vec4(glm::normalize(tint), 0.0f);
    lineVertices.push_back(vertex);
}

void GLDebugDrawer::drawLine(const btVector3& from, const btVector3& to, const btVector3& colour) {
    drawLine(from, to, colour, colour);
}

void GLDebugDrawer::drawLine(const btVector3& from, const btVector3& to, const btVector3& fromColour,
                             const btVector3& toColour) {
    addLineEnd(from, fromColour);
    addLineEnd(to, toColour);
}

void GLDebugDrawer::drawSphere(const btVector3& centre, btScalar radius, const btVector3& colour) {
    btTransform transform;
    transform.setIdentity();
    transform.setOrigin(centre);
    // The base class breaks the sphere into lines and hands them back through drawLine.
    btIDebugDraw::drawSphere(radius, transform, colour);
}

void GLDebugDrawer::drawTriangle(const btVector3& a, const btVector3& b, const btVector3& c,
                                 const btVector3& colour, btScalar) {
    drawLine(a, b, colour);
    drawLine(b, c, colour);
    drawLine(c, a, colour);
}

void GLDebugDrawer::drawContactPoint(const btVector3& pointOnB, const btVector3& normalOnB, btScalar distance, int,
                                     const btVector3& colour) {
    drawLine(pointOnB, pointOnB + normalOnB * distance, colour);
}

void GLDebugDrawer::reportErrorWarning(const char* text) { std::cout << text << std::endl; }

void GLDebugDrawer::draw3dText(const btVector3&, const char*) {}

void GLDebugDrawer::drawBox(const btVector3& min, const btVector3& max, const btVector3& colour, btScalar) {
    btIDebugDraw::drawBox(min, max, colour);
}

// ---------------------------------------------------------------- GL

void GLDebugDrawer::createBuffers() {
    glGenVertexArrays(1, &vertexArray);
    glGenBuffers(1, &vertexBuffer);
}

void GLDebugDrawer::flushLines() {
    if (lineVertices.empty()) return;
    Shader* shader = shaders ? shaders->activeShader() : nullptr;
    if (shader) {
        // Created at the first flush with an active program, so constructing the drawer needs no
        // GL context.
        if (!vertexArray) createBuffers();
        glBindVertexArray(vertexArray);
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        const GLsizeiptr bytes = GLsizeiptr(lineVertices.size() * sizeof(MeshVertex));
        // The store only grows; a smaller frame overwrites its beginning, and the draw count keeps
        // the old rest from being drawn.
        if (bytes > bufferBytes) {
            glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
            bufferBytes = bytes;
        }
        glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, lineVertices.data());
        // The pointers refer to whichever buffer is bound now, so this has to follow the bind.
        Shader::setupVertexAttribPointers();
        shader->enableVertexAttribArrays();
        glDrawArrays(GL_LINES, 0, GLsizei(lineVertices.size()));
        shader->disableVertexAttribArrays();
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindVertexArray(0);
    }
    // Also done when no program was active: those lines are dropped, not piled up for a later
    // frame.
    lineVertices.clear();
}
