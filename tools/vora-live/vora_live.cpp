// vora-live: the processor without a window, for servers and transmitter sites.
//
//   vora-live [--settings FILE.set] [--in DEVICE] [--out DEVICE] [--rate 44100|48000]
//             [--record FILE.wav] [--status SECONDS] [--json] [--list-devices] [--wait]
//             [--queue BLOCKS] (and the options of USAGE below: ceiling, alarms, split
//             recordings)
//
// Capture -> chain -> output through the program's engine (its rings, re-centring and
// device handling), optionally recording the processed audio. SIGINT and SIGTERM stop,
// SIGHUP reloads the settings file. A device that goes away is reopened every few seconds
// until it is back; the recording is closed meanwhile and continued afterwards.
//
// Threads: the signals are blocked everywhere and read here through a signalfd; the device
// threads wake this one through an eventfd (the engine's wakeUi). Everything but the block
// pipeline runs on this thread.

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/engine.h"
#include "cli/cli_conventions.h"
#include "dsp/dsp_processor.h"
#include "files/preset.h"
#include "files/settings_load.h"
#include "files/wave_file.h"
#include "live_alarms.h"
#include "live_ceiling.h"
#include "live_devices.h"
#include "live_events.h"
#include "live_http.h"
#include "live_loudness.h"
#include "live_meters.h"
#include "live_notify.h"
#include "live_record.h"
#include "live_settings.h"
#include "live_status.h"
#include "platform/audio/wave_device.h"
#include "platform/core/message_box.h"

