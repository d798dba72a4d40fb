// The presenter's doorbell: rings merge, a ring is never lost between the listener's look
// and its sleep, and a deadline ends the wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/ui/doorbell.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(Doorbell, RingsWithoutAListenerMergeIntoOneWakeAndADeadlineEndsTheWait) {
    Doorbell bell;
    uint32_t seen = 0;
    for (int i = 0; i < 100000; ++i) DoorbellRing(&bell);  // nobody listens: never waits
    EXPECT_TRUE(DoorbellWait(&bell, &seen));
    EXPECT_EQ(seen, 100000u);
    const auto start = Clock::now();
    EXPECT_FALSE(DoorbellWait(&bell, &seen, start + std::chrono::milliseconds(20)));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(20));
    EXPECT_FALSE(DoorbellWait(&bell, &seen, start));  // already past
}

// The ringer waits for each ring to be heard before the next, so every ring must wake the
// listener: a lost one hangs the test (its deadline turns that into a failure).
TEST(Doorbell, EveryRingWakesASleepingListener) {
    Doorbell bell;
    constexpr int RINGS = 2000;
    std::atomic<int> heard{0};
    std::thread listener([&] {
        uint32_t seen = 0;
        while (heard.load() < RINGS) {
            if (!DoorbellWait(&bell, &seen, Clock::now() + std::chrono::seconds(10))) return;  // lost
            heard = static_cast<int>(seen);
        }
    });
    for (int i = 1; i <= RINGS; ++i) {
        DoorbellRing(&bell);
        for (int k = 0; k < 10'000'000 && heard.load() < i; ++k) {
            if (i % 2) std::this_thread::yield();  // odd rings mostly find it awake, even ones asleep
            else std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        if (heard.load() < i) {
            ADD_FAILURE() << "ring " << i << " was not heard";
            heard = RINGS;  // ends the listener
            DoorbellRing(&bell);
            break;
        }
    }
    listener.join();
    EXPECT_EQ(heard.load(), RINGS);
}

}  // namespace
