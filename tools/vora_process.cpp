// vora-process: the processing chain offline, on a sound file.
//
//   vora-process [--settings FILE.set] [--raw] [--meters FILE.csv] [--quiet] [--reference] IN OUT
//
// IN is anything libsndfile reads, mono or stereo, at 44100 or 48000 Hz; it is taken as
// 16-bit stereo (mono duplicated) and processed from a fresh processor in blocks of
// BLOCK_FRAMES. OUT is 16-bit stereo WAV or FLAC at IN's rate. By default the chain's
// delay is dropped from the start and the tail flushed with silence, so OUT lines up
// with IN frame for frame; --raw writes every processed block whole instead.

#include <fcntl.h>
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

#include "dsp/audio_block.h"
#include "dsp/dsp_processor.h"
#include "dsp/parameter_table.h"
#include "files/settings_load.h"
#include "input_guard.h"
#include "meter_recorder.h"
#include "output_target.h"
#include "stream_io.h"

namespace {

// Processes one sound file in fixed-size blocks. The arguments become an Options, and Run checks
// the paths and settings before it creates any output. Each block is read, padded with silence
// where the input has ended, processed in place and trimmed for delay before it is written. Sound
// and meter output go to temporaries that are published under their final names only after both
// have closed without error. When Run fails, its closers release the open files on return, and
// main then removes the temporaries.
const char USAGE[] =
    "usage: vora-process [--settings FILE.set] [--raw] [--meters FILE.csv] [--quiet] [--reference] IN OUT\n"
    "  IN   a sound file libsndfile reads: mono or stereo, 44100 or 48000 Hz\n"
    "  OUT  16-bit stereo at IN's rate; .wav or .flac\n"
    "  --settings FILE  processor settings (a settings file of the program)\n"
    "  --raw            keep the chain's delay; write every processed block whole\n"
    "  --meters FILE    one CSV line of meter values per processed block\n"
    "  --quiet          no progress bar and no summary\n"
    "  --reference      run the plain reference loop instead of the vectorised path\n"
    "                   (the same bytes, many times slower: to check a result)\n";

// The pointers refer to argv strings and own nothing. A null settings or meters means the option
// was not given; once ParseOptions returns 0, in and out are set and not empty.
struct Options {
    const char* settings = nullptr;
    const char* meters = nullptr;
    const char* in = nullptr;
    const char* out = nullptr;
    bool raw = false;
    bool quiet = false;
    bool reference = false;  // the reference loop, not the vectorised path
};

// The format may use up to two %s; unused arguments are ignored. Text built elsewhere is passed as
// an argument to "%s", so a percent sign in a file name is not read as a conversion.
void Fail(const char* format, const char* a = "", const char* b = "") {
    std::fprintf(stderr, "vora-process: ");
    std::fprintf(stderr, format, a, b);
    std::fputc('\n', stderr);
}

bool HasSuffix(const char* path, const char* suffix) {
    const size_t n = std::strlen(path), m = std::strlen(suffix);
    // The path must be longer than the suffix, so a bare ".wav" does not match. Case is ignored:
    // "A.WAV" does.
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
    // A longer name that merely starts with this one, such as "--settingsX", is left for the
    // caller to reject.
    if (a[n] != '\0') return 0;
    if (*i + 1 >= argc) return -1;
    *value = argv[++*i];
    // Advancing the caller's index makes its loop skip the value, which would otherwise be taken
    // as a file name.
    return 1;
}

// 0 when the arguments are good, -1 after printing the help, else the exit status.
int ParseOptions(int argc, char** argv, Options* o) {
    int positional = 0;
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // A lone "-" counts as a file name, and after "--" so does everything else, which allows
        // names that begin with a dash.
        if (optionsDone || a[0] != '-' || a[1] == '\0') {
            if (positional == 0) o->in = a;
            else if (positional == 1) o->out = a;
            // Names beyond the second are counted but not stored, so the check after the loop can
            // tell too many from too few.
            ++positional;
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
        } else if (std::strcmp(a, "--reference") == 0) {
            o->reference = true;
        } else if ((found = OptionValue(argc, argv, &i, "--settings", &o->settings)) != 0 ||
                   (found = OptionValue(argc, argv, &i, "--meters", &o->meters)) != 0) {
            // A missing value is -1, which also counts as nonzero and ends the || chain, so it
            // arrives here and not at the unknown-option branch.
            if (found < 0) {
                Fail("option %s needs a file name", a);
                return 2;
            }
        } else {
            Fail("unknown option %s", a);
            std::fputs(USAGE, stderr);
            return 2;
        }
    }
    if (positional != 2) {
        Fail(positional < 2 ? "need an input and an output file" : "too many file names");
        std::fputs(USAGE, stderr);
        return 2;
    }
    // Catches "--settings=" and empty quoted arguments, which parse as present but name nothing.
    if ((o->settings && !*o->settings) || (o->meters && !*o->meters) || !*o->in || !*o->out) {
        Fail("empty file name");
        return 2;
    }
    return 0;
}

