/*
 * Finds the gain that brings the processed sound to a target loudness by running the input through
 * the chain and measuring it, with no output written. LoudnessTargetFind makes one pass without
 * the limiter and stops there when there is no loudness to measure or the gained peak stays clear
 * of the ceiling; otherwise it tries gains with the limiter on and keeps the one that landed
 * nearest. Each pass is one call of Measure, which cuts the output as ProcessStream does. The
 * processor and limiter are static, so two passes must not run at once in one process.
 */
#include "loudness_target.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "dsp/audio_block.h"
#include "dsp/dsp_processor.h"
#include "measure/bs1770.h"
#include "measure/loudness.h"
#include "measure/loudness_report.h"
#include "measure/true_peak_limiter.h"
#include "offline/stream_io.h"

namespace {

// Aim closer than the tolerance, so that rounding to a tenth still shows the target.
constexpr double AIM_LU = 0.03;
// When the chain's true peak with the gain stays this far under the ceiling the limiter has
// nothing to do (the room covers its look at the mirrored ends of OUT), and above this level
// 16-bit rounding moves the loudness by far less than AIM_LU: the first pass tells the result.
constexpr double SKIP_ROOM_DB = 0.5;
constexpr double SKIP_FLOOR_LUFS = -50;

// OUT's integrated loudness for a gain (dB) before the ceiling, or without the limiter.
// False on a read error.
bool Measure(const LoudnessTargetRun& run, bool limit, double gainDb, double ceilingDbtp, const char* inPath,
             double* lufs, char* error, size_t errorSize, double* truePeakDbtp = nullptr) {
    if (sf_seek(run.in, 0, SEEK_SET) != 0) {
        std::snprintf(error, errorSize, "%s: cannot read it again for --target: %s", inPath, sf_strerror(run.in));
        return false;
    }
    const sf_count_t inFrames = run.frames;
    const sf_count_t delay = run.raw ? 0 : DSP_CHAIN_DELAY_FRAMES + (limit ? TRUE_PEAK_LIMITER_DELAY_FRAMES : 0);
    // Both counts round up to whole blocks; without raw the delay is added so that the tail is
    // flushed out. If blocks held 256 frames and the delay were 300, 1000 frames would need 6
    // blocks, or 4 with raw, which then yield 1024 frames.
    const sf_count_t blocks = run.raw ? (inFrames + BLOCK_FRAMES - 1) / BLOCK_FRAMES
                                      : (inFrames > 0 ? (inFrames + delay + BLOCK_FRAMES - 1) / BLOCK_FRAMES : 0);
    const sf_count_t outFrames = run.raw ? blocks * BLOCK_FRAMES : inFrames;

    static DspProcessor processor;  // large state: not on the stack
    // The static state still holds the previous pass's sound, so it is reset before each pass.
    DspProcessorInit(&processor);
    processor.parameters = *run.parameters;
    static TruePeakLimiter limiter;
    if (limit) {
        TruePeakLimiterInit(&limiter, ceilingDbtp, run.rate);
        const sf_count_t chainFirst = run.raw ? 0 : DSP_CHAIN_DELAY_FRAMES;
        // With raw nothing flushes the limiter, so the last TRUE_PEAK_LIMITER_DELAY_FRAMES frames
        // fed to it never come out and the span stops before them.
        TruePeakLimiterSetSpan(&limiter, chainFirst,
                               run.raw ? blocks * BLOCK_FRAMES - TRUE_PEAK_LIMITER_DELAY_FRAMES : chainFirst + inFrames);
        TruePeakLimiterSetPreGain(&limiter, std::pow(10.0, gainDb / 20.0));
    }
    Bs1770Meter meter;
    Bs1770Init(&meter, run.rate);
    // The first pass takes the true peak as well, to know whether the limiter will act.
    LoudnessMeter* peakMeter = truePeakDbtp ? LoudnessMeterCreate(run.rate) : nullptr;
    struct Destroy {
        LoudnessMeter* m;
        ~Destroy() { LoudnessMeterDestroy(m); }
    } destroy{peakMeter};
    StreamReader reader;
    StreamReaderStart(&reader, run.in, run.channels, run.floatSamples);
    AudioBlock block;
    sf_count_t readFrames = 0, processed = 0;
    bool ended = inFrames == 0;
    for (sf_count_t b = 0; b < blocks; ++b) {
        sf_count_t got = 0;
        if (!ended) {
            got = StreamReaderRead(&reader, block.samples, BLOCK_FRAMES);
            readFrames += got;
            if (got < BLOCK_FRAMES) {
                ended = true;
                const int e = StreamReaderError(&reader);
                // A short read is a normal end only when the total equals the header's count;
                // otherwise the loudness would describe just part of the file.
                if (e != SF_ERR_NO_ERROR || readFrames != inFrames) {
                    std::snprintf(error, errorSize, "%s: truncated or damaged: %s", inPath,
                                  e != SF_ERR_NO_ERROR ? sf_error_number(e) : "fewer frames than its header says");
                    return false;
                }
            }
        }
        // Pads the last partial block with silence; once the input has ended got is 0, and whole
        // silent blocks push out the delayed frames.
        std::memset(block.samples + 2 * got, 0, sizeof(int16_t) * 2 * static_cast<size_t>(BLOCK_FRAMES - got));
        if (run.reference) DspProcessorRunReference(&processor, &block);
        else DspProcessorRun(&processor, &block);
        if (limit) TruePeakLimiterRun(&limiter, block.samples, BLOCK_FRAMES);
        // first and last bound the part of this block that belongs to OUT. With a delay of 300 and
        // 256-frame blocks, block 0 gives first 300 and last 256, so nothing is measured, and
        // block 1 starts at 44.
        sf_count_t first = delay - processed;
        if (first < 0) first = 0;
        sf_count_t last = delay + outFrames - processed;
        if (last > BLOCK_FRAMES) last = BLOCK_FRAMES;
        processed += BLOCK_FRAMES;
        // Just one meter is fed: the peak meter gives the integrated loudness too, so the other
        // stays empty on the first pass.
        if (last > first && peakMeter) LoudnessMeterAdd(peakMeter, block.samples + 2 * first, last - first);
        else if (last > first) Bs1770Add(&meter, block.samples + 2 * first, last - first);
    }
    // ProcessStream later reads the same handle without seeking, so it must be left at the first
    // frame.
    if (sf_seek(run.in, 0, SEEK_SET) != 0) {
        std::snprintf(error, errorSize, "%s: cannot read it again for --target: %s", inPath, sf_strerror(run.in));
        return false;
    }
    if (peakMeter) {
        const LoudnessFigures f = LoudnessMeterFinish(peakMeter);
        *lufs = f.integratedLufs;
        *truePeakDbtp = f.truePeakDbtp;
    } else {
        *lufs = Bs1770Integrated(&meter);
    }
    return true;
}

}  // namespace

