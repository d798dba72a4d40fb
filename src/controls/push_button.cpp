/*
 * Implements a push button with its own window class, optional lamp, latching and auto-repeat.
 * Creation draws the up, pressed and on faces once into quarters of an off-screen bitmap, and
 * painting just copies the quarter that belongs to the current state. Mouse messages change the
 * state, ask for a repaint and run the owner's callback according to its mode. Buttons live in a
 * fixed table, where a null window marks a free slot and the slot's address serves as the window's
 * user data. ButtonModuleInit must succeed first, as it registers the class and makes the pens and
 * brush that all buttons share.
 */
#include "controls/push_button.h"

#include <cstring>

#include "platform/core/message_box.h"
#include "platform/core/table.h"
#include "platform/ui/window.h"

namespace {

constexpr const char* CAPTION = "Buttons Module";
constexpr const char* CLASS_NAME = "MYBUTTON";

struct ButtonModule {
    PushButton table[MAX_BUTTONS];
    InstanceHandle instance;
    Pen* nullPen;
    Pen* blackPen;
    Pen* whitePen;
    Brush* greyBrush;
    bool releasing;  // a button gives up the capture at its own release
};
ButtonModule g_buttons;

PushButton* ButtonOf(WindowHandle window) {
    return reinterpret_cast<PushButton*>(WindowGetUserData(window));
}

void Say(WindowHandle owner, const char* text) { MessageBoxShow(owner, text, CAPTION, MB_OK_ONLY); }

// One face in the quarter at (ox, oy). kind: 0 up, 1 pressed, 2 on.
void DrawFace(PushButton* b, int kind, int ox, int oy) {
    DcHandle dc = b->memoryContext;
    const int w = b->settings.width, h = b->settings.height;
    // Shifts face coordinates into the target quarter. The lamp and the text below do not go
    // through it and add ox and oy themselves.
    auto P = [&](int x, int y) { return Point{ox + x, oy + y}; };

    DcSelectPen(dc, g_buttons.blackPen);
    // A polyline does not close itself, so the first corner is repeated as the fifth point.
    const Point outer[] = {P(1, 1), P(w - 2, 1), P(w - 2, h - 2), P(1, h - 2), P(1, 1)};
    DcPolyline(dc, outer, 5);
    if (kind == 0) {
        // Drawn with the black pen still selected: dark bottom and right edges, then white top and
        // left ones, make the up face look raised.
        const Point shadow[] = {P(2, h - 3), P(w - 3, h - 3), P(w - 3, 2)};
        DcPolyline(dc, shadow, 3);
        DcSelectPen(dc, g_buttons.whitePen);
        const Point light[] = {P(w - 3, 2), P(2, 2), P(2, h - 3)};
        DcPolyline(dc, light, 3);
    } else if (kind == 1) {
        const Point sunken[] = {P(2, 2), P(w - 3, 2), P(w - 3, h - 3), P(2, h - 3), P(2, 2)};
        DcPolyline(dc, sunken, 5);
    }
    // The lamp's ellipse would otherwise get an outline in the last pen used.
    DcSelectPen(dc, g_buttons.nullPen);

    const bool lamp = b->settings.lamp != 0;
    if (lamp) {
        const int inset[] = {4, 6, 5};    // top-left of the lamp box
        const int outset[] = {7, 5, 6};   // h minus the bottom-right
        Brush* old = DcSelectBrush(dc, kind == 0 ? b->dimLampBrush : b->lampBrush);
        // Both axes are measured from h, so the lamp is a circle at the left end. With h = 25 it
        // spans 4 to 18 when up, 6 to 20 when pressed and 5 to 19 when on: the same 14 pixels,
        // moved along with the face.
        DcEllipse(dc, ox + inset[kind], oy + inset[kind], ox + h - outset[kind], oy + h - outset[kind]);
        DcSelectBrush(dc, old);
    }

    const char* text = b->settings.text;
    // The pressed and on faces use activeText if there is one; an empty activeText keeps the
    // normal text on all faces.
    if (kind != 0 && b->settings.activeText[0] != '\0') text = b->settings.activeText;
    const int length = static_cast<int>(std::strlen(text));
    Point size{0, 0};
    DcGetTextExtent(b->windowContext, text, length, &size);
    // The pressed face sits 2 pixels right and down of the up face, the on face 1.
    const int shift[] = {-3, 1, -1};
    const int lampShift[] = {-8, -4, -6};
    // With a lamp the text is centred between x = h and the right edge, otherwise over the full
    // width. For w = 80 without a lamp the centre is 38 when up, 40 when pressed and 39 when on.
    const int centre = lamp ? (w + h + lampShift[kind]) / 2 : (w + shift[kind]) / 2;
    const int top = (h + shift[kind]) / 2 - 7;
    DcTextOut(dc, ox + centre - size.x / 2, oy + top, text, length);
}

// Quarter of the face bitmap shown in a state.
Point QuarterOf(const PushButton* b) {
    const int w = b->settings.width, h = b->settings.height;
    switch (b->state) {
        case BUTTON_PRESSED:
        case BUTTON_PRESSED_ON: return {w, 0};
        case BUTTON_ON: return {0, h};
        // No face is drawn into this quarter, so it still shows the plain grey fill from OnCreate.
        case BUTTON_BLANK: return {w, h};
        default: return {0, 0};
    }
}

void Redraw(PushButton* b) { WindowInvalidate(b->window, nullptr, 0); }

void Call(PushButton* b) {
    if (b->settings.callback) b->settings.callback(b, b->settings.userData);
}

// Runs inside WindowCreate, with the table slot as creation parameter. On failure it returns -1,
// and ButtonCreate then cleans up through ReleasePartial.
int OnCreate(WindowHandle window, const CreateInfo* info) {
    auto* b = static_cast<PushButton*>(info->createParam);
    WindowSetUserData(window, reinterpret_cast<intptr_t>(b));
    b->window = window;
    WindowGetClientRect(window, &b->clientRect);
    b->windowContext = WindowGetContext(window);
    if (!b->windowContext) {
        Say(window, "Failed To Get DC");
        return -1;
    }
    b->memoryContext = MemoryContextCreate(b->windowContext);
    if (!b->memoryContext) {
        Say(window, "Failed To Get Secondary DC");
        return -1;
    }
    const int w = b->settings.width, h = b->settings.height;
    // Room for two by two faces: an 80 by 25 button gets a 160 by 50 bitmap. It is made to match
    // the window's context, because a new memory context would give a monochrome one.
    b->faceBitmap = BitmapCreateCompatible(b->windowContext, 2 * w, 2 * h);
    if (!b->faceBitmap) {
        Say(window, "Failed To Create Bit Map");
        MemoryContextDelete(b->memoryContext);
        // Cleared so that ReleasePartial does not delete the context a second time.
        b->memoryContext = nullptr;
        return -1;
    }
    DcHandle dc = b->memoryContext;
    DcSelectBitmap(dc, b->faceBitmap);
    DcSetTextColor(dc, Rgb(0, 0, 0));
    DcSetBackMode(dc, BACK_TRANSPARENT);
    DcSelectPen(dc, g_buttons.nullPen);
    DcSelectBrush(dc, g_buttons.greyBrush);
    const Rect all{0, 0, 2 * w, 2 * h};
    // Covers all four quarters, since the faces draw only lines, lamp and text over this grey.
    DcFillRect(dc, &all, g_buttons.greyBrush);

    b->lampBrush = BrushCreateSolid(b->settings.lampColor);
    b->dimLampBrush = BrushCreateSolid(ButtonDimColor(b->settings.lampColor));

    DrawFace(b, 0, 0, 0);
    DrawFace(b, 1, w, 0);
    DrawFace(b, 2, 0, h);
    b->state = BUTTON_UP;
    return 0;
}

void OnPaint(WindowHandle window, PushButton* b) {
    PaintInfo paint;
    DcHandle dc = PaintBegin(window, &paint);
    const Point q = QuarterOf(b);
    DcBlit(dc, 0, 0, b->clientRect.right - b->clientRect.left, b->clientRect.bottom - b->clientRect.top,
           b->memoryContext, q.x, q.y);
    PaintEnd(window, &paint);
}

// The slot's address is unique among the buttons and stays the same from setting the timer to
// killing it.
uintptr_t TimerId(PushButton* b) { return reinterpret_cast<uintptr_t>(b); }

void OnMouseDown(PushButton* b) {
    // A blank button ignores the mouse, and one already pressed does not start a second press.
    if (b->state != BUTTON_UP && b->state != BUTTON_ON) return;
    b->state = b->state == BUTTON_UP ? BUTTON_PRESSED : BUTTON_PRESSED_ON;
    // With the capture, the release arrives here even when the pointer has left the button.
    WindowCaptureMouse(b->window);
    Redraw(b);
    if (b->settings.callbackMode == BUTTON_CALL_ON_PRESS || b->settings.callbackMode == BUTTON_CALL_ON_BOTH)
        Call(b);
    // The callback above may have destroyed the button; OnDestroy then leaves window null and no
    // timer is started.
    if (b->settings.autoRepeat && b->window)
        WindowTimerSet(b->window, TimerId(b), static_cast<unsigned>(b->settings.repeatPeriod));
}

// The end of a press, at the pointer's client place x, y.
void Release(PushButton* b, int x, int y) {
    const bool callOnRelease =
        b->settings.callbackMode == BUTTON_CALL_ON_RELEASE || b->settings.callbackMode == BUTTON_CALL_ON_BOTH;
    if (b->state == BUTTON_PRESSED) {
        if (b->settings.autoRepeat) WindowTimerKill(b->window, TimerId(b));
        const Rect& r = b->clientRect;  // edges count as inside
        const bool outside = x < r.left || x > r.right || y < r.top || y > r.bottom;
        // Only a button that calls solely on release can be cancelled by leaving it. With
        // BUTTON_CALL_ON_BOTH the press has already been reported, so its release is completed
        // wherever the pointer is.
        if (b->settings.callbackMode == BUTTON_CALL_ON_RELEASE && outside) {
            b->state = BUTTON_UP;
            Redraw(b);
            return;
        }
        // The new state is in place before the callback runs, so a callback that asks for the
        // state gets the final one.
        b->state = b->settings.type == BUTTON_MOMENTARY ? BUTTON_UP : BUTTON_ON;
        Redraw(b);
        if (callOnRelease) Call(b);
    } else if (b->state == BUTTON_PRESSED_ON) {
        if (b->settings.autoRepeat) WindowTimerKill(b->window, TimerId(b));
        // Only a toggle can be switched off by a second press. Other types that are on stay on,
        // and their callback is not run for this release.
        if (b->settings.type == BUTTON_TOGGLE) {
            b->state = BUTTON_UP;
            Redraw(b);
            if (callOnRelease) Call(b);
        } else {
            b->state = BUTTON_ON;
            Redraw(b);
        }
    }
}

void OnMouseUp(PushButton* b, int x, int y) {
    // Giving up the capture sends MSG_CAPTURE_CHANGED to this window at once. Without the flag
    // that message would end the press as one released outside, and the real release below would
    // find nothing left to finish.
    g_buttons.releasing = true;
    WindowReleaseCapture();
    g_buttons.releasing = false;
    Release(b, x, y);
}

void OnDestroy(WindowHandle window, PushButton* b) {
    WindowTimerKill(window, TimerId(b));
    BrushDelete(b->dimLampBrush);
    BrushDelete(b->lampBrush);
    // Has to precede BitmapDelete, because a bitmap cannot be deleted while it is selected into a
    // context.
    MemoryContextDelete(b->memoryContext);  // deselects the bitmap
    BitmapDelete(b->faceBitmap);
    WindowReleaseContext(window, b->windowContext);
    b->dimLampBrush = b->lampBrush = nullptr;
    b->memoryContext = b->windowContext = nullptr;
    b->faceBitmap = nullptr;
    // Frees the table slot for the next ButtonCreate.
    b->window = nullptr;
}

intptr_t ButtonProcedure(WindowHandle window, unsigned message, uintptr_t wparam, intptr_t lparam) {
    if (message == MSG_CREATE) return OnCreate(window, reinterpret_cast<const CreateInfo*>(lparam));
    PushButton* b = ButtonOf(window);
    // Messages that arrive before the create message find no button in the user data yet.
    if (!b) return WindowDefaultProc(window, message, wparam, lparam);
    switch (message) {
        case MSG_PAINT: OnPaint(window, b); return 0;
        case MSG_MOUSE_DOWN: OnMouseDown(b); return 0;
        case MSG_MOUSE_UP: OnMouseUp(b, ParamX(lparam), ParamY(lparam)); return 0;
        // Repeats run the callback whatever the callback mode is, for as long as the timer lives.
        case MSG_TIMER: Call(b); return 0;
        case MSG_CAPTURE_CHANGED:
            // Taken away in the middle of a press (its window hidden, say): the press ends as
            // one released outside, so that the button neither sticks nor keeps repeating.
            if (!g_buttons.releasing) Release(b, -1, -1);
            return 0;
        case MSG_DESTROY: OnDestroy(window, b); return 0;
        default: return WindowDefaultProc(window, message, wparam, lparam);
    }
}

// A refused window gets no destroy message: give back what its creation made.
void ReleasePartial(PushButton* b) {
    BrushDelete(b->dimLampBrush);
    BrushDelete(b->lampBrush);
    if (b->memoryContext) MemoryContextDelete(b->memoryContext);
    if (b->faceBitmap) BitmapDelete(b->faceBitmap);
    // OnCreate may already have stored the window, so the slot would count as taken if it were not
    // cleared.
    std::memset(b, 0, sizeof *b);
}

}  // namespace

