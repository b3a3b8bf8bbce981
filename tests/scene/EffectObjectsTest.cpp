// The space dust's transform-feedback step and the lens flare's line and glare
// in a real GL context.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "app/Application.h"
#include "assets/Mesh.h"
#include "assets/MeshVertex.h"
#include "gl/ShaderManager.h"
#include "scene/Camera.h"
#include "scene/LensFlare.h"
#include "scene/SpaceDust.h"
#include "support/GlContext.h"
#include "support/TempWorkDir.h"

namespace {

class EffectObjectsTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        // Made only after the base set-up has run, and held by the fixture so that it lasts for
        // the whole test.
        workDir.reset(new TempWorkDir());
    }
    std::unique_ptr<TempWorkDir> workDir;
    ShaderManager shaders;  // the dust's advance step
};

// Copies the points back from the GPU. The buffer must hold at least pointCount vertices, and the
// array buffer binding is 0 afterwards.
std::vector<MeshVertex> readVertices(GLuint buffer) {
    std::vector<MeshVertex> vertices(SpaceDust::pointCount);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(vertices.size() * sizeof(MeshVertex)), vertices.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return vertices;
}

}  // namespace

TEST_F(EffectObjectsTest, TwoDustUpdatesRestoreTheBufferRoles) {
    SpaceDust dust(&shaders);
    ASSERT_NE(dust.mesh(), nullptr);
    const GLuint own = dust.mesh()->vertexBuffer;
    EXPECT_EQ(dust.source(), own);
    ASSERT_NE(dust.target(), 0u);
    GLint bytes = 0;
    glBindBuffer(GL_ARRAY_BUFFER, dust.target());
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &bytes);
    // The two buffers trade places at every update, so each must have room for the whole vertex
    // data.
    EXPECT_EQ(bytes, GLint(dust.mesh()->vertexDataSize));
    const GLuint made = dust.target();

    // Each update writes into the target and then swaps the two names. After an odd number of
    // updates the source is the second buffer, after an even number the mesh's own.
    dust.update(0.1f);
    EXPECT_EQ(dust.source(), made);
    EXPECT_EQ(dust.target(), own);
    dust.update(0.1f);
    EXPECT_EQ(dust.source(), own);
    EXPECT_EQ(dust.target(), made);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(EffectObjectsTest, EachDustUpdateMovesThePointsWithinTheirBox) {
    SpaceDust dust(&shaders);
    std::vector<MeshVertex> previous = readVertices(dust.source());
    for (int step = 0; step < 3; ++step) {
        dust.update(0.5f);
        // source() has to be asked again after every update, because the buffer just written has
        // taken that role.
        const std::vector<MeshVertex> current = readVertices(dust.source());
        int moved = 0;
        for (size_t i = 0; i < current.size(); ++i) {
            const glm::vec3 p(current[i].position);
            // Gives how far the point sticks out past ±100 on each axis, with 0 for axes inside. A
            // point at x = 103 yields 3 and fails, while rounding just past the edge is tolerated.
            ASSERT_LE(glm::length(glm::max(glm::abs(p) - 100.0f, 0.0f)), 1e-3f) << "point " << i;
            if (glm::vec3(previous[i].position) != p) ++moved;
        }
        EXPECT_GT(moved, SpaceDust::pointCount * 9 / 10) << "step " << step;
        previous = current;
    }
}

TEST_F(EffectObjectsTest, TheFlareLineRunsFromTheSunThroughTheViewCentre) {
    Camera camera(70.0f, 0.01f, 1000.0f, nullptr);  // at the origin, looking down -Z
    Object sun(MeshType::None);
    LensFlare flare(glm::vec4(1, 1, 1, 0.5f));
    flare.setCamera(&camera);
    flare.setSun(&sun);
    EXPECT_EQ(flare.glareFactor(), 0.0f) << "no glare before the first measurement";
    EXPECT_EQ(flare.getColor(), glm::vec4(1, 1, 1, 0.5f));

    const glm::vec3 d = camera.ViewDirection();
    // The expected glare is (cos(angle) - 0.8) · 5, never below 0: 1 straight ahead, about 0.92 at
    // 10 degrees, and 0 at 90 degrees, where the formula would give -4.
    struct Case {
        const char* name;
        glm::vec3 sunPosition;
        float glare;
    } cases[] = {
        {"straight ahead", d * 100.0f, 1.0f},
        {"10 degrees off",
         glm::vec3(glm::rotate(glm::mat4(1.0f), 0.17453292f, glm::vec3(0, 1, 0)) * glm::vec4(d * 100.0f, 0)),
         (std::cos(0.17453292f) - 0.8f) * 5.0f},
        {"90 degrees off", glm::normalize(glm::cross(d, glm::vec3(0, 1, 0))) * 100.0f, 0.0f},
        {"behind", -d * 100.0f, 0.0f},
    };
    // One flare goes through all the cases, so the collapsed line of the first must not spoil the
    // matrices that follow.
    for (const Case& c : cases) {
        sun.setPosition(c.sunPosition);
        flare.calculateLensflare();
        EXPECT_NEAR(flare.glareFactor(), c.glare, 1e-4f) << c.name;
        // With the sun straight ahead both ends of the line coincide, and normalising its zero
        // length would fill the matrix with NaN.
        const glm::mat4 m = flare.modelMatrix();
        for (int column = 0; column < 4; ++column)
            for (int row = 0; row < 4; ++row) ASSERT_FALSE(std::isnan(m[column][row])) << c.name;
        // Local x = -1 lies on the sun, x = 0 straight ahead at the sun's distance.
        const glm::vec3 ahead = camera.position() + d * glm::length(c.sunPosition - camera.position());
        const glm::vec3 atSun(m * glm::vec4(-1, 0, 0, 1)), atCentre(m * glm::vec4(0, 0, 0, 1));
        EXPECT_LT(glm::length(atCentre - ahead), 1e-3f) << c.name;
        EXPECT_LT(glm::length(atSun - c.sunPosition), 1e-2f) << c.name;
    }
}

TEST_F(EffectObjectsTest, AFlareLineCollapsedOnTheFirstCallStillGetsAUsableMatrix) {
    Camera camera(70.0f, 0.01f, 1000.0f, nullptr);
    Object sun(MeshType::None);
    sun.setPosition(camera.ViewDirection() * 50.0f);
    LensFlare flare(glm::vec4(1, 1, 1, 0.5f));
    flare.setCamera(&camera);
    flare.setSun(&sun);
    // Unlike the straight-ahead case above, this uses a sun at another distance and checks the
    // matrix after a single call on a new flare.
    flare.calculateLensflare();
    const glm::mat4 m = flare.modelMatrix();
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) EXPECT_FALSE(std::isnan(m[column][row])) << column << "," << row;
    // The point straight ahead at the sun's distance is the sun itself, so the matrix's
    // translation must equal its position.
    EXPECT_LT(glm::length(glm::vec3(m[3]) - sun.position()), 1e-3f) << "collapsed onto the sun";
    EXPECT_FLOAT_EQ(flare.glareFactor(), 1.0f);
}
