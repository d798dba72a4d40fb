// Standard controls: push buttons, radio buttons, group boxes, single-line edit boxes,
// list boxes and static text, as the dialogs and the main window use them.
//
// ControlsInit registers the classes "button", "edit", "listbox" and "static" (and those of
// the dialogs and menus, dialog.h and menu.h), and installs the message box provider, so that
// MessageBoxShow shows real boxes. Call it after UiInit (again after UiShutdown). Control
// messages use numbers below MSG_USER, so a class's own messages cannot meet them.
//
// A control tells its parent what happened with MSG_COMMAND: wparam low 16 bits the
// control's id, high 16 bits the notification code below; lparam the control window.
// Styles: the low 16 bits of the window style are the control's own (below); STYLE_BORDER
// draws a black frame; STYLE_VSCROLL / STYLE_HSCROLL give a list box its scroll bars.
// The text of every control is its window text (WindowSetText / WindowGetText).
#pragma once

#include <cstdint>

#include "platform/ui/draw.h"
#include "platform/ui/window.h"

int ControlsInit();

// Class names.
inline constexpr const char* CLASS_BUTTON = "button";
inline constexpr const char* CLASS_EDIT = "edit";
inline constexpr const char* CLASS_LIST_BOX = "listbox";
inline constexpr const char* CLASS_STATIC = "static";

// ---- Messages common to every standard control --------------------------------------------
enum : unsigned {
    CONTROL_SET_FONT = 0x0030,  // wparam: Font* (not owned; null: the stock font); repaints
    CONTROL_GET_FONT = 0x0031,  // result: Font*
};
// The font a control draws with (not owned; null: the stock font).
void ControlSetFont(WindowHandle control, Font* font);

// ---- Buttons ------------------------------------------------------------------------------
constexpr uint32_t BS_PUSH_BUTTON = 0x0000;
constexpr uint32_t BS_DEFAULT_PUSH_BUTTON = 0x0001;  // pressed by Enter in its dialog; drawn with a thick frame
constexpr uint32_t BS_GROUP_BOX = 0x0007;            // frame with a title; takes no input
constexpr uint32_t BS_AUTO_RADIO = 0x0009;           // checks itself and clears the others of its group
constexpr uint32_t BS_TYPE_MASK = 0x000F;
constexpr uint32_t BS_CENTER = 0x0300;               // group box: title centred
enum : unsigned {
    BUTTON_CLICKED = 0,           // notification code
    BUTTON_GET_CHECK = 0x00F0,    // result 1 checked, 0 not
    BUTTON_SET_CHECK = 0x00F1,    // wparam 1 / 0; no notification, other radios unchanged
    BUTTON_CLICK = 0x00F5,        // as if clicked by the mouse
};
// A radio group: the sibling radio buttons from the nearest one created with STYLE_GROUP
// (inclusive) to the next one with STYLE_GROUP (exclusive), in creation order.
int ButtonGetCheck(WindowHandle button);
void ButtonSetCheck(WindowHandle button, int checked);
void ButtonClick(WindowHandle button);

// ---- Edit boxes (single line) -------------------------------------------------------------
constexpr uint32_t ES_AUTO_HSCROLL = 0x0080;  // text may grow past the box; it scrolls to keep the caret seen
constexpr uint32_t ES_READ_ONLY = 0x0800;     // the user cannot change the text; the caret still moves
enum : unsigned {
    EDIT_CHANGED = 0x0300,           // notification: the user changed the text
    EDIT_SET_READ_ONLY = 0x00CF,     // wparam 1 / 0
    EDIT_GET_READ_ONLY = 0x00CE,     // result 1 / 0
    EDIT_GET_CARET = 0x00B0,         // result: caret position in bytes
    EDIT_SET_CARET = 0x00B1,         // wparam: position (clamped)
    EDIT_GET_SCROLL = 0x00B2,        // result: pixels scrolled off the left
};
constexpr int EDIT_MAX_TEXT = 1024;  // bytes; longer texts are cut
void EditSetReadOnly(WindowHandle edit, int readOnly);

// ---- List boxes ---------------------------------------------------------------------------
constexpr uint32_t LBS_NOTIFY = 0x0001;  // selection changes by the user are told to the parent
constexpr uint32_t LBS_SORT = 0x0002;    // entries kept in case-insensitive order; else insertion order
constexpr uint32_t LBS_NO_INTEGRAL_HEIGHT = 0x0100;  // else the box shrinks to whole rows
enum : int {
    LIST_ERROR = -1,        // bad index, or no selection
    LIST_ERROR_SPACE = -2,  // the list refused the entry
};
enum : unsigned {
    LIST_SELECTION_CHANGED = 1,  // notification, by a click or an arrow key
    LIST_ADD_STRING = 0x0180,    // lparam: text. Result: index, or LIST_ERROR_SPACE
    LIST_RESET = 0x0184,
    LIST_SET_SELECTION = 0x0186, // wparam: index, or -1 for none. No notification
    LIST_GET_SELECTION = 0x0188, // result: index or LIST_ERROR
    LIST_GET_TEXT = 0x0189,      // wparam: index, lparam: char* of room GET_TEXT_LENGTH + 1
    LIST_GET_TEXT_LENGTH = 0x018A,
    LIST_GET_COUNT = 0x018B,
    LIST_GET_TOP_INDEX = 0x018E,
    LIST_SET_TOP_INDEX = 0x0197,
    LIST_GET_HORIZONTAL_EXTENT = 0x0193,
    LIST_SET_HORIZONTAL_EXTENT = 0x0194,  // wparam: pixels of the widest line
    LIST_GET_HORIZONTAL_SCROLL = 0x0195,  // result: pixels scrolled off the left
    LIST_GET_ITEM_HEIGHT = 0x01A1,
};
constexpr int LIST_MAX_ENTRIES = 32767;
constexpr int LIST_MAX_TEXT = 1023;  // bytes of one entry; longer entries are refused
int ListBoxAddString(WindowHandle list, const char* text);
void ListBoxReset(WindowHandle list);
int ListBoxGetCount(WindowHandle list);
int ListBoxGetSelection(WindowHandle list);
int ListBoxSetSelection(WindowHandle list, int index);  // returns index, or LIST_ERROR
// Copies at most n - 1 bytes and a terminator; returns the full length, or LIST_ERROR.
int ListBoxGetText(WindowHandle list, int index, char* out, int n);
void ListBoxSetHorizontalExtent(WindowHandle list, int pixels);
int ListBoxGetHorizontalExtent(WindowHandle list);
int ListBoxGetTopIndex(WindowHandle list);

// ---- Static text --------------------------------------------------------------------------
constexpr uint32_t SS_LEFT = 0x0000;
constexpr uint32_t SS_CENTER = 0x0001;
// "\r\n" (or "\n") breaks the line. Takes no input.
