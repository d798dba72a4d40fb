// Live changes: the sliders of every panel move on the user interface thread while the
// chain processes blocks on another, as the audio thread does. Run under ThreadSanitizer.
#include <atomic>
#include <cmath>
#include <thread>

#include "panels_fixture.h"

namespace {

TEST_F(PanelsTest, SlidersMoveWhileTheChainRuns) {
    std::vector<SliderControl*> sliders = AllSliders();
    ASSERT_EQ(sliders.size(), static_cast<size_t>(PARAMETER_ROWS));
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        AudioBlock block{};
        uint32_t n = 0;
        while (!stop.load()) {
            for (int i = 0; i < BLOCK_FRAMES * 2; ++i, ++n)
                block.samples[i] = static_cast<int16_t>(20000.0 * std::sin(0.05 * n) * ((n >> 15) & 1 ? 1 : 0.1));
            DspProcessorRun(DspProgramProcessor(), &block);
            blocks.fetch_add(1);
        }
    });
    // Sweeps over every slider (and the switches) until the chain has run through many
    // blocks meanwhile; bounded, so a stuck chain fails instead of hanging.
    int sweep = 0;
    for (; sweep < 20000 && (blocks.load() < 60 || sweep < 30); ++sweep) {
        for (SliderControl* s : sliders) SliderSetValue(s, s->minimum + (sweep + s->maximum) % (s->maximum - s->minimum + 1));
        DspParameters& p = Parameters();
        DspParamStore(p.compressorBypass, sweep & 1);
        DspParamStore(p.agcBypass, (sweep >> 1) & 1);
    }
    stop = true;
    audio.join();
    EXPECT_GE(blocks.load(), 60);
    // Every field holds the mapping of its slider's last position.
    int checked = 0;
    for (SliderControl* s : sliders) {
        auto* control = static_cast<ParameterControl*>(s->userData);
        ASSERT_NE(control, nullptr);
        const int row = ParameterFind(control->key);
        ASSERT_GE(row, 0) << control->key;
        EXPECT_EQ(*ParameterTarget(&Parameters(), PARAMETER_TABLE[row]), ParameterValue(PARAMETER_TABLE[row], SliderGetValue(s)))
            << control->key;
        ++checked;
    }
    EXPECT_EQ(checked, PARAMETER_ROWS);
}

}  // namespace
