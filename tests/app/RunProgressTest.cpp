// The progress lines of a run with a frame limit: at most one per interval,
// the rest estimated from the frames so far, nothing after the last frame.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/RunProgress.h"

TEST(RunProgress, OneLinePerIntervalWithTheRestEstimatedFromTheFramesSoFar) {
    struct Frame {
        long done;
        double seconds;  // the clock when it is done; the loop began at 100 s
        std::string printed;
    };
    struct Case {
        const char* behaviour;
        long total;
        std::vector<Frame> frames;
    };
    const Case cases[] = {
        {"no line before the interval; then one, and the next an interval later",
         10,
         {{1, 102.0, ""},
          {2, 104.9, ""},
          {3, 106.0, "Frame 3 of 10: 6 s so far, about 14 s to go\n"},
          {4, 108.0, ""},
          {5, 111.0, "Frame 5 of 10: 11 s so far, about 11 s to go\n"}}},
        {"none after the last frame", 2, {{1, 101.0, ""}, {2, 120.0, ""}}},
        {"none without a frame limit", 0, {{1, 110.0, ""}, {2, 120.0, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        std::ostringstream out;
        RunProgress progress(c.total, 5.0, out);
        progress.start(100.0);
        for (const Frame& frame : c.frames) {
            out.str("");
            progress.frameDone(frame.done, frame.seconds);
            EXPECT_EQ(out.str(), frame.printed) << "frame " << frame.done;
        }
    }
}
