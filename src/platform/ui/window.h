// Windows, window classes, messages and the message loop.
//
// Model: a window belongs to a registered class whose window procedure receives every
// message sent or dispatched to it. A message carries two parameters (wparam, lparam);
// what they hold is given with each message below. Everything here runs on the one user
// interface thread (the thread that called UiInit, or that first used the layer), except
// MessagePost, MessagePostQuit and drawing into a private context (draw.h).
//
// Coordinates: a top-level window's rectangle is in screen pixels; a child's is in its
// parent's client coordinates. Mouse messages give client coordinates of the receiver.
// The rectangle of a window includes its non-client parts, which have fixed sizes
// (FRAME_* and CAPTION_HEIGHT, MENU_BAR_HEIGHT below): an 800 x 600 overlapped window with
// a menu bar has a client area of 792 x 554.
//
// The program's loop:
//   Message m;
//   while (MessageGet(&m)) {
//       if (AcceleratorTranslate(table, WindowGetFocus(), &m)) continue;
//       MessageTranslate(&m);
//       MessageDispatch(&m);
//   }
// Nested loops (modal dialogs, message boxes) run the same way on the same thread.
#pragma once

#include <cstdint>

#include "platform/core/handle.h"

struct Rect {
    int32_t left, top, right, bottom;  // right and bottom exclusive
};
struct Point {
    int32_t x, y;
};

// Window places and sizes are held to this magnitude (pixels), far beyond any screen.
constexpr int32_t WINDOW_COORDINATE_LIMIT = 1 << 29;

// ---- Non-client metrics (pixels) ---------------------------------------------------------
constexpr int FRAME_SIZING = 4;       // border of a window with STYLE_SIZING_FRAME
constexpr int FRAME_FIXED = 3;        // border of a captioned window without a sizing frame
constexpr int FRAME_THIN = 1;         // STYLE_BORDER without caption
constexpr int CLIENT_EDGE = 2;        // EXSTYLE_CLIENT_EDGE, inside the frame
constexpr int STATIC_EDGE = 1;        // EXSTYLE_STATIC_EDGE
constexpr int CAPTION_HEIGHT = 19;    // STYLE_CAPTION, including its bottom line
constexpr int MENU_BAR_HEIGHT = 19;   // a top-level window created with a menu bar

// ---- Styles ------------------------------------------------------------------------------
enum WindowStyle : uint32_t {
    STYLE_OVERLAPPED = 0,
    STYLE_POPUP = 0x80000000u,        // top-level; a parent given at creation becomes the owner
    STYLE_CHILD = 0x40000000u,        // lives in the parent's client area (ignored with POPUP)
    STYLE_MINIMIZE = 0x20000000u,
    STYLE_VISIBLE = 0x10000000u,
    STYLE_DISABLED = 0x08000000u,
    STYLE_CAPTION = 0x00C00000u,
    STYLE_BORDER = 0x00800000u,
    STYLE_VSCROLL = 0x00200000u,      // kept for controls; the layer draws no scroll bars
    STYLE_HSCROLL = 0x00100000u,
    STYLE_SYSTEM_MENU = 0x00080000u,  // close box
    STYLE_SIZING_FRAME = 0x00040000u,
    STYLE_GROUP = 0x00020000u,        // children; the same bits as the boxes of top-level windows
    STYLE_TABSTOP = 0x00010000u,
    STYLE_MINIMIZE_BOX = 0x00020000u, // top-level windows; kept, the window manager draws boxes
    STYLE_MAXIMIZE_BOX = 0x00010000u,
    STYLE_OVERLAPPED_WINDOW = STYLE_CAPTION | STYLE_SYSTEM_MENU | STYLE_SIZING_FRAME |
                              STYLE_MINIMIZE_BOX | STYLE_MAXIMIZE_BOX,
    // Low 16 bits: free for the class (control styles).
};
enum WindowExStyle : uint32_t {
    EXSTYLE_TOPMOST = 0x00000008u,
    EXSTYLE_CLIENT_EDGE = 0x00000200u,  // sunken 2-pixel edge
    EXSTYLE_STATIC_EDGE = 0x00020000u,  // 1-pixel edge
};

