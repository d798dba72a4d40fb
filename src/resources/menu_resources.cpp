/*
 * Serves the main menu, its accelerators and its icon from constant tables, with one known id for
 * each kind. The plain lookups return pointers into static data, which callers must not free;
 * ResourceLoadAccelerators instead has a table created from the same entries. The icon is drawn as
 * rows of letters and turned into pixels at compile time.
 */
#include "resources/menu_resources.h"

#include <array>

namespace {

constexpr MenuEntry HELP_MENU[] = {
    {"&About", COMMAND_ABOUT, nullptr, 0},
    {"&Help File", COMMAND_HELP_FILE, nullptr, 0},
};

// HELP_MENU has to be defined first, since its address and size go into the last row, which opens
// a submenu and carries 0 in place of a command.
constexpr MenuEntry MAIN_MENU[] = {
    {"&Devices", COMMAND_DEVICES, nullptr, 0},
    {"&Settings", COMMAND_SETTINGS, nullptr, 0},
    {"&CPU Usage", COMMAND_CPU_USAGE, nullptr, 0},
    {"&Help", 0, HELP_MENU, static_cast<int>(std::size(HELP_MENU))},
};

constexpr AcceleratorEntry MAIN_ACCELERATORS[] = {
    {0, KEY_ESCAPE, COMMAND_HIDE},  // Esc typed as a character
    {ACCEL_KEY, 'Q', COMMAND_HIDE},
};

// 16 x 16: four level bars on grey, the program's meters in small.
constexpr int ICON_SIZE = 16;
// Each row needs 16 characters. With 15, the terminating null is read as the last pixel and falls
// to the default grey; a still shorter row fails to compile.
constexpr const char* ICON_ROWS[ICON_SIZE] = {
    "kkkkkkkkkkkkkkkk",
    "kggggggggggggggk",
    "kggggggggggrrggk",
    "kggggggggggrrggk",
    "kgggggggrrgrrggk",
    "kgggggggrrgrrggk",
    "kggggrrgrrgrrggk",
    "kggggrrgrrgrrggk",
    "kgrrgrrgrrgrrggk",
    "kgrrgrrgrrgrrggk",
    "kgrrgrrgrrgrrggk",
    "kgrrgrrgrrgrrggk",
    "kgrrgrrgrrgrrggk",
    "kggggggggggggggk",
    "kwwwwwwwwwwwwwwk",
    "kkkkkkkkkkkkkkkk",
};

constexpr uint32_t IconColour(char c) {
    switch (c) {
    case 'k': return 0x000000u;
    case 'r': return 0xFF0000u;
    case 'w': return 0xFFFFFFu;
    default: return 0xC0C0C0u;
    }
}

// Row 2, column 11 lands at index 2 * 16 + 11 = 43 and is red.
constexpr std::array<uint32_t, ICON_SIZE * ICON_SIZE> MakeIcon() {
    std::array<uint32_t, ICON_SIZE * ICON_SIZE> pixels{};
    for (int y = 0; y < ICON_SIZE; ++y)
        for (int x = 0; x < ICON_SIZE; ++x) pixels[y * ICON_SIZE + x] = IconColour(ICON_ROWS[y][x]);
    return pixels;
}

constexpr std::array<uint32_t, ICON_SIZE * ICON_SIZE> MAIN_ICON = MakeIcon();

}  // namespace

const MenuEntry* ResourceMenu(int id, int* count) {
    if (id != RESOURCE_MENU_MAIN) {
        if (count) *count = 0;
        return nullptr;
    }
    if (count) *count = static_cast<int>(std::size(MAIN_MENU));
    return MAIN_MENU;
}

const AcceleratorEntry* ResourceAccelerators(int id, int* count) {
    if (id != RESOURCE_ACCELERATORS_MAIN) {
        if (count) *count = 0;
        return nullptr;
    }
    if (count) *count = static_cast<int>(std::size(MAIN_ACCELERATORS));
    return MAIN_ACCELERATORS;
}

AcceleratorTable* ResourceLoadAccelerators(int id) {
    int count = 0;
    const AcceleratorEntry* entries = ResourceAccelerators(id, &count);
    return entries ? AcceleratorTableCreate(entries, count) : nullptr;
}

// Unlike the count of the other lookups, width and height stay untouched for an unknown id.
const uint32_t* ResourceIcon(int id, int* width, int* height) {
    if (id != RESOURCE_ICON_MAIN) return nullptr;
    if (width) *width = ICON_SIZE;
    if (height) *height = ICON_SIZE;
    return MAIN_ICON.data();
}
