/*
 * Collects stage times for one frame at a time and turns the finished frames into CSV. Spans
 * recorded during a frame add up in the current row, endFrame appends that row and clears it, and
 * csv lists the appended rows only, so spans recorded after the last endFrame do not appear.
 */
#include "app/FrameTimingLog.h"

#include <cstdio>

#include "scene/AtomicFileWriter.h"

FrameTimingLog::FrameTimingLog(long expectedFrames) {
    // -1 keeps a stage that never ran apart from one measured at 0 microseconds, which csv writes
    // as 0.
    current.fill(kNotRun);
    rows.reserve(size_t(expectedFrames > 0 ? expectedFrames : 0));
}

void FrameTimingLog::record(const std::string& name, std::chrono::microseconds duration) {
    const FrameStageRow* stages = frameStages();
    for (size_t i = 0; i < frameStageCount; ++i) {
        if (*stages[i].timingName != name) continue;
        // A stage timed in several spans of one frame adds them up.
        current[i] = (current[i] == kNotRun ? 0 : current[i]) + int64_t(duration.count());
        return;
    }
}

void FrameTimingLog::endFrame() {
    rows.push_back(current);
    current.fill(kNotRun);
}

std::string FrameTimingLog::csv() const {
    std::string text = "frame_number";
    for (size_t i = 0; i < frameStageCount; ++i) text += "," + *frameStages()[i].timingName;
    text += '\n';
    // 96 characters a row is only an estimate that saves reallocations; longer rows still fit.
    text.reserve(text.size() + rows.size() * 96);
    char number[32];
    for (size_t frame = 0; frame < rows.size(); ++frame) {
        std::snprintf(number, sizeof(number), "%zu", frame);
        text += number;
        for (int64_t time : rows[frame]) {
            text += ',';
            if (time == kNotRun) continue;
            std::snprintf(number, sizeof(number), "%lld", static_cast<long long>(time));
            text += number;
        }
        text += '\n';
    }
    return text;
}

bool FrameTimingLog::write(const std::string& path, std::string* error) const {
    return writeFileAtomically(path, csv(), error);
}