// ---- Classes -----------------------------------------------------------------------------
using WindowProcedure = intptr_t (*)(WindowHandle window, unsigned message, uintptr_t wparam,
                                     intptr_t lparam);
struct Brush;

enum ClassStyle : uint32_t {
    CLASS_OWN_CONTEXT = 0x0020u,  // each window keeps a private drawing context for its life
};

// Designated initializers may leave out what a class does without.
struct WindowClassInfo {
    uint32_t style = 0;                    // ClassStyle bits
    WindowProcedure procedure = nullptr;   // required
    int classExtraBytes = 0;               // 0..1024
    int windowExtraBytes = 0;              // 0..1024; read and written with WindowGet/SetLong
    InstanceHandle instance = nullptr;     // kept, not used
    Brush* background = nullptr;           // fills the client area when a paint erases; null: none
    const char* name = nullptr;            // compared without regard to case
    // The top-level windows' icon: pixels 0x00RRGGBB row by row, kept (not copied); null: none.
    const uint32_t* icon = nullptr;
    int iconWidth = 0, iconHeight = 0;
};
// Returns a non-zero class number, or 0 (no procedure, empty or duplicate name, bad sizes).
unsigned WindowClassRegister(const WindowClassInfo* info);
// Fails (0) while windows of the class exist.
int WindowClassUnregister(const char* name);
// Registers the class afresh: a second initialisation in one process finds it there. On
// failure (also while windows of the old class exist) shows "Failed To Register Class" under
// the caption. Returns the class number, or 0.
unsigned WindowClassReplace(const WindowClassInfo* info, const char* caption);

// ---- Messages ----------------------------------------------------------------------------
enum : unsigned {
    MSG_NULL = 0,
    MSG_CREATE = 1,          // lparam: const CreateInfo*. Result 0, or -1 to refuse the window
    MSG_DESTROY = 2,         // children and owned windows are already gone
    MSG_MOVE = 3,            // lparam: PackPoint of the client area's new top-left (screen
                             // for top-level windows, parent client for children)
    MSG_SIZE = 5,            // lparam: PackPoint(client width, client height)
    MSG_ACTIVATE = 6,        // wparam: 1 activated, 0 deactivated (top-level windows)
    MSG_FOCUS_GAINED = 7,    // wparam: the window that lost the focus, or 0
    MSG_FOCUS_LOST = 8,      // wparam: the window that gains it, or 0
    MSG_ENABLE = 10,         // wparam: 1 enabled, 0 disabled
    MSG_SET_TEXT = 12,       // sent by WindowSetText after the text changed; lparam: text
    MSG_PAINT = 15,          // paint with PaintBegin/PaintEnd; the default handling validates
    MSG_CLOSE = 16,          // close box, Alt+F4; the default handling destroys the window
    MSG_QUIT = 18,           // wparam: exit code; MessageGet returns 0 for it
    MSG_SHOW = 24,           // wparam: 1 shown, 0 hidden
    MSG_SIZE_LIMITS = 36,    // lparam: SizeLimits* to adjust (top-level windows)
    MSG_NC_MOUSE_DOWN = 161, // left button in the menu bar band; lparam: PackPoint, screen
    MSG_KEY_DOWN = 256,      // wparam: KEY_* code; lparam: KeyModifier bits
    MSG_KEY_UP = 257,
    MSG_CHAR = 258,          // wparam: character (from MessageTranslate); lparam: modifiers
    MSG_COMMAND = 273,       // wparam: low 16 bits command id, high 16 bits notification
                             // (1 from an accelerator); lparam: control window or 0
    MSG_TIMER = 275,         // wparam: timer id
    MSG_MOUSE_MOVE = 512,    // lparam: PackPoint(client x, y); wparam: MouseKey bits
    MSG_MOUSE_DOWN = 513,    // left button
    MSG_MOUSE_UP = 514,
    MSG_MOUSE_DOUBLE = 515,  // reserved; the layer sends two downs instead
    MSG_RIGHT_DOWN = 516,
    MSG_RIGHT_UP = 517,
    MSG_MOUSE_WHEEL = 522,   // wparam: notches, positive away from the user (as intptr_t);
                             // lparam: PackPoint(client x, y). To the window under the pointer
    MSG_CAPTURE_CHANGED = 533, // to the window losing the mouse capture (released, taken by
                             // another window, or its window hidden); lparam: the new one or 0
    MSG_USER = 0x0400,       // first number free for classes
};

