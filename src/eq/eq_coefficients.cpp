/*
 * Turns a section's slider values into the gain and fixed-point coefficients of its filter and
 * into the dB curve for the graph. EqAmpChanged handles the boost on its own.
 * EqComputeCoefficients handles frequency and Q and leaves the centre frequency and q in the
 * section, where EqSectionResponse reads them, so it has to run first. Values from a settings file
 * pass through the limit functions before they are used.
 */
#include "eq/eq_coefficients.h"

#include <cmath>

#include "dsp/value_mapping.h"

// The row index is what a section stores and a settings file holds, so a new order would change
// the meaning of saved files. A slider value times the multiplier gives Hz: 70 in "500-1k" is 700
// Hz.
const FreqRange FREQ_RANGES[EQ_FREQ_RANGES] = {
    {"50-100", "Range Select 50-100", 80, 50, 100, 0, "", 1},
    {"100-200", "Range Select 100-200", 15, 10, 20, -1, "", 10},
    {"200-500", "Range Select 200-500", 30, 20, 50, -1, "", 10},
    {"500-1k", "Range Select 500-1k", 70, 50, 100, 2, "k", 10},
    {"1k-2k", "Range Select 1k-2k", 15, 10, 20, 1, "k", 100},
    {"2k-5k", "Range Select 2k-5k", 30, 20, 50, 1, "k", 100},
    {"5k-10k", "Range Select 5k-10k", 75, 50, 100, 1, "k", 100},
    {"10k-20k", "Range Select 10k-20k", 15, 10, 20, 0, "k", 1000},
};

namespace {
constexpr double TWO_PI = 6.28318530718;  // the value the coefficients were made with
}

// The quarter keeps the boost inside Q31: +10 dB is (3.162 - 1) / 4 = 0.541, where 2.162 would
// saturate. Amp 0 gives 0.
double EqGainFromAmp(int32_t amp) { return (std::pow(10.0, amp * 0.05) - 1.0) * 0.25; }

int32_t EqBoostFromGain(double gain) { return FixedFromDouble(gain * Q31_SCALE); }

int32_t EqAmpChanged(EqSectionValues* section, int32_t amp) {
    section->amp = amp;
    section->gain = EqGainFromAmp(amp);
    return EqBoostFromGain(section->gain);
}

EqCoefficientTriple EqComputeCoefficients(EqSectionValues* section, int32_t sampleRate) {
    const int32_t range = EqLimitRange(section->range);
    section->centreFrequency = section->freqValue * static_cast<double>(FREQ_RANGES[range].multiplier);
    section->q = section->qTenths * 0.1;
    // Until its Q slider exists a section has q 0, which has no filter (w / 2q would be
    // infinite): it gets zero coefficients, overwritten as soon as the Q slider calls.
    if (!(section->q > 0.0) || sampleRate <= 0) return EqCoefficientTriple{0, 0, 0};
    const double w = TWO_PI * section->centreFrequency / sampleRate;
    // At 1000 Hz, Q 5 and 48000 samples per second, w is 0.1309 and t 0.0131, which gives beta
    // 0.487, alphaNeg -0.0065 and gamma 0.979 before scaling.
    const double t = std::tan(w / (2.0 * section->q));
    const double beta = 0.5 * (1.0 - t) / (1.0 + t);
    EqCoefficientTriple triple;
    triple.alphaNeg = FixedFromDouble((0.5 - beta) * (-0.5) * Q31_SCALE);
    triple.beta = FixedFromDouble(beta * Q31_SCALE);
    triple.gamma = FixedFromDouble((0.5 + beta) * std::cos(w) * Q31_SCALE);
    return triple;
}

double EqSectionResponse(const EqSectionValues& section, double frequency, int32_t sampleRate) {
    if (!(section.q > 0.0) || sampleRate <= 0) return 0.0;
    const double w = TWO_PI * frequency / sampleRate;
    const double wc = TWO_PI * section.centreFrequency / sampleRate;
    const double s = 2.0 * std::tan(wc / (2.0 * section.q)) * std::sin(w);
    const double c = 2.0 * (std::cos(w) - std::cos(wc));
    // At the centre frequency c is 0, so the root equals s and the logarithm sees 1 + 4 * gain =
    // 10^(amp / 20): the curve reaches amp dB there.
    const double response = 20.0 * std::log10(1.0 + 4.0 * section.gain * s / std::sqrt(c * c + s * s));
    return std::isfinite(response) ? response : 0.0;
}

int32_t EqClampToSlider(int32_t value, int32_t minimum, int32_t maximum) {
    if (value < minimum) return minimum;
    if (value > maximum) return maximum;
    return value;
}

int32_t EqLimitRange(int32_t range) { return EqClampToSlider(range, 0, EQ_FREQ_RANGES - 1); }

int32_t EqLimitAmp(int32_t amp) { return EqClampToSlider(amp, EQ_AMP_MIN, EQ_AMP_MAX); }

int32_t EqLimitQTenths(int32_t qTenths) {
    if (qTenths > EQ_Q_MAX) return 10;
    if (qTenths < EQ_Q_MIN) return 1;
    return qTenths;
}

int32_t EqLimitFreq(int32_t range, int32_t freqValue) {
    const FreqRange& r = FREQ_RANGES[EqLimitRange(range)];
    return EqClampToSlider(freqValue, r.minimum, r.maximum);
}

const char* const EQ_KEY_NAMES[EQ_SETTINGS_KEYS] = {"Range", "Amp", "Q", "Freq"};
const char* const EQ_KEY_MISSING[EQ_SETTINGS_KEYS] = {"0", "0", "5", "80"};
const char* const EQ_SECTION_NAMES[EQ_NAMED_SECTIONS] = {"Parametric EQ Section 1", "Parametric EQ Section 2",
                                                         "Parametric EQ Section 3"};

EqLoadedValues EqLoadedFromSettings(const int32_t read[EQ_SETTINGS_KEYS]) {
    EqLoadedValues v;
    // The range comes first because it picks the track for the frequency: with range 4 a stored 80
    // is cut to 20, which is 2000 Hz.
    v.range = EqLimitRange(read[EQ_KEY_RANGE]);
    const FreqRange& r = FREQ_RANGES[v.range];
    v.amp = EqClampToSlider(EqLimitAmp(read[EQ_KEY_AMP]), EQ_AMP_MIN, EQ_AMP_MAX);
    v.qTenths = EqClampToSlider(EqLimitQTenths(read[EQ_KEY_Q]), EQ_Q_MIN, EQ_Q_MAX);
    v.freqValue = EqClampToSlider(EqLimitFreq(v.range, read[EQ_KEY_FREQ]), r.minimum, r.maximum);
    return v;
}
