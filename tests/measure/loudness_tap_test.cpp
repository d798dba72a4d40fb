// The loudness meter on its own thread gives what the meter gives on the caller's.
#include <gtest/gtest.h>

#include <cmath>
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

}  // namespace