namespace {

// Printed whole by --help. The limits named here are written out again in ParseOptions, partly as
// plain numbers in its checks and refusals, so a changed range has to be changed in both places.
const char USAGE[] =
    "usage: vora-live [--settings FILE.set] [--in DEVICE] [--out DEVICE] [--rate 44100|48000]\n"
    "                 [--record FILE.wav] [--record-split SECONDS] [--ceiling DBTP]\n"
    "                 [--status SECONDS] [--json] [--list-devices] [--wait]\n"
    "                 [--silence-db DB] [--silence-after SECONDS] [--on-alarm \"PROGRAM [WORD...]\"]\n"
    "                 [--queue BLOCKS]\n"
    "  --settings FILE  processor settings (a settings file of the program); SIGHUP reloads it\n"
    "  --preset NAME    a shipped settings file with its ceiling: fm-dense, broadcast-r128,\n"
    "                   podcast, streaming (--ceiling overrides; the level is the chain's)\n"
    "  --in, --out DEV  capture and output device, by number or name as --list-devices shows\n"
    "                   them; the system defaults (number 0) when not given. The virtual test\n"
    "                   devices are used only when named\n"
    "  --rate HZ        44100 (default) or 48000 frames per second\n"
    "  --record FILE    record the processed audio into this WAVE file, named .wav (created if\n"
    "                   missing, written from its start); strftime fields in the file name\n"
    "                   (air-%Y%m%d-%H%M%S.wav) make a new name for each file, never one taken\n"
    "  --record-split SECONDS  a new file each time the clock passes a multiple (3600: hourly)\n"
    "  --status SECONDS a status line this often on standard error (default 10)\n"
    "  --json           the status as one JSON object per line on standard output instead\n"
    "  --list-devices   list the devices and end\n"
    "  --wait           wait for devices that do not open at start instead of ending\n"
    "  --queue BLOCKS   output queue of 2 to 24 blocks of 1024 frames (default 15): shorter\n"
    "                   means less delay and needs a sound server with short buffers;\n"
    "                   1 on JACK (capture and output on one clock; elsewhere taken as 2)\n"
    "  --ceiling DBTP   limit the output's true peak to DBTP (-60 to 0) after the chain, with\n"
    "                   vora-process's limiter (adds its delay to the latency)\n"
    "  --silence-db DB  below this peak (dBFS, default -50) input or output is silent\n"
    "  --silence-after SECONDS  silence this long raises its alarm (default 10)\n"
    "  --on-alarm \"PROGRAM [WORD...]\"  run PROGRAM (a path; blank-separated words, no shell)\n"
    "                   at every alarm raised and cleared, the event in VORA_* variables\n"
    "  --http [ADDRESS:]PORT  serve /metrics, /status, /health, /events and a page (127.0.0.1\n"
    "                   unless ADDRESS is given)\n"
    "  --http-token-file FILE  allow control (/control/...) with this bearer token (mode 600)\n"
    "  --settings-dir DIR  the directory settings files are loaded from by name\n"
    "  --version        the version, then end\n"
    "SIGINT and SIGTERM stop (the recording keeps everything up to then); SIGHUP reloads the\n"
    "settings file. Lost devices are tried again every few seconds until they return.\n";

// Counted from the end of an attempt, so a slow failing open does not lead straight into the next
// one. The off air and waiting messages derive their number of seconds from it.
constexpr int64_t RETRY_NS = 1'000'000'000;  // between attempts to reopen the devices
constexpr double DEFAULT_STATUS_SECONDS = 10.0;
// Unless PULSE_LATENCY_MSEC says otherwise. 50, 100 and 200 ms all held a tone without a
// break on PulseAudio and PipeWire; below 50 ms the wake-ups cost more than the chain, and
// each 100 ms more adds about 200 ms of delay (both directions).
const char LIVE_SERVER_LATENCY_MS[] = "100";

// The command line as ParseOptions leaves it. The strings point into argv, except the settings
// path a preset supplies. EngineInit gets the addresses of rate and queueBlocks, so the object has
// to outlive the engine.
struct Options {
    // Null means built-in defaults, and makes Reload refuse. LiveHttpStart gets the address of
    // this pointer, so it shares the current value with Reload.
    const char* settings = nullptr;
    const char* in = nullptr;
    const char* out = nullptr;
    const char* record = nullptr;
    int32_t rate = 44100;
    double statusSeconds = DEFAULT_STATUS_SECONDS;
    int32_t queueBlocks = QUEUE_DEFAULT_BLOCKS;
    bool json = false;
    bool listDevices = false;
    bool wait = false;
    LiveAlarmOptions alarms;
    LiveRecordOptions recordOptions;
    double ceilingDbtp = 0.0;
    // Needed beside ceilingDbtp because 0 dBTP is a valid ceiling and cannot stand for "not
    // given".
    bool ceiling = false;
};

// The state of the one running stream. It moves between two states, told apart by onAir: GoOnAir
// enters the first and GoOffAir the second, while Run decides when. The engine keeps pointers to
// several of these fields, so the object must not move or end while the engine is in use.
struct Live {
    Options o;
    AudioLock lock;
    // Rewritten by each OpenDevices. The engine was given the address, so a device that comes back
    // under another number is found without a new EngineInit.
    int32_t inNumber = 0;
    int32_t outNumber = 0;
    char paths[4][MAX_PATH_CHARS] = {};  // the engine's file settings: none, it opens no files
    LiveDevice in{1, nullptr, {}};
    LiveDevice out{0, nullptr, {}};
    // Non-null while a file is open. The engine writes to the same file, so it has to be detached
    // with EngineSetOutputFile(nullptr) before the file is closed.
    WaveFile* recording = nullptr;
    bool recordingLost = false;  // could not be continued after an outage
    bool onAir = false;
    // More than a statistic: above 0 it makes GoOnAir continue the recording instead of starting
    // it from the beginning.
    uint32_t outages = 0;
    uint64_t xrunsBefore = 0;  // of the devices of earlier outages
    // NowNs at the last GoOffAir; it has a meaning only once outages is above 0.
    int64_t offAirSince = 0;
    int signalFd = -1;
};

// Global because Wake is handed over as a plain function without an argument. It must be open
// before the engine or the HTTP part can call Wake.
int g_wakeFd = -1;
bool g_quiet = false;      // engine messages while retrying are not repeated every few seconds
bool g_createFile = false;  // the answer to the file module's "create it?" question
LiveEventType g_messageType = LIVE_EVENT_MESSAGE;  // what the modules' messages report now

// The monotonic clock, so deadlines and off-air times do not jump when the wall clock is set.
int64_t NowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// A plain message (a refusal, a failure) into the event stream.
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The finished text is passed on through "%s", so a percent sign in a path or device name is not
// read as a format again. Text beyond 1023 characters is cut.
void Say(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    LiveEvent(LIVE_EVENT_MESSAGE, nullptr, "%s", text);
}

// The modules' message boxes, on standard error: line breaks become "; ". The file
// module's question before it creates the recording is answered, not shown.
int ShowMessage(WindowHandle, const char* text, const char*, unsigned style) {
    // Answered before g_quiet is looked at, so a recording can be created while other messages are
    // held back. With the flag down the answer is no, and nothing is created by accident.
    if (style == MB_YES_NO) return g_createFile ? MB_ANSWER_YES : MB_ANSWER_NO;
    if (g_quiet) return MB_ANSWER_OK;
    if (text && std::strcmp(text, DISK_FULL_TEXT) == 0) return MB_ANSWER_OK;  // the recorder's disk_full tells it
    char line[512];
    size_t n = 0;
    // One character of input can become two of output, and the end mark needs a third place, hence
    // n + 3. Longer text is cut. "a\r\nb" comes out as "a; b", since the carriage return is
    // dropped.
    for (const char* p = text ? text : ""; *p && n + 3 < sizeof line; ++p) {
        if (*p == '\r') continue;
        if (*p == '\n') {
            line[n++] = ';';
            line[n++] = ' ';
        } else {
            line[n++] = *p;
        }
    }
    line[n] = '\0';
    LiveEvent(g_messageType, nullptr, "%s", line);
    return MB_ANSWER_OK;
}

// Called from other threads. Writes add up in the eventfd's counter, so several wakes before the
// next read become one turn of Run. The result can be ignored: a write refused because the counter
// is full means the descriptor is readable already.
void Wake() {
    const uint64_t one = 1;
    (void)!write(g_wakeFd, &one, sizeof one);
}

// "--name VALUE" or "--name=VALUE": 1 with *value, 0 for another option, -1 without value.
int Value(int argc, char** argv, int* i, const char* name, const char** value) {
    const size_t n = std::strlen(name);
    const char* a = argv[*i];
    // The character after the name must end it or be '=', so "--record" does not match
    // "--record-split" and the order of the tests in ParseOptions does not matter.
    if (std::strncmp(a, name, n) != 0 || (a[n] != '\0' && a[n] != '=')) return 0;
    if (a[n] == '=') {
        *value = a + n + 1;
    } else {
        // The next argument is taken whatever it looks like, so "--in --out" names a device
        // "--out". Advancing *i keeps the caller's loop from reading the value as an option.
        if (*i + 1 >= argc) return -1;
        *value = argv[++*i];
    }
    return 1;
}

// The returned status travels through ParseOptions to main and becomes the exit status.
int BadOption(const char* text, const char* what) { return CliBadUsage("vora-live", "%s%s", text, what); }

bool LiveRecordNameIsWave(const char* path) {
    const size_t n = std::strlen(path);
    // Letter case is ignored, and something must stand before the extension: "a.wav" passes with 5
    // characters, ".wav" alone with 4 does not.
    return n > 4 && strcasecmp(path + n - 4, ".wav") == 0;
}

// 0 when good, -1 after the help, else the exit status.
int ParseOptions(int argc, char** argv, Options* o) {
    const char* preset = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* value = nullptr;
        const char** strings[] = {&o->settings, &o->in, &o->out, &o->record};
        const char* names[] = {"--settings", "--in", "--out", "--record"};
        const char* why = nullptr;
        // The HTTP options are tried first. Like Value, the call gets &i, so it can step over a
        // value of its own.
        int found = LiveHttpOption(argc, argv, &i, &why);
        if (found < 0) return BadOption(why, argv[i]);
        if (found) continue;
        for (int k = 0; k < 4 && !found; ++k) {
            found = Value(argc, argv, &i, names[k], strings[k]);
            if (found < 0) return BadOption("option needs a value: ", a);
            // An empty string is refused here because a later null test would take it for a given
            // name.
            if (found && !**strings[k]) return BadOption("empty value for ", names[k]);
        }
        if (found) continue;
        if ((found = Value(argc, argv, &i, "--rate", &value)) != 0) {
            if (found < 0) return BadOption("option needs a value: ", a);
            if (std::strcmp(value, "44100") == 0) o->rate = 44100;
            else if (std::strcmp(value, "48000") == 0) o->rate = 48000;
            else return BadOption("the rate must be 44100 or 48000, not ", value);
        } else if ((found = Value(argc, argv, &i, "--status", &value)) != 0) {
            if (found < 0) return BadOption("option needs a value: ", a);
            char* end = nullptr;
            const double seconds = std::strtod(value, &end);
            // Three refusals in one: no number at all, something left behind it ("10s"), or out of
            // range. The range is written as a negated "inside" test because comparisons with NaN
            // are false, so "nan" is refused as well. The other fractional options use the same
            // form.
            if (end == value || *end || !(seconds >= 0.1 && seconds <= 86400.0))
                return BadOption("--status takes seconds from 0.1 to 86400, not ", value);
            o->statusSeconds = seconds;
        } else if ((found = Value(argc, argv, &i, "--queue", &value)) != 0) {
            if (found < 0) return BadOption("option needs a value: ", a);
            char* end = nullptr;
            const long blocks = std::strtol(value, &end, 10);
            // A number too large for long comes back from strtol as its largest value, and so
            // fails the upper limit without a look at errno.
            if (end == value || *end || blocks < QUEUE_MIN_SHARED_CLOCK_BLOCKS || blocks > QUEUE_MAX_BLOCKS)
                return BadOption("--queue takes 1 to 24 blocks, not ", value);
            o->queueBlocks = static_cast<int32_t>(blocks);
        } else if ((found = Value(argc, argv, &i, "--record-split", &value)) != 0) {
            if (found < 0) return BadOption("option needs a value: ", a);
            char* end = nullptr;
            const double seconds = std::strtod(value, &end);
            if (end == value || *end || !(seconds >= 1.0 && seconds <= 86400.0))
                return BadOption("--record-split takes seconds from 1 to 86400, not ", value);
            o->recordOptions.splitSeconds = seconds;
        } else if ((found = Value(argc, argv, &i, "--ceiling", &value)) != 0) {
            if (found < 0) return BadOption("option needs a value: ", a);
            char* end = nullptr;
            const double dbtp = std::strtod(value, &end);
            if (end == value || *end || !(dbtp >= -60.0 && dbtp <= 0.0))
                return BadOption("--ceiling takes a true peak in dBTP from -60 to 0, not ", value);
            o->ceilingDbtp = dbtp;
            o->ceiling = true;
        } else if ((found = Value(argc, argv, &i, "--preset", &value)) != 0) {
            if (found < 0) return BadOption("option needs a value: ", a);
            preset = value;
        } else if ((found = Value(argc, argv, &i, "--silence-db", &value)) != 0) {
            if (found < 0) return BadOption("option needs a value: ", a);
            char* end = nullptr;
            const double db = std::strtod(value, &end);
            if (end == value || *end || !(db >= -90.0 && db <= 0.0))
                return BadOption("--silence-db takes dBFS from -90 to 0, not ", value);
            o->alarms.silenceDb = db;
        } else if ((found = Value(argc, argv, &i, "--silence-after", &value)) != 0) {
            if (found < 0) return BadOption("option needs a value: ", a);
            char* end = nullptr;
            const double seconds = std::strtod(value, &end);
            if (end == value || *end || !(seconds >= 0.5 && seconds <= 86400.0))
                return BadOption("--silence-after takes seconds from 0.5 to 86400, not ", value);
            o->alarms.silenceSeconds = seconds;
        } else if ((found = Value(argc, argv, &i, "--on-alarm", &value)) != 0) {
            if (found < 0) return BadOption("option needs a value: ", a);
            if (!*value) return BadOption("empty value for ", "--on-alarm");
            o->alarms.command = value;
        } else if (std::strcmp(a, "--json") == 0) {
            o->json = true;
        } else if (std::strcmp(a, "--list-devices") == 0) {
            o->listDevices = true;
        } else if (std::strcmp(a, "--wait") == 0) {
            o->wait = true;
        } else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            // The -1 tells main to end with status 0. Help that could not be written ends with 1
            // instead, and --version does the same.
            return CliHelp(USAGE) == 0 ? -1 : 1;
        } else if (std::strcmp(a, "--version") == 0) {
            return CliVersion("vora-live") == 0 ? -1 : 1;
        } else {
            return BadOption(a[0] == '-' ? "unknown option " : "unexpected argument ", a);
        }
    }
    // Resolved after the loop, so that --ceiling and --settings count whether they stand before or
    // after --preset.
    if (preset) {
        // Static, so the string outlasts this call: o->settings is still read at later reloads.
        static std::string path;
        // The ceiling given on the command line goes in with its flag, and the three lines after
        // PresetApply take back what the preset made of it.
        PresetRun run{nullptr, false, 0, o->ceiling, o->ceilingDbtp};
        std::string message;
        if (o->settings) return BadOption("a preset is a settings file: not with ", "--settings");
        if (!PresetApply(preset, false, &path, &run, &message)) return BadOption("--preset: ", message.c_str());
        o->settings = run.settings;
        o->ceiling = run.ceiling;
        o->ceilingDbtp = run.ceilingDbtp;
    }
    // The recording is always WAVE: a .flac (or any other) name would hold what it does not say.
    // A folder or device by that name is refused later, as any such path is.
    struct stat info;
    const bool special = o->record && stat(o->record, &info) == 0 && !S_ISREG(info.st_mode);
    if (o->record && !special && !LiveRecordNameIsWave(o->record))
        return BadOption("--record writes WAVE only; name a .wav file, not ", o->record);
    // Checked after the loop because --record may follow --record-split.
    if (o->recordOptions.splitSeconds > 0 && !o->record) return BadOption("--record-split needs ", "--record");
    o->recordOptions.pattern = o->record;
    return 0;
}

