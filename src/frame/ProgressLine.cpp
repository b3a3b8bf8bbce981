#include "frame/ProgressLine.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

ProgressLine::ProgressLine(std::string label_)
    : label(std::move(label_)),
      terminal(isatty(fileno(stdout)) == 1),
      lastLine(std::chrono::steady_clock::now()) {}

void ProgressLine::update(float fraction) {
    if (!(fraction >= 0.0f)) return;  // NaN or negative: nothing known yet
    const int percent = std::min(100, int(fraction * 100.0f));
    if (percent == lastPercent) return;
    if (terminal) {
        drawBar(percent);
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - lastLine < lineInterval) return;
    lastLine = now;
    lastPercent = percent;
    std::cout << label << ": " << percent << "%" << std::endl;
}

void ProgressLine::drawBar(int percent) {
    lastPercent = percent;
    const int filled = percent * barWidth / 100;
    std::cout << "\r" << label << " [" << std::string(size_t(filled), '#')
              << std::string(size_t(barWidth - filled), ' ') << "] " << percent << "%" << std::flush;
    barDrawn = true;
}

void ProgressLine::finish(const std::string& summary) {
    if (barDrawn) std::cout << "\n";
    std::cout << label << ": " << summary << std::endl;
}