// Halves each channel and rounds up: 255 becomes 128, 1 stays 1 and 0 stays 0.
Color ButtonDimColor(Color color) {
    auto half = [](unsigned c) { return (c + 1u) / 2u > 255u ? 255u : (c + 1u) / 2u; };
    return Rgb(half(ColorRed(color)), half(ColorGreen(color)), half(ColorBlue(color)));
}

int ButtonModuleInit(InstanceHandle instance) {
    g_buttons.instance = instance;
    const WindowClassInfo info{.style = CLASS_OWN_CONTEXT, .procedure = ButtonProcedure, .instance = instance,
                               .name = CLASS_NAME};
    if (WindowClassReplace(&info, CAPTION) == 0) return 0;
    // Forgets every button in the table, so this call belongs before the first ButtonCreate.
    std::memset(g_buttons.table, 0, sizeof g_buttons.table);
    // The shared objects live as long as the program; made once.
    if (!g_buttons.nullPen && !(g_buttons.nullPen = PenCreate(PEN_NULL, 1, 0))) {
        Say(nullptr, "Failed To Create Null Pen");
        return 0;
    }
    // An object made by an earlier call is kept, so a repeated call after a failure makes only
    // what is still absent.
    if (!g_buttons.blackPen && !(g_buttons.blackPen = PenCreate(PEN_SOLID, 1, Rgb(0, 0, 0)))) {
        Say(nullptr, "Failed To Create Black Pen");
        return 0;
    }
    if (!g_buttons.whitePen && !(g_buttons.whitePen = PenCreate(PEN_SOLID, 1, Rgb(255, 255, 255)))) {
        Say(nullptr, "Failed To Create White Pen");
        return 0;
    }
    if (!g_buttons.greyBrush && !(g_buttons.greyBrush = BrushCreateSolid(Rgb(192, 192, 192)))) {
        Say(nullptr, "Failed To Create Gray Brush");
        return 0;
    }
    return 1;
}

