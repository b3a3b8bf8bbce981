// Indexed draws split into flushed batches: the image must be the one a single
// draw of the same elements makes, whatever the batch size and however the
// elements are spread over calls.
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gl/TriangleBatches.h"
#include "support/GlContext.h"
#include "support/RenderTarget.h"

namespace {

constexpr int kSide = 16;
constexpr int kTriangles = 40;

GLuint compile(GLenum stage, const char* source) {
    GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    EXPECT_EQ(ok, GL_TRUE);
    return shader;
}

// Overlapping triangles, each in its own colour, drawn without a depth test:
// where they overlap the last one drawn shows, so a triangle drawn twice, left
// out or out of order changes the image.
class TriangleBatchesTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        const char* vertex = R"(#version 440 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 colour;
flat out vec4 vColour;
void main() { vColour = colour; gl_Position = vec4(position, 0.0, 1.0); })";
        const char* fragment = R"(#version 440 core
flat in vec4 vColour;
out vec4 fragColour;
void main() { fragColour = vColour; })";
        program = glCreateProgram();
        GLuint vs = compile(GL_VERTEX_SHADER, vertex), fs = compile(GL_FRAGMENT_SHADER, fragment);
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        glDeleteShader(vs);
        glDeleteShader(fs);

        std::vector<float> vertices;  // x, y, r, g, b, a
        std::vector<unsigned> indices;
        for (int t = 0; t < kTriangles; ++t) {
            // Fans of slivers turning about the centre, each wide enough to cover pixels.
            const float a = 0.37f * float(t), b = a + 1.9f;
            const float corners[3][2] = {{-0.9f + 0.04f * float(t % 7), -0.8f},
                                         {0.9f * std::cos(a), 0.9f * std::sin(a)},
                                         {0.9f * std::cos(b), 0.9f * std::sin(b)}};
            for (const auto& corner : corners) {
                indices.push_back(unsigned(vertices.size() / 6));
                vertices.insert(vertices.end(), {corner[0], corner[1], float(t + 1) / 64.0f,
                                                 float(t % 5) / 4.0f, float(t % 3) / 2.0f, 1.0f});
            }
        }
        glGenVertexArrays(1, &vertexArray);
        glBindVertexArray(vertexArray);
        glGenBuffers(1, &vertexBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(float)), vertices.data(), GL_STATIC_DRAW);
        glGenBuffers(1, &indexBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(unsigned)), indices.data(),
                     GL_STATIC_DRAW);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
        glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                              reinterpret_cast<const void*>(2 * sizeof(float)));
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glUseProgram(program);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
    }
    void TearDown() override {
        glUseProgram(0);
        glBindVertexArray(0);
        glDeleteBuffers(1, &indexBuffer);
        glDeleteBuffers(1, &vertexBuffer);
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteProgram(program);
    }

    GLuint program = 0, vertexArray = 0, vertexBuffer = 0, indexBuffer = 0;
};

struct ElementSpan {
    int first, count;
};

struct BatchCase {
    std::string name;
    int batch;
    std::vector<ElementSpan> calls;
};

TEST_F(TriangleBatchesTest, BatchedCallsDrawTheImageOfOneDraw) {
    RenderTarget reference(kSide, kSide, GL_RGBA8);
    glDrawElements(GL_TRIANGLES, kTriangles * 3, GL_UNSIGNED_INT, nullptr);
    const std::vector<unsigned char> expected = reference.pixels();
    // The fixture tells order apart: many triangles show, and drawn the other
    // way round they make another image.
    std::set<unsigned> colours;
    for (std::size_t i = 0; i < expected.size(); i += 4)
        colours.insert(unsigned(expected[i]) | unsigned(expected[i + 1]) << 8 | unsigned(expected[i + 2]) << 16);
    ASSERT_GE(colours.size(), 10u);
    {
        RenderTarget reversed(kSide, kSide, GL_RGBA8);
        for (int t = kTriangles - 1; t >= 0; --t) TriangleBatches::drawElements(GL_TRIANGLES, t, 1, 3, 1);
        ASSERT_NE(reversed.pixels(), expected);
    }

    const std::vector<BatchCase> cases = {
        {"one batch per triangle", 1, {{0, kTriangles}}},
        {"batches that end inside a call", 3, {{0, 7}, {7, 23}, {30, 10}}},
        {"a call smaller than the batch", 16, {{0, 5}, {5, 1}, {6, kTriangles - 6}}},
        {"a batch larger than everything", 1000, {{0, 20}, {20, 20}}},
        {"a batch size below one counts as one", 0, {{0, 13}, {13, kTriangles - 13}}},
        {"empty calls between", 4, {{0, 0}, {0, 9}, {9, 0}, {9, kTriangles - 9}}},
    };
    for (const BatchCase& c : cases) {
        RenderTarget target(kSide, kSide, GL_RGBA8);
        for (const ElementSpan& span : c.calls)
            TriangleBatches::drawElements(GL_TRIANGLES, span.first, span.count, 3, c.batch);
        EXPECT_EQ(target.pixels(), expected) << c.name;
        EXPECT_LT(TriangleBatches::pendingElements(), c.batch < 1 ? 1 : c.batch) << c.name;
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
