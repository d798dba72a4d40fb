/*
 * Checks how a position, a scale and an offset become fixed-point gains or a plain integer.
 * ValueMapApply takes the kind, the cell width in bytes, the cell count, then position, scale and
 * offset, and writes into the caller's cells; ValueMapQ31 returns one Q31 value instead. Cells are
 * filled with a known value beforehand, so a store that should not happen shows.
 */
#include "dsp/value_mapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// One decibel value with its gain in both widths. The products are cut, not rounded: -20 dB is
// 0.1, and 0.1 * 32767 = 3276.7 is stored as 3276.
struct DecibelCase {
    int32_t v;
    int16_t q15;
    int32_t q31;
};

// v = offset + position * scale; with scale 1, offset 0 the position is v itself.
const DecibelCase DECIBEL_CASES[] = {
    {0, 32767, 2147483647},   {-1, 29203, 1913946815}, {-6, 16422, 1076291388},
    {-10, 10361, 679093956},  {-20, 3276, 214748364},  {-40, 327, 21474836},
    {-60, 32, 2147483},
};

TEST(ValueMapping, DecibelKindGivesQ15AndQ31GainsFrom0ToMinus60dB) {
    for (const DecibelCase& c : DECIBEL_CASES) {
        int16_t cell16[1] = {0};
        int32_t cell32[1] = {0};
        ValueMapApply(KIND_DECIBEL, 2, 1, c.v, 1, 0, cell16);
        ValueMapApply(KIND_DECIBEL, 4, 1, c.v, 1, 0, cell32);
        EXPECT_EQ(cell16[0], c.q15) << "v " << c.v;
        EXPECT_EQ(cell32[0], c.q31) << "v " << c.v;
        EXPECT_EQ(ValueMapQ31(KIND_DECIBEL, c.v, 1, 0), c.q31);
    }
}

TEST(ValueMapping, TenthKindUsesTenthsOfADecibel) {
    int32_t cell = 0;
    ValueMapApply(KIND_DECIBEL_TENTH, 4, 1, -60, 1, -40, &cell);  // -100 tenths = -10 dB
    EXPECT_EQ(cell, 679093956);
}

TEST(ValueMapping, OffsetAndScaleFormTheDecibelValue) {
    // Offset -10, scale 1, position 0 leaves 679093956 (-10 dB).
    EXPECT_EQ(ValueMapQ31(KIND_DECIBEL, 0, 1, -10), 679093956);
    // Scale -1, offset -30: position -30 is 0 dB, position 0 is -30 dB.
    EXPECT_EQ(ValueMapQ31(KIND_DECIBEL, -30, -1, -30), 2147483647);
    EXPECT_EQ(ValueMapQ31(KIND_DECIBEL, 0, -1, -30), 67909395);
}

TEST(ValueMapping, IntegerKindStoresBarePositionInFirstCellOnly) {
    int32_t plain[3] = {-1, -1, -1};
    int32_t scaled[3] = {-1, -1, -1};
    ValueMapApply(KIND_INTEGER, 4, 3, 13, 1, 0, plain);
    // Scale and offset are ignored here: 13 * -7 + 55 would be -36. Despite width 2 the whole
    // 32-bit cell is written, since replacing only the low half of -1 would not leave 13.
    ValueMapApply(KIND_INTEGER, 2, 3, 13, -7, 55, scaled);
    EXPECT_EQ(plain[0], 13);
    EXPECT_EQ(scaled[0], 13);
    EXPECT_EQ(plain[1], -1);
    EXPECT_EQ(scaled[1], -1);
}

TEST(ValueMapping, CountWritesConsecutiveCells) {
    int32_t cells[4] = {0, 0, 0, 0};
    ValueMapApply(KIND_DECIBEL, 4, 3, -6, 1, 0, cells);
    EXPECT_EQ(cells[0], 1076291388);
    EXPECT_EQ(cells[1], 1076291388);
    EXPECT_EQ(cells[2], 1076291388);
    // The cell after the third must stay untouched.
    EXPECT_EQ(cells[3], 0);
}

TEST(ValueMapping, UnknownKindOrWidthStoresNothing) {
    int32_t cell = 12345;
    ValueMapApply(0, 4, 1, -6, 1, 0, &cell);
    ValueMapApply(4, 4, 1, -6, 1, 0, &cell);
    ValueMapApply(KIND_DECIBEL, 3, 1, -6, 1, 0, &cell);
    EXPECT_EQ(cell, 12345);
    // Starts at 1 so that the 0 below can only come from the call.
    int stored = 1;
    EXPECT_EQ(ValueMapQ31(9, 5, 1, 0, &stored), 0);
    EXPECT_EQ(stored, 0);
}

// A plain cast of NaN or of a value beyond the int32_t range is undefined in C++, so the
// conversion has to give 0 or the nearest limit itself. Values in range are cut toward zero.
TEST(ValueMapping, FixedConversionIsDefinedForEveryDouble) {
    EXPECT_EQ(FixedFromDouble(1.9), 1);
    EXPECT_EQ(FixedFromDouble(-1.9), -1);
    EXPECT_EQ(FixedFromDouble(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(FixedFromDouble(std::numeric_limits<double>::infinity()), INT32_MAX);
    EXPECT_EQ(FixedFromDouble(-std::numeric_limits<double>::infinity()), INT32_MIN);
    EXPECT_EQ(FixedFromDouble(3e9), INT32_MAX);
    EXPECT_EQ(FixedFromDouble(-2147483648.0), INT32_MIN);
}

}  // namespace
