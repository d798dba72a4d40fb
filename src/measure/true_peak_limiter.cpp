#include "measure/true_peak_limiter.h"

#include <cmath>
#include <cstring>

#include <immintrin.h>

namespace {

constexpr int32_t UNITY = 1 << 30;  // gain 1 in Q30
constexpr int ATTACK = TRUE_PEAK_LIMITER_ATTACK_FRAMES;
constexpr int DELAY = TRUE_PEAK_LIMITER_DELAY_FRAMES;

// The gain a peak asks for, rounded down so the ramp never ends above it.
int32_t Needed(float peak, float ceiling) {
    if (!(peak > ceiling)) return UNITY;
    return static_cast<int32_t>(std::floor(static_cast<double>(ceiling) / peak * UNITY));
}

// The peak of frame j (within HALF_TAPS of an end of the span) with the signal mirrored
// at that end; the frames needed are in the delay line, the newest being frame `now`.
float MirroredPeak(const TruePeakLimiter* l, int64_t j) {
    constexpr int H = TRUE_PEAK_HALF_TAPS;
    float peak = 0;
    for (int c = 0; c < 2; ++c) {
        float around[2 * H];
        for (int k = 0; k < 2 * H; ++k) {
            int64_t u = j - H + 1 + k;
            if (u < l->begin) u = 2 * l->begin - u;
            if (u >= l->end) u = 2 * (l->end - 1) - u;
            const bool inside = u >= l->begin && u < l->end;  // a span shorter than the filter
            around[k] = inside ? l->delayLine[2 * (u % DELAY) + c] / 32768.0f : 0.0f;
        }
        const float p = TruePeakOfFrame(around);
        peak = p > peak ? p : peak;
    }
    return l->preGain == 1.0 ? peak : static_cast<float>(peak * l->preGain);
}

}  // namespace

void TruePeakLimiterSetSpan(TruePeakLimiter* limiter, int64_t begin, int64_t end) {
    limiter->begin = begin;
    limiter->end = end;
}

void TruePeakLimiterInit(TruePeakLimiter* limiter, double ceilingDb, int rate) {
    *limiter = TruePeakLimiter{};
    limiter->ceiling = static_cast<float>(std::pow(10.0, (ceilingDb - TRUE_PEAK_LIMITER_MARGIN_DB) / 20.0));
    limiter->keep = std::exp(-1.0 / (TRUE_PEAK_LIMITER_RELEASE_SECONDS * rate));
    TruePeakInit(&limiter->detector);
    for (int i = 0; i < ATTACK; ++i) limiter->box[i] = UNITY;
    limiter->boxSum = static_cast<int64_t>(ATTACK) * UNITY;
    limiter->detectFloor = limiter->ceiling;
}

void TruePeakLimiterSetPreGain(TruePeakLimiter* limiter, double preGain) {
    limiter->preGain = preGain;
    limiter->detectFloor = static_cast<float>(limiter->ceiling / preGain);
}

