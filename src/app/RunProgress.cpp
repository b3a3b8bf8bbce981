/*
 * Prints a throttled estimate of the time a frame-limited run still needs.
 */
#include "app/RunProgress.h"

#include <cmath>

void RunProgress::frameDone(long framesDone, double seconds) {
    if (totalFrames <= 0 || framesDone <= 0 || framesDone >= totalFrames) return;
    if (seconds - lastLineSeconds < interval) return;
    lastLineSeconds = seconds;
    const double elapsed = seconds - startSeconds;
    // 45 of 300 frames in 38 s give 38 / 45 * 255, about 215 s. The guard above rules out a
    // division by zero.
    const double rest = elapsed / double(framesDone) * double(totalFrames - framesDone);
    out << "Frame " << framesDone << " of " << totalFrames << ": " << std::lround(elapsed) << " s so far, about "
        << std::lround(rest) << " s to go" << std::endl;
}
