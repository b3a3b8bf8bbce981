#pragma once
#include <string>

#include <glm/glm.hpp>

#include "assets/MeshType.h"

class Mesh;
class ObjectAnimator;
struct FrameContext;

// Base of every scene object: a model matrix (object space to world space), a
// mesh from the catalogue, a static flag and an optional keyframe animation.
// Transforms post-multiply, so they act in the object's own axes, and all go
// through the virtual setModelMatrix so that derived classes see every change.
class Object {
public:
    explicit Object(MeshType type);
    explicit Object(const std::string& fileName);
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Replace the mesh reference; the old mesh stays with the catalogue.
    void loadMesh(MeshType type);
    void loadMesh(const std::string& fileName);
    Mesh* mesh() const { return meshRef; }

    virtual void activateMeshForDrawing(const FrameContext& frame);
    virtual void draw(const FrameContext& frame, const glm::mat4& viewProjectionMatrix);
    // Plays the animation, if one was loaded.
    virtual void update(float dt);
    // Freezes the model matrix for good (physical objects excepted).
    virtual void setStatic();
    virtual void setModelMatrix(const glm::mat4& m);
    virtual glm::mat4 modelMatrix() const;
    virtual glm::vec3 position() const;

    void setPosition(const glm::vec3& p);
    void setPosition(float x, float y, float z);
    void translate(const glm::vec3& v);
    void scale(float x, float y, float z);
    void rotateX(float degrees);
    void rotateY(float degrees);
    void rotateZ(float degrees);

    void switchTextureFiltering(int mode) const;
    bool isStaticObject() const { return isStatic; }

    // Reads a keyframe path from "../data/models/" + fileName and follows it
    // from the next update on. A file that cannot be used leaves the object
    // unanimated, with a message saying why.
    void readAnimFromFile(std::string fileName);

    // Cleared by manual camera control to stop a running animation.
    bool animated = false;

protected:
    bool isPhysicalObject() const;

    ObjectAnimator* animator = nullptr;
    float animationTime = 0.0f;
    int updateCount = 0;
    bool isStatic = false;
    Mesh* meshRef = nullptr;
    glm::mat4 storedMatrix = glm::mat4(1.0f);

private:
    bool loadAnimation(const std::string& path);
};
