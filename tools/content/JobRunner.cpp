/*
 * Drains a job list with several threads that draw indices from one atomic counter, the calling
 * thread working alongside them.
 */
#include "JobRunner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

JobRunner::JobRunner(unsigned threads) : threadCount(std::max(1u, threads)) {}

std::vector<JobRunner::Result> JobRunner::run(const std::vector<Job>& jobs) const {
    std::vector<Result> results(jobs.size());
    std::atomic<std::size_t> next{0};
    auto worker = [&]() {
        // Each fetched index goes to one worker, so results[i] has a single writer and needs no
        // lock.
        for (std::size_t i = next++; i < jobs.size(); i = next++) {
            auto start = std::chrono::steady_clock::now();
            results[i].name = jobs[i].name;
            try {
                jobs[i].work();
            } catch (const std::exception& e) {
                // A job that throws marks its own entry; the worker moves on.
                results[i].error = e.what();
            }
            results[i].seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < threadCount; ++t) threads.emplace_back(worker);
    worker();
    for (std::thread& t : threads) t.join();
    return results;
}