namespace {

// 0 where the reduction is so small that no 16-bit sample would change. A branch, not a
// blend: the blend puts a compare and logic steps on the release's recursion, the branch
// goes the same way all but once per release.
inline double Snapped(double reduction) {
    if (reduction < 1.0 / (1 << 20)) {
        reduction = 0.0;
        asm volatile("" : "+x"(reduction));  // keeps the compiler from making the branch a blend
    }
    return reduction;
}

// x scaled by the pre-gain and the limiter's gain, held within 16 bits.
int16_t Scaled(int16_t x, double gain) {
    const long v = std::lrint(x * gain);
    return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

void ApplyPlain(int16_t* stereo, const double* factors, int n) {
    for (int i = 0; i < 2 * n; ++i) stereo[i] = Scaled(stereo[i], factors[i / 2]);
}

// The same four frames at a time: held within 16 bits before rounding rather than after
// (the same result), rounded to nearest even as lrint does.
__attribute__((target("avx2,fma"))) void ApplyAvx2(int16_t* stereo, const double* factors, int n) {
    const __m256d low = _mm256_set1_pd(-32768.0), high = _mm256_set1_pd(32767.0);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256i x = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(stereo + 2 * i)));
        const __m256d f01 = _mm256_permute4x64_pd(_mm256_castpd128_pd256(_mm_loadu_pd(factors + i)), 0x50);
        const __m256d f23 = _mm256_permute4x64_pd(_mm256_castpd128_pd256(_mm_loadu_pd(factors + i + 2)), 0x50);
        __m256d a = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(x)), f01);
        __m256d b = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(x, 1)), f23);
        a = _mm256_min_pd(_mm256_max_pd(a, low), high);
        b = _mm256_min_pd(_mm256_max_pd(b, low), high);
        const __m128i packed = _mm_packs_epi32(_mm256_cvtpd_epi32(a), _mm256_cvtpd_epi32(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(stereo + 2 * i), packed);
    }
    for (; i < n; ++i) {
        stereo[2 * i] = Scaled(stereo[2 * i], factors[i]);
        stereo[2 * i + 1] = Scaled(stereo[2 * i + 1], factors[i]);
    }
}

bool HasAvx2() {
    static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"));
    return avx2;
}

}  // namespace

