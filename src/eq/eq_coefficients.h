// Equaliser section maths, without any window: the centre-frequency ranges, the
// section's values, its fixed-point coefficients, the limits a settings file is
// held to and the section's response for the graph.
#pragma once

#include <cstdint>

// One range of the centre frequency: its button and the Freq slider that covers it.
struct FreqRange {
    const char* text;       // button text
    const char* spareText;  // button spare text
    int32_t defaultValue;   // Freq slider, in slider units
    int32_t minimum;
    int32_t maximum;
    int32_t decimals;       // slider number format
    const char* unit;       // slider unit text, "" for none
    int32_t multiplier;     // slider units -> Hz
};

constexpr int EQ_FREQ_RANGES = 8;
extern const FreqRange FREQ_RANGES[EQ_FREQ_RANGES];

// Amp slider (dB) and Q slider (tenths).
constexpr int32_t EQ_AMP_DEFAULT = 0;
constexpr int32_t EQ_AMP_MIN = -10;
constexpr int32_t EQ_AMP_MAX = 10;
constexpr int32_t EQ_Q_DEFAULT = 50;
constexpr int32_t EQ_Q_MIN = 10;
constexpr int32_t EQ_Q_MAX = 100;

// The values a section keeps between slider changes.
struct EqSectionValues {
    int32_t range;      // 0..7 into FREQ_RANGES
    int32_t amp;        // dB, -10..10
    int32_t qTenths;    // 10..100 (0 until the Q slider exists)
    int32_t freqValue;  // in the units of the Freq slider that last called
    double gain;        // (10^(amp / 20) - 1) / 4
    double q;           // qTenths * 0.1
    double centreFrequency;  // Hz
};

// alphaNeg, beta and gamma of a section, stored together under the audio lock.
struct EqCoefficientTriple {
    int32_t alphaNeg;
    int32_t beta;
    int32_t gamma;
};

double EqGainFromAmp(int32_t amp);
// gain * 2147483647, truncated.
int32_t EqBoostFromGain(double gain);

// Amp changed: keeps amp and gain in the section and returns the boost to store.
int32_t EqAmpChanged(EqSectionValues* section, int32_t amp);

// Sets the section's centre frequency and q from freqValue, range and qTenths and returns
// the coefficients for the sample rate. Also defined for qTenths 0 (a section whose Q
// slider does not exist yet): such a section gets 0 coefficients.
EqCoefficientTriple EqComputeCoefficients(EqSectionValues* section, int32_t sampleRate);

// Response in dB of one section at f Hz; the equaliser's response is the sum over the
// sections. A section without a finite response (q 0) counts as 0 dB.
double EqSectionResponse(const EqSectionValues& section, double frequency, int32_t sampleRate);

// Limits applied to the values a settings file holds.
int32_t EqLimitRange(int32_t range);  // 0..7
int32_t EqLimitAmp(int32_t amp);      // -10..10
// Above 100 becomes 10 and below 10 becomes 1 (the Q slider then holds 1 at its minimum).
int32_t EqLimitQTenths(int32_t qTenths);
// To the Freq slider of the range.
int32_t EqLimitFreq(int32_t range, int32_t freqValue);
// A value as a slider of that track holds it.
int32_t EqClampToSlider(int32_t value, int32_t minimum, int32_t maximum);

// A section in a settings file: its keys under the section's name, in the order they are
// written, and the text a missing key reads as (a missing "Q" gives Q 1.0).
enum EqSettingsKey { EQ_KEY_RANGE, EQ_KEY_AMP, EQ_KEY_Q, EQ_KEY_FREQ, EQ_SETTINGS_KEYS };
extern const char* const EQ_KEY_NAMES[EQ_SETTINGS_KEYS];    // "Range", "Amp", "Q", "Freq"
extern const char* const EQ_KEY_MISSING[EQ_SETTINGS_KEYS];  // "0", "0", "5", "80"
// The names of the three sections, in creation order.
constexpr int EQ_NAMED_SECTIONS = 3;
extern const char* const EQ_SECTION_NAMES[EQ_NAMED_SECTIONS];

// What a section's four numbers from a settings file (in key order) give: limited as a file
// is held to, then as the Amp slider, the Freq slider of the range and the Q slider hold them.
struct EqLoadedValues {
    int32_t range;
    int32_t amp;
    int32_t qTenths;
    int32_t freqValue;
};
EqLoadedValues EqLoadedFromSettings(const int32_t read[EQ_SETTINGS_KEYS]);
