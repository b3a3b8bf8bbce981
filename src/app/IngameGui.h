#pragma once
#include <string>

// The program's status output on the standard output stream: the performance
// line every three seconds while shown, and the one-line switch messages.
class IngameGui {
public:
    void setFramerate(float framesPerSecond) { framerate = framesPerSecond; }
    void update(float dt);
    void postMessage(const std::string& message);
    void switchPerformanceStatsVisibility();

    bool statsVisible = true;
    float secondsSinceOutput = 0.0f;
    float framerate = 0.0f;
};
