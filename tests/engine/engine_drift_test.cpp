// The drift rule on simulated sound-server devices, driven by the scripted backend in
// simulated time: the capture device hands over whole blocks in bursts of its buffer, the
// output device takes its buffer's worth at once, each on its own clock. Clock-locked pairs
// must never be corrected however bursty; a pair whose clocks differ by 100 ppm gets the
// corrections its drift needs and no more. An output that finds the queue empty is a break.
#include <cmath>
#include <cstdio>

#include "engine_fixture.h"

namespace engine_test {
namespace {

struct Pair {
    const char* name;
    int captureFrames;  // per capture burst
    int outputFrames;   // per output burst
    double outputPpm;   // the output's clock against the capture's
    int32_t queue;      // blocks
};

struct Outcome {
    uint64_t corrections;  // after the first 10 s
    uint64_t slotsPadded;  // after the first 10 s
    uint64_t slotsDropped;
    uint64_t breaks;       // after the first 10 s
    int32_t lowestHalves;  // the level, after the first 10 s
    int32_t highestHalves;
};

class EngineDrift : public EngineFixture, public ::testing::WithParamInterface<Pair> {
protected:
    // seconds of simulated time at 44100 Hz.
    Outcome Run(const Pair& p, double seconds) {
        queue_ = p.queue;
        EXPECT_EQ(EngineOpen(nullptr), 1);
        EXPECT_EQ(EnginePlay(), 1);  // as vora-live does, at once
        const double rate = 44100.0;
        const double outputRate = rate * (1.0 + p.outputPpm * 1e-6);
        static int16_t block[BLOCK_FRAMES * 2];
        uint64_t captured = 0, delivered = 0, consumed = 0, returned = 0;
        uint64_t captureBursts = 0, outputBursts = 0;
        Outcome o{0, 0, 0, 0, 1 << 30, -1};
        const AudioEngine& e = *EngineState();
        uint64_t basePads = 0, baseDrops = 0, baseSlots = 0, baseDropSlots = 0;
        bool settled = false;
        for (;;) {
            const double captureAt = static_cast<double>((captureBursts + 1) * p.captureFrames) / rate;
            const double outputAt = static_cast<double>((outputBursts + 1) * p.outputFrames) / outputRate;
            const double now = captureAt < outputAt ? captureAt : outputAt;
            if (now > seconds) break;
            if (!settled && now >= 10.0) {
                settled = true;
                basePads = e.counters.pads;
                baseDrops = e.counters.drops;
                baseSlots = e.counters.padSlots;
                baseDropSlots = droppedSlots_;
            }
            if (outputAt <= captureAt) {
                ++outputBursts;
                consumed += static_cast<uint64_t>(p.outputFrames);
                while (consumed >= (returned + 1) * BLOCK_FRAMES) {
                    ++returned;
                    if (WaveScriptedPlaybackQueued() > 0) (void)WaveScriptedPlaybackReturn(nullptr, 0);
                    else if (settled) ++o.breaks;
                }
            } else {
                ++captureBursts;
                captured += static_cast<uint64_t>(p.captureFrames);
                while (captured >= (delivered + 1) * BLOCK_FRAMES) {
                    ++delivered;
                    const int32_t before = e.writeIndex;
                    const uint64_t drops = e.counters.drops;
                    EXPECT_EQ(WaveScriptedCaptureFill(block, BLOCK_BYTES), 1);
                    if (e.counters.drops != drops)  // W moved back by the slots dropped
                        droppedSlots_ += static_cast<uint64_t>((before + 1 - e.writeIndex + 2 * RING_SLOTS) % RING_SLOTS);
                    if (settled) {
                        if (e.counters.levelHalves < o.lowestHalves) o.lowestHalves = e.counters.levelHalves;
                        if (e.counters.levelHalves > o.highestHalves) o.highestHalves = e.counters.levelHalves;
                    }
                }
            }
        }
        o.corrections = e.counters.pads - basePads + e.counters.drops - baseDrops;
        o.slotsPadded = e.counters.padSlots - baseSlots;
        o.slotsDropped = droppedSlots_ - baseDropSlots;
        std::printf("%s: %.0f s, %llu blocks; after 10 s: %llu corrections (%llu slots padded, %llu dropped), "
                    "%llu breaks, level %.1f..%.1f, swing %d\n",
                    p.name, seconds, static_cast<unsigned long long>(e.counters.blocks),
                    static_cast<unsigned long long>(o.corrections), static_cast<unsigned long long>(o.slotsPadded),
                    static_cast<unsigned long long>(o.slotsDropped), static_cast<unsigned long long>(o.breaks),
                    o.lowestHalves / 2.0, o.highestHalves / 2.0, e.counters.spread);
        return o;
    }

