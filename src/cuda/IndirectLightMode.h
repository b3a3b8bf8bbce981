#pragma once
// How the indirect light of a frame is made: `frame` traces K fresh samples
// per traced pixel and filters them; `temporal` traces a few samples per frame
// and accumulates them over frames with reprojection before filtering.
#include <string>

enum class IndirectLightMode { Frame, Temporal };

inline const char* indirectLightModeName(IndirectLightMode mode) {
    return mode == IndirectLightMode::Temporal ? "temporal" : "frame";
}

// False for a name that is neither mode's.
inline bool parseIndirectLightMode(const std::string& name, IndirectLightMode& mode) {
    if (name == "frame")
        mode = IndirectLightMode::Frame;
    else if (name == "temporal")
        mode = IndirectLightMode::Temporal;
    else
        return false;
    return true;
}
