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
#include <limits>
#include <string>
#include <vector>

#include "batch.h"
#include "loudness_target.h"
#include "batch_plan.h"
#include "cli/cli_conventions.h"
#include "cli_options.h"
#include "name_check.h"
#include "settings_cli.h"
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
#include "offline/stream_pipe.h"

namespace {

void Fail(const char* format, const char* a = "", const char* b = "") {
    std::fprintf(stderr, "vora-process: ");
    std::fprintf(stderr, format, a, b);
    std::fputc('\n', stderr);
}

bool HasSuffix(const char* path, const char* suffix) {
    const size_t n = std::strlen(path), m = std::strlen(suffix);
    return n > m && strcasecmp(path + n - m, suffix) == 0;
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
    bool target = false;
    LoudnessTargetPlan plan;  // with --target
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
    if (CliIsStdio(report)) return 0;
    char refusal[4096 + 128];
    if (!CliIsStdio(in) && !OutputTargetsCheck(in, report, nullptr, refusal, sizeof refusal)) {
        Fail("%s", refusal);
        return 1;
    }
    if ((out && SameFile(report, out)) || (meters && SameFile(report, meters))) {
        Fail("%s: named for the report and another output", report);
        return 1;
    }
    return 0;
}

// No output names a file of another output or of an input, and the settings file can be
// read. 0 or the exit status.
int CheckClashesAndSettings(const Options& o, const std::vector<NamedFile>& outputs, const std::vector<NamedFile>& inputs) {
    char refusal[4096 + 128];
    if (!NameCheckClashes(outputs, inputs, refusal, sizeof refusal)) {
        Fail("%s", refusal);
        return 1;
    }
    if (o.settings) {
        const SettingsFileCheck check = SettingsCheckFile(o.settings);
        if (check != SETTINGS_FILE_OK) {
            Fail("settings file %s: %s", o.settings, SettingsCheckMessage(check));
            return 1;
        }
    }
    return 0;
}

// The checks that need no file opened. 0 or the exit status.
int CheckNames(const Options& o, const char* inPath, const char* outPath, bool* flac) {
    const bool inPipe = CliIsStdio(inPath), outPipe = CliIsStdio(outPath);
    *flac = HasSuffix(outPath, ".flac");
    if (!outPipe && !*flac && !HasSuffix(outPath, ".wav")) {
        Fail("%s: output must be a .wav or .flac file (or - for standard output)", outPath);
        return 1;
    }
    char refusal[4096 + 128];
    if (!inPipe && !outPipe && !OutputTargetsCheck(inPath, outPath, o.meters, refusal, sizeof refusal)) {
        Fail("%s", refusal);
        return 1;
    }
    if (o.reportJson && CheckReportName(o.reportJson, inPath, outPipe ? nullptr : outPath, o.meters) != 0) return 1;
    // Standard input and output are no files of the run's.
    std::vector<NamedFile> outputs, inputs;
    if (!outPipe) outputs.push_back({"output", outPath});
    if (!inPipe) inputs.push_back({"input file", inPath});
    if (o.meters) outputs.push_back({"meters file", o.meters});
    if (o.reportJson && !CliIsStdio(o.reportJson)) outputs.push_back({"report", o.reportJson});
    if (o.settings) inputs.push_back({"settings file", o.settings});
    if (CheckClashesAndSettings(o, outputs, inputs) != 0) return 1;
    return 0;
}

struct Input {
    SNDFILE* file = nullptr;
    SF_INFO info{};  // frames -1 for a stream
    InputSource* source = nullptr;
    bool floatSamples = false;
    bool isPipe = false;  // IN "-": standard input
    PipeReader pipe;
    ~Input() { InputSoundClose(file, source); }
};

// Opens IN and checks it can be processed. 0 or the exit status.
int OpenInput(const Options& o, const char* path, Input* in) {
    char refusal[4096 + 128];
    if (CliIsStdio(path)) {
        if (isatty(STDIN_FILENO)) {
            Fail("standard input is a terminal; pipe a WAVE stream or raw PCM into it");
            return 1;
        }
        const RawPcmFormat& f = o.inputFormat;
        if (!PipeReaderOpen(&in->pipe, STDIN_FILENO, f.raw, f.rate, f.channels, "standard input", refusal,
                            sizeof refusal)) {
            Fail("%s", refusal);
            return 1;
        }
        in->isPipe = true;
        in->info.samplerate = in->pipe.rate;
        in->info.channels = in->pipe.channels;
        in->info.frames = -1;
        return 0;
    }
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

// Where OUT's frames go: libsndfile (a named file) or a pipe (OUT "-").
struct Sink {
    StreamWriter* file = nullptr;  // ProcessStream's, for out
    OutputSound* sound = nullptr;
    SNDFILE* out = nullptr;  // a named OUT, else null
    PipeWriter* pipe = nullptr;
    int peak = 0;  // of the pipe's frames
    bool Write(const int16_t* stereo, sf_count_t n) {
        if (file) return StreamWriterWrite(file, stereo, n);
        peak = std::max(peak, StreamPeak16(stereo, 2 * n));
        return PipeWriterWrite(pipe, stereo, n);
    }
    const char* Error() const { return pipe ? std::strerror(pipe->error) : OutputSoundError(sound, out); }
};

// IN through the chain (and the limiter) into OUT, with the meters CSV; nothing published.
// A stream's length is known once it has ended: until then every block goes through, and
// after it the same blocks follow as for a file of that length. 0 or the exit status.
int ProcessStream(const Options& o, Input* input, const char* inPath, Sink* sink, const char* outPath, FILE* meters,
                  ProgressFunction progress, FileOutcome* outcome) {
    const bool stream = input->info.frames < 0;
    sf_count_t inFrames = input->info.frames;
    const int32_t rate = input->info.samplerate;
    // The limiter's delay is dropped with the chain's.
    const sf_count_t delay = o.raw ? 0 : DSP_CHAIN_DELAY_FRAMES + (o.ceiling ? TRUE_PEAK_LIMITER_DELAY_FRAMES : 0);
    sf_count_t blocks = 0, outFrames = 0;
    auto lengths = [&] {
        blocks = o.raw ? (inFrames + BLOCK_FRAMES - 1) / BLOCK_FRAMES
                       : (inFrames > 0 ? (inFrames + delay + BLOCK_FRAMES - 1) / BLOCK_FRAMES : 0);
        outFrames = o.raw ? blocks * BLOCK_FRAMES : inFrames;
    };
    if (stream) {
        blocks = outFrames = std::numeric_limits<sf_count_t>::max() / 4;
    } else {
        lengths();
    }

    static DspProcessor processor;  // large state: not on the stack
    DspProcessorInit(&processor);
    if (o.settings || !o.overrides.empty()) SettingsLoadParametersWith(o.settings, o.overrides, rate, &processor.parameters);
    else SettingsDefaultParameters(rate, &processor.parameters);
    MeterRecorder recorder;
    MeterRecorderInit(&recorder);
    processor.sink = &recorder.sink;
    static TruePeakLimiter limiter;
    // It sees what OUT holds, as a meter of OUT does: the chain's frames cut off at either
    // end must not make peaks, nor be counted as silence where OUT has sound. A stream's end
    // is set once known, well before the limiter's look-ahead reaches it (the chain's delay).
    const sf_count_t chainFirst = o.raw ? 0 : DSP_CHAIN_DELAY_FRAMES;
    auto span = [&] {
        TruePeakLimiterSetSpan(&limiter, chainFirst, o.raw ? blocks * BLOCK_FRAMES - TRUE_PEAK_LIMITER_DELAY_FRAMES
                                                           : chainFirst + inFrames);
    };
    if (o.ceiling) {
        TruePeakLimiterInit(&limiter, o.ceilingDbtp, rate);
        if (o.preGainDb != 0) TruePeakLimiterSetPreGain(&limiter, std::pow(10.0, o.preGainDb / 20.0));
        if (stream) TruePeakLimiterSetSpan(&limiter, chainFirst, std::numeric_limits<int64_t>::max());
        else span();
    }

    // Measuring IN (stream 0) and OUT (1) runs on a thread of its own; without --report none is started.
    LoudnessPairTap taps;
    if (o.Measure() && !LoudnessPairTapStart(&taps, rate)) {
        Fail("%s: cannot set up the loudness meter", inPath);
        return 1;
    }

    // IN is read and OUT written a chunk of frames at a time, on this thread (a pipe: a block).
    StreamReader reader;
    if (!input->isPipe) StreamReaderStart(&reader, input->file, input->info.channels, input->floatSamples);
    StreamWriter writer;
    if (sink->out) {
        StreamWriterStart(&writer, sink->out);
        sink->file = &writer;
    }
    AudioBlock block;
    sf_count_t readFrames = 0;
    sf_count_t processed = 0;  // frames out of the chain
    sf_count_t written = 0;
    int inPeak = 0;
    bool inputEnded = inFrames == 0;
    for (sf_count_t b = 0; b < blocks; ++b) {
        sf_count_t got = 0;
        if (!inputEnded) {
            got = input->isPipe ? PipeReaderRead(&input->pipe, block.samples, BLOCK_FRAMES)
                                : StreamReaderRead(&reader, block.samples, BLOCK_FRAMES);
            if (input->isPipe) inPeak = std::max(inPeak, StreamPeak16(block.samples, 2 * got));
            readFrames += got;
            if (got < BLOCK_FRAMES) {
                inputEnded = true;
                if (input->isPipe && input->pipe.error) {
                    Fail("%s: read error: %s", inPath, std::strerror(input->pipe.error));
                    return 1;
                }
                const int error = input->isPipe ? SF_ERR_NO_ERROR : StreamReaderError(&reader);
                if (error != SF_ERR_NO_ERROR || (!stream && readFrames != inFrames)) {
                    Fail("%s: truncated or damaged: %s", inPath,
                         error != SF_ERR_NO_ERROR ? sf_error_number(error) : "fewer frames than its header says");
                    return 1;
                }
                if (stream) {
                    inFrames = readFrames;
                    lengths();
                    if (o.ceiling) span();
                    if (b >= blocks) break;
                }
            }
        }
        std::memset(block.samples + 2 * got, 0, sizeof(int16_t) * 2 * static_cast<size_t>(BLOCK_FRAMES - got));
        if (o.Measure()) LoudnessPairTapAdd(&taps, 0, block.samples, got);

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
            if (!sink->Write(block.samples + 2 * first, n)) {
                Fail("%s: write error: %s", outPath, sink->Error());
                return 1;
            }
            if (o.Measure()) LoudnessPairTapAdd(&taps, 1, block.samples + 2 * first, n);
            written += n;
        }
        if (progress && !stream) progress(b + 1, blocks);
    }
    if (sink->file ? !StreamWriterFinish(&writer) : !PipeWriterFinish(sink->pipe)) {
        Fail("%s: write error: %s", outPath, sink->Error());
        return 1;
    }
    outcome->rate = rate;
    outcome->inFrames = inFrames;
    outcome->written = written;
    outcome->inPeak = input->isPipe ? inPeak : reader.peak;
    outcome->outPeak = sink->file ? writer.peak : sink->peak;
    if (o.Measure()) {
        outcome->in = LoudnessPairTapFinish(&taps, 0);
        outcome->out = LoudnessPairTapFinish(&taps, 1);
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
    report.target = outcome.target;
    report.targetLufs = outcome.plan.targetLufs;
    report.targetGainDb = outcome.plan.gainDb;
    report.targetReached = outcome.plan.reached;
    report.targetNote = outcome.plan.note;
    return report;
}

// The gain --target asks for on IN, in outcome->plan. 0 or the exit status.
int PlanTarget(const Options& o, const char* inPath, const Input& input, FileOutcome* outcome) {
    if (input.isPipe || !LoudnessTargetInputOk(inPath)) {
        Fail("--target reads IN more than once: not from a pipe (%s); save it to a file first", inPath);
        return 2;
    }
    static DspParameters parameters;
    const int rate = input.info.samplerate;
    if (o.settings || !o.overrides.empty()) SettingsLoadParametersWith(o.settings, o.overrides, rate, &parameters);
    else SettingsDefaultParameters(rate, &parameters);
    LoudnessTargetRun run{input.file, input.info.channels, input.floatSamples, input.info.frames,
                          rate, o.raw, o.reference, &parameters};
    char error[4096 + 128];
    if (!LoudnessTargetFind(run, o.targetLufs, o.ceilingDbtp, inPath, &outcome->plan, error, sizeof error)) {
        Fail("%s", error);
        return 1;
    }
    outcome->target = true;
    if (!outcome->plan.reached) {
        std::fprintf(stderr, "vora-process: warning: %s: target %.1f LUFS not reached: %s\n", inPath, o.targetLufs,
                     outcome->plan.note);
    }
    return 0;
}

// One file from IN to a published OUT (with its meters CSV and report). 0 or the exit status.
int ProcessFile(const Options& o, const char* inPath, const char* outPath, ProgressFunction progress,
                FileOutcome* outcome) {
    bool flac = false;
    if (const int status = CheckNames(o, inPath, outPath, &flac)) return status;
    Input input;
    if (const int status = OpenInput(o, inPath, &input)) return status;
    Options run = o;  // with the gain --target finds
    if (o.target) {
        if (const int status = PlanTarget(o, inPath, input, outcome)) return status;
        run.preGainDb = outcome->plan.gainDb;
    }
    const bool outPipe = CliIsStdio(outPath);
    const sf_count_t outFrames =
        o.raw ? (input.info.frames + BLOCK_FRAMES - 1) / BLOCK_FRAMES * BLOCK_FRAMES : input.info.frames;
    if (!outPipe && !flac && outFrames * 4 > 0xFFFFFFFFll - 64) {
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
    const bool jsonOut = CliIsStdio(o.reportJson);
    if (o.reportJson && !jsonOut && !(json = CreateTextTemp(o.reportJson, &jsonTemp))) return 1;
    FileCloser jsonCloser{json};

    Sink sink;
    PipeWriter pipe;
    OutputSound outSound;
    SNDFILE* out = nullptr;
    int outTemp = -1;
    const char* outName = outPipe ? "standard output" : outPath;
    if (outPipe) {
        if (!PipeWriterStart(&pipe, STDOUT_FILENO, input.info.samplerate, o.rawOutput)) {
            Fail("standard output: write error: %s", std::strerror(pipe.error));
            return 1;
        }
        sink.pipe = &pipe;
    } else {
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
        out = OutputSoundOpen(&outSound, outFd, &outInfo);
        if (!out) {
            Fail("%s: cannot write: %s", outPath, sf_strerror(nullptr));
            OutputSoundClose(&outSound, nullptr);
            return 1;
        }
        // The data of a 16-bit WAVE OUT, one frame out for each frame in (its header lies beyond).
        if (!flac && !input.isPipe) OutputSoundReserve(&outSound, static_cast<long long>(input.info.frames) * 4);
        sink.sound = &outSound;
        sink.out = out;
    }
    struct SoundCloser {
        OutputSound& sound;
        SNDFILE*& f;
        ~SoundCloser() {
            if (f) OutputSoundClose(&sound, f);
        }
    } outCloser{outSound, out};

    const auto start = std::chrono::steady_clock::now();
    const int status = ProcessStream(run, &input, inPath, &sink, outName, meters, progress, outcome);
    if (progress == BarProgress) g_progress.Finish();
    if (status != 0) return status;

    if (out) {
        const int closed = OutputSoundClose(&outSound, out);
        out = nullptr;
        if (!closed) {
            Fail("%s: write error: %s", outPath, OutputSoundError(&outSound, nullptr));
            return 1;
        }
    }
    if (meters && FinishText(meters, metersTemp, o.meters) != 0) return 1;
    if (json || jsonOut) {
        FILE* f = json ? json : stdout;
        LoudnessReportJson(f, ReportOf(inPath, outPath, o, *outcome), 0);
        std::fputc('\n', f);
        if (json && FinishText(json, jsonTemp, o.reportJson) != 0) return 1;
        if (!json && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
            Fail("standard output: write error: %s", std::strerror(errno));
            return 1;
        }
    }
    if (!outPipe && !OutputTempPublish(outTemp, outPath)) {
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
    // Standard output carrying sound or the JSON: the words go to standard error.
    FILE* words = CliIsStdio(o.out) || CliIsStdio(o.reportJson) ? stderr : stdout;
    if (!o.quiet) {
        const double duration = static_cast<double>(outcome.inFrames) / outcome.rate;
        std::fprintf(words, "%s: %.1f s at %d Hz, input peak %.1f dBFS, output peak %.1f dBFS, %lld frames written, "
                     "%.0fx real time\n",
                     CliIsStdio(o.out) ? "standard output" : o.out, duration, outcome.rate, PeakDb(outcome.inPeak),
                     PeakDb(outcome.outPeak), static_cast<long long>(outcome.written),
                     outcome.seconds > 0 ? duration / outcome.seconds : 0.0);
    }
    if (o.target && !o.quiet && !o.report) {
        std::fprintf(words, "%s: target %.1f LUFS: gain %+.2f dB before the %.1f dBTP ceiling, %.1f LUFS\n",
                     CliIsStdio(o.out) ? "standard output" : o.out, o.targetLufs, outcome.plan.gainDb, o.ceilingDbtp,
                     outcome.plan.resultLufs);
    }
    if (o.report) LoudnessReportPrint(words, ReportOf(o.in, o.out, o, outcome));
    if (std::fflush(stdout) != 0) {
        Fail("standard output: write error: %s", std::strerror(errno));
        return 1;
    }
    return 0;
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
    result->target = outcome.target;
    result->plan = outcome.plan;
    return 0;
}

int WriteBatchJson(const Options& o, const std::vector<BatchFile>& files, int signal) {
    int temp = -1;
    FILE* f = CreateTextTemp(o.reportJson, &temp);
    if (!f) return 1;
    std::fprintf(f, "{\n  \"interrupted\": %s,\n  \"files\": [", signal > 0 ? "true" : "false");
    bool first = true;
    for (const BatchFile& b : files) {
        if (!b.ok) continue;
        FileOutcome outcome;
        outcome.rate = b.result.rate;
        outcome.in = b.result.in;
        outcome.out = b.result.out;
        outcome.target = b.result.target;
        outcome.plan = b.result.plan;
        std::fputs(first ? "\n    " : ",\n    ", f);
        LoudnessReportJson(f, ReportOf(b.input.c_str(), b.output.c_str(), o, outcome), 4);
        first = false;
    }
    // The other files by state: an input name that is not UTF-8 also goes as its bytes.
    const struct {
        const char* key;
        BatchState state;
    } lists[] = {{"failed", BATCH_FAILED}, {"skipped", BATCH_SKIPPED}, {"not_finished", BATCH_STOPPED},
                 {"not_started", BATCH_PENDING}};
    for (const auto& list : lists) {
        std::fprintf(f, first ? "],\n  \"%s\": [" : "\n  ],\n  \"%s\": [", list.key);
        first = true;
        for (const BatchFile& b : files) {
            if (b.state != list.state) continue;
            std::fputs(first ? "\n    {\"input\": " : ",\n    {\"input\": ", f);
            LoudnessJsonString(f, b.input.c_str());
            if (!LoudnessJsonIsUtf8(b.input.c_str())) {
                std::fputs(", \"input_name_bytes\": ", f);
                LoudnessJsonNameBytes(f, b.input.c_str());
            }
            if (list.state == BATCH_FAILED) {
                std::fputs(", \"error\": ", f);
                LoudnessJsonString(f, b.message.c_str());
            }
            std::fputc('}', f);
            first = false;
        }
    }
    std::fputs(first ? "]\n}\n" : "\n  ]\n}\n", f);
    return FinishText(f, temp, o.reportJson);
}

int RunBatch(const Options& o) {
    // Every name is checked before the first file is processed.
    char refusal[4096 + 512];
    std::vector<BatchFile> files;
    if (const int status = BatchPlanFiles(o, &files, refusal, sizeof refusal)) {
        Fail("%s", refusal);
        return status;
    }
    std::vector<NamedFile> outputs, inputs;
    if (o.reportJson) {
        if (CheckReportName(o.reportJson, o.inputs[0], nullptr, nullptr) != 0) return 1;
        outputs.push_back({"report", o.reportJson});
    }
    for (const BatchFile& f : files) {
        if (f.state != BATCH_SKIPPED) outputs.push_back({"output", f.output.c_str()});
        inputs.push_back({"input file", f.input.c_str()});
    }
    if (o.settings) inputs.push_back({"settings file", o.settings});
    if (CheckClashesAndSettings(o, outputs, inputs) != 0) return 1;
    if (!BatchPlanRefuseExisting(o, files, refusal, sizeof refusal) ||
        !BatchPlanMakeFolders(o, files, refusal, sizeof refusal)) {
        Fail("%s", refusal);
        return 1;
    }

    int jobs = o.jobs;
    if (jobs <= 0) {
        cpu_set_t cpus;
        jobs = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    }
    // More than the open-file limit holds: the rest wait their turn.
    jobs = std::max(1, std::min({jobs, static_cast<int>(files.size()), BatchJobsLimit()}));

    BatchContext context{o, &files};
    context.options.report = o.Measure();  // the workers measure; the table and JSON are made here
    context.options.reportJson = nullptr;
    context.options.quiet = true;
    BatchDisplay display;
    display.lines = !o.quiet;
    display.live = !o.quiet && isatty(STDERR_FILENO);
    const int failed = BatchRun(&files, jobs, display, BatchWorker, &context);
    const int signal = failed < 0 ? -failed : 0;
    if (!o.quiet) BatchPrintSummary(stdout, files, o.Measure(), signal);
    else if (signal) std::fprintf(stderr, "vora-process: stopped by signal %d\n", signal);
    for (const BatchFile& f : files) {
        if (f.ok && f.result.target && !f.result.plan.reached) {
            std::fprintf(stderr, "vora-process: warning: %s: target %.1f LUFS not reached: %s\n", f.input.c_str(),
                         o.targetLufs, f.result.plan.note);
        }
    }
    if (o.reportJson && WriteBatchJson(o, files, signal) != 0) return 1;
    if (signal) return CLI_EXIT_SIGNAL_BASE + signal;
    return failed > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const int parsed = CliParseOptions(argc, argv, &options);
    if (parsed == -1) return 0;
    if (parsed != 0) return parsed;
    if (options.writeSettings) return SettingsCliWriteDefaults(options.writeSettings);
    if (const int status = SettingsCliPrepare(options, &options.overrides)) return status;
    const int status = options.outDir ? RunBatch(options) : RunSingle(options);
    if (status != 0) OutputTempsRemove();
    return status;
}