PushButton* ButtonCreate(WindowHandle parent, const ButtonSettings* settings) {
    if (!parent) {
        Say(nullptr, "Required Parent Window Not Specified");
        return nullptr;
    }
    if (!settings) {
        Say(parent, "Pointer To Button Settings NULL");
        return nullptr;
    }
    PushButton* b = TableFirstFree(g_buttons.table, &PushButton::window);
    if (!b) {
        Say(parent, "Unable To Create A Button.Maximum Number Has Been Exceeded");
        return nullptr;
    }
    std::memset(b, 0, sizeof *b);
    b->settings = *settings;
    // The texts are copied as raw arrays and may fill them completely; cutting at 31 characters
    // makes strlen in DrawFace stay within them.
    auto terminate = [](char* s) { s[31] = '\0'; };
    terminate(b->settings.spareText);
    terminate(b->settings.text);
    terminate(b->settings.activeText);
    // The slot goes along as the creation parameter, and OnCreate sets its window field before
    // this call returns.
    WindowHandle window = WindowCreate(0, CLASS_NAME, "", STYLE_CHILD | STYLE_VISIBLE, settings->x, settings->y,
                                       settings->width, settings->height, parent, 0, g_buttons.instance, b);
    if (!window) {
        ReleasePartial(b);
        Say(parent, "Failed To Create A Button");
        return nullptr;
    }
    return b;
}

// Changes the state without running the callback. A null button counts as success, while a state
// outside BUTTON_UP to BUTTON_BLANK gives 0 and changes nothing.
int ButtonSetState(PushButton* button, int32_t state) {
    if (!button) return 1;
    if (state < BUTTON_UP || state > BUTTON_BLANK) return 0;
    if (button->state != state) {
        button->state = state;
        if (button->window) Redraw(button);
    }
    return 1;
}

int32_t ButtonGetState(const PushButton* button) { return button ? button->state : BUTTON_UP; }
