#pragma once
#include <chrono>

// Adds up the steady-clock time of one or more spans, for the timing table.
class Stopwatch {
public:
    using Clock = std::chrono::steady_clock;

    void start() { begin = Clock::now(); }
    void stop() { total += Clock::now() - begin; }
    std::chrono::microseconds elapsed() const {
        return std::chrono::duration_cast<std::chrono::microseconds>(total);
    }

private:
    Clock::time_point begin = Clock::now();
    Clock::duration total = Clock::duration::zero();
};
