// Pictures of the dialogs as laid out from their templates, and of a message box, for a
// person to look at: written into the build tree's screenshots folder.
#include <sys/stat.h>

#include <string>

#include "controls_fixture.h"
#include "resources/dialog_templates.h"

namespace {

// Saves pictures of dialogs built from the resource templates and of a message box, and counts
// pixels to make sure that texts and selections were really drawn. A test creates its dialog,
// fills the controls with sample data, calls Save and then looks at single controls through Dark
// and Of. The helpers rely on the ids the templates share: 1001 and 1004 for the texts, 1002 and
// 1005 for the lists. The message box runs its own loop, so its picture is taken from a queued
// step.
class Screenshots : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        main_ = MakeMain();
    }
    static std::string PathOf(const std::string& name) { return std::string(VORA_SCREENSHOT_DIR) + "/" + name; }
    static void Save(WindowHandle w, const std::string& name) {
        // Pending paints have to be done before the picture is taken, or the controls would be
        // saved without their latest contents.
        UiPumpPending();
        std::string path = PathOf(name);
        ASSERT_EQ(UiSavePng(w, path.c_str()), 1) << path;
        struct stat st{};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // The file must exist and be more than a bare header; a return value of 1 alone would not
        // show that.
        EXPECT_GT(st.st_size, 1000);
    }
    static void FillSelector(WindowHandle d, const char* path, const char* file, const char* ext) {
        DialogSetItemText(d, 1001, path);
        DialogSetItemText(d, 1004, file);
        for (const char* n : {"archive", "beds", "interviews", "jingles", "music", "a much longer directory name "
                                                                                   "that needs scrolling"})
            ListBoxAddString(DialogGetItem(d, 1002), n);
        // The longest name has 49 characters, at 8 pixels each 392. Adding strings directly
        // bypasses FillDirectoryList, so the extent is set by hand.
        ListBoxSetHorizontalExtent(DialogGetItem(d, 1002), 8 * 49);
        for (int i = 1; i <= 30; ++i)
            ListBoxAddString(DialogGetItem(d, 1005), ("take" + std::to_string(i) + "." + ext).c_str());
        // Indices count from 0: in the order added, entry 2 is take3.
        ListBoxSetSelection(DialogGetItem(d, 1005), 2);
    }
    // Pixels of the window's client area that are dark (text) or of one colour.
    static int Dark(WindowHandle w) {
        Rect r;
        WindowGetClientRect(w, &r);
        // Counts pixels whose lowest and highest colour bytes are both below 96. The selection
        // colour Rgb(0, 0, 128) has 128 in one of them, so a selected row's background does not
        // pass for text.
        int n = 0;
        for (int y = 0; y < r.bottom; ++y)
            for (int x = 0; x < r.right; ++x) n += (UiReadPixel(w, x, y) & 0xFF) < 96 && (UiReadPixel(w, x, y) >> 16) < 96;
        return n;
    }
    static int Of(WindowHandle w, Color c) {
        Rect r;
        WindowGetClientRect(w, &r);
        // Compares exactly, so blended pixels at the edges of letters are not counted.
        int n = 0;
        for (int y = 0; y < r.bottom; ++y)
            for (int x = 0; x < r.right; ++x) n += UiReadPixel(w, x, y) == c;
        return n;
    }
    // What a selector must show: the path and name in their boxes, the lists filled, the
    // chosen file's row in the selection colour.
    static void ExpectSelectorShown(WindowHandle d) {
        // The limits are low minimums: they leave room for the shape of the font but fail on a
        // control that stayed blank.
        EXPECT_GT(Dark(DialogGetItem(d, 1001)), 20);
        EXPECT_GT(Dark(DialogGetItem(d, 1004)), 20);
        EXPECT_GT(Dark(DialogGetItem(d, 1002)), 100);
        EXPECT_GT(Of(DialogGetItem(d, 1005), Rgb(0, 0, 128)), 200);
    }
    WindowHandle main_ = nullptr;
};

TEST_F(Screenshots, WaveFileSelectorFromTemplate101) {
    // A modeless dialog returns at once, so the test itself can fill it and take the picture.
    WindowHandle d = DialogCreateModeless(ResourceDialog(RESOURCE_DIALOG_WAVE_FILE), main_, LoggingDialogProc, 0);
    ASSERT_NE(d, nullptr);
    WindowSetText(d, "Input File Selection");
    FillSelector(d, "/home/studio/audio/sessions/2026-12-22 morning show", "take3.wav", "wav");
    Save(d, "dialog_101_wave_file.png");
    ExpectSelectorShown(d);
}

