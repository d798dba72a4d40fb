// A doorbell between threads: any number of rings merge into one, ringing never waits and
// takes no lock (one atomic add, and a system call only while the listener sleeps), and
// the listener sleeps until the next ring or a deadline. Linux futex.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

struct Doorbell {
    std::atomic<uint32_t> rings{0};       // how many rings, wrapping
    std::atomic<uint32_t> sleeping{0};    // 1 while the listener may be in the kernel
};

// Any thread.
void DoorbellRing(Doorbell* bell);
// The one listener: returns once the count differs from *seen (then *seen takes the new
// count; true) or at the deadline (false; steady clock, max: none).
bool DoorbellWait(Doorbell* bell, uint32_t* seen,
                  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());
