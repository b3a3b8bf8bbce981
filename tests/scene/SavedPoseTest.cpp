// A camera pose saved where the write fails part-way: the previous file stays
// whole and the failure is told, never a torn pose for the next G to read.
#include <string>

#include <gtest/gtest.h>

#include "scene/Camera.h"
#include "support/TempWorkDir.h"
#include "support/WriteFaults.h"

TEST(SavedPose, AWriteThatFailsPartWayLeavesThePreviousPoseFile) {
    TempWorkDir dir;
    testing_support::FillingDirectory device;
    ASSERT_EQ(device.setupError(), "");
    SCOPED_TRACE(device.kind());
    const std::string file = device.file("cameraPoseFile.tmp");

    Camera previous(47.5f, 0.01f, 100.0f, nullptr);
    previous.setPosition(1.0f, 2.0f, 3.0f);
    ASSERT_TRUE(previous.savePoseToFile(file));
    const std::string saved = readWholeFile(file);
    ASSERT_EQ(saved.size(), 68u);

    device.fill(32);  // less than a pose
    Camera moved(60.0f, 0.01f, 100.0f, nullptr);
    moved.setPosition(-4.0f, 5.0f, -6.0f);
    EXPECT_FALSE(moved.savePoseToFile(file)) << "the failure is told";
    EXPECT_TRUE(readWholeFile(file) == saved) << "the previous pose is whole";

    Camera loaded(70.0f, 0.01f, 100.0f, nullptr);
    ASSERT_TRUE(loaded.loadPoseFromFile(file));
    EXPECT_EQ(loaded.position(), glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(loaded.fovy, 47.5f);
}
