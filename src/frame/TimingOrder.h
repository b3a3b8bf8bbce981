#pragma once
#include <string>
#include <vector>

// The order in which the timing tables (the T key, the --timings file) list
// their timings: the order the frame runs them in. First the frame's stages up
// to the presentation, in the stage table's order; then the simulation's
// timings in the order the update runs them (the dust, then the physics step);
// then any other timing by name; the whole frame last.
std::vector<std::string> timingsInFrameOrder(std::vector<std::string> names);
