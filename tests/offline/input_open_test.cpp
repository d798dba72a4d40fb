// Opening IN: WAVE files read through our chunk walk and a header of ours give what
// libsndfile gives on the file itself (format, length and every sample, bit for bit), the
// same as sox for PCM; damaged files are refused in words; the walk reads forward only.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "offline/input_guard.h"
#include "offline/wave_chunks.h"
#include "offline/wave_virtual.h"

namespace {

std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "/input_open_" + std::to_string(getpid()) + "_" + name;
}

std::string Le16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(static_cast<uint16_t>(v)) + Le16(static_cast<uint16_t>(v >> 16)); }
std::string Chunk(const char* id, uint32_t size, const std::string& payload = "") {
    return std::string(id, 4) + Le32(size) + payload;
}
std::string Fmt(uint16_t channels = 2, uint16_t bits = 16, uint32_t size = 16, uint16_t tag = 1) {
    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    return Chunk("fmt ", size, Le16(tag) + Le16(channels) + Le32(44100) + Le32(44100u * align) + Le16(align) +
                                   Le16(bits) + std::string(size - 16, '\0'));
}
std::string Riff(const std::string& body, uint32_t size) { return "RIFF" + Le32(size) + "WAVE" + body; }
std::string Riff(const std::string& body) { return Riff(body, static_cast<uint32_t>(body.size() + 4)); }
// 16-bit stereo audio, distinct in every sample.
std::string Audio(size_t bytes) {
    std::string a(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i) a[i] = static_cast<char>(i * 37 + 11);
    return a;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// frames of a tone with a little noise, in the given format; the title gives a LIST chunk.
bool WriteSound(const std::string& path, int format, int channels) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    sf_set_string(f, SF_STR_TITLE, "a title");
    const sf_count_t frames = 5003;
    std::vector<float> samples(static_cast<size_t>(frames * channels));
    uint32_t x = 1;
    for (size_t i = 0; i < samples.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        samples[i] = 0.7f * std::sin(static_cast<float>(i) * 0.013f) + 0.05f * static_cast<float>(x >> 8) / 16777216.0f;
    }
    const bool ok = sf_writef_float(f, samples.data(), frames) == frames;
    return sf_close(f) == 0 && ok;
}

struct Read {
    SF_INFO info{};
    std::vector<int> ints;
    std::vector<float> floats;
};

// Everything in `file` as ints (floats: false) or as floats, into r.
void ReadAll(SNDFILE* file, const SF_INFO& info, bool floats, Read* r) {
    r->info = info;
    const size_t n = static_cast<size_t>(info.frames * info.channels);
    if (floats) {
        r->floats.resize(n);
        EXPECT_EQ(sf_readf_float(file, r->floats.data(), info.frames), info.frames);
    } else {
        r->ints.resize(n);
        EXPECT_EQ(sf_readf_int(file, r->ints.data(), info.frames), info.frames);
    }
}

bool ReadByLibsndfile(const std::string& path, Read* r) {
    for (bool floats : {false, true}) {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        if (!file) return false;
        ReadAll(file, info, floats, r);
        sf_close(file);
    }
    return true;
}

// Opened twice, as libsndfile's reading of some codecs cannot seek back to the start.
bool ReadByUs(const std::string& path, Read* r, std::string* refusal = nullptr) {
    for (bool floats : {false, true}) {
        SNDFILE* file = nullptr;
        SF_INFO info;
        InputSource* source = nullptr;
        char text[4352];
        if (!InputSoundOpen(path.c_str(), &file, &info, &source, text, sizeof text)) {
            if (refusal) *refusal = text;
            return false;
        }
        ReadAll(file, info, floats, r);
        InputSoundClose(file, source);
    }
    return true;
}

// sox's reading of a PCM file as 32-bit signed samples.
std::vector<int> ReadBySox(const std::string& path) {
    const std::string command = "sox -q '" + path + "' -t raw -e signed -b 32 -L - 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    std::vector<int> out;
    int v;
    while (p && std::fread(&v, sizeof v, 1, p) == 1) out.push_back(v);
    if (p) pclose(p);
    return out;
}

void ExpectSame(const Read& ours, const Read& theirs) {
    EXPECT_EQ(ours.info.format, theirs.info.format);
    EXPECT_EQ(ours.info.channels, theirs.info.channels);
    EXPECT_EQ(ours.info.samplerate, theirs.info.samplerate);
    EXPECT_EQ(ours.info.frames, theirs.info.frames);
    EXPECT_TRUE(ours.ints == theirs.ints);
    ASSERT_EQ(ours.floats.size(), theirs.floats.size());
    if (!ours.floats.empty()) {
        EXPECT_EQ(std::memcmp(ours.floats.data(), theirs.floats.data(), ours.floats.size() * sizeof(float)), 0);
    }
}

