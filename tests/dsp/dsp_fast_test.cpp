// The block-at-a-time path against the plain reference loop, bit for bit: audio, meter
// hand-over and the whole state, over varied material and parameter settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "dsp/dsp_internal.h"
#include "dsp/dsp_processor.h"
#include "dsp/fixed.h"
#include "meter_call_log.h"
#include "signal.h"

// Without AVX2 and FMA DspProcessorRun is the reference loop: a comparison would hold the
// reference against itself and prove nothing, so it says so instead.
#define SKIP_WITHOUT_FAST_PATH()                                                             \
    do {                                                                                     \
        if (!DspFastPathAvailable()) GTEST_SKIP() << "no AVX2 and FMA: only the reference loop runs here"; \
    } while (0)

namespace {

struct Rng {
    uint32_t s;
    uint32_t Next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    int32_t Any() { return static_cast<int32_t>(Next()); }
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
};

// Material of several kinds, chosen per block.
void MakeBlock(int kind, AudioBlock* b, TestSignal* sig, Rng* rng, long* frame) {
    switch (kind) {
        case 0: sig->Programme(b); break;
        case 1: sig->Programme(b, 0.05); break;
        case 2: sig->Programme(b, 4.0); break;  // clipped hot
        case 3: FillBlock(b, 0, 0); break;
        case 4: SquareBlock(b, frame, 2 + 2 * rng->Below(300)); break;
        case 5:
            for (int16_t& v : b->samples) v = static_cast<int16_t>(rng->Any() >> 16);
            break;
        case 6: FillBlock(b, static_cast<int16_t>(rng->Any() >> 16), -32768); break;
        default:
            FillBlock(b, 0, 0);
            b->samples[2 * rng->Below(BLOCK_FRAMES)] = 32767;
            b->samples[2 * rng->Below(BLOCK_FRAMES) + 1] = -32768;
            break;
    }
}

// A value drawn from the corners of the 32-bit range or anywhere.
int32_t Extreme(Rng* rng) {
    const int32_t corners[] = {0, 1, -1, 0x7FFFFFFF, INT32_MIN, 0x3FFFFFFF, 0x00FFFFFF, 0x1FFFFFFF};
    return rng->Below(3) ? corners[rng->Below(8)] : rng->Any();
}

void RandomiseParameters(DspParameters* p, Rng* rng, bool extreme) {
    int32_t* field = reinterpret_cast<int32_t*>(p);
    const int count = sizeof(DspParameters) / sizeof(int32_t);
    for (int i = 0; i < count; ++i) {
        if (rng->Below(3)) continue;
        DspParamStore(field[i], extreme ? Extreme(rng) : field[i]);
    }
    // Shift counts and flags in ordinary ranges as well.
    if (!extreme) return;
    if (rng->Below(2)) p->agcAttackShift = rng->Below(40) - 4;
    if (rng->Below(2)) p->gateDecayShift = rng->Below(40) - 4;
    if (rng->Below(2)) p->bandTiming[rng->Below(4)].primaryAttackShift = rng->Below(36);
    if (rng->Below(2)) p->limiterSecondaryAttackShift = rng->Below(36);
}

void FlipSwitches(DspParameters* p, Rng* rng) {
    int32_t* flags[] = {&p->eqBypass, &p->agcBypass, &p->compressorBypass, &p->limiterBypass};
    for (int32_t* f : flags) {
        if (rng->Below(4) == 0) DspParamStore(*f, *f ? 0 : rng->Below(2) ? 1 : -7);
    }
}

void Expect(const DspProcessor& a, const DspProcessor& b, const AudioBlock& x, const AudioBlock& y, int block) {
    ASSERT_EQ(std::memcmp(&x, &y, sizeof(x)), 0) << "audio differs in block " << block;
    ASSERT_EQ(std::memcmp(&a.state, &b.state, sizeof(DspState)), 0) << "state differs in block " << block;
    ASSERT_EQ(std::memcmp(&a.meters, &b.meters, sizeof(DspMeterValues)), 0) << "meters differ in block " << block;
}

void ExpectSameCalls(const MeterCallLog& a, const MeterCallLog& b) {
    ASSERT_EQ(a.calls.size(), b.calls.size());
    for (size_t i = 0; i < a.calls.size(); ++i) {
        ASSERT_EQ(a.calls[i].meter, b.calls[i].meter) << i;
        ASSERT_EQ(a.calls[i].a, b.calls[i].a) << i;
        ASSERT_EQ(a.calls[i].b, b.calls[i].b) << i;
    }
}

// Every fast path this build has and this processor runs: AVX2, and AVX-512 where there is one
// (DspProcessorRun takes the widest). Each is held to the reference.
struct FastPath {
    const char* name;
    DspBlockRun run;
};
std::vector<FastPath> FastPaths() {
    std::vector<FastPath> paths{{"AVX2", DspProcessorRunFastAvx2}};
    if (DspBlockRun wide = DspFastPathAvx512()) paths.push_back({"AVX-512", wide});
    return paths;
}

// Runs `blocks` blocks through the reference and `run` with the given parameter policy.
void RunBoth(DspBlockRun run, uint32_t seed, int blocks, int paramPolicy) {
    auto ref = std::make_unique<DspProcessor>();
    auto fast = std::make_unique<DspProcessor>();
    auto mixed = std::make_unique<DspProcessor>();  // alternates the two paths on one state
    DspProcessorInit(ref.get());
    DspProcessorInit(fast.get());
    DspProcessorInit(mixed.get());
    MeterCallLog recRef, recFast;
    ref->sink = &recRef.sink;
    fast->sink = &recFast.sink;
    TestSignal sig;
    Rng rng{seed};
    long frame = 0;
    int kind = 0;
    for (int i = 0; i < blocks; ++i) {
        if (rng.Below(6) == 0) kind = rng.Below(8);
        AudioBlock in;
        MakeBlock(kind, &in, &sig, &rng, &frame);
        if (paramPolicy >= 1) FlipSwitches(&ref->parameters, &rng);
        if (paramPolicy == 2 && rng.Below(5) == 0) RandomiseParameters(&ref->parameters, &rng, true);
        if (paramPolicy == 2 && rng.Below(9) == 0) ref->parameters = DSP_INITIAL_PARAMETERS;
        fast->parameters = ref->parameters;
        mixed->parameters = ref->parameters;
        AudioBlock a = in, b = in, c = in;
        DspProcessorRunReference(ref.get(), &a);
        run(fast.get(), &b);
        if (i % 2) run(mixed.get(), &c);
        else DspProcessorRunReference(mixed.get(), &c);
        Expect(*ref, *fast, a, b, i);
        ASSERT_EQ(std::memcmp(&a, &c, sizeof(a)), 0) << "alternating paths differ in block " << i;
        if (::testing::Test::HasFatalFailure()) return;
    }
    ExpectSameCalls(recRef, recFast);
}

}  // namespace

