// WAVE reader and writer: fixtures are built here by hand or with sox; recorded files are
// checked with sox, libsndfile and Python's wave module.
#include "files/wave_file.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files/wave_format.h"
#include "platform/core/message_box.h"
#include "platform/core/profile.h"
#include "../small_disk.h"

#ifdef VORA_HAVE_SNDFILE
#include <sndfile.h>
#endif

namespace {

// Messages are compared with these constants character for character, so a change of wording in
// the module has to be made here as well. The blank at the end of HEADER_ERROR belongs to the
// expected text.
const char* const CAPTION = "Wave File Module";
const char* const HEADER_ERROR =
    "Wave Header Format Incorrect\r\nMake Sure The Sample Rate Of This Program Matches The "
    "Sample Rate Of The File ";
const char* const NO_DATA = "The Wave File Appears To Have No Audio Data";
const char* const READ_ERROR = "Read File Error";
const char* const CREATE_QUESTION = "File Does Not Exist.\r\nDo You Want To Create It?";

// The braced list builds a string of exactly two characters, so zero bytes are kept. Le16(4) gives
// 04 00, and Le32 joins two such halves with the low half first.
std::string Le16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(static_cast<uint16_t>(v)) + Le16(static_cast<uint16_t>(v >> 16)); }
// The size is whatever the caller passes, unrelated to the bytes that follow, which lets a case
// claim more data than its file holds. Exactly four characters are taken from the id, so short ids
// need their trailing blank, as in "fmt ".
std::string ChunkHeader(const char* id, uint32_t size) { return std::string(id, 4) + Le32(size); }
// The size is taken from the payload and no padding byte is added after an odd length: Chunk("odd
// ", "abc") is 11 bytes long.
std::string Chunk(const char* id, const std::string& payload) {
    return ChunkHeader(id, static_cast<uint32_t>(payload.size())) + payload;
}

// The defaults agree with one another: 2 channels of 16 bits make a 4-byte frame, and 44100 * 4 =
// 176400 bytes per second. Nothing is recomputed when a field changes, so a case that wants a
// consistent header must set the dependent fields too.
struct Format {
    uint16_t tag = 1;
    uint16_t channels = 2;
    uint32_t rate = 44100;
    uint32_t bytesPerSecond = 176400;
    uint16_t align = 4;
    uint16_t bits = 16;
    int extra = -1;  // >= 0: an 18-byte chunk with this extra-size word
};
// The chunk takes 24 bytes with its header, or 26 with the extra-size word. With the 12-byte RIFF
// header in front and the 8-byte data header behind, the audio then starts at 44 or 46.
std::string Fmt(const Format& f = {}) {
    std::string p = Le16(f.tag) + Le16(f.channels) + Le32(f.rate) + Le32(f.bytesPerSecond) +
                    Le16(f.align) + Le16(f.bits);
    if (f.extra >= 0) p += Le16(static_cast<uint16_t>(f.extra));
    return Chunk("fmt ", p);
}
std::string Fmt18() {
    Format f;
    f.extra = 0;
    return Fmt(f);
}
// "RIFF", size (default: the true one), "WAVE", body.
std::string Riff(const std::string& body, int64_t riffSize = -1) {
    // The RIFF size counts the "WAVE" word, hence the 4, but not the 8 bytes in front of it. The
    // parameter is 64 bits wide so that 0xFFFFFFFF can be passed as a real size and is not
    // mistaken for the default of -1.
    const uint32_t size = riffSize < 0 ? static_cast<uint32_t>(body.size() + 4) : static_cast<uint32_t>(riffSize);
    return "RIFF" + Le32(size) + "WAVE" + body;
}
// Deterministic audio bytes; the seed keeps takes apart.
std::string Pattern(size_t n, uint32_t seed = 1) {
    // The length has no influence on the values, so a shorter pattern is the start of a longer one
    // with the same seed, and a test may call this again to get the same bytes back.
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        // The top byte is used because the low bits of such a generator repeat after a short
        // period, and a misplaced block could then go unnoticed.
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}
// There is no bounds check: the string must hold at least four bytes from the offset on.
uint32_t At32(const std::string& s, size_t offset) {
    return WaveGet32(reinterpret_cast<const uint8_t*>(s.data()) + offset);
}
std::string BlockBytes(const AudioBlock& b) { return std::string(reinterpret_cast<const char*>(&b), sizeof b); }
// A full block is copied whatever the length of s, so s must hold at least sizeof(AudioBlock)
// bytes.
AudioBlock BlockFrom(const std::string& s) {
    AudioBlock b;
    std::memcpy(&b, s.data(), sizeof b);
    return b;
}

// Returns standard output and drops the exit status. A tool that fails, or a pipe that can't be
// opened, therefore shows up as text that doesn't match the expected output.
std::string Shell(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}
// The shell's own lookup decides, with its output discarded. Tests use the answer to leave out
// checks whose tool isn't installed.
bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// One message as the module showed it. The strings are copies, so they can be examined after the
// call that raised the message has returned.
struct Shown {
    std::string text;
    std::string caption;
    unsigned style;
};

