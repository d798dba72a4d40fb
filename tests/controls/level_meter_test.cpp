// Level meters: the decibel table, the layout, scale and bar pixels, the delay line, the fall
// and the lamp hold, failures, and the hand-over from the chain.
#include "controls/level_meter.h"

#include <string>
#include <vector>

#include "dsp/dsp_processor.h"
#include "meter_fixture.h"

namespace {

using Meters = MetersTest;

// Entries follow 32768 * (1 + dB / 90), cut to an integer. Half scale, 16384, is -6.02 dB and
// gives 30575; 1 is -90.3 dB and falls just below zero; full scale would give 32768 and is capped
// at 32767.
TEST_F(Meters, DecibelTableRows) {
    struct Row { int a; int32_t entry; };
    const Row rows[] = {{1, -111}, {2, 2079}, {328, 18207}, {3277, 25486}, {16384, 30575}, {32767, 32767},
                        {32768, 32767}};
    for (const Row& r : rows) EXPECT_EQ(DECIBEL_TABLE[r.a], r.entry) << r.a;
}

// A reading stretches the top 40 of the table's 90 dB over the range 0 to 32768: (entry * 90 - 50
// * 32768) / 40. For 328 the entry is 18207, so 230 / 40 gives 5, while 327 is already below the
// bottom. Inputs under 1 read as 1, since zero has no logarithm.
TEST_F(Meters, ScaledReadingOfFortyDecibels) {
    EXPECT_EQ(MeterScaledReading(32768, 40), 32765);
    EXPECT_EQ(MeterScaledReading(99999, 40), 32765);  // clamped to full scale
    EXPECT_EQ(MeterScaledReading(328, 40), 5);        // -40 dB: the bottom
    EXPECT_LT(MeterScaledReading(327, 40), 0);
    EXPECT_EQ(MeterScaledReading(0, 40), MeterScaledReading(1, 40));
    EXPECT_EQ(MeterScaledReading(-5, 40), MeterScaledReading(1, 40));
    EXPECT_EQ(MeterScaledReading(16384, 40), (30575 * 90 - 50 * 32768) / 40);
}

TEST_F(Meters, LayoutOfEachKind) {
    LevelMeter* stereo = Make(METER_STEREO, "Level");
    LevelMeter* bar = Make(METER_BAR, "GR", 60);
    ASSERT_NE(stereo, nullptr);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(stereo->barHeight, 256);  // client 76 x 296 inside the client edge
    EXPECT_EQ(stereo->barBottom, 266);
    EXPECT_EQ(stereo->barWidth, 18);
    EXPECT_EQ(stereo->barX, 10);
    EXPECT_EQ(stereo->secondBarX, 47);
    // The step is in 1/65536 of a pixel: 77913 is about 1.19 pixels an update, so a full bar of
    // 256 pixels takes some 215 updates to fall.
    EXPECT_EQ(stereo->fallStep, 77913);
    // Two channels times 16 updates; the single bar below needs 16 entries for the same delay.
    EXPECT_EQ(stereo->delayLength, 32);
    EXPECT_EQ(stereo->decibelOffset, 50);
    EXPECT_EQ(bar->barWidth, 18);
    EXPECT_EQ(bar->delayLength, 16);
    for (int32_t rate : {44100, 48000}) {
        LevelMeter* lamp = Make(METER_LAMP, "Gate", 60, 25, rate);
        ASSERT_NE(lamp, nullptr);
        EXPECT_EQ(lamp->holdBlocks, 1) << rate;
        EXPECT_EQ(lamp->labelLength, 4);
        Point size{};
        DcGetTextExtent(lamp->context, "Gate", 4, &size);
        // For a lamp, barX and barBottom hold the place of the centred text inside the 56 by 21
        // client area, not that of a bar.
        EXPECT_EQ(lamp->barX, (56 - size.x) / 2);
        EXPECT_EQ(lamp->barBottom, (21 - size.y) / 2);
    }
}

// The numbers' opaque cells cover what lies under them; points there are not checked.
struct Cells {
    std::vector<Rect> rects;
    // Right and bottom edges are exclusive, so a point on them counts as uncovered and gets
    // checked.
    bool Covers(int x, int y) const {
        for (const Rect& r : rects)
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
        return false;
    }
};
// Works out where the meter puts its five numbers, 40 at the bottom to 0 at the top, 64 rows
// apart. The caller passes the sum of the two edges, so halving happens once: edges 28 and 47 with
// text 15 wide give (75 - 15) / 2 = 30. The width comes from the meter's own context, so its font
// must still be selected there.
Cells NumberCells(LevelMeter* m, int centreSum) {
    Cells cells;
    for (int j = 0; j < 5; ++j) {
        const int y = 265 - 64 * j;
        const std::string text = std::to_string(40 - 10 * j);
        Point size{};
        DcGetTextExtent(m->context, text.c_str(), static_cast<int>(text.size()), &size);
        const int left = (centreSum - size.x) / 2;
        cells.rects.push_back({left, y - 8, left + size.x, y - 8 + size.y});
    }
    return cells;
}

TEST_F(Meters, StereoScaleMarksBetweenTheBars) {
    LevelMeter* m = Make(METER_STEREO, "Level");
    ASSERT_NE(m, nullptr);
    // The free strip between the bars: the left bar covers columns 10 to 27 and the right one
    // starts at 47.
    const int xL = 28, xR = 47;
    const Cells cells = NumberCells(m, xL + xR);
    auto expect = [&](int x, int y, Color c) {
        if (!cells.Covers(x, y)) {
            EXPECT_EQ(At(m, x, y), c) << x << "," << y;
        }
    };
    int checked = 0;
    for (int j = 0; j < 5; ++j) {
        const int y = 266 - MulDiv(j, 256, 4) - 1;  // 265, 201, 137, 73, 9
        expect(xL, y, BLACK);
        expect(xR - 1, y, BLACK);
        expect(xR, y, GREY);
        expect(xL - 1, y, GREY);
        if (j == 4) {
            // Seven rows up is where the first small tick of a further division would stand.
            expect(xL, y - 7, GREY);  // nothing above the top mark
            continue;
        }
        for (int i = 1; i <= 9; ++i) {
            // MulDiv rounds to nearest: for y = 265, tick 1 is at 265 - 6 - 1 = 258 and the longer
            // tick 5 at 232.
            const int yi = y - MulDiv(i, 64, 10) - 1;
            const int reach = i == 5 ? 5 : 2;
            expect(xL + reach - 1, yi, BLACK);
            expect(xR - reach, yi, BLACK);
            expect(xL + reach, yi, GREY);
            expect(xR - reach - 1, yi, GREY);
            // Counts the small ticks really compared, because the lambda passes over covered
            // points. Of 36 possible ones at least 25 must remain, or the test would prove little.
            checked += !cells.Covers(xL + reach - 1, yi);
        }
        // The number (40, 30, ...) in black in its cell.
        int ink = 0;
        const Rect& r = cells.rects[j];
        for (int yy = r.top; yy < r.bottom; ++yy)
            for (int x = r.left; x < r.right; ++x) ink += (At(m, x, yy) & 0xFF) < 96;  // dark grey or black
        EXPECT_GT(ink, 5) << "number of mark " << j;
    }
    EXPECT_GE(checked, 25);
    // Bars are not painted; the label sits below them.
    int label = 0;
    for (int y = 276; y < 292; ++y)
        for (int x = 0; x < 76; ++x) label += At(m, x, y) == BLACK;
    EXPECT_GT(label, 10);
    // This point lies inside the left bar and still has the face colour, as no update has been
    // shown yet.
    EXPECT_EQ(At(m, 15, 100), GREY);
}

TEST_F(Meters, BarScaleMarksRightOfTheBar) {
    LevelMeter* m = Make(METER_BAR, "GR", 60);
    ASSERT_NE(m, nullptr);
    const int xB = 28;
    // The numbers are centred between the bar's right edge, 28, and a margin of 10 inside the 56
    // pixel client width, so the sum is 28 + 46. Ticks grow from the bar's side alone here.
    const Cells cells = NumberCells(m, xB + 56 - 10);
    auto expect = [&](int x, int y, Color c) {
        if (!cells.Covers(x, y)) {
            EXPECT_EQ(At(m, x, y), c) << x << "," << y;
        }
    };
    for (int j = 0; j < 5; ++j) {
        const int y = 265 - 64 * j;
        expect(xB, y, BLACK);
        expect(xB + 9, y, BLACK);
        expect(xB + 10, y, GREY);
        expect(xB - 1, y, GREY);
        if (j == 4) continue;
        for (int i = 1; i <= 9; ++i) {
            const int yi = y - MulDiv(i, 64, 10) - 1;
            const int reach = i == 5 ? 5 : 2;
            expect(xB + reach - 1, yi, BLACK);
            expect(xB + reach, yi, GREY);
        }
    }
}

// Text that fits: every scale number's ink keeps two columns from the bars' edges (the tick
// marks start there) and a row from the label below; the label stays inside the meter.
TEST_F(Meters, ScaleNumbersAndLabelStayClearOfBarsAndEachOther) {
    struct Case { int kind; const char* label; int width; int left, right; };  // free columns
    const Case cases[] = {{METER_STEREO, "Level", 80, 28, 47}, {METER_BAR, "Limiter", 60, 28, 56}};
    for (const Case& c : cases) {
        LevelMeter* m = Make(c.kind, c.label, c.width);
        ASSERT_NE(m, nullptr);
        const int cw = c.width - 4;
        const Cells cells = NumberCells(m, c.kind == METER_STEREO ? 28 + 47 : 28 + cw - 10);
        int lowestInk = 0;
        for (int j = 0; j < 5; ++j) {
            const Rect& r = cells.rects[j];
            int ink = 0;
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x) {
                    if ((At(m, x, y) & 0xFF) >= 160) continue;  // face or light antialiasing
                    ++ink;
                    // The lowest dark row of any number marks where the search for the label
                    // starts, so the label is measured without the digits above it.
                    lowestInk = std::max(lowestInk, y);
                    EXPECT_GE(x, c.left + 2) << c.label << " number " << j;
                    EXPECT_LT(x, c.right - 2) << c.label << " number " << j;
                }
            EXPECT_GT(ink, 5) << c.label << " number " << j;
        }
        // The label's ink, below the numbers, inside the client area.
        int labelTop = 1 << 20, labelLeft = 1 << 20, labelRight = -1;
        for (int y = lowestInk + 1; y < 296; ++y)
            for (int x = 0; x < cw; ++x)
                if ((At(m, x, y) & 0xFF) < 96) {
                    labelTop = std::min(labelTop, y);
                    labelLeft = std::min(labelLeft, x);
                    labelRight = std::max(labelRight, x);
                }
        // The row directly under the numbers must be blank, which keeps the label from touching
        // them.
        EXPECT_GT(labelTop, lowestInk + 1) << c.label;
        EXPECT_GE(labelLeft, 1) << c.label;
        EXPECT_LE(labelRight, cw - 2) << c.label;
    }
}

