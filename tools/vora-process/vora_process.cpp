// vora-process: the processing chain offline, on a sound file.
//
//   vora-process [options] IN OUT
//   vora-process [options] --out-dir DIR IN...
//
// IN is anything libsndfile reads, mono or stereo, at 44100 or 48000 Hz; it is taken as
// 16-bit stereo (mono duplicated) and processed from a fresh processor in blocks of
// BLOCK_FRAMES. OUT is 16-bit stereo WAV or FLAC at IN's rate. By default the chain's
// delay is dropped from the start and the tail flushed with silence, so OUT lines up
// with IN frame for frame; --raw writes every processed block whole instead. --ceiling adds
// a true-peak limiter after the chain (its delay is compensated as the chain's is);
// --report measures IN and OUT; --out-dir processes many files on several workers.

#include <fcntl.h>
#include <sched.h>
#include <sndfile.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batch.h"
#include "dsp/audio_block.h"
#include "dsp/dsp_processor.h"
#include "dsp/parameter_table.h"
#include "files/settings_load.h"
#include "measure/loudness.h"
#include "measure/loudness_report.h"
#include "measure/true_peak_limiter.h"
#include "offline/input_guard.h"
#include "offline/meter_recorder.h"
#include "offline/output_target.h"
#include "offline/stream_io.h"

namespace {

const char USAGE[] =
    "usage: vora-process [options] IN OUT\n"
    "       vora-process [options] --out-dir DIR IN...\n"
    "  IN   a sound file libsndfile reads: mono or stereo, 44100 or 48000 Hz\n"
    "  OUT  16-bit stereo at IN's rate; .wav or .flac\n"
    "  --settings FILE     processor settings (a settings file of the program)\n"
    "  --raw               keep the chain's delay; write every processed block whole\n"
    "  --meters FILE       one CSV line of meter values per processed block\n"
    "  --ceiling DBTP      limit OUT's true peak to DBTP (-60 to 0), after the chain\n"
    "  --report            print loudness, loudness range and peaks of IN and OUT\n"
    "  --report-json FILE  write the same as JSON\n"
    "  --out-dir DIR       process every IN into DIR under its own name\n"
    "  --format wav|flac   OUT's format with --out-dir (default: FLAC for a .flac IN, else WAV)\n"
    "  --jobs N            files processed at once with --out-dir (default: the cores)\n"
    "  --quiet             no progress bar and no summary\n"
    "  --reference         run the plain reference loop instead of the vectorised path\n"
    "                      (the same bytes, many times slower: to check a result)\n";

struct Options {
    const char* settings = nullptr;
    const char* meters = nullptr;
    const char* in = nullptr;
    const char* out = nullptr;
    const char* reportJson = nullptr;
    const char* outDir = nullptr;
    const char* format = nullptr;  // "wav" or "flac"
    std::vector<const char*> inputs;  // with --out-dir
    double ceilingDbtp = 0;
    bool ceiling = false;
    bool report = false;
    int jobs = 0;  // 0: the number of cores
    bool raw = false;
    bool quiet = false;
    bool Measure() const { return report || reportJson; }
    bool reference = false;  // the reference loop, not the vectorised path
};

void Fail(const char* format, const char* a = "", const char* b = "") {
    std::fprintf(stderr, "vora-process: ");
    std::fprintf(stderr, format, a, b);
    std::fputc('\n', stderr);
}

bool HasSuffix(const char* path, const char* suffix) {
    const size_t n = std::strlen(path), m = std::strlen(suffix);
    return n > m && strcasecmp(path + n - m, suffix) == 0;
}

// Matches "--name VALUE" or "--name=VALUE". 1 with *value set, 0 when arg is another
// option, -1 when the value is missing.
int OptionValue(int argc, char** argv, int* i, const char* name, const char** value) {
    const char* a = argv[*i];
    const size_t n = std::strlen(name);
    if (std::strncmp(a, name, n) != 0) return 0;
    if (a[n] == '=') {
        *value = a + n + 1;
        return 1;
    }
    if (a[n] != '\0') return 0;
    if (*i + 1 >= argc) return -1;
    *value = argv[++*i];
    return 1;
}

// A number in [lo, hi] from the whole of text.
bool ParseNumber(const char* text, double lo, double hi, double* value) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno != 0 || !(v >= lo && v <= hi)) return false;
    *value = v;
    return true;
}

