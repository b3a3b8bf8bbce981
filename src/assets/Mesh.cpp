/*
 * Holds a mesh as GL buffers with a client copy beside them, and draws from either. setupData
 * uploads the arrays, takes ownership of them and derives the material runs and the triangle
 * clusters, which draw can use to leave out clipped parts. releaseClientData frees the client copy
 * and restoreClientData reads it back from the GL buffers, so those must keep their contents in
 * between. A buffered draw expects activate to have bound the vertex array first, and each draw
 * needs an active shader.
 */
#include "assets/Mesh.h"

#include <algorithm>
#include <cmath>

#include <BulletCollision/Gimpact/btGImpactShape.h>

#include "assets/CollisionTriangles.h"
#include "frame/FrameContext.h"
#include "gl/Shader.h"
#include "gl/ShaderManager.h"

namespace {

// Scratch objects through which client arrays are streamed at draw time: a core
// profile cannot draw from client memory with vertex array 0 bound. One set per
// process, made on first use in the context that is current then.
struct ClientStream {
    // Zero means not made yet; bindClientStream tests this name alone and makes all three objects
    // together.
    GLuint vertexArray = 0;
    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
};
ClientStream clientStream;

// Indexed by the mode given to switchTextureFiltering: 0 is GL_NEAREST and 5 is
// GL_LINEAR_MIPMAP_LINEAR.
const GLint minificationFilters[] = {
    GL_NEAREST,
    GL_LINEAR,
    GL_NEAREST_MIPMAP_NEAREST,
    GL_NEAREST_MIPMAP_LINEAR,
    GL_LINEAR_MIPMAP_NEAREST,
    GL_LINEAR_MIPMAP_LINEAR,
};

}  // namespace

Mesh::Mesh(unsigned primitiveMode) : primitiveType(primitiveMode) {}

Mesh::~Mesh() {
    // The shape reads the triangles: it goes first.
    delete collisionShape_;
    delete collisionTriangleMesh;
    delete[] vertexData;
    delete[] indexData;
    colorMaps.clear();
    // Names are only non-zero when GL made them, so a context exists.
    if (vertexArray) glDeleteVertexArrays(1, &vertexArray);
    if (vertexBuffer) glDeleteBuffers(1, &vertexBuffer);
    if (indexBuffer) glDeleteBuffers(1, &indexBuffer);
}

// ---------------------------------------------------------------------------
// Filling

void Mesh::loadFromFunction(MeshGeometryFunction generator) {
    // The generator reports bytes but no vertex count, so the count is worked out from the size of
    // a vertex. Ownership of both arrays then passes to the mesh in setupData.
    MeshVertex* vertices = nullptr;
    unsigned* indices = nullptr;
    long vertexBytes = 0;
    long indexBytes = 0;
    int elementCount = 0;
    int perElement = 0;
    generator(&vertices, &vertexBytes, &indices, &indexBytes, &elementCount, &perElement);
    setupData(vertices, vertexBytes, int(vertexBytes / long(sizeof(MeshVertex))), indices, indexBytes,
              elementCount, perElement);
}

void Mesh::loadFromFunction(MeshVaoFunction generator) {
    generator(&vertexArray, &numElements_, &indicesPerElement);
    // With no client arrays, useBufferedGeometry answers true whatever the frame asks for, so the
    // generator's own vertex array is drawn.
    hasClientData = false;
}

void Mesh::setupData(MeshVertex* vertices, long vertexBytes, int vertexCount, unsigned* indices, long indexBytes,
                     int elementCount, int indicesPerElementCount) {
    uploadBuffers(vertices, vertexBytes, indices, indexBytes);
    vertexData = vertices;
    indexData = indices;
    vertexDataSize = vertexBytes;
    indexDataSize = indexBytes;
    numVertices = vertexCount;
    numElements_ = elementCount;
    indicesPerElement = indicesPerElementCount;
    hasClientData = true;
    // Indexed triangles drawn from client arrays get material runs and clusters.
    const bool indexedTriangles = primitiveType == GL_TRIANGLES && indicesPerElement == 3 && vertices && indices;
    // Takes the smaller of the stated count and what the index bytes can hold, so the scans below
    // stay inside the array. The skybox's 36 indices are 144 bytes, and 144 / 12 gives its 12
    // triangles.
    const long triangles =
        indexedTriangles ? std::min<long>(numElements_, indexBytes / long(3 * sizeof(unsigned))) : 0;
    // Also called with zero triangles, because that clears the runs of an earlier load.
    findMaterialRuns(vertices, vertexCount, indices, triangles);
    triangleClusters_ = TriangleClusters();
    if (triangles > 0) triangleClusters_.build(vertices, vertexCount, indices, triangles);
}