// The recording's path before anything is opened: a regular file or none yet, in a
// directory that exists.
int CheckRecordPath(const char* path) {
    struct stat info;
    if (stat(path, &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            Say("%s: not a regular file; --record needs a WAVE file", path);
            return 0;
        }
        return 1;
    }
    // ENOENT can mean that the file is not there yet, which is fine, or that a folder above it is
    // not, which the rest of the function finds out. Other errors end here.
    if (errno != ENOENT) {
        Say("%s: %s", path, std::strerror(errno));
        return 0;
    }
    char directory[MAX_PATH_CHARS];
    std::snprintf(directory, sizeof directory, "%s", path);
    char* slash = std::strrchr(directory, '/');
    // A name without a slash lies in the current directory, which needs no test.
    if (!slash) return 1;
    // Cuts the name off to leave the directory. For "rec/air.wav" that is "rec"; for "/air.wav"
    // the slash is at the start and is kept, so "/" is tested rather than an empty path.
    slash[slash == directory ? 1 : 0] = '\0';
    if (stat(directory, &info) != 0 || !S_ISDIR(info.st_mode)) {
        Say("%s: the directory %s does not exist", path, directory);
        return 0;
    }
    return 1;
}

// Four bytes make one frame, so the length of the data goes through 4 * rate: 1,764,000 bytes at
// 44100 are 10.0 s.
double RecordedSeconds(const Live& l, const WaveFile* file) {
    return static_cast<double>(file->dataEnd - file->dataStart) / (4.0 * l.o.rate);
}