// Decibels relative to 32768: a peak of 16384 gives about -6.0. Silence is handled apart because
// log10 has no finite value at zero.
double PeakDb(int peak) { return peak > 0 ? 20.0 * std::log10(peak / 32768.0) : -INFINITY; }

struct Progress {
    bool show = false;
    int lastShown = -1;
    // Redraws only when the whole percentage changes, so calling it for every block is cheap. At
    // 37 percent, 37 * 40 / 100 gives 14 filled cells.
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
        // Blanks the line with 50 spaces, enough for the 47 characters of the bar, so that a
        // message printed next starts on a clean line.
        if (show && lastShown >= 0) std::fprintf(stderr, "\r%50s\r", "");
    }
};

int Run(const Options& o) {
    const bool flac = HasSuffix(o.out, ".flac");
    if (!flac && !HasSuffix(o.out, ".wav")) {
        Fail("%s: output must be a .wav or .flac file", o.out);
        return 1;
    }
    char refusal[4096 + 128];
    // Runs before anything is opened or created, so a refused combination of paths leaves the disk
    // untouched.
    if (!OutputTargetsCheck(o.in, o.out, o.meters, refusal, sizeof refusal)) {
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

    SF_INFO inInfo;
    SNDFILE* in = nullptr;
    if (!InputSoundOpen(o.in, &in, &inInfo, refusal, sizeof refusal)) {
        Fail("%s", refusal);
        return 1;
    }
    struct Closer {
        // A reference to the caller's pointer, so the destructor acts on its value at scope exit.
        SNDFILE*& f;
        ~Closer() {
            if (f) sf_close(f);
        }
    } inCloser{in};
    const sf_count_t inFrames = inInfo.frames;
    // Float and double samples are read as floats and scaled here: libsndfile's own
    // float-to-short read does not scale them (full scale would come out as +-1).
    const int subtype = inInfo.format & SF_FORMAT_SUBMASK;
    const bool floatSamples = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;

    const int32_t rate = inInfo.samplerate;
    const sf_count_t delay = o.raw ? 0 : DSP_CHAIN_DELAY_FRAMES;
    // Rounds up to whole blocks. Without --raw the delay is added first, so enough extra blocks
    // run to push the last input frames out of the chain. Empty input gives zero blocks either
    // way.
    const sf_count_t blocks = o.raw ? (inFrames + BLOCK_FRAMES - 1) / BLOCK_FRAMES
                                    : (inFrames > 0 ? (inFrames + delay + BLOCK_FRAMES - 1) / BLOCK_FRAMES : 0);
    const sf_count_t outFrames = o.raw ? blocks * BLOCK_FRAMES : inFrames;
    // A frame is 4 bytes, two 16-bit channels, so the limit is 1073741807 frames, about 6.2 hours
    // at 48000 Hz.
    if (!flac && outFrames * 4 > 0xFFFFFFFFll - 64) {
        Fail("%s: too long for a WAV file (4 GiB); write FLAC instead", o.out);
        return 1;
    }

    static DspProcessor processor;  // large state: not on the stack
    DspProcessorInit(&processor);
    // The parameters are built for the input's rate, so this has to follow the opening of the
    // input.
    if (o.settings) SettingsLoadParameters(o.settings, rate, &processor.parameters);
    else SettingsDefaultParameters(rate, &processor.parameters);
    MeterRecorder recorder;
    MeterRecorderInit(&recorder);
    processor.sink = &recorder.sink;

    // Comes before the first OutputTempCreate, so signal handling is in place before a temporary
    // exists.
    OutputSignalsInstall();

    FILE* meters = nullptr;
    int metersTemp = -1;
    if (o.meters) {
        const int fd = OutputTempCreate(o.meters, &metersTemp);
        if (fd < 0 || !(meters = fdopen(fd, "w"))) {
            Fail("%s: cannot create: %s", o.meters, std::strerror(errno));
            // If fdopen failed, no FILE owns the descriptor and it must be closed here; after
            // success, fclose closes it.
            if (fd >= 0) close(fd);
            return 1;
        }
        std::fputs(METER_CSV_HEADER, meters);
    }
    struct FileCloser {
        // Bound by reference: the normal path closes the file itself and nulls the pointer, which
        // keeps this destructor from closing it twice.
        FILE*& f;
        ~FileCloser() {
            if (f) std::fclose(f);
        }
    } metersCloser{meters};

    int outTemp = -1;
    const int outFd = OutputTempCreate(o.out, &outTemp);
    if (outFd < 0) {
        Fail("%s: cannot create: %s", o.out, std::strerror(errno));
        return 1;
    }
    SF_INFO outInfo;
    std::memset(&outInfo, 0, sizeof outInfo);
    outInfo.samplerate = rate;
    outInfo.channels = 2;
    outInfo.format = (flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
    OutputSound outSound;
    SNDFILE* out = OutputSoundOpen(&outSound, outFd, &outInfo);
    if (!out) {
        Fail("%s: cannot write: %s", o.out, sf_strerror(nullptr));
        // The closer below does not exist yet, so this path has to close by hand. The message
        // comes first because sf_strerror(nullptr) reports the latest failed open.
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

    Progress progress;
    // The bar relies on carriage returns, so it is left out when stderr is redirected to a file or
    // pipe.
    progress.show = !o.quiet && isatty(STDERR_FILENO);
    const auto start = std::chrono::steady_clock::now();

    // IN is read and OUT written a chunk of frames at a time, on this thread.
    StreamReader reader;
    StreamReaderStart(&reader, in, inInfo.channels, floatSamples);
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
                // A short read is normal at the end of the input. It is an error only if the
                // reader reports one or the total differs from the header's frame count.
                if (error != SF_ERR_NO_ERROR || readFrames != inFrames) {
                    progress.Finish();
                    Fail("%s: truncated or damaged: %s", o.in,
                         error != SF_ERR_NO_ERROR ? sf_error_number(error) : "fewer frames than its header says");
                    return 1;
                }
            }
        }
        // The block still holds the previous block's output, so the unread part must be cleared or
        // old sound would re-enter the chain. Samples are interleaved, hence 2 * got. Once the
        // input has ended, got is 0 and the whole block is silence.
        std::memset(block.samples + 2 * got, 0, sizeof(int16_t) * 2 * static_cast<size_t>(BLOCK_FRAMES - got));

        // The processor reports to this recorder through its sink during the run below, so it is
        // cleared before each block and written straight after.
        MeterRecorderClear(&recorder);
        if (o.reference) DspProcessorRunReference(&processor, &block);
        else DspProcessorRun(&processor, &block);
        if (meters && !MeterRecordWrite(meters, b, recorder.record)) {
            progress.Finish();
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
                progress.Finish();
                Fail("%s: write error: %s", o.out, OutputSoundError(&outSound, out));
                return 1;
            }
            written += n;
        }
        progress.Update(b + 1, blocks);
    }
    // Frames still held by the writer go out here, so it must precede the close, and a write error
    // may first appear at this point.
    if (!StreamWriterFinish(&writer)) {
        progress.Finish();
        Fail("%s: write error: %s", o.out, OutputSoundError(&outSound, out));
        return 1;
    }
    progress.Finish();

    const int closed = OutputSoundClose(&outSound, out);
    // Cleared whatever the result, so outCloser does not close the sound again on the returns
    // below.
    out = nullptr;
    if (!closed) {
        Fail("%s: write error: %s", o.out, OutputSoundError(&outSound, nullptr));
        return 1;
    }
    if (meters) {
        // ferror also catches failures of earlier buffered writes. Both checks need the stream
        // open, so they come before fclose.
        const bool bad = std::fflush(meters) != 0 || std::ferror(meters);
        const int closeResult = std::fclose(meters);
        meters = nullptr;
        if (bad || closeResult != 0) {
            Fail("%s: write error: %s", o.meters, std::strerror(errno));
            return 1;
        }
        if (!OutputTempPublish(metersTemp, o.meters)) {
            Fail("%s: cannot create: %s", o.meters, std::strerror(errno));
            return 1;
        }
    }
    // Published last, so the meters file, if requested, has already been published when this
    // fails.
    if (!OutputTempPublish(outTemp, o.out)) {
        Fail("%s: cannot create: %s", o.out, std::strerror(errno));
        return 1;
    }

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!o.quiet) {
        // The cast avoids integer division. For speed, 60 s of sound handled in 0.5 s prints as
        // 120x.
        const double duration = static_cast<double>(inFrames) / rate;
        std::printf("%s: %.1f s at %d Hz, input peak %.1f dBFS, output peak %.1f dBFS, %lld frames written, "
                    "%.0fx real time\n",
                    o.out, duration, rate, PeakDb(reader.peak), PeakDb(writer.peak), static_cast<long long>(written),
                    seconds > 0 ? duration / seconds : 0.0);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const int parsed = ParseOptions(argc, argv, &options);
    // Help counts as success. Otherwise the exit status is 2 for bad arguments and 1 when Run
    // fails.
    if (parsed == -1) return 0;
    if (parsed != 0) return parsed;
    const int status = Run(options);
    // Run has returned, so its closers have already closed the files. Argument errors return
    // earlier, before any temporary exists.
    if (status != 0) OutputTempsRemove();
    return status;
}
