#include "platform/core/profile.h"

#include <dirent.h>

#include "test_dir.h"

class Profile : public ScratchDirectory {
protected:
    std::string Get(const char* section, const char* key, const char* fallback = "dflt", size_t n = 260) {
        char out[300];
        ProfileGetString(section, key, fallback, out, n, Path("p.ini").c_str());
        return out;
    }
};

TEST_F(Profile, MissingFileSectionOrKeyGivesTheDefault) {
    EXPECT_EQ(Get("GENERAL", "Rate"), "dflt");
    Write("p.ini", "[GENERAL]\nRate=44100\n");
    EXPECT_EQ(Get("OTHER", "Rate"), "dflt");
    EXPECT_EQ(Get("GENERAL", "Device"), "dflt");
    EXPECT_EQ(Get("GENERAL", "Device", nullptr), "");
}

TEST_F(Profile, NamesCompareWithoutCaseAndValuesLoseBlanksAndQuotes) {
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

TEST_F(Profile, FirstSectionAndFirstKeyOfANameWin) {
    Write("p.ini", "[A]\nk=1\nk=2\n[B]\nk=3\n[a]\nk=4\nonly=5\n");
    EXPECT_EQ(Get("A", "k"), "1");
    EXPECT_EQ(Get("B", "k"), "3");
    EXPECT_EQ(Get("A", "only"), "dflt");
}

TEST_F(Profile, LongValueIsCutToTheBuffer) {
    Write("p.ini", "[A]\nk=" + std::string(1000, 'v') + "\n");
    char out[8];
    EXPECT_EQ(ProfileGetString("A", "k", "", out, sizeof out, Path("p.ini").c_str()), 7u);
    EXPECT_STREQ(out, "vvvvvvv");
}

TEST_F(Profile, GarbledFileReadsWithoutHarm) {
    std::string garbage = "\x01\x02[A\x00]\n";
    garbage += std::string("\xff\xfe\x00\x00", 4) + "no equals here\n[A]\n";
    garbage += std::string(100000, 'x') + "\n";
    garbage += "k=found\n[A]\nk=second\n=novalue\n[]\n]\n[\n";
    for (int i = 0; i < 256; ++i) garbage += static_cast<char>(i);
    Write("p.ini", garbage);
    EXPECT_EQ(Get("A", "k"), "found");
    EXPECT_EQ(Get("", ""), "dflt");
    EXPECT_EQ(Get("B", "k"), "dflt");
}

TEST_F(Profile, WriteCreatesFileSectionAndKey) {
    ASSERT_EQ(ProfileWriteString("GENERAL", "Rate", "48000", Path("p.ini").c_str()), 1);
    EXPECT_EQ(Get("GENERAL", "Rate"), "48000");
    ASSERT_EQ(ProfileWriteString("GENERAL", "Device", "2", Path("p.ini").c_str()), 1);
    ASSERT_EQ(ProfileWriteString("OTHER", "x", "y", Path("p.ini").c_str()), 1);
    EXPECT_EQ(Read("p.ini"), "[GENERAL]\nRate=48000\nDevice=2\n[OTHER]\nx=y\n");
}

TEST_F(Profile, WriteKeepsEveryOtherLineAsItWas) {
    Write("p.ini",
          "; settings of the program\r\n"
          "[GENERAL]\r\n"
          "  Rate = 44100 ; old\r\n"
          "stray line\r\n"
          "Other=1\r\n"
          "\r\n"
          "[LAST]\r\n"
          "z=9\r\n");
    ASSERT_EQ(ProfileWriteString("general", "RATE", "48000", Path("p.ini").c_str()), 1);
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

TEST_F(Profile, WrittenValuesStayOnOneLine) {
    ASSERT_EQ(ProfileWriteString("A", "k", "1\n[B]\nx=2", Path("p.ini").c_str()), 1);
    EXPECT_EQ(Get("B", "x"), "dflt");
    EXPECT_EQ(Get("A", "k"), "1 [B] x=2");
}

TEST_F(Profile, WriteLeavesNoTemporaryFileAndFailsCleanlyWhereItCannotWrite) {
    ASSERT_EQ(ProfileWriteString("A", "k", "v", Path("p.ini").c_str()), 1);
    int entries = 0;
    DIR* d = opendir(dir_.c_str());
    while (dirent* e = readdir(d)) entries += e->d_name[0] != '.';
    closedir(d);
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(ProfileWriteString("A", "k", "v", Path("missing/p.ini").c_str()), 0);
}
