// Transport commands on a running engine with scripted devices, and what happens when a
// device goes away.
#include <array>

#include "engine_fixture.h"
#include "files/wave_format.h"
#include <iterator>
#include "../small_disk.h"

namespace engine_test {
namespace {

// Presses the transport buttons by calling their handlers and checks both the engine and the
// button states that the handlers leave in the stand. A test sets a button's state where the
// handler depends on it, calls the handler, then feeds blocks with Capture to see what is played,
// recorded or skipped. Forward and rewind keep press counts in the engine that decide how far they
// move. The last tests unplug a device or fill a disk, wait for or count the wake-ups, and let
// EngineService report the event on the test's own thread.
constexpr int32_t UNTOUCHED = 9;

// Opens the engine on a 1000-block input whose first block carries tag 100, plus an output file.
// The tests rely on both numbers: 1000 is where forward clamps, and 100 shows that playing began
// at the first block.
class Transport : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        WriteWave(Path("in.wav"), TaggedBlocks(1000, 100));
        UseInput("in.wav");
        UseOutput("out.wav");
        ASSERT_EQ(EngineOpen(nullptr), 1);
        ASSERT_NE(E().inputFile, nullptr);
        ASSERT_NE(E().outputFile, nullptr);
    }
    AudioEngine& E() { return *EngineState(); }
    // One call is one step of engine time: a stereo block of equal samples goes in, and the loop
    // returns queued playback blocks until none is left, so that the output queue cannot fill up
    // over many calls.
    void Capture(int16_t tag = 7) {
        std::array<int16_t, BLOCK_FRAMES * 2> b;
        b.fill(tag);
        ASSERT_EQ(WaveScriptedCaptureFill(b.data(), BLOCK_BYTES), 1);
        while (WaveScriptedPlaybackReturn(nullptr, 0)) {
        }
    }
    // Steps back one slot from the next one to be written. RING_SLOTS is added before the
    // subtraction so that index 0 wraps to the last slot.
    int16_t LastMade() { return EnginePlaybackSlot((E().writeIndex + RING_SLOTS - 1) % RING_SLOTS)->samples[0]; }
    // Turns a byte offset in the file into whole blocks of sound; the header in front of dataStart
    // does not count, and a partial block is dropped.
    static uint32_t Blocks(const WaveFile* f, uint32_t offset) { return (offset - f->dataStart) / BLOCK_BYTES; }
    void MarkButtons() {
        // Gives each button a marker value, so a handler that leaves a button alone can be told
        // from one that writes the state it already had.
        for (int32_t& b : TheStand().buttons) b = UNTOUCHED;
    }
    void ReleasePause() {
        // The pause handler goes by the button's state: PRESSED_ON releases the pause, while
        // PRESSED, used in the tests below, sets it. The button is then put to UP as if let go.
        TheStand().buttons[PAUSE] = ENGINE_BUTTON_PRESSED_ON;
        TransportPause(Button(PAUSE), nullptr);
        TheStand().buttons[PAUSE] = ENGINE_BUTTON_UP;
    }
};

