// The two timing tables written as CSV files: their content, and a write that
// fails part-way, which leaves the previous file whole and is told.
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/FrameTimingLog.h"
#include "frame/TimingNames.h"
#include "app/TimingsFile.h"
#include "support/TempWorkDir.h"
#include "support/WriteFaults.h"

namespace {

// A table of `rows` frames, long enough that a small limit cuts it.
FrameTimingLog frameLog(int rows) {
    FrameTimingLog log(rows);
    for (int frame = 0; frame < rows; ++frame) {
        log.record(TimingNames::rayTracing, std::chrono::microseconds(1000 + frame));
        log.record(TimingNames::frame, std::chrono::microseconds(20000 + frame));
        log.endFrame();
    }
    return log;
}

}  // namespace

TEST(TimingFiles, TheTablesAreWrittenAsBefore) {
    TempWorkDir dir;
    ASSERT_TRUE(writeTimingsFile("t.csv", {{"rayTracing", 1234.5, 3}, {"frame", 16666.666, 10}}));
    EXPECT_EQ(readWholeFile("t.csv"), "name,average_us,samples\nrayTracing,1234.50,3\nframe,16666.67,10\n")
        << "the rows in the order given";
    ASSERT_TRUE(frameLog(2).write("f.csv"));
    EXPECT_EQ(readWholeFile("f.csv"),
              "frame_number,shadowMaps,gBufferRaster,interopCopies,rayTracing,indirectFilter1,indirectFilter2,"
              "temporalAccumulation,temporalFilter,deferredShading,debugDraw,particles,postProcessing,"
              "presentation,frame\n"
              "0,,,,1000,,,,,,,,,,20000\n"
              "1,,,,1001,,,,,,,,,,20001\n");
}

TEST(TimingFiles, AWriteThatFailsPartWayLeavesThePreviousFiles) {
    TempWorkDir dir;
    testing_support::FillingDirectory device;
    ASSERT_EQ(device.setupError(), "");
    SCOPED_TRACE(device.kind());
    std::vector<TimingRow> rows;
    for (int i = 0; i < 400; ++i) rows.push_back({"pass" + std::to_string(i), 100.0 + i, 10});
    const std::string timings = device.file("t.csv"), frames = device.file("f.csv");
    ASSERT_TRUE(writeTimingsFile(timings, {{"frame", 1.0, 1}}));
    ASSERT_TRUE(frameLog(1).write(frames));
    const std::string previousTimings = readWholeFile(timings), previousFrames = readWholeFile(frames);

    device.fill(4096);  // a page: less than either table
    EXPECT_FALSE(writeTimingsFile(timings, rows)) << "the failure is told";
    EXPECT_FALSE(frameLog(400).write(frames)) << "the failure is told";
    EXPECT_EQ(readWholeFile(timings), previousTimings);
    EXPECT_EQ(readWholeFile(frames), previousFrames);
}
