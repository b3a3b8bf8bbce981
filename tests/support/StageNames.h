#pragma once
#include <string>
#include <vector>

#include "frame/FrameStages.h"

// The timing names of the stages that every frame of the started program
// records: the frame table's stages that no key switches and that run in
// frame mode, the default; with the whole frame's when `withFrame`.
inline std::vector<std::string> stagesTimedEveryFrame(bool withFrame) {
    std::vector<std::string> names;
    for (size_t i = 0; i < frameStageCount; ++i) {
        const FrameStageRow& row = frameStages()[i];
        if (row.switchKey != 0 || !runsInMode(row, false)) continue;
        if (row.work == StageWork::WholeFrame && !withFrame) continue;
        names.push_back(*row.timingName);
    }
    return names;
}
