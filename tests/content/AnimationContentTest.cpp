// The two animation files import as the program imports them, and once turned
// into the scene's frame the camera tours the hall without passing through it.
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/scene.h>

#include <cmath>
#include <cstring>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "ContentFiles.h"

using namespace content;

namespace {

struct ScenePath {
    bool imported = false;
    unsigned animations = 0, channels = 0;
    std::vector<double> positionTimes, rotationTimes;
    std::vector<glm::vec3> positions;  // in the scene's frame, metres
    std::vector<glm::mat3> rotations;  // in the scene's frame
};

// Reads the first channel and converts it as the program does: the frame change C
// maps (x, y, z) to (x, z, -y); positions are scaled from centimetres to metres.
ScenePath readPath(const std::string& file) {
    ScenePath path;
    Assimp::Importer importer;
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    const aiScene* scene = importer.ReadFile(dataPath(file), 0);
    if (!scene || scene->mNumAnimations == 0) return path;
    path.imported = true;
    path.animations = scene->mNumAnimations;
    const aiAnimation* animation = scene->mAnimations[0];
    path.channels = animation->mNumChannels;
    if (path.channels == 0) return path;
    const aiNodeAnim* channel = animation->mChannels[0];
    glm::mat3 c(glm::vec3(1, 0, 0), glm::vec3(0, 0, -1), glm::vec3(0, 1, 0));
    for (unsigned k = 0; k < channel->mNumPositionKeys; ++k) {
        const aiVectorKey& key = channel->mPositionKeys[k];
        path.positionTimes.push_back(key.mTime);
        path.positions.push_back(c * (0.01f * glm::vec3(key.mValue.x, key.mValue.y, key.mValue.z)));
    }
    for (unsigned k = 0; k < channel->mNumRotationKeys; ++k) {
        const aiQuatKey& key = channel->mRotationKeys[k];
        path.rotationTimes.push_back(key.mTime);
        glm::quat q(key.mValue.w, key.mValue.x, key.mValue.y, key.mValue.z);
        path.rotations.push_back(c * glm::mat3_cast(glm::normalize(q)));
    }
    return path;
}

bool strictlyIncreasing(const std::vector<double>& times) {
    for (std::size_t i = 1; i < times.size(); ++i)
        if (!(times[i] > times[i - 1])) return false;
    return true;
}

}  // namespace

struct AnimationCase {
    const char* file;
    double minimumDuration;
};

class GeneratedAnimation : public testing::TestWithParam<AnimationCase> {};

TEST_P(GeneratedAnimation, HasOneChannelOfIncreasingKeysInsideTheHall) {
    ScenePath path = readPath(std::string("models/") + GetParam().file);
    ASSERT_TRUE(path.imported);
    EXPECT_EQ(path.animations, 1u);
    ASSERT_EQ(path.channels, 1u);
    EXPECT_GE(path.positions.size(), 3u);
    EXPECT_GE(path.rotations.size(), 3u);
    EXPECT_TRUE(strictlyIncreasing(path.positionTimes));
    EXPECT_TRUE(strictlyIncreasing(path.rotationTimes));
    EXPECT_DOUBLE_EQ(path.positionTimes.front(), 0.0);
    EXPECT_GE(path.positionTimes.back(), GetParam().minimumDuration);
    for (const glm::vec3& p : path.positions) {
        EXPECT_GT(p.x, -10.8f);
        EXPECT_LT(p.x, 14.8f);
        EXPECT_GT(p.z, -11.2f);
        EXPECT_LT(p.z, 11.2f);
        EXPECT_GT(p.y, 0.5f);
        EXPECT_LT(p.y, 8.0f);
    }
    // Upright: after the frame change the local up axis points up on the whole (a path
    // written without the change would turn the view by 90 degrees) and never down.
    double upSum = 0.0;
    for (std::size_t k = 0; k < path.rotations.size(); ++k) {
        EXPECT_GT(path.rotations[k][1].y, 0.0f) << "key " << k;
        upSum += path.rotations[k][1].y;
    }
    EXPECT_GT(upSum / double(path.rotations.size()), 0.7);
}

INSTANTIATE_TEST_SUITE_P(Content, GeneratedAnimation,
                         testing::Values(AnimationCase{"cameraAnimTest.dae", 50.0},
                                         AnimationCase{"light1Anim.dae", 30.0}));

TEST(GeneratedCameraTour, NeverPassesThroughTheHall) {
    ScenePath path = readPath("models/cameraAnimTest.dae");
    ImportedModel hall = importModel(dataPath("models/kolumny/kolumny.obj"));
    ASSERT_TRUE(path.imported && hall.imported);
    for (std::size_t i = 1; i < path.positions.size(); ++i) {
        glm::vec3 from = path.positions[i - 1], to = path.positions[i];
        glm::vec3 d = to - from;
        float length = glm::length(d);
        if (length < 1e-5f) continue;
        // A little clearance beyond the segment, for the near plane and the spline's bend.
        float hit = nearestHit(hall.triangles, from, d / length, length + 0.15f);
        EXPECT_LT(hit, 0.0f) << "between keys " << i - 1 << " and " << i << " at " << from.x << ", " << from.y
                             << ", " << from.z;
    }
}

TEST(GeneratedLightPose, LightZeroLooksDownOnTheWholeCourt) {
    std::string bytes = readFile(dataPath("default-poses/light0PoseFile.tmp"));
    ASSERT_EQ(bytes.size(), 64u);
    glm::mat4 pose;
    std::memcpy(&pose[0][0], bytes.data(), 64);
    glm::vec3 position(pose[3]);
    EXPECT_GT(position.y, 9.2f) << "below the roof line";
    EXPECT_GT(pose[2].y, 0.5f) << "its -Z axis, the view direction, must point down";
    // The light's shadow camera: 70 degrees, square, reaching 50 m.
    glm::mat4 viewProjection = glm::perspective(glm::radians(70.0f), 1.0f, 0.001f, 50.0f) * glm::inverse(pose);
    for (float x : {-7.6f, 11.6f})
        for (float z : {-8.0f, 8.0f}) {
            glm::vec4 clip = viewProjection * glm::vec4(x, 0.0f, z, 1.0f);
            ASSERT_GT(clip.w, 0.0f);
            EXPECT_LE(std::fabs(clip.x / clip.w), 1.0f) << "court corner " << x << ", " << z;
            EXPECT_LE(std::fabs(clip.y / clip.w), 1.0f) << "court corner " << x << ", " << z;
            EXPECT_LE(clip.z / clip.w, 1.0f);
        }
}