namespace {

// n frames through the delay line (DELAY frames, the oldest at `line`), in place: the delayed
// frames come out, the new ones stay. Returns the new position of the oldest.
int PassThrough(int16_t* delayLine, int line, int16_t* stereo, int n) {
    int16_t in[2 * TRUE_PEAK_MAX_FRAMES];
    std::memcpy(in, stereo, sizeof(int16_t) * 2 * static_cast<size_t>(n));
    // Out: the line from `line` on, then the frames that came in, as far as n reaches.
    for (int done = 0; done < n;) {
        const int from = (line + done) % DELAY;
        int take = DELAY - from < n - done ? DELAY - from : n - done;
        if (done >= DELAY) take = n - done;
        const int16_t* source = done >= DELAY ? in + 2 * (done - DELAY) : delayLine + 2 * from;
        if (done < DELAY && done + take > DELAY) take = DELAY - done;
        std::memcpy(stereo + 2 * done, source, sizeof(int16_t) * 2 * static_cast<size_t>(take));
        done += take;
    }
    // In: the last DELAY frames (or all) at their places, frame t at slot t % DELAY.
    const int keep = n < DELAY ? n : DELAY;
    for (int k = n - keep; k < n;) {
        const int to = (line + k) % DELAY;
        const int take = DELAY - to < n - k ? DELAY - to : n - k;
        std::memcpy(delayLine + 2 * to, in + 2 * k, sizeof(int16_t) * 2 * static_cast<size_t>(take));
        k += take;
    }
    return (line + n) % DELAY;
}

// The frames of a call: delay line, sliding minimum, ramp and gain, one frame after another.
// factors gets each frame's factor, stereo the delayed frames. Compiled twice: for calls with
// a frame near an end of the span (the mirrored peaks) and for the others, whose loop has
// no call to keep its state out of registers.
template <bool NEAR_END>
void RunFrames(TruePeakLimiter* l, int16_t* stereo, int n, double* factors) {
    constexpr int H = TRUE_PEAK_HALF_TAPS;
    constexpr int HOLD = TruePeakLimiter::HOLD, MASK = TruePeakLimiter::RING - 1;
    constexpr int64_t REST = static_cast<int64_t>(ATTACK) * UNITY;
    const bool scaled = l->preGain != 1.0;
    const double preGain = l->preGain, keep = l->keep;
    const float ceiling = l->ceiling;
    const int64_t begin = l->begin, end = l->end;
    // The state in locals for the loop (the gain's recursion stays in a register); positions
    // in the delay line and the box are the frame's index modulo their lengths.
    int64_t now = l->frame;
    int line = static_cast<int>(now % DELAY), slot = static_cast<int>(now % ATTACK);
    int minHead = l->minHead, minCount = l->minCount;
    int64_t boxSum = l->boxSum;
    // The reduction (1 - gain) carries the recursion: the release is one multiplication and
    // the ramp one maximum on it; the gain itself is off that chain.
    double reduction = l->reduction;
    for (int i = 0; i < n; ++i, ++now) {
        // The frame leaving the delay line, and the new one in its place.
        int16_t* delayed = l->delayLine + 2 * line;
        const int16_t out[2] = {delayed[0], delayed[1]};
        delayed[0] = stereo[2 * i];
        delayed[1] = stereo[2 * i + 1];
        line = line + 1 == DELAY ? 0 : line + 1;
        const int boxSlot = slot;
        slot = slot + 1 == ATTACK ? 0 : slot + 1;

        float peak = l->framePeaks[i];  // of frame now - H
        const int64_t j = now - H;
        const bool nearEnd = NEAR_END && ((j >= begin && j < begin + H) || (j >= end - H && j < end));
        // At rest (gain 1, no reduction held or ramping) a frame that asks for none changes
        // nothing but the window's newest entry: the common case, taken in a few steps.
        if (!nearEnd && !(peak > ceiling) && reduction == 0.0 && boxSum == REST) {
            // So are the frames after it up to the next that asks for a reduction: they all
            // pass through the delay line as they are.
            int e = i + 1;
            if (!NEAR_END) {
                while (e < n && !(l->framePeaks[e] > ceiling)) ++e;
            }
            stereo[2 * i] = out[0];
            stereo[2 * i + 1] = out[1];
            factors[i] = preGain;
            if (e > i + 1) {
                line = PassThrough(l->delayLine, line, stereo + 2 * (i + 1), e - i - 1);
                for (int k = i + 1; k < e; ++k) factors[k] = preGain;
                slot = static_cast<int>((slot + (e - i - 1)) % ATTACK);
                now += e - i - 1;
                i = e - 1;
            }
            l->minIndex[minHead] = now;
            l->minGain[minHead] = UNITY;
            minCount = 1;
            continue;
        }
        // Releasing with nothing held (the window's single entry asks for none, the ramp at
        // 1): up to the next frame that asks for a reduction only the gain moves, as the full
        // step would move it; its recursion alone, and the frames through the delay line in
        // one copy.
        if (!NEAR_END && !(peak > ceiling) && boxSum == REST && minCount == 1 && l->minGain[minHead] == UNITY) {
            int e = i + 1;
            while (e < n && !(l->framePeaks[e] > ceiling)) ++e;
            stereo[2 * i] = out[0];
            stereo[2 * i + 1] = out[1];
            if (e > i + 1) {
                line = PassThrough(l->delayLine, line, stereo + 2 * (i + 1), e - i - 1);
                slot = static_cast<int>((slot + (e - i - 1)) % ATTACK);
            }
            for (int k = i; k < e; ++k) {
                // The ramp asks for no reduction (REST - REST = 0) and the release's is never
                // below 0: the maximum with it changes nothing.
                reduction = Snapped(reduction * keep);
                const double gain = 1.0 - reduction;
                factors[k] = scaled ? preGain * gain : gain;
            }
            now += e - i - 1;
            i = e - 1;
            l->minIndex[minHead] = now;
            continue;
        }
        if (nearEnd) {
            const float mirrored = MirroredPeak(l, j);
            peak = mirrored > peak ? mirrored : peak;
        }
        // The sliding minimum of the gains asked for: entries stay in rising order of gain.
        // First the entry that leaves the window (the window holds HOLD frames, so it must go
        // before the new one comes in), then those the new one undercuts.
        if (minCount > 0 && l->minIndex[minHead] <= now - HOLD) {
            minHead = (minHead + 1) & MASK;
            --minCount;
        }
        const int32_t g = Needed(peak, ceiling);
        const int back = (minHead + minCount - 1) & MASK, beforeBack = (minHead + minCount - 2) & MASK;
        if (g == UNITY && minCount > 0 && l->minGain[back] == UNITY && (minCount == 1 || l->minGain[beforeBack] < UNITY)) {
            // The newest entry asks for none either: the loop below would drop it and put this one in its place.
            l->minIndex[back] = now;
        } else {
            while (minCount > 0 && l->minGain[(minHead + minCount - 1) & MASK] >= g) --minCount;
            l->minIndex[(minHead + minCount) & MASK] = now;
            l->minGain[(minHead + minCount) & MASK] = g;
            ++minCount;
        }
        const int32_t held = l->minGain[minHead];
        boxSum += held - l->box[boxSlot];
        l->box[boxSlot] = held;

        // The ramp's reduction, and a release that lets the reduction go no faster than its
        // time constant; so small that no 16-bit sample would change: none.
        const double ramp = static_cast<double>(REST - boxSum) / static_cast<double>(REST);
        double next = reduction * keep;
        next = ramp > next ? ramp : next;  // a maximum instruction, not a branch that mispredicts
        reduction = Snapped(next);
        const double gain = 1.0 - reduction;
        stereo[2 * i] = out[0];
        stereo[2 * i + 1] = out[1];
        factors[i] = scaled ? preGain * gain : gain;
    }
    l->frame = now;
    l->minHead = minHead;
    l->minCount = minCount;
    l->boxSum = boxSum;
    l->reduction = reduction;
}

}  // namespace

