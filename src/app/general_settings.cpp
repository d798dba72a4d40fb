/*
 * Moves the process-wide settings record and the main window's placement between memory and the
 * program INI file. GeneralSettingsLoad must run before the settings are used or saved, since it
 * fixes the path that the small read and write helpers share. Placements go through PlacementLoad
 * and PlacementSave, which turn whole percentages of the screen into pixels and back, so a round
 * trip can move an edge by the rounding.
 */
#include "app/general_settings.h"

#include <unistd.h>

#include <cstring>

#include "platform/core/profile.h"
#include "platform/ui/draw.h"

namespace {

GeneralSettings g_settings;
char g_iniPath[MAX_PATH_CHARS];
WindowPlacement g_placement;

// The buffer must hold MAX_PATH_CHARS characters: that size is assumed here, not passed in.
void ReadText(const char* key, char* out) {
    ProfileGetString(GENERAL_SECTION, key, "", out, MAX_PATH_CHARS, g_iniPath);
}

// The default is text because it takes the same way through TextToInt as a stored value.
int32_t ReadNumber(const char* key, const char* defaultValue) {
    char text[MAX_PATH_CHARS];
    ProfileGetString(GENERAL_SECTION, key, defaultValue, text, sizeof text, g_iniPath);
    return TextToInt(text);
}

int WriteText(const char* key, const char* value) {
    return ProfileWriteString(GENERAL_SECTION, key, value, g_iniPath);
}

int WriteNumber(const char* key, int32_t value) {
    // Room enough for the longest value, -2147483648, and its terminator.
    char text[16];
    IntToText(text, value, sizeof text);
    return WriteText(key, text);
}

// One placement key, trimmed; false when nothing is left.
bool ReadPercent(const char* iniPath, const char* section, const char* key,
                 const char* defaultValue, int32_t* value) {
    char text[129];
    ProfileGetString(section, key, defaultValue, text, sizeof text, iniPath);
    char* trimmed = TrimSpaces(text);
    if (!*trimmed) return false;
    *value = static_cast<int32_t>(DigitsToUInt(trimmed));
    return true;
}

// Edges and sizes in 32-bit wrap-around arithmetic.
int32_t WrapAdd(int32_t a, int32_t b) {
    // Unsigned addition wraps by definition, where signed overflow would be undefined behaviour.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t WrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace

GeneralSettings* GeneralSettingsGet() { return &g_settings; }
const char* ProgramIniPath() { return g_iniPath; }
WindowPlacement* MainWindowPlacement() { return &g_placement; }

int PlacementLoad(const char* iniPath, const char* section, WindowPlacement* placement) {
    int sw = 0, sh = 0;
    if (!ScreenGetSize(&sw, &sh)) return 0;
    int32_t x, y, width, height, status;
    // All five values are read before the record is touched, so a blank key leaves the caller's
    // placement as it was.
    if (!ReadPercent(iniPath, section, "X", "10", &x) ||
        !ReadPercent(iniPath, section, "Y", "10", &y) ||
        !ReadPercent(iniPath, section, "Width", "80", &width) ||
        !ReadPercent(iniPath, section, "Height", "80", &height) ||
        !ReadPercent(iniPath, section, "Status", "9", &status))
        return 0;
    // On a screen 1920 wide, X 10 and Width 80 give left 192 and right 192 + 1536 = 1728.
    int32_t left = MulDiv(x, sw, 100), top = MulDiv(y, sh, 100);
    placement->showState = static_cast<uint32_t>(status);
    // Any value may stand in the file: far off the screen the edges wrap, never overflow.
    placement->normalRect = {left, top, WrapAdd(left, MulDiv(width, sw, 100)),
                             WrapAdd(top, MulDiv(height, sh, 100))};
    return 1;
}

int PlacementSave(const char* iniPath, const char* section, WindowPlacement* placement) {
    int sw = 0, sh = 0;
    if (!ScreenGetSize(&sw, &sh)) return 0;
    const Rect& r = placement->normalRect;
    // Sizes are stored rather than right and bottom edges, matching what PlacementLoad adds back:
    // 1728 - 192 = 1536 of 1920 is 80.
    const int32_t values[4] = {MulDiv(r.left, 100, sw), MulDiv(r.top, 100, sh),
                               MulDiv(WrapSub(r.right, r.left), 100, sw),
                               MulDiv(WrapSub(r.bottom, r.top), 100, sh)};
    static const char* const keys[4] = {"X", "Y", "Width", "Height"};
    char text[16];
    for (int i = 0; i < 4; ++i) {
        // Negative percentages go out as their unsigned 32-bit image and wrap back on reading.
        UIntToText(text, static_cast<uint32_t>(values[i]));
        ProfileWriteString(section, keys[i], text, iniPath);
    }
    // A window minimised at the end is stored as a normal one, so that the minimised state is not
    // kept for the next start. The caller's record changes with it.
    if (placement->showState == SHOW_MINIMIZED) placement->showState = SHOW_NORMAL;
    UIntToText(text, placement->showState);
    ProfileWriteString(section, "Status", text, iniPath);
    return 1;
}

int GeneralSettingsLoad() {
    char directory[MAX_PATH_CHARS];
    int ok = getcwd(directory, sizeof directory) != nullptr;
    if (!ok) directory[0] = '\0';
    PathJoin(g_iniPath, directory, PROGRAM_INI_NAME, sizeof g_iniPath);

    ReadText("InputPath", g_settings.inputPath);
    ReadText("InputFile", g_settings.inputFile);
    ReadText("OutputPath", g_settings.outputPath);
    ReadText("OutputFile", g_settings.outputFile);

    g_placement = WindowPlacement{};
    // PlacementLoad fills only the show state and the rectangle, so the rest of the record is set
    // up here.
    g_placement.length = sizeof(WindowPlacement);
    g_placement.showState = SHOW_RESTORE;
    if (!PlacementLoad(g_iniPath, GENERAL_SECTION, &g_placement)) {
        g_placement.showState = SHOW_RESTORE;
        g_placement.normalRect = {0, 0, 800, 600};
    }

    g_settings.outputDevice = ReadNumber("OutputDevice", "0");
    g_settings.inputDevice = ReadNumber("InputDevice", "0");
    g_settings.sampleRate = ReadNumber("SampleRate", "44100");
    // Opt-in, set by hand and never written back: a shorter output queue for less latency.
    g_settings.queueBlocks = ReadNumber("QueueBlocks", "15");
    return ok;
}

int GeneralSettingsSave(WindowHandle mainWindow) {
    WindowPlacement current{};
    if (WindowGetPlacement(mainWindow, &current)) g_placement = current;
    PlacementSave(g_iniPath, GENERAL_SECTION, &g_placement);
    int ok = 1;
    // With &= each write runs even after an earlier one has failed; && would skip the remaining
    // keys.
    ok &= WriteText("InputFile", g_settings.inputFile);
    ok &= WriteText("InputPath", g_settings.inputPath);
    ok &= WriteText("OutputFile", g_settings.outputFile);
    ok &= WriteText("OutputPath", g_settings.outputPath);
    ok &= WriteNumber("OutputDevice", g_settings.outputDevice);
    ok &= WriteNumber("InputDevice", g_settings.inputDevice);
    ok &= WriteNumber("SampleRate", g_settings.sampleRate);
    return ok;
}
