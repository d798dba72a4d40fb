// The meter against libebur128 as the reference, on the broadcast test signals (1 kHz tones
// at stated levels and durations, whose loudness and range are known) and on programme-like
// material at both rates.
#include "measure/bs1770.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Test signals are built as interleaved 16-bit stereo, either from a list of tone segments or from
// seeded noise, and the same samples go to libebur128 in one call and to the meter in short ones.
// Both sides return their results as Figures, which are compared with each other and, where a case
// has one, with a known answer. A last test covers input too quiet or too short to measure.
struct Segment {
    double dbfs;     // sine peak level on both channels
    double seconds;
};

std::vector<int16_t> Tones(const std::vector<Segment>& segments, int rate) {
    std::vector<int16_t> out;
    // The frame count runs on through all segments, so the sine keeps its phase where the level
    // changes and no extra click enters the measurement.
    long long t = 0;
    for (const Segment& s : segments) {
        const double a = 32768.0 * std::pow(10.0, s.dbfs / 20.0);
        const long long n = std::llround(s.seconds * rate);
        for (long long i = 0; i < n; ++i, ++t) {
            const double v = std::round(a * std::sin(2 * M_PI * 1000.0 * static_cast<double>(t) / rate));
            // At 0 dBFS the crest rounds to 32768, one more than 16 bits hold; the clamp makes it
            // 32767.
            const int16_t x = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
            out.push_back(x);
            out.push_back(x);
        }
    }
    return out;
}

// Noise through a slow random envelope and a one-pole tilt: dynamics like speech and music.
std::vector<int16_t> Programme(double seconds, int rate, double depthDb, uint32_t seed) {
    std::vector<int16_t> out;
    uint32_t x = seed;
    auto next = [&x] {
        x = x * 1664525u + 1013904223u;
        // Dropping the low 8 bits, the least random ones of such a generator, leaves 0 to
        // 16777215, which scales to -1 up to just under 1.
        return static_cast<int32_t>(x >> 8) / 8388608.0 - 1.0;  // -1 .. 1
    };
    double lowL = 0, lowR = 0, levelDb = -20, targetDb = -20;
    const long long n = std::llround(seconds * rate);
    for (long long i = 0; i < n; ++i) {
        // A new target is drawn each quarter second between -14 - depthDb and -14: a depth of 25
        // gives -39 to -14 dB.
        if (i % (rate / 4) == 0) { targetDb = -14 - depthDb * (0.5 + 0.5 * next());
        }
        // The step shrinks with the rate, so the level follows its target with a time constant of
        // 1/20 s at 44100 and 48000 alike.
        levelDb += (targetDb - levelDb) * (20.0 / rate);
        const double g = 32768.0 * std::pow(10.0, levelDb / 20.0);
        lowL += 0.05 * (next() - lowL);
        lowR += 0.05 * (next() - lowR);
        out.push_back(static_cast<int16_t>(std::clamp(g * (lowL * 3 + 0.3 * next()), -32768.0, 32767.0)));
        out.push_back(static_cast<int16_t>(std::clamp(g * (lowR * 3 + 0.3 * next()), -32768.0, 32767.0)));
    }
    return out;
}

struct Figures {
    double integrated, range, shortTerm;
};

Figures Reference(const std::vector<int16_t>& s, int rate) {
    // The mode flags decide what the library gathers, so each of the three queries below needs its
    // own.
    ebur128_state* st = ebur128_init(2, rate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_S);
    ebur128_add_frames_short(st, s.data(), s.size() / 2);
    Figures f{};
    ebur128_loudness_global(st, &f.integrated);
    ebur128_loudness_range(st, &f.range);
    ebur128_loudness_shortterm(st, &f.shortTerm);
    ebur128_destroy(&st);
    return f;
}

