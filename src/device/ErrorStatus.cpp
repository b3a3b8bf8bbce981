/*
 * Turns status codes into text and keeps the latest failure in one atomic that all threads share,
 * so a failure recorded on one thread can be read, or cleared, from another.
 */
#include "device/ErrorStatus.h"

#include <atomic>

namespace device {

namespace {

// Indexed by cudaError; the static_assert below keeps it in step with the enum.
constexpr const char* kTexts[] = {
    "no error",
    "out of memory",
    "initialization error",
    "unspecified launch failure",
    "invalid configuration argument",
    "invalid device ordinal",
    "invalid argument",
    "invalid pitch argument",
    "invalid device pointer",
    "invalid channel descriptor",
    "invalid copy direction for memcpy",
    "invalid resource handle",
    "resource already mapped",
    "resource not mapped",
    "operation not supported",
    "unknown error",
};
static_assert(sizeof(kTexts) / sizeof(kTexts[0]) == cudaErrorCount, "one text per status");

std::atomic<int> lastError{cudaSuccess};

}  // namespace

const char* cudaGetErrorString(cudaError error) {
    int index = static_cast<int>(error);
    if (index < 0 || index >= cudaErrorCount) return "unrecognized error code";
    return kTexts[index];
}

cudaError cudaGetLastError() {
    // Reading and resetting are a single exchange, so a failure that another thread records in
    // between cannot be wiped unread.
    return static_cast<cudaError>(lastError.exchange(cudaSuccess, std::memory_order_relaxed));
}

cudaError cudaPeekAtLastError() { return static_cast<cudaError>(lastError.load(std::memory_order_relaxed)); }

namespace detail {

cudaError record(cudaError error) {
    // Success leaves the stored status alone, so an earlier failure outlives later calls that
    // succeed; a newer failure replaces it.
    if (error != cudaSuccess) lastError.store(error, std::memory_order_relaxed);
    return error;
}

}  // namespace detail

}  // namespace device
