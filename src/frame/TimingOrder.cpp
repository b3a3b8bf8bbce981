#include "frame/TimingOrder.h"

#include <algorithm>
#include <tuple>

#include "frame/FrameStages.h"
#include "frame/TimingNames.h"

namespace {

// The update's timings, in the order Application::update runs them.
const std::string* const updateTimings[] = {&TimingNames::dustUpdate, &TimingNames::physicsStep};
constexpr int updateTimingCount = int(sizeof(updateTimings) / sizeof(updateTimings[0]));

// Where a timing stands: stages before the update's timings, those before the
// others (which follow by name), the whole frame after everything.
int rank(const std::string& name) {
    if (name == TimingNames::frame) return 1 << 20;
    for (size_t i = 0; i < frameStageCount; ++i)
        if (*frameStages()[i].timingName == name) return int(i);
    for (int i = 0; i < updateTimingCount; ++i)
        if (*updateTimings[i] == name) return int(frameStageCount) + i;
    return int(frameStageCount) + updateTimingCount;
}

}  // namespace

std::vector<std::string> timingsInFrameOrder(std::vector<std::string> names) {
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::make_tuple(rank(a), std::cref(a)) < std::make_tuple(rank(b), std::cref(b));
    });
    return names;
}