void TruePeakLimiterRun(TruePeakLimiter* l, int16_t* stereo, int n) {
    const int64_t first = l->frame;  // stream index of stereo's first frame
    // Frames before the span and from its end on are silence.
    const int64_t spanFrom = l->begin - first, spanTo = l->end - first;
    const int before = static_cast<int>(spanFrom < 0 ? 0 : spanFrom < n ? spanFrom : n);
    const int after = static_cast<int>(spanTo < 0 ? 0 : spanTo < n ? spanTo : n);
    if (before > 0) std::memset(stereo, 0, sizeof(int16_t) * 2 * static_cast<size_t>(before));
    if (after < n) std::memset(stereo + 2 * after, 0, sizeof(int16_t) * 2 * static_cast<size_t>(n - after));
    // Where nothing can pass the ceiling, every frame's peak counts as silence: it asks for no gain.
    // The detector is linear: the scaled signal's peaks are the unscaled ones times the pre-gain.
    // Its floor sits a little lower so that a peak it leaves out as 0 is under the ceiling
    // once scaled, rounding included.
    const float floor = l->preGain == 1.0 ? l->detectFloor : l->detectFloor * 0.9999f;
    if (!TruePeakDetectAbove(&l->detector, stereo, n, floor, l->framePeaks)) {
        for (int i = 0; i < n; ++i) l->framePeaks[i] = 0;
    } else if (l->preGain != 1.0) {
        for (int i = 0; i < n; ++i) l->framePeaks[i] = static_cast<float>(l->framePeaks[i] * l->preGain);
    }
    // Each frame's factor, applied after the loop: stereo holds the delayed frames until then.
    double factors[TRUE_PEAK_MAX_FRAMES];
    const int64_t j0 = l->frame - TRUE_PEAK_HALF_TAPS, j1 = j0 + n;  // the frames whose peaks come in
    const bool nearEnd = (j0 < l->begin + TRUE_PEAK_HALF_TAPS && j1 > l->begin) ||
                         (j0 < l->end && j1 > l->end - TRUE_PEAK_HALF_TAPS);
    if (nearEnd) RunFrames<true>(l, stereo, n, factors);
    else RunFrames<false>(l, stereo, n, factors);
    // lrint(x * factor) held within 16 bits: the frames at gain 1 come out unchanged.
    if (HasAvx2()) ApplyAvx2(stereo, factors, n);
    else ApplyPlain(stereo, factors, n);
}