struct CreateInfo {
    void* createParam;  // as given to WindowCreate
    InstanceHandle instance;
    intptr_t id;        // child identifier
    WindowHandle parent, owner;
    int32_t x, y, width, height;
    uint32_t style, exStyle;
    const char* text;
    const char* className;
};

struct SizeLimits {
    Point minTrackSize;  // outer size
    Point maxTrackSize;
};

// wparam of mouse messages.
constexpr unsigned MOUSE_KEY_LEFT = 1, MOUSE_KEY_RIGHT = 2, MOUSE_KEY_SHIFT = 4, MOUSE_KEY_CONTROL = 8;
// lparam of key messages.
constexpr int KEYMOD_SHIFT = 1, KEYMOD_CONTROL = 2, KEYMOD_ALT = 4;

// Key codes: letters are 'A'..'Z', digits '0'..'9', the rest below.
enum : unsigned {
    KEY_BACKSPACE = 8, KEY_TAB = 9, KEY_RETURN = 13, KEY_SHIFT = 16, KEY_CONTROL = 17,
    KEY_ALT = 18, KEY_ESCAPE = 27, KEY_SPACE = 32, KEY_PAGE_UP = 33, KEY_PAGE_DOWN = 34,
    KEY_END = 35, KEY_HOME = 36, KEY_LEFT = 37, KEY_UP = 38, KEY_RIGHT = 39, KEY_DOWN = 40,
    KEY_INSERT = 45, KEY_DELETE = 46, KEY_F1 = 112, KEY_F4 = 115, KEY_F10 = 121,
    KEY_OEM_PERIOD = 190, KEY_OEM_COMMA = 188, KEY_OEM_MINUS = 189, KEY_OEM_SLASH = 191,
    KEY_OEM_OTHER = 223,  // any other printable key: its unshifted character in lparam bits 8-15
};

inline intptr_t PackPoint(int x, int y) {
    return static_cast<intptr_t>((static_cast<uint32_t>(y & 0xFFFF) << 16) |
                                 static_cast<uint32_t>(x & 0xFFFF));
}
inline int ParamX(intptr_t lparam) { return static_cast<int16_t>(lparam & 0xFFFF); }
inline int ParamY(intptr_t lparam) { return static_cast<int16_t>((lparam >> 16) & 0xFFFF); }
inline unsigned CommandId(uintptr_t wparam) { return static_cast<unsigned>(wparam & 0xFFFF); }
inline unsigned CommandCode(uintptr_t wparam) {
    return static_cast<unsigned>((wparam >> 16) & 0xFFFF);
}

struct Message {
    WindowHandle window;  // null for thread messages (quit)
    unsigned message;
    uintptr_t wparam;
    intptr_t lparam;
};

// ---- Windows -----------------------------------------------------------------------------
// Creates a window of a registered class, sends MSG_CREATE and, with STYLE_VISIBLE, shows
// it. id is the child identifier for children; for top-level windows it is the menu (any
// non-zero value, kept and returned by WindowGetId) and gives the window a MENU_BAR_HEIGHT
// band above the client area, drawn through WindowGetMenuBarContext (draw.h); a press in it
// arrives as MSG_NC_MOUSE_DOWN. Returns null
// when the class is unknown or the create message returned -1; a refused window gets no
// MSG_DESTROY itself, but the children it created are destroyed as usual.
WindowHandle WindowCreate(uint32_t exStyle, const char* className, const char* text,
                          uint32_t style, int x, int y, int width, int height,
                          WindowHandle parent, intptr_t id, InstanceHandle instance,
                          void* createParam);