// 0 when the arguments are good, -1 after printing the help, else the exit status.
int ParseOptions(int argc, char** argv, Options* o) {
    std::vector<const char*> files;
    bool optionsDone = false;
    const char* ceiling = nullptr;
    const char* jobs = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (optionsDone || a[0] != '-' || a[1] == '\0') {
            files.push_back(a);
            continue;
        }
        int found;
        if (std::strcmp(a, "--") == 0) {
            optionsDone = true;
        } else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            std::fputs(USAGE, stdout);
            return -1;
        } else if (std::strcmp(a, "--raw") == 0) {
            o->raw = true;
        } else if (std::strcmp(a, "--quiet") == 0 || std::strcmp(a, "-q") == 0) {
            o->quiet = true;
        } else if (std::strcmp(a, "--report") == 0) {
            o->report = true;
        } else if (std::strcmp(a, "--reference") == 0) {
            o->reference = true;
        } else if ((found = OptionValue(argc, argv, &i, "--settings", &o->settings)) != 0 ||
                   (found = OptionValue(argc, argv, &i, "--meters", &o->meters)) != 0 ||
                   (found = OptionValue(argc, argv, &i, "--report-json", &o->reportJson)) != 0 ||
                   (found = OptionValue(argc, argv, &i, "--out-dir", &o->outDir)) != 0) {
            if (found < 0) {
                Fail("option %s needs a file name", a);
                return 2;
            }
        } else if ((found = OptionValue(argc, argv, &i, "--ceiling", &ceiling)) != 0 ||
                   (found = OptionValue(argc, argv, &i, "--jobs", &jobs)) != 0 ||
                   (found = OptionValue(argc, argv, &i, "--format", &o->format)) != 0) {
            if (found < 0) {
                Fail("option %s needs a value", a);
                return 2;
            }
        } else {
            Fail("unknown option %s", a);
            std::fputs(USAGE, stderr);
            return 2;
        }
    }
    if (ceiling) {
        if (!ParseNumber(ceiling, -60, 0, &o->ceilingDbtp)) {
            Fail("--ceiling %s: need a true peak in dBTP from -60 to 0", ceiling);
            return 2;
        }
        o->ceiling = true;
    }
    if (jobs) {
        double n = 0;
        if (!ParseNumber(jobs, 1, 1024, &n) || n != std::floor(n)) {
            Fail("--jobs %s: need a whole number from 1 to 1024", jobs);
            return 2;
        }
        o->jobs = static_cast<int>(n);
    }
    if (o->format && std::strcmp(o->format, "wav") != 0 && std::strcmp(o->format, "flac") != 0) {
        Fail("--format %s: wav or flac", o->format);
        return 2;
    }
    if (o->outDir) {
        if (o->meters) {
            Fail("--meters is for one file, not with --out-dir");
            return 2;
        }
        if (files.empty()) {
            Fail("need at least one input file");
            std::fputs(USAGE, stderr);
            return 2;
        }
        o->inputs = files;
    } else {
        if (o->format || jobs) {
            Fail("%s is for --out-dir", o->format ? "--format" : "--jobs");
            return 2;
        }
        if (files.size() != 2) {
            Fail(files.size() < 2 ? "need an input and an output file" : "too many file names");
            std::fputs(USAGE, stderr);
            return 2;
        }
        o->in = files[0];
        o->out = files[1];
    }
    bool empty = (o->settings && !*o->settings) || (o->meters && !*o->meters) ||
                 (o->reportJson && !*o->reportJson) || (o->outDir && !*o->outDir);
    for (const char* f : files) empty = empty || !*f;
    if (empty) {
        Fail("empty file name");
        return 2;
    }
    return 0;
}