TEST_F(Transport, StateTable) {
    enum Event { PLAY_EVENT, STOP_EVENT, RECORD_EVENT };
    struct Row {
        const char* name;
        int32_t from;
        bool withOutput;
        Event event;
        int32_t to;
        int32_t paused;
        // An entry of UNTOUCHED demands that the handler did not write that button at all.
        std::array<int32_t, 4> buttons;  // PLAY, STOP, RECORD, PAUSE after the event
    };
    const int32_t U = ENGINE_BUTTON_UP, O = ENGINE_BUTTON_ON, N = UNTOUCHED;
    // An accepted press leaves its own button alone and raises others, a refused one raises its
    // own. So "stopped RECORD" expects PLAY and STOP up, RECORD untouched and PAUSE lit because
    // recording starts paused, while "play RECORD" expects just RECORD up. PLAY during play is lit
    // again.
    const Row rows[] = {
        {"stopped PLAY", MODE_STOPPED, true, PLAY_EVENT, MODE_PLAY, 0, {N, U, U, N}},
        {"stopped RECORD", MODE_STOPPED, true, RECORD_EVENT, MODE_RECORD, 1, {U, U, N, O}},
        {"stopped RECORD no output", MODE_STOPPED, false, RECORD_EVENT, MODE_STOPPED, 0, {N, N, U, N}},
        {"play STOP", MODE_PLAY, true, STOP_EVENT, MODE_STOPPED, 0, {U, N, U, U}},
        {"record STOP", MODE_RECORD, true, STOP_EVENT, MODE_STOPPED, 0, {U, N, U, U}},
        {"play RECORD", MODE_PLAY, true, RECORD_EVENT, MODE_PLAY, 0, {N, N, U, N}},
        {"play PLAY", MODE_PLAY, true, PLAY_EVENT, MODE_PLAY, 0, {O, N, N, N}},
        {"record PLAY", MODE_RECORD, true, PLAY_EVENT, MODE_RECORD, 1, {U, N, N, N}},
        {"stopped STOP", MODE_STOPPED, true, STOP_EVENT, MODE_STOPPED, 0, {N, N, N, N}},
    };
    WaveFile* output = E().outputFile;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TransportStop(Button(STOP), nullptr);
        if (r.from == MODE_PLAY) TransportPlay(Button(PLAY), nullptr);
        if (r.from == MODE_RECORD) TransportRecord(Button(RECORD), nullptr);
        ASSERT_EQ(E().mode, r.from);
        {
            // The guard has a block of its own so that the lock is free again before the handler
            // under test is called.
            AudioLockGuard guard(&lock_);
            E().outputFile = r.withOutput ? output : nullptr;
        }
        // Marked only now, since the presses that set up the starting mode have changed buttons
        // too.
        MarkButtons();
        if (r.event == PLAY_EVENT) TransportPlay(Button(PLAY), nullptr);
        if (r.event == STOP_EVENT) TransportStop(Button(STOP), nullptr);
        if (r.event == RECORD_EVENT) TransportRecord(Button(RECORD), nullptr);
        EXPECT_EQ(E().mode, r.to);
        EXPECT_EQ(E().paused.load(), r.paused);
        for (int b = 0; b < 4; ++b) EXPECT_EQ(TheStand().buttons[b], r.buttons[b]) << "button " << b;
        // This guard lasts to the end of the loop body and is released before the next row presses
        // STOP.
        AudioLockGuard guard(&lock_);
        E().outputFile = output;
    }
}

TEST_F(Transport, StopWhileStoppedKeepsThePauseFlag) {
    TheStand().buttons[PAUSE] = ENGINE_BUTTON_PRESSED;
    TransportPause(Button(PAUSE), nullptr);
    // Makes sure the pause really was set; otherwise the check after STOP would prove nothing
    // about keeping it.
    ASSERT_EQ(E().paused.load(), 1);
    TransportStop(Button(STOP), nullptr);
    EXPECT_EQ(E().paused.load(), 1);
}

TEST_F(Transport, PauseWhileStoppedSilencesTheFollowingPlayUntilReleased) {
    TheStand().buttons[PAUSE] = ENGINE_BUTTON_PRESSED;
    TransportPause(Button(PAUSE), nullptr);
    TransportPlay(Button(PLAY), nullptr);
    Capture();
    EXPECT_EQ(LastMade(), 0);
    EXPECT_EQ(Blocks(E().inputFile, E().inputFile->position), 0u);  // the file does not advance
    // The first Capture made a silent block without reading the file, so the one after the release
    // plays the input from its very first block.
    ReleasePause();
    Capture();
    EXPECT_EQ(LastMade(), 100);
}

