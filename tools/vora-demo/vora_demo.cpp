// vora-demo OUT.wav: 20 s of programme-like test material, the same bytes on every run.
// 16-bit stereo at 44100 Hz: a chord over bass, drums with noise bursts, a short pause,
// a quiet melody, a loud dense passage and a fading tail, so that the AGC, the band
// compressors, the limiter and the gate all have something to do.

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/cli_conventions.h"

namespace {

constexpr int RATE = 44100;
constexpr double SECONDS = 20.0;
constexpr double PI = 3.14159265358979323846;

struct Noise {
    uint32_t state = 0x12345678u;
    double Next() {  // -1..1
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }
};

double Db(double db) { return std::pow(10.0, db / 20.0); }

double Sine(double hz, double t) { return std::sin(2.0 * PI * hz * t); }

// A few harmonics with falling weights: a softer tone than a sine, brighter than none.
double Tone(double hz, double t) {
    return 0.6 * Sine(hz, t) + 0.25 * Sine(2 * hz, t) + 0.1 * Sine(3 * hz, t) + 0.05 * Sine(5 * hz, t);
}

}  // namespace

int main(int argc, char** argv) {
    static const char USAGE[] =
        "usage: vora-demo OUT.wav\n"
        "  writes 20 s of programme-like 16-bit stereo test material at 44100 Hz into OUT.wav\n"
        "  --help, --version  this text, the version\n";
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) return CliHelp(USAGE);
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return CliVersion("vora-demo");
    if (argc == 2 && argv[1][0] == '-' && argv[1][1] != '\0') return CliBadUsage("vora-demo", "unknown option %s", argv[1]);
    if (argc != 2) return CliBadUsage("vora-demo", argc < 2 ? "need an output file" : "too many arguments");
    SF_INFO info{};
    info.samplerate = RATE;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open(argv[1], SFM_WRITE, &info);
    if (!out) {
        std::fprintf(stderr, "vora-demo: %s: %s\n", argv[1], sf_strerror(nullptr));
        return 1;
    }
    Noise noise;
    double lowNoiseL = 0, lowNoiseR = 0;
    const int frames = static_cast<int>(SECONDS * RATE);
    std::vector<short> buffer(2 * 4096);
    int filled = 0;
    for (int n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / RATE;
        double l = 0, r = 0;
        const double nl = noise.Next(), nr = noise.Next();
        lowNoiseL += 0.05 * (nl - lowNoiseL);
        lowNoiseR += 0.05 * (nr - lowNoiseR);
        if (t < 4.0) {  // chord over bass, slow swell
            const double swell = Db(-20) * (0.7 + 0.3 * Sine(0.5, t));
            l = swell * (Tone(220, t) + 0.8 * Tone(277.18, t) + 0.6 * Tone(329.63, t)) + Db(-16) * Sine(55, t);
            r = swell * (0.8 * Tone(220, t) + Tone(277.18, t) + 0.7 * Tone(329.63, t)) + Db(-16) * Sine(55, t);
        } else if (t < 8.0) {  // drums: kick every half second, noise bursts between
            const double beat = std::fmod(t - 4.0, 0.5);
            const double kick = Db(-8) * std::exp(-beat * 18.0) * Sine(50.0 + 60.0 * std::exp(-beat * 30.0), beat);
            const double off = std::fmod(t - 4.25, 0.5);
            const double burst = off >= 0 && off < 0.06 ? Db(-14) * std::exp(-off * 60.0) : 0.0;
            l = kick + burst * nl + Db(-30) * Tone(440, t);
            r = kick + burst * nr + Db(-30) * Tone(440, t);
        } else if (t < 8.8) {  // pause: digital silence
            l = r = 0;
        } else if (t < 13.0) {  // quiet melody
            static const double notes[] = {392.0, 440.0, 493.88, 523.25, 587.33, 523.25, 440.0, 392.0};
            const int step = static_cast<int>((t - 8.8) / 0.5) % 8;
            const double within = std::fmod(t - 8.8, 0.5);
            const double env = Db(-36) * std::min(1.0, within * 40.0) * std::exp(-within * 3.0);
            l = env * Tone(notes[step], t) + Db(-50) * lowNoiseL;
            r = 0.8 * env * Tone(notes[step], t) + Db(-50) * lowNoiseR;
        } else if (t < 17.0) {  // loud and dense: bass line, bright chord, noise
            const double bassHz = (static_cast<int>((t - 13.0) / 0.25) % 2) ? 82.41 : 61.74;
            const double chord = Tone(659.25, t) + Tone(987.77, t) + 0.7 * Tone(1318.5, t);
            l = Db(-6) * Sine(bassHz, t) + Db(-18) * chord + Db(-24) * nl;
            r = Db(-6) * Sine(bassHz, t) + Db(-19) * chord + Db(-24) * nr;
        } else {  // fading tail of tone and rumble
            const double fade = Db(-10 - 12.0 * (t - 17.0));
            l = fade * (Tone(146.83, t) + 3.0 * lowNoiseL);
            r = fade * (Tone(146.83, t) + 3.0 * lowNoiseR);
        }
        auto toShort = [](double v) {
            double s = std::round(v * 32767.0);
            if (s > 32767) s = 32767;
            if (s < -32768) s = -32768;
            return static_cast<short>(s);
        };
        buffer[2 * filled] = toShort(l);
        buffer[2 * filled + 1] = toShort(r);
        if (++filled == 4096) {
            sf_writef_short(out, buffer.data(), filled);
            filled = 0;
        }
    }
    if (filled) sf_writef_short(out, buffer.data(), filled);
    if (sf_close(out) != 0) {
        std::fprintf(stderr, "vora-demo: %s: write error\n", argv[1]);
        return 1;
    }
    return 0;
}