// Destroys owned windows, then children, each children-first, each getting MSG_DESTROY, then
// the window itself. Handles stay readable until the outermost dispatch returns, and report
// WindowIsAlive 0. Returns 1, or 0 for a window that is not alive.
int WindowDestroy(WindowHandle window);
int WindowIsAlive(WindowHandle window);

intptr_t WindowDefaultProc(WindowHandle window, unsigned message, uintptr_t wparam,
                           intptr_t lparam);

enum ShowCommand : int {
    SHOW_HIDE = 0,
    SHOW_NORMAL = 1,       // show restored and activate
    SHOW_MINIMIZED = 2,    // minimise
    SHOW_MAXIMIZED = 3,    // no maximised state: shown restored
    SHOW_NO_ACTIVATE = 4,  // show restored, keep the active window
    SHOW_SHOW = 5,         // show in its present state and activate
    SHOW_MINIMIZE = 6,
    SHOW_MIN_NO_ACTIVE = 7,
    SHOW_NA = 8,           // show in its present state without activating
    SHOW_RESTORE = 9,      // show restored and activate
};
// Returns 1 when the window was visible before, else 0.
int WindowShow(WindowHandle window, int command);
int WindowIsVisible(WindowHandle window);  // itself and every ancestor visible
int WindowIsMinimized(WindowHandle window);
int WindowEnable(WindowHandle window, int enable);  // returns 1 when it was disabled
int WindowIsEnabled(WindowHandle window);

// Outer rectangle, in screen coordinates for any window.
int WindowGetRect(WindowHandle window, Rect* rect);
// (0, 0, client width, client height).
int WindowGetClientRect(WindowHandle window, Rect* rect);
int WindowClientToScreen(WindowHandle window, Point* point);
int WindowScreenToClient(WindowHandle window, Point* point);
// Moves and sizes (outer rectangle, coordinates as at creation). Top-level windows are held
// to their size limits. Sends MSG_MOVE and MSG_SIZE when they change; repaints the window.
int WindowMove(WindowHandle window, int x, int y, int width, int height);

// WindowSetPosition: z-order place (or POSITION_KEEP_ORDER) and flags.
inline WindowHandle const POSITION_TOP = nullptr;
WindowHandle PositionTopMost();    // put above all, and top-most from now on
WindowHandle PositionNoTopMost();  // ordinary again, above the other ordinary windows
enum PositionFlag : unsigned {
    POSITION_NO_SIZE = 1, POSITION_NO_MOVE = 2, POSITION_NO_ZORDER = 4,
    POSITION_NO_ACTIVATE = 16, POSITION_SHOW = 64, POSITION_HIDE = 128,
};
int WindowSetPosition(WindowHandle window, WindowHandle insertAfter, int x, int y, int width,
                      int height, unsigned flags);
int WindowIsTopMost(WindowHandle window);

// Placement of a top-level window; length must be 44.
struct WindowPlacement {
    uint32_t length;
    uint32_t flags;
    uint32_t showState;  // 1 normal, 2 minimised (as read); any ShowCommand when set
    Point minPosition;
    Point maxPosition;
    Rect normalRect;     // restored rectangle, screen coordinates
};
static_assert(sizeof(WindowPlacement) == 44);
int WindowGetPlacement(WindowHandle window, WindowPlacement* placement);
// Moves the restored rectangle and applies the show state. Returns 1, or 0.
int WindowSetPlacement(WindowHandle window, const WindowPlacement* placement);

// Screen size in pixels; 0 when no screen can be had.
int ScreenGetSize(int* width, int* height);

// Whole window; erase: the next paint first fills the client with the class background.
int WindowInvalidate(WindowHandle window, const Rect* ignored, int erase);  // UI thread
// Paints now when the window needs it.
int WindowUpdate(WindowHandle window);

int WindowSetText(WindowHandle window, const char* text);
// Copies at most n - 1 characters and a terminator; returns the characters copied.
int WindowGetText(WindowHandle window, char* out, int n);
int WindowGetTextLength(WindowHandle window);

