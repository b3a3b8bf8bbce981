#pragma once
#include <functional>
#include <string>
#include <vector>

// Runs independent jobs on a few threads. Each job writes its own files, so the
// output does not depend on which thread runs what or in which order.
class JobRunner {
public:
    struct Job {
        std::string name;
        std::function<void()> work;
    };
    struct Result {
        std::string name;
        double seconds = 0.0;
        std::string error;  // empty when the job succeeded
    };

    explicit JobRunner(unsigned threads);
    // Jobs should be listed longest first; results come back in list order.
    std::vector<Result> run(const std::vector<Job>& jobs) const;

private:
    unsigned threadCount;
};