// Merges neighbouring triangles of one material, keeping the drawing order. Materials 4, 4, 7, 4
// give three runs: two triangles from 0, one from 2 and one from 3. A material that comes back
// later starts a new run.
void Mesh::findMaterialRuns(const MeshVertex* vertices, int vertexCount, const unsigned* indices, long triangles) {
    materialRuns_.clear();
    for (long t = 0; t < triangles; ++t) {
        // The third corner decides the material, as the last vertex is GL's default provoking
        // vertex for flat values.
        const unsigned provoking = indices[3 * t + 2];
        // An index outside the vertices reads nothing the mesh knows: no material.
        const int material = provoking < unsigned(vertexCount) ? vertices[provoking].materialIndex : -1;
        if (!materialRuns_.empty() && materialRuns_.back().material == material)
            ++materialRuns_.back().triangleCount;
        else
            materialRuns_.push_back({int(t), 1, material});
    }
}

void Mesh::uploadBuffers(const MeshVertex* vertices, long vertexBytes, const unsigned* indices, long indexBytes) {
    glGenVertexArrays(1, &vertexArray);
    // Must be bound before the element buffer, which it records, and before the attribute pointers
    // are set.
    glBindVertexArray(vertexArray);
    glGenBuffers(1, &vertexBuffer);
    glGenBuffers(1, &indexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glBufferData(GL_ARRAY_BUFFER, vertexBytes, vertices, GL_STATIC_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, indexBytes, indices, GL_STATIC_DRAW);
    Shader::setupVertexAttribPointers();
    glBindVertexArray(0);  // the element buffer stays recorded in the vertex array
}

void Mesh::releaseClientData() {
    // Without a vertex buffer there would be nothing to restore from, so the arrays are kept.
    // hasClientData stays true after a release, so an unbuffered draw still takes the client path
    // and restores the arrays first.
    if (!hasClientData || clientDataReleased_ || !vertexBuffer) return;
    // Remembered so that a mesh that had no index array gets none back.
    releasedIndexData = indexData != nullptr;
    delete[] vertexData;
    delete[] indexData;
    vertexData = nullptr;
    indexData = nullptr;
    clientDataReleased_ = true;
}

namespace {

// The copy-read target leaves the vertex array's element buffer as it is.
void readBufferBytes(GLuint buffer, std::int64_t bytes, void* target) {
    glBindBuffer(GL_COPY_READ_BUFFER, buffer);
    glGetBufferSubData(GL_COPY_READ_BUFFER, 0, GLsizeiptr(bytes), target);
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
}

}  // namespace

void Mesh::restoreClientData() {
    if (!clientDataReleased_) return;
    // Rounds up to whole elements so that the bytes read back always fit, even when the size is
    // not a multiple of the element size.
    vertexData = new MeshVertex[(std::size_t(vertexDataSize) + sizeof(MeshVertex) - 1) / sizeof(MeshVertex)];
    readBufferBytes(vertexBuffer, vertexDataSize, vertexData);
    if (releasedIndexData) {
        indexData = new unsigned[(std::size_t(indexDataSize) + sizeof(unsigned) - 1) / sizeof(unsigned)];
        readBufferBytes(indexBuffer, indexDataSize, indexData);
    }
    clientDataReleased_ = false;
}

void Mesh::loadFromTriangles(MeshVertex* vertices, int vertexCount, unsigned* indices, int triangleCount) {
    // Twelve bytes are three 4-byte indices per triangle.
    setupData(vertices, long(vertexCount) * long(sizeof(MeshVertex)), vertexCount, indices,
              long(triangleCount) * 12, triangleCount, 3);
    // setupBoundingSphere reads vertex 0, so an empty mesh is left without a sphere.
    if (vertexCount == 0) return;
    setupBoundingSphere(vertices, vertexCount);
    hasBoundingSphere_ = true;
}

// Encloses the axis-aligned box of the vertices, not the smallest sphere.
void Mesh::setupBoundingSphere(MeshVertex* vertices, int count) {
    // Needs at least one vertex. A box from (0, 0, 0) to (2, 4, 4) has the half extent (1, 2, 2),
    // which gives the centre (1, 2, 2) and the radius 3.
    glm::vec3 low(vertices[0].position);
    glm::vec3 high = low;
    for (int i = 1; i < count; ++i) {
        glm::vec3 p(vertices[i].position);
        low = glm::min(low, p);
        high = glm::max(high, p);
    }
    glm::vec3 halfExtent = (high - low) * 0.5f;
    boundingSphereCenter_ = low + halfExtent;
    boundingSphereRadius_ = std::sqrt(glm::dot(halfExtent, halfExtent));
}

// ---------------------------------------------------------------------------
// Drawing

bool Mesh::useBufferedGeometry(bool unbufferedGeometry) const { return !(hasClientData && unbufferedGeometry); }

void Mesh::activate(bool unbufferedGeometry) {
    if (useBufferedGeometry(unbufferedGeometry))
        glBindVertexArray(vertexArray);
    else
        bindClientStream();
}

void Mesh::draw(const FrameContext& frame, const glm::mat4& modelMatrix, const glm::mat4& viewProjectionMatrix) {
    Shader* shader = frame.shaders->activeShader();
    shader->setModelViewProjectionMatrix(modelMatrix, viewProjectionMatrix);
    shader->setCubeMapSampler(int(cubeTexture));
    shader->setColorMapSamplers(colorMaps);
    if (!useBufferedGeometry(frame.unbufferedGeometry)) {
        // Drawn from the client copy, not from the static buffers.
        restoreClientData();
        // The scratch buffers are shared by all meshes, so they are refilled for each draw. This
        // also binds the scratch vertex buffer that the attribute pointers set next refer to.
        streamClientArrays();
        Shader::setupVertexAttribPointers(nullptr);
    }
    shader->enableVertexAttribArrays();
    // Counts the whole mesh, including triangles that the cluster test below leaves out.
    if (primitiveType == GL_TRIANGLES && frame.statistics)
        frame.statistics->addDrawnTriangles(unsigned(numElements_));
    if (primitiveType == GL_POINTS) {
        // Points are drawn in vertex order; the index buffer is not used.
        glDrawArrays(GL_POINTS, 0, numElements_);
    } else {
        // Clusters are skipped only for a shader that declares the capability; otherwise one range
        // covers the whole mesh. The combined matrix takes the mesh's own coordinates to clip
        // space, where the test is made.
        if (shader->isUsed(Capability::SkipsClippedClusters) && !triangleClusters_.empty())
            triangleClusters_.visibleRanges(viewProjectionMatrix * modelMatrix, &drawnRanges);
        else
            drawnRanges.assign(1, ElementRange{0, numElements_});
        shader->drawElements(*this, drawnRanges);
    }
    shader->disableVertexAttribArrays();
}

void Mesh::bindClientStream() {
    // Made on first use, so a context must be current by then.
    if (!clientStream.vertexArray) {
        glGenVertexArrays(1, &clientStream.vertexArray);
        glGenBuffers(1, &clientStream.vertexBuffer);
        glGenBuffers(1, &clientStream.indexBuffer);
    }
    glBindVertexArray(clientStream.vertexArray);
}

// Re-specifies (orphans) the scratch buffers with this draw's client arrays.
void Mesh::streamClientArrays() const {
    bindClientStream();
    glBindBuffer(GL_ARRAY_BUFFER, clientStream.vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, vertexDataSize, vertexData, GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, clientStream.indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, indexDataSize, indexData, GL_STREAM_DRAW);
}

// ---------------------------------------------------------------------------
// Textures

void Mesh::switchTextureFiltering(int mode) const {
    // A mode outside the table leaves the filters as they are, but the 2D texture binding of the
    // active unit still ends at 0.
    const bool known = mode >= 0 && mode < int(sizeof(minificationFilters) / sizeof(minificationFilters[0]));
    for (GLuint texture : colorMaps) {
        glBindTexture(GL_TEXTURE_2D, texture);
        if (known) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minificationFilters[mode]);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}