TEST_F(Meters, FullScaleStereoAfterSixteenUpdatesAndTheFall) {
    LevelMeter* m = Make(METER_STEREO, "Level");
    ASSERT_NE(m, nullptr);
    int32_t left = 32768, right = 0;
    {
        // The lock is held while the meter reads the two peaks and clears them, as it is when a
        // block is processed.
        AudioLockGuard guard(&lock_);
        MeterShowStereoPeak(m, &left, &right);
    }
    EXPECT_EQ(left, 0);  // read and cleared for the next block
    for (int i = 0; i < 15; ++i) Stereo(m, 0, 0);
    EXPECT_EQ(m->leftPeak, 0);
    EXPECT_EQ(Count(m, 15, 10, 266, WHITE), 256);  // the zero-filled delay line
    Stereo(m, 0, 0);  // the 17th update shows the first input
    // Peaks are kept in 1/65536 of a pixel: reading / 32768 * 256 pixels * 65536 is reading * 512.
    // Here that is 16775680, just short of 256 pixels, so the shift leaves 255 and the top row
    // stays white.
    EXPECT_EQ(m->leftPeak, 32765 * 256 * 2);
    EXPECT_EQ(Count(m, 15, 10, 266, RED), 255);  // 256 * 32765 / 32768 pixels
    EXPECT_EQ(At(m, 15, 10), WHITE);
    EXPECT_EQ(At(m, 10, 265), RED);
    EXPECT_EQ(At(m, 27, 265), RED);
    EXPECT_EQ(At(m, 28, 100), GREY);
    EXPECT_EQ(Count(m, 50, 10, 266, WHITE), 256);
    for (int k = 1; k <= 20; ++k) {
        Stereo(m, 0, 0);
        // With a silent input the peak drops by one step an update: after the first it is
        // 16697767, or 254 whole pixels, and after the twentieth 232.
        const int32_t peak = 32765 * 256 * 2 - k * 77913;
        ASSERT_EQ(m->leftPeak, peak) << k;
        EXPECT_EQ(Count(m, 15, 10, 266, RED), peak >> 16) << k;
    }
}

