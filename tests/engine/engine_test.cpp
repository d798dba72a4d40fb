// The engine's ring rules, block sources, opening and closing, driven block by block with
// the scripted devices. The processor is replaced by a pass-through (dsp_seam.cpp), so a
// played slot shows where its block came from.
#include <array>

#include "engine_fixture.h"

int DspSeamCalls();
void DspSeamSetProbe(void (*probe)(AudioBlock*));

namespace engine_test {
namespace {

using Block = std::array<int16_t, BLOCK_FRAMES * 2>;

Block Tagged(int16_t tag) {
    Block b;
    b.fill(tag);
    return b;
}

class EngineRings : public EngineFixture {
protected:
    void Open() {
        ASSERT_EQ(EngineOpen(nullptr), 1);
        ASSERT_EQ(WaveScriptedCaptureQueued(), RING_SLOTS);
    }
    // One capture block with every sample = tag.
    void Capture(int16_t tag = 7) {
        const Block b = Tagged(tag);
        ASSERT_EQ(WaveScriptedCaptureFill(b.data(), BLOCK_BYTES), 1);
    }
    // The output device plays its oldest slot.
    Block Play() {
        Block b{};
        EXPECT_EQ(WaveScriptedPlaybackReturn(b.data(), BLOCK_BYTES), 1);
        return b;
    }
    void PlayAll() {
        while (WaveScriptedPlaybackQueued()) Play();
    }
    void SetMode(int32_t mode, int32_t paused) {
        AudioEngine& e = *EngineState();
        {
            AudioLockGuard guard(&lock_);
            e.mode = mode;
        }
        e.paused.store(paused);
    }
    AudioEngine& E() { return *EngineState(); }
};

TEST_F(EngineRings, OpenLeavesNothingQueuedSoTheFirstBlockSeesF32) {
    Open();
    EXPECT_EQ(E().writeIndex, 0);
    EXPECT_EQ(E().playedIndex.load(), 0);
    EXPECT_EQ(E().mode, MODE_STOPPED);
    EXPECT_EQ(WaveScriptedPlaybackQueued(), 0);
    const std::vector<Change> opened = {{ENGINE_INPUT_OPENED, nullptr, nullptr, MODE_STOPPED, 0},
                                        {ENGINE_OUTPUT_OPENED, nullptr, nullptr, MODE_STOPPED, 0}};
    EXPECT_EQ(TheStand().changes, opened);  // no files: the capture device is the input
    Capture();
    EXPECT_EQ(E().counters.lastFree, 32);
    EXPECT_EQ(E().runCount, 1u);  // F = 32 is out of the window
    EXPECT_EQ(WaveScriptedPlaybackQueued(), 1);
    EXPECT_EQ(WaveScriptedCaptureQueued(), RING_SLOTS);  // handed back
    EXPECT_TRUE(Messages().empty());
}

TEST_F(EngineRings, FirstPaddingComesOnThe44thCountedBlock) {
    Open();
    for (int block = 1; block <= 43; ++block) {
        Capture();
        PlayAll();  // the output keeps up: F stays at 31
    }
    EXPECT_EQ(E().runCount, 43u);
    EXPECT_EQ(E().counters.pads, 0u);
    const int32_t w = E().writeIndex;
    Capture();
    EXPECT_EQ(E().counters.pads, 1u);
    EXPECT_EQ(E().counters.padSlots, 15u);
    EXPECT_EQ(E().runCount, 0u);
    EXPECT_EQ(E().writeIndex, (w + 16) % RING_SLOTS);
    EXPECT_EQ(WaveScriptedPlaybackQueued(), 16);
    // Steady from here: one played per block keeps F at 16.
    for (int block = 0; block < 60; ++block) {
        Play();
        Capture();
        EXPECT_EQ(E().counters.lastFree, 16);
    }
    EXPECT_EQ(E().counters.pads, 1u);
    EXPECT_EQ(E().counters.drops, 0u);
}

TEST_F(EngineRings, RunCountCarriedOverAReopenPadsEarlier) {
    Open();
    for (int block = 0; block < 30; ++block) {
        Capture();
        PlayAll();
    }
    ASSERT_EQ(EngineClose(nullptr), 1);
    EXPECT_EQ(E().runCount, 30u);
    Open();
    for (int block = 0; block < 13; ++block) Capture(), PlayAll();
    EXPECT_EQ(E().counters.pads, 0u);
    Capture();
    EXPECT_EQ(E().counters.pads, 1u);
}

TEST_F(EngineRings, RunCountNeitherCountsNorResetsInsideTheWindow) {
    Open();
    // Bring the queue to 15 (F = 16) with a transport change, which pads at once.
    Capture();
    PlayAll();
    EnginePlay();
    Capture();
    ASSERT_EQ(E().counters.pads, 1u);
    E().runCount = 0;
    // The rule looks at the level (the middle of the range F covered lately), not at one
    // block's F: bursts of 8 captured blocks against 8 played swing F from 16 down to 9
    // around a level of 12.5, inside the window. The same swing two blocks lower takes the
    // level out of the window and the blocks count; back inside, the count is kept.
    // Lock-step blocks: F stands at 16, the level too.
    for (int i = 0; i < DRIFT_HISTORY; ++i) Play(), Capture();
    EXPECT_EQ(E().counters.levelHalves, 32);
    auto bursts = [&](int n) {
        for (int burst = 0; burst < n; ++burst) {
            for (int i = 0; i < 8; ++i) Play();
            for (int i = 0; i < 8; ++i) Capture();
        }
    };
    // Bursts of 8 played against 8 captured: F swings 23..16, the level 19.5 stays inside.
    bursts(10);
    EXPECT_EQ(E().counters.spread, 7);
    EXPECT_EQ(E().counters.levelHalves, 39);
    EXPECT_EQ(E().runCount, 0u);
    // The same bursts two blocks higher (F 25..18): the level leaves the window, blocks count.
    Play(), Play();
    bursts(3);
    const uint32_t counted = E().runCount;
    EXPECT_GE(counted, 20u);
    EXPECT_EQ(E().counters.pads + E().counters.drops, 1u);
    // Back down: once the higher swing has left the history the level is inside again, and
    // the blocks neither count nor reset the count (held off meanwhile: it would pad).
    Capture(), Capture();
    for (int i = 0; i < 8; ++i) bursts(1), E().runCount = 0;
    E().runCount = 5;
    bursts(10);
    EXPECT_EQ(E().counters.levelHalves, 39);
    EXPECT_EQ(E().runCount, 5u);
    // The shared count corrects on its 44th out-of-window block, whatever the direction: the
    // level 20.5 pads 4 slots, which brings it to 16.5.
    E().runCount = 43;
    Play(), Play();
    const uint64_t slots = E().counters.padSlots;
    bursts(1);
    EXPECT_EQ(E().counters.pads, 2u);
    EXPECT_EQ(E().counters.padSlots, slots + 4);
    EXPECT_EQ(E().runCount, 0u);
}

// A short queue left a block long in the first seconds is brought to its length when the
// history next shows the level to the block; later the window lets such a block stand, and
// the default queue keeps the window's slack from the start.
TEST_F(EngineRings, ShortQueueLeftABlockLongIsSettledInTheFirstSecondsOnly) {
    struct Row {
        int32_t queue;
        int32_t stallAt;  // lock-step blocks before the output misses one
        uint64_t drops;   // by the end
    };
    const Row rows[] = {{4, 10, 1}, {4, DRIFT_SETTLE_CHECKS * DRIFT_HISTORY, 0}, {QUEUE_DEFAULT_BLOCKS, 10, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.queue);
        queue_ = row.queue;
        const uint64_t pads = E().counters.pads, drops = E().counters.drops;
        Open();
        EnginePlay();
        Capture();
        ASSERT_EQ(E().counters.pads, pads + 1);  // to the queue's length at once
        const int32_t target = DriftRuleFor(row.queue).target;
        for (int i = 0; i < row.stallAt; ++i) Play(), Capture();
        Capture();  // the output missed a block: one more queued from now on
        for (int i = 0; i < 3 * DRIFT_HISTORY; ++i) Play(), Capture();
        EXPECT_EQ(E().counters.drops - drops, row.drops);
        EXPECT_EQ(E().counters.levelHalves, 2 * (target - 1 + static_cast<int32_t>(row.drops)));
        EXPECT_EQ(E().counters.pads, pads + 1);
        ASSERT_EQ(EngineClose(nullptr), 1);
        PlayAll();
    }
}

TEST_F(EngineRings, TransportChangeWithF31PadsFifteenAtOnce) {
    Open();
    Capture();
    PlayAll();
    const uint32_t run = E().runCount;
    EnginePlay();
    Capture();
    EXPECT_EQ(E().counters.lastFree, 31);
    EXPECT_EQ(E().counters.padSlots, 15u);
    EXPECT_EQ(E().writeIndex, 17);
    EXPECT_EQ(E().runCount, run);  // a transport change leaves the count alone
    EXPECT_EQ(WaveScriptedPlaybackQueued(), 16);
}

TEST_F(EngineRings, TransportChangeWithF16ChangesNothing) {
    Open();
    Capture();
    PlayAll();
    EnginePlay();
    Capture();  // pads: 16 queued, W = 17
    Play();     // D = 1: F = 16
    const uint64_t pads = E().counters.pads;
    EngineStop();
    Capture();
    EXPECT_EQ(E().counters.lastFree, 16);
    EXPECT_EQ(E().counters.pads, pads);
    EXPECT_EQ(E().counters.drops, 0u);
    EXPECT_EQ(E().writeIndex, 18);
}

TEST_F(EngineRings, TransportChangeWithF5DropsAndTheNewBlockPlaysInPlace) {
    Open();
    Capture();
    PlayAll();
    EnginePlay();
    Capture(1);  // pads: slots 1..16 queued, W = 17
    for (int i = 0; i < DRIFT_HISTORY; ++i) Play(), Capture(1);  // lock-step: F stands at 16
    // The output stops taking slots: F falls to 5 and stays there in lock-step long enough
    // for the level to be 5 (the steady rule held off here: it would have dropped).
    for (int i = 0; i < 11; ++i) Capture(2);
    for (int i = 0; i < DRIFT_HISTORY; ++i) {
        Play(), Capture(2);
        E().runCount = 0;
    }
    ASSERT_EQ(E().counters.levelHalves, 10);
    ASSERT_EQ(E().counters.drops, 0u);
    EngineStop();
    Play();
    const int32_t w = E().writeIndex;
    const int32_t d = E().playedIndex.load();
    const int queued = WaveScriptedPlaybackQueued();
    Capture(3);
    EXPECT_EQ(E().counters.lastFree, 5);
    EXPECT_EQ(E().counters.drops, 1u);
    EXPECT_EQ((d + 16) % RING_SLOTS, (w - 11 + RING_SLOTS) % RING_SLOTS);
    EXPECT_EQ(E().writeIndex, (d + 17) % RING_SLOTS);  // the block went into slot D + 16
    EXPECT_EQ(WaveScriptedPlaybackQueued(), queued);  // refused: it was still queued
    // That slot plays the new (stopped: silent) block at its old place.
    int16_t slotSeen = -1;
    for (int i = 0; i < queued; ++i) {
        const Block b = Play();
        if (E().playedIndex.load() == (d + 16) % RING_SLOTS) slotSeen = b[0];
    }
    EXPECT_EQ(slotSeen, 0);
}

TEST_F(EngineRings, BlockSourceTable) {
    WriteWave(Path("in.wav"), TaggedBlocks(100, 1000));
    UseInput("in.wav");
    UseOutput("out.wav");
    Open();
    ASSERT_NE(E().inputFile, nullptr);
    ASSERT_NE(E().outputFile, nullptr);
    WaveFile* input = E().inputFile;
    enum Source { SILENCE, CAPTURE, FILE };
    struct Row {
        int32_t mode;
        int32_t paused;
        bool withInput;
        Source source;
        bool recorded;
    };
    const Row rows[] = {
        {MODE_STOPPED, 0, false, SILENCE, false}, {MODE_STOPPED, 1, true, SILENCE, false},
        {MODE_STOPPED, 0, true, SILENCE, false},  {MODE_PLAY, 0, false, CAPTURE, false},
        {MODE_PLAY, 0, true, FILE, false},        {MODE_PLAY, 1, false, SILENCE, false},
        {MODE_PLAY, 1, true, SILENCE, false},     {MODE_RECORD, 0, false, CAPTURE, true},
        {MODE_RECORD, 0, true, FILE, true},       {MODE_RECORD, 1, false, CAPTURE, false},
        {MODE_RECORD, 1, true, SILENCE, false},   {7, 0, true, FILE, true},  // other values record
    };
    for (const Row& r : rows) {
        EngineSetInputFile(r.withInput ? input : nullptr);
        SetMode(r.mode, r.paused);
        const uint32_t inBefore = input->position;
        const uint32_t outBefore = E().outputFile->position;
        const int16_t fileTag = static_cast<int16_t>(1000 + (inBefore - input->dataStart) / BLOCK_BYTES);
        const int calls = DspSeamCalls();
        Capture(55);
        const AudioBlock* made = EnginePlaybackSlot((E().writeIndex + RING_SLOTS - 1) % RING_SLOTS);
        const int16_t expected = r.source == SILENCE ? 0 : r.source == CAPTURE ? 55 : fileTag;
        SCOPED_TRACE(testing::Message() << "mode " << r.mode << " paused " << r.paused << " input " << r.withInput);
        EXPECT_EQ(made->samples[0], expected);
        EXPECT_EQ(made->samples[BLOCK_FRAMES * 2 - 1], expected);
        EXPECT_EQ(input->position - inBefore, r.source == FILE ? uint32_t{BLOCK_BYTES} : 0u);
        EXPECT_EQ(E().outputFile->position - outBefore, r.recorded ? uint32_t{BLOCK_BYTES} : 0u);
        EXPECT_EQ(DspSeamCalls(), calls + 1);  // the processor runs on every block
        PlayAll();
    }
    EngineSetInputFile(input);
}

TEST_F(EngineRings, EndOfInputFileGivesSilenceThatIsStillRecorded) {
    WriteWave(Path("in.wav"), TaggedBlocks(2, 500));
    UseInput("in.wav");
    UseOutput("out.wav");
    Open();
    EngineRecord();
    EngineSetPaused(0);  // the user releases PAUSE
    ASSERT_EQ(E().paused.load(), 0);
    const int16_t expected[] = {500, 501, 0, 0, 0};
    for (int16_t tag : expected) {
        Capture(9);
        EXPECT_EQ(EnginePlaybackSlot((E().writeIndex + RING_SLOTS - 1) % RING_SLOTS)->samples[0], tag);
        PlayAll();
    }
    EXPECT_EQ(E().mode, MODE_RECORD);  // the end is not a stop
    EXPECT_EQ(E().outputFile->dataEnd - E().outputFile->dataStart, 5u * BLOCK_BYTES);
}

TEST_F(EngineRings, CloseDrainsTheCaptureRingWithoutProcessing) {
    Open();
    EnginePlay();
    EngineSetPaused(1);
    for (int i = 0; i < 5; ++i) Capture(), PlayAll();
    const int calls = DspSeamCalls();
    const uint64_t blocks = E().counters.blocks;
    ASSERT_EQ(EngineClose(nullptr), 1);
    EXPECT_EQ(DspSeamCalls(), calls);
    EXPECT_EQ(E().counters.blocks, blocks);
    // A slot queued again would have kept the capture device from closing.
    EXPECT_FALSE(WaveScriptedIsOpen(1));
    EXPECT_FALSE(WaveScriptedIsOpen(0));
    EXPECT_EQ(E().halted, 1);
    EXPECT_EQ(E().mode, MODE_STOPPED);
    EXPECT_EQ(E().paused.load(), 0);
    ASSERT_FALSE(TheStand().changes.empty());
    EXPECT_EQ(TheStand().changes.back(), (Change{ENGINE_STOPPED, nullptr, nullptr, MODE_STOPPED, 0}));
    EXPECT_EQ(EngineIsOpen(), 0);
}

TEST_F(EngineRings, OpenFailuresShowTheirMessageAndLeaveTheEngineClosed) {
    struct Row {
        int capture;
        WaveOperation refused;
        const char* message;
    };
    const Row rows[] = {
        {0, WAVE_OP_OPEN, "Failed To Open Wave Out Device"},
        {1, WAVE_OP_OPEN, "Failed To Open Wave In Device"},
        {1, WAVE_OP_START, "Start Wave In Failure"},
        {1, WAVE_OP_PREPARE, "Prepare Header Failure"},
        {1, WAVE_OP_QUEUE, "Add Buffer Failure"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.message);
        WaveScriptedClear();
        WaveScriptedRefuse(r.capture, r.refused);
        {
            std::lock_guard<std::mutex> guard(TheStand().mutex);
            TheStand().messages.clear();
        }
        EXPECT_EQ(EngineOpen(nullptr), 0);
        EXPECT_EQ(Messages(), std::vector<std::string>{std::string("VORA|") + r.message});
        EXPECT_FALSE(WaveScriptedIsOpen(0));
        EXPECT_FALSE(WaveScriptedIsOpen(1));
        EXPECT_EQ(E().halted, 1);
        EXPECT_EQ(EngineIsOpen(), 0);
    }
    WaveScriptedClear();
    inputDevice_ = 1;  // out of range
    EXPECT_EQ(EngineOpen(nullptr), 0);
    EXPECT_EQ(Messages().back(), "VORA|Failed To Open Wave In Device");
    inputDevice_ = 0;
    rate_ = 1000;  // a format the device refuses
    EXPECT_EQ(EngineOpen(nullptr), 0);
    EXPECT_EQ(Messages().back(), "VORA|Failed To Open Wave Out Device");
}

TEST_F(EngineRings, CloseReportsARefusedResetAndStaysHalted) {
    Open();
    WaveScriptedRefuse(1, WAVE_OP_RESET);
    EXPECT_EQ(EngineClose(nullptr), 0);
    EXPECT_EQ(Messages().back(), "VORA|Failed To Reset Wave In\r\nSystem May Be Unstable");
    EXPECT_EQ(E().halted, 1);
    EXPECT_TRUE(WaveScriptedIsOpen(1));
    WaveScriptedClear();
    WaveScriptedRefuse(1, WAVE_OP_STOP);
    EXPECT_EQ(EngineClose(nullptr), 0);
    EXPECT_EQ(Messages().back(), "VORA|Failed To Stop Wave In\r\nSystem May Be Unstable");
    EXPECT_TRUE(WaveScriptedIsOpen(1));
    EXPECT_TRUE(WaveScriptedIsOpen(0));
    WaveScriptedClear();
    WaveScriptedRefuse(0, WAVE_OP_RESET);
    EXPECT_EQ(EngineClose(nullptr), 0);
    EXPECT_EQ(Messages().back(), "VORA|Failed To Reset Wave Out\r\nSystem May Be Unstable");
    WaveScriptedClear();
    EXPECT_EQ(EngineClose(nullptr), 1);
    EXPECT_FALSE(WaveScriptedIsOpen(1));
}

// What each hook and the processor see of the block in hand.
struct Step {
    char what;          // S block start, D processor, P processed (the displays), E block end
    uint32_t written;   // output file position
    int playQueued;
    int captureQueued;
};
Step g_steps[8];
int g_stepCount = 0;

void Note(char what) {
    if (g_stepCount == 8) return;
    const WaveFile* out = EngineState()->outputFile;
    g_steps[g_stepCount++] = {what, out ? out->position : 0u, WaveScriptedPlaybackQueued(),
                              WaveScriptedCaptureQueued()};
}

TEST_F(EngineRings, PipelineStepsRunInOrderAndTheProcessedBlockIsRecorded) {
    UseOutput("out.wav");
    Open();
    EngineRecord();
    EngineSetPaused(0);  // the user releases PAUSE
    Capture(20);  // the transport change pads; the next block is a steady one
    PlayAll();
    const uint32_t start = E().outputFile->position;
    const int queued = WaveScriptedPlaybackQueued();

    EngineHooks hooks = StandHooks();
    hooks.blockStart = [] { Note('S'); };
    hooks.blockProcessed = [] { Note('P'); };
    hooks.blockEnd = [] { Note('E'); };
    EngineSetHooks(&hooks);
    DspSeamSetProbe([](AudioBlock* b) {
        Note('D');
        for (int16_t& s : b->samples) ++s;  // "processing"
    });
    g_stepCount = 0;
    Capture(40);
    DspSeamSetProbe(nullptr);
    EngineSetHooks(&StandHooks());

    ASSERT_EQ(g_stepCount, 4);
    const std::string order{g_steps[0].what, g_steps[1].what, g_steps[2].what, g_steps[3].what};
    EXPECT_EQ(order, "SDPE");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(g_steps[i].what);
        EXPECT_EQ(g_steps[i].written, start);             // written after the displays
        EXPECT_EQ(g_steps[i].playQueued, queued);         // submitted after writing
        EXPECT_EQ(g_steps[i].captureQueued, RING_SLOTS - 1);  // the capture slot is out
    }
    EXPECT_EQ(g_steps[3].written, start + BLOCK_BYTES);
    EXPECT_EQ(g_steps[3].playQueued, queued + 1);
    EXPECT_EQ(g_steps[3].captureQueued, RING_SLOTS);  // queued again before the end stamp

