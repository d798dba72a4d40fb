// The sdl backend over SDL's dummy driver, which has one device of each kind and keeps
// real time without sound hardware.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/audio/wave_device.h"

namespace {

// Requeue raises these while the test body polls them, hence the atomics; stopping goes the other
// way, from the test to the callback.
struct Counts {
    std::atomic<int> data{0};
    std::atomic<int> done{0};
    std::atomic<int> other{0};
    std::atomic<bool> stopping{false};
};

// Hands every slot straight back, as the engine does, until stopping.
void Requeue(WaveDeviceHandle device, uint32_t message, void* userData, WaveHeader* header) {
    auto* counts = static_cast<Counts*>(userData);
    // Once stopping is set, a returned slot is unprepared but not queued again, so a reset can
    // empty the device and the close can succeed.
    if (counts->stopping && header) {
        if (message == WIM_DATA) WaveInUnprepareHeader(device, header);
        if (message == WOM_DONE) WaveOutUnprepareHeader(device, header);
        return;
    }
    if (message == WIM_DATA) {
        ++counts->data;
        WaveInUnprepareHeader(device, header);
        WaveInPrepareHeader(device, header);
        WaveInAddBuffer(device, header);
    } else if (message == WOM_DONE) {
        ++counts->done;
        WaveOutUnprepareHeader(device, header);
        WaveOutPrepareHeader(device, header);
        WaveOutWrite(device, header);
    } else if (message == WIM_LOST || message == WOM_LOST) {
        ++counts->other;
    }
}

// One buffer with its header: 4096 bytes are 1024 frames of 4 bytes, about 23 ms at 44100 Hz.
// header.data points into the slot itself, so a slot has to stay where it is while a device holds
// it.
struct Slot {
    uint8_t data[4096] = {};
    WaveHeader header;
    explicit Slot(uintptr_t user) {
        header.data = data;
        header.bufferLength = sizeof data;
        header.bytesRecorded = 0;
        header.user = user;
        header.flags.store(0);
        header.loops = 0;
    }
};

TEST(SdlDevices, DefaultFirstThenNamedThenVirtualAndSlotsFlow) {
    // SDL reads the variable when its audio starts, so it is set before a backend is chosen.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(WaveSelectBackends("sdl,virtual"), 1);
    const int in = WaveInGetNumDevs();
    const int out = WaveOutGetNumDevs();
    // The default device, at least one named device and the virtual one make three.
    ASSERT_GE(in, 3);
    ASSERT_GE(out, 3);
    char name[WAVE_NAME_CHARS];
    WaveInGetName(0, name);
    EXPECT_STREQ(name, "Default Input Device");
    WaveOutGetName(0, name);
    EXPECT_STREQ(name, "Default Output Device");
    WaveInGetName(in - 1, name);
    EXPECT_STREQ(name, "Virtual Test Signal");

    // 2 channels of 16 bits make 4 bytes a frame, and 44100 * 4 = 176400 bytes a second.
    const WaveFormat f = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    Counts counts;
    WaveDeviceHandle capture = nullptr;
    WaveDeviceHandle output = nullptr;
    ASSERT_EQ(WaveOutOpen(&output, 0, &f, Requeue, &counts), WAVE_OK);
    ASSERT_EQ(WaveInOpen(&capture, 0, &f, Requeue, &counts), WAVE_OK);
    Slot in0(0), in1(1), out0(0), out1(1);
    for (Slot* s : {&in0, &in1}) {
        ASSERT_EQ(WaveInPrepareHeader(capture, &s->header), WAVE_OK);
        ASSERT_EQ(WaveInAddBuffer(capture, &s->header), WAVE_OK);
    }
    for (Slot* s : {&out0, &out1}) {
        ASSERT_EQ(WaveOutPrepareHeader(output, &s->header), WAVE_OK);
        ASSERT_EQ(WaveOutWrite(output, &s->header), WAVE_OK);
    }
    ASSERT_EQ(WaveInStart(capture), WAVE_OK);
    // Two slots per direction cannot reach a count of 3 unless one has gone round again; the wait
    // gives up after about 300 * 10 ms = 3 s.
    for (int i = 0; i < 300 && (counts.data < 3 || counts.done < 3); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(counts.data.load(), 3);
    EXPECT_GE(counts.done.load(), 3);
    EXPECT_EQ(counts.other.load(), 0);
    // Comes before the resets, so the slots they hand back are not queued again.
    counts.stopping = true;
    EXPECT_EQ(WaveInReset(capture), WAVE_OK);
    EXPECT_EQ(WaveInStop(capture), WAVE_OK);
    EXPECT_EQ(WaveOutReset(output), WAVE_OK);
    // A completion already past its stopping check may have queued its slot again.
    int closed = WaveInClose(capture);
    if (closed == WAVE_ERR_STILL_PLAYING && WaveInReset(capture) == WAVE_OK) closed = WaveInClose(capture);
    EXPECT_EQ(closed, WAVE_OK);
    closed = WaveOutClose(output);
    if (closed == WAVE_ERR_STILL_PLAYING && WaveOutReset(output) == WAVE_OK) closed = WaveOutClose(output);
    EXPECT_EQ(closed, WAVE_OK);
}

}  // namespace
