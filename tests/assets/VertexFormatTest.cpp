// The two vertex records print their position (and the flare its size and kind).
#include <sstream>

#include <gtest/gtest.h>

#include "assets/FlareVertex.h"
#include "assets/MeshVertex.h"

// Exact comparison of floats is sound here because 0 and 1 have exact representations. Both
// records are declared without arguments, so the values checked are the ones a caller gets by
// setting nothing.
TEST(VertexFormat, DefaultsAreTheDocumentedOnes) {
    MeshVertex vertex;
    EXPECT_EQ(vertex.position, glm::vec4(0, 0, 0, 1));
    EXPECT_EQ(vertex.normal, glm::vec4(0, 0, 1, 1));
    EXPECT_EQ(vertex.texCoord, glm::vec2(0, 0));
    EXPECT_EQ(vertex.materialIndex, 0);
    FlareVertex flare;
    EXPECT_EQ(flare.position, glm::vec3(0, 0, 0));
    EXPECT_EQ(flare.size, 1.0f);
    EXPECT_EQ(flare.type, 1);
}

TEST(VertexFormat, PrintersWriteOneLineInTheStreamsDefaultFormat) {
    MeshVertex vertex;
    vertex.position = glm::vec4(1.0f, 2.5f, -3.0f, 1.0f);
    vertex.normal = glm::vec4(9, 9, 9, 9);  // not printed
    std::ostringstream vertexText;
    vertexText << vertex;
    EXPECT_EQ(vertexText.str(), "Vertex: xyz(1/2.5/-3)\n");

    FlareVertex flare;
    // The default stream format keeps six significant digits and turns to scientific notation for
    // exponents below -4, hence 1e-07 here.
    flare.position = glm::vec3(-1.0f, 0.0f, 1e-7f);
    flare.size = 0.9f;
    flare.type = 2;
    std::ostringstream flareText;
    flareText << flare;
    EXPECT_EQ(flareText.str(), "Flare - Vertex: xyz(-1/0/1e-07) size(0.9) type(2)\n");
}