TEST_F(Transport, RecordStartsPausedHearingTheSource) {
    {
        AudioLockGuard guard(&lock_);
        E().inputFile = nullptr;  // the capture device is the source
    }
    TransportRecord(Button(RECORD), nullptr);
    EXPECT_EQ(E().paused.load(), 1);
    // The record handler lights PAUSE itself, so the user sees why nothing is being written yet.
    EXPECT_EQ(TheStand().buttons[PAUSE], ENGINE_BUTTON_ON);
    Capture(33);
    EXPECT_EQ(LastMade(), 33);  // heard
    EXPECT_EQ(E().outputFile->position, E().outputFile->dataStart);  // not recorded
    ReleasePause();
    Capture(34);
    EXPECT_EQ(Blocks(E().outputFile, E().outputFile->position), 1u);
}

TEST_F(Transport, StopInRecordCutsAndRewindsSoTheNextRecordingStartsOver) {
    TransportRecord(Button(RECORD), nullptr);
    ReleasePause();
    for (int i = 0; i < 3; ++i) Capture();
    TransportStop(Button(STOP), nullptr);
    WaveFile* out = E().outputFile;
    // STOP moves the write position back to the start but keeps dataEnd at 3 blocks, so the take
    // survives until the next recording replaces it.
    EXPECT_EQ(Blocks(out, out->dataEnd), 3u);
    EXPECT_EQ(out->position, out->dataStart);
    EXPECT_EQ(E().inputFile->position, E().inputFile->dataStart);
    EXPECT_EQ(E().paused.load(), 0);

    TransportRecord(Button(RECORD), nullptr);
    ReleasePause();
    Capture();
    TransportStop(Button(STOP), nullptr);
    // One block was recorded over three, and STOP cut the file there; a count of 3 would mean the
    // old tail was kept.
    EXPECT_EQ(Blocks(out, out->dataEnd), 1u);
    ASSERT_EQ(EngineClose(nullptr), 1);
    WaveFile* check = WaveFileOpenInput(Path("out.wav").c_str(), nullptr);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(Blocks(check, check->dataEnd), 1u);
    // The engine is closed by now, so its capture slot can be borrowed as a buffer for the block
    // read back.
    EXPECT_EQ(WaveFileReadBlock(check, EngineCaptureSlot(0)), 1);
    EXPECT_EQ(EngineCaptureSlot(0)->samples[0], 100);  // the input's first block, as made
    WaveFileClose(check, nullptr);
}

TEST_F(Transport, StopInPlayRewindsTheInput) {
    TransportPlay(Button(PLAY), nullptr);
    for (int i = 0; i < 4; ++i) Capture();
    EXPECT_EQ(Blocks(E().inputFile, E().inputFile->position), 4u);
    TransportStop(Button(STOP), nullptr);
    EXPECT_EQ(E().inputFile->position, E().inputFile->dataStart);
}

TEST_F(Transport, ForwardAndRewindSkip50ThenAfter15Calls150) {
    TransportPlay(Button(PLAY), nullptr);
    WaveFile* in = E().inputFile;
    struct Step {
        int button;  // FWD or REV
        int32_t state;
        int32_t count;     // after the call
        uint32_t position; // in blocks, after the call
    };
    std::vector<Step> steps;
    // Presses 1 to 15 move 50 blocks each, from 50 up to 750.
    for (int i = 1; i <= 15; ++i) steps.push_back({FWD, ENGINE_BUTTON_PRESSED, i, uint32_t(50 * i)});
    // From here the count stays at 15 and each call moves 150: 750 + 150 = 900, and the next would
    // be 1050 but stops at 1000.
    steps.push_back({FWD, ENGINE_BUTTON_PRESSED, 15, 900});
    steps.push_back({FWD, ENGINE_BUTTON_PRESSED, 15, 1000});  // clamped at the end
    steps.push_back({FWD, ENGINE_BUTTON_UP, 0, 1000});        // release
    steps.push_back({REV, ENGINE_BUTTON_PRESSED, 1, 950});
    // A release does not move the file. It sets the count to 0, so the next run of presses starts
    // again with steps of 50.
    steps.push_back({REV, ENGINE_BUTTON_UP, 0, 950});
    // Fifteen steps of 50 lead from 950 down to 200; then 150 more gives 50, and the last call
    // stops at 0.
    for (int i = 1; i <= 15; ++i) steps.push_back({REV, ENGINE_BUTTON_PRESSED, i, uint32_t(950 - 50 * i)});
    steps.push_back({REV, ENGINE_BUTTON_PRESSED, 15, 50});
    steps.push_back({REV, ENGINE_BUTTON_PRESSED, 15, 0});  // clamped at the start
    for (const Step& s : steps) {
        TheStand().buttons[s.button] = s.state;
        if (s.button == FWD) TransportForward(Button(FWD), nullptr);
        else TransportRewind(Button(REV), nullptr);
        EXPECT_EQ(s.button == FWD ? E().fwdCount : E().revCount, s.count);
        EXPECT_EQ(Blocks(in, in->position), s.position);
    }
    // The rewind count stands at 15 here, while the forward count has stayed at 0 since its
    // release.
    EXPECT_EQ(E().fwdCount, 0);  // separate counts
}

