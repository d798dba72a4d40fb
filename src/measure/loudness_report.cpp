/*
 * Writes a loudness report to an open stream, as a table for reading or as a JSON object. Figures
 * are rounded on the way out, and one that is not finite becomes -inf in the table and null in
 * JSON. A file name may hold bytes that are not UTF-8: its JSON string then carries replacement
 * characters, and a further member gives the exact bytes in hex. The object ends without a line
 * break, so it can stand inside a larger document.
 */
#include "measure/loudness_report.h"

#include <cmath>

namespace {

// v rounded to `digits` decimals, without the minus of a figure that rounds to zero.
double Rounded(double v, int digits) {
    const double scale = digits == 1 ? 10.0 : 100.0;
    // -0.04 to one decimal rounds to -0.0, which compares equal to 0 and is returned as plain 0.0.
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

// indent is the column of the closing brace, with the members 2 further in; the opening brace
// continues the caller's line.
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
    // The one integer comes last, without a comma, so each row above can end in one.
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
    // Only the OUT count is shown; the IN column stays blank.
    std::fprintf(f, "  %-22s %9s %9lld\n", "clipped samples", "", r.out.clippedSamples);
    if (r.target) {
        std::fprintf(f, "  %-22s %9s %9.1f  LUFS, gain %+.2f dB before the %.1f dBTP ceiling\n", "target", "",
                     Rounded(r.targetLufs, 1), Rounded(r.targetGainDb, 2), r.ceilingDbtp);
        if (!r.targetReached) std::fprintf(f, "  warning: target not reached: %s\n", r.targetNote);
    }
}

namespace {

// Length of the well-formed UTF-8 sequence at p (1..4), or 0 when it is not one.
int Utf8Length(const unsigned char* p) {
    const unsigned c = p[0];
    if (c < 0x80) return 1;
    int n;
    unsigned min;
    if ((c & 0xE0) == 0xC0) n = 2, min = 0x80;
    else if ((c & 0xF0) == 0xE0) n = 3, min = 0x800;
    else if ((c & 0xF8) == 0xF0) n = 4, min = 0x10000;
    else return 0;
    // Keeps the lead byte's payload bits: for n = 2 the mask is 0x1F, so C3 A9 gives 3, then 3 <<
    // 6 | 0x29 = 0xE9.
    unsigned v = c & (0x7Fu >> n);
    for (int i = 1; i < n; ++i) {
        // The string's closing zero fails this test too, so a sequence cut off at the end is
        // refused without reading past it.
        if ((p[i] & 0xC0) != 0x80) return 0;
        v = v << 6 | (p[i] & 0x3Fu);
    }
    // Refuses overlong forms (C0 80 gives 0, under the minimum of 0x80), surrogates and values
    // beyond the Unicode range.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

bool LoudnessJsonIsUtf8(const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p;) {
        const int n = Utf8Length(p);
        if (n == 0) return false;
        p += n;
    }
    return true;
}

void LoudnessJsonString(FILE* f, const char* text) {
    std::fputc('"', f);
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p;) {
        const int n = Utf8Length(p);
        if (n == 0) {
            std::fputs("\\uFFFD", f);  // a byte that is no character; the name's bytes go beside it
            // Skips one byte only, so that a good character right behind a bad byte is still
            // found.
            ++p;
            continue;
        }
        if (*p == '"' || *p == '\\') std::fprintf(f, "\\%c", *p);
        else if (*p < 0x20) std::fprintf(f, "\\u%04x", *p);
        else std::fwrite(p, 1, static_cast<size_t>(n), f);
        p += n;
    }
    std::fputc('"', f);
}

// Two hex digits a byte, so the name can be rebuilt exactly where LoudnessJsonString had to
// replace something.
void LoudnessJsonNameBytes(FILE* f, const char* text) {
    std::fputc('"', f);
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) std::fprintf(f, "%02x", *p);
    std::fputc('"', f);
}

// input and output must be zero-terminated strings. Optional members bring their own leading comma
// and line break, so leaving them out keeps the object well formed.
void LoudnessReportJson(FILE* f, const LoudnessReport& r, int indent) {
    const int in2 = indent + 2;
    std::fprintf(f, "{\n%*s\"input\": ", in2, "");
    LoudnessJsonString(f, r.input);
    if (!LoudnessJsonIsUtf8(r.input)) {
        std::fprintf(f, ",\n%*s\"input_name_bytes\": ", in2, "");
        LoudnessJsonNameBytes(f, r.input);
    }
    std::fprintf(f, ",\n%*s\"output\": ", in2, "");
    LoudnessJsonString(f, r.output);
    if (!LoudnessJsonIsUtf8(r.output)) {
        std::fprintf(f, ",\n%*s\"output_name_bytes\": ", in2, "");
        LoudnessJsonNameBytes(f, r.output);
    }
    std::fprintf(f, ",\n%*s\"sample_rate_hz\": %d,\n", in2, "", r.rate);
    // Taken from the IN frames: 480000 at 48000 Hz give 10.000. A rate of 0 gives 0.000 instead of
    // a division by zero.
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