// Gives each test a directory of its own, a freshly initialised module and a responder that
// answers message boxes without a user. Files opened through OpenIn, OpenOut or Keep are tracked
// in open_, so a test that stops halfway doesn't leave slots of the module's table taken for the
// next one.
class WaveFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vora-wave-XXXXXX";
        // mkdtemp writes the final name into the buffer, which is why pattern is an array and not
        // a pointer to a literal. If it fails, the fatal assertion in SetUp keeps the test body
        // from running.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        Init(44100);
        // The responder is a plain function pointer, so the fixture travels along as the context
        // argument and Respond casts it back.
        MessageBoxSetResponder(&WaveFileTest::Respond, this);
    }
    void TearDown() override {
        // The responder is removed before the leftover files are closed, so a message raised by
        // one of those closes isn't sent to this fixture.
        MessageBoxSetResponder(nullptr, nullptr);
        // Closing comes before the directory is removed, because a close may still write sizes and
        // a marker to the file.
        for (WaveFile* f : open_) WaveFileClose(f, nullptr);
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    // The module is given the addresses of lock_ and rate_, not copies. A test can change rate_
    // and the next open uses the new value; and since both die with the fixture, SetUp has to run
    // this again for each test.
    void Init(int32_t rate) {
        rate_ = rate;
        WaveFileModuleInit(nullptr, &lock_, nullptr, BLOCK_BYTES, &rate_);
    }
    // Records the message, then answers it: a yes/no question gets answer_, anything else gets OK.
    // It runs inside the module's call, so the file can be probed at the very moment the message
    // is up.
    static int Respond(WindowHandle, const char* text, const char* caption, unsigned style, void* self) {
        auto* t = static_cast<WaveFileTest*>(self);
        t->shown_.push_back({text, caption, style});
        if (!t->probe_.empty()) {
            // Is the file still held while the message is up?
            FileHandle h = nullptr;
            // A sharing violation on a second open means that the module still has the file. One
            // entry is added per message while probe_ is set, in the same order as shown_.
            t->heldAtMessage_.push_back(FileOpenShared(t->probe_.c_str(), &h) == FILE_SHARING_VIOLATION);
            FileClose(h);
        }
        return style == MB_YES_NO ? t->answer_ : MB_ANSWER_OK;
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    void Write(const std::string& name, const std::string& content) const {
        // The stream is a temporary, so it is flushed and closed at the end of the statement and
        // the module sees the complete file. A file of the same name is replaced.
        std::ofstream(Path(name), std::ios::binary) << content;
    }
    // Opens the file through a stream of its own. While the module still has the file open, this
    // returns what has reached the file so far, without the blocks the module is still holding
    // back.
    std::string Read(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Exists(const std::string& name) const { return std::ifstream(Path(name)).good(); }

    // Opens and remembers the file so that a failing test still closes it.
    WaveFile* OpenIn(const std::string& name) { return Keep(WaveFileOpenInput(Path(name).c_str(), nullptr)); }
    WaveFile* OpenOut(const std::string& name) { return Keep(WaveFileOpenOutput(Path(name).c_str(), nullptr)); }
    // A null result passes through without being stored, so tests of refused files can use the
    // same helpers.
    WaveFile* Keep(WaveFile* f) {
        if (f) open_.push_back(f);
        return f;
    }
    int Close(WaveFile* f) {
        // The file is taken off the list first; otherwise TearDown would close it a second time,
        // by when its slot may belong to another file.
        std::erase(open_, f);
        return WaveFileClose(f, nullptr);
    }
    // What the engine does on STOP in record mode and then at shutdown.
    int StopAndClose(WaveFile* f) {
        // The order matters: the cut is made at the current position, which is the end of the
        // take. Seeking first would put the position at dataStart and cut off everything just
        // recorded. The seek to 0 is clamped to dataStart.
        WaveFileTruncate(f);
        WaveFileSeek(f, 0);
        return Close(f);
    }
    // The length of audio must be a multiple of BLOCK_BYTES, because BlockFrom copies a full block
    // even from a shorter last piece. A failed assertion leaves this helper but not the test that
    // called it.
    void Record(WaveFile* f, const std::string& audio) {
        for (size_t at = 0; at < audio.size(); at += BLOCK_BYTES) {
            AudioBlock b = BlockFrom(audio.substr(at, BLOCK_BYTES));
            ASSERT_EQ(WaveFileWriteBlock(f, &b), 1);
        }
    }
    // Every audio byte of an input file, read block by block up to dataEnd.
    std::string ReadAll(WaveFile* f) {
        std::string all;
        AudioBlock b;
        while (f->position < f->dataEnd) {
            const uint32_t before = f->position;
            WaveFileReadBlock(f, &b);
            // The advance of the position tells how many bytes were audio; the rest of the block
            // is silence added by the read. For 6000 bytes, the second block contributes 1904 of
            // its 4096.
            all += BlockBytes(b).substr(0, f->position - before);
            // A data chunk may claim more than the file holds. The position then stops short of
            // dataEnd, and without this exit the loop would not finish.
            if (f->position == before) break;
        }
        return all;
    }
    // Checks that exactly one message was shown and forgets it, so that several calls in one test
    // don't see each other's messages. A test that expects the create question followed by an
    // error has to look at shown_ itself.
    void ExpectOnly(const char* text) {
        ASSERT_EQ(shown_.size(), 1u);
        EXPECT_EQ(shown_[0].text, text);
        EXPECT_EQ(shown_[0].caption, CAPTION);
        shown_.clear();
    }

    std::string dir_;
    int32_t rate_ = 44100;
    // Shared with the module, so a test that takes this lock can hold up the module's own calls.
    AudioLock lock_;
    std::vector<Shown> shown_;
    // The reply to yes/no boxes, which here means the question whether a missing file is to be
    // created.
    int answer_ = MB_ANSWER_YES;
    std::vector<WaveFile*> open_;
    std::string probe_;  // non-empty: the responder tests whether this path is held
    std::vector<bool> heldAtMessage_;
};

// ---------------------------------------------------------------- opening

struct OpenCase {
    const char* name;
    std::string bytes;
    const char* message;  // null: accepted with the offsets below
    uint32_t dataStart = 0;
    uint32_t dataEnd = 0;
    // 0 stands for "not found" in this field and the next. No chunk can start there, since the
    // RIFF header does.
    uint32_t factOffset = 0;
    uint32_t markerOffset = 0;
};

std::vector<OpenCase> OpenCases() {
    std::vector<OpenCase> c;
    const std::string audio = Pattern(6000);
    // The audio starts at 12 + 24 + 8 = 44 and ends at 44 + 6000 = 6044.
    c.push_back({"44-byte header", Riff(Fmt() + Chunk("data", audio)), nullptr, 44, 6044, 0, 0});
    // The fact chunk starts at 12 + 26 = 38 and takes 12 bytes; the data header adds 8, so the
    // audio starts at 58. After 4000 bytes of it the marker follows directly at 4058.
    c.push_back({"18-byte format with fact and marker",
                 Riff(Fmt18() + Chunk("fact", Le32(1000)) + Chunk("data", Pattern(4000)) + Chunk("list", "MINE")),
                 nullptr, 58, 4058, 38, 4058});
    {
        const std::string list = Chunk("LIST", "INFOISFT" + Le32(6) + "tool\0\0");
        const std::string junk = Chunk("junk", std::string(12, 'j'));
        // Summed from the actual chunk lengths, with 12 for the RIFF header and 8 for the data
        // chunk's own header, so the expectation follows any change to the chunks above.
        const uint32_t start = static_cast<uint32_t>(12 + Fmt().size() + list.size() + junk.size() + 8);
        c.push_back({"LIST and other chunks before the data",
                     Riff(Fmt() + list + junk + Chunk("data", Pattern(400))), nullptr, start, start + 400, 0, 0});
    }
    // The odd chunk starts at 36 and ends at 36 + 8 + 3 = 47, so the audio starts at 55. A walk
    // that rounded chunk sizes up to even would look for the data header at 48 and miss it.
    c.push_back({"odd chunk size is not padded", Riff(Fmt() + Chunk("odd ", "abc") + Chunk("data", Pattern(40))),
                 nullptr, 55, 95, 0, 0});
    // The data ends at 84, where the marker starts; its 12 bytes put the fact chunk at 96. Both
    // are found although they lie behind the audio.
    c.push_back({"fact after the data and marker",
                 Riff(Fmt() + Chunk("data", Pattern(40)) + Chunk("list", "MINE") + Chunk("fact", Le32(10))),
                 nullptr, 44, 84, 96, 84});
    // A fact chunk with a payload other than 4 bytes is stepped over: 36 + 16 + 8 = 60 is the
    // start of the audio, and factOffset stays 0.
    c.push_back({"fact of size 8 is not used",
                 Riff(Fmt() + Chunk("fact", Le32(10) + Le32(0)) + Chunk("data", Pattern(40))), nullptr, 60, 100, 0, 0});
    c.push_back({"upper-case LIST is not the marker", Riff(Fmt() + Chunk("data", Pattern(40)) + Chunk("LIST", "MINE")),
                 nullptr, 44, 84, 0, 0});
    c.push_back({"list of size 8 is not the marker",
                 Riff(Fmt() + Chunk("data", Pattern(40)) + Chunk("list", "MINEMINE")), nullptr, 44, 84, 0, 0});
    c.push_back({"list with other content is not the marker",
                 Riff(Fmt() + Chunk("data", Pattern(40)) + Chunk("list", "YOUR")), nullptr, 44, 84, 0, 0});
    // The search ends at the first "list" chunk even though its content is wrong, so the genuine
    // marker behind it doesn't count.
    c.push_back({"the first list chunk decides",
                 Riff(Fmt() + Chunk("data", Pattern(40)) + Chunk("list", "YOUR") + Chunk("list", "MINE")), nullptr,
                 44, 84, 0, 0});
    // A RIFF size of 76 covers the file up to offset 76 + 8 = 84, which is just where the marker
    // begins.
    c.push_back({"marker beyond the RIFF size is not found",
                 Riff(Fmt() + Chunk("data", Pattern(40)), 4 + 24 + 48) + Chunk("list", "MINE"), nullptr, 44, 84, 0, 0});
    // The data has been found by the time the walk runs into the two stray bytes. Running out of
    // file while looking for optional chunks is no reason to refuse it.
    c.push_back({"file ends inside the fact walk", Riff(Fmt() + Chunk("data", Pattern(40)) + "fa", 200), nullptr, 44,
                 84, 0, 0});
    c.push_back({"empty data chunk", Riff(Fmt() + Chunk("data", "")), nullptr, 44, 44, 0, 0});
    // The claimed size is taken as it stands, 44 + 100000, although 40 bytes are there. The
    // shortage shows later, when a read comes back short.
    c.push_back({"data claiming more than the file holds", Riff(Fmt() + ChunkHeader("data", 100000) + Pattern(40)),
                 nullptr, 44, 100044, 0, 0});
    // In 32 bits 44 + 0xFFFFFFFF would wrap to 43 and put the end in front of the start.
    c.push_back({"data size past 4 GiB is held at the largest offset",
                 Riff(Fmt() + ChunkHeader("data", 0xFFFFFFFFu) + Pattern(40)), nullptr, 44, 0xFFFFFFFFu, 0, 0});
    // The end of the RIFF chunk is its size plus 8, which in 32 bits would wrap to 7. The walk
    // would then stop before reaching the data.
    c.push_back({"RIFF size 0xFFFFFFFF does not wrap the limit",
                 Riff(Fmt() + Chunk("data", Pattern(40)), 0xFFFFFFFFu), nullptr, 44, 84, 0, 0});
    {
        Format f;
        f.rate = 48000;  // not tested: only the bytes per second count
        c.push_back({"samples-per-second field is not tested", Riff(Fmt(f) + Chunk("data", Pattern(40))), nullptr,
                     44, 84, 0, 0});
        // The extra-size word announces 22 more bytes, but the chunk still ends after 18. The walk
        // goes by the chunk size, so the audio starts at 12 + 26 + 8 = 46.
        Format g;
        g.extra = 22;
        c.push_back({"18-byte format with a non-zero extra size", Riff(Fmt(g) + Chunk("data", Pattern(40))), nullptr,
                     46, 86, 0, 0});
    }

    // Refused by the header test.
    auto format = [](auto change) {
        Format f;
        change(f);
        return Riff(Fmt(f) + Chunk("data", Pattern(40)));
    };
    // In this case and the next three the bytes per second are adjusted to the changed property:
    // 44100 * 1 * 2 = 88200 here, 44100 * 2 * 3 = 264600 for 24 bits and 48000 * 4 = 192000 for
    // the higher rate.
    c.push_back({"mono", format([](Format& f) { f.channels = 1; f.bytesPerSecond = 88200; f.align = 2; }), HEADER_ERROR});
    c.push_back({"8-bit", format([](Format& f) { f.bits = 8; f.bytesPerSecond = 88200; f.align = 2; }), HEADER_ERROR});
    c.push_back({"24-bit", format([](Format& f) { f.bits = 24; f.bytesPerSecond = 264600; f.align = 6; }), HEADER_ERROR});
    c.push_back({"48000 Hz file", format([](Format& f) { f.rate = 48000; f.bytesPerSecond = 192000; }), HEADER_ERROR});
    c.push_back({"float format tag", format([](Format& f) { f.tag = 3; }), HEADER_ERROR});
    c.push_back({"block align 2", format([](Format& f) { f.align = 2; }), HEADER_ERROR});
    {
        // The payload comes to 40 bytes, against the 16 or 18 of the accepted forms. The tail is
        // built with an explicit length because it contains zero bytes, which would end a plain C
        // string.
        const std::string ext = Le16(0xFFFE) + Le16(2) + Le32(44100) + Le32(176400) + Le16(4) + Le16(16) + Le16(22) +
                                Le16(16) + Le32(3) + Le16(1) + std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
        c.push_back({"extensible format", Riff(Chunk("fmt ", ext) + Chunk("data", Pattern(40))), HEADER_ERROR});
        // Even with tag 1 a 40-byte format chunk is refused.
        std::string ext1 = ext;
        // The tag is stored low byte first, so these two bytes turn it into 1 and leave the
        // chunk's length as the difference from an accepted header.
        ext1[0] = 1;
        ext1[1] = 0;
        c.push_back({"40-byte format chunk", Riff(Chunk("fmt ", ext1) + Chunk("data", Pattern(40))), HEADER_ERROR});
    }
    // The header test expects the format chunk directly behind "WAVE" and does not search for it.
    // A valid format chunk in second place doesn't help.
    c.push_back({"first chunk is not the format", Riff(Chunk("LIST", "abcd") + Fmt() + Chunk("data", Pattern(40))),
                 HEADER_ERROR});
    {
        std::string rifx = Riff(Fmt() + Chunk("data", Pattern(40)));
        rifx[3] = 'X';
        c.push_back({"not RIFF", rifx, HEADER_ERROR});
        std::string avi = Riff(Fmt() + Chunk("data", Pattern(40)));
        avi.replace(8, 4, "AVI ");
        c.push_back({"not WAVE", avi, HEADER_ERROR});
    }
    // Long enough to get past the header read, so the refusal comes from the header test and not
    // from a read error.
    c.push_back({"random bytes", Pattern(5000, 7), HEADER_ERROR});

    // Refused by the data walk; none of them may loop.
    c.push_back({"no data chunk", Riff(Fmt() + Chunk("LIST", "abcd")), NO_DATA});
    // The chunk starts at 36 and its payload at 44. In 32 bits 44 + 0xFFFFFFF8 is 36 again, so a
    // walk that let the sum wrap would meet the same chunk for ever.
    c.push_back({"chunk size 0xFFFFFFF8", Riff(Fmt() + ChunkHeader("big ", 0xFFFFFFF8u) + Chunk("data", Pattern(16)), 0xFFFFFFF0u),
                 NO_DATA});
    // Here 44 + 0xFFFFFFE0 wraps to 12, the start of the format chunk, and the walk would go round
    // between the two.
    c.push_back({"chunk size that steps backwards",
                 Riff(Fmt() + ChunkHeader("back", 0xFFFFFFE0u) + Chunk("data", Pattern(16)), 0xFFFFFFF0u), NO_DATA});
    c.push_back({"chunk size beyond 32-bit offsets",
                 Riff(Fmt() + ChunkHeader("big ", 0xFFFFFFFFu) + Chunk("data", Pattern(16)), 0xFFFFFFF0u), NO_DATA});
    c.push_back({"file ends inside a chunk header", Riff(Fmt() + "da", 100), NO_DATA});
    // A RIFF size of 28 ends at offset 36, exactly where the data chunk starts. The chunk is in
    // the file but outside the RIFF chunk, so it isn't looked at.
    c.push_back({"RIFF size stops before the data", Riff(Fmt() + Chunk("data", Pattern(40)), 28), NO_DATA});
    // The id is complete but two of the four size bytes are missing, so the header can't be used
    // even though it begins with "data".
    c.push_back({"data header straddles the end of the file", Riff(Fmt() + "data" + Le16(4), 100), NO_DATA});

    // Too short for the header read.
    c.push_back({"zero-length file", "", READ_ERROR});
    // RIFF header and format chunk make 36 bytes, so the cut at 37 keeps them whole, and the file
    // is still too short for the header read. The 38 bytes of the "da" case above get past it and
    // fail in the data walk instead.
    c.push_back({"shorter than the header", Riff(Fmt()).substr(0, 37), READ_ERROR});
    return c;
}

TEST_F(WaveFileTest, OpenAcceptsOrRefusesEachLayout) {
    for (const OpenCase& c : OpenCases()) {
        SCOPED_TRACE(c.name);
        Write("case.wav", c.bytes);
        // Messages are collected for the whole test, so those of the previous case have to go
        // before the next open.
        shown_.clear();
        WaveFile* f = OpenIn("case.wav");
        if (c.message) {
            EXPECT_EQ(f, nullptr);
            ExpectOnly(c.message);
            continue;
        }
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(shown_.empty());
        EXPECT_EQ(f->dataStart, c.dataStart);
        EXPECT_EQ(f->dataEnd, c.dataEnd);
        EXPECT_EQ(f->position, c.dataStart);
        EXPECT_EQ(f->factOffset, c.factOffset);
        EXPECT_EQ(f->markerOffset, c.markerOffset);
        EXPECT_EQ(f->writable, 0);
        EXPECT_EQ(f->modified, 0);
        EXPECT_EQ(std::string(f->name), Path("case.wav"));
        EXPECT_GE(f->spaceLimit, f->dataEnd);
        EXPECT_EQ(Close(f), 1);
        // Compared with the full original bytes, so a header rewritten on close would be noticed
        // even if the file kept its length.
        EXPECT_EQ(Read("case.wav"), c.bytes);  // an input file is never written
    }
    // Failed opens left no slot taken.
    for (int i = 0; i < MAX_OPEN_WAVE_FILES; ++i) {
        // By now many opens have failed. If one of them had kept its slot, the table would be full
        // before this loop had opened its MAX_OPEN_WAVE_FILES files, which stay open until
        // TearDown.
        Write("f" + std::to_string(i), Riff(Fmt() + Chunk("data", "")));
        EXPECT_NE(OpenIn("f" + std::to_string(i)), nullptr);
    }
}

TEST_F(WaveFileTest, HeaderTestUsesTheProgramRateAtEachOpen) {
    Format f48;
    f48.rate = 48000;
    f48.bytesPerSecond = 192000;
    Write("44.wav", Riff(Fmt() + Chunk("data", Pattern(40))));
    Write("48.wav", Riff(Fmt(f48) + Chunk("data", Pattern(40))));
    // No new initialisation follows: the module reads the rate through the pointer it was given.
    // The same two files would have had the opposite outcome a line earlier.
    rate_ = 48000;  // the rate changes while the module runs
    EXPECT_EQ(OpenIn("44.wav"), nullptr);
    ExpectOnly(HEADER_ERROR);
    EXPECT_NE(OpenIn("48.wav"), nullptr);
}

TEST_F(WaveFileTest, SoxFilesAreAcceptedOnlyInTheProgramFormat) {
    if (!Have("sox")) GTEST_SKIP() << "sox not installed";
    struct SoxCase {
        const char* args;
        bool accepted;
    } cases[] = {
        {"-r 44100 -c 2 -b 16", true},
        {"-r 44100 -c 2 -b 16 --comment 'take one'", true},
        {"-r 48000 -c 2 -b 16", false},
        {"-r 44100 -c 1 -b 16", false},
        {"-r 44100 -c 2 -b 8", false},
        {"-r 44100 -c 2 -b 24", false},
        {"-r 44100 -c 2 -e floating-point -b 32", false},
    };
    for (const SoxCase& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string wav = Path("sox.wav");
        ASSERT_EQ(std::system(("sox -n " + std::string(c.args) + " '" + wav + "' synth 0.2 sine 440 sine 660").c_str()), 0);
        shown_.clear();
        WaveFile* f = OpenIn("sox.wav");
        if (!c.accepted) {
            EXPECT_EQ(f, nullptr);
            ExpectOnly(HEADER_ERROR);
            continue;
        }
        ASSERT_NE(f, nullptr);
        // sox converts its own file to headerless samples, which gives a reference for the audio
        // that doesn't depend on this module's idea of where the data starts.
        ASSERT_EQ(std::system(("sox '" + wav + "' -t raw '" + Path("sox.raw") + "'").c_str()), 0);
        const std::string raw = Read("sox.raw");
        EXPECT_EQ(f->dataEnd - f->dataStart, raw.size());
        EXPECT_EQ(ReadAll(f), raw);
        Close(f);
    }
}

// ---------------------------------------------------------------- reading

TEST_F(WaveFileTest, ReadReturnsWholeBlocksThenTheRestThenSilence) {
    const std::string audio = Pattern(6000);
    // The chunk behind the audio is there to be left alone: a read that ran on to the end of the
    // file would return its bytes as sound.
    Write("in.wav", Riff(Fmt() + Chunk("data", audio) + Chunk("LIST", "tail")));
    WaveFile* f = OpenIn("in.wav");
    ASSERT_NE(f, nullptr);
    AudioBlock b;
    ASSERT_EQ(WaveFileReadBlock(f, &b), 1);
    EXPECT_EQ(BlockBytes(b), audio.substr(0, 4096));
    EXPECT_EQ(f->position, 44u + 4096);
    // The block is filled with a non-zero value so that the zeros found afterwards must have been
    // written by the read.
    std::memset(&b, 0x55, sizeof b);
    // 0 means that the block was not filled, not that it is empty: it holds the last 6000 - 4096 =
    // 1904 bytes of audio and 2192 bytes of silence. Callers that drop the block on 0 would lose
    // the end of the file.
    ASSERT_EQ(WaveFileReadBlock(f, &b), 0);
    EXPECT_EQ(BlockBytes(b), audio.substr(4096) + std::string(2192, '\0'));
    EXPECT_EQ(f->position, f->dataEnd);
    for (int i = 0; i < 3; ++i) {
        std::memset(&b, 0x55, sizeof b);
        EXPECT_EQ(WaveFileReadBlock(f, &b), 0);
        EXPECT_EQ(BlockBytes(b), std::string(4096, '\0'));
        EXPECT_EQ(f->position, f->dataEnd);
    }
}

TEST_F(WaveFileTest, ReadPastTheEndOfTheFileGivesZeros) {
    // The data chunk claims 100000 bytes; the file holds 5000.
    const std::string audio = Pattern(5000);
    Write("short.wav", Riff(Fmt() + ChunkHeader("data", 100000) + audio));
    WaveFile* f = OpenIn("short.wav");
    ASSERT_NE(f, nullptr);
    AudioBlock b;
    EXPECT_EQ(WaveFileReadBlock(f, &b), 1);
    EXPECT_EQ(BlockBytes(b), audio.substr(0, 4096));
    std::memset(&b, 0x55, sizeof b);
    EXPECT_EQ(WaveFileReadBlock(f, &b), 0);  // only 904 bytes came from the file
    EXPECT_EQ(BlockBytes(b), audio.substr(4096) + std::string(4096 - 904, '\0'));
    // The position advances by the bytes the file delivered, 4096 + 904, and not by a whole block
    // or up to the claimed end at 100044.
    EXPECT_EQ(f->position, 44u + 5000);
    std::memset(&b, 0x55, sizeof b);
    EXPECT_EQ(WaveFileReadBlock(f, &b), 0);
    EXPECT_EQ(BlockBytes(b), std::string(4096, '\0'));
    EXPECT_LE(f->position, f->dataEnd);
}

TEST_F(WaveFileTest, OperationsOnAFileWithoutHandleDoNothing) {
    // Value initialisation clears the structure, so its handle is null, as in a slot that isn't in
    // use.
    WaveFile none{};
    AudioBlock b;
    std::memset(&b, 0x55, sizeof b);
    EXPECT_EQ(WaveFileReadBlock(&none, &b), 0);
    // The block is silenced even when there is nothing to read, so a caller that plays it
    // regardless doesn't repeat old samples.
    EXPECT_EQ(BlockBytes(b), std::string(4096, '\0'));
    EXPECT_EQ(WaveFileReadBlock(nullptr, &b), 0);
    EXPECT_EQ(WaveFileWriteBlock(&none, &b), 0);
    EXPECT_EQ(WaveFileSeek(&none, 0), 0);
    EXPECT_EQ(WaveFileTruncate(&none), 0);
    // Unlike the other calls, a skip reports success here, though the position stays where it was.
    EXPECT_EQ(WaveFileSkipBlocks(&none, 3), 1);
    EXPECT_EQ(none.position, 0u);
    EXPECT_TRUE(shown_.empty());
}

// ---------------------------------------------------------------- positions

TEST_F(WaveFileTest, SeekClampsToTheDataAndKeepsWholeFrames) {
    const std::string audio = Pattern(6000);
    Write("44.wav", Riff(Fmt() + Chunk("data", audio)));
    WaveFile* f = OpenIn("44.wav");
    ASSERT_NE(f, nullptr);
    struct {
        uint32_t offset;
        uint32_t position;
    } cases[] = {{0, 44}, {43, 44}, {44, 44}, {1001, 1000}, {1003, 1000}, {6043, 6040}, {6044, 6044},
                 {100000, 6044}, {0xFFFFFFFFu, 6044}};
    // Offsets count from the start of the file but are rounded down to a 4-byte frame counted from
    // dataStart. For 1001, 1001 - 44 = 957 becomes 956 and the position 1000; 6043 becomes 6040.
    // The clamped ends, 44 and 6044, are frame boundaries themselves.
    for (auto c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(WaveFileSeek(f, c.offset), 1);
        EXPECT_EQ(f->position, c.position);
    }
    // The file pointer follows: the next read starts there.
    WaveFileSeek(f, 1001);
    AudioBlock b;
    WaveFileReadBlock(f, &b);
    // File offset 1000 is byte 956 of the audio, since the first 44 bytes are header.
    EXPECT_EQ(BlockBytes(b).substr(0, 100), audio.substr(956, 100));
}

TEST_F(WaveFileTest, SeekCountsFramesFromTheFirstAudioByte) {
    // Our own files start their audio at 58, which is not a multiple of 4.
    const std::string audio = Pattern(8000);
    Write("58.wav", Riff(Fmt18() + Chunk("fact", Le32(2000)) + Chunk("data", audio)));
    WaveFile* f = OpenIn("58.wav");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->dataStart, 58u);
    // 100 - 58 = 42 is rounded down to 40, giving 98. Rounding the file offset itself would leave
    // 100, in the middle of a frame, and the channels would be swapped.
    WaveFileSeek(f, 100);
    EXPECT_EQ(f->position, 98u);  // frame 10
    AudioBlock b;
    WaveFileReadBlock(f, &b);
    EXPECT_EQ(BlockBytes(b).substr(0, 16), audio.substr(40, 16));
}

TEST_F(WaveFileTest, SkipClampsToData) {
    const std::string audio = Pattern(20 * 4096);
    Write("in.wav", Riff(Fmt() + Chunk("data", audio)));
    WaveFile* f = OpenIn("in.wav");
    ASSERT_NE(f, nullptr);
    const uint32_t start = f->dataStart;
    EXPECT_EQ(WaveFileSkipBlocks(f, 10), 1);
    EXPECT_EQ(f->position, start + 10 * 4096);
    // Skips count from the current position: 10 - 3 leaves the file at block 7, and the read below
    // proves that the file pointer moved along with the field.
    EXPECT_EQ(WaveFileSkipBlocks(f, -3), 1);
    EXPECT_EQ(f->position, start + 7 * 4096);
    AudioBlock b;
    WaveFileReadBlock(f, &b);
    EXPECT_EQ(BlockBytes(b), audio.substr(7 * 4096, 4096));
    WaveFileSeek(f, start + 10 * 4096);
    EXPECT_EQ(WaveFileSkipBlocks(f, -50), 1);
    EXPECT_EQ(f->position, start);
    EXPECT_EQ(WaveFileSkipBlocks(f, 100), 1);
    EXPECT_EQ(f->position, f->dataEnd);
    // INT_MIN blocks of 4096 bytes is a distance far outside 32 bits. The result must be a clamp
    // to the start, not whatever is left of an overflowed product; INT_MAX checks the other end.
    EXPECT_EQ(WaveFileSkipBlocks(f, INT_MIN), 1);
    EXPECT_EQ(f->position, start);
    EXPECT_EQ(WaveFileSkipBlocks(f, INT_MAX), 1);
    EXPECT_EQ(f->position, f->dataEnd);
    // Positions are not rounded: a skip from an odd place keeps the remainder.
    WaveFileSeek(f, start + 4100);
    WaveFileSkipBlocks(f, 1);
    EXPECT_EQ(f->position, start + 4100 + 4096);
}

TEST_F(WaveFileTest, SeekSkipAndTruncateWaitForTheAudioLock) {
    answer_ = MB_ANSWER_YES;
    WaveFile* f = OpenOut("out.wav");
    ASSERT_NE(f, nullptr);
    Record(f, Pattern(3 * 4096));
    // The three calls that move the position or the end of the file while the audio side may be
    // using it. They run in turn on the same open file.
    const std::function<void()> calls[] = {
        [&] { WaveFileSeek(f, 0); }, [&] { WaveFileSkipBlocks(f, 1); }, [&] { WaveFileTruncate(f); }};
    for (const auto& call : calls) {
        std::atomic<bool> done{false};
        lock_.Lock();
        std::thread t([&] {
            call();
            done = true;
        });
        // Gives the thread time to reach the lock. A thread that starts late can't make the check
        // fail, because done stays false as long as the lock is held here.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(done.load());
        lock_.Unlock();
        // The thread uses f, done and call by reference, so it must have ended before this round's
        // variables go out of scope.
        t.join();
        EXPECT_TRUE(done.load());
    }
}

// ---------------------------------------------------------------- writing

std::string NewFileBytes(uint32_t rate, uint32_t dataBytes) {
    // The RIFF size is 50 header bytes behind the size field, plus the audio, plus 12 for the
    // marker: 62 + dataBytes. The fact chunk counts frames, hence the division by 4.
    return "RIFF" + Le32(62 + dataBytes) + "WAVE" + "fmt " + Le32(18) + Le16(1) + Le16(2) + Le32(rate) +
           Le32(rate * 4) + Le16(4) + Le16(16) + Le16(0) + "fact" + Le32(4) + Le32(dataBytes / 4) + "data" +
           Le32(dataBytes);
}

TEST_F(WaveFileTest, CreatedFileClosedWithoutRecordingIsLeftAsCreated) {
    answer_ = MB_ANSWER_YES;
    WaveFile* f = OpenOut("new.wav");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].text, CREATE_QUESTION);
    EXPECT_EQ(shown_[0].caption, CAPTION);
    EXPECT_EQ(shown_[0].style, static_cast<unsigned>(MB_YES_NO));
    EXPECT_EQ(f->dataStart, 58u);
    EXPECT_EQ(f->position, 58u);
    EXPECT_EQ(f->dataEnd, 58u);
    EXPECT_EQ(f->factOffset, 38u);
    // The marker is already on the disk at 58, yet a new file carries this value instead of the
    // offset. What matters is that it isn't 0, so the marker is written again behind the audio on
    // close.
    EXPECT_EQ(f->markerOffset, 0xFFFFFFFFu);
    EXPECT_EQ(f->writable, 1);
    const std::string created = NewFileBytes(44100, 0) + "list" + Le32(4) + "MINE";
    EXPECT_EQ(Read("new.wav"), created);
    EXPECT_EQ(Close(f), 1);
    EXPECT_EQ(Read("new.wav"), created);
}

