#include "platform/ui/doorbell.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the futex word is the atomic itself");

namespace {

uint32_t* Word(Doorbell* bell) { return reinterpret_cast<uint32_t*>(&bell->rings); }

}  // namespace

// The ring's add and the listener's store of sleeping are both sequentially consistent: a
// ringer that reads sleeping == 0 rang before the listener looked at the count, which then
// differs, so the listener does not sleep on it.
void DoorbellRing(Doorbell* bell) {
    bell->rings.fetch_add(1);
    if (bell->sleeping.load())
        (void)syscall(SYS_futex, Word(bell), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

bool DoorbellWait(Doorbell* bell, uint32_t* seen, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const uint32_t now = bell->rings.load();
        if (now != *seen) {
            *seen = now;
            return true;
        }
        timespec wait{};
        const timespec* timeout = nullptr;
        if (deadline != std::chrono::steady_clock::time_point::max()) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) return false;
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            wait.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
            wait.tv_nsec = static_cast<long>(ns % 1'000'000'000);
            timeout = &wait;
        }
        bell->sleeping.store(1);
        // Sleeps only while the count is still `now` (the kernel compares it), so a ring after
        // the load above is never missed. Woken, interrupted or timed out: look again.
        if (bell->rings.load() == now)
            (void)syscall(SYS_futex, Word(bell), FUTEX_WAIT_PRIVATE, now, timeout, nullptr, 0);
        bell->sleeping.store(0);
    }
}