// The program's processor runs the widest path the machine has, and the reference loop
// only where it has none (then the comparisons below are skipped).
TEST(FastPath, ProcessorRunTakesTheWidestPathThisMachineHas) {
    DspBlockRun widest = DspProcessorRunReference;
    if (DspFastPathAvailable()) widest = DspFastPathAvx512() ? DspFastPathAvx512() : DspProcessorRunFastAvx2;
    EXPECT_EQ(DspProcessorRunChosen(), widest);
}

TEST(FastPath, MatchesReferenceOnVariedMaterialAtInitialSettings) {
    SKIP_WITHOUT_FAST_PATH();
    for (const FastPath& path : FastPaths()) {
        SCOPED_TRACE(path.name);
        RunBoth(path.run, 1, 400, 0);
    }
}

TEST(FastPath, MatchesReferenceWithSwitchesFlippedBetweenBlocks) {
    SKIP_WITHOUT_FAST_PATH();
    for (const FastPath& path : FastPaths()) {
        SCOPED_TRACE(path.name);
        RunBoth(path.run, 2, 400, 1);
    }
}

TEST(FastPath, MatchesReferenceAtExtremeSettings) {
    SKIP_WITHOUT_FAST_PATH();
    for (const FastPath& path : FastPaths()) {
        SCOPED_TRACE(path.name);
        for (uint32_t seed = 3; seed < 11; ++seed) {
            RunBoth(path.run, seed, 150, 2);
            if (HasFatalFailure()) return;
        }
    }
}