TEST_F(WaveFileTest, CreateAnsweredNoCreatesNothing) {
    answer_ = MB_ANSWER_NO;
    EXPECT_EQ(OpenOut("new.wav"), nullptr);
    EXPECT_EQ(OpenIn("new.wav"), nullptr);
    // The question came up for the input file as well as for the output file, and both times No
    // ended the open without a further error message.
    EXPECT_EQ(shown_.size(), 2u);
    EXPECT_FALSE(Exists("new.wav"));
}

TEST_F(WaveFileTest, RecordedFileHoldsTheDataThenTheMarker) {
    // Changed after the module was initialised: a new file takes the rate in force when it is
    // created.
    rate_ = 48000;
    answer_ = MB_ANSWER_YES;
    WaveFile* f = OpenOut("rec.wav");
    ASSERT_NE(f, nullptr);
    const std::string audio = Pattern(5 * 4096, 3);
    Record(f, audio);
    EXPECT_EQ(f->position, 58u + audio.size());
    EXPECT_EQ(f->dataEnd, 58u + audio.size());
    EXPECT_EQ(f->modified, 1);
    EXPECT_EQ(StopAndClose(f), 1);
    const uint32_t n = static_cast<uint32_t>(audio.size());
    EXPECT_EQ(Read("rec.wav"), NewFileBytes(48000, n) + audio + "list" + Le32(4) + "MINE");

    // And it opens again as our own file.
    WaveFile* again = OpenIn("rec.wav");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->markerOffset, 58u + n);
    EXPECT_EQ(again->factOffset, 38u);
    EXPECT_EQ(ReadAll(again), audio);
}

