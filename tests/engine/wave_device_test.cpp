// Wave devices: numbering, opening, slot bookkeeping and notifications, over the scripted
// and virtual backends; the virtual programme.
#include "platform/audio/wave_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/test_signal.h"
#include "platform/audio/wave_scripted.h"

namespace {

// Checks the wave device calls against the scripted backend, then the order of real and virtual
// devices and the generated test signal. Callbacks arrive on a device thread and are collected
// here under a mutex, so a test must hold it while more callbacks may come. A Slot is a buffer
// with its header; it has to be prepared before it is queued, and it belongs to the device until
// it is marked done.
struct Log {
    std::mutex mutex;
    std::vector<uint32_t> messages;
    std::vector<uintptr_t> slots;
    std::vector<uint32_t> bytes;
    std::thread::id thread;
};

// The callback given to each open call here; userData is the test's Log. Messages without a
// header, such as open and close, add no slot entry, so slots and messages can differ in length.
void Record(WaveDeviceHandle, uint32_t message, void* userData, WaveHeader* header) {
    auto* log = static_cast<Log*>(userData);
    std::lock_guard<std::mutex> guard(log->mutex);
    log->messages.push_back(message);
    log->thread = std::this_thread::get_id();
    if (header) {
        log->slots.push_back(header->user);
        log->bytes.push_back(header->bytesRecorded);
    }
}

// 16-bit stereo makes 4 bytes a frame, so 44100 frames give 176400 bytes per second.
WaveFormat Format(uint32_t rate = 44100) { return {WAVE_FORMAT_PCM, 2, rate, rate * 4, 4, 16, 0}; }

struct Slot {
    uint8_t data[4096];
    WaveHeader header;
    // The header points into the object's own data, so a Slot must stay where it was built while
    // the device holds it.
    explicit Slot(uintptr_t user, uint8_t fill = 0) {
        std::memset(data, fill, sizeof data);
        header.data = data;
        header.bufferLength = sizeof data;
        header.bytesRecorded = 0;
        header.user = user;
        header.flags.store(0);
        header.loops = 0;
    }
};

class WaveDevices : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(WaveSelectBackends("scripted"), 1);
        WaveScriptedClear();
    }
    // The backend choice is global, so it is put back for the tests that follow.
    void TearDown() override { WaveSelectBackends("sdl,virtual"); }
};

TEST_F(WaveDevices, NumbersNamesAndRefusedOpens) {
    EXPECT_EQ(WaveInGetNumDevs(), 1);
    EXPECT_EQ(WaveOutGetNumDevs(), 1);
    char name[WAVE_NAME_CHARS];
    EXPECT_EQ(WaveInGetName(0, name), WAVE_OK);
    EXPECT_STREQ(name, "Scripted Capture");
    EXPECT_EQ(WaveOutGetName(1, name), WAVE_ERR_BAD_DEVICE);
    EXPECT_STREQ(name, "");

    Log log;
    WaveDeviceHandle d = nullptr;
    const WaveFormat good = Format();
    EXPECT_EQ(WaveInOpen(&d, 1, &good, Record, &log), WAVE_ERR_BAD_DEVICE);
    EXPECT_EQ(WaveOutOpen(&d, -1, &good, Record, &log), WAVE_ERR_BAD_DEVICE);
    WaveFormat mono = good;
    mono.channels = 1;
    // The other fields are made to agree with one channel, 44100 * 2 = 88200 bytes per second, so
    // the refusal comes from the channel count and not from a contradiction.
    mono.blockAlign = 2;
    mono.avgBytesPerSec = 88200;
    WaveFormat adpcm = good;
    adpcm.formatTag = 2;
    const WaveFormat slow = Format(1000);
    const WaveFormat* refused[] = {&mono, &adpcm, &slow};
    for (const WaveFormat* f : refused) {
        EXPECT_EQ(WaveOutOpen(&d, 0, f, Record, &log), WAVE_ERR_BAD_FORMAT);
        EXPECT_EQ(d, nullptr);
    }
    const WaveFormat odd = Format(22050);  // any rate in range is taken as it is
    ASSERT_EQ(WaveOutOpen(&d, 0, &odd, Record, &log), WAVE_OK);
    EXPECT_EQ(WaveOutClose(d), WAVE_OK);
    EXPECT_TRUE(log.messages.empty() || log.messages.front() == WOM_OPEN);
}

