// The loudness meter on its own thread gives what the meter gives on the caller's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "measure/loudness.h"

namespace {

TEST(LoudnessTap, GivesTheFiguresOfTheMeterItself) {
    // 5 s of a tone that steps in level, with a clipped stretch, in uneven pieces.
    std::vector<int16_t> x;
    for (int i = 0; i < 5 * 48000; ++i) {
        const double level = i < 2 * 48000 ? 0.1 : 0.5;
        double v = level * std::sin(2 * M_PI * 997 * i / 48000.0);
        if (i >= 4 * 48000 && i < 4 * 48000 + 100) v = 1.0;
        const int16_t s = static_cast<int16_t>(std::lrint(std::fmin(v * 32768, 32767)));
        x.push_back(s);
        x.push_back(static_cast<int16_t>(s / 2));
    }
    LoudnessMeter* meter = LoudnessMeterCreate(48000);
    ASSERT_NE(meter, nullptr);
    LoudnessMeterAdd(meter, x.data(), static_cast<long long>(x.size() / 2));
    const LoudnessFigures direct = LoudnessMeterFinish(meter);
    LoudnessMeterDestroy(meter);

    LoudnessTap tap;
    ASSERT_TRUE(LoudnessTapStart(&tap, 48000));
    size_t done = 0;
    for (size_t piece = 1; done < x.size() / 2; piece = piece * 3 + 1) {
        const size_t n = std::min(piece, x.size() / 2 - done);
        LoudnessTapAdd(&tap, x.data() + 2 * done, static_cast<long long>(n));
        done += n;
    }
    const LoudnessFigures threaded = LoudnessTapFinish(&tap);
    EXPECT_EQ(threaded.frames, direct.frames);
    EXPECT_EQ(threaded.integratedLufs, direct.integratedLufs);
    EXPECT_EQ(threaded.rangeLu, direct.rangeLu);
    EXPECT_EQ(threaded.maxMomentaryLufs, direct.maxMomentaryLufs);
    EXPECT_EQ(threaded.maxShortTermLufs, direct.maxShortTermLufs);
    EXPECT_EQ(threaded.truePeakDbtp, direct.truePeakDbtp);
    EXPECT_EQ(threaded.clippedSamples, 100);  // the left channel's stretch at full scale
    EXPECT_NEAR(direct.samplePeakDbfs, 0.0, 0.001);
    EXPECT_GT(direct.maxMomentaryLufs, direct.integratedLufs);
    EXPECT_GT(direct.rangeLu, 3.0);  // a 14 dB step, 2 s of 5
}

// IN and OUT on one thread, side by side: each stream's figures are those of a meter of its
// own, bit for bit, with OUT handed over behind IN as vora-process does and at other
// lengths (a stream alone at the end).
TEST(LoudnessPairTap, GivesTheFiguresOfTwoMeters) {
    constexpr int RATE = 44100;
    std::vector<int16_t> in, out;
    uint32_t r = 1;
    for (int i = 0; i < 9 * RATE; ++i) {
        r = r * 1664525u + 1013904223u;
        const double level = (i / RATE) % 3 == 0 ? 0.02 : 0.4;
        const int16_t s = static_cast<int16_t>(std::lrint(level * 32767 * std::sin(2 * M_PI * 440 * i / RATE)));
        in.push_back(s);
        in.push_back(static_cast<int16_t>(static_cast<int32_t>(r >> 20) - 2048));
        out.push_back(static_cast<int16_t>(s * 2 > 32767 ? 32767 : s * 2 < -32768 ? -32768 : s * 2));
        out.push_back(static_cast<int16_t>(s / 3));
    }
    auto direct = [](const std::vector<int16_t>& x, size_t frames) {
        LoudnessMeter* meter = LoudnessMeterCreate(RATE);
        LoudnessMeterAdd(meter, x.data(), static_cast<long long>(frames));
        const LoudnessFigures f = LoudnessMeterFinish(meter);
        LoudnessMeterDestroy(meter);
        return f;
    };
    auto same = [](const LoudnessFigures& a, const LoudnessFigures& b) {
        EXPECT_EQ(a.frames, b.frames);
        EXPECT_EQ(a.integratedLufs, b.integratedLufs);
        EXPECT_EQ(a.rangeLu, b.rangeLu);
        EXPECT_EQ(a.maxMomentaryLufs, b.maxMomentaryLufs);
        EXPECT_EQ(a.maxShortTermLufs, b.maxShortTermLufs);
        EXPECT_EQ(a.samplePeakDbfs, b.samplePeakDbfs);
        EXPECT_EQ(a.truePeakDbtp, b.truePeakDbtp);
        EXPECT_EQ(a.clippedSamples, b.clippedSamples);
    };
    const size_t frames = in.size() / 2;
    for (const size_t outFrames : {frames, frames - 30000, size_t{1000}}) {
        LoudnessPairTap tap;
        ASSERT_TRUE(LoudnessPairTapStart(&tap, RATE));
        constexpr size_t BLOCK = 1024, LAG = 2300;  // OUT behind IN
        for (size_t at = 0, from = 0; at < frames || from < outFrames; at += BLOCK) {
            if (at < frames) LoudnessPairTapAdd(&tap, 0, in.data() + 2 * at, static_cast<long long>(std::min(BLOCK, frames - at)));
            const size_t upTo = std::min(outFrames, at + BLOCK > LAG ? at + BLOCK - LAG : 0);
            if (upTo > from) LoudnessPairTapAdd(&tap, 1, out.data() + 2 * from, static_cast<long long>(upTo - from));
            from = std::max(from, upTo);
        }
        const LoudnessFigures a = LoudnessPairTapFinish(&tap, 0), b = LoudnessPairTapFinish(&tap, 1);
        same(a, direct(in, frames));
        same(b, direct(out, outFrames));
    }
}

}  // namespace
