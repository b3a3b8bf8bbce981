// The first light's pose file: raw column-major floats, whole elements only,
// identity for whatever the file does not hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "GlmExpect.h"
#include "scene/Light.h"
#include "scene/ObjectManager.h"
#include "support/TempWorkDir.h"

namespace {

// Element i of the file's matrix, in storage order. Its low bytes are not zero,
// so a torn element would show.
float elementValue(int i) { return float(i + 1) + 0.1f; }

std::vector<unsigned char> poseBytes(size_t count) {
    std::vector<unsigned char> bytes(64);
    for (int i = 0; i < 16; ++i) {
        float value = elementValue(i);
        std::memcpy(&bytes[size_t(i) * 4], &value, 4);
    }
    bytes.resize(std::min<size_t>(count, 64));
    bytes.resize(count, 0x7F);  // anything past the matrix is not read
    return bytes;
}

void writeFile(const std::string& name, const std::vector<unsigned char>& bytes) {
    FILE* file = std::fopen(name.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    if (!bytes.empty()) {
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    }
    std::fclose(file);
}

// The identity with its first `elements` storage elements taken from the file.
glm::mat4 expectedPose(int elements) {
    glm::mat4 m(1.0f);
    for (int i = 0; i < elements; ++i) m[i / 4][i % 4] = elementValue(i);
    return m;
}

}  // namespace

TEST(ObjectManagerLightPose, ReadsWholeColumnMajorElementsAndKeepsTheIdentityForTheRest) {
    TempWorkDir workDir;
    struct Case {
        size_t bytes;
        int elements;
    } cases[] = {
        {64, 16},
        {70, 16},
        {12, 3},
        {0, 0},
        // A torn element is not read: its identity value (1.0 for element 0, 0 for 2) stays.
        {2, 0},
        {10, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes");
        writeFile("light0PoseFile.tmp", poseBytes(c.bytes));
        Light light(nullptr);
        light.setModelMatrix(glm::mat4(5.0f));
        ObjectManager::loadLightPose(&light, "light0PoseFile.tmp");
        expectMatNear(light.modelMatrix(), expectedPose(c.elements), 0.0f);
    }
}

TEST(ObjectManagerLightPose, AFileThatCannotBeReadGivesTheIdentity) {
    TempWorkDir workDir;
    std::filesystem::create_directory("light0PoseFile.tmp");
    for (const char* name : {"light0PoseFile.tmp", "missing.tmp"}) {
        SCOPED_TRACE(name);
        Light light(nullptr);
        light.setModelMatrix(glm::mat4(5.0f));
        ObjectManager::loadLightPose(&light, name);
        expectMatNear(light.modelMatrix(), glm::mat4(1.0f), 0.0f);
    }
}