TEST_F(Transport, ForwardAndRewindDoNothingOutsidePlayOrWithoutInput) {
    WaveFile* in = E().inputFile;
    // Starting values other than 0 reveal both kinds of unwanted change: a press that counts up
    // and a release that resets.
    E().fwdCount = 3;
    E().revCount = 4;
    auto tryAll = [&] {
        for (int32_t state : {ENGINE_BUTTON_PRESSED, ENGINE_BUTTON_UP}) {
            TheStand().buttons[FWD] = state;
            TheStand().buttons[REV] = state;
            TransportForward(Button(FWD), nullptr);
            TransportRewind(Button(REV), nullptr);
        }
        EXPECT_EQ(E().fwdCount, 3);
        EXPECT_EQ(E().revCount, 4);
        EXPECT_EQ(in->position, in->dataStart);
    };
    tryAll();  // stopped
    TransportRecord(Button(RECORD), nullptr);
    tryAll();
    TransportStop(Button(STOP), nullptr);
    TransportPlay(Button(PLAY), nullptr);
    {
        AudioLockGuard guard(&lock_);
        // Play mode goes on without a file, so the handlers must check the input as well as the
        // mode.
        E().inputFile = nullptr;
    }
    tryAll();
    AudioLockGuard guard(&lock_);
    E().inputFile = in;
}

