// Pose files read and checked: what a pose may hold, what is refused and why,
// and the file written whole.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GlmExpect.h"
#include "scene/Camera.h"
#include "scene/PoseFile.h"
#include "support/TempWorkDir.h"

using testing::HasSubstr;

namespace {

// Builds pose files byte by byte, 64 bytes of matrix followed by 4 of field of view, and checks
// how PoseFile::read sorts them into read, refused or unreadable. Camera::loadPoseFromFile is run
// on the same files where its effect on the camera matters. Tests share the helpers below and
// start from somePose, changing one element or the angle per case. The last test turns the
// direction round and compares what PoseFile::write produces with the same byte layout.
std::string poseBytes(const glm::mat4& matrix, float fieldOfView) {
    std::string bytes(reinterpret_cast<const char*>(&matrix[0][0]), 64);
    bytes.append(reinterpret_cast<const char*>(&fieldOfView), 4);
    return bytes;
}

// The temporary stream is closed at the end of the statement, so the file is complete before
// anything reads it. Truncating lets each case reuse one name without leftovers, and binary mode
// keeps the bytes unaltered.
void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The translation and the single off-diagonal element make the matrix unsymmetrical, so swapped
// rows and columns would be noticed.
glm::mat4 somePose() {
    glm::mat4 m(1.0f);
    m[3] = glm::vec4(1.5f, -2.0f, 7.25f, 1.0f);
    m[0][1] = 0.5f;
    return m;
}

}  // namespace

TEST(PoseFile, ValuesAtTheEdgesAreTaken) {
    TempWorkDir dir;
    const float tiny = std::numeric_limits<float>::denorm_min();
    struct Case {
        const char* what;
        // Index in storage order, column by column: element 12 is column 3, row 0, the X
        // translation.
        int element;  // -1: none
        float value;
        float fieldOfView;
    } cases[] = {
        {"the smallest field of view above 0", -1, 0.0f, tiny},
        {"a field of view just below 180", -1, 0.0f, std::nextafter(180.0f, 0.0f)},
        {"a field of view of 1 degree", -1, 0.0f, 1.0f},
        {"the largest float in the translation", 12, std::numeric_limits<float>::max(), 60.0f},
        {"the lowest float in the rotation", 5, std::numeric_limits<float>::lowest(), 60.0f},
        {"a denormal element", 2, tiny, 60.0f},
        {"a negative zero element", 0, -0.0f, 60.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        glm::mat4 matrix = somePose();
        if (c.element >= 0) matrix[c.element / 4][c.element % 4] = c.value;
        writeBytes("pose.tmp", poseBytes(matrix, c.fieldOfView));
        PoseFile pose;
        // A marker that shows a successful read leaves the fault text alone.
        std::string fault = "untouched";
        ASSERT_EQ(PoseFile::read("pose.tmp", true, &pose, &fault), PoseFile::Status::Read);
        EXPECT_EQ(fault, "untouched");
        // Bytes are compared because -0.0f equals 0.0f as a float; only the bit pattern shows that
        // the sign survived.
        EXPECT_EQ(std::memcmp(&pose.matrix[0][0], &matrix[0][0], 64), 0);
        EXPECT_TRUE(pose.hasFieldOfView);
        EXPECT_EQ(pose.fieldOfView, c.fieldOfView);

        // Starts at 70 degrees, a value no case uses, so the angle checked below must have come
        // from the file.
        Camera camera(70.0f, 0.01f, 100.0f, nullptr);
        EXPECT_TRUE(camera.loadPoseFromFile("pose.tmp"));
        EXPECT_EQ(camera.fovy, c.fieldOfView);
    }
}

TEST(PoseFile, AFaultNamesTheElementOrTheFieldOfView) {
    TempWorkDir dir;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The limits 0 and 180 are themselves refused, while the test above accepts their nearest
    // neighbours inside the range.
    struct Case {
        int element;
        float value;
        float fieldOfView;
        const char* fault;
    } cases[] = {
        {5, nan, 60.0f, "matrix element 5 (column 1, row 1) is nan"},
        {12, inf, 60.0f, "matrix element 12 (column 3, row 0) is inf"},
        {3, -inf, 60.0f, "matrix element 3 (column 0, row 3) is -inf"},
        {-1, 0.0f, 0.0f, "the field of view is 0 degrees, not above 0 and below 180"},
        {-1, 0.0f, -30.0f, "the field of view is -30 degrees, not above 0 and below 180"},
        {-1, 0.0f, 180.0f, "the field of view is 180 degrees, not above 0 and below 180"},
        {-1, 0.0f, inf, "the field of view is inf degrees, not above 0 and below 180"},
        // The matrix is checked first.
        {0, nan, 0.0f, "matrix element 0 (column 0, row 0) is nan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        glm::mat4 matrix = somePose();
        if (c.element >= 0) matrix[c.element / 4][c.element % 4] = c.value;
        writeBytes("pose.tmp", poseBytes(matrix, c.fieldOfView));
        PoseFile pose;
        std::string fault;
        // Refused is distinct from Unreadable: the bytes were read, but a value is unacceptable.
        EXPECT_EQ(PoseFile::read("pose.tmp", true, &pose, &fault), PoseFile::Status::Refused);
        EXPECT_EQ(fault, c.fault);
    }
    // Without its field of view (a light's file), only the matrix counts.
    writeBytes("pose.tmp", poseBytes(somePose(), nan));
    PoseFile pose;
    // The file still ends in a NaN angle, yet the read succeeds because the caller asked for no
    // field of view. The fault argument can be omitted.
    EXPECT_EQ(PoseFile::read("pose.tmp", false, &pose), PoseFile::Status::Read);
    EXPECT_FALSE(pose.hasFieldOfView);
    expectMatNear(pose.matrix, somePose(), 0.0f);
}

TEST(PoseFile, AFileThatDoesNotOpenOrReadIsUnreadable) {
    TempWorkDir dir;
    // Covers a failure after opening: on POSIX systems a directory can be opened for reading, but
    // reading from it fails.
    std::filesystem::create_directory("a-directory.tmp");
    for (const char* name : {"missing.tmp", "a-directory.tmp"}) {
        SCOPED_TRACE(name);
        PoseFile pose;
        EXPECT_EQ(PoseFile::read(name, true, &pose), PoseFile::Status::Unreadable);
        Camera camera(70.0f, 0.01f, 100.0f, nullptr);
        // A pose other than the identity, so that a reset by the failed load would show below.
        camera.setModelMatrix(somePose());
        EXPECT_FALSE(camera.loadPoseFromFile(name));
        expectMatNear(camera.modelMatrix(), somePose(), 0.0f);
    }
}

TEST(PoseFile, WrittenPosesReadBackExactly) {
    TempWorkDir dir;
    const float fieldOfView = 47.5f;
    // The field of view is passed by address; the null in the next call leaves it out of the file.
    ASSERT_TRUE(PoseFile::write("camera.tmp", somePose(), &fieldOfView));
    ASSERT_TRUE(PoseFile::write("light.tmp", somePose(), nullptr));
    // Comparing whole files also fixes their length: 68 bytes with the angle, 64 without.
    EXPECT_EQ(readWholeFile("camera.tmp"), poseBytes(somePose(), fieldOfView));
    EXPECT_EQ(readWholeFile("light.tmp"), poseBytes(somePose(), fieldOfView).substr(0, 64));

    std::string error;
    EXPECT_FALSE(PoseFile::write("no-such-dir/light.tmp", somePose(), nullptr, &error));
    // Only the system's reason is required, so the wording around it may change.
    EXPECT_THAT(error, HasSubstr("No such file or directory"));
}