TEST_F(WaveFileTest, RecordedFileIsReadBySoxLibsndfileAndPython) {
    answer_ = MB_ANSWER_YES;
    WaveFile* f = OpenOut("rec.wav");
    ASSERT_NE(f, nullptr);
    const std::string audio = Pattern(7 * 4096, 5);
    Record(f, audio);
    ASSERT_EQ(StopAndClose(f), 1);
    const std::string wav = Path("rec.wav");
    // 7 * 4096 / 4 = 7168 frames, the count each of the outside readers has to arrive at.
    const size_t frames = audio.size() / 4;

    if (Have("soxi") && Have("sox")) {
        EXPECT_EQ(Shell("soxi -c '" + wav + "'"), "2\n");
        EXPECT_EQ(Shell("soxi -r '" + wav + "'"), "44100\n");
        EXPECT_EQ(Shell("soxi -b '" + wav + "'"), "16\n");
        EXPECT_EQ(Shell("soxi -s '" + wav + "'"), std::to_string(frames) + "\n");
        ASSERT_EQ(std::system(("sox '" + wav + "' -t raw '" + Path("sox.raw") + "'").c_str()), 0);
        EXPECT_EQ(Read("sox.raw"), audio);
    }
#ifdef VORA_HAVE_SNDFILE
    // libsndfile wants the structure zeroed before a file is opened for reading, because it looks
    // at the format field.
    SF_INFO info{};
    SNDFILE* sf = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.frames, static_cast<sf_count_t>(frames));
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // Room for four frames more than the file should have. The read below asks for them too, so a
    // header that counted the marker as audio would return too many frames.
    std::vector<short> samples(frames * 2 + 8);
    EXPECT_EQ(sf_readf_short(sf, samples.data(), static_cast<sf_count_t>(frames) + 4), static_cast<sf_count_t>(frames));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(samples.data()), audio.size()), audio);
    sf_close(sf);
