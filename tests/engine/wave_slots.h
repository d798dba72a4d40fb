// What the real-server device tests share: slots that requeue themselves as they come back,
// counted, and a device looked up by its name.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/audio/wave_device.h"

// Shared by both devices of a test through userData. The members are atomic because the test
// thread polls them in sleep loops while Requeue changes them.
struct Counts {
    std::atomic<int> data{0};
    std::atomic<int> done{0};
    std::atomic<int> lost{0};
    std::atomic<bool> stopping{false};
};

// A loss is counted before the null check, so a lost message without a header still registers.
// Once stopping is set, returned slots are unprepared but not queued again, which lets a reset
// drain the device.
inline void Requeue(WaveDeviceHandle device, uint32_t message, void* userData, WaveHeader* header) {
    auto* counts = static_cast<Counts*>(userData);
    if (message == WIM_LOST || message == WOM_LOST) ++counts->lost;
    if (!header) return;
    if (message == WIM_DATA) {
        WaveInUnprepareHeader(device, header);
        if (counts->stopping) return;
        ++counts->data;
        WaveInPrepareHeader(device, header);
        WaveInAddBuffer(device, header);
    } else if (message == WOM_DONE) {
        WaveOutUnprepareHeader(device, header);
        if (counts->stopping) return;
        ++counts->done;
        WaveOutPrepareHeader(device, header);
        WaveOutWrite(device, header);
    }
}

constexpr int SLOTS = 8;

struct Slot {
    // header.data points into this same object, so a slot has to stay in place while a device
    // holds its header.
    uint8_t data[4096] = {};
    WaveHeader header;
    Slot() {
        header.data = data;
        header.bufferLength = sizeof data;
        header.bytesRecorded = 0;
        header.user = 0;
        header.flags.store(0);
        header.loops = 0;
    }
};

inline int FindDevice(int capture, const char* wanted) {
    const int n = capture ? WaveInGetNumDevs() : WaveOutGetNumDevs();
    char name[WAVE_NAME_CHARS];
    // The first match wins; -1 means not found, since 0 is a valid index.
    for (int i = 0; i < n; ++i) {
        if (capture) WaveInGetName(i, name);
        else WaveOutGetName(i, name);
        if (std::strcmp(name, wanted) == 0) return i;
    }
    return -1;
}
