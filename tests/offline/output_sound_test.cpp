// OUT written through OutputSound with space reserved up front: the file holds what was
// written and no more, and reserved space past its end is given back at the close.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "offline/output_target.h"

namespace {

TEST(OutputSoundTest, ReservedSpacePastTheEndIsGivenBackAndTheSoundReadsBack) {
    const std::string path = ::testing::TempDir() + "/output_sound_" + std::to_string(getpid()) + ".wav";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    OutputSound sound;
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = OutputSoundOpen(&sound, fd, &info);
    ASSERT_NE(file, nullptr);
    // Far more than the sound will hold: a run that ends short of its estimate.
    OutputSoundReserve(&sound, 16 << 20);
    const sf_count_t frames = 3000;
    std::vector<int16_t> data(static_cast<size_t>(2 * frames));
    for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<int16_t>(k * 37 - 20000);
    ASSERT_EQ(sf_writef_short(file, data.data(), frames), frames);
    ASSERT_EQ(OutputSoundClose(&sound, file), 1);

    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 44 + 4 * frames);
    EXPECT_LT(static_cast<long long>(st.st_blocks) * 512, 1 << 20);  // not the 16 MiB asked for

    SF_INFO back{};
    SNDFILE* in = sf_open(path.c_str(), SFM_READ, &back);
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(back.frames, frames);
    std::vector<int16_t> read(data.size());
    EXPECT_EQ(sf_readf_short(in, read.data(), frames), frames);
    EXPECT_EQ(read, data);
    sf_close(in);
    unlink(path.c_str());
}

}  // namespace