#endif
    if (Have("python3")) {
        const std::string py =
            "import sys, wave\n"
            "w = wave.open(sys.argv[1], 'rb')\n"
            "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())\n"
            "open(sys.argv[2], 'wb').write(w.readframes(w.getnframes()))\n";
        // The script is written to the test directory so that no Python code has to be quoted for
        // the shell. It prints the header values and saves the frames for a byte comparison.
        Write("check.py", py);
        EXPECT_EQ(Shell("python3 '" + Path("check.py") + "' '" + wav + "' '" + Path("py.raw") + "'"),
                  "2 2 44100 " + std::to_string(frames) + "\n");
        EXPECT_EQ(Read("py.raw"), audio);
    }
}

TEST_F(WaveFileTest, RecordingIntoA44ByteFileKeepsItsHeader) {
    Write("44.wav", Riff(Fmt() + Chunk("data", Pattern(6000))));
    WaveFile* f = OpenOut("44.wav");
    ASSERT_NE(f, nullptr);
    const std::string audio = Pattern(2 * 4096, 9);
    Record(f, audio);
    ASSERT_EQ(StopAndClose(f), 1);
    // The file had no fact chunk and no marker, and recording doesn't add them: the two sizes and
    // the audio are the differences from before.
    EXPECT_EQ(Read("44.wav"), Riff(Fmt() + Chunk("data", audio)));
    EXPECT_EQ(At32(Read("44.wav"), 4), 36u + 8192);
}

