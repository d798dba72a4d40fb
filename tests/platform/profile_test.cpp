/*
 * Exercises the profile reader and writer, which keep text values under section and key names,
 * against real files in a scratch directory. Tests of the first fixture run twice, so its lookups
 * are answered both by a pass over the file and by a parsed index, and the expected text is the
 * same for both. Tests of the second fixture open read and write scopes themselves: a read scope
 * answers lookups on its path from one text, and a write scope gathers writes until its commit.
 * The later tests cover files that cannot be read or written, where the old content has to survive
 * and the failure has to be reported.
 */
#include "platform/core/profile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <tuple>

#include "test_dir.h"
#include "../small_disk.h"

class Profile : public ScratchDirectory, public ::testing::WithParamInterface<bool> {
protected:
    // With the parameter set, each lookup goes through a freshly parsed index (a read
    // scope) instead of a pass over the file: both follow the same rules.
    std::string Get(const char* section, const char* key, const char* fallback = "dflt", size_t n = 260) {
        // Larger than the default bound of 260, so the bound passed in, not the array, decides
        // where a value is cut. A caller giving n above 300 would break this.
        char out[300];
        if (GetParam()) {
            // The scope has to be alive during the lookup and gone afterwards. One kept between
            // calls would go on answering from its old text when a test rewrites the file behind
            // it.
            const ProfileReadScope scope(Path("p.ini").c_str());
            ProfileGetString(section, key, fallback, out, n, Path("p.ini").c_str());
        } else {
            ProfileGetString(section, key, fallback, out, n, Path("p.ini").c_str());
        }
        return out;
    }
};
INSTANTIATE_TEST_SUITE_P(PassAndIndex, Profile, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Index" : "Pass"; });

// The first lookup runs before the file exists, so a missing file is no error to the reader. A
// null default comes back as an empty string.
TEST_P(Profile, MissingFileSectionOrKeyGivesTheDefault) {
    EXPECT_EQ(Get("GENERAL", "Rate"), "dflt");
    Write("p.ini", "[GENERAL]\nRate=44100\n");
    EXPECT_EQ(Get("OTHER", "Rate"), "dflt");
    EXPECT_EQ(Get("GENERAL", "Device"), "dflt");
    EXPECT_EQ(Get("GENERAL", "Device", nullptr), "");
}

// Blanks around the section name, key and value are dropped, and then one pair of matching quotes.
// Blanks inside the quotes survive, so " spaced " keeps both of its own. Quotes that do not match,
// as in "x', stay part of the value.
TEST_P(Profile, NamesCompareWithoutCaseAndValuesLoseBlanksAndQuotes) {
    Write("p.ini",
          "  [ General ]  \r\n"
          "  rate  =  44100  \r\n"
          "Name=\" spaced \"\r\n"
          "Single='x'\r\n"
          "Mixed=\"x'\r\n"
          "Empty=\r\n");
    EXPECT_EQ(Get("GENERAL", "RATE"), "44100");
    EXPECT_EQ(Get("general", "name"), " spaced ");
    EXPECT_EQ(Get("GENERAL", "Single"), "x");
    EXPECT_EQ(Get("GENERAL", "Mixed"), "\"x'");
    EXPECT_EQ(Get("GENERAL", "Empty"), "");
}

// [a] is a repeat of [A], since names compare without case, and a lookup does not go on into the
// repeat. That is why "only" gives the default although the file has a line for it.
TEST_P(Profile, FirstSectionAndFirstKeyOfANameWin) {
    Write("p.ini", "[A]\nk=1\nk=2\n[B]\nk=3\n[a]\nk=4\nonly=5\n");
    EXPECT_EQ(Get("A", "k"), "1");
    EXPECT_EQ(Get("B", "k"), "3");
    EXPECT_EQ(Get("A", "only"), "dflt");
}

TEST_P(Profile, LongValueIsCutToTheBuffer) {
    Write("p.ini", "[A]\nk=" + std::string(1000, 'v') + "\n");
    char out[8];
    // The result counts the characters stored without the terminator: a buffer of 8 holds 7 of the
    // 1000 and the closing zero.
    EXPECT_EQ(ProfileGetString("A", "k", "", out, sizeof out, Path("p.ini").c_str()), 7u);
    EXPECT_STREQ(out, "vvvvvvv");
}

TEST_P(Profile, GarbledFileReadsWithoutHarm) {
    std::string garbage = "\x01\x02[A\x00]\n";
    // The explicit length of 4 keeps the two zero bytes, where a conversion from a plain literal
    // would stop at the first.
    garbage += std::string("\xff\xfe\x00\x00", 4) + "no equals here\n[A]\n";
    garbage += std::string(100000, 'x') + "\n";
    // "k=found" still belongs to the [A] opened before the very long line, so that line must
    // neither end the section nor hide what follows it. The second [A] repeats the name and loses.
    garbage += "k=found\n[A]\nk=second\n=novalue\n[]\n]\n[\n";
    for (int i = 0; i < 256; ++i) garbage += static_cast<char>(i);
    Write("p.ini", garbage);
    EXPECT_EQ(Get("A", "k"), "found");
    // Empty names match nothing here: the file has a [] header and a line starting with '=', but
    // that line stands under [A].
    EXPECT_EQ(Get("", ""), "dflt");
    EXPECT_EQ(Get("B", "k"), "dflt");
}

TEST_P(Profile, WriteCreatesFileSectionAndKey) {
    ASSERT_EQ(ProfileWriteString("GENERAL", "Rate", "48000", Path("p.ini").c_str()), 1);
    EXPECT_EQ(Get("GENERAL", "Rate"), "48000");
    ASSERT_EQ(ProfileWriteString("GENERAL", "Device", "2", Path("p.ini").c_str()), 1);
    ASSERT_EQ(ProfileWriteString("OTHER", "x", "y", Path("p.ini").c_str()), 1);
    // A new key goes to the end of its section and a new section to the end of the file, so the
    // order of the writes is the order of the lines.
    EXPECT_EQ(Read("p.ini"), "[GENERAL]\nRate=48000\nDevice=2\n[OTHER]\nx=y\n");
}

TEST_P(Profile, WriteKeepsEveryOtherLineAsItWas) {
    Write("p.ini",
          "; settings of the program\r\n"
          "[GENERAL]\r\n"
          "  Rate = 44100 ; old\r\n"
          "stray line\r\n"
          "Other=1\r\n"
          "\r\n"
          "[LAST]\r\n"
          "z=9\r\n");
    // The whole line is replaced, so its indentation, the blanks around '=' and the "; old" tail
    // go with the old value. The \r\n ending stays.
    ASSERT_EQ(ProfileWriteString("general", "RATE", "48000", Path("p.ini").c_str()), 1);
    // The new key goes after the last line of the section that is not blank, which keeps the empty
    // line as the gap before [LAST].
    ASSERT_EQ(ProfileWriteString("GENERAL", "New", "v", Path("p.ini").c_str()), 1);
    EXPECT_EQ(Read("p.ini"),
              "; settings of the program\r\n"
              "[GENERAL]\r\n"
              "RATE=48000\r\n"
              "stray line\r\n"
              "Other=1\r\n"
              "New=v\r\n"
              "\r\n"
              "[LAST]\r\n"
              "z=9\r\n");
}

// Each line break in the value becomes a blank. Written as it is, the value would open a section
// [B] with a key x, and the next read would take both for real.
TEST_P(Profile, WrittenValuesStayOnOneLine) {
    ASSERT_EQ(ProfileWriteString("A", "k", "1\n[B]\nx=2", Path("p.ini").c_str()), 1);
    EXPECT_EQ(Get("B", "x"), "dflt");
    EXPECT_EQ(Get("A", "k"), "1 [B] x=2");
}

TEST_P(Profile, WriteLeavesNoTemporaryFileAndFailsCleanlyWhereItCannotWrite) {
    ASSERT_EQ(ProfileWriteString("A", "k", "v", Path("p.ini").c_str()), 1);
    // Names starting with a dot are not counted, which leaves out "." and "..". Only p.ini itself
    // should remain.
    int entries = 0;
    DIR* d = opendir(dir_.c_str());
    while (dirent* e = readdir(d)) entries += e->d_name[0] != '.';
    closedir(d);
    EXPECT_EQ(entries, 1);
    // The writer does not create a missing directory; it returns 0.
    EXPECT_EQ(ProfileWriteString("A", "k", "v", Path("missing/p.ini").c_str()), 0);
}

class ProfileScope : public ScratchDirectory {};

TEST_F(ProfileScope, ReadsTheFileOnceAndFollowsItsOwnWrites) {
    const std::string path = Path("s.set");
    Write("s.set", "[CONTROLS]\nA=1\n[SWITCHES]\nEQ=TRUE\n");
    char out[32];
    {
        const ProfileReadScope scope(path.c_str());
        // Changed behind the scope's back: the lookups still see the text read at its start.
        Write("s.set", "[CONTROLS]\nA=2\n");
        ProfileGetString("controls", "a", "", out, sizeof out, path.c_str());
        EXPECT_STREQ(out, "1");
        {
            const ProfileReadScope nested(path.c_str());  // shares the outer one
            EXPECT_FALSE(nested.owner);
            ProfileGetString("SWITCHES", "EQ", "", out, sizeof out, path.c_str());
            EXPECT_STREQ(out, "TRUE");
        }
        // A write through the profile writer is seen at once.
        ASSERT_EQ(ProfileWriteString("CONTROLS", "B", "7", path.c_str()), 1);
        ProfileGetString("CONTROLS", "B", "", out, sizeof out, path.c_str());
        EXPECT_STREQ(out, "7");
        // A is now 2: the writer put B into the file as it stood on disk, not into the text the
        // scope had read, and the scope then took over the result.
        ProfileGetString("CONTROLS", "A", "", out, sizeof out, path.c_str());
        EXPECT_STREQ(out, "2");
        // Another path is read as usual.
        Write("other.ini", "[X]\nk=v\n");
        ProfileGetString("X", "k", "", out, sizeof out, Path("other.ini").c_str());
        EXPECT_STREQ(out, "v");
    }
    // With the scope closed, nothing of its text may linger, so the lookup has to find this third
    // value.
    Write("s.set", "[CONTROLS]\nA=3\n");
    ProfileGetString("CONTROLS", "A", "", out, sizeof out, path.c_str());
    EXPECT_STREQ(out, "3");
}

TEST_F(ProfileScope, AScopeOverGivenTextNeverReadsTheFile) {
    const std::string path = Path("t.set");
    Write("t.set", "[CONTROLS]\nA=file\n");
    char out[32];
    {
        // The second argument stands in for the file's content, so the differing values "copy" and
        // "file" show which source answered.
        const ProfileReadScope scope(path.c_str(), "[CONTROLS]\nA=copy\n");
        const ProfileReadScope nested(path.c_str());  // a loader's own scope shares the copy
        EXPECT_FALSE(nested.owner);
        ProfileGetString("CONTROLS", "A", "", out, sizeof out, path.c_str());
        EXPECT_STREQ(out, "copy");
    }
    ProfileGetString("CONTROLS", "A", "", out, sizeof out, path.c_str());
    EXPECT_STREQ(out, "file");
}

TEST_F(ProfileScope, FindsEveryKeyOfAManyKeyFile) {
    // Enough keys for the index to have many colliding probes; names differ in case only
    // from the lookups.
    std::string text;
    for (int section = 0; section < 3; ++section) {
        text += "[Section " + std::to_string(section) + "]\r\n";
        // Each value encodes its place, for example 20007 for Key7 of section 2, so a hit on the
        // wrong section or key shows up as a wrong number.
        for (int k = 0; k < 3000; ++k) text += "Key" + std::to_string(k) + "=" + std::to_string(section * 10000 + k) + "\r\n";
    }
    // A late repeat of section 1. The loop below starts at key 0, so it proves that Key0 there
    // still gives 10000 and not "repeated".
    text += "[section 1]\r\nKey0=repeated\r\n";
    Write("many.ini", text);
    const std::string path = Path("many.ini");
    const ProfileReadScope scope(path.c_str());
    char out[32];
    for (int section = 0; section < 3; ++section) {
        const std::string name = "SECTION " + std::to_string(section);
        for (int k = 0; k < 3000; k += 7) {
            ProfileGetString(name.c_str(), ("kEY" + std::to_string(k)).c_str(), "", out, sizeof out, path.c_str());
            ASSERT_EQ(std::string(out), std::to_string(section * 10000 + k)) << name << " key " << k;
        }
        // One past the last key, 2999. A failed search has to end and give the default even in a
        // crowded index.
        ProfileGetString(name.c_str(), "Key3000", "none", out, sizeof out, path.c_str());
        EXPECT_STREQ(out, "none");
    }
}

TEST_F(ProfileScope, AFileTooLargeToReadIsNotWrittenOver) {
    // Over the 16 MiB limit: it reads as empty, and a write would lose everything in it.
    const std::string big = "[A]\nk=1\n" + std::string(16u << 20, ';') + "\n";
    Write("big.ini", big);
    char out[8];
    ProfileGetString("A", "k", "none", out, sizeof out, Path("big.ini").c_str());
    EXPECT_STREQ(out, "none");
    EXPECT_EQ(ProfileWriteString("A", "k", "2", Path("big.ini").c_str()), 0);
    EXPECT_EQ(Read("big.ini").size(), big.size());
}

TEST_F(ProfileScope, AWriteScopeWritesTheFileOnceWithEveryKey) {
    const std::string path = Path("w.set");
    Write("w.set", "; kept\r\n[CONTROLS]\r\nA=1\r\n");
    {
        // Until the commit, the writes to this path change only the text held by the scope.
        ProfileWriteScope scope(path.c_str());
        ASSERT_TRUE(scope.owner);
        for (int k = 0; k < 50; ++k)
            ASSERT_EQ(ProfileWriteString("CONTROLS", ("K" + std::to_string(k)).c_str(), std::to_string(k).c_str(),
                                         path.c_str()),
                      1);
        ASSERT_EQ(ProfileWriteString("controls", "a", "2", path.c_str()), 1);
        // Nothing reaches the file before the commit; a nested scope gathers into this one.
        EXPECT_EQ(Read("w.set"), "; kept\r\n[CONTROLS]\r\nA=1\r\n");
        {
            ProfileWriteScope nested(path.c_str());
            EXPECT_FALSE(nested.owner);
            ProfileWriteString("SWITCHES", "EQ", "TRUE", path.c_str());
        }
        EXPECT_EQ(Read("w.set"), "; kept\r\n[CONTROLS]\r\nA=1\r\n");
        // A read scope sees the writes gathered so far.
        {
            const ProfileReadScope read(path.c_str());
            char out[8];
            ProfileGetString("CONTROLS", "K7", "", out, sizeof out, path.c_str());
            EXPECT_STREQ(out, "7");
        }
        // The commit is called while the scope is still open, because its result is the only place
        // where a failure to write the file shows up.
        EXPECT_EQ(scope.Commit(), 1);
    }
    // The changed key keeps its old place, the new ones follow in the order they were written, and
    // added lines take the \r\n of the existing file.
    std::string expected = "; kept\r\n[CONTROLS]\r\na=2\r\n";  // the line takes the writer's spelling
    for (int k = 0; k < 50; ++k) expected += "K" + std::to_string(k) + "=" + std::to_string(k) + "\r\n";
    expected += "[SWITCHES]\r\nEQ=TRUE\r\n";
    EXPECT_EQ(Read("w.set"), expected);
}

TEST_F(ProfileScope, AWriteScopeThatCannotWriteLeavesTheFileAsItWas) {
    // Too large to be read whole: refused from the start, nothing written.
    const std::string big = "[A]\nk=1\n" + std::string(16u << 20, ';') + "\n";
    Write("big.ini", big);
    {
        ProfileWriteScope scope(Path("big.ini").c_str());
        // The write itself already returns 0, since the old content could not be loaded to be
        // merged with.
        EXPECT_EQ(ProfileWriteString("A", "k", "2", Path("big.ini").c_str()), 0);
        EXPECT_EQ(scope.Commit(), 0);
    }
    EXPECT_EQ(Read("big.ini").size(), big.size());
    // A directory that does not exist: the writes gather, the commit fails and says so.
    ProfileWriteScope nowhere(Path("missing/p.ini").c_str());
    // A gathered write returns 1 even though the directory is missing. Callers must check the
    // commit as well as the single writes.
    EXPECT_EQ(ProfileWriteString("A", "k", "v", Path("missing/p.ini").c_str()), 1);
    EXPECT_EQ(nowhere.Commit(), 0);
}

TEST_F(ProfileScope, AFifoInPlaceOfTheFileIsRefusedWithoutWaiting) {
    const std::string path = Path("fifo.set");
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    // On a blocking open the reader waits for a writer for ever; the test's own writer ends it.
    auto attempt = std::async(std::launch::async, [&path] {
        char out[8];
        ProfileGetString("A", "k", "none", out, sizeof out, path.c_str());
        std::string problem;
        const int readable = ProfileReadable(path.c_str(), &problem);
        ProfileWriteScope scope(path.c_str());
        ProfileWriteString("A", "k", "2", path.c_str());
        return std::make_tuple(std::string(out), readable, problem, scope.Commit(), std::string(scope.Problem()));
    });
    if (attempt.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Opening the write end lets a reader stuck in open() go on; with no reader waiting, the
        // non-blocking open just fails. Several rounds are needed because the task uses the path
        // several times. Without this the test could not even fail, as the future's destructor
        // waits for the task to end.
        for (int i = 0; i < 4 && attempt.wait_for(std::chrono::milliseconds(500)) != std::future_status::ready; ++i) {
            const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) close(fd);
        }
        FAIL() << "blocked in open() on a FIFO";
    }
    const auto [value, readable, problem, committed, scopeProblem] = attempt.get();
    EXPECT_EQ(value, "none");
    EXPECT_EQ(readable, 0);
    EXPECT_EQ(problem, "it is not a regular file");
    EXPECT_EQ(committed, 0);
    EXPECT_EQ(scopeProblem, "it is not a regular file");
    struct stat st{};
    // lstat looks at the path without opening it, so this check cannot block on the FIFO.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));  // not replaced by a regular file
}

