// The chunked reader and writer of vora-process: frames arrive whole and in order, in any
// piece sizes, for stereo, mono and float files, a short file's end is reported, and each
// side takes the peak of what it moved.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "offline/stream_io.h"

namespace {

std::string TempPath(const char* name) {
    return ::testing::TempDir() + "/stream_io_" + std::to_string(getpid()) + "_" + name;
}

// A file of `frames` frames whose sample k (interleaved) is Pattern(k).
int16_t Pattern(sf_count_t k) { return static_cast<int16_t>((k * 7919) % 65536 - 32768); }

void WriteFile(const std::string& path, int channels, int subtype, sf_count_t frames) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | subtype;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    if (subtype == SF_FORMAT_FLOAT) {
        // Full scale is 1.0 in a float file.
        std::vector<float> data(static_cast<size_t>(frames * channels));
        for (size_t k = 0; k < data.size(); ++k) data[k] = Pattern(static_cast<sf_count_t>(k)) / 32768.0f;
        ASSERT_EQ(sf_writef_float(f, data.data(), frames), frames);
    } else {
        std::vector<int16_t> data(static_cast<size_t>(frames * channels));
        for (size_t k = 0; k < data.size(); ++k) data[k] = Pattern(static_cast<sf_count_t>(k));
        ASSERT_EQ(sf_writef_short(f, data.data(), frames), frames);
    }
    sf_close(f);
}

int PeakOf(const std::vector<int16_t>& samples) {
    int peak = 0;
    for (int16_t v : samples) peak = std::max(peak, std::abs(int{v}));
    return peak;
}

}  // namespace

TEST(StreamIo, ReaderDeliversEveryFrameInOrderInAnyPieceSizes) {
    struct Case { int channels; int subtype; sf_count_t frames; };
    const Case cases[] = {{2, SF_FORMAT_PCM_16, 3 * STREAM_CHUNK_FRAMES + 1001},
                          {1, SF_FORMAT_PCM_16, STREAM_CHUNK_FRAMES},
                          {2, SF_FORMAT_FLOAT, 2 * STREAM_CHUNK_FRAMES - 5},
                          {2, SF_FORMAT_PCM_16, 0}};
    for (const Case& c : cases) {
        const std::string path = TempPath("in.wav");
        WriteFile(path, c.channels, c.subtype, c.frames);
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        std::vector<int16_t> got;
        {
            StreamReader reader;
            StreamReaderStart(&reader, f, c.channels, c.subtype == SF_FORMAT_FLOAT);
            const sf_count_t pieces[] = {1024, 1, 5000, 77777};
            for (int i = 0;; ++i) {
                const sf_count_t want = pieces[i % 4];
                std::vector<int16_t> piece(static_cast<size_t>(2 * want));
                const sf_count_t n = StreamReaderRead(&reader, piece.data(), want);
                got.insert(got.end(), piece.begin(), piece.begin() + 2 * n);
                if (n < want) break;
            }
            EXPECT_EQ(StreamReaderError(&reader), SF_ERR_NO_ERROR);
            EXPECT_EQ(reader.peak, PeakOf(got));
        }
        sf_close(f);
        unlink(path.c_str());
        ASSERT_EQ(static_cast<sf_count_t>(got.size()), 2 * c.frames) << c.channels << " channels";
        for (sf_count_t i = 0; i < c.frames; ++i) {
            const int16_t l = Pattern(i * c.channels);
            const int16_t r = c.channels == 2 ? Pattern(i * 2 + 1) : l;
            ASSERT_EQ(got[static_cast<size_t>(2 * i)], l) << "frame " << i;
            ASSERT_EQ(got[static_cast<size_t>(2 * i + 1)], r) << "frame " << i << ", subtype " << c.subtype;
        }
    }
}

TEST(StreamIo, WriterWritesEveryFrameInOrder) {
    const std::string path = TempPath("out.wav");
    const sf_count_t frames = 2 * STREAM_CHUNK_FRAMES + 333;
    std::vector<int16_t> data(static_cast<size_t>(2 * frames));
    for (size_t k = 0; k < data.size(); ++k) data[k] = Pattern(static_cast<sf_count_t>(k));
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    {
        StreamWriter writer;
        StreamWriterStart(&writer, f);
        sf_count_t at = 0;
        for (sf_count_t piece : {sf_count_t{1}, sf_count_t{1024}, sf_count_t{50000}, frames}) {
            const sf_count_t n = std::min(piece, frames - at);
            ASSERT_TRUE(StreamWriterWrite(&writer, data.data() + 2 * at, n));
            at += n;
        }
        ASSERT_TRUE(StreamWriterFinish(&writer));
        EXPECT_EQ(writer.peak, PeakOf(data));
    }
    sf_close(f);
    SF_INFO back{};
    SNDFILE* r = sf_open(path.c_str(), SFM_READ, &back);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(back.frames, frames);
    std::vector<int16_t> read(data.size());
    ASSERT_EQ(sf_readf_short(r, read.data(), frames), frames);
    sf_close(r);
    unlink(path.c_str());
    EXPECT_EQ(read, data);
}

TEST(StreamIo, FloatSamplesAreScaledRoundedAndClipped) {
    EXPECT_EQ(StreamFloatToShort(0.5f), 16384);
    EXPECT_EQ(StreamFloatToShort(-1.0f), -32768);
    EXPECT_EQ(StreamFloatToShort(1.0f), 32767);
    EXPECT_EQ(StreamFloatToShort(-7.0f), -32768);
    EXPECT_EQ(StreamFloatToShort(std::nanf("")), 0);
}