TEST_F(WaveFileTest, ShorterTakeCutsTheFileBehindIt) {
    answer_ = MB_ANSWER_YES;
    WaveFile* f = OpenOut("rec.wav");
    ASSERT_NE(f, nullptr);
    Record(f, Pattern(5 * 4096, 1));
    ASSERT_EQ(StopAndClose(f), 1);
    f = OpenOut("rec.wav");
    ASSERT_NE(f, nullptr);
    // Opening for output keeps the old audio and sets dataEnd from it. The position is at the
    // start, so the new take overwrites the old one from there.
    EXPECT_EQ(f->dataEnd, 58u + 5 * 4096);
    const std::string take = Pattern(2 * 4096, 2);
    Record(f, take);
    ASSERT_EQ(StopAndClose(f), 1);
    EXPECT_EQ(Read("rec.wav"), NewFileBytes(44100, 8192) + take + "list" + Le32(4) + "MINE");
}

TEST_F(WaveFileTest, StopWithoutRecordingLeavesAConsistentFile) {
    // RECORD (paused) then STOP truncates at dataStart without a block written.
    answer_ = MB_ANSWER_YES;
    WaveFile* f = OpenOut("new.wav");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(StopAndClose(f), 1);
    EXPECT_EQ(Read("new.wav"), NewFileBytes(44100, 0) + "list" + Le32(4) + "MINE");

    Write("44.wav", Riff(Fmt() + Chunk("data", Pattern(6000))));
    f = OpenOut("44.wav");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(StopAndClose(f), 1);
    // With nothing recorded the position is still at dataStart, so the cut removes the 6000 bytes
    // that were there. STOP in record mode empties an existing file.
    EXPECT_EQ(Read("44.wav"), Riff(Fmt() + Chunk("data", "")));
}

TEST_F(WaveFileTest, RecordingKeepsChunksOutsideTheModuleOrder) {
    const std::string list = Chunk("LIST", "INFOICMT" + Le32(4) + "note");
    const std::string odd = Chunk("odd ", "abc");
    struct Layout {
        const char* name;
        std::string before;  // chunks between the format and the data
        std::string after;   // chunks behind the data (cut by the truncation)
        bool fmt18;
        bool padded;  // other readers pad odd chunks to even lengths; we never do
    } layouts[] = {
        {"LIST before the data", list, "", false, true},
        {"odd chunk and fact before the data", odd + Chunk("fact", Le32(1)), "", true, false},
        {"fact behind the format, LIST behind the fact", Chunk("fact", Le32(1)) + list, "", true, true},
        {"fact behind the data", "", Chunk("fact", Le32(1)), true, true},
        {"marker behind the data", list, Chunk("list", "MINE"), false, true},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        const std::string head = (l.fmt18 ? Fmt18() : Fmt()) + l.before;
        Write("x.wav", Riff(head + Chunk("data", Pattern(6000)) + l.after));
        WaveFile* f = OpenOut("x.wav");
        ASSERT_NE(f, nullptr);
        // Noted before the recording, because the truncation may remove the chunk this offset
        // refers to.
        const uint32_t factOffset = f->factOffset;
        const bool marker = f->markerOffset != 0;
        const std::string audio = Pattern(2 * 4096, 4);
        Record(f, audio);
        ASSERT_EQ(StopAndClose(f), 1);
        EXPECT_TRUE(shown_.empty());

        const std::string bytes = Read("x.wav");
        // 12 bytes of RIFF header, the chunks in head, and 8 bytes for the header of the data
        // chunk.
        const size_t dataStart = 12 + head.size() + 8;
        ASSERT_EQ(bytes.size(), dataStart + audio.size() + (marker ? 12 : 0));
        // A fact chunk behind the data is cut off with the rest, so its frame count can be checked
        // only if it lies in front.
        if (factOffset && factOffset < dataStart) {
            EXPECT_EQ(bytes.substr(factOffset, 8), "fact" + Le32(4));
            EXPECT_EQ(At32(bytes, factOffset + 8), 2048u);
            // Everything between the format chunk and the data is as it was but the count.
            std::string expectHead = head;
            // head begins at file offset 12 and the count lies 8 bytes into the chunk. A fact
            // chunk at 38 thus has its count at index 34 of head.
            expectHead.replace(factOffset - 12 + 8, 4, Le32(2048));
            EXPECT_EQ(bytes.substr(12, head.size()), expectHead);
        } else {
            EXPECT_EQ(bytes.substr(12, head.size()), head);
        }
        EXPECT_EQ(bytes.substr(dataStart - 8, 8), "data" + Le32(8192));
        EXPECT_EQ(bytes.substr(dataStart, audio.size()), audio);
        if (marker) {
            EXPECT_EQ(bytes.substr(dataStart + audio.size()), "list" + Le32(4) + "MINE");
        }
        // Holds for every layout, with or without a marker: the RIFF size is the length of the
        // whole file less the id and the size field.
        EXPECT_EQ(At32(bytes, 4), bytes.size() - 8);

        WaveFile* in = OpenIn("x.wav");
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(in->dataStart, dataStart);
        EXPECT_EQ(ReadAll(in), audio);
        Close(in);
#ifdef VORA_HAVE_SNDFILE
        if (l.padded) {
            SF_INFO info{};
            SNDFILE* sf = sf_open(Path("x.wav").c_str(), SFM_READ, &info);
            ASSERT_NE(sf, nullptr);
            EXPECT_EQ(info.frames, 2048);
            sf_close(sf);
        }
#endif
    }
}

TEST_F(WaveFileTest, WriteNeedsAWritableFileAndRoomIn32Bits) {
    Write("in.wav", Riff(Fmt() + Chunk("data", Pattern(6000))));
    WaveFile* in = OpenIn("in.wav");
    ASSERT_NE(in, nullptr);
    AudioBlock b = BlockFrom(Pattern(4096));
    EXPECT_EQ(WaveFileWriteBlock(in, &b), 0);
    EXPECT_EQ(WaveFileTruncate(in), 0);
    EXPECT_EQ(in->modified, 0);
    EXPECT_EQ(in->position, 44u);
    Close(in);
    EXPECT_EQ(Read("in.wav"), Riff(Fmt() + Chunk("data", Pattern(6000))));

    // A data chunk claiming 4 GiB lets a seek reach the top of the 32-bit range.
    Write("huge.wav", Riff(Fmt() + ChunkHeader("data", 0xFFFFFFFFu - 44) + Pattern(100)));
    WaveFile* f = OpenOut("huge.wav");
    ASSERT_NE(f, nullptr);
    // The claimed size makes dataEnd exactly 0xFFFFFFFF. The offset is a whole number of frames
    // from 44, so the seek leaves it unchanged.
    WaveFileSeek(f, 0xFFFFF000u);
    ASSERT_EQ(f->position, 0xFFFFF000u);
    // 0xFFFFF000 + 4096 is 2^32, one more than a 32-bit offset can hold. The block is refused
    // before anything changes, so the close has nothing to update and the file keeps its 44 + 100
    // bytes.
    EXPECT_EQ(WaveFileWriteBlock(f, &b), 0);
    EXPECT_EQ(f->position, 0xFFFFF000u);
    EXPECT_EQ(f->modified, 0);
    EXPECT_EQ(Close(f), 1);
    EXPECT_EQ(Read("huge.wav").size(), 144u);
}

// ---------------------------------------------------------------- open failures

TEST_F(WaveFileTest, FailuresAreReportedBeforeTheFileIsClosed) {
    probe_ = Path("bad.wav");
    // One file for each stage of an open: too short for the header read, long enough but with a
    // wrong header, and a good header without data.
    const std::string refused[] = {Riff(Fmt()).substr(0, 20), Pattern(200, 3), Riff(Fmt() + Chunk("LIST", "abcd"))};
    for (const std::string& bytes : refused) {
        Write("bad.wav", bytes);
        EXPECT_EQ(OpenIn("bad.wav"), nullptr);
    }
    ASSERT_EQ(shown_.size(), 3u);
    EXPECT_EQ(shown_[0].text, READ_ERROR);
    EXPECT_EQ(shown_[1].text, HEADER_ERROR);
    EXPECT_EQ(shown_[2].text, NO_DATA);
    EXPECT_EQ(heldAtMessage_, std::vector<bool>(3, true));
}