// Opens the recording (first time: created if missing, written from its start; after an
// outage: continued at its end). 1, or 0 after the file module's message.
WaveFile* OpenRecordingFile(const char* path) {
    // Raised just around this call, because ShowMessage answers the file module's question from it
    // while the open is running.
    g_createFile = true;
    WaveFile* file = WaveFileOpenOutput(path, nullptr);
    g_createFile = false;
    return file;
}

int OpenRecording(Live& l, bool resume) {
    WaveFile* file = OpenRecordingFile(LiveRecordName());
    if (!file) return 0;
    // Moves to the end, so the audio after an outage follows the audio before it instead of
    // overwriting it.
    if (resume) (void)WaveFileSeek(file, 0xFFFFFFFFu);
    l.recording = file;
    return 1;
}

// Cuts the recording where it stopped (a longer older take behind it goes) and closes it
// with its final header. 1, or 0 after the file module's message.
int CloseRecording(Live& l) {
    // Nothing open counts as success, so GoOffAir and Stop can call this without asking whether a
    // recording was running.
    if (!l.recording) return 1;
    WaveFile* file = l.recording;
    // Cleared before the close, so a failed close leaves no pointer behind that a later call could
    // close a second time.
    l.recording = nullptr;
    (void)WaveFileTruncate(file);
    // Taken after the cut and before the close: the data's end is final by then and the file
    // object still usable.
    const double seconds = RecordedSeconds(l, file);
    if (!WaveFileClose(file, nullptr)) {
        Say("%s: the recording could not be closed properly", LiveRecordName());
        return 0;
    }
    LiveFields f{};
    LiveFieldsString(&f, "file", LiveRecordName());
    LiveFieldsNumber(&f, "seconds", seconds, 1);
    LiveEvent(LIVE_EVENT_RECORDING_CLOSED, &f, "%s: recording closed at %.1f s", LiveRecordName(), seconds);
    return 1;
}