    EXPECT_EQ(Play()[0], 41);
    EngineStop();
    ASSERT_EQ(EngineClose(nullptr), 1);
    WaveFile* check = WaveFileOpenInput(Path("out.wav").c_str(), nullptr);
    ASSERT_NE(check, nullptr);
    AudioBlock recorded{};
    ASSERT_EQ(WaveFileReadBlock(check, &recorded), 1);  // the block of the transport change
    ASSERT_EQ(WaveFileReadBlock(check, &recorded), 1);
    EXPECT_EQ(recorded.samples[0], 41);  // the processed block is what gets recorded
    WaveFileClose(check, nullptr);
}

// Closing while recording cuts the output where recording stopped; closing while playing
// or stopped leaves it whole. The files are closed and the stop is reported in every mode.
TEST_F(EngineRings, CloseCutsTheOutputOnlyWhenRecording) {
    WriteWave(Path("in.wav"), TaggedBlocks(20, 1));
    UseInput("in.wav");
    UseOutput("out.wav");
    struct Row {
        const char* name;
        int32_t mode;
        uint32_t blocksKept;
    };
    const Row rows[] = {{"record", MODE_RECORD, 2}, {"play", MODE_PLAY, 5}, {"stopped", MODE_STOPPED, 5}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Open();
        // Five blocks recorded and stopped: the output holds 5 blocks and is rewound.
        EngineRecord();
        EngineSetPaused(0);
        for (int i = 0; i < 5; ++i) Capture(), PlayAll();
        EngineStop();
        if (r.mode == MODE_RECORD) {
            EngineRecord();
            EngineSetPaused(0);
        }
        if (r.mode == MODE_PLAY) EnginePlay();
        ASSERT_EQ(E().mode, r.mode);
        for (int i = 0; i < 2; ++i) Capture(), PlayAll();
        WaveFile* const input = E().inputFile;
        WaveFile* const output = E().outputFile;
        TheStand().changes.clear();
        ASSERT_EQ(EngineClose(nullptr), 1);
        EXPECT_EQ(E().mode, MODE_STOPPED);
        EXPECT_EQ(E().inputFile, nullptr);
        EXPECT_EQ(E().outputFile, nullptr);
        // The displays let go while the files are still there; STOP is reported after the close.
        const std::vector<Change> closing = {{ENGINE_FILES_CLOSING, input, output, r.mode, 0},
                                             {ENGINE_STOPPED, nullptr, nullptr, MODE_STOPPED, 0}};
        EXPECT_EQ(TheStand().changes, closing);
        WaveFile* check = WaveFileOpenInput(Path("out.wav").c_str(), nullptr);
        ASSERT_NE(check, nullptr);
        EXPECT_EQ((check->dataEnd - check->dataStart) / BLOCK_BYTES, r.blocksKept);
        WaveFileClose(check, nullptr);
    }
}

TEST_F(EngineRings, OpenNamesTheFilesAndEmptiesAMissingPath) {
    WriteWave(Path("in.wav"), TaggedBlocks(1, 1));
    UseInput("in.wav");
    UseOutput("out.wav");
    std::snprintf(outputFile_, sizeof outputFile_, "%s", "missing.wav");
    std::snprintf(outputPath_, sizeof outputPath_, "%s", "/no/such/dir");
    Open();
    // Each file is reported once it is in place (the input before the output is opened).
    ASSERT_NE(E().inputFile, nullptr);
    const std::vector<Change> opened = {{ENGINE_INPUT_OPENED, E().inputFile, nullptr, MODE_STOPPED, 0},
                                        {ENGINE_OUTPUT_OPENED, E().inputFile, nullptr, MODE_STOPPED, 0}};
    EXPECT_EQ(TheStand().changes, opened);
    EXPECT_EQ(E().outputFile, nullptr);
    EXPECT_STREQ(outputPath_, "");
    EXPECT_STREQ(outputFile_, "missing.wav");
    ASSERT_EQ(EngineClose(nullptr), 1);
    EXPECT_EQ(E().inputFile, nullptr);
}

}  // namespace
}  // namespace engine_test