TEST_F(Meters, QuietStereoInputShowsAnEmptyBarOnceFallen) {
    LevelMeter* m = Make(METER_STEREO, "Level");
    // Forty updates go well past the delay of 16. The reading of 328 is 5, and 5 * 512 is less
    // than one pixel; 100 lies below the scale.
    for (int i = 0; i < 40; ++i) Stereo(m, 328, 100);
    EXPECT_EQ(Count(m, 15, 10, 266, RED), 0);
    EXPECT_EQ(Count(m, 50, 10, 266, RED), 0);
}

TEST_F(Meters, GainBarLagsSixteenUpdates) {
    LevelMeter* m = Make(METER_BAR, "GR", 60);
    ASSERT_NE(m, nullptr);
    // Unity, -20 dB, 0.01 in turn; each shows 16 updates later.
    const int32_t gains[] = {0x7FFFFFFF, 214748364, 21474836};
    // Lit rows expected for each gain; -1 marks the middle one, which is compared with a
    // tolerance. The gains are fractions of 2^31, so 21474836 is 0.01 or -40 dB, the full scale of
    // reduction.
    const int lit[] = {0, -1, 256};
    for (int k = 0; k < 16 + 30; ++k) {
        Gain(m, gains[k % 3]);
        const int shown = Count(m, 15, 10, 266, RED);
        if (k < 16) {
            EXPECT_EQ(shown, 256) << k;  // zero gain in the delay line: full reduction
            continue;
        }
        // Update k shows the input of update k - 16. As 16 is no multiple of 3, a delay one update
        // off would pair a bar with the wrong gain.
        const int expected = lit[(k - 16) % 3];
        if (expected >= 0) {
            EXPECT_EQ(shown, expected) << k;
        } else {
            EXPECT_NEAR(shown, 128, 2) << k;  // 20 of 40 dB
        }
    }
}

