// The chain's stages, one sample (or one frame) at a time. The reference loop is built from
// these; tests call them one by one. Parameter values are passed in already loaded.
#pragma once

#include <algorithm>
#include <cstdint>

#include "dsp/dsp_parameters.h"
#include "dsp/dsp_state.h"
#include "dsp/dsp_tables.h"
#include "dsp/fixed.h"

namespace dsp {

constexpr int32_t AGC_INITIAL_ENVELOPE = 0x07FFFFFF;
using fx::Q31_ONE;
constexpr int32_t LIMITER_BYPASS_GAIN = 0x1FFFFFFF;  // one quarter
constexpr int32_t OUTPUT_CLAMP = 0x1FFFFFFF;

// DC blocker (pole 1 - 2^-16) on one 16-bit sample; returns the DC-free 16-bit sample.
VORA_DSP_INLINE int16_t DcRemove(int32_t* mean, int16_t s) {
    const int32_t x = int32_t{s} * 32768;
    // |x - mean| stays within 2^31 - 2^15, so the differences cannot overflow.
    *mean = fx::Add32(*mean, fx::Sub32(x, *mean) >> 16);
    return fx::Sat16(fx::Sub32(x, *mean) >> 15);
}

// Magnitude of a DC-free sample for the input meter; -32768 counts as 32767.
VORA_DSP_INLINE constexpr int32_t InputPeakMagnitude(int16_t d) {
    return d < 0 ? (d == -32768 ? 32767 : -int32_t{d}) : d;
}

// Input level: hi(x*g)*8, saturating (unity at g = one quarter).
VORA_DSP_INLINE constexpr int32_t InputLevel(int16_t d, int32_t gain) {
    return fx::ShlSat32(fx::MulHiQ31(fx::Widen16To32(d), gain), 3);
}

// One peaking section on one sample. Any overflow in the accumulation zeroes the sample
// and restarts the band-pass output history.
VORA_DSP_INLINE int32_t EqSection(EqHistory* h, int32_t alphaNeg, int32_t beta, int32_t gamma,
                         int32_t boost, int32_t x) {
    const int32_t p = fx::MulHiQ31(alphaNeg, h->x2);
    h->x2 = h->x1;
    h->x1 = x;
    int32_t acc;
    bool ok = fx::SubChecked32(p, fx::MulHiQ31(alphaNeg, x), &acc);
    ok = ok && fx::SubChecked32(acc, fx::MulHiQ31(beta, h->y2), &acc);
    const int32_t q = h->y1;
    h->y2 = h->y1;
    ok = ok && fx::AddChecked32(acc, fx::MulHiQ31(gamma, q), &acc);
    ok = ok && fx::AddChecked32(acc, acc, &acc);
    ok = ok && fx::AddChecked32(acc, acc, &acc);
    int32_t out = 0;
    if (ok) {
        h->y1 = acc;
        int32_t o = fx::MulHiQ31(boost, acc);
        ok = fx::AddChecked32(o, o, &o);
        ok = ok && fx::AddChecked32(o, o, &o);
        ok = ok && fx::AddChecked32(o, o, &o);
        ok = ok && fx::AddChecked32(o, x, &out);
    }
    if (!ok) {
        h->y1 = 0;
        h->y2 = 0;
        out = 0;
    }
    return out;
}

// Sum of taps[k] * ring[pos - offset - spacing*k], wrapping, as a 16-bit filter output.
VORA_DSP_INLINE int16_t RingFir(const int16_t* ring, uint32_t pos, int offset, const int16_t* taps,
                       int count, int spacing) {
    uint32_t sum = 0;
    for (int k = 0; k < count; ++k) {
        sum += fx::MulLane16(ring[(pos - static_cast<uint32_t>(offset + spacing * k)) & RING_MASK],
                             taps[k]);
    }
    return fx::FirOutput16(sum);
}

VORA_DSP_INLINE int16_t RingAt(const int16_t* ring, uint32_t pos, int back) {
    return ring[(pos - static_cast<uint32_t>(back)) & RING_MASK];
}

// Split outputs of one frame and channel, all 16-bit and aligned.
struct SplitOutput {
    int16_t hf;      // phase-2 interpolator output
    int16_t hfPeak;  // largest (or most negative) of the five interpolator phases
    int16_t mid1;
    int16_t mid2;
    int16_t bass;
};

// Band split of one equalised sample x of frame pos for one channel.
VORA_DSP_INLINE SplitOutput BandSplit(BankRings* r, uint32_t pos, int16_t x) {
    const uint32_t i = pos & RING_MASK;
    r->eq[i] = x;
    const int16_t lp1 = RingFir(r->eq, pos, 0, SPLIT_LOWPASS, SPLIT_TAPS, 1);
    r->lp1[i] = lp1;
    r->hf[i] = fx::SubSat16(RingAt(r->eq, pos, HF_SPLIT_DELAY), lp1);
    const int16_t lp2 = RingFir(r->lp1, pos, 0, SPLIT_LOWPASS, SPLIT_TAPS, 4);
    r->lp2[i] = lp2;
    r->mid1[i] = fx::SubSat16(RingAt(r->lp1, pos, MID1_SPLIT_DELAY), lp2);
    const int16_t lp3 = RingFir(r->lp2, pos, 0, SPLIT_LOWPASS, SPLIT_TAPS, 16);

    SplitOutput out;
    out.bass = lp3;
    out.mid2 = fx::SubSat16(RingAt(r->lp2, pos, MID2_SPLIT_DELAY), lp3);
    out.mid1 = RingAt(r->mid1, pos, MID1_ALIGN_DELAY);
    int16_t phase[PEAK_PHASES];
    for (int p = 0; p < PEAK_PHASES; ++p) {
        phase[p] = RingFir(r->hf, pos, HF_ALIGN_DELAY, PEAK_INTERPOLATORS[p], PEAK_TAPS, 1);
    }
    out.hf = phase[2];
    int16_t peak = phase[0];
    for (int p = 1; p < PEAK_PHASES; ++p) {
        if (out.hf >= 0) {
            peak = phase[p] > peak ? phase[p] : peak;
        } else {
            peak = phase[p] < peak ? phase[p] : peak;
        }
    }
    out.hfPeak = peak;
    return out;
}

// Recombination of one frame and channel from the narrowed look-ahead outputs.
VORA_DSP_INLINE int16_t BandMerge(BankRings* r, uint32_t pos, int16_t hf, int16_t mid1, int16_t mid2,
                         int16_t bass) {
    const uint32_t i = pos & RING_MASK;
    r->mergeBass[i] = bass;
    const int16_t s2 = fx::AddSat16(RingFir(r->mergeBass, pos, 0, MERGE_LOWPASS, MERGE_TAPS, 16), mid2);
    r->mergeMid2Sum[i] = s2;
    const int16_t s1 = fx::AddSat16(RingFir(r->mergeMid2Sum, pos, 0, MERGE_LOWPASS, MERGE_TAPS, 4), mid1);
    r->mergeMid1Sum[i] = s1;
    const int16_t s0 = RingFir(r->mergeMid1Sum, pos, 0, MERGE_LOWPASS, MERGE_TAPS, 1);
    r->mergeHf[i] = hf;
    return fx::AddSat16(RingFir(r->mergeHf, pos, 0, HF_MERGE_HIGHPASS, HF_MERGE_TAPS, 1), s0);
}

// AGC gate envelope and flag (1: closed) for one detector level.
VORA_DSP_INLINE void AgcGate(DspState* s, int32_t level, int32_t attack, int32_t decay, int32_t threshold) {
    s->gateEnvelope = fx::EnvelopeFollow(s->gateEnvelope, level, attack, decay);
    s->gateFlag = threshold > s->gateEnvelope ? 1 : 0;
}

// AGC envelope: rising always wins; while gated it drifts toward the resting level.
VORA_DSP_INLINE void AgcEnvelope(DspState* s, int32_t level, int32_t attack, int32_t decay,
                        int32_t restingLevel, int32_t driftShift) {
    const int32_t e = s->agcEnvelope;
    if (level >= e || !s->gateFlag) {
        s->agcEnvelope = fx::EnvelopeFollow(e, level, attack, decay);
    } else {
        // Exact difference: e moves toward the resting level and never past it.
        s->agcEnvelope =
            static_cast<int32_t>(e + ((static_cast<int64_t>(restingLevel) - e) >> (driftShift & 31)));
    }
}

// Q31 gain that brings level D to the target: floor(floor(T/2) * 2^32 / max(e, T)).
VORA_DSP_INLINE constexpr int32_t AgcGain(int32_t envelope) {
    return fx::Q31Quotient(AGC_TARGET / 2, fx::Max32(envelope, AGC_TARGET));
}

// Band compressor gain for the detector level; the +1 is taken exactly (level may be 2^31-1).
VORA_DSP_INLINE constexpr int32_t BandGainForLevel(int32_t level) {
    return fx::Q31Quotient(BAND_THRESHOLD / 2, static_cast<int64_t>(level) + 1);
}

VORA_DSP_INLINE constexpr int32_t LimiterGainForLevel(int32_t level) {
    return fx::Q31Quotient(LIMITER_THRESHOLD / 2, level);
}

// Band detector, envelopes and gain of one band and channel (steps before make-up).
// x: band sample, pk: detector value; returns the band gain (without bypass).
VORA_DSP_INLINE int32_t BandCompressor(BandChannelState* b, const BandTiming& timing, int32_t x,
                              int32_t pk) {
    const int32_t lev = fx::AbsWrap32(pk);
    if (x >= 0 && b->previousSample < 0) {
        b->latchedPeak = b->runningPeak;
        b->runningPeak = 0;
    }
    b->runningPeak = fx::Max32(b->runningPeak, lev);
    b->primaryEnvelope = fx::EnvelopeFollow(b->primaryEnvelope, b->latchedPeak,
                                            DspParamLoad(timing.primaryAttackShift),
                                            DspParamLoad(timing.primaryDecayShift));
    b->secondaryEnvelope = fx::EnvelopeFollow(b->secondaryEnvelope, b->latchedPeak,
                                              DspParamLoad(timing.secondaryAttackShift),
                                              DspParamLoad(timing.secondaryDecayShift));
    const int32_t level = fx::Max32(fx::Max32(b->runningPeak, b->primaryEnvelope),
                                    fx::Max32(b->secondaryEnvelope, BAND_THRESHOLD));
    return BandGainForLevel(level);
}

// Limiter half-cycle detector of one channel for mix estimate m; returns |m|.
VORA_DSP_INLINE int32_t LimiterHalfCycle(DspState* s, int ch, int32_t m) {
    const int32_t lev = fx::AbsWrap32(m);
    if ((m < 0) != (s->limiterPreviousMix[ch] < 0)) {
        s->limiterLatchedPeak[ch] = s->limiterRunningPeak[ch];
        s->limiterRunningPeak[ch] = 0;
    }
    s->limiterRunningPeak[ch] = fx::Max32(s->limiterRunningPeak[ch], lev);
    s->limiterPreviousMix[ch] = m;
    return lev;
}

// Sliding maximum over the ten slots; returns the window maximum, taken after the level
// has entered the current slot and before the counter moves on.
VORA_DSP_INLINE int32_t LimiterWindow(DspState* s, int32_t lev) {
    int32_t* slot = &s->limiterSlots[s->limiterCurrentSlot];
    *slot = fx::Max32(*slot, lev);
    int32_t window = s->limiterSlots[0];
    for (int i = 1; i < LIMITER_SLOTS; ++i) window = fx::Max32(window, s->limiterSlots[i]);
    if (++s->limiterSlotCounter == LIMITER_SLOT_SAMPLES) {
        s->limiterCurrentSlot = (s->limiterCurrentSlot + 1) % LIMITER_SLOTS;
        s->limiterSlots[s->limiterCurrentSlot] = 0;
        s->limiterSlotCounter = 0;
    }
    return window;
}

// Look-ahead of one band and channel at record idx for the band value x after make-up and
// limiter drive: stores x, takes the delayed sample and the gain mark that comes out, marks
// the start of a cycle or lowers the mark of the running cycle. Returns hi(delayed*gain)*128,
// saturating.
VORA_DSP_INLINE int32_t LookaheadStep(LookaheadLine* line, BandChannelState* bc, int ch, int idx, int32_t x) {
    const int32_t delayed = line->sample[ch][idx];
    line->sample[ch][idx] = x;
    if (line->mark[ch][idx] > 0) bc->appliedGain = line->mark[ch][idx];
    line->mark[ch][idx] = 0;
    if (x >= 0 && bc->previousSample < 0) {
        bc->cycleStart = idx;
        line->mark[ch][idx] = bc->bandGain;
    } else {
        int32_t& mark = line->mark[ch][bc->cycleStart];
        mark = fx::Min32(mark, bc->bandGain);
    }
    bc->previousSample = x;
    return fx::ShlSat32(fx::MulHiQ31(delayed, bc->appliedGain), 7);
}

// Turns every look-ahead line so that its oldest record is at index 0 and the write index
// is 0, moving the cycle starts with their records. Both paths leave the state so after
// every block, which lets the block path read and write the lines in one piece.
VORA_DSP_INLINE void LookaheadNormalize(DspState* s) {
    for (int b = 0; b < BANDS; ++b) {
        LookaheadLine& line = s->lookahead[b];
        const int length = LOOKAHEAD_LENGTH[b];
        const int k = line.writeIndex;
        if (k == 0) continue;
        for (int ch = 0; ch < 2; ++ch) {
            std::rotate(line.sample[ch], line.sample[ch] + k, line.sample[ch] + length);
            std::rotate(line.mark[ch], line.mark[ch] + k, line.mark[ch] + length);
            int32_t& start = s->band[b][ch].cycleStart;
            start = (start - k + length) % length;
        }
        line.writeIndex = 0;
    }
}

// Output stage: hi(x*g) clamped to +-0x1FFFFFFF, times 4.
VORA_DSP_INLINE constexpr int32_t OutputStage(int16_t x, int32_t level) {
    const int32_t y = fx::MulHiQ31(fx::Widen16To32(x), level);
    return (y > OUTPUT_CLAMP ? OUTPUT_CLAMP : y < -OUTPUT_CLAMP ? -OUTPUT_CLAMP : y) * 4;
}

}  // namespace dsp