TEST_F(Screenshots, SettingsFileSelectorFromTemplate109) {
    WindowHandle d = DialogCreateModeless(ResourceDialog(RESOURCE_DIALOG_SETTINGS_FILE), main_, LoggingDialogProc, 0);
    ASSERT_NE(d, nullptr);
    WindowSetText(d, "Settings File < /home/studio/settings/evening.set >");
    FillSelector(d, "/home/studio/settings", "evening.set", "set");
    WindowShow(d, SHOW_RESTORE);
    Save(d, "dialog_109_settings_file.png");
    ExpectSelectorShown(d);
}

TEST_F(Screenshots, DeviceSelectionFromTemplate110) {
    WindowHandle d = DialogCreateModeless(ResourceDialog(RESOURCE_DIALOG_DEVICES), main_, LoggingDialogProc, 0);
    ASSERT_NE(d, nullptr);
    for (const char* n : {"Default Capture Device", "USB Audio CODEC", "Virtual Test Signal"})
        ListBoxAddString(DialogGetItem(d, 1002), n);
    for (const char* n : {"Default Output Device", "Built-in Audio Analog Stereo", "Virtual Null Output"})
        ListBoxAddString(DialogGetItem(d, 1005), n);
    // Entry 2 is "Virtual Test Signal" and entry 0 below is "Default Output Device", the same
    // names as in the two text controls.
    ListBoxSetSelection(DialogGetItem(d, 1002), 2);
    ListBoxSetSelection(DialogGetItem(d, 1005), 0);
    DialogSetItemText(d, 1001, "Virtual Test Signal");
    DialogSetItemText(d, 1004, "Default Output Device");
    ButtonSetCheck(DialogGetItem(d, 1010), 1);
    Save(d, "dialog_110_devices.png");
    EXPECT_GT(Dark(DialogGetItem(d, 1001)), 20);
    EXPECT_GT(Of(DialogGetItem(d, 1002), Rgb(0, 0, 128)), 200);  // entry 2 selected
    EXPECT_GT(Of(DialogGetItem(d, 1005), Rgb(0, 0, 128)), 200);
    // The default button wears its black frame.
    WindowHandle close = DialogGetItem(d, 103);
    // Column 0, five rows down, lies on the left side of the frame and clear of the corner.
    EXPECT_EQ(UiReadPixel(close, 0, 5), Rgb(0, 0, 0));
}

TEST_F(Screenshots, FilterDialogFromTemplate113) {
    WindowHandle d = DialogCreateModeless(ResourceDialog(RESOURCE_DIALOG_WAVE_FILTER), main_, LoggingDialogProc, 0);
    ASSERT_NE(d, nullptr);
    DialogSetItemText(d, 1001, "wav");
    Save(d, "dialog_113_filter.png");
    // The limit is 10 here, as the box holds just the three letters of "wav".
    EXPECT_GT(Dark(DialogGetItem(d, 1001)), 10);
}

TEST_F(Screenshots, MessageBoxWithTwoLines) {
    // MessageBoxShow does not return until the box is answered, so saving, measuring and answering
    // are queued beforehand.
    Then([&](WindowHandle box) {
        Save(box, "message_box_yes_no.png");
        // Two lines of text: dark rows in two bands with a gap between them.
        Rect r;
        WindowGetClientRect(box, &r);
        int bands = 0;
        bool inBand = false;
        // The scan ends 20 rows below the middle, which keeps it on the text and off the bottom
        // rows of the box.
        for (int y = 0; y < r.bottom / 2 + 20; ++y) {
            bool dark = false;
            for (int x = 0; x < r.right && !dark; ++x) dark = (UiReadPixel(box, x, y) & 0xFF) < 96;
            // A band starts at a dark row that follows a light one: dark, dark, light, dark counts
            // as 2. Letters with gaps of their own may add bands, hence at least 2.
            bands += dark && !inBand;
            inBand = dark;
        }
        EXPECT_GE(bands, 2);
        // Return presses the default button, which the expected answer shows to be Yes.
        Key(KEY_RETURN, 0, false);
    });
    EXPECT_EQ(MessageBoxShow(main_, "File Does Not Exist.\r\nDo You Want To Create It?", "Wave File Module",
                             MB_YES_NO),
              MB_ANSWER_YES);
    EXPECT_EQ(unscripted_, 0);
}

}  // namespace