TEST_F(WaveFileTest, ShortMarkerWriteOnCloseIsASaveError) {
    answer_ = MB_ANSWER_YES;
    WaveFile* f = OpenOut("full.wav");
    ASSERT_NE(f, nullptr);
    Record(f, Pattern(4096));
    // Removes the question asked when the file was created, so that what remains comes from the
    // close.
    shown_.clear();
    probe_ = Path("full.wav");
    // The volume "fills up" 6 bytes into the marker behind the audio.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // The limit lets the header and the audio through and stops the 12-byte marker halfway. The
    // soft limit alone is lowered, so it can be raised again afterwards.
    small.rlim_cur = 58 + 4096 + 6;
    // By default this signal ends the process when a write exceeds the limit. Ignored, it lets the
    // write return short or fail, as on a full volume.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int closed = Close(f);
    // Restored before the checks, so the limit can't affect anything the test itself writes.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(closed, 0);
    ExpectOnly("Save Error.Corrupt Wave File");
    EXPECT_EQ(heldAtMessage_, std::vector<bool>{true});
    EXPECT_EQ(f->handle, nullptr);  // the slot is free all the same
    // The sizes leave out the marker that did not fit, and its first bytes are cut off.
    const std::string bytes = Read("full.wav");
    ASSERT_EQ(bytes.size(), 58u + 4096);
    std::string header = NewFileBytes(44100, 4096);
    // The marker is missing, so the RIFF size is 50 + 4096 instead of 62 + 4096. It starts at
    // offset 4 and is replaced in place.
    header.replace(4, 4, Le32(50 + 4096));
    EXPECT_EQ(bytes.substr(0, 58), header);
}

// The header's sizes on disk while the file is still open, as a crash would leave them.
uint32_t DiskRiffSize(const std::string& bytes) { return At32(bytes, 4); }
// The size field is the last four bytes of the data chunk's header, directly in front of the
// audio.
uint32_t DiskDataSize(const std::string& bytes, uint32_t dataStart) { return At32(bytes, dataStart - 4); }

