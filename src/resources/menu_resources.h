// Menu 104, accelerator table 111 and icon 102, as data.
#pragma once

#include <cstdint>

#include "platform/controls/menu.h"
#include "platform/ui/window.h"

constexpr int RESOURCE_ICON_MAIN = 102;
constexpr int RESOURCE_MENU_MAIN = 104;
constexpr int RESOURCE_ACCELERATORS_MAIN = 111;

// Commands of menu 104 and of the accelerators.
constexpr unsigned COMMAND_HIDE = 103;  // Esc (as a character) and the key Q
constexpr unsigned COMMAND_DEVICES = 104;
constexpr unsigned COMMAND_SETTINGS = 106;
constexpr unsigned COMMAND_CPU_USAGE = 40002;
constexpr unsigned COMMAND_ABOUT = 40005;
constexpr unsigned COMMAND_HELP_FILE = 40006;

// The bar entries of a menu resource (for MenuBarCreate), or null (count 0) for an unknown id.
const MenuEntry* ResourceMenu(int id, int* count);
// The entries of an accelerator table resource, or null (count 0) for an unknown id.
const AcceleratorEntry* ResourceAccelerators(int id, int* count);
// A table made from the resource (AcceleratorTableDelete frees it); null for an unknown id.
AcceleratorTable* ResourceLoadAccelerators(int id);
// Pixels 0x00RRGGBB, row by row, or null for an unknown id.
const uint32_t* ResourceIcon(int id, int* width, int* height);
