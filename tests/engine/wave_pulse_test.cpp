// The sdl backend on a real PulseAudio server, which wave_pulse_test.sh starts (null sinks,
// see tests/e2e_pulse.sh) and names in VORA_TEST_PULSE_PID. A slow start and a short
// stall of the server are not a lost device; a server that stops, or stalls for long, is.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/audio/wave_device.h"
#include "wave_slots.h"

namespace {

using Clock = std::chrono::steady_clock;


// The null sink as output and the remapped source as capture, slots flowing.
class PulseDevices : public ::testing::Test {
protected:
    void SetUp() override {
        const char* pid = std::getenv("VORA_TEST_PULSE_PID");
        if (!pid || !*pid) GTEST_SKIP() << "run by wave_pulse_test.sh, which starts the server";
        server = static_cast<pid_t>(std::atoi(pid));
        ASSERT_EQ(WaveSelectBackends("sdl"), 1);
        const int out = FindDevice(0, "VORA Null Output");
        const int in = FindDevice(1, "VORA Capture");
        ASSERT_GE(out, 1) << "the null sink is listed after the default device";
        ASSERT_GE(in, 1);
        const WaveFormat f = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
        ASSERT_EQ(WaveOutOpen(&output, out, &f, Requeue, &counts), WAVE_OK);
        ASSERT_EQ(WaveInOpen(&capture, in, &f, Requeue, &counts), WAVE_OK);
        for (Slot& s : inSlots) {
            ASSERT_EQ(WaveInPrepareHeader(capture, &s.header), WAVE_OK);
            ASSERT_EQ(WaveInAddBuffer(capture, &s.header), WAVE_OK);
        }
        for (Slot& s : outSlots) {
            ASSERT_EQ(WaveOutPrepareHeader(output, &s.header), WAVE_OK);
            ASSERT_EQ(WaveOutWrite(output, &s.header), WAVE_OK);
        }
        ASSERT_EQ(WaveInStart(capture), WAVE_OK);
    }
    void TearDown() override {
        counts.stopping = true;
        if (capture) {
            WaveInReset(capture);
            WaveInStop(capture);
            if (WaveInClose(capture) != WAVE_OK && WaveInReset(capture) == WAVE_OK) WaveInClose(capture);
        }
        if (output) {
            WaveOutReset(output);
            if (WaveOutClose(output) != WAVE_OK && WaveOutReset(output) == WAVE_OK) WaveOutClose(output);
        }
    }
    // Waits until both devices have moved at least `blocks` slots more than now.
    bool Flow(int blocks, int seconds) {
        const int data = counts.data + blocks, done = counts.done + blocks;
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < end) {
            if (counts.data >= data && counts.done >= done) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    bool LostWithin(int seconds) {
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < end && counts.lost < 2) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return counts.lost == 2;
    }

    pid_t server = 0;
    Counts counts;
    WaveDeviceHandle capture = nullptr;
    WaveDeviceHandle output = nullptr;
    Slot inSlots[SLOTS], outSlots[SLOTS];
};

// The start-up gap, steady running, and the server held still for a second.
TEST_F(PulseDevices, SlowStartAndShortStallAreNotLost) {
    ASSERT_TRUE(Flow(120, 20)) << "data " << counts.data << ", done " << counts.done;
    ASSERT_EQ(kill(server, SIGSTOP), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    ASSERT_EQ(kill(server, SIGCONT), 0);
    EXPECT_TRUE(Flow(60, 20)) << "data " << counts.data << ", done " << counts.done;
    EXPECT_EQ(counts.lost.load(), 0);
}

// A server that no longer answers: SDL still calls the devices playing; the stall rule
// reports them.
TEST_F(PulseDevices, LongStallIsLost) {
    ASSERT_TRUE(Flow(60, 20));
    ASSERT_EQ(kill(server, SIGSTOP), 0);
    const bool lost = LostWithin(20);
    ASSERT_EQ(kill(server, SIGCONT), 0);
    EXPECT_TRUE(lost) << counts.lost << " of 2 devices reported";
}

// Last: the server ends, SDL reports both devices stopped.
TEST_F(PulseDevices, StoppedServerIsLost) {
    ASSERT_TRUE(Flow(60, 20));
    ASSERT_EQ(kill(server, SIGTERM), 0);
    EXPECT_TRUE(LostWithin(10)) << counts.lost << " of 2 devices reported";
}

}  // namespace
