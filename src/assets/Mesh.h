#pragma once
#include <GL/glew.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "assets/MeshVertex.h"
#include "assets/TriangleClusters.h"

class btGImpactMeshShape;
class CollisionTriangles;
struct MaterialDescription;
struct FrameContext;

// Consecutive triangles of the index buffer whose provoking (last) vertex, which
// gives a triangle its flat material, carries one material index.
struct MaterialRun {
    int firstTriangle = 0;
    int triangleCount = 0;
    int material = 0;
};

// A built-in generator that hands over client arrays (allocated with array new).
using MeshGeometryFunction = void (*)(MeshVertex** vertices, long* vertexBytes, unsigned** indices,
                                      long* indexBytes, int* numElements, int* indicesPerElement);
// A built-in generator that builds a complete vertex array and keeps no client data.
using MeshVaoFunction = void (*)(unsigned* vertexArray, int* numElements, int* indicesPerElement);

// One piece of drawable geometry: a vertex array over an interleaved vertex
// buffer and an index buffer, the textures handed to the shader at every draw,
// a bounding sphere for culling and, for model files, a collision shape. The
// client copy of the arrays serves drawing under the unbuffered switch, the
// bounding sphere, the collision shape and BVH building.
class Mesh {
public:
    explicit Mesh(unsigned primitiveType);
    virtual ~Mesh();
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    // Draws with the frame's active program and counts the triangles in the frame's statistics.
    virtual void draw(const FrameContext& frame, const glm::mat4& modelMatrix,
                      const glm::mat4& viewProjectionMatrix);

    void loadFromFunction(MeshGeometryFunction generator);
    void loadFromFunction(MeshVaoFunction generator);
    // Imports a model file; "model.obj?Name" also applies the material file Name
    // to every material. A colour with x > 0 replaces every material's colour.
    void loadFromFile(std::string path, glm::vec4 colour);
    // Applies the material file `name` of the models directory to *d; a name
    // that is missing, unreadable or leaves the models directory changes nothing.
    static void loadMyMaterialFileParams(MaterialDescription* d, const std::string& name);
    // Takes over client arrays of indexed triangles (allocated with array new)
    // and gives the mesh its bounding sphere; no collision shape.
    void loadFromTriangles(MeshVertex* vertices, int vertexCount, unsigned* indices, int triangleCount);
    void setupData(MeshVertex* vertices, long vertexBytes, int vertexCount, unsigned* indices, long indexBytes,
                   int elementCount, int indicesPerElementCount);
    void setupBoundingSphere(MeshVertex* vertices, int count);

    bool hasBoundingSphere() const { return hasBoundingSphere_; }
    glm::vec3 boundingSphereCenter() const { return boundingSphereCenter_; }
    float boundingSphereRadius() const { return boundingSphereRadius_; }

    // Frees the client copy of the arrays, which the static buffers hold byte
    // for byte; the unbuffered switch reads it back from them when it next
    // draws this mesh. Whatever else reads the client copy (the BVH build)
    // must have done so.
    void releaseClientData();
    // Reads a released client copy back from the static buffers (needs the GL context).
    void restoreClientData();
    bool clientDataReleased() const { return clientDataReleased_; }

    // False when the unbuffered switch is on and a client copy exists to draw from.
    bool useBufferedGeometry(bool unbufferedGeometry) const;
    void activate(bool unbufferedGeometry);
    void switchTextureFiltering(int mode) const;

    unsigned& cubeTextureHandle() { return cubeTexture; }
    void setCubeTextureHandle(unsigned texture) { cubeTexture = texture; }
    int numElements() const { return numElements_; }
    // The index buffer's triangles in runs of one material, in drawing order;
    // empty unless the mesh was filled from client arrays of indexed triangles.
    const std::vector<MaterialRun>& materialRuns() const { return materialRuns_; }
    const TriangleClusters& triangleClusters() const { return triangleClusters_; }
    void setNumElements(int count) { numElements_ = count; }
    btGImpactMeshShape* collisionShape() const { return collisionShape_; }

    std::uint32_t primitiveType;
    GLuint vertexArray = 0;
    GLuint indexBuffer = 0;
    GLuint vertexBuffer = 0;
    GLuint cubeTexture = 0;
    std::set<GLuint> colorMaps;
    MeshVertex* vertexData = nullptr;
    unsigned* indexData = nullptr;
    std::int64_t vertexDataSize = 0;
    std::int64_t indexDataSize = 0;
    int numElements_ = 0;
    int indicesPerElement = 0;
    int numVertices = 0;
    bool hasClientData = false;  // vertexData/indexData mirror the GL buffers

protected:
    glm::vec3 boundingSphereCenter_{0.0f, 0.0f, 0.0f};
    float boundingSphereRadius_ = 0.0f;
    bool hasBoundingSphere_ = false;
    btGImpactMeshShape* collisionShape_ = nullptr;
    CollisionTriangles* collisionTriangleMesh = nullptr;  // what collisionShape_ was built on

private:
    void uploadBuffers(const MeshVertex* vertices, long vertexBytes, const unsigned* indices, long indexBytes);
    void findMaterialRuns(const MeshVertex* vertices, int vertexCount, const unsigned* indices, long triangles);

    std::vector<MaterialRun> materialRuns_;
    TriangleClusters triangleClusters_;
    std::vector<ElementRange> drawnRanges;  // scratch of every draw
    bool clientDataReleased_ = false;
    bool releasedIndexData = false;  // whether the released copy had an index array
    void streamClientArrays() const;
    static void bindClientStream();
};