Figures Ours(const std::vector<int16_t>& s, int rate) {
    Bs1770Meter m;
    EXPECT_TRUE(Bs1770Init(&m, rate));
    // Odd chunk sizes: pieces and calls must not need to line up.
    const long long frames = static_cast<long long>(s.size() / 2);
    for (long long at = 0; at < frames;) {
        // A tenth of a second is 4410 or 4800 frames, neither a multiple of 777, so such
        // boundaries fall inside calls.
        const long long n = std::min<long long>(frames - at, 777);
        Bs1770Add(&m, s.data() + 2 * at, n);
        at += n;
    }
    return {Bs1770Integrated(&m), Bs1770Range(&m), Bs1770ShortTerm(&m)};
}

struct Case {
    const char* name;
    std::vector<Segment> tones;  // empty: programme
    double integrated;           // known answer; NAN where only the reference is known
    double range;
    double depthDb = 0;
};

// In three_levels the mean power of 40 s at -26 and 20.1 s at -20 comes to -23.0. In range_15 the
// -50 parts fall under the range's relative gate, which leaves -35 to -20.
const Case CASES[] = {
    {"tone_at_minus23", {{-23, 20}}, -23, NAN},
    {"tone_at_minus33", {{-33, 20}}, -33, NAN},
    {"quiet_parts_gated_relatively", {{-36, 10}, {-23, 60}, {-36, 10}}, -23, NAN},
    {"silence_gated_absolutely", {{-72, 10}, {-36, 10}, {-23, 60}, {-36, 10}, {-72, 10}}, -23, NAN},
    {"three_levels", {{-26, 20}, {-20, 20.1}, {-26, 20}}, -23, NAN},
    {"range_10", {{-20, 20}, {-30, 20}}, NAN, 10},
    {"range_5", {{-20, 20}, {-15, 20}}, NAN, 5},
    {"range_20", {{-40, 20}, {-20, 20}}, NAN, 20},
    {"range_15", {{-50, 20}, {-35, 20}, {-20, 20}, {-35, 20}, {-50, 20}}, NAN, 15},
    {"programme_dense", {}, NAN, NAN, 3},
    {"programme_wide", {}, NAN, NAN, 25},
};

TEST(Bs1770, MatchesTheReferenceAndTheKnownAnswers) {
    for (int rate : {44100, 48000}) {
        uint32_t seed = 1;
        for (const Case& c : CASES) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(rate));
            const std::vector<int16_t> s = c.tones.empty() ? Programme(90, rate, c.depthDb, seed++) : Tones(c.tones, rate);
            const Figures ref = Reference(s, rate), ours = Ours(s, rate);
            EXPECT_NEAR(ours.integrated, ref.integrated, 0.01);
            EXPECT_NEAR(ours.range, ref.range, 0.1);
            EXPECT_NEAR(ours.shortTerm, ref.shortTerm, 0.01);
            // A NAN marks an answer that is not known; compared as a number it would fail the
            // check.
            if (!std::isnan(c.integrated)) {
                EXPECT_NEAR(ours.integrated, c.integrated, 0.1);
            }
            if (!std::isnan(c.range)) {
                EXPECT_NEAR(ours.range, c.range, 1.0);
            }
        }
    }
}

TEST(Bs1770, SilenceAndShortInputHaveNoLoudness) {
    Bs1770Meter m;
    ASSERT_TRUE(Bs1770Init(&m, 48000));
    std::vector<int16_t> silence(2 * 48000 * 5, 0);
    Bs1770Add(&m, silence.data(), 48000 * 5);
    EXPECT_EQ(Bs1770Integrated(&m), -INFINITY);
    EXPECT_EQ(Bs1770Range(&m), 0);
    // Starting afresh discards the 5 s of silence, which would otherwise fill the 400 ms window
    // that must stay incomplete below. The tone has 18720 frames, 480 short of it.
    ASSERT_TRUE(Bs1770Init(&m, 48000));
    const std::vector<int16_t> tone = Tones({{-20, 0.39}}, 48000);
    Bs1770Add(&m, tone.data(), static_cast<long long>(tone.size() / 2));
    EXPECT_EQ(Bs1770Momentary(&m), -INFINITY);  // under 400 ms
    EXPECT_EQ(Bs1770Integrated(&m), -INFINITY);
    EXPECT_FALSE(Bs1770Init(&m, 0));
}

}  // namespace
