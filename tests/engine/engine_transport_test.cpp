// The engine's transport operations on a running engine with scripted devices, and what
// happens when a device goes away. (The buttons kept in step: tests/app/transport_test.cpp.)
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine_fixture.h"
#include "files/wave_format.h"
#include <iterator>
#include "../small_disk.h"

namespace engine_test {
namespace {

// Drives the engine's play, stop, record, pause and skip calls directly and checks mode, file
// positions, messages and the file on disk. The fixture opens the engine with in.wav as input and
// out.wav as output; a Capture call then hands over one block and drains the playback queue, so
// the tests advance the engine block by block. Pause is a flag apart from the mode, and recording
// starts with it set. A lost device or a full disk wakes the stand first and is reported by the
// next EngineService call.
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
    void Capture(int16_t tag = 7) {
        std::array<int16_t, BLOCK_FRAMES * 2> b;
        b.fill(tag);
        ASSERT_EQ(WaveScriptedCaptureFill(b.data(), BLOCK_BYTES), 1);
        while (WaveScriptedPlaybackReturn(nullptr, 0)) {
        }
    }
    // writeIndex is the slot to be filled next, so the newest block is one behind it. Adding
    // RING_SLOTS first keeps the step back from going below zero: writeIndex 0 gives slot
    // RING_SLOTS - 1.
    int16_t LastMade() { return EnginePlaybackSlot((E().writeIndex + RING_SLOTS - 1) % RING_SLOTS)->samples[0]; }
    static uint32_t Blocks(const WaveFile* f, uint32_t offset) { return (offset - f->dataStart) / BLOCK_BYTES; }
};

TEST_F(Transport, StateTable) {
    WaveFile* output = E().outputFile;
    for (const TransportRow& r : TRANSPORT_ROWS) {
        SCOPED_TRACE(r.name);
        // Ends whatever the previous row left running; leaving record this way also clears the
        // pause flag that recording had set.
        EngineStop();
        if (r.from == MODE_PLAY) EnginePlay();
        if (r.from == MODE_RECORD) EngineRecord();
        ASSERT_EQ(E().mode, r.from);
        // The output is taken away only after the starting mode is reached, because recording
        // cannot be entered without one.
        if (!r.withOutput) EngineSetOutputFile(nullptr);
        const int result = r.event == PLAY_EVENT ? EnginePlay() : r.event == STOP_EVENT ? EngineStop() : EngineRecord();
        EXPECT_EQ(result, r.result);
        EXPECT_EQ(E().mode, r.to);
        EXPECT_EQ(E().paused.load(), r.paused);
        EngineSetOutputFile(output);
    }
}

TEST_F(Transport, StopWhileStoppedKeepsThePauseFlag) {
    EngineSetPaused(1);
    EXPECT_EQ(EngineStop(), 0);
    EXPECT_EQ(E().paused.load(), 1);
}

TEST_F(Transport, PauseWhileStoppedSilencesTheFollowingPlayUntilReleased) {
    EngineSetPaused(1);
    EnginePlay();
    Capture();
    EXPECT_EQ(LastMade(), 0);
    // The held block is not lost: after the release the next Capture plays the input's first
    // block, tag 100.
    EXPECT_EQ(Blocks(E().inputFile, E().inputFile->position), 0u);  // the file does not advance
    EngineSetPaused(0);
    Capture();
    EXPECT_EQ(LastMade(), 100);
}

TEST_F(Transport, RecordStartsPausedHearingTheSource) {
    WaveFile* in = E().inputFile;
    EngineSetInputFile(nullptr);  // the capture device is the source
    EXPECT_EQ(EngineRecord(), 1);
    EXPECT_EQ(E().paused.load(), 1);
    Capture(33);
    EXPECT_EQ(LastMade(), 33);  // heard
    EXPECT_EQ(E().outputFile->position, E().outputFile->dataStart);  // not recorded
    EngineSetPaused(0);
    Capture(34);
    EXPECT_EQ(Blocks(E().outputFile, E().outputFile->position), 1u);
    EngineStop();
    EngineSetInputFile(in);
}

// The first take leaves 3 blocks and the second only 1, so dataEnd must come down from 3 to 1
// rather than keep the tail of the longer take.
TEST_F(Transport, StopInRecordCutsAndRewindsSoTheNextRecordingStartsOver) {
    EngineRecord();
    EngineSetPaused(0);
    for (int i = 0; i < 3; ++i) Capture();
    EngineStop();
    WaveFile* out = E().outputFile;
    EXPECT_EQ(Blocks(out, out->dataEnd), 3u);
    EXPECT_EQ(out->position, out->dataStart);
    EXPECT_EQ(E().inputFile->position, E().inputFile->dataStart);
    EXPECT_EQ(E().paused.load(), 0);

    EngineRecord();
    EngineSetPaused(0);
    Capture();
    EngineStop();
    EXPECT_EQ(Blocks(out, out->dataEnd), 1u);
    ASSERT_EQ(EngineClose(nullptr), 1);
    WaveFile* check = WaveFileOpenInput(Path("out.wav").c_str(), nullptr);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(Blocks(check, check->dataEnd), 1u);
    // With the engine closed, capture slot 0 serves as a plain read buffer for one block.
    EXPECT_EQ(WaveFileReadBlock(check, EngineCaptureSlot(0)), 1);
    EXPECT_EQ(EngineCaptureSlot(0)->samples[0], 100);  // the input's first block, as made
    WaveFileClose(check, nullptr);
}

// The file as a reader finds it on disk while it is still open: the header's sizes, and
// whether the marker ends the RIFF.
struct OnDisk {
    uint32_t riffSize, dataSize, fileSize;
    bool marker;
};

OnDisk ReadOnDisk(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    OnDisk d{};
    if (!f) return d;
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(f);
    const auto le32 = [&](size_t at) { return at + 4 <= bytes.size() ? WaveGet32(bytes.data() + at) : 0u; };
    d.fileSize = static_cast<uint32_t>(bytes.size());
    d.riffSize = le32(4);
    // The program's own layout: the data chunk's header at 50, the marker behind the data.
    d.dataSize = le32(54);
    const size_t markerAt = 58 + static_cast<size_t>(d.dataSize);
    d.marker = markerAt + 12 <= bytes.size() && std::memcmp(bytes.data() + markerAt, "list\4\0\0\0MINE", 12) == 0;
    return d;
}

TEST_F(Transport, StopLeavesACompleteFileOnDiskBeforeTheClose) {
    // Shorter than the header's refresh interval, then longer than the write-behind, then short.
    for (int blocks : {3, 40, 1}) {
        SCOPED_TRACE(blocks);
        EngineRecord();
        EngineSetPaused(0);
        for (int i = 0; i < blocks; ++i) Capture();
        EngineStop();
        const OnDisk d = ReadOnDisk(Path("out.wav"));
        EXPECT_EQ(d.dataSize, static_cast<uint32_t>(blocks) * BLOCK_BYTES);
        EXPECT_TRUE(d.marker);
        EXPECT_EQ(d.riffSize + 8, d.fileSize);
        EXPECT_EQ(d.fileSize, 58 + d.dataSize + 12);
    }
    // The close finds nothing left to write.
    ASSERT_EQ(EngineClose(nullptr), 1);
    const OnDisk closed = ReadOnDisk(Path("out.wav"));
    EXPECT_EQ(closed.dataSize, BLOCK_BYTES);
    EXPECT_TRUE(closed.marker);
}

TEST_F(Transport, StopInPlayRewindsTheInput) {
    EnginePlay();
    for (int i = 0; i < 4; ++i) Capture();
    EXPECT_EQ(Blocks(E().inputFile, E().inputFile->position), 4u);
    EngineStop();
    EXPECT_EQ(E().inputFile->position, E().inputFile->dataStart);
}

TEST_F(Transport, SkipMovesTheInputOnlyWhilePlayingAFile) {
    WaveFile* in = E().inputFile;
    // Stopped, recording, and playing from the capture device: nothing moves.
    auto refused = [&] {
        EXPECT_EQ(EngineCanSkip(), 0);
        EXPECT_EQ(EngineSkip(50), 0);
        EXPECT_EQ(EngineSkip(-50), 0);
        EXPECT_EQ(in->position, in->dataStart);
    };
    refused();
    EngineRecord();
    refused();
    EngineStop();
    EnginePlay();
    // Taking the input away after EnginePlay leaves the engine in play mode without a file, the
    // third case to refuse. The local pointer still reaches the file to check that it stayed put.
    EngineSetInputFile(nullptr);
    refused();
    EngineSetInputFile(in);

    // Playing the file: moved by whole blocks and clamped to its data (1000 blocks).
    const std::pair<int32_t, uint32_t> steps[] = {{50, 50}, {900, 950}, {150, 1000}, {-50, 950}, {-2000, 0}};
    for (const auto& [blocks, position] : steps) {
        EXPECT_EQ(EngineCanSkip(), 1);
        EXPECT_EQ(EngineSkip(blocks), 1);
        EXPECT_EQ(Blocks(in, in->position), position) << blocks;
    }
}

// Waits for the device thread's lost notification to reach the wake-up hook.
bool WaitForWake() {
    // Polls up to 200 times 5 ms, about one second, and leaves early once the count is above zero.
    // The count is not reset here, so an earlier wake-up would also end the wait.
    for (int i = 0; i < 200 && TheStand().wakes.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return TheStand().wakes.load() > 0;
}

TEST_F(Transport, LostCaptureDeviceStopsKeepsTheRecordingAndNamesTheDevice) {
    EngineRecord();
    EngineSetPaused(0);
    for (int i = 0; i < 3; ++i) Capture();
    EXPECT_EQ(EngineService(nullptr), 0);  // nothing lost yet
    WaveScriptedUnplug(1);
    ASSERT_TRUE(WaitForWake());
    // The result 1 marks the call that dealt with the loss: it has shown the message, stopped the
    // transport and closed both devices, not just the one unplugged.
    EXPECT_EQ(EngineService(nullptr), 1);
    EXPECT_EQ(Messages().back(), "VORA|Wave In Device Lost: Scripted Capture");
    EXPECT_EQ(EngineIsOpen(), 0);
    EXPECT_EQ(E().mode, MODE_STOPPED);
    EXPECT_EQ(TheStand().changes.back().change, ENGINE_STOPPED);
    EXPECT_FALSE(WaveScriptedIsOpen(0));
    EXPECT_FALSE(WaveScriptedIsOpen(1));
    // Reading the file back from disk shows that the loss ended the recording properly, with all
    // three blocks counted in it.
    WaveFile* check = WaveFileOpenInput(Path("out.wav").c_str(), nullptr);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(Blocks(check, check->dataEnd), 3u);
    WaveFileClose(check, nullptr);
    // Still usable: the engine opens again.
    EXPECT_EQ(EngineOpen(nullptr), 1);
    // The loss was used up by the earlier call and must not close the newly opened engine.
    EXPECT_EQ(EngineService(nullptr), 0);
}

TEST_F(Transport, LostOutputDeviceClosesTheEngine) {
    EnginePlay();
    Capture();
    WaveScriptedUnplug(0);
    ASSERT_TRUE(WaitForWake());
    EXPECT_EQ(EngineService(nullptr), 1);
    EXPECT_EQ(Messages().back(), "VORA|Wave Out Device Lost: Scripted Output");
    EXPECT_EQ(EngineIsOpen(), 0);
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
        EngineRecord();
        EngineSetPaused(0);
        // 64 KiB hold 15 blocks; a second take records over the first and then goes on.
        for (int i = 0; i < 40; ++i) Capture();
        // The wake-up count runs on over both takes. In the first take about 25 of the 40 blocks
        // find no room, yet they add a single wake-up; the next recording may report again.
        EXPECT_EQ(TheStand().wakes.load(), take);  // once, however many blocks were lost
        // In take 1 nothing has been added yet, and in take 2 only the message from take 1, so the
        // text waits for EngineService.
        EXPECT_EQ(Messages().size(), before + take - 1);  // nothing shown by the audio thread
        EXPECT_EQ(EngineService(nullptr), 0);
        // The second call finds nothing pending: the message count checked next has grown by one,
        // not two.
        EXPECT_EQ(EngineService(nullptr), 0);
        ASSERT_EQ(Messages().size(), before + take);
        EXPECT_EQ(Messages().back(), std::string("VORA|") + DISK_FULL_TEXT);
        EngineStop();
    }
    // The take ends in whole frames and the closed file's sizes match it.
    WaveFile* check = E().outputFile;
    const uint32_t dataBytes = check->dataEnd - check->dataStart;
    // The engine lets go of the file before the test closes it, so it is left with no pointer to a
    // closed file.
    EngineSetOutputFile(nullptr);
    ASSERT_EQ(WaveFileClose(check, nullptr), 1);
    std::ifstream in(disk.Path("out.wav"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The data is framed by 58 bytes in front and 12 behind, and the file ends right there with no
    // remains of a partly written block.
    ASSERT_EQ(bytes.size(), 58u + dataBytes + 12);
    EXPECT_EQ(dataBytes % 4, 0u);
    EXPECT_GT(dataBytes, 10u * BLOCK_BYTES);
    // The RIFF size at offset 4 leaves out the first 8 bytes of the file. The data size sits at
    // offset 54, in the 4 bytes just before the samples at 58.
    EXPECT_EQ(WaveGet32(reinterpret_cast<const uint8_t*>(bytes.data()) + 4), bytes.size() - 8);
    EXPECT_EQ(WaveGet32(reinterpret_cast<const uint8_t*>(bytes.data()) + 54), dataBytes);
}

}  // namespace
}  // namespace engine_test