TEST_F(ProfileScope, AFullDiskFailsTheCommitSaysWhyAndKeepsTheOldFile) {
    SmallDisk disk(8);
    SKIP_WITHOUT_SMALL_DISK(disk);
    const std::string path = disk.Path("s.set");
    ASSERT_EQ(ProfileWriteString("A", "k", "1", path.c_str()), 1);
    // The rest of the disk filled: the whole new file does not fit beside the old one.
    {
        // The block closes the filler, and so flushes it, before the scope starts writing. The
        // loop stops at the first write that fails, or after 64 blocks of 4096 bytes.
        std::ofstream filler(disk.Path("filler"), std::ios::binary);
        const std::string block(4096, 'x');
        for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) {}
    }
    ProfileWriteScope scope(path.c_str());
    // The 400 lines come to about 13 KB, more than three blocks of 4096 bytes, so a small
    // remainder of free space is not enough for the new file.
    for (int k = 0; k < 400; ++k)
        ProfileWriteString("A", ("key" + std::to_string(k)).c_str(), "some value to fill a page", path.c_str());
    EXPECT_EQ(scope.Commit(), 0);
    EXPECT_STREQ(scope.Problem(), "it cannot be written: No space left on device");
    std::ifstream in(path);
    std::stringstream old;
    old << in.rdbuf();
    EXPECT_EQ(old.str(), "[A]\nk=1\n");
    std::string problem;
    // The failed commit must leave the old file usable, not only unchanged: it still counts as
    // readable, with no problem text.
    EXPECT_EQ(ProfileReadable(path.c_str(), &problem), 1);
    EXPECT_EQ(problem, "");
}