struct Written {
    const char* what;
    int format;
    bool sox;  // PCM that sox reads too
};

TEST(InputOpen, WaveFilesOfEveryEncodingReadAsLibsndfileReadsThem) {
    const Written formats[] = {
        {"8-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, true},
        {"16-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true},
        {"24-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24, true},
        {"32-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_32, true},
        {"float (with PEAK)", SF_FORMAT_WAV | SF_FORMAT_FLOAT, false},
        {"double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, false},
        {"u-law", SF_FORMAT_WAV | SF_FORMAT_ULAW, false},
        {"A-law", SF_FORMAT_WAV | SF_FORMAT_ALAW, false},
        {"IMA ADPCM (fact)", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, false},
        {"MS ADPCM (fact)", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, false},
        {"GSM 6.10 (0 bits)", SF_FORMAT_WAV | SF_FORMAT_GSM610, false},
        {"G.721", SF_FORMAT_WAV | SF_FORMAT_G721_32, false},
        {"NMS ADPCM", SF_FORMAT_WAV | SF_FORMAT_NMS_ADPCM_16, false},
        {"extensible 16-bit", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, true},
        {"extensible 24-bit", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, true},
        {"extensible float", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, false},
        {"extensible u-law", SF_FORMAT_WAVEX | SF_FORMAT_ULAW, false},
        {"RF64 16-bit", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, false},
        {"RF64 float", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, false},
        {"RIFX 16-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, true},
        {"RIFX 24-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24 | SF_ENDIAN_BIG, true},
        {"RIFX float", SF_FORMAT_WAV | SF_FORMAT_FLOAT | SF_ENDIAN_BIG, false},
    };
    const std::string path = TempPath("written.wav");
    int opened = 0;
    for (const Written& w : formats) {
        for (int channels = 1; channels <= 2; ++channels) {
            SCOPED_TRACE(std::string(w.what) + (channels == 1 ? " mono" : " stereo"));
            // Some codecs are mono only in libsndfile's writer.
            if (!WriteSound(path, w.format, channels)) continue;
            Read theirs, ours;
            ASSERT_TRUE(ReadByLibsndfile(path, &theirs));
            std::string refusal;
            ASSERT_TRUE(ReadByUs(path, &ours, &refusal)) << refusal;
            ExpectSame(ours, theirs);
            if (w.sox) {
                EXPECT_TRUE(ReadBySox(path) == ours.ints);
            }
            ++opened;
        }
    }
    EXPECT_GE(opened, 40);
    unlink(path.c_str());
}

struct Made {
    const char* what;
    std::string bytes;
    bool sox;  // sox reads it as libsndfile does
};

TEST(InputOpen, WaveFilesOfOddLayoutsReadAsLibsndfileReadsThem) {
    const std::string data = Chunk("data", 400, Audio(400));
    const std::string list = Chunk("LIST", 16, "INFO" + Chunk("ISFT", 4, "abcd"));
    const Made cases[] = {
        {"plain", Riff(Fmt() + data), true},
        {"odd-sized chunks, padded",
         Riff(Fmt() + Chunk("zzzz", 3, std::string("abc\0", 4)) +
              Chunk("LIST", 13, "INFO" + Chunk("ISFT", 1, "a")) + '\0' + data),
         true},
        {"LIST, cue and JUNK around the data",
         Riff(Chunk("JUNK", 28, std::string(28, '\0')) + Fmt() + list + data + Chunk("cue ", 4, Le32(0)) + list), true},
        {"format chunk of 18 bytes", Riff(Fmt(2, 16, 18) + data), true},
        {"fact for PCM", Riff(Fmt() + Chunk("fact", 4, Le32(100)) + data), true},
        {"odd-sized data, then LIST", Riff(Fmt() + Chunk("data", 399, Audio(399) + '\0') + list), false},
        {"RIFF size 0", Riff(Fmt() + data, 0), false},
        {"a tag behind the RIFF", Riff(Fmt() + data) + "ID3\x03" + std::string(20, '\x7F'), false},
        {"stream never finalised (data 0xFFFFFFFF)", Riff(Fmt() + Chunk("data", 0xFFFFFFFFu, Audio(400))), false},
        {"never finalised, chunks behind", Riff(Fmt() + Chunk("data", 0xFFFFFFFFu, Audio(400)) + list), false},
        // The sizes a writer puts down when it opens the file: left by a crash.
        {"never closed (RIFF 8, data 0)", Riff(Fmt() + Chunk("data", 0, Audio(400)), 8), false},
        {"an empty data chunk", Riff(Fmt() + Chunk("data", 0) + list), true},
        {"an unknown chunk cut short behind the data", Riff(Fmt() + data + Chunk("zzzz", 0xFFFFFF00u, "x")), false},
        {"a few stray bytes at the end", Riff(Fmt() + data) + "ab", false},
    };
    const std::string path = TempPath("made.wav");
    for (const Made& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(path, c.bytes);
        Read theirs, ours;
        ASSERT_TRUE(ReadByLibsndfile(path, &theirs));
        std::string refusal;
        ASSERT_TRUE(ReadByUs(path, &ours, &refusal)) << refusal;
        ExpectSame(ours, theirs);
        if (c.sox) {
            EXPECT_TRUE(ReadBySox(path) == ours.ints);
        }
    }
    unlink(path.c_str());
}

// Where the walk reads what libsndfile did not (or could not) read.
TEST(InputOpen, WaveFilesLibsndfileMisreadAreReadWhole) {
    const std::string audio = Audio(400);
    struct Case {
        const char* what;
        std::string bytes;
        sf_count_t frames;
    } cases[] = {
        // libsndfile's own open never ended on a LIST whose last part header crosses its end.
        {"a LIST part header crossing the list's end",
         Riff(Fmt() + Chunk("LIST", 16, std::string("I\xfc\xf0\x00", 4) + Chunk("\xf7\xff\xff\xff", 0) + "IART") +
              Chunk("data", 400, audio)),
         100},
        // A writer that died after opening wrote a RIFF size that ends before the data.
        {"never closed (RIFF 36, data 0)", Riff(Fmt() + Chunk("data", 0, audio), 36), 100},
        {"two data chunks: the first is the sound", Riff(Fmt() + Chunk("data", 200, audio.substr(0, 200)) +
                                                         Chunk("data", 200, audio.substr(200))), 50},
    };
    const std::string path = TempPath("misread.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(path, c.bytes);
        Read ours;
        std::string refusal;
        ASSERT_TRUE(ReadByUs(path, &ours, &refusal)) << refusal;
        EXPECT_EQ(ours.info.frames, c.frames);
        std::vector<int> expected;
        for (size_t i = 0; i + 1 < static_cast<size_t>(c.frames) * 4; i += 2) {
            expected.push_back(static_cast<int16_t>(static_cast<uint8_t>(audio[i]) | audio[i + 1] << 8) * 65536);
        }
        EXPECT_TRUE(ours.ints == expected);
    }
    unlink(path.c_str());
}

struct Damaged {
    const char* what;
    std::string bytes;
    const char* message;
};

TEST(InputOpen, DamagedWaveFilesAreRefusedInWords) {
    const std::string data = Chunk("data", 16, Audio(16));
    std::string manyChunks;
    for (uint32_t i = 0; i <= WAVE_CHUNKS_MAX; ++i) manyChunks += Chunk("JUNK", 0);
    const std::string rf64Head = "RF64" + Le32(0xFFFFFFFFu) + "WAVE";
    const Damaged cases[] = {
        {"no data chunk", Riff(Fmt() + Chunk("LIST", 4, "INFO")), "damaged: it has no data chunk"},
        {"nothing but the RIFF header", Riff(""), "damaged: it has no format chunk"},
        {"data before the format", Riff(data + Fmt()), "damaged: its data chunk comes before any format chunk"},
        {"two format chunks", Riff(Fmt(1) + Fmt(2) + data), "damaged: it has two format chunks"},
        {"a format chunk of 12 bytes", Riff(Chunk("fmt ", 12, std::string(12, '\1')) + data),
         "damaged: its format chunk is too short"},
        {"a format chunk of 5000 bytes", Riff(Fmt(2, 16, 5000) + data), "damaged: its format chunk is 5000 bytes long"},
        {"a format chunk past the end", Riff(Chunk("fmt ", 0x10000, std::string(16, '\1'))),
         "damaged: its \"fmt \" chunk runs past the end of the file"},
        {"data past the end", Riff(Fmt() + Chunk("data", 4096, Audio(16))), "truncated"},
        {"a million empty chunks", Riff(Fmt() + manyChunks + data), "damaged: more than 1048576 chunks"},
        {"RF64 without ds64", rf64Head + Fmt() + Chunk("data", 0xFFFFFFFFu, Audio(16)),
         "damaged: an RF64 file without its ds64 chunk"},
        {"RF64 with a short ds64", rf64Head + Chunk("ds64", 16, std::string(16, '\0')) + Fmt() + data,
         "damaged: its ds64 chunk is too short"},
        {"RF64 data past the end",
         rf64Head + Chunk("ds64", 28, std::string(8, '\0') + Le32(1u << 20) + std::string(16, '\0')) + Fmt() +
             Chunk("data", 0xFFFFFFFFu, Audio(16)),
         "truncated"},
        {"RF64 data of 2^64 - 1 bytes",
         rf64Head + Chunk("ds64", 28, std::string(8, '\0') + std::string(8, '\xff') + std::string(12, '\0')) + Fmt() +
             Chunk("data", 0xFFFFFFFFu, Audio(16)),
         "truncated"},
        {"PCM of 0 bits", Riff(Fmt(2, 0) + data), "its format gives samples of 0 bits"},
        {"three channels", Riff(Fmt(3) + Chunk("data", 18, Audio(18))), "has 3 channels"},
    };
    const std::string path = TempPath("damaged.wav");
    for (const Damaged& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(path, c.bytes);
        Read ours;
        std::string refusal;
        EXPECT_FALSE(ReadByUs(path, &ours, &refusal));
        EXPECT_EQ(refusal.rfind(path + ": ", 0), 0u) << refusal;
        EXPECT_NE(refusal.find(c.message), std::string::npos) << refusal;
    }
    unlink(path.c_str());
}

// A stream: bytes handed out in order, nothing known of its length.
struct Stream {
    std::string bytes;
    size_t at = 0;
};

bool StreamRead(void* user, uint8_t* out, size_t n) {
    Stream* s = static_cast<Stream*>(user);
    if (n > s->bytes.size() - s->at) return false;
    std::memcpy(out, s->bytes.data() + s->at, n);
    s->at += n;
    return true;
}

bool StreamSkip(void* user, uint64_t n) {
    Stream* s = static_cast<Stream*>(user);
    if (n > s->bytes.size() - s->at) return false;
    s->at += static_cast<size_t>(n);
    return true;
}

TEST(WaveChunks, AStreamIsWalkedForwardToItsData) {
    const std::string audio = Audio(400);
    struct Case {
        const char* what;
        std::string bytes;
        uint64_t dataBytes;  // the stream's
    } cases[] = {
        {"a LIST part header crossing the list's end",
         Riff(Fmt() + Chunk("LIST", 13, "INFO" + Chunk("ISFT", 0) + "I") + '\0' + Chunk("fact", 4, Le32(7)) +
              Chunk("data", 400, audio)),
         400},
        {"never finalised", Riff(Fmt() + Chunk("data", 0xFFFFFFFFu, audio)), WAVE_SIZE_UNKNOWN},
    };
    static WaveLayout fromFile, fromStream;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stream whole{c.bytes}, stream{c.bytes};
        char text[128];
        ASSERT_TRUE(WaveChunksWalk(WaveSource{StreamRead, StreamSkip, &whole, c.bytes.size()}, &fromFile, text,
                                   sizeof text)) << text;
        ASSERT_TRUE(WaveChunksWalk(WaveSource{StreamRead, StreamSkip, &stream, WAVE_SIZE_UNKNOWN}, &fromStream, text,
                                   sizeof text)) << text;
        // The stream stands at the first byte of the data.
        EXPECT_EQ(stream.at, c.bytes.size() - audio.size());
        EXPECT_EQ(fromStream.dataOffset, stream.at);
        EXPECT_EQ(fromFile.dataOffset, stream.at);
        EXPECT_EQ(fromFile.dataBytes, 400u);
        EXPECT_EQ(fromStream.dataBytes, c.dataBytes);
        EXPECT_EQ(fromStream.formatBytes, 16u);
        EXPECT_EQ(std::memcmp(fromStream.format, fromFile.format, 16), 0);
        EXPECT_EQ(fromStream.hasFact, fromFile.hasFact);
    }
}

TEST(WaveVirtual, DataPast4GiBGetsAnRf64Header) {
    static WaveLayout layout;
    const std::string fmt = Fmt().substr(8);
    std::memcpy(layout.format, fmt.data(), fmt.size());
    layout.formatBytes = 16;
    uint8_t header[WAVE_HEADER_BYTES_MAX];
    uint64_t bytes = 400;
    ASSERT_EQ(WaveVirtualHeader(layout, &bytes, header), 44u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 4), "RIFF");
    bytes = uint64_t{5} << 30;
    ASSERT_EQ(WaveVirtualHeader(layout, &bytes, header), 80u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 4), "RF64");
    uint64_t ds64Data;
    std::memcpy(&ds64Data, header + 28, 8);
    EXPECT_EQ(ds64Data, uint64_t{5} << 30);
    // RIFX has no 64-bit form: its data is cut to what its 32-bit sizes hold.
    layout.container = WAVE_RIFX;
    ASSERT_EQ(WaveVirtualHeader(layout, &bytes, header), 44u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 4), "RIFX");
    EXPECT_LE(bytes + 36, 0xFFFFFFFFu);
    EXPECT_GT(bytes, 0xFFFFFF00u);
}

}  // namespace
