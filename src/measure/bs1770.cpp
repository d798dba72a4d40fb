#include "measure/bs1770.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <immintrin.h>

namespace {

constexpr double ABSOLUTE_GATE_LUFS = -70.0;
constexpr double RELATIVE_GATE_LU = -10.0;
constexpr double RANGE_GATE_LU = -20.0;
constexpr double RANGE_LOW = 0.10;
constexpr double RANGE_HIGH = 0.95;
// A short-term value for the range every this many pieces (1 s): windows 2 s apart overlap
// enough that a finer hop moves the range by hundredths of an LU only.
constexpr int RANGE_HOP_PIECES = 10;
// Filter state below this is flushed at the end of a call: silence would otherwise leave
// the high-pass's decay in denormals, a hundred times slower to compute.
constexpr double FLUSH_BELOW = 1e-20;

// The two stages of the K-weighting for a rate, from the analogue prototypes' pole frequency,
// gain and Q by the bilinear transform.
Bs1770Biquad Shelf(int rate) {
    const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
    const double k = std::tan(M_PI * f0 / rate);
    const double vh = std::pow(10.0, gainDb / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1.0 + k / q + k * k;
    return {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
            2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

Bs1770Biquad HighPass(int rate) {
    const double f0 = 38.13547087602444, q = 0.5003270373238773;
    const double k = std::tan(M_PI * f0 / rate);
    const double a0 = 1.0 + k / q + k * k;
    return {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

double Energy(double lufs) { return std::pow(10.0, (lufs + 0.691) / 10.0); }

// Mean of the energies at or above the gate; 0 for none.
double GatedMean(const std::vector<double>& energies, double gate) {
    double sum = 0;
    long long n = 0;
    for (double e : energies) {
        if (e >= gate) {
            sum += e;
            ++n;
        }
    }
    return n ? sum / static_cast<double>(n) : 0.0;
}

double WindowMean(const Bs1770Meter* m, int count) {
    double sum = 0;
    for (int i = 1; i <= count; ++i) sum += m->pieces[(m->piecesDone - i) % BS1770_PIECES_SHORT_TERM];
    return sum / count;
}

void PieceDone(Bs1770Meter* m) {
    const double sum = (m->hopSum[0][0] + m->hopSum[0][1]) + (m->hopSum[1][0] + m->hopSum[1][1]);
    m->pieces[m->piecesDone % BS1770_PIECES_SHORT_TERM] = sum / static_cast<double>(m->hopFrames);
    ++m->piecesDone;
    m->hopSum[0][0] = m->hopSum[0][1] = m->hopSum[1][0] = m->hopSum[1][1] = 0;
    m->inHop = 0;
    if (m->piecesDone >= BS1770_PIECES_MOMENTARY) {
        const double e = WindowMean(m, BS1770_PIECES_MOMENTARY);
        m->blocks.push_back(e);
        m->maxMomentary = std::max(m->maxMomentary, e);
    }
    if (m->piecesDone >= BS1770_PIECES_SHORT_TERM) {
        const double e = WindowMean(m, BS1770_PIECES_SHORT_TERM);
        m->maxShortTerm = std::max(m->maxShortTerm, e);
        if ((m->piecesDone - BS1770_PIECES_SHORT_TERM) % RANGE_HOP_PIECES == 0) m->shortTerms.push_back(e);
    }
}

// Each stage in direct form I: y = b0 x + b2 x2 + b1 x1 - a2 y2 - a1 y1, every product after
// the first added by a fused multiply-add in this order. Exactly rounded either way, so both
// builds below give the same bits; only the last step, on y1, is on the recursive path.

// Two lanes, one a channel, and the operations the filter needs; the vector build below
// is the same steps on a register.
struct Pair {
    double v[2];
};
inline Pair Set(double a) { return {{a, a}}; }
inline Pair Mul(Pair a, Pair b) { return {{a.v[0] * b.v[0], a.v[1] * b.v[1]}}; }
inline Pair Fma(Pair a, Pair b, Pair c) { return {{std::fma(a.v[0], b.v[0], c.v[0]), std::fma(a.v[1], b.v[1], c.v[1])}}; }
inline Pair Load(const int16_t* frame) { return {{static_cast<double>(frame[0]), static_cast<double>(frame[1])}}; }
inline Pair LoadState(const double* p) { return {{p[0], p[1]}}; }
inline void StoreState(double* p, Pair a) { p[0] = a.v[0], p[1] = a.v[1]; }

struct Wide {
    __m128d v;
};
__attribute__((target("avx2,fma"))) inline Wide WSet(double a) { return {_mm_set1_pd(a)}; }
__attribute__((target("avx2,fma"))) inline Wide Mul(Wide a, Wide b) { return {_mm_mul_pd(a.v, b.v)}; }
__attribute__((target("avx2,fma"))) inline Wide Fma(Wide a, Wide b, Wide c) { return {_mm_fmadd_pd(a.v, b.v, c.v)}; }
__attribute__((target("avx2,fma"))) inline Wide WLoad(const int16_t* frame) {
    int32_t both;
    std::memcpy(&both, frame, 4);
    return {_mm_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_cvtsi32_si128(both)))};
}
__attribute__((target("avx2,fma"))) inline Wide WLoadState(const double* p) { return {_mm_loadu_pd(p)}; }
__attribute__((target("avx2,fma"))) inline void StoreState(double* p, Wide a) { _mm_storeu_pd(p, a.v); }

// Each stage in direct form I: y = b0 x + b2 x2 + b1 x1 - a2 y2 - a1 y1, every product after
// the first added by a fused multiply-add in this order. Exactly rounded either way, so both
// builds give the same bits; only the last step, on y1, is on the recursive path. The squares
// go into two sums per channel by the frame's parity within the piece: two chains of
// additions instead of one, and the same bits however the audio is cut into calls.
#define VORA_BS1770_FILTER(V, SET, LOAD, LOADSTATE)                                              \
    const V sb0 = SET(m->shelf.b0), sb1 = SET(m->shelf.b1), sb2 = SET(m->shelf.b2);              \
    const V sa1 = SET(-m->shelf.a1), sa2 = SET(-m->shelf.a2);                                      \
    const V hb0 = SET(m->highPass.b0), hb1 = SET(m->highPass.b1), hb2 = SET(m->highPass.b2);     \
    const V ha1 = SET(-m->highPass.a1), ha2 = SET(-m->highPass.a2), scale = SET(1.0 / 32768.0); \
    V x1 = LOADSTATE(m->z[0]), x2 = LOADSTATE(m->z[1]), y1 = LOADSTATE(m->z[2]);                  \
    V y2 = LOADSTATE(m->z[3]), u1 = LOADSTATE(m->z[4]), u2 = LOADSTATE(m->z[5]);                  \
    V w1 = LOADSTATE(m->z[6]), w2 = LOADSTATE(m->z[7]);                                           \
    V sums[2] = {LOADSTATE(m->hopSum[0]), LOADSTATE(m->hopSum[1])};                               \
    auto step = [&](long long i, int parity) __attribute__((always_inline)) {                      \
        const V x = Mul(LOAD(stereo + 2 * i), scale);                                              \
        const V y = Fma(sa1, y1, Fma(sa2, y2, Fma(sb1, x1, Fma(sb2, x2, Mul(sb0, x)))));          \
        x2 = x1, x1 = x, y2 = y1, y1 = y;                                                          \
        const V w = Fma(ha1, w1, Fma(ha2, w2, Fma(hb1, u1, Fma(hb2, u2, Mul(hb0, y)))));          \
        u2 = u1, u1 = y, w2 = w1, w1 = w;                                                          \
        sums[parity] = Fma(w, w, sums[parity]);                                                    \
    };                                                                                             \
    long long i = 0;                                                                               \
    if ((m->inHop & 1) && n > 0) step(i++, 1);                                                     \
    for (; i + 1 < n; i += 2) {                                                                    \
        step(i, 0);                                                                                \
        step(i + 1, 1);                                                                            \
    }                                                                                              \
    if (i < n) step(i, 0);                                                                         \
    StoreState(m->z[0], x1), StoreState(m->z[1], x2), StoreState(m->z[2], y1);                    \
    StoreState(m->z[3], y2), StoreState(m->z[4], u1), StoreState(m->z[5], u2);                    \
    StoreState(m->z[6], w1), StoreState(m->z[7], w2);                                             \
    StoreState(m->hopSum[0], sums[0]), StoreState(m->hopSum[1], sums[1]);

// Two meters' filters side by side in one register, lanes [a left, a right, b left, b right]:
// each lane takes the steps of the two-lane build, so each meter gets its bits; the two
// recursions' latencies overlap.
struct Quad {
    __m256d v;
};
__attribute__((target("avx2,fma"))) inline Quad QSet(double a) { return {_mm256_set1_pd(a)}; }
__attribute__((target("avx2,fma"))) inline Quad Mul(Quad a, Quad b) { return {_mm256_mul_pd(a.v, b.v)}; }
__attribute__((target("avx2,fma"))) inline Quad Fma(Quad a, Quad b, Quad c) { return {_mm256_fmadd_pd(a.v, b.v, c.v)}; }

__attribute__((target("avx2,fma"))) void FilterPairFma(Bs1770Meter* a, const int16_t* sa, Bs1770Meter* b,
                                                       const int16_t* sb, long long n) {
    Bs1770Meter* m = a;  // the coefficients, the same for both
    auto load = [&](long long i) __attribute__((always_inline, target("avx2,fma"))) {
        int32_t both[2];
        std::memcpy(&both[0], sa + 2 * i, 4);
        std::memcpy(&both[1], sb + 2 * i, 4);
        int64_t four;
        std::memcpy(&four, both, 8);
        return Quad{_mm256_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_cvtsi64_si128(four)))};
    };
    auto state = [&](double (*pa)[2], double (*pb)[2], int k) __attribute__((always_inline, target("avx2,fma"))) {
        return Quad{_mm256_set_m128d(_mm_loadu_pd(pb[k]), _mm_loadu_pd(pa[k]))};
    };
    auto keep = [&](double (*pa)[2], double (*pb)[2], int k, Quad v) __attribute__((always_inline, target("avx2,fma"))) {
        _mm_storeu_pd(pa[k], _mm256_castpd256_pd128(v.v));
        _mm_storeu_pd(pb[k], _mm256_extractf128_pd(v.v, 1));
    };
    const Quad sb0 = QSet(m->shelf.b0), sb1 = QSet(m->shelf.b1), sb2 = QSet(m->shelf.b2);
    const Quad sa1 = QSet(-m->shelf.a1), sa2 = QSet(-m->shelf.a2);
    const Quad hb0 = QSet(m->highPass.b0), hb1 = QSet(m->highPass.b1), hb2 = QSet(m->highPass.b2);
    const Quad ha1 = QSet(-m->highPass.a1), ha2 = QSet(-m->highPass.a2), scale = QSet(1.0 / 32768.0);
    Quad x1 = state(a->z, b->z, 0), x2 = state(a->z, b->z, 1), y1 = state(a->z, b->z, 2);
    Quad y2 = state(a->z, b->z, 3), u1 = state(a->z, b->z, 4), u2 = state(a->z, b->z, 5);
    Quad w1 = state(a->z, b->z, 6), w2 = state(a->z, b->z, 7);
    Quad sums[2] = {state(a->hopSum, b->hopSum, 0), state(a->hopSum, b->hopSum, 1)};
    auto step = [&](long long i, int parity) __attribute__((always_inline, target("avx2,fma"))) {
        const Quad x = Mul(load(i), scale);
        const Quad y = Fma(sa1, y1, Fma(sa2, y2, Fma(sb1, x1, Fma(sb2, x2, Mul(sb0, x)))));
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        const Quad w = Fma(ha1, w1, Fma(ha2, w2, Fma(hb1, u1, Fma(hb2, u2, Mul(hb0, y)))));
        u2 = u1, u1 = y, w2 = w1, w1 = w;
        sums[parity] = Fma(w, w, sums[parity]);
    };
    long long i = 0;
    if ((a->inHop & 1) && n > 0) step(i++, 1);
    for (; i + 1 < n; i += 2) {
        step(i, 0);
        step(i + 1, 1);
    }
    if (i < n) step(i, 0);
    keep(a->z, b->z, 0, x1), keep(a->z, b->z, 1, x2), keep(a->z, b->z, 2, y1), keep(a->z, b->z, 3, y2);
    keep(a->z, b->z, 4, u1), keep(a->z, b->z, 5, u2), keep(a->z, b->z, 6, w1), keep(a->z, b->z, 7, w2);
    keep(a->hopSum, b->hopSum, 0, sums[0]), keep(a->hopSum, b->hopSum, 1, sums[1]);
}

// For machines without the instruction: the same bits, in software.
void FilterPlain(Bs1770Meter* m, const int16_t* stereo, long long n) { VORA_BS1770_FILTER(Pair, Set, Load, LoadState) }

__attribute__((target("avx2,fma"))) void FilterFma(Bs1770Meter* m, const int16_t* stereo, long long n) {
    VORA_BS1770_FILTER(Wide, WSet, WLoad, WLoadState)
}

bool HasFma() {
    static const bool fma = (__builtin_cpu_init(), __builtin_cpu_supports("fma") && __builtin_cpu_supports("avx2"));
    return fma;
}

// Denormals: see Filter.
void Flush(Bs1770Meter* m);

void Filter(Bs1770Meter* m, const int16_t* stereo, long long n) {
    if (HasFma()) FilterFma(m, stereo, n);
    else FilterPlain(m, stereo, n);
    Flush(m);
}

void Flush(Bs1770Meter* m) {
    // Denormals: flush a decayed recursion (the inputs x, u are whole multiples of 2^-15 or
    // exact products of them and decay with it).
    double level = 0;
    for (int k : {2, 3, 6, 7}) level += std::fabs(m->z[k][0]) + std::fabs(m->z[k][1]);
    if (level < FLUSH_BELOW) {
        for (int k : {2, 3, 6, 7}) m->z[k][0] = m->z[k][1] = 0;
    }
}

}  // namespace

bool Bs1770Init(Bs1770Meter* meter, int rate) {
    if (rate < 1000) return false;
    *meter = Bs1770Meter{};
    meter->shelf = Shelf(rate);
    meter->highPass = HighPass(rate);
    meter->hopFrames = (rate + 5) / 10;
    return true;
}

void Bs1770Add(Bs1770Meter* meter, const int16_t* stereo, long long frames) {
    while (frames > 0) {
        const long long n = std::min(frames, meter->hopFrames - meter->inHop);
        Filter(meter, stereo, n);
        meter->inHop += n;
        if (meter->inHop == meter->hopFrames) PieceDone(meter);
        stereo += 2 * n;
        frames -= n;
    }
}

void Bs1770AddPair(Bs1770Meter* a, const int16_t* sa, Bs1770Meter* b, const int16_t* sb, long long frames, bool endsA,
                   bool endsB) {
    const bool together = HasFma() && a->hopFrames == b->hopFrames && std::memcmp(&a->shelf, &b->shelf, sizeof a->shelf) == 0 &&
                          std::memcmp(&a->highPass, &b->highPass, sizeof a->highPass) == 0;
    if (!together || a->inHop != b->inHop) {
        // Apart: each as its own calls would have it (a flush at the end of a call only).
        Bs1770Meter* meters[2] = {a, b};
        const int16_t* streams[2] = {sa, sb};
        const bool ends[2] = {endsA, endsB};
        for (int k = 0; k < 2; ++k) {
            Bs1770Meter* m = meters[k];
            const int16_t* stereo = streams[k];
            long long left = frames;
            while (left > 0) {
                const long long n = std::min(left, m->hopFrames - m->inHop);
                if (HasFma()) FilterFma(m, stereo, n);
                else FilterPlain(m, stereo, n);
                m->inHop += n;
                const bool full = m->inHop == m->hopFrames;
                if (full || (n == left && ends[k])) Flush(m);
                if (full) PieceDone(m);
                stereo += 2 * n;
                left -= n;
            }
        }
        return;
    }
    while (frames > 0) {
        const long long n = std::min(frames, a->hopFrames - a->inHop);
        FilterPairFma(a, sa, b, sb, n);
        a->inHop += n;
        b->inHop += n;
        const bool full = a->inHop == a->hopFrames;
        if (full || (n == frames && endsA)) Flush(a);
        if (full || (n == frames && endsB)) Flush(b);
        if (full) {
            PieceDone(a);
            PieceDone(b);
        }
        sa += 2 * n;
        sb += 2 * n;
        frames -= n;
    }
}

double Bs1770Lufs(double energy) { return energy > 0 ? -0.691 + 10.0 * std::log10(energy) : -INFINITY; }

double Bs1770Momentary(const Bs1770Meter* meter) {
    return meter->piecesDone >= BS1770_PIECES_MOMENTARY ? Bs1770Lufs(WindowMean(meter, BS1770_PIECES_MOMENTARY))
                                                        : -INFINITY;
}

double Bs1770ShortTerm(const Bs1770Meter* meter) {
    return meter->piecesDone >= BS1770_PIECES_SHORT_TERM ? Bs1770Lufs(WindowMean(meter, BS1770_PIECES_SHORT_TERM))
                                                         : -INFINITY;
}

double Bs1770Integrated(const Bs1770Meter* meter) {
    const double ungated = GatedMean(meter->blocks, Energy(ABSOLUTE_GATE_LUFS));
    if (ungated <= 0) return -INFINITY;
    const double gate = std::max(Energy(ABSOLUTE_GATE_LUFS), ungated * std::pow(10.0, RELATIVE_GATE_LU / 10.0));
    return Bs1770Lufs(GatedMean(meter->blocks, gate));
}

double Bs1770Range(const Bs1770Meter* meter) {
    const double ungated = GatedMean(meter->shortTerms, Energy(ABSOLUTE_GATE_LUFS));
    if (ungated <= 0) return 0;
    const double gate = std::max(Energy(ABSOLUTE_GATE_LUFS), ungated * std::pow(10.0, RANGE_GATE_LU / 10.0));
    std::vector<double> kept;
    for (double e : meter->shortTerms) {
        if (e >= gate) kept.push_back(e);
    }
    if (kept.size() < 2) return 0;
    std::sort(kept.begin(), kept.end());
    const double last = static_cast<double>(kept.size() - 1);
    const double low = kept[static_cast<size_t>(last * RANGE_LOW + 0.5)];
    const double high = kept[static_cast<size_t>(last * RANGE_HIGH + 0.5)];
    return Bs1770Lufs(high) - Bs1770Lufs(low);
}
