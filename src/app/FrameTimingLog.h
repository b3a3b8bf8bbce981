#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/FrameStages.h"

// Every frame's stage times, kept for a benchmark run and written as CSV at the
// end: a header "frame_number,shadowMaps,gBufferRaster,...,frame" (the
// stages of FrameStages, in their order; `frame` is the whole frame's time),
// then one row per frame with its number (from 0) and each stage's time in
// microseconds; a stage that did not run in that frame has an empty cell.
// Rows for the expected number of frames are reserved up front, so recording
// allocates nothing per frame.
class FrameTimingLog {
public:
    explicit FrameTimingLog(long expectedFrames);

    // Adds a span to the current frame's stage; names outside the list are ignored.
    void record(const std::string& name, std::chrono::microseconds duration);
    // Closes the current frame's row.
    void endFrame();
    size_t frames() const { return rows.size(); }
    // The header and the rows as CSV.
    std::string csv() const;
    // Writes csv() whole or not at all (AtomicFileWriter). False, with the
    // reason in `error` (when given) and the file as it was, when it cannot
    // be written.
    bool write(const std::string& path, std::string* error = nullptr) const;

private:
    static constexpr int64_t kNotRun = -1;
    using Row = std::array<int64_t, frameStageCount>;

    Row current;
    std::vector<Row> rows;
};