bool LoudnessTargetInputOk(const char* inPath) { return std::strcmp(inPath, "-") != 0; }

bool LoudnessTargetFind(const LoudnessTargetRun& run, double targetLufs, double ceilingDbtp, const char* inPath,
                        LoudnessTargetPlan* plan, char* error, size_t errorSize) {
    *plan = LoudnessTargetPlan{};
    plan->targetLufs = targetLufs;
    plan->ceilingDbtp = ceilingDbtp;
    double chain = 0, chainPeak = 0;
    if (!Measure(run, false, 0, ceilingDbtp, inPath, &chain, error, errorSize, &chainPeak)) return false;
    plan->passes = 1;
    plan->chainLufs = chain;
    if (!std::isfinite(chain)) {
        // Nothing passes the gates: no gain can be derived; the ceiling still holds.
        plan->resultLufs = chain;
        std::snprintf(plan->note, sizeof plan->note, "no loudness to measure (silence, or shorter than 0.4 s)");
        return true;
    }
    double gain = targetLufs - chain;
    if (gain <= LOUDNESS_TARGET_MAX_GAIN_DB && targetLufs >= SKIP_FLOOR_LUFS &&
        chainPeak + gain <= ceilingDbtp - TRUE_PEAK_LIMITER_MARGIN_DB - SKIP_ROOM_DB) {
        plan->gainDb = gain;
        // Predicted rather than measured: with no limiting, a gain of 7 dB moves -23 LUFS to -16.
        plan->resultLufs = targetLufs;
        plan->reached = true;
        return true;
    }
    bool capped = false;
    double bestGain = 0, bestLufs = -INFINITY;
    for (int pass = 0; pass < LOUDNESS_TARGET_PASSES; ++pass) {
        if (gain > LOUDNESS_TARGET_MAX_GAIN_DB) {
            gain = LOUDNESS_TARGET_MAX_GAIN_DB;
            capped = true;
        }
        double lufs = 0;
        if (!Measure(run, true, gain, ceilingDbtp, inPath, &lufs, error, errorSize)) return false;
        ++plan->passes;
        // On a tie the earlier gain stays. A pass that measures -inf is no nearer than the
        // starting -INFINITY, so bestGain stays 0 when the first one does.
        if (!(std::fabs(lufs - targetLufs) >= std::fabs(bestLufs - targetLufs))) {
            bestGain = gain;
            bestLufs = lufs;
        }
        // The limiter only lowers: a shortfall is the ceiling's cost, made up once more.
        if (!std::isfinite(lufs) || std::fabs(lufs - targetLufs) <= AIM_LU || (capped && lufs < targetLufs)) break;
        // With a target of -14 and a result of -15.2 the next gain is 1.2 dB higher; an overshoot
        // lowers it likewise.
        gain += targetLufs - lufs;
    }
    plan->gainDb = bestGain;
    plan->resultLufs = bestLufs;
    plan->reached = std::fabs(bestLufs - targetLufs) <= LOUDNESS_TARGET_TOLERANCE_LU;
    if (!plan->reached) {
        if (!std::isfinite(bestLufs)) {
            // bestGain is still 0 here, so the gain first asked for is printed instead.
            std::snprintf(plan->note, sizeof plan->note, "a gain of %+.1f dB leaves nothing above 16-bit silence",
                          targetLufs - chain);
        } else if (capped && bestLufs < targetLufs) {
            std::snprintf(plan->note, sizeof plan->note, "%.1f LUFS: it would take more than %+.0f dB of gain",
                          bestLufs, LOUDNESS_TARGET_MAX_GAIN_DB);
        } else if (bestLufs > targetLufs) {
            std::snprintf(plan->note, sizeof plan->note, "%.1f LUFS: at a gain of %+.1f dB, 16-bit rounding sets the level",
                          bestLufs, bestGain);
        } else {
            std::snprintf(plan->note, sizeof plan->note,
                          "%.1f LUFS: under the %.1f dBTP ceiling more gain makes only more limiting (gain %+.1f dB)",
                          bestLufs, ceilingDbtp, bestGain);
        }
    }
    return true;
}
