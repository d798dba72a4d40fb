// A small program on the window system for the end-to-end test: a main window with a
// button-like child, a top-most tool window owned by it, a 5 ms timer and the Esc/Q
// accelerators. It reports what happens on standard output, one line per event.
//   ui_demo OUT.png               run with the backend the environment picks
//   ui_demo OUT.png --self-test   headless: injects the same clicks and keys itself
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/ui/ui.h"

namespace {

// Null when no path is given; the main window then closes without trying to write a picture.
const char* g_png = nullptr;
int g_ticks = 0;
bool g_buttonOn = false;
WindowHandle g_main = nullptr, g_button = nullptr, g_tool = nullptr;
// Time stamps of the first and the latest timer message. MSG_DESTROY takes their difference for
// the mean period, so both are set only in the MSG_TIMER case.
std::chrono::steady_clock::time_point g_firstTick, g_lastTick;

// Flushes after every line, because standard output to a pipe is normally held in a block buffer,
// and a script waiting for "ready" or "click button" would not see it in time.
void Say(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

// A toggle that acts on release, not on press: the press only takes the capture, and the release
// flips g_buttonOn if the pointer is still inside. Painting reads that flag, so a state change
// must be followed by an invalidation.
intptr_t ButtonProc(WindowHandle w, unsigned m, uintptr_t wp, intptr_t lp) {
    switch (m) {
    case MSG_PAINT: {
        PaintInfo p;
        DcHandle dc = PaintBegin(w, &p);
        Brush* b = BrushCreateSolid(g_buttonOn ? Rgb(220, 0, 0) : Rgb(0, 0, 200));
        DcFillRect(dc, &p.area, b);
        BrushDelete(b);
        DcSetBackMode(dc, BACK_TRANSPARENT);
        DcSetTextColor(dc, Rgb(255, 255, 255));
        DcTextOut(dc, 8, 7, g_buttonOn ? "ON" : "OFF", -1);
        PaintEnd(w, &p);
        return 0;
    }
    case MSG_MOUSE_DOWN:
        // With the capture held, the release is delivered here even after the pointer has left the
        // button; without it the "release outside button" branch could not be reached.
        WindowCaptureMouse(w);
        return 0;
    case MSG_MOUSE_UP: {
        WindowReleaseCapture();
        Rect c;
        WindowGetClientRect(w, &c);
        int x = ParamX(lp), y = ParamY(lp);
        // The point is relative to the client area and may be negative while captured. Right and
        // bottom are exclusive, so x equal to c.right counts as outside.
        if (x >= 0 && y >= 0 && x < c.right && y < c.bottom) {
            g_buttonOn = !g_buttonOn;
            WindowInvalidate(w, nullptr, 0);
            Say("click button");
        } else {
            Say("release outside button");
        }
        return 0;
    }
    default:
        return WindowDefaultProc(w, m, wp, lp);
    }
}

intptr_t ToolProc(WindowHandle w, unsigned m, uintptr_t wp, intptr_t lp) {
    switch (m) {
    case MSG_PAINT: {
        PaintInfo p;
        DcHandle dc = PaintBegin(w, &p);
        Brush* b = BrushCreateSolid(Rgb(0, 160, 0));
        DcFillRect(dc, &p.area, b);
        BrushDelete(b);
        DcSetBackMode(dc, BACK_TRANSPARENT);
        DcTextOut(dc, 5, 5, "Tool", 4);
        PaintEnd(w, &p);
        return 0;
    }
    case MSG_FOCUS_GAINED:
        // Joins the top-most windows each time it gains the focus. The two flags keep place and
        // size, so the four zeros are ignored.
        WindowSetPosition(w, PositionTopMost(), 0, 0, 0, 0, POSITION_NO_MOVE | POSITION_NO_SIZE);
        Say("tool focused");
        return 0;
    case MSG_COMMAND:
        // Command 103 comes from either accelerator when this window has the focus. Hiding keeps
        // g_tool a live handle, which destroying would not.
        if (CommandId(wp) == 103) {
            WindowShow(w, SHOW_HIDE);
            Say("tool hidden");
        }
        return 0;
    case MSG_CLOSE:
        // Handled here and not passed on, because the default procedure answers a close by
        // destroying the window.
        WindowShow(w, SHOW_HIDE);
        Say("tool hidden");
        return 0;
    default:
        return WindowDefaultProc(w, m, wp, lp);
    }
}

intptr_t MainProc(WindowHandle w, unsigned m, uintptr_t wp, intptr_t lp) {
    switch (m) {
    case MSG_CREATE:
        // Uses w as the parent, since g_main is assigned only after WindowCreate returns and this
        // message arrives during that call.
        g_button = WindowCreate(EXSTYLE_CLIENT_EDGE, "demo_button", "", STYLE_CHILD | STYLE_VISIBLE, 20, 20, 100,
                                30, w, 1, nullptr, nullptr);
        // Asks for 5 ms, but periods are held to at least 1/64 s, so the mean printed at the end
        // is expected near 15.6 ms.
        WindowTimerSet(w, 1, 5);
        // Returning -1 refuses the window: WindowCreate then gives null and main leaves with code
        // 3.
        return g_button ? 0 : -1;
    case MSG_PAINT: {
        PaintInfo p;
        DcHandle dc = PaintBegin(w, &p);
        DcSetBackMode(dc, BACK_TRANSPARENT);
        DcTextOut(dc, 20, 70, "VORA window system", -1);
        Pen* pen = PenCreate(PEN_SOLID, 1, Rgb(0, 0, 0));
        DcSelectPen(dc, pen);
        DcMoveTo(dc, 20, 95, nullptr);
        DcLineTo(dc, 200, 95);
        // The stock pen goes back in before the delete, so the context is never left with a
        // deleted pen selected. The lamp brush below is handled the same way.
        DcSelectPen(dc, PenStockBlack());
        PenDelete(pen);
        Brush* lamp = BrushCreateSolid(Rgb(0, 255, 0));
        DcSelectBrush(dc, lamp);
        // No pen, so the ellipse is filled without an outline.
        DcSelectPen(dc, PenStockNull());
        DcEllipse(dc, 140, 22, 154, 36);
        DcSelectBrush(dc, BrushStockWhite());
        BrushDelete(lamp);
        PaintEnd(w, &p);
        return 0;
    }
    case MSG_MOVE:
        std::printf("main moved to %d,%d\n", ParamX(lp), ParamY(lp));
        std::fflush(stdout);
        return 0;
    case MSG_TIMER: {
        auto now = std::chrono::steady_clock::now();
        if (g_ticks++ == 0) g_firstTick = now;
        g_lastTick = now;
        return 0;
    }
    case MSG_KEY_DOWN:
        std::printf("key %u modifiers %d\n", static_cast<unsigned>(wp), static_cast<int>(lp));
        std::fflush(stdout);
        return WindowDefaultProc(w, m, wp, lp);
    case MSG_COMMAND:
        // Reached when the main window itself has the focus; with the tool focused, ToolProc gets
        // the command instead.
        if (CommandId(wp) == 103) Say("command 103 main");
        return 0;
    case MSG_CLOSE:
        // The picture has to be saved before WindowDestroy, while the window still has contents to
        // read.
        if (g_png) Say(UiSavePng(w, g_png) ? "png written" : "png failed");
        WindowDestroy(w);
        return 0;
    case MSG_DESTROY: {
        // N ticks enclose N - 1 periods: 21 ticks over 312.5 ms give 312.5 / 20 = 15.625 ms. With
        // no tick or one, the difference is zero and the guard below avoids dividing by zero.
        double ms = std::chrono::duration<double, std::milli>(g_lastTick - g_firstTick).count();
        std::printf("ticks %d in %.0f ms, mean period %.2f ms\n", g_ticks, ms, g_ticks > 1 ? ms / (g_ticks - 1) : 0.0);
        std::fflush(stdout);
        MessagePostQuit(0);
        return 0;
    }
    default:
        return WindowDefaultProc(w, m, wp, lp);
    }
}

// Window classes have to be registered before WindowCreate can name them; a result of 0 from the
// registration means failure.
bool Register(const char* name, WindowProcedure proc, uint32_t style) {
    WindowClassInfo info{style, proc, 0, 0, nullptr, SystemColorBrush(SYSCOLOR_BUTTON_FACE), name};
    return WindowClassRegister(&info) != 0;
}

AcceleratorTable* g_table = nullptr;

// One pass of the program's loop: accelerators to the focused window, then the rest.
bool Handle(const Message& m) {
    if (m.message == MSG_QUIT) return false;
    // A key that matched has already become a command. Translating it as well would also deliver
    // it as a character.
    if (AcceleratorTranslate(g_table, WindowGetFocus(), &m)) return true;
    MessageTranslate(&m);
    MessageDispatch(&m);
    return true;
}

// Handles messages for a span of wall-clock time instead of until the queue is empty, so timers
// tick and windows repaint between two injected steps. The 1 ms sleep keeps the wait from
// spinning.
void Pump(int ms = 50) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    Message m;
    while (std::chrono::steady_clock::now() < end) {
        while (MessagePeek(&m)) Handle(m);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

int main(int argc, char** argv) {
    g_png = argc > 1 ? argv[1] : nullptr;
    const bool selfTest = argc > 2 && std::strcmp(argv[2], "--self-test") == 0;
    if (!UiInit(selfTest ? "headless" : nullptr)) return 2;
    if (!Register("demo_main", MainProc, 0) || !Register("demo_button", ButtonProc, CLASS_OWN_CONTEXT) ||
        !Register("demo_tool", ToolProc, 0))
        return 2;
    g_main = WindowCreate(0, "demo_main", "VORA UI Demo", STYLE_OVERLAPPED_WINDOW, 50, 50, 400, 300, nullptr, 1,
                          nullptr, nullptr);
    if (!g_main) return 3;
    WindowShow(g_main, SHOW_RESTORE);
    // The menu bar lies outside the client area, so MSG_PAINT does not cover it; it is drawn once
    // through its own context, which is given back afterwards.
    if (DcHandle band = WindowGetMenuBarContext(g_main)) {
        DcSetBackMode(band, BACK_TRANSPARENT);
        DcTextOut(band, 6, 2, "Devices  Settings  Help", -1);
        WindowReleaseContext(g_main, band);
    }
    // Owned by g_main, not its child: it has its own place on the screen and goes down when the
    // main window is destroyed.
    g_tool = WindowCreate(0, "demo_tool", "VORA UI Tool", STYLE_POPUP | STYLE_CAPTION | STYLE_SYSTEM_MENU, 350,
                          150, 200, 120, g_main, 0, nullptr, nullptr);
    WindowShow(g_tool, SHOW_RESTORE);
    std::printf("backend %s\n", UiBackendName());
    Say("ready");

    // The first entry matches the character 27 (Esc), the second the key Q pressed without
    // modifiers. Both yield command 103.
    const AcceleratorEntry entries[] = {{0, 27, 103}, {ACCEL_KEY, 'Q', 103}};
    g_table = AcceleratorTableCreate(entries, 2);

    if (selfTest) {
        // The same steps as the end-to-end script: click the button, click the main window
        // away from the tool, click the tool and press Esc, then close the main window.
        Pump();
        // Client point inside the button, which starts at 20,20 and is 100 by 30.
        Point p{60, 30};
        WindowClientToScreen(g_main, &p);
        UiInjectMouseButton(p.x, p.y, 1);
        UiInjectMouseButton(p.x, p.y, 0);
        Pump();
        // Client point 260,180 of the main window: clear of the button and to the left of the
        // tool, which starts at screen x 350.
        UiInjectMouseButton(p.x + 200, p.y + 150, 1);
        UiInjectMouseButton(p.x + 200, p.y + 150, 0);
        Pump();
        // Screen point 380,200 lies in both windows' rectangles, so the answer tells which one is
        // on top after the main window was clicked.
        if (UiWindowAtScreen(380, 200) == g_tool) Say("tool above main");
        Point t{50, 50};
        WindowClientToScreen(g_tool, &t);
        UiInjectMouseButton(t.x, t.y, 1);
        UiInjectMouseButton(t.x, t.y, 0);
        Pump();
        // The click before gave the tool the focus, so Esc becomes its command 103 and hides it.
        UiInjectKey(KEY_ESCAPE, 1);
        UiInjectKey(KEY_ESCAPE, 0);
        Pump();
        Pump(300);
        // Leads to MSG_CLOSE, then MSG_DESTROY, whose quit message ends the loop below.
        UiInjectClose(g_main);
    }

    Message m;
    while (MessageGet(&m)) Handle(m);
    AcceleratorTableDelete(g_table);
    UiShutdown();
    Say("exit");
    return 0;
}
