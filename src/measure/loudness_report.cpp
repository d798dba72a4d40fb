#include "measure/loudness_report.h"

#include <cmath>

namespace {

// v rounded to `digits` decimals, without the minus of a figure that rounds to zero.
double Rounded(double v, int digits) {
    const double scale = digits == 1 ? 10.0 : 100.0;
    const double r = std::round(v * scale) / scale;
    return r == 0 ? 0.0 : r;
}

// A figure to one decimal, or a dash for one that does not exist.
void Cell(FILE* f, double v) {
    if (std::isfinite(v)) std::fprintf(f, " %9.1f", Rounded(v, 1));
    else std::fprintf(f, " %9s", "-inf");
}

void Row(FILE* f, const char* name, double in, double out, const char* unit) {
    std::fprintf(f, "  %-22s", name);
    Cell(f, in);
    Cell(f, out);
    std::fprintf(f, "  %s\n", unit);
}

void Number(FILE* f, double v) {
    if (std::isfinite(v)) std::fprintf(f, "%.2f", Rounded(v, 2));
    else std::fputs("null", f);
}

void Figures(FILE* f, const LoudnessFigures& x, int indent) {
    const struct {
        const char* key;
        double value;
    } rows[] = {
        {"integrated_lufs", x.integratedLufs},       {"loudness_range_lu", x.rangeLu},
        {"max_momentary_lufs", x.maxMomentaryLufs},  {"max_short_term_lufs", x.maxShortTermLufs},
        {"sample_peak_dbfs", x.samplePeakDbfs},      {"true_peak_dbtp", x.truePeakDbtp},
    };
    std::fputs("{\n", f);
    for (const auto& r : rows) {
        std::fprintf(f, "%*s\"%s\": ", indent + 2, "", r.key);
        Number(f, r.value);
        std::fputs(",\n", f);
    }
    std::fprintf(f, "%*s\"clipped_samples\": %lld\n%*s}", indent + 2, "", x.clippedSamples, indent, "");
}

}  // namespace

void LoudnessReportPrint(FILE* f, const LoudnessReport& r) {
    std::fprintf(f, "  %-22s %9s %9s\n", "", "IN", "OUT");
    Row(f, "integrated loudness", r.in.integratedLufs, r.out.integratedLufs, "LUFS");
    Row(f, "loudness range", r.in.rangeLu, r.out.rangeLu, "LU");
    Row(f, "max momentary", r.in.maxMomentaryLufs, r.out.maxMomentaryLufs, "LUFS");
    Row(f, "max short-term", r.in.maxShortTermLufs, r.out.maxShortTermLufs, "LUFS");
    Row(f, "sample peak", r.in.samplePeakDbfs, r.out.samplePeakDbfs, "dBFS");
    Row(f, "true peak", r.in.truePeakDbtp, r.out.truePeakDbtp, "dBTP");
    std::fprintf(f, "  %-22s %9s %9lld\n", "clipped samples", "", r.out.clippedSamples);
    if (r.target) {
        std::fprintf(f, "  %-22s %9s %9.1f  LUFS, gain %+.2f dB before the %.1f dBTP ceiling\n", "target", "",
                     Rounded(r.targetLufs, 1), Rounded(r.targetGainDb, 2), r.ceilingDbtp);
        if (!r.targetReached) std::fprintf(f, "  warning: target not reached: %s\n", r.targetNote);
    }
}

void LoudnessJsonString(FILE* f, const char* text) {
    std::fputc('"', f);
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p == '"' || *p == '\\') std::fprintf(f, "\\%c", *p);
        else if (*p < 0x20) std::fprintf(f, "\\u%04x", *p);
        else std::fputc(*p, f);
    }
    std::fputc('"', f);
}

void LoudnessReportJson(FILE* f, const LoudnessReport& r, int indent) {
    const int in2 = indent + 2;
    std::fprintf(f, "{\n%*s\"input\": ", in2, "");
    LoudnessJsonString(f, r.input);
    std::fprintf(f, ",\n%*s\"output\": ", in2, "");
    LoudnessJsonString(f, r.output);
    std::fprintf(f, ",\n%*s\"sample_rate_hz\": %d,\n", in2, "", r.rate);
    std::fprintf(f, "%*s\"duration_s\": %.3f,\n", in2, "", r.rate > 0 ? static_cast<double>(r.in.frames) / r.rate : 0.0);
    std::fprintf(f, "%*s\"ceiling_dbtp\": ", in2, "");
    if (r.ceiling) Number(f, r.ceilingDbtp);
    else std::fputs("null", f);
    if (r.target) {
        std::fprintf(f, ",\n%*s\"target_lufs\": ", in2, "");
        Number(f, r.targetLufs);
        std::fprintf(f, ",\n%*s\"target_gain_db\": ", in2, "");
        Number(f, r.targetGainDb);
        std::fprintf(f, ",\n%*s\"target_reached\": %s", in2, "", r.targetReached ? "true" : "false");
        if (!r.targetReached) {
            std::fprintf(f, ",\n%*s\"target_note\": ", in2, "");
            LoudnessJsonString(f, r.targetNote);
        }
    }
    std::fprintf(f, ",\n%*s\"in\": ", in2, "");
    Figures(f, r.in, in2);
    std::fprintf(f, ",\n%*s\"out\": ", in2, "");
    Figures(f, r.out, in2);
    std::fprintf(f, "\n%*s}", indent, "");
}