TEST(FastPath, QuotientsMatchIntegerDivision) {
    SKIP_WITHOUT_FAST_PATH();
    // Divisors whose quotient lies just below a whole number (its double rounds up), the
    // range's ends, both sides of every power of two (where the single-precision divisor
    // changes its step), noise, and a sweep of the range.
    struct Kind { int32_t half; bool plusOne; std::vector<int32_t> divisors; };
    const Kind kinds[] = {
        {BAND_THRESHOLD / 2, true, {70152310, 70383587, 71363811, 73218605, 77507561, 81629741, 0x7FFFFFFF, BAND_THRESHOLD}},
        {AGC_TARGET / 2, false, {70152311, 70383588, 71363812, 73218606, 77507562, 81629742, 0x7FFFFFFF, AGC_TARGET}},
        {LIMITER_THRESHOLD / 2, false, {19180983, 20793654, 24824142, 38361966, 44722859, 44755627, 0x7FFFFFFF, LIMITER_THRESHOLD}},
    };
    Rng rng{99};
    for (const Kind& k : kinds) {
        std::vector<int32_t> d = k.divisors;
        for (int bit = 24; bit <= 31; ++bit) {
            for (int64_t v = (int64_t{1} << bit) - 3; v <= (int64_t{1} << bit) + 3; ++v) {
                if (v >= 2 * k.half + 1 && v <= 0x7FFFFFFF) d.push_back(static_cast<int32_t>(v));
            }
        }
        for (int i = 0; i < 65536; ++i) d.push_back(fx::Max32(static_cast<int32_t>(rng.Next() >> 1), 2 * k.half + 1));
        // And the whole range in steps of a prime, so every step of the single-precision
        // divisor is met at many offsets.
        for (int64_t v = 2 * k.half + 1; v <= 0x7FFFFFFF; v += 997) d.push_back(static_cast<int32_t>(v));
        std::vector<DspQuotients> builds{DspQuotientsAvx2};
        if (DspQuotients wide = DspQuotientsAvx512()) builds.push_back(wide);
        for (DspQuotients quotients : builds) {
            std::vector<int32_t> q(d.size());
            quotients(d.data(), q.data(), static_cast<int>(d.size()), k.half, k.plusOne);
            for (size_t i = 0; i < d.size(); ++i) {
                ASSERT_EQ(q[i], fx::Q31Quotient(k.half, int64_t{d[i]} + (k.plusOne ? 1 : 0))) << d[i];
            }
        }
    }
}

TEST(FastPath, MatchesReferenceWithAFlatEqualiserThatOverflows) {
    SKIP_WITHOUT_FAST_PATH();
    // Every boost 0 (the pass-through path), sections at 300 Hz, 1 kHz and 3 kHz, and
    // full-scale squares near them at full input level: the fundamental of a square is 4/pi
    // of its height, so the band-pass histories overflow now and then and those blocks go
    // the exact way.
    for (const FastPath& path : FastPaths()) {
        SCOPED_TRACE(path.name);
        auto ref = std::make_unique<DspProcessor>();
        auto fast = std::make_unique<DspProcessor>();
        DspProcessorInit(ref.get());
        const EqSectionCoefficients sections[EQ_SECTIONS] = {
            {0, -22470538, 1028800748, 2100622251}, {0, -36945246, 999851332, 2052582416}, {0, -54507958, 964725907, 1855077208}};
        for (int s = 0; s < EQ_SECTIONS; ++s) ref->parameters.eqSections[s] = sections[s];
        ref->parameters.inputLevelLeft = ref->parameters.inputLevelRight = 0x7FFFFFFF;
        DspProcessorInit(fast.get());
        fast->parameters = ref->parameters;
        TestSignal sig;
        Rng rng{17};
        long frame = 0;
        const int periods[] = {147, 44, 14, 148, 600};
        for (int i = 0; i < 240; ++i) {
            AudioBlock in;
            if (i % 3 == 2) sig.Programme(&in, 4.0);
            else SquareBlock(&in, &frame, periods[rng.Below(5)]);
            AudioBlock a = in, b = in;
            DspProcessorRunReference(ref.get(), &a);
            path.run(fast.get(), &b);
            Expect(*ref, *fast, a, b, i);
            if (HasFatalFailure()) return;
        }
    }
}

TEST(FastPath, TakesLookaheadLinesInAnyRotation) {
    SKIP_WITHOUT_FAST_PATH();
    // Both paths leave each line oldest-first; a line turned by any amount (with its cycle
    // starts) is the same line, and the block path gives the same block from it.
    auto ref = std::make_unique<DspProcessor>();
    DspProcessorInit(ref.get());
    TestSignal sig;
    for (int i = 0; i < 6; ++i) {
        AudioBlock in;
        sig.Programme(&in);
        DspProcessorRunReference(ref.get(), &in);
    }
    auto turned = std::make_unique<DspProcessor>(*ref);
    for (int b = 0; b < BANDS; ++b) {
        LookaheadLine& line = turned->state.lookahead[b];
        const int length = LOOKAHEAD_LENGTH[b];
        const int k = 1 + 97 * b;  // the record of index 0 moves to index k
        for (int ch = 0; ch < 2; ++ch) {
            std::rotate(line.sample[ch], line.sample[ch] + (length - k), line.sample[ch] + length);
            std::rotate(line.mark[ch], line.mark[ch] + (length - k), line.mark[ch] + length);
            int32_t& start = turned->state.band[b][ch].cycleStart;
            start = (start + k) % length;
        }
        line.writeIndex = k;
    }
    for (int i = 0; i < 4; ++i) {
        AudioBlock in;
        sig.Programme(&in);
        AudioBlock a = in, b = in;
        DspProcessorRunReference(ref.get(), &a);
        DspProcessorRun(turned.get(), &b);
        Expect(*ref, *turned, a, b, i);
        if (HasFatalFailure()) return;
    }
}