// Finds the devices and opens the engine. quiet: the engine's refusals are not shown.
int OpenDevices(Live& l, bool quiet) {
    // The numbers are stored in fields whose addresses the engine holds, so they have to be found
    // before EngineOpen. The search is repeated at each attempt, as devices may come back in
    // another place.
    l.inNumber = LiveDeviceFind(&l.in);
    l.outNumber = LiveDeviceFind(&l.out);
    if (l.inNumber < 0 || l.outNumber < 0) {
        if (!quiet) {
            if (l.inNumber < 0) Say("no capture device %s (--list-devices shows them)", l.in.given ? l.in.given : "0");
            if (l.outNumber < 0) Say("no output device %s (--list-devices shows them)", l.out.given ? l.out.given : "0");
        }
        return 0;
    }
    // Falling back to a test device would look like being on air while carrying no programme. An
    // unnamed one therefore counts as a failed open, and with --wait it is tried again like any
    // other failure.
    const bool virtualIn = LiveDeviceUnnamedVirtual(&l.in, l.inNumber);
    const bool virtualOut = LiveDeviceUnnamedVirtual(&l.out, l.outNumber);
    if (virtualIn || virtualOut) {
        if (!quiet)
            Say("no sound server or sound device found: the default %s virtual test device%s, which make%s no "
                "stream on air; name them to run on them (--in \"Virtual Test Signal\" --out \"Virtual Null "
                "Output\")%s",
                virtualIn && virtualOut ? "capture and output are" : virtualIn ? "capture is a" : "output is a",
                virtualIn && virtualOut ? "s" : "", virtualIn && virtualOut ? "" : "s",
                l.o.wait ? "" : ", or give --wait to wait for a server");
        return 0;
    }
    // Quiets the engine's own message boxes through ShowMessage; the Say calls here test quiet
    // themselves. Lowered straight after the open, so later messages are shown again.
    g_quiet = quiet;
    const int opened = EngineOpen(nullptr);
    g_quiet = false;
    if (!opened && !quiet)
        Say("the devices did not open (capture %d \"%s\", output %d \"%s\" at %d Hz)", l.inNumber, l.in.name,
            l.outNumber, l.out.name, l.o.rate);
    return opened;
}

// The engine runs; starts the stream (and the recording) through it.
int GoOnAir(Live& l) {
    // The file has to be open before EngineStartLive, which is given it. Once recordingLost is
    // set, no later return to air tries the file again.
    if (l.o.record && !l.recordingLost) {
        // A start delayed by --wait still has no outage behind it and therefore writes the file
        // from its beginning.
        const bool resume = l.outages > 0;
        if (!OpenRecording(l, resume)) {
            // At the first start a file that does not open is fatal: both callers close the engine
            // and end with status 1. After an outage the function goes on and returns 1.
            if (!resume) {
                Say("%s: cannot record into this file", LiveRecordName());
                return 0;
            }
            // Staying on air matters more than the file: go on without it.
            LiveFields f{};
            LiveFieldsString(&f, "file", LiveRecordName());
            LiveEvent(LIVE_EVENT_RECORDING_LOST, &f, "%s: the recording cannot be continued; going on without it",
                      LiveRecordName());
            l.recordingLost = true;
        } else if (resume) {
            LiveFields f{};
            LiveFieldsString(&f, "file", LiveRecordName());
            LiveFieldsNumber(&f, "seconds", RecordedSeconds(l, l.recording), 1);
            LiveEvent(LIVE_EVENT_RECORDING_CONTINUES, &f, "%s: recording continues at %.1f s", LiveRecordName(),
                      RecordedSeconds(l, l.recording));
        }
    }
    // These three run before the stream starts, so that loudness, played slots and alarm times of
    // an earlier stream do not run into the new one.
    LiveLoudnessReset(&l.lock);
    LiveStatusPlayedRestart(&l.lock);
    LiveAlarmsRestart();
    (void)EngineStartLive(l.recording);
    l.onAir = true;
    LiveFields f{};
    if (l.outages > 0) {
        const double off = static_cast<double>(NowNs() - l.offAirSince) / 1e9;
        LiveFieldsNumber(&f, "off_air_seconds", off, 1);
        LiveFieldsInt(&f, "outage", l.outages);
        LiveEvent(LIVE_EVENT_BACK_ON_AIR, &f, "back on air after %.1f s off air (outage %u)", off, l.outages);
        LiveNotifyStatus("back on air");
    } else {
        LiveFieldsString(&f, "capture", l.in.name);
        LiveFieldsString(&f, "output", l.out.name);
        LiveFieldsInt(&f, "rate", l.o.rate);
        if (l.recording) LiveFieldsString(&f, "recording", LiveRecordName());
        if (l.o.ceiling) {
            LiveFieldsNumber(&f, "ceiling_dbtp", l.o.ceilingDbtp, 1);
            LiveFieldsNumber(&f, "ceiling_delay_ms", 1000.0 * LiveCeilingDelayFrames() / l.o.rate, 2);
        }
        char ceiling[64] = "";
        if (l.o.ceiling)
            std::snprintf(ceiling, sizeof ceiling, ", true-peak ceiling %.1f dBTP (+%.2f ms)", l.o.ceilingDbtp,
                          1000.0 * LiveCeilingDelayFrames() / l.o.rate);
        LiveEvent(LIVE_EVENT_ON_AIR, &f, "on air: capture %d \"%s\" -> output %d \"%s\" at %d Hz%s%s%s", l.inNumber,
                  l.in.name, l.outNumber, l.out.name, l.o.rate, ceiling, l.recording ? ", recording into " : "",
                  l.recording ? LiveRecordName() : "");
        char priority[128];
        (void)WaveAudioPriority(priority, sizeof priority);
        LiveFields p{};
        LiveFieldsString(&p, "audio_threads", priority);
        LiveEvent(LIVE_EVENT_MESSAGE, &p, "audio threads: %s", priority);
        LiveNotifyStatus("on air");
    }
    return 1;
}

