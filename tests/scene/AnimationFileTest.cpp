// Object::readAnimFromFile: keys read with assimp, converted from Z-up
// centimetres to Y-up metres, played by update, and files whose keys cannot
// be used leaving the object unanimated without ending the program.
#include <fstream>
#include <iterator>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FixtureModelsDir.h"
#include "GlmExpect.h"
#include "scene/Object.h"

using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// The file-to-scene frame change as a model matrix: x -> x, y -> -z, z -> y.
glm::mat4 zUpToYUp() {
    glm::mat4 m(0.0f);
    m[0] = glm::vec4(1, 0, 0, 0);
    m[1] = glm::vec4(0, 0, -1, 0);
    m[2] = glm::vec4(0, 1, 0, 0);
    m[3] = glm::vec4(0, 0, 0, 1);
    return m;
}

glm::mat4 withPosition(glm::mat4 m, const glm::vec3& p) {
    m[3] = glm::vec4(p, 1.0f);
    return m;
}

// Loads quietly; the messages are checked by the tests that care.
void load(Object& object, const std::string& fileName) {
    CaptureStdout();
    CaptureStderr();
    object.readAnimFromFile(fileName);
    GetCapturedStdout();
    GetCapturedStderr();
}

}  // namespace

// anim_three_keys.dae, in the file's frame (centimetres, Z up), times in seconds:
//   t = 0: (100, 200, 300), no rotation
//   t = 1: (200, 200, 300), no rotation
//   t = 2: (300, 400, 300), turned 90 degrees about the file's Z axis

TEST(AnimationFile, FirstKeyLandsInTheScenesFrame) {
    FixtureModelsDir models;
    Object object(MeshType::None);
    CaptureStdout();
    object.readAnimFromFile("anim_three_keys.dae");
    EXPECT_EQ(GetCapturedStdout(), "Object::readAnimFromFile: loading ../data/models/anim_three_keys.dae\n");
    EXPECT_TRUE(object.animated);
    // (100, 200, 300) cm becomes (1, 3, -2) m; the unrotated key becomes
    // -90 degrees about X, so the file's up (+Z) is the scene's up (+Y).
    expectMatNear(object.modelMatrix(), withPosition(zUpToYUp(), {1.0f, 3.0f, -2.0f}));
    expectVecNear(glm::vec3(object.modelMatrix() * glm::vec4(0, 0, 1, 0)), glm::vec3(0, 1, 0));
}

TEST(AnimationFile, UpdatesHoldTimeZeroForNineFramesThenPlayInSeconds) {
    FixtureModelsDir models;
    Object object(MeshType::None);
    load(object, "anim_three_keys.dae");
    const glm::mat4 start = withPosition(zUpToYUp(), {1.0f, 3.0f, -2.0f});
    for (int i = 0; i < 9; ++i) object.update(5.0f);
    expectMatNear(object.modelMatrix(), start);

    object.update(1.0f);  // the tenth update: one second in, on the second key
    expectMatNear(object.modelMatrix(), withPosition(zUpToYUp(), {2.0f, 3.0f, -2.0f}));
    object.update(-0.5f);  // back to 0.5 s: x runs linearly from 1 to 2
    EXPECT_NEAR(object.position().x, 1.5f, 1e-5f);
    EXPECT_NEAR(object.position().y, 3.0f, 1e-5f);
}

TEST(AnimationFile, HoldsTheLastKeysPoseAfterTheEnd) {
    FixtureModelsDir models;
    Object object(MeshType::None);
    load(object, "anim_three_keys.dae");
    for (int i = 0; i < 9; ++i) object.update(0.0f);
    object.update(100.0f);
    // The file's 90-degree turn about Z followed by the frame change: local
    // +X -> file +Y -> scene -Z, local +Y -> file -X, local +Z stays up.
    glm::mat4 last(0.0f);
    last[0] = glm::vec4(0, 0, -1, 0);
    last[1] = glm::vec4(-1, 0, 0, 0);
    last[2] = glm::vec4(0, 1, 0, 0);
    last[3] = glm::vec4(3.0f, 3.0f, -4.0f, 1.0f);  // (300, 400, 300) cm
    expectMatNear(object.modelMatrix(), last);
}

