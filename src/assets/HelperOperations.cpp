/*
 * Builds the fixed geometry of the skybox, the screen quad, the space dust and the lens flare. The
 * first three go through handOver, which allocates both arrays and sets their byte sizes, and then
 * fill in the vertices; the caller releases the arrays with delete[]. The lens flare uploads its
 * own data instead, so it needs a current GL context, and it returns just a vertex array name.
 * Element counts are in primitives: three indices each for triangles, one for points.
 */
#include "assets/HelperOperations.h"

#include <GL/glew.h>

#include "assets/FlareVertex.h"
#include "gl/Shader.h"
#include "scene/RandomNumber.h"

namespace {

// Allocates `vertexCount` default vertices and copies `indexList` into a new array.
void handOver(int vertexCount, const unsigned* indexList, int indexCount, MeshVertex** vertices, long* vertexBytes,
              unsigned** indices, long* indexBytes) {
    *vertices = new MeshVertex[vertexCount];
    *vertexBytes = long(vertexCount) * long(sizeof(MeshVertex));
    *indices = new unsigned[indexCount];
    *indexBytes = long(indexCount) * long(sizeof(unsigned));
    // Without an index list the indices are 0, 1, 2 and so on, which makes each vertex its own
    // point; the space dust uses this.
    for (int i = 0; i < indexCount; ++i) (*indices)[i] = indexList ? indexList[i] : unsigned(i);
}

}  // namespace

// ---------------------------------------------------------------------------
// Skybox

void setupSkyboxGeometry(MeshVertex** vertices, long* vertexBytes, unsigned** indices, long* indexBytes,
                         int* numElements, int* indicesPerElement) {
    static const float corners[8][3] = {
        {500, 500, 500},  {-500, 500, 500},  {-500, 500, -500},  {500, 500, -500},
        {500, -500, 500}, {-500, -500, 500}, {-500, -500, -500}, {500, -500, -500},
    };
    // The corner order turns the faces inwards. For 0, 5, 1 the edges from corner 0 are (-1000,
    // -1000, 0) and (-1000, 0, 0); their cross product points along -z, from the +z face towards
    // the origin. Swapping two indices would turn that triangle away from a viewer inside the
    // cube.
    static const unsigned triangles[36] = {
        0, 5, 1, 0, 4, 5,  // +z
        3, 2, 6, 3, 6, 7,  // -z
        2, 1, 5, 2, 5, 6,  // -x
        0, 3, 7, 0, 7, 4,  // +x
        0, 1, 2, 0, 2, 3,  // +y
        7, 6, 5, 7, 5, 4,  // -y
    };
    handOver(8, triangles, 36, vertices, vertexBytes, indices, indexBytes);
    for (int i = 0; i < 8; ++i)
        (*vertices)[i].position = glm::vec4(corners[i][0], corners[i][1], corners[i][2], 1.0f);
    *numElements = 12;
    *indicesPerElement = 3;
}

// ---------------------------------------------------------------------------
// Screen quad

void setupQuadGeometry(MeshVertex** vertices, long* vertexBytes, unsigned** indices, long* indexBytes,
                       int* numElements, int* indicesPerElement) {
    // x, y, u, v per corner
    static const float corners[4][4] = {{-1, -1, 0, 0}, {-1, 1, 0, 1}, {1, 1, 1, 1}, {1, -1, 1, 0}};
    // Both triangles share the diagonal from corner 0 to corner 2 and run counter-clockwise seen
    // from +z.
    static const unsigned triangles[6] = {2, 1, 0, 3, 2, 0};
    handOver(4, triangles, 6, vertices, vertexBytes, indices, indexBytes);
    for (int i = 0; i < 4; ++i) {
        (*vertices)[i].position = glm::vec4(corners[i][0], corners[i][1], 0.0f, 1.0f);
        (*vertices)[i].texCoord = glm::vec2(corners[i][2], corners[i][3]);
    }
    *numElements = 2;
    *indicesPerElement = 3;
}

// ---------------------------------------------------------------------------
// Space dust

void setupSpaceDustGeometry(MeshVertex** vertices, long* vertexBytes, unsigned** indices, long* indexBytes,
                            int* numElements, int* indicesPerElement) {
    const int count = 20000;
    handOver(count, nullptr, count, vertices, vertexBytes, indices, indexBytes);
    // The order of the draws is fixed: the unseeded generator makes every run alike.
    for (int i = 0; i < count; ++i) {
        MeshVertex& vertex = (*vertices)[i];
        // Each point takes eight calls to the generator, so adding or removing one would change
        // the values of all the points after it.
        vertex.position.z = randomNumber(-100, 100);
        vertex.position.y = randomNumber(-100, 100);
        vertex.position.x = randomNumber(-100, 100);
        vertex.normal.z = randomNumber(-1, 1);
        vertex.normal.y = randomNumber(-1, 1);
        vertex.normal.x = randomNumber(-1, 1);
        vertex.texCoord.y = randomNumber(0, 1);
        vertex.texCoord.x = randomNumber(0, 10);
    }
    *numElements = count;
    *indicesPerElement = 1;
}

// ---------------------------------------------------------------------------
// Lens flare

void setupLensFlareGeometry(unsigned* vertexArray, int* numElements, int* indicesPerElement) {
    const int count = 10;
    static const float sizes[count] = {1.0f, 0.9f, 0.2f, 0.3f, 0.6f, 0.1f, 0.4f, 0.3f, 0.2f, 0.6f};
    static const int types[count] = {1, 1, 0, 2, 1, 1, 2, 0, 1, 1};
    FlareVertex* flares = new FlareVertex[count];
    unsigned* flareIndices = new unsigned[count];
    float x = -1.0f;
    for (int i = 0; i < count; ++i) {
        FlareVertex& flare = flares[i];
        flare.position = glm::vec3(x, 0.0f, 0.0f);
        // Stepped after use, so the first flare sits at -1 and the tenth, nine steps of 2/9 later,
        // at about +1.
        x += 0.22222222f;  // summed in single precision
        flare.colour.a = randomNumber(0.8f, 1.0f);
        flare.colour.b = randomNumber(0, 1);
        flare.colour.g = randomNumber(0, 1);
        flare.colour.r = randomNumber(0, 1);
        flare.size = sizes[i];
        flare.type = types[i];
        flareIndices[i] = unsigned(i);
    }

    GLuint buffers[2];
    glGenVertexArrays(1, vertexArray);
    glBindVertexArray(*vertexArray);
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, count * sizeof(FlareVertex), flares, GL_STATIC_DRAW);
    // Bound while the vertex array is bound, which records the element buffer as part of its
    // state.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, count * sizeof(unsigned), flareIndices, GL_STATIC_DRAW);
    // glBufferData has copied both arrays, so the client copies can go.
    delete[] flares;
    delete[] flareIndices;
    // The attribute pointers take the buffer bound to GL_ARRAY_BUFFER at this moment, so this must
    // come after that binding and before the vertex array is unbound.
    Shader::setupFlareAttribPointers();
    glBindVertexArray(0);

    *numElements = count;
    *indicesPerElement = 1;
}
