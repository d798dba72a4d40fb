// The presets' lookup and [Delivery] section.
#include "files/preset.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Writes the text to a new file and returns its path. mkstemp fills in the six X's inside the
// array itself, so pattern has to be a writable array, and the returned string is the name that
// was really made. Removing the file is left to the caller.
std::string WriteTemp(const std::string& text) {
    char pattern[] = "/tmp/vora-preset-XXXXXX";
    const int fd = mkstemp(pattern);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    return pattern;
}

TEST(Preset, DeliveryIsReadAndCheckedAndCommandLineValuesWin) {
    const struct {
        const char* text;
        // The has, exact and number columns are compared only in rows with ok true, and a number
        // only when its has flag is set. The zeros in the other rows are fillers.
        bool ok, hasTarget, hasCeiling, exact;
        double target, ceiling;
    } cases[] = {
        {"[CONTROLS]\nOutput Level Control=-8\n[Delivery]\nTarget=-16\nCeiling=-1\nExact=TRUE\n", true, true, true, true, -16, -1},
        {"[Delivery]\nTarget=-8.5\nCeiling=-2\nExact=FALSE\n", true, true, true, false, -8.5, -2},
        {"[delivery]\nceiling = -1.5\nExact=TRUE\n", true, false, true, false, 0, -1.5},  // no target: nothing exact
        {"[CONTROLS]\nOutput Level Control=-8\n", true, false, false, false, 0, 0},
        {"[Delivery]\nTarget=-16 LUFS\n", false, false, false, false, 0, 0},
        {"[Delivery]\nTarget=-80\n", false, false, false, false, 0, 0},
        {"[Delivery]\nCeiling=3\n", false, false, false, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = WriteTemp(c.text);
        PresetDelivery d;
        std::string message;
        EXPECT_EQ(PresetReadDelivery(path.c_str(), &d, &message), c.ok);
        if (c.ok) {
            EXPECT_EQ(d.hasTarget, c.hasTarget);
            EXPECT_EQ(d.hasCeiling, c.hasCeiling);
            EXPECT_EQ(d.exact, c.exact);
            if (c.hasTarget) {
                EXPECT_EQ(d.targetLufs, c.target);
            }
            if (c.hasCeiling) {
                EXPECT_EQ(d.ceilingDbtp, c.ceiling);
            }
        } else {
            // A refusal has to name the section, so that the user knows where in the file to look.
            EXPECT_NE(message.find("[Delivery]"), std::string::npos) << message;
        }
        unlink(path.c_str());
    }
}

TEST(Preset, NamesAreNamesAndTheShippedOnesAreFound) {
    std::string path, message;
    for (const char* bad : {"", "../presets/podcast", "podcast.set", "/etc/passwd", "a b"}) {
        EXPECT_FALSE(PresetFind(bad, &path, &message)) << bad;
    }
    // The last name tried, "a b", does not contain "podcast", so the match cannot come from the
    // refused name being repeated.
    EXPECT_NE(message.find("podcast"), std::string::npos) << message;  // the names there are
    for (const char* name : {"fm-dense", "broadcast-r128", "podcast", "streaming"}) {
        ASSERT_TRUE(PresetFind(name, &path, &message)) << name << ": " << message;
        PresetRun run;
        // Both fields are set before PresetApply, which must leave the -2 alone whatever ceiling
        // the preset itself holds.
        run.ceiling = true;  // given on the command line
        run.ceilingDbtp = -2;
        std::string storage;
        ASSERT_TRUE(PresetApply(name, true, &storage, &run, &message)) << message;
        EXPECT_EQ(run.ceilingDbtp, -2);
        // Compared before the second PresetApply, which is given the same storage again.
        EXPECT_EQ(std::string(run.settings), storage);
        PresetRun live;
        ASSERT_TRUE(PresetApply(name, false, &storage, &live, &message)) << message;
        // The false passed as second argument makes the difference: the target stays off while the
        // ceiling is still taken from the preset.
        EXPECT_FALSE(live.target);  // live: no measured pass
        EXPECT_TRUE(live.ceiling);
    }
}

// The window's first start: every preset copied in whole, a file of the user's under a
// preset's name kept, nothing written where nothing can be.
TEST(Preset, CopiesIntoAFolderKeepTheUsersFiles) {
    char folder[] = "/tmp/vora-presets-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string mine = std::string(folder) + "/podcast.set";
    FILE* f = std::fopen(mine.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("[CONTROLS]\nOutput Level Control=-3\n", f);
    std::fclose(f);
    std::string message;
    const int names = static_cast<int>(PresetNames().size());
    // podcast.set is already there and is not counted, so with four presets the result would be 3.
    EXPECT_EQ(PresetCopyInto(folder, &message), names - 1) << message;
    EXPECT_EQ(message, "");
    // podcast is left out because its file in the folder is the user's and differs from the
    // shipped one.
    for (const char* name : {"fm-dense", "broadcast-r128", "streaming"}) {
        std::string shipped, unused;
        ASSERT_TRUE(PresetFind(name, &shipped, &unused));
        const std::string copy = std::string(folder) + "/" + name + ".set";
        // cmp -s prints nothing and exits with 0 only when both files hold the same bytes.
        EXPECT_EQ(std::system(("cmp -s '" + shipped + "' '" + copy + "'").c_str()), 0) << copy;
        unlink(copy.c_str());
    }
    PresetDelivery d;
    ASSERT_TRUE(PresetReadDelivery(mine.c_str(), &d, &message));
    EXPECT_FALSE(d.hasTarget);  // still the user's file
    // The folder itself is not created: a missing one gives 0 copies and the system's error text.
    EXPECT_EQ(PresetCopyInto((std::string(folder) + "/missing").c_str(), &message), 0);
    EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
    unlink(mine.c_str());
    // Also clears copies of presets that the loop above does not name.
    EXPECT_EQ(std::system(("rm -rf '" + std::string(folder) + "'").c_str()), 0);
}

}  // namespace