TEST(AnimationFile, UnusableFilesLeaveTheObjectUnanimatedWithTheReason) {
    struct Case {
        const char* file;
        std::vector<const char*> messages;
    };
    const Case cases[] = {
        {"missing.dae", {"Object::readAnimFromFile: failed importing file: "}},
        {"anim_no_animation.dae", {"Object::readAnimFromFile: failed importing file: "}},
        {"anim_two_keys.dae",
         {"insufficient number of points",
          "Object::readAnimFromFile: the spline library rejected the keys of "
          "../data/models/anim_two_keys.dae"}},
        {"anim_repeated_time.x", {"x values must be strictly increasing", "the object stays unanimated."}},
        // Without rotation keys in the file the importer supplies a single one.
        {"anim_positions_only.x", {"insufficient number of points", "the object stays unanimated."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        FixtureModelsDir models;
        Object object(MeshType::None);
        object.setPosition(7.0f, 8.0f, 9.0f);
        const glm::mat4 before = object.modelMatrix();
        CaptureStdout();
        CaptureStderr();
        object.readAnimFromFile(c.file);
        GetCapturedStdout();
        const std::string errors = GetCapturedStderr();
        for (const char* message : c.messages) EXPECT_THAT(errors, HasSubstr(message));
        EXPECT_FALSE(object.animated);
        CaptureStderr();
        for (int i = 0; i < 20; ++i) object.update(1.0f);
        EXPECT_EQ(GetCapturedStderr(), "");
        expectMatNear(object.modelMatrix(), before, 0.0f);
    }
}

namespace {

// anim_three_keys.dae with its animated node wrapped in `depth` plain nodes.
std::string nestedAnimation(int depth) {
    std::ifstream in(std::string(PYRELLE_FIXTURES_DIR) + "/anim_three_keys.dae");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string node = "<node id=\"mover\"";
    const std::string end = "</node>";
    const size_t start = text.find(node);
    const size_t stop = text.find(end, start) + end.size();
    std::string opening, closing;
    for (int i = 0; i < depth; ++i) {
        opening += "<node id=\"n" + std::to_string(i) + "\">";
        closing += "</node>";
    }
    return text.substr(0, start) + opening + text.substr(start, stop - start) + closing + text.substr(stop);
}

}  // namespace

TEST(AnimationFile, DeeplyNestedNodesAreRefusedBeforeImportWithTheFilesName) {
    struct Case {
        int depth;
        bool animated;
        const char* message;
    };
    const Case cases[] = {
        // The importer recurses once per level: this many overflowed its stack.
        {100000, false,
         "Object::readAnimFromFile: ../data/models/deep.dae nests its elements deeper than 256 "
         "levels, the object stays unanimated."},
        {200, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        FixtureModelsDir models;
        std::ofstream("../data/models/deep.dae") << nestedAnimation(c.depth);
        Object object(MeshType::None);
        CaptureStdout();
        CaptureStderr();
        object.readAnimFromFile("deep.dae");
        GetCapturedStdout();
        const std::string errors = GetCapturedStderr();
        EXPECT_EQ(object.animated, c.animated);
        if (*c.message) {
            EXPECT_EQ(errors, std::string(c.message) + "\n");
        } else {
            EXPECT_NEAR(object.position().x, 1.0f, 1e-5f) << "the first key, as without the nesting";
        }
    }
}

TEST(AnimationFile, MoreThanOneChannelWarnsAndFollowsTheFirst) {
    FixtureModelsDir models;
    Object object(MeshType::None);
    CaptureStdout();
    object.readAnimFromFile("anim_two_channels.dae");
    EXPECT_THAT(GetCapturedStdout(), HasSubstr("Object::readAnimFromFile: unexpected input, numchannels != 1.\n"));
    EXPECT_TRUE(object.animated);
    expectVecNear(object.position(), glm::vec3(1.0f, 3.0f, -2.0f));
}

TEST(AnimationFile, ASecondFileTakesOverAtTheTimeAlreadyPlayed) {
    FixtureModelsDir models;
    Object object(MeshType::None);
    load(object, "anim_three_keys.dae");
    for (int i = 0; i < 10; ++i) object.update(0.1f);  // 0.1 s played
    // anim_two_channels.dae moves x from 1 to 3 m over two seconds, z stays -2.
    load(object, "anim_two_channels.dae");
    EXPECT_TRUE(object.animated);
    expectVecNear(object.position(), glm::vec3(1.0f, 3.0f, -2.0f));  // its pose for time 0
    object.update(1.4f);
    expectVecNear(object.position(), glm::vec3(2.5f, 3.0f, -2.0f));
}

TEST(AnimationFile, AFailedSecondFileStopsTheFirstAnimation) {
    FixtureModelsDir models;
    Object object(MeshType::None);
    load(object, "anim_three_keys.dae");
    load(object, "anim_two_keys.dae");
    EXPECT_FALSE(object.animated);
    const glm::mat4 before = object.modelMatrix();
    for (int i = 0; i < 20; ++i) object.update(1.0f);
    expectMatNear(object.modelMatrix(), before, 0.0f);
}

TEST(AnimationFile, AStaticObjectRefusesTheAnimatedPose) {
    FixtureModelsDir models;
    Object object(MeshType::None);
    object.setStatic();
    CaptureStdout();
    CaptureStderr();
    object.readAnimFromFile("anim_three_keys.dae");
    object.update(0.0f);
    GetCapturedStdout();
    EXPECT_THAT(GetCapturedStderr(), HasSubstr("I won't let this happen!"));
    expectMatNear(object.modelMatrix(), glm::mat4(1.0f), 0.0f);
}
