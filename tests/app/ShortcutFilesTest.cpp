// The light pose files of K and L without a window: whole, or as they were
// when the disk is full, and the failure told.
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/ShortcutInputHandler.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "support/TempWorkDir.h"
#include "support/WriteFaults.h"

using testing::HasSubstr;
using testing::StartsWith;

namespace {

// A turn of 0.7 radians about a tilted axis, placed at (1.5, -2.25, 6), so the rotation part of
// the matrix is not trivial either.
glm::mat4 flownPose() {
    return glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(1.5f, -2.25f, 6.0f)), 0.7f,
                       glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f)));
}

// The raw memory of 16 floats of 4 bytes, column by column: the pose file must equal these 64
// bytes exactly.
std::string matrixBytes(const glm::mat4& m) { return std::string(reinterpret_cast<const char*>(&m[0][0]), 64); }

}  // namespace

TEST(ShortcutFiles, LightPosesThatCannotBeWrittenAreReportedAndThePreviousFilesKept) {
    TempWorkDir dir;
    testing_support::FillingDirectory device;
    ASSERT_EQ(device.setupError(), "");
    SCOPED_TRACE(device.kind());
    Camera camera(70.0f, 0.01f, 100.0f, nullptr);
    Light light(nullptr);
    const std::string files[] = {device.file("light0PoseFile.tmp"), device.file("light1PoseFile.tmp")};
    for (const std::string& file : files) {
        // This first pose differs from the flown one, so an old file cannot be mistaken for a new
        // one.
        camera.setModelMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(9.0f, 8.0f, 7.0f)));
        ShortcutInputHandler::placeLightAtCamera(&light, &camera, file.c_str());
        ASSERT_EQ(readWholeFile(file), matrixBytes(camera.modelMatrix()));
    }
    // Both files were written from the same camera matrix, so one copy serves to check either.
    const std::string previous = readWholeFile(files[0]);

    device.fill(20);  // less than a pose
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        camera.setModelMatrix(flownPose());
        std::string err, out;
        {
            // The captures take descriptors 2 and 1, standard error and standard output. Their
            // block ends before the checks, and both texts are copied out while the captures still
            // exist.
            testing_support::PipeCapture errors(2), output(1);
            ShortcutInputHandler::placeLightAtCamera(&light, &camera, file.c_str());
            out = output.text();
            err = errors.text();
        }
        EXPECT_EQ(light.modelMatrix(), flownPose()) << "the light moves all the same";
        EXPECT_TRUE(readWholeFile(file) == previous) << "the previous pose file is whole";
        // The start names the method, the file and the device's own reason, and the end is checked
        // separately, so the wording between them stays open.
        EXPECT_THAT(err, StartsWith("ShortcutInputHandler::placeLightAtCamera: cannot write '" + file +
                                    "': " + device.outOfRoomError()));
        EXPECT_THAT(err, testing::EndsWith("; the file is left as it was\n"));
        // The matrix is still reported on standard output, because only the file write failed and
        // the light did move.
        EXPECT_THAT(out, StartsWith("Light model matrix set to camera matrix: pos "));
    }
}
