// The chain as a plain loop over frame pairs, stage after stage in the order of a step.
// Every parameter field is loaded at its point of use. The fast path is held equal to this.
#include "dsp/dsp_internal.h"
#include "dsp/dsp_stages.h"

using namespace dsp;
using fx::MulHiQ31;
using fx::ShlSat32;
using fx::ShlWrap32;

namespace {

// Values of one frame and channel between split and look-ahead.
enum { V_PEAK = 0, V_HF, V_MID1, V_MID2, V_BASS, V_COUNT };

// MulHiQ31 leaves half the Q31 product and the shift by one restores the scale: 0x40000000 times a
// field of 0x40000000 gives 0x10000000, then 0x20000000. Taking the field by reference places the
// load inside each multiplication.
inline int32_t MulWrapQ31Param(int32_t v, const int32_t& field) {
    return ShlWrap32(MulHiQ31(v, DspParamLoad(field)), 1);
}

}  // namespace

void DspProcessorRunReference(DspProcessor* processor, AudioBlock* block) {
    DspParameters& P = processor->parameters;
    DspState& s = processor->state;
    DspMeterValues& mv = processor->meters;

    // Two frames per step, so BLOCK_FRAMES has to be even for the last frame to be processed.
    for (int step = 0; step < BLOCK_FRAMES / 2; ++step) {
        int16_t* frames = &block->samples[step * 4];  // L(t), R(t), L(t+1), R(t+1)
        // Both positions stay fixed for the whole step, because split and merge must address the
        // same ring slots. Unsigned wrap-around is harmless, as only the bits under RING_MASK
        // select a slot.
        const uint32_t pos[2] = {s.frameCounter, s.frameCounter + 1};
        // Lanes: L(t), L(t+1), R(t), R(t+1).
        const int16_t in[4] = {frames[0], frames[2], frames[1], frames[3]};

        // 1. DC removal, input peaks, input level.
        int16_t d[4];
        // DcRemove updates the mean in place, so within a channel frame t has to go before t+1.
        d[0] = DcRemove(&s.dcMean[0], in[0]);
        d[1] = DcRemove(&s.dcMean[0], in[1]);
        d[2] = DcRemove(&s.dcMean[1], in[2]);
        d[3] = DcRemove(&s.dcMean[1], in[3]);
        int32_t x[4];
        for (int lane = 0; lane < 4; ++lane) {
            // The input meter sees the signal before the input level is applied.
            mv.inputLanePeaks[lane] = fx::Max32(mv.inputLanePeaks[lane], InputPeakMagnitude(d[lane]));
            x[lane] = InputLevel(d[lane], DspParamLoad(lane < 2 ? P.inputLevelLeft : P.inputLevelRight));
        }

        // 2. Equaliser.
        if (!DspParamLoad(P.eqBypass)) {
            for (int sec = 0; sec < EQ_SECTIONS; ++sec) {
                const EqSectionCoefficients& c = P.eqSections[sec];
                for (int lane = 0; lane < 4; ++lane) {
                    // Sections are in series, each taking the previous one's result from x[lane].
                    // Lanes 0 and 1 share the left history and lanes 2 and 3 the right, so the
                    // lane order is also the time order.
                    x[lane] = EqSection(&s.eq[sec][lane / 2], DspParamLoad(c.alphaNeg),
                                        DspParamLoad(c.beta), DspParamLoad(c.gamma),
                                        DspParamLoad(c.boost), x[lane]);
                }
            }
        }

        // 3. Post-equaliser peaks, narrowing.
        mv.eqPeakLeft = fx::Max32(mv.eqPeakLeft, fx::Max32(fx::AbsWrap32(x[0]), fx::AbsWrap32(x[1])));
        mv.eqPeakRight = fx::Max32(mv.eqPeakRight, fx::Max32(fx::AbsWrap32(x[2]), fx::AbsWrap32(x[3])));

        // 4. Band split; v[frame][channel][value].
        int32_t v[2][2][V_COUNT];
        // Frames run in order inside each channel, since the filters for t+1 read what t has just
        // written to the rings.
        for (int ch = 0; ch < 2; ++ch) {
            for (int f = 0; f < 2; ++f) {
                const SplitOutput so = BandSplit(&s.bank[ch], pos[f], fx::Narrow32To16(x[ch * 2 + f]));
                // The HF peak estimate travels beside the four bands and gets the same drives as
                // HF, but it only feeds detectors and is never recombined.
                v[f][ch][V_PEAK] = fx::Widen16To32(so.hfPeak);
                v[f][ch][V_HF] = fx::Widen16To32(so.hf);
                v[f][ch][V_MID1] = fx::Widen16To32(so.mid1);
                v[f][ch][V_MID2] = fx::Widen16To32(so.mid2);
                v[f][ch][V_BASS] = fx::Widen16To32(so.bass);
            }
        }

        // 5. Wideband AGC.
        int32_t a[2][2][V_COUNT];
        // The scaled values go to a copy, so with the AGC bypassed v continues without
        // agcInputLevel.
        for (int f = 0; f < 2; ++f)
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < V_COUNT; ++i) a[f][ch][i] = MulWrapQ31Param(v[f][ch][i], P.agcInputLevel);
        for (int f = 0; f < 2; ++f) {
            int32_t sum[2];
            for (int ch = 0; ch < 2; ++ch) {
                // V_PEAK stands in for V_HF here; adding both would count the HF band twice.
                sum[ch] = fx::AddWrap32(fx::AddWrap32(a[f][ch][V_PEAK], a[f][ch][V_MID1]),
                                        fx::AddWrap32(a[f][ch][V_MID2], a[f][ch][V_BASS]));
            }
            // The louder channel drives one common envelope, so both channels get the same gain
            // and the stereo balance holds.
            const int32_t lev = fx::Max32(fx::AbsWrap32(sum[0]), fx::AbsWrap32(sum[1]));
            // The gate comes first because AgcEnvelope reads the flag of this same frame to choose
            // between following and drifting. Both also run during bypass, which keeps the
            // envelope current.
            AgcGate(&s, lev, DspParamLoad(P.gateAttackShift), DspParamLoad(P.gateDecayShift),
                    DspParamLoad(P.gateThreshold));
            AgcEnvelope(&s, lev, DspParamLoad(P.agcAttackShift), DspParamLoad(P.agcDecayShift),
                        DspParamLoad(P.agcRestingLevel), DspParamLoad(P.gatedDriftShift));
            const int32_t g = AgcGain(s.agcEnvelope);
            mv.agcMinGain = fx::Min32(mv.agcMinGain, g);
            if (!DspParamLoad(P.agcBypass)) {
                // The shift by 4 more than undoes the halving in MulHiQ31: a gain near full scale
                // yields about 8 times a, and an envelope at twice AGC_TARGET about 4 times. Peaks
                // beyond the range saturate.
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < V_COUNT; ++i) v[f][ch][i] = ShlSat32(MulHiQ31(a[f][ch][i], g), 4);
            }
        }

        // 6. Compressor drive, band drives.
        for (int f = 0; f < 2; ++f)
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < V_COUNT; ++i) v[f][ch][i] = MulWrapQ31Param(v[f][ch][i], P.compressorDrive);
        // The peak path and HF share drive 0; Mid1, Mid2 and Bass take 1 to 3.
        for (int f = 0; f < 2; ++f)
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < V_COUNT; ++i)
                    v[f][ch][i] = MulWrapQ31Param(v[f][ch][i], P.bandDrive[i == V_PEAK ? 0 : i - 1]);

        // 7. Per frame: band compressors, make-up, limiter, look-ahead.
        int16_t bands16[2][2][BANDS];  // [frame][channel][band], for recombination
        for (int f = 0; f < 2; ++f) {
            int32_t* vf[2] = {v[f][0], v[f][1]};
            int32_t gains[BANDS][2];
            for (int b = 0; b < BANDS; ++b) {
                for (int ch = 0; ch < 2; ++ch) {
                    const int32_t xb = vf[ch][b + 1];
                    // HF is detected on the interpolated peak, while its cycles are still timed by
                    // the sign of the band sample xb.
                    const int32_t pk = b == 0 ? vf[ch][V_PEAK] : xb;
                    // The compressor compares xb with previousSample, which LookaheadStep stored
                    // one frame earlier and replaces only at the end of this frame. Updating it
                    // sooner would hide the cycle start from the look-ahead.
                    gains[b][ch] = BandCompressor(&s.band[b][ch], P.bandTiming[b], xb, pk);
                    // Overriding the result, not skipping the call, keeps peaks and envelopes
                    // running during bypass.
                    if (DspParamLoad(P.compressorBypass)) gains[b][ch] = Q31_ONE;
                }
                mv.bandMinGain[b] = fx::Min32(mv.bandMinGain[b], fx::Min32(gains[b][0], gains[b][1]));
                for (int ch = 0; ch < 2; ++ch) {
                    // Only make-up and limiter drive touch the samples here. The compressor's gain
                    // is kept apart and reaches them through the look-ahead marks.
                    vf[ch][b + 1] = MulWrapQ31Param(MulWrapQ31Param(vf[ch][b + 1], P.bandGain[b]), P.limiterDrive);
                    if (b == 0) vf[ch][V_PEAK] = MulWrapQ31Param(MulWrapQ31Param(vf[ch][V_PEAK], P.bandGain[0]), P.limiterDrive);
                }
            }

            // Final limiter.
            int32_t lev[2];
            for (int ch = 0; ch < 2; ++ch) {
                // Estimates the channel's mix as it would be after compression, with the HF peak
                // in place of HF. The final shift restores the factor of two lost in MulHiQ31.
                const int32_t m = ShlWrap32(
                    fx::AddWrap32(fx::AddWrap32(MulHiQ31(vf[ch][V_PEAK], gains[0][ch]), MulHiQ31(vf[ch][V_MID1], gains[1][ch])),
                                  fx::AddWrap32(MulHiQ31(vf[ch][V_MID2], gains[2][ch]), MulHiQ31(vf[ch][V_BASS], gains[3][ch]))),
                    1);
                lev[ch] = LimiterHalfCycle(&s, ch, m);
            }
            // Called once per frame with the louder channel, as each call advances the slot
            // counter.
            const int32_t window = LimiterWindow(&s, fx::Max32(lev[0], lev[1]));
            for (int ch = 0; ch < 2; ++ch) {
                s.limiterPrimaryEnvelope[ch] = fx::EnvelopeFollow(
                    s.limiterPrimaryEnvelope[ch], s.limiterLatchedPeak[ch],
                    DspParamLoad(P.limiterPrimaryAttackShift), DspParamLoad(P.limiterPrimaryDecayShift));
            }
            s.limiterSecondaryEnvelope =
                fx::EnvelopeFollow(s.limiterSecondaryEnvelope, window, DspParamLoad(P.limiterSecondaryAttackShift),
                                   DspParamLoad(P.limiterSecondaryDecayShift));
            int32_t limiterGain[2];
            for (int ch = 0; ch < 2; ++ch) {
                // The threshold as a floor keeps the divisor positive and leaves quiet passages at
                // full gain; a level of twice the threshold gives about half. The running peak
                // lets a rising half cycle act before it is latched.
                const int32_t level =
                    fx::Max32(fx::Max32(s.limiterPrimaryEnvelope[ch], s.limiterSecondaryEnvelope),
                              fx::Max32(s.limiterRunningPeak[ch], LIMITER_THRESHOLD));
                limiterGain[ch] = LimiterGainForLevel(level);
                mv.limiterLevel = fx::Max32(mv.limiterLevel, level);
            }
            for (int b = 0; b < BANDS; ++b) {
                for (int ch = 0; ch < 2; ++ch) {
                    const int32_t factor = DspParamLoad(P.limiterBypass) ? LIMITER_BYPASS_GAIN : limiterGain[ch];
                    // Compressor and limiter are merged into one gain, which must be in place
                    // before LookaheadStep reads it for the marks. A gain of one half under
                    // limiter bypass becomes about one eighth.
                    s.band[b][ch].bandGain = ShlWrap32(MulHiQ31(gains[b][ch], factor), 1);
                }
            }

            // Look-ahead gain alignment.
            for (int b = 0; b < BANDS; ++b) {
                LookaheadLine& line = s.lookahead[b];
                const int idx = line.writeIndex;
                for (int ch = 0; ch < 2; ++ch) {
                    // The sample that comes out is older than the one going in, so the lowest gain
                    // of a cycle is already known when its start emerges, provided the cycle fits
                    // in the line.
                    bands16[f][ch][b] = fx::Narrow32To16(LookaheadStep(&line, &s.band[b][ch], ch, idx, vf[ch][b + 1]));
                }
                // Moves on only after both channels have used the record; each band wraps at its
                // own length.
                line.writeIndex = idx + 1 == LOOKAHEAD_LENGTH[b] ? 0 : idx + 1;
            }
        }

        // 8. Recombination; 9. output stage.
        int32_t y[2][2];  // [frame][channel]
        for (int ch = 0; ch < 2; ++ch) {
            for (int f = 0; f < 2; ++f) {
                const int16_t* bb = bands16[f][ch];
                const int16_t r = BandMerge(&s.bank[ch], pos[f], bb[0], bb[1], bb[2], bb[3]);
                // The clamp inside keeps the final multiplication by 4 within 32 bits, at most
                // 0x7FFFFFFC.
                y[f][ch] = OutputStage(r, DspParamLoad(P.outputLevel));
            }
        }
        mv.outputPeakLeft = fx::Max32(mv.outputPeakLeft, fx::Max32(fx::AbsWrap32(y[0][0]), fx::AbsWrap32(y[1][0])));
        mv.outputPeakRight = fx::Max32(mv.outputPeakRight, fx::Max32(fx::AbsWrap32(y[0][1]), fx::AbsWrap32(y[1][1])));
        frames[0] = fx::Narrow32To16(y[0][0]);
        frames[1] = fx::Narrow32To16(y[0][1]);
        frames[2] = fx::Narrow32To16(y[1][0]);
        frames[3] = fx::Narrow32To16(y[1][1]);
        s.frameCounter += 2;
    }
    // Leaves the lines in the layout the block path expects, so either path can take the next
    // block. The record order is kept and the sound does not change.
    LookaheadNormalize(&s);
    // Unlike the peaks this is a snapshot, the gate's state after the block's last frame.
    mv.gateFlag = s.gateFlag;
    DspMetersHandOver(processor);
}