TEST_F(WaveDevices, OpenAndCloseNotificationsFramedOnTheDeviceThread) {
    Log log;
    WaveDeviceHandle d = nullptr;
    const WaveFormat f = Format();
    ASSERT_EQ(WaveInOpen(&d, 0, &f, Record, &log), WAVE_OK);
    Slot a(0);
    ASSERT_EQ(WaveInPrepareHeader(d, &a.header), WAVE_OK);
    ASSERT_EQ(WaveInAddBuffer(d, &a.header), WAVE_OK);
    ASSERT_EQ(WaveInStart(d), WAVE_OK);
    // Only the first byte is 5; the rest are zero.
    const uint8_t bytes[4096] = {5};
    ASSERT_EQ(WaveScriptedCaptureFill(bytes, sizeof bytes), 1);
    {
        std::lock_guard<std::mutex> guard(log.mutex);
        EXPECT_NE(log.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(a.data[0], 5);
    // The mask leaves out other flags, such as the one for a prepared header, and asks for done
    // set and in-queue cleared together.
    EXPECT_EQ(a.header.flags.load() & (WHDR_DONE | WHDR_INQUEUE), uint32_t{WHDR_DONE});
    EXPECT_EQ(WaveInUnprepareHeader(d, &a.header), WAVE_OK);
    EXPECT_EQ(WaveInClose(d), WAVE_OK);
    // The close notification has been delivered by the time WaveInClose returns, so nothing needs
    // to be waited for.
    EXPECT_EQ(log.messages, (std::vector<uint32_t>{WIM_OPEN, WIM_DATA, WIM_CLOSE}));
}

TEST_F(WaveDevices, ResetReturnsEveryQueuedCaptureSlotAsFilledBeforeItReturns) {
    Log log;
    WaveDeviceHandle d = nullptr;
    const WaveFormat f = Format();
    ASSERT_EQ(WaveInOpen(&d, 0, &f, Record, &log), WAVE_OK);
    Slot slots[3] = {Slot(0), Slot(1), Slot(2)};
    for (Slot& s : slots) {
        ASSERT_EQ(WaveInPrepareHeader(d, &s.header), WAVE_OK);
        ASSERT_EQ(WaveInAddBuffer(d, &s.header), WAVE_OK);
    }
    // A queued slot can be neither queued again nor unprepared, and the device cannot be closed
    // while it holds one. The refused calls must leave the queue as it was.
    EXPECT_EQ(WaveInAddBuffer(d, &slots[1].header), WAVE_ERR_STILL_PLAYING);
    EXPECT_EQ(WaveInUnprepareHeader(d, &slots[1].header), WAVE_ERR_STILL_PLAYING);
    EXPECT_EQ(WaveInClose(d), WAVE_ERR_STILL_PLAYING);
    ASSERT_EQ(WaveInStart(d), WAVE_OK);
    ASSERT_EQ(WaveInReset(d), WAVE_OK);
    {
        std::lock_guard<std::mutex> guard(log.mutex);
        // Checked without waiting: the reset has to deliver all three callbacks, in queue order,
        // before it returns.
        EXPECT_EQ(log.slots, (std::vector<uintptr_t>{0, 1, 2}));
    }
    EXPECT_EQ(WaveScriptedCaptureQueued(), 0);
    EXPECT_EQ(WaveInClose(d), WAVE_OK);
}

TEST_F(WaveDevices, HeldPlaybackSlotIsRefusedButItsNewContentPlaysInPlace) {
    Log log;
    WaveDeviceHandle d = nullptr;
    const WaveFormat f = Format();
    ASSERT_EQ(WaveOutOpen(&d, 0, &f, Record, &log), WAVE_OK);
    Slot a(0, 1), b(1, 2);
    EXPECT_EQ(WaveOutWrite(d, &a.header), WAVE_ERR_UNPREPARED);
    for (Slot* s : {&a, &b}) {
        ASSERT_EQ(WaveOutPrepareHeader(d, &s->header), WAVE_OK);
        ASSERT_EQ(WaveOutWrite(d, &s->header), WAVE_OK);
    }
    // The device reads the buffer when the slot is played, not when it is queued. So the 9s are
    // heard in place of the 2s although the write that follows is refused.
    std::memset(b.data, 9, sizeof b.data);
    EXPECT_EQ(WaveOutWrite(d, &b.header), WAVE_ERR_STILL_PLAYING);
    EXPECT_EQ(WaveScriptedPlaybackQueued(), 2);
    uint8_t played[4096];
    ASSERT_EQ(WaveScriptedPlaybackReturn(played, sizeof played), 1);
    EXPECT_EQ(played[0], 1);
    ASSERT_EQ(WaveScriptedPlaybackReturn(played, sizeof played), 1);
    EXPECT_EQ(played[0], 9);
    EXPECT_EQ(played[4095], 9);
    EXPECT_EQ(WaveScriptedPlaybackReturn(played, sizeof played), 0);
    // Returned slots may be submitted again.
    EXPECT_EQ(WaveOutWrite(d, &a.header), WAVE_OK);
    // Slot a has been queued a second time; the reset hands it back and causes the third WOM_DONE
    // expected below.
    ASSERT_EQ(WaveOutReset(d), WAVE_OK);
    EXPECT_EQ(WaveOutClose(d), WAVE_OK);
    EXPECT_EQ(log.messages, (std::vector<uint32_t>{WOM_OPEN, WOM_DONE, WOM_DONE, WOM_DONE, WOM_CLOSE}));
}

TEST_F(WaveDevices, UnpluggedDeviceSendsItsLostNotificationOnce) {
    Log log;
    WaveDeviceHandle d = nullptr;
    const WaveFormat f = Format();
    ASSERT_EQ(WaveOutOpen(&d, 0, &f, Record, &log), WAVE_OK);
    WaveScriptedUnplug(0);
    // The second unplug must not add another WOM_LOST.
    WaveScriptedUnplug(0);
    for (int i = 0; i < 200; ++i) {
        {
            // The mutex is held only for the look at the log and is free during the sleep, or the
            // device thread could not add its message.
            std::lock_guard<std::mutex> guard(log.mutex);
            if (log.messages.size() >= 2) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(WaveOutClose(d), WAVE_OK);
    EXPECT_EQ(log.messages, (std::vector<uint32_t>{WOM_OPEN, WOM_LOST, WOM_CLOSE}));
}

TEST(WaveBackends, VirtualDevicesComeAfterTheRealOnes) {
    ASSERT_EQ(WaveSelectBackends("sdl,virtual"), 1);
    const int in = WaveInGetNumDevs();
    const int out = WaveOutGetNumDevs();
    ASSERT_GE(in, 1);
    ASSERT_GE(out, 1);
    char name[WAVE_NAME_CHARS];
    // The number of real devices depends on the machine, so the virtual one is looked up as the
    // last.
    WaveInGetName(in - 1, name);
    EXPECT_STREQ(name, "Virtual Test Signal");
    WaveOutGetName(out - 1, name);
    EXPECT_STREQ(name, "Virtual Null Output");
    for (int i = 0; i < in; ++i) {
        WaveInGetName(i, name);
        EXPECT_LT(std::strlen(name), size_t{WAVE_NAME_CHARS});
    }
    // One unknown name makes the whole selection fail, even beside a known one.
    EXPECT_EQ(WaveSelectBackends("sdl,nonsense"), 0);
}

TEST(TestSignal, DeterministicAndProgrammeLike) {
    const uint32_t rate = 44100;
    std::vector<int16_t> whole(4096 * 2), parts(4096 * 2);
    TestSignalRender(1000, 4096, rate, whole.data());
    TestSignalRender(1000, 1000, rate, parts.data());
    // The second part starts at frame 2000, where the first ended, and goes 2000 samples into the
    // buffer, which is 1000 frames of two channels. Equal results mean the signal depends only on
    // the frame position, not on how it is cut into calls.
    TestSignalRender(2000, 3096, rate, parts.data() + 2000);
    EXPECT_EQ(whole, parts);

    // Peak level of 100 ms stretches through the cycle: loud, quiet, a pause, medium.
    auto peak = [&](double seconds) {
        std::vector<int16_t> s(4410 * 2);
        TestSignalRender(static_cast<uint64_t>(seconds * rate), 4410, rate, s.data());
        int p = 0;
        // Widened to int before abs, so that -32768 gives 32768.
        for (int16_t v : s) p = std::max(p, std::abs(int{v}));
        return p;
    };
    EXPECT_GT(peak(1.0), 8000);
    EXPECT_LT(peak(4.5), 4000);
    EXPECT_GT(peak(4.5), 100);
    EXPECT_EQ(peak(6.1), 0);
    EXPECT_GT(peak(7.0), 3000);
    // The signal repeats: one full cycle later the same stretch has the same peak.
    EXPECT_EQ(peak(1.0), peak(1.0 + TEST_SIGNAL_CYCLE_SECONDS));
    // Left and right differ (the melody sits apart; the bursts are separate noise).
    std::vector<int16_t> s(4410 * 2);
    TestSignalRender(static_cast<uint64_t>(0.5 * rate), 4410, rate, s.data());
    bool differ = false;
    // Samples are interleaved, left at i and right at i + 1; one unequal pair is enough.
    for (size_t i = 0; i + 1 < s.size(); i += 2) differ |= s[i] != s[i + 1];
    EXPECT_TRUE(differ);
}

}  // namespace
