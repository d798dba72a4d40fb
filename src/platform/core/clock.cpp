/*
 * Reads a replaceable tick source, by default the monotonic clock in nanoseconds; a count and a
 * frequency belong together only if no override falls between the two calls.
 */
#include "platform/core/clock.h"

#include <atomic>
#include <ctime>

namespace {

int64_t HostCounter() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // 2 s and 5 ns give 2000000005.
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::atomic<PerfCounterSource> g_source{HostCounter};
std::atomic<int64_t> g_frequency{1000000000};

}  // namespace

int64_t PerfCounterFrequency() { return g_frequency.load(std::memory_order_relaxed); }

int64_t PerfCounterRead() { return g_source.load(std::memory_order_relaxed)(); }

void PerfCounterOverride(PerfCounterSource source, int64_t frequency) {
    g_source.store(source ? source : HostCounter, std::memory_order_relaxed);
    g_frequency.store(source ? frequency : 1000000000, std::memory_order_relaxed);
}
