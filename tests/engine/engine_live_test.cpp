// The engine with the real processor: the pipeline allocates nothing, and with the virtual
// devices it runs in real time with no corrections beyond the first padding.
#include <array>
#include <cstdio>

#include "../allocation_counter.h"
#include "engine_fixture.h"

namespace engine_test {
namespace {

using EngineLive = EngineFixture;

TEST_F(EngineLive, PipelineNeverAllocates) {
    WriteWave(Path("in.wav"), TaggedBlocks(40, 3));
    UseInput("in.wav");
    UseOutput("out.wav");
    ASSERT_EQ(EngineOpen(nullptr), 1);
    std::array<int16_t, BLOCK_FRAMES * 2> block;
    block.fill(1234);
    // Every path: stopped, play from the file and its end, recording, pads and a drop.
    auto run = [&](int blocks, int playsPerBlock) {
        for (int i = 0; i < blocks; ++i) {
            for (int p = 0; p < playsPerBlock; ++p) (void)WaveScriptedPlaybackReturn(nullptr, 0);
            ASSERT_EQ(WaveScriptedCaptureFill(block.data(), BLOCK_BYTES), 1);
        }
    };
    run(2, 1);  // warm up whatever is made on first use
    EnginePlay();
    run(2, 1);

    const uint64_t before = AllocationCount();
    run(60, 1);  // the file ends on the way
    run(12, 0);  // the queue grows: F falls below the window
    EngineStop();
    EngineRecord();
    EngineSetPaused(0);  // the user releases PAUSE
    run(50, 2);
    const uint64_t after = AllocationCount();

    EXPECT_EQ(after - before, 0u);
    EXPECT_GE(EngineState()->counters.drops, 1u);
    EXPECT_GE(EngineState()->counters.pads, 1u);
}

class VirtualEngine : public EngineFixture {
protected:
    const char* Backends() const override { return "virtual"; }
};

TEST_F(VirtualEngine, VirtualDevicesAreListedWithTheirNames) {
    char name[WAVE_NAME_CHARS];
    ASSERT_EQ(WaveInGetNumDevs(), 1);
    ASSERT_EQ(WaveOutGetNumDevs(), 1);
    WaveInGetName(0, name);
    EXPECT_STREQ(name, "Virtual Test Signal");
    WaveOutGetName(0, name);
    EXPECT_STREQ(name, "Virtual Null Output");
}

// Seconds of the real-time run; VORA_REALTIME_SECONDS makes a longer manual run.
int RealtimeSeconds() {
    const char* text = std::getenv("VORA_REALTIME_SECONDS");
    const int seconds = text ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 3;
}

TEST_F(VirtualEngine, RunsInRealTimeWithoutDriftCorrections) {
    ASSERT_EQ(EngineOpen(nullptr), 1);
    EnginePlay();
    const int seconds = RealtimeSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    uint64_t blocks, pads, drops;
    int32_t lastFree;
    {
        AudioLockGuard guard(&lock_);
        const EngineCounters c = EngineState()->counters;
        blocks = c.blocks;
        pads = c.pads;
        drops = c.drops;
        lastFree = c.lastFree;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(EngineClose(nullptr), 1);
    const double expected = elapsed * 44100.0 / BLOCK_FRAMES;
    std::printf("real-time run: %.2f s, %llu blocks (%.1f expected), %llu pads, %llu drops, last F %d\n",
                elapsed, static_cast<unsigned long long>(blocks), expected,
                static_cast<unsigned long long>(pads), static_cast<unsigned long long>(drops), lastFree);
    EXPECT_NEAR(static_cast<double>(blocks), expected, 6.0);
    // The transport change right after opening pads once; after that the queue holds.
    EXPECT_EQ(pads, 1u);
    EXPECT_EQ(drops, 0u);
    EXPECT_GE(lastFree, DRIFT_LOW);
    EXPECT_LE(lastFree, DRIFT_HIGH);
    EXPECT_TRUE(Messages().empty());
}

// The user interface thread works the transport while the devices run the pipeline.
TEST_F(VirtualEngine, TransportCommandsWhileRunning) {
    WriteWave(Path("in.wav"), TaggedBlocks(400, 5));
    UseInput("in.wav");
    UseOutput("out.wav");
    ASSERT_EQ(EngineOpen(nullptr), 1);
    Stand& s = TheStand();
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        s.messages.clear();  // the output file's creation
    }
    for (int round = 0; round < 6; ++round) {
        EnginePlay();
        for (int i = 0; i < 3; ++i) {
            (void)EngineSkip(50);  // refused in the rounds that find a recording going
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        (void)EngineSkip(-50);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        EngineStop();
        EngineRecord();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EngineSetPaused(0);  // the user releases PAUSE
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        if (round % 2) EngineStop();
    }
    ASSERT_EQ(EngineClose(nullptr), 1);
    EXPECT_TRUE(Messages().empty());
    WaveFile* check = WaveFileOpenInput(Path("out.wav").c_str(), nullptr);
    ASSERT_NE(check, nullptr);
    EXPECT_GT(check->dataEnd, check->dataStart);
    EXPECT_EQ((check->dataEnd - check->dataStart) % BLOCK_BYTES, 0u);
    WaveFileClose(check, nullptr);
}

}  // namespace
}  // namespace engine_test
