/*
 * Pins down the edge cases of the small text, number and path helpers, mostly as tables of input
 * and expected result. The common rule is that a size bound counts the terminating zero: output
 * that does not fit is cut and still terminated. The existence checks rely on paths under /proc,
 * so they need Linux.
 */
#include "platform/core/text.h"

#include <gtest/gtest.h>
#include <climits>
#include <cstdlib>
#include <unistd.h>

#include <string>

// Only the last run of digits counts, so "a1b2" gives 2. A minus counts only directly before that
// run: "5-3" gives -3, but "- 3" gives 3. Large values wrap at 32 bits, so 4294967297 becomes 1.
TEST(TextToInt, TakesTheLastRunOfDigitsWithADirectMinus) {
    struct Case { const char* text; int32_t value; } cases[] = {
        {"44100", 44100}, {"-12", -12}, {"a1b2", 2}, {"", 0}, {"abc", 0}, {"rate 22050", 22050},
        {"5-3", -3}, {"- 3", 3}, {"x-0", 0}, {"4294967297", 1}, {"-2147483648", INT32_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(TextToInt(c.text), c.value) << c.text;
}

// A result of 0 is ambiguous: it stands for "0", for text with any other character in it, for
// empty text, and for 4294967296, which wraps to 0.
TEST(DigitsToUInt, AcceptsOnlyDigitsAndWraps) {
    EXPECT_EQ(DigitsToUInt("0"), 0u);
    EXPECT_EQ(DigitsToUInt("4294967295"), 4294967295u);
    EXPECT_EQ(DigitsToUInt("4294967296"), 0u);
    EXPECT_EQ(DigitsToUInt("4294967297"), 1u);
    EXPECT_EQ(DigitsToUInt(""), 0u);
    EXPECT_EQ(DigitsToUInt("12a"), 0u);
    EXPECT_EQ(DigitsToUInt("-1"), 0u);
    EXPECT_EQ(DigitsToUInt(" 1"), 0u);
}

TEST(IntToText, WritesSignedAndUnsignedDecimalWithinTheBound) {
    char out[16];
    // Spelled as a subtraction because 2147483648 does not fit an int, so the minimum cannot be
    // written as one literal.
    IntToText(out, -2147483647 - 1, sizeof out);
    EXPECT_STREQ(out, "-2147483648");
    IntToText(out, 0, sizeof out);
    EXPECT_STREQ(out, "0");
    IntToText(out, 1200, 3);
    EXPECT_STREQ(out, "12");
    UIntToText(out, 4294967295u);
    EXPECT_STREQ(out, "4294967295");
    char guard[4] = {'x', 'x', 'x', 'x'};
    // A bound of 1 has room for the terminator alone; the next byte must stay untouched.
    IntToText(guard, 123456, 1);
    EXPECT_EQ(guard[0], '\0');
    EXPECT_EQ(guard[1], 'x');
}

TEST(TextCopyCut, CopiesWithinTheBoundAndTakesNullAsEmpty) {
    char out[5] = "????";
    TextCopyCut(out, "abcdefg", sizeof out);
    EXPECT_STREQ(out, "abcd");
    TextCopyCut(out, nullptr, sizeof out);
    EXPECT_STREQ(out, "");
    TextCopyCut(out, "xyz", 0);  // nothing written
    EXPECT_STREQ(out, "");
}

TEST(TrimSpaces, CutsTrailingInPlaceAndSkipsLeading) {
    char text[] = "  take 1   ";
    char* trimmed = TrimSpaces(text);
    EXPECT_STREQ(trimmed, "take 1");
    // The returned pointer lies inside the caller's array, which therefore must be writable and
    // outlive it. The array itself loses its trailing blanks but keeps the leading ones.
    EXPECT_STREQ(text, "  take 1");
    char tabs[] = "\tx\t";
    EXPECT_STREQ(TrimSpaces(tabs), "\tx\t");  // only spaces count
}

// Only one leading separator is dropped, so "//a.wav" keeps its second. With an empty directory
// the name passes unchanged, its leading separator included.
TEST(PathJoin, AddsOneSeparatorAndDropsOneLeadingSeparatorOfTheName) {
    struct Case { const char* dir; const char* name; const char* joined; } cases[] = {
        {"/home/u", "a.wav", "/home/u/a.wav"}, {"/home/u/", "a.wav", "/home/u/a.wav"},
        {"/home/u", "/a.wav", "/home/u/a.wav"}, {"/home/u", "//a.wav", "/home/u//a.wav"},
        {"", "a.wav", "a.wav"}, {"", "/media/usb/", "/media/usb/"}, {"/", "home", "/home"},
    };
    char out[MAX_PATH_CHARS];
    for (const Case& c : cases) {
        PathJoin(out, c.dir, c.name, sizeof out);
        EXPECT_STREQ(out, c.joined) << c.dir << " + " << c.name;
    }
}

TEST(PathJoin, ForDisplayMakesARelativeDirectoryAbsolute) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The expected text is built from the resolved form of the working directory, so the
    // comparison holds if links are involved.
    char real[4096];
    ASSERT_NE(realpath(cwd, real), nullptr);
    const std::string here = real;
    struct Case { const char* dir; const char* name; std::string shown; } cases[] = {
        {".", "a.wav", here + "/a.wav"},
        {"", "a.wav", here + "/a.wav"},
        {"/no/such/dir", "a.wav", "/no/such/dir/a.wav"},  // absolute: as it stands
        {"no-such-subdir", "a.wav", "no-such-subdir/a.wav"},  // unresolvable: as it stands
    };
    char out[MAX_PATH_CHARS];
    for (const Case& c : cases) {
        PathJoinForDisplay(out, c.dir, c.name, sizeof out);
        EXPECT_EQ(std::string(out), c.shown) << c.dir;
    }
}

TEST(PathJoin, NeverOverflowsItsBound) {
    std::string longDir(400, 'd');
    std::string longName(400, 'n');
    // The 8 extra bytes, filled with '#', reveal a write past the bound passed in. The full join
    // would take 801 characters.
    char out[MAX_PATH_CHARS + 8];
    std::fill(out, out + sizeof out, '#');
    PathJoin(out, longDir.c_str(), longName.c_str(), MAX_PATH_CHARS);
    EXPECT_EQ(std::string(out).size(), MAX_PATH_CHARS - 1);
    EXPECT_EQ(out[MAX_PATH_CHARS], '#');
    char small[8];
    PathJoin(small, "/ab", "cdefgh", sizeof small);
    EXPECT_STREQ(small, "/ab/cde");
    // Joining gives "/ab/cde/z", which is cut back to the same 7 characters. An implementation
    // that cleared the output before reading the directory would fail here.
    PathJoin(small, small, "z", sizeof small);  // the output may be an input
    EXPECT_STREQ(small, "/ab/cde");
}

// Trailing blanks go before the extension is replaced. A dot at the very start does not begin an
// extension, so ".hidden" becomes ".hidden.wav".
TEST(ForceExtension, CutsAtTheLastDotAndAppendsTheExtension) {
    struct Case { const char* name; const char* ext; const char* result; } cases[] = {
        {"take1.mp3", "wav", "take1.wav"}, {"take1", "wav", "take1.wav"}, {"a.b.c", "set", "a.b.set"},
        {"take1.mp3   ", "wav", "take1.wav"}, {".hidden", "wav", ".hidden.wav"}, {"x.", "wav", "x.wav"},
        {"", "wav", ".wav"},
    };
    for (const Case& c : cases) {
        char name[MAX_PATH_CHARS];
        std::snprintf(name, sizeof name, "%s", c.name);
        ForceExtension(name, c.ext, sizeof name);
        EXPECT_STREQ(name, c.result) << c.name;
    }
    // Six letters, the dot and the terminator fill all 8 bytes, leaving no room for any of "wav".
    char bounded[8] = "abcdef";
    ForceExtension(bounded, "wav", sizeof bounded);
    EXPECT_STREQ(bounded, "abcdef.");
}

TEST(PathUp, WalksUpToTheDriveList) {
    char path[MAX_PATH_CHARS] = "/home/user/music/";
    // A trailing separator does not count as a level, so the first step already removes "music".
    // The empty path is the top, and going up from it stays there.
    const char* steps[] = {"/home/user", "/home", "", ""};
    for (const char* expected : steps) {
        PathUp(path);
        EXPECT_STREQ(path, expected);
    }
    char blanks[] = "/media/usb/  ";
    PathUp(blanks);
    EXPECT_STREQ(blanks, "/media");
    char root[] = "/";
    PathUp(root);
    EXPECT_STREQ(root, "");
}

// The two checks exclude each other: "/" exists but is no file, and the status entry exists but is
// no directory.
TEST(Existence, TellsDirectoriesFromFiles) {
    EXPECT_EQ(DirectoryExists("/"), 1);
    EXPECT_EQ(DirectoryExists(""), 0);
    EXPECT_EQ(DirectoryExists("/proc/self/status"), 0);
    EXPECT_EQ(DirectoryExists("/no/such/dir"), 0);
    EXPECT_EQ(FileExists("/proc/self/status"), 1);
    EXPECT_EQ(FileExists("/"), 0);
    EXPECT_EQ(FileExists("/no/such/file"), 0);
}