WindowHandle WindowGetParent(WindowHandle window);  // children only
WindowHandle WindowGetOwner(WindowHandle window);   // owned top-level windows only
WindowHandle WindowGetRoot(WindowHandle window);    // the top-level ancestor (or itself)
WindowHandle WindowGetChild(WindowHandle parent, intptr_t id);
intptr_t WindowGetId(WindowHandle window);
uint32_t WindowGetStyle(WindowHandle window);
uint32_t WindowGetExStyle(WindowHandle window);
const char* WindowGetClassName(WindowHandle window);
// Children in z-order, top first; returns the count, writes at most n.
int WindowGetChildren(WindowHandle parent, WindowHandle* out, int n);

// Extra window bytes: a 32-bit value at a byte offset (0 for a bad offset), and pointers.
// A pointer fits wherever a 32-bit value fits (4 extra bytes hold one pointer at offset 0).
int32_t WindowGetLong(WindowHandle window, int offset);
int32_t WindowSetLong(WindowHandle window, int offset, int32_t value);  // returns old
void* WindowGetPointer(WindowHandle window, int offset);
void* WindowSetPointer(WindowHandle window, int offset, void* value);
// One pointer-sized value for the user of the window.
intptr_t WindowGetUserData(WindowHandle window);
intptr_t WindowSetUserData(WindowHandle window, intptr_t value);  // returns old

// ---- Focus, activation, capture ----------------------------------------------------------
WindowHandle WindowSetFocus(WindowHandle window);  // returns the previous focus window
WindowHandle WindowGetFocus();
// Activates a top-level window (raises it, gives it the focus). Returns the previous one.
WindowHandle WindowActivate(WindowHandle window);
WindowHandle WindowGetActive();
// All mouse input goes to the capture window, also outside it, until released. The window
// that loses the capture gets MSG_CAPTURE_CHANGED.
WindowHandle WindowCaptureMouse(WindowHandle window);
int WindowReleaseCapture();
WindowHandle WindowGetCapture();

// ---- Timers ------------------------------------------------------------------------------
// MSG_TIMER with the id every period (milliseconds, at least 1) to the window. Setting an
// id again restarts it. Missed ticks are not made up. Returns the id (non-zero), or 0.
uintptr_t WindowTimerSet(WindowHandle window, uintptr_t id, unsigned periodMs);
int WindowTimerKill(WindowHandle window, uintptr_t id);

// ---- Message loop ------------------------------------------------------------------------
// Waits for the next message: posted messages and input first, then the quit message, then
// paints, then timers. Returns 0 for the quit message, else 1. Composes and presents dirty
// windows while it waits.
int MessageGet(Message* message);
// Like MessageGet without waiting: 1 with a message (the quit message included: check
// message->message), 0 when there is nothing.
int MessagePeek(Message* message);
// Key downs of printable keys, Return, Tab, Backspace and Esc post MSG_CHAR.
int MessageTranslate(const Message* message);
intptr_t MessageDispatch(const Message* message);
// Safe from any thread. Messages to windows destroyed before delivery are dropped.
int MessagePost(WindowHandle window, unsigned message, uintptr_t wparam, intptr_t lparam);
// User interface thread only: calls the procedure directly.
intptr_t MessageSend(WindowHandle window, unsigned message, uintptr_t wparam, intptr_t lparam);
void MessagePostQuit(int exitCode);  // any thread

// ---- Accelerators ------------------------------------------------------------------------
enum AcceleratorFlag : unsigned {
    ACCEL_KEY = 1,      // key is a KEY_* code matched on MSG_KEY_DOWN; else a MSG_CHAR character
    ACCEL_SHIFT = 4, ACCEL_CONTROL = 8, ACCEL_ALT = 16,  // with ACCEL_KEY: modifiers required
};
struct AcceleratorEntry {
    unsigned flags;
    unsigned key;
    unsigned command;
};
struct AcceleratorTable;
AcceleratorTable* AcceleratorTableCreate(const AcceleratorEntry* entries, int count);
void AcceleratorTableDelete(AcceleratorTable* table);
// When the message matches an entry, sends MSG_COMMAND (command, code 1) to the window and
// returns 1; else 0. The loop passes the window that has the focus (WindowGetFocus()).
int AcceleratorTranslate(const AcceleratorTable* table, WindowHandle window,
                         const Message* message);