double PeakDb(int peak) { return peak > 0 ? 20.0 * std::log10(peak / 32768.0) : -INFINITY; }

struct Progress {
    bool show = false;
    int lastShown = -1;
    void Update(sf_count_t done, sf_count_t total) {
        if (!show || total <= 0) return;
        int percent = static_cast<int>(done * 100 / total);
        if (percent > 100) percent = 100;
        if (percent == lastShown) return;
        lastShown = percent;
        char bar[41];
        const int filled = percent * 40 / 100;
        for (int i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '.';
        bar[40] = '\0';
        std::fprintf(stderr, "\r[%s] %3d%%", bar, percent);
        std::fflush(stderr);
    }
    void Finish() {
        if (show && lastShown >= 0) std::fprintf(stderr, "\r%50s\r", "");
    }
};

// What a processed file came to, for the summary, the report and the batch table.
struct FileOutcome {
    int rate = 0;
    sf_count_t inFrames = 0;
    sf_count_t written = 0;
    int inPeak = 0, outPeak = 0;
    double seconds = 0;  // wall time of the processing
    bool measured = false;
    LoudnessFigures in, out;
};

// How far the file is: the single run's bar, or a message to the batch's parent.
using ProgressFunction = void (*)(long long done, long long total);

Progress g_progress;
void BarProgress(long long done, long long total) { g_progress.Update(done, total); }

// Whether both paths are spelt alike or name one existing file.
bool SameFile(const char* a, const char* b) {
    if (std::strcmp(a, b) == 0) return true;
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The report file: not IN nor any other file of the run, nor a device or directory.
// 0 or the exit status.
int CheckReportName(const char* report, const char* in, const char* out, const char* meters) {
    char refusal[4096 + 128];
    if (!OutputTargetsCheck(in, report, nullptr, refusal, sizeof refusal)) {
        Fail("%s", refusal);
        return 1;
    }
    if (SameFile(report, out) || (meters && SameFile(report, meters))) {
        Fail("%s: named for the report and another output", report);
        return 1;
    }
    return 0;
}

// The checks that need no file opened. 0 or the exit status.
int CheckNames(const Options& o, const char* inPath, const char* outPath, bool* flac) {
    *flac = HasSuffix(outPath, ".flac");
    if (!*flac && !HasSuffix(outPath, ".wav")) {
        Fail("%s: output must be a .wav or .flac file", outPath);
        return 1;
    }
    char refusal[4096 + 128];
    if (!OutputTargetsCheck(inPath, outPath, o.meters, refusal, sizeof refusal)) {
        Fail("%s", refusal);
        return 1;
    }
    if (o.reportJson && CheckReportName(o.reportJson, inPath, outPath, o.meters) != 0) return 1;
    if (o.settings) {
        const SettingsFileCheck check = SettingsCheckFile(o.settings);
        if (check != SETTINGS_FILE_OK) {
            Fail("settings file %s: %s", o.settings, SettingsCheckMessage(check));
            return 1;
        }
    }
    return 0;
}

struct Input {
    SNDFILE* file = nullptr;
    SF_INFO info{};
    InputSource* source = nullptr;
    bool floatSamples = false;
    ~Input() { InputSoundClose(file, source); }
};

// Opens IN and checks it can be processed. 0 or the exit status.
int OpenInput(const char* path, Input* in) {
    char refusal[4096 + 128];
    if (!InputSoundOpen(path, &in->file, &in->info, &in->source, refusal, sizeof refusal)) {
        Fail("%s", refusal);
        return 1;
    }
    // Float and double samples are read as floats and scaled here: libsndfile's own
    // float-to-short read does not scale them (full scale would come out as +-1).
    const int subtype = in->info.format & SF_FORMAT_SUBMASK;
    in->floatSamples = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    return 0;
}

// A temporary file next to path for text, its index in the temp list in *temp.
FILE* CreateTextTemp(const char* path, int* temp) {
    const int fd = OutputTempCreate(path, temp);
    FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!f) {
        Fail("%s: cannot create: %s", path, std::strerror(errno));
        if (fd >= 0) close(fd);
        return nullptr;
    }
    return f;
}

// Flushes, closes and renames a text temp onto path; 0 or the exit status.
int FinishText(FILE*& f, int temp, const char* path) {
    const bool bad = std::fflush(f) != 0 || std::ferror(f);
    const int closeResult = std::fclose(f);
    f = nullptr;
    if (bad || closeResult != 0) {
        Fail("%s: write error: %s", path, std::strerror(errno));
        return 1;
    }
    if (!OutputTempPublish(temp, path)) {
        Fail("%s: cannot create: %s", path, std::strerror(errno));
        return 1;
    }
    return 0;
}

struct FileCloser {
    FILE*& f;
    ~FileCloser() {
        if (f) std::fclose(f);
    }
};

// IN through the chain (and the limiter) into OUT, with the meters CSV; nothing published.
// 0 or the exit status.
int ProcessStream(const Options& o, Input* input, const char* inPath, OutputSound* sound, SNDFILE* out,
                  const char* outPath, FILE* meters, ProgressFunction progress, FileOutcome* outcome) {
    const sf_count_t inFrames = input->info.frames;
    const int32_t rate = input->info.samplerate;
    // The limiter's delay is dropped with the chain's.
    const sf_count_t delay = o.raw ? 0 : DSP_CHAIN_DELAY_FRAMES + (o.ceiling ? TRUE_PEAK_LIMITER_DELAY_FRAMES : 0);
    const sf_count_t blocks = o.raw ? (inFrames + BLOCK_FRAMES - 1) / BLOCK_FRAMES
                                    : (inFrames > 0 ? (inFrames + delay + BLOCK_FRAMES - 1) / BLOCK_FRAMES : 0);
    const sf_count_t outFrames = o.raw ? blocks * BLOCK_FRAMES : inFrames;

    static DspProcessor processor;  // large state: not on the stack
    DspProcessorInit(&processor);
    if (o.settings) SettingsLoadParameters(o.settings, rate, &processor.parameters);
    else SettingsDefaultParameters(rate, &processor.parameters);
    MeterRecorder recorder;
    MeterRecorderInit(&recorder);
    processor.sink = &recorder.sink;
    static TruePeakLimiter limiter;
    if (o.ceiling) {
        TruePeakLimiterInit(&limiter, o.ceilingDbtp, rate);
        // It sees what OUT holds, as a meter of OUT does: the chain's frames cut off at
        // either end must not make peaks, nor be counted as silence where OUT has sound.
        const sf_count_t chainFirst = o.raw ? 0 : DSP_CHAIN_DELAY_FRAMES;
        TruePeakLimiterSetSpan(&limiter, chainFirst, o.raw ? blocks * BLOCK_FRAMES - TRUE_PEAK_LIMITER_DELAY_FRAMES
                                                           : chainFirst + inFrames);
    }

    // Measuring runs on threads of its own; without --report none are started.
    LoudnessTap inTap, outTap;
    if (o.Measure() && (!LoudnessTapStart(&inTap, rate) || !LoudnessTapStart(&outTap, rate))) {
        Fail("%s: cannot set up the loudness meter", inPath);
        return 1;
    }

    // IN is read and OUT written a chunk of frames at a time, on this thread.
    StreamReader reader;
    StreamReaderStart(&reader, input->file, input->info.channels, input->floatSamples);
    StreamWriter writer;
    StreamWriterStart(&writer, out);
    AudioBlock block;
    sf_count_t readFrames = 0;
    sf_count_t processed = 0;  // frames out of the chain
    sf_count_t written = 0;
    bool inputEnded = inFrames == 0;
    for (sf_count_t b = 0; b < blocks; ++b) {
        sf_count_t got = 0;
        if (!inputEnded) {
            got = StreamReaderRead(&reader, block.samples, BLOCK_FRAMES);
            readFrames += got;
            if (got < BLOCK_FRAMES) {
                inputEnded = true;
                const int error = StreamReaderError(&reader);
                if (error != SF_ERR_NO_ERROR || readFrames != inFrames) {
                    Fail("%s: truncated or damaged: %s", inPath,
                         error != SF_ERR_NO_ERROR ? sf_error_number(error) : "fewer frames than its header says");
                    return 1;
                }
            }
        }
        std::memset(block.samples + 2 * got, 0, sizeof(int16_t) * 2 * static_cast<size_t>(BLOCK_FRAMES - got));
        if (o.Measure()) LoudnessTapAdd(&inTap, block.samples, got);

        MeterRecorderClear(&recorder);
        if (o.reference) DspProcessorRunReference(&processor, &block);
        else DspProcessorRun(&processor, &block);
        if (o.ceiling) TruePeakLimiterRun(&limiter, block.samples, BLOCK_FRAMES);
        if (meters && !MeterRecordWrite(meters, b, recorder.record)) {
            Fail("%s: write error: %s", o.meters, std::strerror(errno));
            return 1;
        }

        // Frames [delay, delay + outFrames) of the chain's output make OUT.
        sf_count_t first = delay - processed;
        if (first < 0) first = 0;
        sf_count_t last = delay + outFrames - processed;
        if (last > BLOCK_FRAMES) last = BLOCK_FRAMES;
        processed += BLOCK_FRAMES;
        if (last > first) {
            const sf_count_t n = last - first;
            if (!StreamWriterWrite(&writer, block.samples + 2 * first, n)) {
                Fail("%s: write error: %s", outPath, OutputSoundError(sound, out));
                return 1;
            }
            if (o.Measure()) LoudnessTapAdd(&outTap, block.samples + 2 * first, n);
            written += n;
        }
        if (progress) progress(b + 1, blocks);
    }
    if (!StreamWriterFinish(&writer)) {
        Fail("%s: write error: %s", outPath, OutputSoundError(sound, out));
        return 1;
    }
    outcome->rate = rate;
    outcome->inFrames = inFrames;
    outcome->written = written;
    outcome->inPeak = reader.peak;
    outcome->outPeak = writer.peak;
    if (o.Measure()) {
        outcome->in = LoudnessTapFinish(&inTap);
        outcome->out = LoudnessTapFinish(&outTap);
        outcome->measured = true;
    }
    return 0;
}

LoudnessReport ReportOf(const char* inPath, const char* outPath, const Options& o, const FileOutcome& outcome) {
    LoudnessReport report;
    report.input = inPath;
    report.output = outPath;
    report.rate = outcome.rate;
    report.ceiling = o.ceiling;
    report.ceilingDbtp = o.ceilingDbtp;
    report.in = outcome.in;
    report.out = outcome.out;
    return report;
}

// One file from IN to a published OUT (with its meters CSV and report). 0 or the exit status.
int ProcessFile(const Options& o, const char* inPath, const char* outPath, ProgressFunction progress,
                FileOutcome* outcome) {
    bool flac = false;
    if (const int status = CheckNames(o, inPath, outPath, &flac)) return status;
    Input input;
    if (const int status = OpenInput(inPath, &input)) return status;
    const sf_count_t outFrames =
        o.raw ? (input.info.frames + BLOCK_FRAMES - 1) / BLOCK_FRAMES * BLOCK_FRAMES : input.info.frames;
    if (!flac && outFrames * 4 > 0xFFFFFFFFll - 64) {
        Fail("%s: too long for a WAV file (4 GiB); write FLAC instead", outPath);
        return 1;
    }

    OutputSignalsInstall();

    FILE* meters = nullptr;
    int metersTemp = -1;
    if (o.meters) {
        if (!(meters = CreateTextTemp(o.meters, &metersTemp))) return 1;
        std::fputs(METER_CSV_HEADER, meters);
    }
    FileCloser metersCloser{meters};
    FILE* json = nullptr;
    int jsonTemp = -1;
    if (o.reportJson && !(json = CreateTextTemp(o.reportJson, &jsonTemp))) return 1;
    FileCloser jsonCloser{json};

    int outTemp = -1;
    const int outFd = OutputTempCreate(outPath, &outTemp);
    if (outFd < 0) {
        Fail("%s: cannot create: %s", outPath, std::strerror(errno));
        return 1;
    }
    SF_INFO outInfo;
    std::memset(&outInfo, 0, sizeof outInfo);
    outInfo.samplerate = input.info.samplerate;
    outInfo.channels = 2;
    outInfo.format = (flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
    OutputSound outSound;
    SNDFILE* out = OutputSoundOpen(&outSound, outFd, &outInfo);
    if (!out) {
        Fail("%s: cannot write: %s", outPath, sf_strerror(nullptr));
        OutputSoundClose(&outSound, nullptr);
        return 1;
    }
    struct SoundCloser {
        OutputSound& sound;
        SNDFILE*& f;
        ~SoundCloser() {
            if (f) OutputSoundClose(&sound, f);
        }
    } outCloser{outSound, out};

    const auto start = std::chrono::steady_clock::now();
    const int status = ProcessStream(o, &input, inPath, &outSound, out, outPath, meters, progress, outcome);
    if (progress == BarProgress) g_progress.Finish();
    if (status != 0) return status;

    const int closed = OutputSoundClose(&outSound, out);
    out = nullptr;
    if (!closed) {
        Fail("%s: write error: %s", outPath, OutputSoundError(&outSound, nullptr));
        return 1;
    }
    if (meters && FinishText(meters, metersTemp, o.meters) != 0) return 1;
    if (json) {
        LoudnessReportJson(json, ReportOf(inPath, outPath, o, *outcome), 0);
        std::fputc('\n', json);
        if (FinishText(json, jsonTemp, o.reportJson) != 0) return 1;
    }
    if (!OutputTempPublish(outTemp, outPath)) {
        Fail("%s: cannot create: %s", outPath, std::strerror(errno));
        return 1;
    }
    outcome->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return 0;
}

int RunSingle(const Options& o) {
    g_progress.show = !o.quiet && isatty(STDERR_FILENO);
    FileOutcome outcome;
    const int status = ProcessFile(o, o.in, o.out, BarProgress, &outcome);
    if (status != 0) return status;
    if (!o.quiet) {
        const double duration = static_cast<double>(outcome.inFrames) / outcome.rate;
        std::printf("%s: %.1f s at %d Hz, input peak %.1f dBFS, output peak %.1f dBFS, %lld frames written, "
                    "%.0fx real time\n",
                    o.out, duration, outcome.rate, PeakDb(outcome.inPeak), PeakDb(outcome.outPeak),
                    static_cast<long long>(outcome.written), outcome.seconds > 0 ? duration / outcome.seconds : 0.0);
    }
    if (o.report) LoudnessReportPrint(stdout, ReportOf(o.in, o.out, o, outcome));
    return 0;
}

// OUT's name in the batch's directory: IN's name with the format's extension.
std::string BatchOutput(const Options& o, const char* in) {
    const char* slash = std::strrchr(in, '/');
    std::string stem = slash ? slash + 1 : in;
    const size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot > 0) stem.erase(dot);
    const char* format = o.format ? o.format : HasSuffix(in, ".flac") ? "flac" : "wav";
    return std::string(o.outDir) + "/" + stem + "." + format;
}

struct BatchContext {
    Options options;  // what each worker runs with
    std::vector<BatchFile>* files;
};

int BatchWorker(size_t index, BatchResult* result, void* context) {
    const BatchContext* c = static_cast<const BatchContext*>(context);
    const BatchFile& f = (*c->files)[index];
    FileOutcome outcome;
    const int status = ProcessFile(c->options, f.input.c_str(), f.output.c_str(), BatchProgress, &outcome);
    if (status != 0) {
        OutputTempsRemove();
        return status;
    }
    result->seconds = outcome.rate > 0 ? static_cast<double>(outcome.inFrames) / outcome.rate : 0;
    result->rate = outcome.rate;
    result->measured = outcome.measured;
    result->in = outcome.in;
    result->out = outcome.out;
    return 0;
}

int WriteBatchJson(const Options& o, const std::vector<BatchFile>& files) {
    int temp = -1;
    FILE* f = CreateTextTemp(o.reportJson, &temp);
    if (!f) return 1;
    std::fputs("{\n  \"files\": [", f);
    bool first = true;
    for (const BatchFile& b : files) {
        if (!b.ok) continue;
        FileOutcome outcome;
        outcome.rate = b.result.rate;
        outcome.in = b.result.in;
        outcome.out = b.result.out;
        std::fputs(first ? "\n    " : ",\n    ", f);
        LoudnessReportJson(f, ReportOf(b.input.c_str(), b.output.c_str(), o, outcome), 4);
        first = false;
    }
    std::fputs(first ? "],\n  \"failed\": [" : "\n  ],\n  \"failed\": [", f);
    first = true;
    for (const BatchFile& b : files) {
        if (b.ok) continue;
        std::fputs(first ? "\n    {\"input\": " : ",\n    {\"input\": ", f);
        LoudnessJsonString(f, b.input.c_str());
        std::fputs(", \"error\": ", f);
        LoudnessJsonString(f, b.message.c_str());
        std::fputc('}', f);
        first = false;
    }
    std::fputs(first ? "]\n}\n" : "\n  ]\n}\n", f);
    return FinishText(f, temp, o.reportJson);
}

int RunBatch(const Options& o) {
    struct stat dirStat;
    if (stat(o.outDir, &dirStat) != 0) {
        Fail("%s: %s", o.outDir, std::strerror(errno));
        return 1;
    }
    if (!S_ISDIR(dirStat.st_mode)) {
        Fail("%s: not a directory", o.outDir);
        return 1;
    }
    // Every name is checked before the first file is processed.
    std::vector<BatchFile> files;
    for (const char* in : o.inputs) {
        BatchFile f;
        f.input = in;
        f.output = BatchOutput(o, in);
        for (const BatchFile& other : files) {
            if (other.output == f.output) {
                Fail("%s: more than one input would be written there (%s)", f.output.c_str(), in);
                return 2;
            }
        }
        files.push_back(f);
    }
    char refusal[4096 + 128];
    for (const BatchFile& f : files) {
        for (const char* in : o.inputs) {
            if (!OutputTargetsCheck(in, f.output.c_str(), nullptr, refusal, sizeof refusal)) {
                Fail("%s", refusal);
                return 1;
            }
            if (o.reportJson && CheckReportName(o.reportJson, in, f.output.c_str(), nullptr) != 0) return 1;
        }
    }

    int jobs = o.jobs;
    if (jobs <= 0) {
        cpu_set_t cpus;
        jobs = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    }
    jobs = std::max(1, std::min(jobs, static_cast<int>(files.size())));

    BatchContext context{o, &files};
    context.options.report = o.Measure();  // the workers measure; the table and JSON are made here
    context.options.reportJson = nullptr;
    context.options.quiet = true;
    BatchDisplay display;
    display.lines = !o.quiet;
    display.live = !o.quiet && isatty(STDERR_FILENO);
    const int failed = BatchRun(&files, jobs, display, BatchWorker, &context);
    if (failed < 0) return 128 - failed;
    if (!o.quiet) BatchPrintSummary(stdout, files, o.Measure());
    if (o.reportJson && WriteBatchJson(o, files) != 0) return 1;
    return failed > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const int parsed = ParseOptions(argc, argv, &options);
    if (parsed == -1) return 0;
    if (parsed != 0) return parsed;
    const int status = options.outDir ? RunBatch(options) : RunSingle(options);
    if (status != 0) OutputTempsRemove();
    return status;
}