// Waits for the device thread's lost notification to reach the wake-up hook.
bool WaitForWake() {
    // Waits at most about one second, 200 times 5 ms, and ends as soon as one wake-up has been
    // counted. A wake-up from earlier in the test would end it at once.
    for (int i = 0; i < 200 && TheStand().wakes.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return TheStand().wakes.load() > 0;
}

TEST_F(Transport, LostCaptureDeviceStopsKeepsTheRecordingAndNamesTheDevice) {
    TransportRecord(Button(RECORD), nullptr);
    ReleasePause();
    for (int i = 0; i < 3; ++i) Capture();
    EXPECT_EQ(EngineService(nullptr), 0);  // nothing lost yet
    WaveScriptedUnplug(1);
    ASSERT_TRUE(WaitForWake());
    // Returns 1 for the call that handled the loss. By then the message is out, STOP is lit and
    // both devices are closed, though only the capture side was unplugged.
    EXPECT_EQ(EngineService(nullptr), 1);
    EXPECT_EQ(Messages().back(), "VORA|Wave In Device Lost: Scripted Capture");
    EXPECT_EQ(EngineIsOpen(), 0);
    EXPECT_EQ(E().mode, MODE_STOPPED);
    EXPECT_EQ(TheStand().buttons[STOP], ENGINE_BUTTON_ON);
    EXPECT_FALSE(WaveScriptedIsOpen(0));
    EXPECT_FALSE(WaveScriptedIsOpen(1));
    // The file on disk is opened afresh, which shows that its sizes were brought up to date when
    // the loss ended the recording.
    WaveFile* check = WaveFileOpenInput(Path("out.wav").c_str(), nullptr);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(Blocks(check, check->dataEnd), 3u);
    WaveFileClose(check, nullptr);
    // Still usable: the engine opens again.
    EXPECT_EQ(EngineOpen(nullptr), 1);
    EXPECT_EQ(EngineService(nullptr), 0);
}

TEST_F(Transport, LostOutputDeviceClosesTheEngine) {
    TransportPlay(Button(PLAY), nullptr);
    Capture();
    WaveScriptedUnplug(0);
    ASSERT_TRUE(WaitForWake());
    EXPECT_EQ(EngineService(nullptr), 1);
    EXPECT_EQ(Messages().back(), "VORA|Wave Out Device Lost: Scripted Output");
    EXPECT_EQ(EngineIsOpen(), 0);
    // Closing after a loss also drops the input file, so pointers to it taken earlier must not be
    // used any more.
    EXPECT_EQ(E().inputFile, nullptr);
}

TEST_F(Transport, FullDiskIsToldOncePerRecordingFromTheUserInterfaceThread) {
    SmallDisk disk(64);
    SKIP_WITHOUT_SMALL_DISK(disk);
    WaveFileClose(E().outputFile, nullptr);
    WaveFile* onDisk = WaveFileOpenOutput(disk.Path("out.wav").c_str(), nullptr);
    ASSERT_NE(onDisk, nullptr);
    EngineSetOutputFile(onDisk);
    const size_t before = Messages().size();
    for (int take = 1; take <= 2; ++take) {
        SCOPED_TRACE(take);
        TransportRecord(Button(RECORD), nullptr);
        ReleasePause();
        // 64 KiB hold 15 blocks; a second take records over the first and then goes on.
        for (int i = 0; i < 40; ++i) Capture();
        // The count is a running total: 1 after the first take and 2 after the second, although
        // some 25 of the first take's 40 blocks had no room.
        EXPECT_EQ(TheStand().wakes.load(), take);  // once, however many blocks were lost
        EXPECT_EQ(Messages().size(), before + take - 1);  // nothing shown by the audio thread
        EXPECT_EQ(EngineService(nullptr), 0);
        // Called twice on purpose: the first call shows the pending text, the second must add
        // nothing. Both return 0 because a full disk does not close the engine.
        EXPECT_EQ(EngineService(nullptr), 0);
        ASSERT_EQ(Messages().size(), before + take);
        EXPECT_EQ(Messages().back(), std::string("VORA|") + DISK_FULL_TEXT);
        TransportStop(Button(STOP), nullptr);
    }
    // The take ends in whole frames and the closed file's sizes match it.
    WaveFile* check = E().outputFile;
    const uint32_t dataBytes = check->dataEnd - check->dataStart;
    // Taken out of the engine first, so that the test alone holds the file when it closes it.
    EngineSetOutputFile(nullptr);
    ASSERT_EQ(WaveFileClose(check, nullptr), 1);
    std::ifstream in(disk.Path("out.wav"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 58 bytes stand before the sound and 12 after it; any leftover of a block that did not fit
    // would make the file longer.
    ASSERT_EQ(bytes.size(), 58u + dataBytes + 12);
    EXPECT_EQ(dataBytes % 4, 0u);
    EXPECT_GT(dataBytes, 10u * BLOCK_BYTES);
    // The size field at offset 4 does not count the 8 bytes up to its own end. The one at offset
    // 54 ends where the sound begins, at 58.
    EXPECT_EQ(WaveGet32(reinterpret_cast<const uint8_t*>(bytes.data()) + 4), bytes.size() - 8);
    EXPECT_EQ(WaveGet32(reinterpret_cast<const uint8_t*>(bytes.data()) + 54), dataBytes);
}

}  // namespace
}  // namespace engine_test
