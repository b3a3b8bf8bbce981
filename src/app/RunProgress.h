#pragma once
#include <ostream>

// The progress of a run with a frame limit (a headless run takes minutes):
// after a frame, once `interval` seconds have passed since the last line (or
// since the first frame began), one line "Frame 45 of 300: 38 s so far, about
// 215 s to go", the rest estimated from the mean frame so far. No line after
// the last frame, and none for a run without a limit.
class RunProgress {
public:
    RunProgress(long totalFrames, double intervalSeconds, std::ostream& out)
        : totalFrames(totalFrames), interval(intervalSeconds), out(out) {}

    // The frame loop began at `seconds` (any clock of seconds).
    void start(double seconds) { startSeconds = lastLineSeconds = seconds; }
    // `framesDone` frames are finished at `seconds`.
    void frameDone(long framesDone, double seconds);

private:
    long totalFrames;
    double interval;
    std::ostream& out;
    double startSeconds = 0.0, lastLineSeconds = 0.0;
};