// A device went away: the recording leaves the engine before the engine closes (so it is
// neither cut back nor rewound) and is closed with its header while the devices are gone.
void GoOffAir(Live& l) {
    // Read while the devices are still open. WriteStatus adds this sum to the count of the current
    // devices: 3 from before the outage and 2 since it give 5, and while off air the 3 stays.
    l.xrunsBefore += LiveDevicesXruns();
    EngineSetOutputFile(nullptr);
    // Lets ShowMessage report the engine's message box as a lost device. It is put back right
    // after, or unrelated messages would carry that type too.
    g_messageType = LIVE_EVENT_DEVICE_LOST;
    (void)EngineService(nullptr);  // says which device went, closes the engine
    g_messageType = LIVE_EVENT_MESSAGE;
    // EngineService may have closed the engine already, so it is asked first.
    if (EngineIsOpen()) (void)EngineClose(nullptr);
    (void)CloseRecording(l);
    l.onAir = false;
    ++l.outages;
    l.offAirSince = NowNs();
    LiveFields f{};
    LiveFieldsInt(&f, "outage", l.outages);
    LiveEvent(LIVE_EVENT_OFF_AIR, &f, "off air (outage %u); trying the devices again every %d s", l.outages,
              static_cast<int>(RETRY_NS / 1'000'000'000));
    LiveNotifyStatus("off air: the devices are gone, trying them again");
}

void Reload(Live& l) {
    if (!l.o.settings) {
        LiveFields f{};
        LiveFieldsString(&f, "reason", "no settings file");
        LiveEvent(LIVE_EVENT_RELOAD_REFUSED, &f, "SIGHUP: no settings file to reload (--settings was not given)");
        return;
    }
    const char* why = nullptr;
    LiveFields f{};
    LiveFieldsString(&f, "file", l.o.settings);
    // The two notifications enclose the reload, and the second is sent after a refusal as well;
    // otherwise the service manager would be left waiting for the reload to finish.
    LiveNotifyReloading();
    const int reloaded = LiveSettingsReload(l.o.settings, l.o.rate, &l.lock, &why);
    LiveNotifyReloaded();
    if (reloaded) {
        LiveEvent(LIVE_EVENT_RELOAD_DONE, &f, "settings reloaded from %s", l.o.settings);
    } else {
        LiveFieldsString(&f, "reason", why);
        LiveEvent(LIVE_EVENT_RELOAD_REFUSED, &f, "settings file %s: %s; the running settings are kept", l.o.settings, why);
    }
}

void WriteStatus(Live& l) {
    LiveStatus s{};
    // Taking the figures also resets the gatherer, so a second call in the same interval would
    // find next to nothing.
    LiveStatusTake(&s);
    s.sampleRate = l.o.rate;
    s.outages = l.outages;
    s.xruns = l.xrunsBefore + (l.onAir ? LiveDevicesXruns() : 0);
    s.onAir = l.onAir;
    s.loudnessKnown = l.onAir && LiveLoudnessShortTerm(&l.lock, &s.shortTermLufs);
    // The share of real time spent in the pipeline, skipped when no block came, as that would
    // divide by zero. A block of 1024 frames at 44100 lasts 23.2 ms, so 431 blocks span about 10
    // s, and 100 ms of busy time among them is 1 percent.
    if (s.gathered.blocks && s.sampleRate > 0)
        LiveHttpChainCpu(100.0 * static_cast<double>(s.gathered.busyNs) / (1e9 * BLOCK_FRAMES / s.sampleRate * s.gathered.blocks));
    const uint32_t latency = l.onAir ? EngineLatencyFrames() : 0;
    // The ceiling's delay is added only to a known latency, so 0 keeps meaning "not known". 15360
    // frames at 48000 without a ceiling delay give 320 ms.
    s.latencyMs = latency ? 1000.0 * (latency + LiveCeilingDelayFrames()) / l.o.rate : 0.0;
    LiveStatusEmit(s, l.o.json);
}

// Ends the stream and the recording. The exit status.
int Stop(Live& l, int signal) {
    LiveFields f{};
    // sigabbrev_np returns null for a number it does not know, hence the "?".
    LiveFieldsString(&f, "signal", sigabbrev_np(signal) ? sigabbrev_np(signal) : "?");
    LiveEvent(LIVE_EVENT_STOPPING, &f, "%s: stopping", strsignal(signal));
    LiveNotifyStopping();
    // Detached first, as in GoOffAir, so that closing the engine does not touch the file.
    // CloseRecording follows even when the engine's close failed, so the file still gets its
    // header.
    EngineSetOutputFile(nullptr);
    int ok = 1;
    if (EngineIsOpen() && !EngineClose(nullptr)) ok = 0;
    if (!CloseRecording(l)) ok = 0;
    return ok ? 0 : 1;
}

// The main loop. Each turn sleeps until the nearest deadline or a readable descriptor, handles
// what arrived, then runs the timed work whatever the cause of waking. It ends by a stop signal, a
// failed poll, or a first recording that cannot be opened.
int Run(Live& l) {
    const int64_t statusNs = static_cast<int64_t>(l.o.statusSeconds * 1e9);
    int64_t nextStatus = NowNs() + statusNs;
    int64_t nextRetry = NowNs() + RETRY_NS;
    // The third entry is filled anew before each poll; poll passes over an entry whose descriptor
    // is negative.
    pollfd fds[3] = {{l.signalFd, POLLIN, 0}, {g_wakeFd, POLLIN, 0}, {-1, POLLOUT, 0}};
    for (;;) {
        int64_t now = NowNs();
        // Starts from the status time, which is always set, so poll never waits without limit.
        // Deadlines that matter only on air are left out while off air, since an expired one that
        // nobody serves would make the loop spin.
        int64_t until = nextStatus;
        if (!l.onAir && nextRetry < until) until = nextRetry;
        if (LiveNotifyNextNs() < until) until = LiveNotifyNextNs();
        if (l.onAir && LiveAlarmsNextNs() < until) until = LiveAlarmsNextNs();
        if (l.onAir && l.recording && LiveRecordNextNs() < until) until = LiveRecordNextNs();
        if (LiveHttpNextNs() < until) until = LiveHttpNextNs();
        // Rounded up to whole milliseconds: with 1.2 ms left it waits 2. Rounding down would wake
        // too early and turn the rest into a run of zero waits. A deadline already past gives 0.
        const int64_t waitMs = until > now ? (until - now + 999'999) / 1'000'000 : 0;
        fds[2].fd = LiveEventsWaitingFd();  // lines wait for a slow reader: sent once it reads
        const int ready = poll(fds, 3, static_cast<int>(waitMs));
        // An interrupted poll is no failure. With ready below 0 the descriptor branches are passed
        // over and the timed work still runs.
        if (ready < 0 && errno != EINTR) {
            Say("poll: %s", std::strerror(errno));
            (void)Stop(l, SIGTERM);
            return 1;
        }
        // Any event counts, errors and hang-ups included: poll reports those unasked and would
        // return at once each time if they were ignored.
        if (ready > 0 && fds[2].fd >= 0 && fds[2].revents) LiveEventsFlush();
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            signalfd_siginfo info;
            // One signal is read per turn. Another one stays pending, so the next poll returns
            // immediately. SIGHUP reloads and the other two in the mask stop.
            if (read(l.signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                if (info.ssi_signo == SIGHUP) Reload(l);
                else return Stop(l, static_cast<int>(info.ssi_signo));
            }
        }
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            // The read sets the counter back to zero; without it poll would report the descriptor
            // as readable in each turn.
            uint64_t count;
            (void)!read(g_wakeFd, &count, sizeof count);
            // A loss while on air needs the full GoOffAir, which saves the recording before the
            // engine closes. Other wakes are left to the engine's own service call.
            if (l.onAir && EngineState()->lostDevices.load() != 0) {
                GoOffAir(l);
                nextRetry = NowNs() + RETRY_NS;
            } else {
                (void)EngineService(nullptr);
            }
        }
        // Read again, because a reload or a closing engine may have taken noticeable time since
        // the top of the loop.
        now = NowNs();
        LiveNotifyTick(now, LiveStatusPlayedSlots());
        LiveAlarmsCheck(now);  // off air no block comes: no silence is counted
        if (l.onAir && l.recording) LiveRecordCheck(&l.recording, &l.lock, now);
        // The second value means "still waiting for the first start": off air without an outage so
        // far.
        LiveHttpTick(now, {l.onAir, !l.onAir && l.outages == 0, l.outages, l.o.rate, l.in.name, l.out.name});
        if (!l.onAir && now >= nextRetry) {
            WaveRestartBackends();  // a sound server that restarted needs a new connection
            if (OpenDevices(l, true)) {
                // This fails only before the first outage, when --wait delayed the start and the
                // recording cannot be opened.
                if (!GoOnAir(l)) {
                    EngineClose(nullptr);
                    return 1;
                }
            }
            nextRetry = NowNs() + RETRY_NS;
        }
        if (now >= nextStatus) {
            WriteStatus(l);
            // Adding the interval keeps the times on a fixed grid, so small delays do not add up.
            // Every 10 s: due at 20 and served at 20.3, the next is 30. Served as late as 31, 30
            // is past already and 41 is taken, so missed lines are not sent in a burst.
            nextStatus += statusNs;
            if (nextStatus <= now) nextStatus = now + statusNs;
        }
    }
}

// Checks everything that can be refused without a device (settings, recording name, alarms) before
// it sets up the modules, opens the devices and enters Run. Its result is the exit status.
int Main(Live& l) {
    std::string settingsText;
    const char* why = nullptr;
    // The text is read now, so a bad file ends the program early, and applied further down once
    // the processor's parameters are at hand.
    if (l.o.settings && !LiveSettingsRead(l.o.settings, &settingsText, &why)) {
        Say("settings file %s: %s", l.o.settings, why);
        return 1;
    }
    if (l.o.record) {
        // OpenRecordingFile is handed over so that files opened by the recording part also go
        // through the function that answers the "create it?" question.
        if (!LiveRecordInit(l.o.recordOptions, l.o.rate, OpenRecordingFile, &why)) {
            Say("%s", why);
            return 1;
        }
        if (!CheckRecordPath(LiveRecordName())) return 1;
    }
    if (!LiveAlarmsInit(l.o.alarms, l.o.rate, &why)) {
        Say("%s", why);
        return 1;
    }
    LiveFields started{};
    LiveFieldsInt(&started, "pid", getpid());
    if (l.o.settings) LiveFieldsString(&started, "settings", l.o.settings);
    LiveEvent(LIVE_EVENT_STARTED, &started, "started (process %d)%s%s", static_cast<int>(getpid()),
              l.o.settings ? ", settings " : "", l.o.settings ? l.o.settings : "");

    WaveFileModuleInit(nullptr, &l.lock, nullptr, BLOCK_BYTES, &l.o.rate);
    DspParameters* parameters = &DspProgramProcessor()->parameters;
    if (l.o.settings) LiveSettingsParameters(l.o.settings, settingsText, l.o.rate, parameters);
    else SettingsDefaultParameters(l.o.rate, parameters);
    // Addresses, not values: the engine follows the device numbers as OpenDevices changes them.
    // They point into main's static object.
    const EngineSettings settings{l.paths[0], l.paths[1], l.paths[2], l.paths[3], &l.inNumber, &l.outNumber, &l.o.rate,
                                  &l.o.queueBlocks};
    EngineInit(&l.lock, &settings);
    LiveStatusInit(&l.lock, Wake);
    LiveMetersInit(&l.lock);
    if (!LiveHttpStart(&l.lock, Wake, &l.o.settings, l.o.rate, &why)) {
        Say("%s", why);
        return 1;
    }
    LiveLoudnessInit(l.o.rate);
    if (l.o.ceiling) LiveCeilingInit(l.o.ceilingDbtp, l.o.rate);
    // Must be set before OpenDevices, whose search and messages depend on it. Null stands for the
    // system default.
    l.in.given = l.o.in;
    l.out.given = l.o.out;

    // Without --wait, devices that do not open end the program with status 1. With it, Run starts
    // off air and its retries do the first start as well.
    if (OpenDevices(l, false)) {
        if (!GoOnAir(l)) {
            EngineClose(nullptr);
            return 1;
        }
    } else if (!l.o.wait) {
        return 1;
    } else {
        LiveEvent(LIVE_EVENT_WAITING, nullptr, "waiting for the devices (trying every %d s)",
                  static_cast<int>(RETRY_NS / 1'000'000'000));
        LiveNotifyStatus("waiting for the devices");
    }
    return Run(l);
}

}  // namespace

int main(int argc, char** argv) {
    // Static, because the modules keep pointers into it for as long as the program runs.
    static Live live;
    const int parsed = ParseOptions(argc, argv, &live.o);
    // The help and the version end here, before signals, descriptors or modules are touched.
    if (parsed == -1) return 0;
    if (parsed != 0) return parsed;

    // Before any thread exists, so that every thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a pipe or connection whose reader has gone then fails with an error instead of
    // ending the process.
    signal(SIGPIPE, SIG_IGN);
    live.signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
    // Non-blocking, so a device thread calling Wake is never held up, and a read in Run with
    // nothing to fetch returns at once.
    g_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (live.signalFd < 0 || g_wakeFd < 0) {
        // Written directly, because the event stream is not set up until the next step.
        std::fprintf(stderr, "vora-live: %s\n", std::strerror(errno));
        return 1;
    }
    // JSON goes to standard output and readable lines to standard error. Both have to be ready
    // before the message boxes are routed into the stream below.
    LiveEventsInit(live.o.json ? STDOUT_FILENO : STDERR_FILENO, live.o.json);
    LiveNotifyInit();
    MessageBoxSetProvider(ShowMessage);
    // A sound server that wakes its clients for every few milliseconds of audio costs more
    // than the whole chain; the engine's queue holds a third of a second anyway, and it
    // follows the server's bursts without correcting them.
    setenv("PULSE_LATENCY_MSEC", LIVE_SERVER_LATENCY_MS, 0);

    // Test hook, as for the program: which wave backends to use ("virtual", "sdl,virtual").
    if (const char* backends = std::getenv("VORA_WAVE_BACKENDS"); backends && *backends && !WaveSelectBackends(backends)) {
        std::fprintf(stderr, "vora-live: VORA_WAVE_BACKENDS names an unknown backend: %s\n", backends);
        return 2;
    }
    // Placed after the choice of backends, so the list shows the devices a run with the same
    // environment would find. A list that could not be written out gives status 1.
    if (live.o.listDevices) {
        LiveDevicesList(stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    const int status = Main(live);
    // The HTTP part stops before the event stream it reports through is ended. Both calls are made
    // for each result of Main, early refusals included.
    LiveHttpStop();
    LiveEventsEnd();
    return status;
}