TEST_F(Meters, GainIsResetToUnityAfterReading) {
    LevelMeter* m = Make(METER_BAR, "GR", 60);
    int32_t gain = 12345;
    {
        AudioLockGuard guard(&lock_);
        MeterShowGain(m, &gain);
    }
    // Unity is the starting value for collecting a minimum; a gain left at its old value would
    // hide smaller reductions in later blocks.
    EXPECT_EQ(gain, 0x7FFFFFFF);
}

TEST_F(Meters, LimiterBarShowsNoReductionAtOrBelowTheThreshold) {
    LevelMeter* m = Make(METER_BAR, "Limiter", 60);
    const int32_t threshold = 0x40000000;
    for (int k = 0; k < 16 + 3; ++k) {
        // The third case uses threshold - 1 because twice 0x40000000 does not fit in an int32_t,
        // while 2 * 0x3FFFFFFF is 0x7FFFFFFE.
        int32_t peak = k % 3 == 0 ? threshold : k % 3 == 1 ? threshold / 2 : 2 * (threshold - 1);
        {
            AudioLockGuard guard(&lock_);
            MeterShowLimiterGain(m, &peak, threshold);
        }
        EXPECT_EQ(peak, 0);
        if (k < 16) continue;
        const int shown = Count(m, 15, 10, 266, RED);
        if ((k - 16) % 3 != 2) {
            EXPECT_EQ(shown, 0) << k;
        } else {
            // Doubling is 6 dB, and 256 * 6 / 40 gives 38 rows, with two either way for rounding.
            EXPECT_NEAR(shown, 256 * 6 / 40, 2) << k;  // twice the threshold: 6 dB
        }
    }
}

