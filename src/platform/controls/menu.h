// Menu bar with pop-up menus, drawn in the menu band of a top-level window created with a
// menu flag (WindowCreate id non-zero). Choosing an entry sends MSG_COMMAND to the window:
// wparam the command (notification code 0), lparam 0.
//
// The window's message loop passes every message to MenuTranslate before dispatching it:
// it takes clicks in the band (MSG_NC_MOUSE_DOWN) and Alt+letter for the entries whose text
// marks a letter with '&', and redraws the band after the layer repaints the window.
//   while (MessageGet(&m)) { if (MenuTranslate(&m)) continue; ... translate, dispatch }
#pragma once

#include "platform/ui/window.h"

struct MenuEntry {
    const char* text;         // "&Devices"; null or "-" in a pop-up: a separator line
    unsigned command;         // for entries without a pop-up
    const MenuEntry* popup;   // entries of the pop-up menu, or null
    int popupCount;
};

struct MenuBar;
// Copies the entries (texts included). Null for no entries.
MenuBar* MenuBarCreate(const MenuEntry* entries, int count);
// Detaches it from its window first. Delete the bar (or attach null) while its window is
// still alive, at the latest in the window's MSG_DESTROY: the bar keeps the window's handle.
void MenuBarDelete(MenuBar* bar);
// Shows the bar in the window's band (one bar per window; null detaches). Returns 1, or 0
// when the window has no menu band.
int MenuBarAttach(WindowHandle window, MenuBar* bar);
// Returns 1 when the message was a menu action and must not be dispatched.
int MenuTranslate(const Message* message);
// Opens the pop-up of the bar entry (or sends the entry's command) as a click would;
// the pop-up tracks the mouse and keys in a nested loop until chosen or cancelled.
int MenuBarOpen(WindowHandle window, int entryIndex);
// The rectangle of a bar entry in screen pixels (tests click there). Returns 1, or 0.
int MenuBarEntryRect(WindowHandle window, int entryIndex, Rect* rect);
// The pop-up window while one is open (tests), else null.
WindowHandle MenuOpenPopup();
// Screen rectangle of entry i of the open pop-up.
int MenuPopupEntryRect(int entryIndex, Rect* rect);
