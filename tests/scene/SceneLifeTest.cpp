// The demo scene over time, with the physics world and the acceleration
// structures but without rendering: 40 simulated seconds at a fixed step keep
// every kicked box inside the hall, and the ray tracer's top-level matrices
// follow the boxes every frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/gtc/matrix_access.hpp>

#include "app/Application.h"
#include "bvh/BvhManager.h"
#include "bvh/SceneAccelerationStructure.h"
#include "bvh/SerialisedSceneAccelerationStructure.h"
#include "bvh/TriangleBvhHolder.h"
#include "scene/ObjectManager.h"
#include "scene/Sztuczka.h"
#include "support/GlContext.h"
#include "support/TempWorkDir.h"

namespace {

// Inside faces of the hall's collision boundary (its outer walls, floor at 0, lid at 12).
const glm::vec3 hallMin(-11.4f, 0.0f, -11.8f), hallMax(15.4f, 12.0f, 11.8f);
// A unit box resting on the floor has its centre at 0.5 (a little lower where the
// collision margins overlap, about 0.457); on an edge or a corner higher still.
const float lowestCentre = 0.4f;

struct Tracked {
    Sztuczka* box;
    size_t node;  // its top-level node
    glm::vec3 start;
};

float turnAngle(const glm::mat4& m) {
    const float trace = m[0][0] + m[1][1] + m[2][2];
    return std::acos(std::clamp((trace - 1.0f) * 0.5f, -1.0f, 1.0f));
}

}  // namespace

TEST(SceneLife, FortySecondsKeepTheBoxesInTheHallAndTheRayTracerFollowsThem) {
    TempWorkDir workDir;
    Application* application = Application::instance();
    application->init();
    SerialisedSceneAccelerationStructure* structure = application->bvhManager()->sceneStructure;
    ASSERT_NE(structure, nullptr);

    std::vector<Tracked> boxes;
    const std::vector<TriangleBvhHolder*>& holders = structure->structure->holders;
    for (size_t i = 0; i < holders.size(); ++i) {
        auto* box = dynamic_cast<Sztuczka*>(const_cast<Object*>(holders[i]->object));
        if (box) boxes.push_back({box, i, box->position()});
    }
    ASSERT_EQ(boxes.size(), 7u) << "the seven kicked boxes move; the five static ones are merged";

    const float dt = 1.0f / 60.0f;
    for (int frame = 0; frame < 40 * 60; ++frame) {
        application->update(dt);
        for (const Tracked& t : boxes) {
            const glm::vec3 p = t.box->position();
            ASSERT_TRUE(p.x > hallMin.x && p.x < hallMax.x && p.z > hallMin.z && p.z < hallMax.z &&
                        p.y < hallMax.y)
                << "frame " << frame << ": a box left the hall at " << p.x << ", " << p.y << ", " << p.z;
            ASSERT_GT(p.y, lowestCentre) << "frame " << frame << ": a box sank into the floor";
            const glm::mat4 followed = glm::inverse(structure->sceneAccelerationNodes[t.node].worldToObject);
            const glm::mat4 model = t.box->modelMatrix();
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r)
                    ASSERT_NEAR(followed[c][r], model[c][r], 1e-4f) << "frame " << frame << " node " << t.node;
        }
    }

    int movedAndTurned = 0;
    for (const Tracked& t : boxes)
        if (glm::length(t.box->position() - t.start) > 0.5f && turnAngle(t.box->modelMatrix()) > 0.2f)
            ++movedAndTurned;
    EXPECT_GE(movedAndTurned, 1);
}
