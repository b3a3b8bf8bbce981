#include "app/FrameTimingLog.h"

#include <cstdio>

#include "app/TimingNames.h"

const std::array<const std::string*, 13>& FrameTimingLog::stages() {
    static const std::array<const std::string*, 13> names = {
        &TimingNames::shadowMaps,      &TimingNames::gBufferRaster,   &TimingNames::interopCopies,
        &TimingNames::rayTracing,      &TimingNames::indirectFilter1, &TimingNames::indirectFilter2,
        &TimingNames::temporalAccumulation,
        &TimingNames::deferredShading, &TimingNames::debugDraw,       &TimingNames::particles,
        &TimingNames::postProcessing,  &TimingNames::presentation,    &TimingNames::frame};
    return names;
}

FrameTimingLog::FrameTimingLog(long expectedFrames) {
    current.fill(kNotRun);
    rows.reserve(size_t(expectedFrames > 0 ? expectedFrames : 0));
}

void FrameTimingLog::record(const std::string& name, std::chrono::microseconds duration) {
    const auto& names = stages();
    for (size_t i = 0; i < names.size(); ++i) {
        if (*names[i] != name) continue;
        // A stage timed in several spans of one frame adds them up.
        current[i] = (current[i] == kNotRun ? 0 : current[i]) + int64_t(duration.count());
        return;
    }
}

void FrameTimingLog::endFrame() {
    rows.push_back(current);
    current.fill(kNotRun);
}

bool FrameTimingLog::write(const std::string& path) const {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return false;
    bool written = std::fputs("frame", file) >= 0;
    for (const std::string* name : stages()) written = std::fprintf(file, ",%s", name->c_str()) > 0 && written;
    written = std::fputc('\n', file) != EOF && written;
    for (size_t frame = 0; frame < rows.size(); ++frame) {
        written = std::fprintf(file, "%zu", frame) > 0 && written;
        for (int64_t time : rows[frame]) {
            if (time == kNotRun)
                written = std::fputc(',', file) != EOF && written;
            else
                written = std::fprintf(file, ",%lld", static_cast<long long>(time)) > 0 && written;
        }
        written = std::fputc('\n', file) != EOF && written;
    }
    return std::fclose(file) == 0 && written;
}
