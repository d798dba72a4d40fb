/*
 * Sets a chain object to its starting state, picks the block routine this machine can run and
 * passes collected meter values to a receiver. Initialisation stores the chosen routine in the
 * object and a block is then one indirect call through that pointer, so it has to come first. The
 * choice falls from AVX-512 to AVX2 to the per-sample loop, by build flags and CPU features. One
 * static instance, set up on first use, serves DspProcessBlock.
 */
#include "dsp/dsp_processor.h"

#include <cstring>
#include <initializer_list>

#include "dsp/dsp_internal.h"
#include "dsp/dsp_stages.h"

void DspProcessorInit(DspProcessor* processor) {
    std::memset(processor, 0, sizeof(*processor));
    processor->parameters = DSP_INITIAL_PARAMETERS;
    DspState& s = processor->state;
    // About twice AGC_TARGET, so AgcGain starts near one half: 0x01FFFFFF * 2^32 / 0x07FFFFFF is
    // just under 2^30 in Q31.
    s.agcEnvelope = dsp::AGC_INITIAL_ENVELOPE;
    for (auto& band : s.band) {
        // LookaheadStep replaces this gain only when a positive mark comes out of the line; left
        // at zero it would mute the band until then.
        for (auto& channel : band) channel.appliedGain = dsp::Q31_ONE;
    }
    // Initialising again detaches the receiver, so a sink has to be set after this call.
    processor->sink = nullptr;
    // Asked once per program: the blocks only follow the pointer.
    static const DspBlockRun chosen = DspProcessorRunChosen();
    processor->run = chosen;
}

void DspMetersHandOver(DspProcessor* processor) {
    const DspMeterSink* sink = processor->sink;
    if (sink == nullptr) return;
    if (sink->handOverBegin) sink->handOverBegin(sink->user);
    DspMeterValues& mv = processor->meters;
    mv.inputLeft = fx::Max32(mv.inputLanePeaks[0], mv.inputLanePeaks[1]);
    mv.inputRight = fx::Max32(mv.inputLanePeaks[2], mv.inputLanePeaks[3]);
    // Cleared here because the sink only sees the combined pair, which the next hand-over
    // overwrites.
    for (int32_t& lane : mv.inputLanePeaks) lane = 0;
    // Peaks are never negative; the shift is logical.
    for (int32_t* peak : {&mv.eqPeakLeft, &mv.eqPeakRight, &mv.outputPeakLeft, &mv.outputPeakRight}) {
        *peak = static_cast<int32_t>(static_cast<uint32_t>(*peak) >> 16);
    }
    if (sink->showStereoPeak) {
        sink->showStereoPeak(sink->user, DSP_METER_INPUT, &mv.inputLeft, &mv.inputRight);
        sink->showStereoPeak(sink->user, DSP_METER_EQ, &mv.eqPeakLeft, &mv.eqPeakRight);
        sink->showStereoPeak(sink->user, DSP_METER_OUTPUT, &mv.outputPeakLeft, &mv.outputPeakRight);
    }
    if (sink->showGain) {
        sink->showGain(sink->user, DSP_METER_AGC, &mv.agcMinGain);
        for (int b = 0; b < BANDS; ++b) {
            // Relies on the meter ids following the band order: b = 2 gives DSP_METER_MID2.
            sink->showGain(sink->user, static_cast<DspMeterId>(DSP_METER_HF + b), &mv.bandMinGain[b]);
        }
    }
    if (sink->showLimiterGain) {
        sink->showLimiterGain(sink->user, DSP_METER_LIMITER, &mv.limiterLevel, LIMITER_THRESHOLD);
    }
    if (sink->showLamp) sink->showLamp(sink->user, DSP_METER_GATE, mv.gateFlag);
    if (sink->handOverEnd) sink->handOverEnd(sink->user);
}

bool DspFastPathAvailable() {
#if defined(VORA_DSP_AVX2)
    // Also checks that the system saves the wide registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

#if defined(VORA_DSP_AVX512)
void DspProcessorRunFastAvx512(DspProcessor* processor, AudioBlock* block);
#endif

DspBlockRun DspFastPathAvx512() {
#if defined(VORA_DSP_AVX512)
    __builtin_cpu_init();
    // AVX2 and FMA are required too, so a build without VORA_DSP_AVX2 gets null here.
    if (DspFastPathAvailable() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512vnni")) {
        return DspProcessorRunFastAvx512;
    }
#endif
    return nullptr;
}

#if defined(VORA_DSP_AVX512)
void DspQuotientsFastAvx512(const int32_t* divisors, int32_t* out, int count, int32_t half, bool plusOne);
#endif

DspQuotients DspQuotientsAvx512() {
#if defined(VORA_DSP_AVX512)
    if (DspFastPathAvx512()) return DspQuotientsFastAvx512;
#endif
    return nullptr;
}

#if !defined(VORA_DSP_AVX2)
// Without the vector file the quotients are the scalar ones (tests call this unconditionally).
void DspQuotientsAvx2(const int32_t* divisors, int32_t* out, int count, int32_t half, bool plusOne) {
    // Widened before the +1, so a divisor of 2^31-1 becomes 2^31 instead of overflowing.
    for (int i = 0; i < count; ++i) out[i] = fx::Q31Quotient(half, int64_t{divisors[i]} + (plusOne ? 1 : 0));
}
#endif

DspBlockRun DspProcessorRunChosen() {
#if defined(VORA_DSP_AVX2)
    if (DspBlockRun wide = DspFastPathAvx512()) return wide;
    if (DspFastPathAvailable()) return DspProcessorRunFastAvx2;
#endif
    return DspProcessorRunReference;
}

void DspProcessorRun(DspProcessor* processor, AudioBlock* block) { processor->run(processor, block); }

DspProcessor* DspProgramProcessor() {
    static DspProcessor program;
    // The language runs this initialiser once, and threads arriving meanwhile wait until it has
    // finished.
    static const bool initialised = [] {
        DspProcessorInit(&program);
        return true;
    }();
    (void)initialised;
    return &program;
}

void DspProcessBlock(AudioBlock* block) { DspProcessorRun(DspProgramProcessor(), block); }