// The 1 goes in first and comes out at update 17; update 18 keeps the lamp lit through holdBlocks
// = 1, and update 19 shows it dark.
TEST_F(Meters, LampHoldsForOneUpdateAfterItsFlagClears) {
    LevelMeter* m = Make(METER_LAMP, "Gate", 60, 25);
    ASSERT_NE(m, nullptr);
    auto count = [&](Color c) {
        int n = 0;
        for (int y = 0; y < 21; ++y)
            for (int x = 0; x < 56; ++x) n += At(m, x, y) == c;
        return n;
    };
    Lamp(m, 1);
    for (int i = 0; i < 15; ++i) Lamp(m, 0);
    EXPECT_EQ(count(RED), 0);
    EXPECT_GT(count(WHITE), 0);  // unlit lamp text
    Lamp(m, 0);  // shows the 1
    EXPECT_GT(count(RED), 0);
    Lamp(m, 0);  // held
    EXPECT_GT(count(RED), 0);
    Lamp(m, 0);
    EXPECT_EQ(count(RED), 0);
    EXPECT_GT(count(WHITE), 0);
}

// Destroying the window clears the meter's window pointer, while the meter itself can still be
// passed to the show functions. They then neither read nor reset the caller's values.
TEST_F(Meters, DestroyedMeterLeavesTheValuesAlone) {
    LevelMeter* m = Make(METER_STEREO, "Level");
    WindowDestroy(m->window);
    EXPECT_EQ(m->window, nullptr);
    int32_t left = 5, right = 6, gain = 7, level = 8;
    MeterShowStereoPeak(m, &left, &right);
    MeterShowGain(m, &gain);
    MeterShowLimiterGain(m, &level, 65536);
    MeterShowLamp(m, 1);
    EXPECT_EQ(left, 5);
    EXPECT_EQ(right, 6);
    EXPECT_EQ(gain, 7);
    EXPECT_EQ(level, 8);
}

// The two rejected calls use up no place, since MAX_METERS creations still succeed after them.
// Three boxes in all also shows that the successful ones are silent.
TEST_F(Meters, CreationFailuresSayWhy) {
    MeterSettings s = MeterSettingsOfRow(TEST_METER_ROWS[0], 44100);
    EXPECT_EQ(MeterCreate(nullptr, &s), nullptr);
    EXPECT_EQ(MeterCreate(parent_, nullptr), nullptr);
    for (int i = 0; i < MAX_METERS; ++i) ASSERT_NE(MeterCreate(parent_, &s), nullptr) << i;
    EXPECT_EQ(MeterCreate(parent_, &s), nullptr);
    ASSERT_EQ(shown_.size(), 3u);
    EXPECT_EQ(shown_[0].text, "Required Parent Window Not Specified");
    EXPECT_EQ(shown_[0].owner, nullptr);
    EXPECT_EQ(shown_[1].text, "Pointer To Meters Settings NULL");
    EXPECT_EQ(shown_[2].text, "Unable To Create A Meter.Maximum Number Has Been Exceeded");
    EXPECT_EQ(shown_[2].owner, parent_);
    for (const ShownBox& box : shown_) EXPECT_EQ(box.caption, "Meters Module");
}

