/*
 * Measures loudness and true peak over a run of any length in fixed memory. Each feed goes through
 * the BS.1770 meter, whose new windows are moved straight into a histogram, and then through the
 * true peak detector. The integrated figure is worked out only when asked for, in two passes over
 * the histogram: the mean of all bins sets the relative gate, and the mean from that gate up is
 * the result. The functions share g_long without a lock.
 */
#include "live_long_loudness.h"

#include <cmath>
#include <cstring>

#include "measure/bs1770.h"
#include "measure/true_peak.h"

namespace {

constexpr double LOW_LUFS = -70.0;  // the absolute gate: nothing below counts
constexpr double HIGH_LUFS = 10.0;
constexpr double BIN_LU = 0.01;
constexpr int BINS = static_cast<int>((HIGH_LUFS - LOW_LUFS) / BIN_LU) + 1;
constexpr double RELATIVE_GATE_LU = -10.0;

struct Long {
    Bs1770Meter meter;
    TruePeakDetector detector;
    uint64_t count[BINS];
    double energy[BINS];  // the windows' energies summed per bin: the means stay exact
    float peaks[TRUE_PEAK_MAX_FRAMES];
    double latestPeak;    // full scale 1
    double maxPeak;
    bool ready;
};

Long g_long;

double Lufs(double energy) { return energy > 0 ? -0.691 + 10.0 * std::log10(energy) : -INFINITY; }

// Moves the meter's new 400 ms windows into the histogram.
void TakeWindows() {
    Long& l = g_long;
    for (double e : l.meter.blocks) {
        const double lufs = Lufs(e);
        // Written as a negation so that NaN is dropped too, along with silence, which Lufs gives
        // as -INFINITY.
        if (!(lufs >= LOW_LUFS)) continue;
        int bin = static_cast<int>((lufs - LOW_LUFS) / BIN_LU);
        // Windows above 10 LUFS share the last bin, but their energy is still added in full.
        if (bin >= BINS) bin = BINS - 1;
        ++l.count[bin];
        l.energy[bin] += e;
    }
    l.meter.blocks.clear();
    l.meter.shortTerms.clear();  // the range is not kept: only its memory would grow
}

// Mean energy of the windows in bins from `from` up; 0 for none.
double MeanFrom(int from) {
    double sum = 0;
    uint64_t n = 0;
    for (int b = from; b < BINS; ++b) {
        sum += g_long.energy[b];
        n += g_long.count[b];
    }
    return n ? sum / static_cast<double>(n) : 0.0;
}

}  // namespace

void LiveLongLoudnessInit(int32_t sampleRate) {
    Long& l = g_long;
    std::memset(l.count, 0, sizeof l.count);
    std::memset(l.energy, 0, sizeof l.energy);
    l.latestPeak = 0;
    l.maxPeak = 0;
    l.ready = Bs1770Init(&l.meter, sampleRate);
    TruePeakInit(&l.detector);
}

void LiveLongLoudnessFeed(const int16_t* stereo, uint32_t frames) {
    Long& l = g_long;
    if (!l.ready) return;
    Bs1770Add(&l.meter, stereo, frames);
    TakeWindows();
    double peak = 0;
    for (uint32_t done = 0; done < frames;) {
        const int n = static_cast<int>(frames - done < TRUE_PEAK_MAX_FRAMES ? frames - done : TRUE_PEAK_MAX_FRAMES);
        TruePeakDetect(&l.detector, stereo + 2 * done, n, l.peaks);
        for (int i = 0; i < n; ++i)
            if (l.peaks[i] > peak) peak = l.peaks[i];
        done += static_cast<uint32_t>(n);
    }
    l.latestPeak = peak;
    if (peak > l.maxPeak) l.maxPeak = peak;
}

double LiveLongLoudnessIntegrated() {
    const double ungated = MeanFrom(0);
    if (ungated <= 0) return -INFINITY;
    const double gateLufs = Lufs(ungated) + RELATIVE_GATE_LU;
    // An ungated mean of -23 LUFS puts the gate at -33, which is 37 LU above the lowest bin, so
    // the sum starts at bin 3700. The 1e-9 keeps a rounding error from lifting a whole quotient to
    // the next bin.
    int from = gateLufs <= LOW_LUFS ? 0 : static_cast<int>(std::ceil((gateLufs - LOW_LUFS) / BIN_LU - 1e-9));
    if (from >= BINS) return -INFINITY;
    return Lufs(MeanFrom(from));
}

double LiveLongLoudnessTruePeakLatest() { return g_long.latestPeak > 0 ? 20.0 * std::log10(g_long.latestPeak) : -INFINITY; }

double LiveLongLoudnessTruePeakMax() { return g_long.maxPeak > 0 ? 20.0 * std::log10(g_long.maxPeak) : -INFINITY; }