    uint64_t droppedSlots_ = 0;
};

constexpr double HOUR = 3600.0;

// Bursty but on one clock: an hour without a correction or a break.
const Pair LOCKED[] = {
    {"lock_step", 1024, 1024, 0, 15},
    {"server_200ms", 8820, 8820, 0, 15},  // PulseAudio with 200 ms buffers both ways
    {"server_50ms_200ms", 2205, 8820, 0, 15},
    {"server_20ms_queue_4", 882, 882, 0, 4},
    {"server_15ms_queue_3", 661, 661, 0, 3},
    {"server_15ms_50ms_queue_2", 661, 2205, 0, 2},
};

class EngineDriftLocked : public EngineDrift {};

TEST_P(EngineDriftLocked, NoCorrectionInAnHour) {
    const Outcome o = Run(GetParam(), HOUR);
    EXPECT_EQ(o.corrections, 0u);
    EXPECT_EQ(o.breaks, 0u);
    const DriftRule rule = DriftRuleFor(GetParam().queue);
    EXPECT_GE(o.lowestHalves, 2 * rule.low);
    EXPECT_LE(o.highestHalves, 2 * rule.high);
}

INSTANTIATE_TEST_SUITE_P(Pairs, EngineDriftLocked, ::testing::ValuesIn(LOCKED),
                         [](const auto& row) { return std::string(row.param.name); });

// 100 ppm apart: 0.36 s (15.5 blocks) of drift in an hour. Each correction brings the level
// back from just outside the window to the target, so the corrections are about the drift
// over the window's half-width (4 blocks for the 15-block queue), all in one direction,
// adding up to the drift, and no break.
const Pair DRIFTING[] = {
    {"lock_step_output_fast", 1024, 1024, 100, 15},
    {"server_200ms_output_fast", 8820, 8820, 100, 15},
    {"server_50ms_200ms_output_slow", 2205, 8820, -100, 15},
    {"server_20ms_queue_4_output_slow", 882, 882, -100, 4},
    {"server_15ms_queue_3_output_fast", 661, 661, 100, 3},
};

class EngineDriftApart : public EngineDrift {};

TEST_P(EngineDriftApart, CorrectionsAtTheRateOfTheDrift) {
    const Pair& p = GetParam();
    const Outcome o = Run(p, HOUR);
    const DriftRule rule = DriftRuleFor(p.queue);
    const double driftBlocks = std::fabs(p.outputPpm) * 1e-6 * (HOUR - 10.0) * 44100.0 / BLOCK_FRAMES;
    const uint64_t corrected = p.outputPpm > 0 ? o.slotsPadded : o.slotsDropped;
    EXPECT_EQ(p.outputPpm > 0 ? o.slotsDropped : o.slotsPadded, 0u);  // one direction only
    // The slots corrected follow the drift within one window's width.
    EXPECT_NEAR(static_cast<double>(corrected), driftBlocks, 2.0 * (rule.high - rule.target) + 1.0);
    // No more corrections than the drift over the half-width needs (a correction is at least
    // half-width + 1 slots, rounded toward none), and at least one less than that.
    const double most = driftBlocks / (rule.high - rule.target) + 1.0;
    EXPECT_GE(o.corrections, 1u);
    EXPECT_LE(static_cast<double>(o.corrections), most);
    EXPECT_EQ(o.breaks, 0u);
}

INSTANTIATE_TEST_SUITE_P(Pairs, EngineDriftApart, ::testing::ValuesIn(DRIFTING),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace engine_test
