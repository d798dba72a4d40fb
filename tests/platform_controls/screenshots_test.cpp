// Pictures of the dialogs as laid out from their templates, and of a message box, for a
// person to look at: written into the build tree's screenshots folder.
#include <sys/stat.h>

#include <string>

#include "controls_fixture.h"
#include "resources/dialog_templates.h"

namespace {

class Screenshots : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        main_ = MakeMain();
    }
    static std::string PathOf(const std::string& name) { return std::string(VORA_SCREENSHOT_DIR) + "/" + name; }
    static void Save(WindowHandle w, const std::string& name) {
        UiPumpPending();
        std::string path = PathOf(name);
        ASSERT_EQ(UiSavePng(w, path.c_str()), 1) << path;
        struct stat st{};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_GT(st.st_size, 1000);
    }
    static void FillSelector(WindowHandle d, const char* path, const char* file, const char* ext) {
        DialogSetItemText(d, 1001, path);
        DialogSetItemText(d, 1004, file);
        for (const char* n : {"archive", "beds", "interviews", "jingles", "music", "a much longer directory name "
                                                                                   "that needs scrolling"})
            ListBoxAddString(DialogGetItem(d, 1002), n);
        ListBoxSetHorizontalExtent(DialogGetItem(d, 1002), 8 * 49);
        for (int i = 1; i <= 30; ++i)
            ListBoxAddString(DialogGetItem(d, 1005), ("take" + std::to_string(i) + "." + ext).c_str());
        ListBoxSetSelection(DialogGetItem(d, 1005), 2);
    }
    WindowHandle main_ = nullptr;
};

TEST_F(Screenshots, WaveFileSelectorFromTemplate101) {
    WindowHandle d = DialogCreateModeless(ResourceDialog(RESOURCE_DIALOG_WAVE_FILE), main_, LoggingDialogProc, 0);
    ASSERT_NE(d, nullptr);
    WindowSetText(d, "Input File Selection");
    FillSelector(d, "/home/studio/audio/sessions/2026-12-22 morning show", "take3.wav", "wav");
    Save(d, "dialog_101_wave_file.png");
}

TEST_F(Screenshots, SettingsFileSelectorFromTemplate109) {
    WindowHandle d = DialogCreateModeless(ResourceDialog(RESOURCE_DIALOG_SETTINGS_FILE), main_, LoggingDialogProc, 0);
    ASSERT_NE(d, nullptr);
    WindowSetText(d, "Settings File < /home/studio/settings/evening.set >");
    FillSelector(d, "/home/studio/settings", "evening.set", "set");
    WindowShow(d, SHOW_RESTORE);
    Save(d, "dialog_109_settings_file.png");
}

TEST_F(Screenshots, DeviceSelectionFromTemplate110) {
    WindowHandle d = DialogCreateModeless(ResourceDialog(RESOURCE_DIALOG_DEVICES), main_, LoggingDialogProc, 0);
    ASSERT_NE(d, nullptr);
    for (const char* n : {"Default Capture Device", "USB Audio CODEC", "Virtual Test Signal"})
        ListBoxAddString(DialogGetItem(d, 1002), n);
    for (const char* n : {"Default Output Device", "Built-in Audio Analog Stereo", "Virtual Null Output"})
        ListBoxAddString(DialogGetItem(d, 1005), n);
    ListBoxSetSelection(DialogGetItem(d, 1002), 2);
    ListBoxSetSelection(DialogGetItem(d, 1005), 0);
    DialogSetItemText(d, 1001, "Virtual Test Signal");
    DialogSetItemText(d, 1004, "Default Output Device");
    ButtonSetCheck(DialogGetItem(d, 1010), 1);
    Save(d, "dialog_110_devices.png");
    // The default button wears its black frame.
    WindowHandle close = DialogGetItem(d, 103);
    EXPECT_EQ(UiReadPixel(close, 0, 5), Rgb(0, 0, 0));
}

TEST_F(Screenshots, FilterDialogFromTemplate113) {
    WindowHandle d = DialogCreateModeless(ResourceDialog(RESOURCE_DIALOG_WAVE_FILTER), main_, LoggingDialogProc, 0);
    ASSERT_NE(d, nullptr);
    DialogSetItemText(d, 1001, "wav");
    Save(d, "dialog_113_filter.png");
}

TEST_F(Screenshots, MessageBoxWithTwoLines) {
    Then([&](WindowHandle box) {
        Save(box, "message_box_yes_no.png");
        Key(KEY_RETURN, 0, false);
    });
    EXPECT_EQ(MessageBoxShow(main_, "File Does Not Exist.\r\nDo You Want To Create It?", "Wave File Module",
                             MB_YES_NO),
              MB_ANSWER_YES);
    EXPECT_EQ(unscripted_, 0);
}

}  // namespace