TEST_F(WaveFileTest, HeaderSizesFollowTheRecordingWithoutMovingTheBlockWrites) {
    answer_ = MB_ANSWER_YES;
    WaveFile* f = OpenOut("rec.wav");
    ASSERT_NE(f, nullptr);
    // 60 blocks are 245760 bytes, more than one second but less than two at 176400 bytes per
    // second, so one further update of the header is certain to fall within the recording.
    const std::string audio = Pattern(60 * 4096, 4);
    Record(f, audio.substr(0, 4096));
    // The first block brings the sizes up to date at once ...
    std::string disk = Read("rec.wav");
    EXPECT_EQ(DiskRiffSize(disk), 50u + 4096);
    EXPECT_EQ(DiskDataSize(disk, 58), 4096u);
    // ... and then about once a second of audio (176400 bytes at 44100 Hz).
    Record(f, audio.substr(4096));
    disk = Read("rec.wav");
    // What a reader would find after a crash at this point. The count may lag behind the audio on
    // the disk but must not run ahead of it, which would promise bytes that aren't there.
    const uint32_t synced = DiskDataSize(disk, 58);
    EXPECT_GE(synced, 176400u);
    EXPECT_LE(synced, audio.size());
    EXPECT_EQ(synced % 4096, 0u);
    EXPECT_EQ(DiskRiffSize(disk), 50u + synced);
    // The positioned writes left the block writes in place, one behind the other; the
    // blocks gathered since the last write are not on the disk yet.
    ASSERT_GE(disk.size(), 58u + synced);
    EXPECT_EQ(disk.substr(58), audio.substr(0, disk.size() - 58));
#ifdef VORA_HAVE_SNDFILE
    SF_INFO info{};
    SNDFILE* sf = sf_open(Path("rec.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.frames, static_cast<sf_count_t>(synced / 4));
    sf_close(sf);
#endif
    ASSERT_EQ(StopAndClose(f), 1);
    EXPECT_EQ(Read("rec.wav"), NewFileBytes(44100, 60 * 4096) + audio + "list" + Le32(4) + "MINE");

    // A new take over the longer one: the header counts the new take up to its last
    // update (its first block), not the old tail.
    WaveFile* again = OpenOut("rec.wav");
    ASSERT_NE(again, nullptr);
    Record(again, Pattern(2 * 4096, 8));
    disk = Read("rec.wav");
    // The second block hasn't been counted yet. The old 60 blocks are gone from the count as well,
    // so after a crash the file would end within the new take.
    EXPECT_EQ(DiskDataSize(disk, 58), 4096u);
    EXPECT_EQ(DiskRiffSize(disk), 50u + 4096);
    // After STOP the next recording starts at the data again, and so do the sizes.
    WaveFileTruncate(again);
    WaveFileSeek(again, 0);
    Record(again, Pattern(4096, 9));
    disk = Read("rec.wav");
    EXPECT_EQ(DiskDataSize(disk, 58), 4096u);
    ASSERT_EQ(StopAndClose(again), 1);
    EXPECT_EQ(Read("rec.wav"), NewFileBytes(44100, 4096) + Pattern(4096, 9) + "list" + Le32(4) + "MINE");
}

// A recording gathers its blocks and writes them WAVE_WRITE_BEHIND_BLOCKS at a time; every
// other operation (here STOP's cut and rewind, and a skip) writes what was gathered first.
TEST_F(WaveFileTest, GatheredBlocksReachTheDiskBeforeAnyOtherOperation) {
    answer_ = MB_ANSWER_YES;
    WaveFile* f = OpenOut("rec.wav");
    ASSERT_NE(f, nullptr);
    // One block that is written at once with the header update, plus exactly as many as the module
    // gathers.
    const std::string audio = Pattern((1 + WAVE_WRITE_BEHIND_BLOCKS) * 4096, 5);
    Record(f, audio);
    // The first block brought the header's sizes up to date; the next ones wait.
    EXPECT_EQ(Read("rec.wav").size(), 58u + 4096);
    AudioBlock b = BlockFrom(Pattern(4096, 6));
    // This block finds the gathered ones complete and sends them to the disk, but stays behind
    // itself: the file then holds audio and not yet this block.
    ASSERT_EQ(WaveFileWriteBlock(f, &b), 1);
    EXPECT_EQ(Read("rec.wav").substr(58), audio);
    // A skip by zero doesn't move the position, which makes it a way of having the gathered blocks
    // written and nothing else changed.
    ASSERT_EQ(WaveFileSkipBlocks(f, 0), 1);
    EXPECT_EQ(Read("rec.wav").substr(58), audio + Pattern(4096, 6));
    Record(f, Pattern(2 * 4096, 7));
    WaveFileTruncate(f);
    // The cut falls behind the last gathered block, so the blocks must have been written before
    // it. The marker isn't there yet; the close adds it.
    EXPECT_EQ(Read("rec.wav").substr(58), audio + Pattern(4096, 6) + Pattern(2 * 4096, 7));
    ASSERT_EQ(StopAndClose(f), 1);
}

struct FullDiskCase {
    const char* what;
    bool ownFile;  // created by the module (with its marker), else a plain 44-byte file
};

TEST_F(WaveFileTest, FullDiskKeepsWholeFramesAndSizesThatMatchTheFile) {
    for (const FullDiskCase& c : {FullDiskCase{"own file", true}, FullDiskCase{"44-byte file", false}}) {
        SCOPED_TRACE(c.what);
        SmallDisk disk(64);
        SKIP_WITHOUT_SMALL_DISK(disk);
        const std::string path = disk.Path("rec.wav");
        // The plain file has to exist beforehand, with an empty data chunk. Otherwise the open
        // would create one of the module's own kind.
        if (!c.ownFile) std::ofstream(path, std::ios::binary) << Riff(Fmt() + Chunk("data", ""));
        answer_ = MB_ANSWER_YES;
        WaveFile* f = Keep(WaveFileOpenOutput(path.c_str(), nullptr));
        ASSERT_NE(f, nullptr);
        const uint32_t start = f->dataStart;
        // Everything handed over, in order: what the file keeps must be the start of it.
        std::string written;
        int lost = 0;
        // Goes on after the first loss to see that repeated failures do no further damage. The
        // upper bound ends the loop if the disk doesn't fill, and the assertion below reports
        // that.
        for (int i = 0; i < 200 && lost < 3; ++i) {
            const std::string block = Pattern(4096, 20 + i);
            AudioBlock b = BlockFrom(block);
            // Appended before the write and kept even when it fails, because part of a refused
            // block may have reached the file. The comparison at the end uses as much of this as
            // the file kept.
            written += block;
            if (!WaveFileWriteBlock(f, &b)) ++lost;
        }
        ASSERT_EQ(lost, 3) << "the disk did not fill";
        EXPECT_EQ(f->writeShort, 1);
        const uint32_t dataBytes = f->dataEnd - start;
        EXPECT_EQ(dataBytes % 4, 0u);
        EXPECT_EQ(f->position, f->dataEnd);
        const uint32_t room = c.ownFile ? WAVE_MARKER_BYTES : 0;
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses around the first iterator keep the line from being parsed as a
        // function declaration.
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The space for the 12-byte marker is kept free while recording, so that the close can
        // still finish the file on a full disk.
        EXPECT_EQ(bytes.size(), f->dataEnd + room);  // no half frame, room for the marker
        EXPECT_EQ(DiskDataSize(bytes, start), dataBytes);

        shown_.clear();
        ASSERT_EQ(Close(f), 1);
        EXPECT_TRUE(shown_.empty());
        std::ifstream again(path, std::ios::binary);
        bytes.assign((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
        ASSERT_EQ(bytes.size(), start + dataBytes + room);
        EXPECT_EQ(DiskRiffSize(bytes), bytes.size() - 8);
        EXPECT_EQ(DiskDataSize(bytes, start), dataBytes);
        EXPECT_EQ(bytes.substr(start, dataBytes), written.substr(0, dataBytes));
        if (c.ownFile) {
            EXPECT_EQ(bytes.substr(start + dataBytes), "list" + Le32(4) + "MINE");
        }
#ifdef VORA_HAVE_SNDFILE
        SF_INFO info{};
        SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.frames, static_cast<sf_count_t>(dataBytes / 4));
        sf_close(sf);
#endif
    }
}


TEST_F(WaveFileTest, SameFileAsInputAndOutputIsAShareError) {
    Write("a.wav", Riff(Fmt() + Chunk("data", Pattern(400))));
    WaveFile* in = OpenIn("a.wav");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(OpenOut("a.wav"), nullptr);
    ExpectOnly("File Share Error");
    // Even two readers exclude each other: an open input file can't be opened a second time.
    EXPECT_EQ(OpenIn("a.wav"), nullptr);
    ExpectOnly("File Share Error");
    Close(in);
    WaveFile* out = OpenOut("a.wav");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(OpenIn("a.wav"), nullptr);
    ExpectOnly("File Share Error");
}

TEST_F(WaveFileTest, TenFilesAtOnceElevenInTurn) {
    const std::string bytes = Riff(Fmt() + Chunk("data", Pattern(40)));
    // Eleven files one after the other show that a close gives its slot back; with ten slots the
    // last open would fail otherwise.
    for (int i = 0; i < 11; ++i) {
        Write("s" + std::to_string(i), bytes);
        WaveFile* f = OpenIn("s" + std::to_string(i));
        ASSERT_NE(f, nullptr) << i;
        EXPECT_EQ(Close(f), 1);
    }
    std::vector<WaveFile*> files;
    for (int i = 0; i < 10; ++i) {
        files.push_back(OpenIn("s" + std::to_string(i)));
        ASSERT_NE(files.back(), nullptr) << i;
    }
    EXPECT_EQ(OpenIn("s10"), nullptr);
    ExpectOnly("Too Many Open Files");
    answer_ = MB_ANSWER_YES;
    EXPECT_EQ(OpenOut("missing.wav"), nullptr);  // the table is checked before the file
    ExpectOnly("Too Many Open Files");
    // With the answer set to Yes the file would have been created had the question come first.
    EXPECT_FALSE(Exists("missing.wav"));
    Close(files[3]);
    EXPECT_NE(OpenIn("s10"), nullptr);
}

TEST_F(WaveFileTest, OtherOpenFailuresNameTheKindOfFile) {
    ASSERT_EQ(std::system(("mkdir '" + Path("dir.wav") + "'").c_str()), 0);
    EXPECT_EQ(OpenIn("dir.wav"), nullptr);
    ExpectOnly("Unable To Open File");
    EXPECT_EQ(OpenOut("dir.wav"), nullptr);
    ExpectOnly("Unable To Open The File");
    // A name too long to open gives the plain error, not the question whether to create the file.
    const std::string tooLong = std::string(300, 'x');
    EXPECT_EQ(WaveFileOpenInput(tooLong.c_str(), nullptr), nullptr);
    ExpectOnly("Unable To Open File");

    answer_ = MB_ANSWER_YES;
    // The missing directory looks like a missing file at first, so the question comes up, and the
    // failure is reported once the answer is Yes.
    EXPECT_EQ(OpenOut("no-such-dir/new.wav"), nullptr);
    ASSERT_EQ(shown_.size(), 2u);
    EXPECT_EQ(shown_[0].text, CREATE_QUESTION);
    EXPECT_EQ(shown_[1].text, "Unable To Create File");
    EXPECT_EQ(shown_[1].caption, CAPTION);
}

// ---------------------------------------------------------------- settings and space

TEST_F(WaveFileTest, SettingsComeFromAndGoToTheIniFile) {
    const std::string ini = Path("VORA.INI");
    // The settings file doesn't exist yet, so this shows the defaults. The module reads the
    // settings on initialisation, which is why it is initialised again after the file has been
    // written.
    WaveFileModuleInit(nullptr, &lock_, ini.c_str(), BLOCK_BYTES, &rate_);
    EXPECT_STREQ(WaveFileDefaultPath(), "");
    EXPECT_STREQ(WaveFileExtension(), "wav");
    Write("VORA.INI", "[GENERAL]\nx=1\n[WAVEFILE MODULE]\nDefault Path=/music/takes\nExtension=wv\n");
    WaveFileModuleInit(nullptr, &lock_, ini.c_str(), BLOCK_BYTES, &rate_);
    EXPECT_STREQ(WaveFileDefaultPath(), "/music/takes");
    EXPECT_STREQ(WaveFileExtension(), "wv");
    // Both functions return the module's own buffers. Callers change a setting by writing into
    // them, and the save puts the contents into the settings file.
    std::strcpy(WaveFileDefaultPath(), "/elsewhere");
    std::strcpy(WaveFileExtension(), "raw");
    EXPECT_EQ(WaveFileModuleSaveSettings(), 1);
    char value[MAX_PATH_CHARS];
    ProfileGetString("WAVEFILE MODULE", "Default Path", "?", value, sizeof value, ini.c_str());
    EXPECT_STREQ(value, "/elsewhere");
    ProfileGetString("WAVEFILE MODULE", "Extension", "?", value, sizeof value, ini.c_str());
    EXPECT_STREQ(value, "raw");
    // The save replaces its own two entries and must leave other sections of the shared file as
    // they are.
    ProfileGetString("GENERAL", "x", "?", value, sizeof value, ini.c_str());
    EXPECT_STREQ(value, "1");
}

TEST(WaveSpaceLimit, AddsFreeBytesAndSaturates) {
    struct {
        uint32_t dataEnd;
        int known;
        uint64_t free;
        uint32_t limit;
    } cases[] = {
        {58, 1, 1000, 1058},
        {58, 0, 1000, 58},  // the question failed
        {58, 1, 5ull << 30, 0xFFFFFFFFu},
        {100, 1, 0xFFFFFFFFull - 100, 0xFFFFFFFFu},
        {100, 1, 0xFFFFFFFFull - 101, 0xFFFFFFFEu},
        {0xFFFFFFF0u, 1, 0x20, 0xFFFFFFFFu},
        {0xFFFFFFFFu, 1, 0, 0xFFFFFFFFu},
    };
    // The limit is dataEnd plus the free bytes, held at the largest 32-bit offset: 100 +
    // (0xFFFFFFFF - 100) reaches it exactly, and one byte less gives 0xFFFFFFFE. If the free space
    // isn't known, the limit is dataEnd itself, which leaves no room to grow.
    for (auto c : cases) EXPECT_EQ(WaveSpaceLimit(c.dataEnd, c.known, c.free), c.limit) << c.dataEnd << " " << c.free;
}

TEST_F(WaveFileTest, SpaceLimitComesFromTheFilesVolume) {
    Write("a.wav", Riff(Fmt() + Chunk("data", Pattern(400))));
    WaveFile* f = OpenIn("a.wav");
    ASSERT_NE(f, nullptr);
    uint64_t free = 0;
    ASSERT_EQ(FileFreeBytes(Path("a.wav").c_str(), &free), 1);
    // The expected value depends on the machine. Above 4 GiB free the limit must be saturated;
    // below that, other programs may change the free space between the two questions, so no exact
    // figure is compared.
    if (free > 0x100000000ull) {
        EXPECT_EQ(f->spaceLimit, 0xFFFFFFFFu);
    } else {
        EXPECT_GT(f->spaceLimit, f->dataEnd);
    }
}

}  // namespace
