// Loudness of 16-bit stereo as broadcast meters measure it: the K-weighting filter, mean
// square over 400 ms (momentary) and 3 s (short-term) windows on a 100 ms hop, the integrated
// loudness behind an absolute (-70 LUFS) and a relative (-10 LU) gate, and the loudness
// range (10th to 95th percentile of the short-term values behind -70 LUFS and -20 LU).
// Double precision throughout; both channels weigh 1.0.
#pragma once

#include <cstdint>
#include <vector>

constexpr int BS1770_PIECES_SHORT_TERM = 30;  // 100 ms pieces in 3 s
constexpr int BS1770_PIECES_MOMENTARY = 4;    // ... in 400 ms

struct Bs1770Biquad {
    double b0, b1, b2, a1, a2;
};

struct Bs1770Meter {
    Bs1770Biquad shelf{}, highPass{};
    double z[8][2] = {};          // the two stages' last inputs and outputs (x1 x2 y1 y2 u1 u2 w1 w2), per channel
    long long hopFrames = 0;      // 100 ms
    long long inHop = 0;          // frames of the current piece so far
    double hopSum[2][2] = {};     // per frame parity and channel: the piece's sum of squares so far
    double pieces[BS1770_PIECES_SHORT_TERM] = {};  // mean squares of the latest pieces (ring)
    long long piecesDone = 0;
    double maxMomentary = 0;      // largest window energies so far (full scale 1.0)
    double maxShortTerm = 0;
    std::vector<double> blocks;     // every momentary window's energy, for the gates
    std::vector<double> shortTerms; // every short-term window's energy, for the range
};

// Any rate above 1 kHz; false below.
bool Bs1770Init(Bs1770Meter* meter, int rate);
void Bs1770Add(Bs1770Meter* meter, const int16_t* stereo, long long frames);
// The same frames count of two streams into two meters of the same rate: the bits of
// Bs1770Add on each, where a call of Bs1770Add on a ended with this call when its `ends`
// flag is set and goes on otherwise (denormal flushing happens at the end of a call). Both
// filters run in one register while the meters stand at the same point of a piece.
void Bs1770AddPair(Bs1770Meter* a, const int16_t* sa, Bs1770Meter* b, const int16_t* sb, long long frames, bool endsA,
                   bool endsB);

// LUFS of a window energy; -inf for none.
double Bs1770Lufs(double energy);
// The latest 400 ms and 3 s windows; -inf until that much has been added.
double Bs1770Momentary(const Bs1770Meter* meter);
double Bs1770ShortTerm(const Bs1770Meter* meter);
// -inf when no window passes the gates.
double Bs1770Integrated(const Bs1770Meter* meter);
// 0 when fewer than two short-term windows pass the gates.
double Bs1770Range(const Bs1770Meter* meter);