TEST_F(Meters, ChainHandsItsValuesToTheMeterBank) {
    MeterBank bank{};
    ASSERT_EQ(MakeBank(&bank, 44100), 1);
    for (LevelMeter* m : bank.meters) ASSERT_NE(m, nullptr);
    EXPECT_STREQ(bank.meters[DSP_METER_GATE]->settings.label, "Gate");
    EXPECT_EQ(bank.meters[DSP_METER_GATE]->holdBlocks, 1);
    // The x position identifies the meter's row, so this catches a bank that stores its meters in
    // the wrong order.
    EXPECT_EQ(bank.meters[DSP_METER_OUTPUT]->settings.x, 160);  // each value its own meter
    static DspProcessor processor;
    DspProcessorInit(&processor);
    processor.sink = &bank.sink;
    AudioBlock block{};
    // Twenty blocks outlast the 16 update delay. The lock is taken anew for each block and covers
    // the whole run, in which the processor hands its values to the sink.
    for (int i = 0; i < 20; ++i) {
        AudioLockGuard guard(&lock_);
        DspProcessorRun(&processor, &block);
    }
    // The meters set the collected values back after each block.
    EXPECT_EQ(processor.meters.agcMinGain, 0x7FFFFFFF);
    for (int32_t g : processor.meters.bandMinGain) EXPECT_EQ(g, 0x7FFFFFFF);
    EXPECT_EQ(processor.meters.outputPeakLeft, 0);
    // Silence: every level bar is empty once the zero-filled delay has passed.
    EXPECT_EQ(Count(bank.meters[DSP_METER_INPUT], 15, 10, 266, RED), 0);
}

// With its class gone, the window cannot be created, which forces the failure path: a null result
// and one box owned by the parent.
TEST_F(Meters, RefusedWindowSaysFailedToCreate) {
    ASSERT_EQ(WindowClassUnregister("METER"), 1);
    MeterSettings s = MeterSettingsOfRow(TEST_METER_ROWS[0], 44100);
    EXPECT_EQ(MeterCreate(parent_, &s), nullptr);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].text, "Failed To Create Meter Window");
    EXPECT_EQ(shown_[0].owner, parent_);
    EXPECT_EQ(shown_[0].caption, "Meters Module");
}

// An update draws only the rows of a bar that change; what the meter shows is what drawing
// the whole bar shows, for rising, falling and steady readings. The second meter of each
// pair is repainted before every update, so that it draws its bars whole.
TEST_F(Meters, UpdatesShowWhatWholeBarsShow) {
    const int32_t readings[] = {0,     32768, 32768, 20000, 100,   5000,  5000,  32768, 0,     0,
                                12000, 30000, 1,     32767, 16384, 16384, 8000,  0,     32768, 400};
    for (int32_t kind : {METER_STEREO, METER_BAR}) {
        LevelMeter* a = Make(kind, "A");
        LevelMeter* b = Make(kind, "A");
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        for (int round = 0; round < 3; ++round) {
            for (size_t i = 0; i < sizeof readings / sizeof readings[0]; ++i) {
                // Each round steps through the table differently: round 1 takes every second
                // entry, so i = 11 gives 22 % 20 = 2, and round 2 every third. The same readings
                // thus meet new neighbours and new jumps.
                const int32_t v = readings[(i * (round + 1)) % (sizeof readings / sizeof readings[0])];
                WindowInvalidate(b->window, nullptr, 1);
                UiPumpPending();
                if (kind == METER_STEREO) {
                    // The right channel mirrors the left, 20000 against 12768, so one bar can rise
                    // while the other falls.
                    Stereo(a, v, 32768 - v);
                    Stereo(b, v, 32768 - v);
                } else {
                    Gain(a, v << 16);
                    Gain(b, v << 16);
                }
                int differ = 0;
                for (int y = 0; y < 296; ++y)
                    for (int x = 0; x < 76; ++x) differ += At(a, x, y) != At(b, x, y);
                ASSERT_EQ(differ, 0) << "kind " << kind << ", round " << round << ", update " << i;
            }
        }
    }
}

}  // namespace
