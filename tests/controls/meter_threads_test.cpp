// Meters drawn from a second ("audio") thread while the user interface paints and destroys them.
#include <atomic>
#include <chrono>
#include <thread>

#include "meter_fixture.h"

namespace {

using MeterThreads = MetersTest;

// Runs two threads over one set of meters: the audio thread feeds them under the lock while this
// thread repaints, composes and finally destroys their windows. The records in the bank are used
// by both threads even after the windows are gone. The block counter shows that feeding really
// went on in each phase.
TEST_F(MeterThreads, AudioThreadDrawsWhileTheWindowPaintsAndIsDestroyed) {
    MeterBank bank{};
    // Checked before the thread starts, because returning with a joinable std::thread would end
    // the program.
    ASSERT_EQ(MakeBank(&bank, 48000), 1);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        int32_t level = 0;
        while (!stop.load()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));  // a block's pause
            // Taken after the pause, so the other thread can get the lock between blocks, and held
            // over all meters until the count is raised.
            AudioLockGuard guard(&lock_);
            // Steps through 0 to 32768 and wraps: 32700 is followed by 33697 - 32769 = 928. The
            // odd step flips the lowest bit except at a wrap, which makes the lamp blink.
            level = (level + 997) % 32769;
            for (int id = 0; id < DSP_METER_COUNT; ++id) {
                int32_t left = level, right = 32768 - level, gain = level << 16, peak = level << 16;
                LevelMeter* m = bank.meters[id];
                switch (m->settings.kind) {
                    case METER_STEREO: MeterShowStereoPeak(m, &left, &right); break;
                    case METER_LAMP: MeterShowLamp(m, level & 1); break;
                    default:
                        if (id == DSP_METER_LIMITER) MeterShowLimiterGain(m, &peak, 0x10000000);
                        else MeterShowGain(m, &gain);
                        break;
                }
            }
            blocks.fetch_add(1);
        }
    });
    for (int round = 0; round < 40; ++round) {
        for (LevelMeter* m : bank.meters) WindowInvalidate(m->window, nullptr, 1);
        UiPumpPending();
        UiComposeNow(parent_);
    }
    while (blocks.load() < 200) std::this_thread::yield();
    // Destruction clears each window under the lock; the audio thread then leaves them alone.
    for (int i = DSP_METER_COUNT - 1; i >= 0; --i) WindowDestroy(bank.meters[i]->window);
    // Read after the last destruction. A block may be under way at this moment, so waiting for 50
    // more means at least 49 begin with all windows gone.
    const int after = blocks.load();
    while (blocks.load() < after + 50) std::this_thread::yield();
    // The thread must have ended before bank, stop and blocks, which it uses by reference, go out
    // of scope; the windows can then be read without the lock.
    stop = true;
    audio.join();
    for (LevelMeter* m : bank.meters) EXPECT_EQ(m->window, nullptr);
}

}  // namespace
