#pragma once
#include <chrono>
#include <string>

// Where the frame's stages report how long they took. The sink also says
// whether spans of GL work are to be closed by a finish, so that they hold the
// work and not only its submission (a finish stalls the frame: off by default).
class TimingSink {
public:
    virtual ~TimingSink() = default;
    virtual void addTiming(const std::string& name, std::chrono::microseconds duration) = 0;

    bool finishGlForTimings = false;
};
