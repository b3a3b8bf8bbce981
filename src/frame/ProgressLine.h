#pragma once
#include <chrono>
#include <string>

// The progress of a long piece of work on standard output: on a terminal one
// line redrawn as a bar, otherwise a percentage line at most once a second,
// so a log of a large import stays short.
class ProgressLine {
public:
    explicit ProgressLine(std::string label);

    // `fraction` of the work is done (0 to 1).
    void update(float fraction);
    // Ends the bar's line, then prints the label and `summary` on a line of their own.
    void finish(const std::string& summary);

    static constexpr std::chrono::milliseconds lineInterval{1000};
    static constexpr int barWidth = 40;

private:
    void drawBar(int percent);

    std::string label;
    bool terminal;
    bool barDrawn = false;
    int lastPercent = -1;
    std::chrono::steady_clock::time_point lastLine;
};
