#pragma once
#include <string>

class Renderer;

// The program's status output on the standard output stream: the performance
// line every three seconds while shown, and the one-line switch messages.
class IngameGui {
public:
    // The performance line reports `renderer`'s figures (none without one).
    explicit IngameGui(const Renderer* renderer = nullptr) : renderer(renderer) {}

    void setFramerate(float framesPerSecond) {
        framerate = framesPerSecond;
        framerateMeasured = true;
    }
    void update(float dt);
    void postMessage(const std::string& message);
    void switchPerformanceStatsVisibility();

    bool statsVisible = true;
    float secondsSinceOutput = 0.0f;
    float framerate = 0.0f;
    // The performance line waits for the first measured rate: the first frames
    // (start-up included) take seconds before one second of frames is counted.
    bool framerateMeasured = false;

private:
    const Renderer* renderer;
};
