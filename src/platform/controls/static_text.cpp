// Static text: one or more lines ("\r\n" or "\n" breaks), left or centred. Takes no input.
#include <string>
#include <vector>

#include "platform/controls/controls_internal.h"
#include "platform/ui/ui.h"

namespace {

std::vector<std::string> Lines(const char* text) {
    std::vector<std::string> out(1);
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\r' && p[1] == '\n') continue;
        if (*p == '\n' || *p == '\r') {
            out.emplace_back();
            continue;
        }
        out.back() += *p;
    }
    return out;
}

intptr_t StaticProc(WindowHandle w, unsigned message, uintptr_t wparam, intptr_t lparam) {
    auto* base = static_cast<ControlBase*>(WindowGetPointer(w, 0));
    if (message == MSG_CREATE) {
        base = new ControlBase;
        base->sequence = ControlNextSequence();
        WindowSetPointer(w, 0, base);
        WindowEnable(w, 0);  // clicks go to what lies below
        return 0;
    }
    if (!base) return WindowDefaultProc(w, message, wparam, lparam);
    intptr_t result = 0;
    if (ControlHandleFontMessage(w, base, message, wparam, &result)) return result;
    switch (message) {
    case MSG_DESTROY:
        WindowSetPointer(w, 0, nullptr);
        delete base;
        return 0;
    case MSG_SET_TEXT:
        WindowInvalidate(w, nullptr, 1);
        return 0;
    case MSG_PAINT: {
        PaintInfo p;
        DcHandle dc = PaintBegin(w, &p);
        if (!dc) return 0;
        Rect rc;
        WindowGetClientRect(w, &rc);
        FillColor(dc, 0, 0, rc.right, rc.bottom, COLOR_FACE);
        DcSelectFont(dc, base->font ? base->font : FontStockDefault());
        std::vector<char> text(static_cast<size_t>(WindowGetTextLength(w)) + 1);
        WindowGetText(w, text.data(), static_cast<int>(text.size()));
        const int height = TextHeight(dc);
        int y = 0;
        for (const std::string& line : Lines(text.data())) {
            int x = 0;
            if (WindowGetStyle(w) & SS_CENTER) x = (rc.right - MnemonicTextWidth(dc, line.c_str())) / 2;
            DrawMnemonicText(dc, x, y, line.c_str(), COLOR_TEXT);
            y += height;
        }
        PaintEnd(w, &p);
        return 0;
    }
    default:
        return WindowDefaultProc(w, message, wparam, lparam);
    }
}

// The deepest visible, enabled window under a screen point, as the layer routes clicks.
WindowHandle Deepest(WindowHandle w, int x, int y) {
    int n = WindowGetChildren(w, nullptr, 0);
    std::vector<WindowHandle> kids(static_cast<size_t>(n > 0 ? n : 0));
    WindowGetChildren(w, kids.data(), n);
    for (WindowHandle c : kids) {
        if (!WindowIsVisible(c) || !WindowIsEnabled(c)) continue;
        Rect r;
        WindowGetRect(c, &r);
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return Deepest(c, x, y);
    }
    return w;
}

}  // namespace

int StaticClassRegister() {
    WindowClassInfo info{};
    info.procedure = StaticProc;
    info.windowExtraBytes = CONTROL_EXTRA_BYTES;
    info.background = SystemColorBrush(SYSCOLOR_BUTTON_FACE);
    info.name = CLASS_STATIC;
    return WindowClassRegister(&info) != 0;
}

void UiInjectMouseWheel(int x, int y, int steps) {
    WindowHandle top = UiWindowAtScreen(x, y);
    if (!top || !WindowIsEnabled(top)) return;
    WindowHandle target = Deepest(top, x, y);
    Point p{x, y};
    WindowScreenToClient(target, &p);
    MessagePost(target, MSG_WHEEL_SCROLL, static_cast<uintptr_t>(static_cast<intptr_t>(steps)), PackPoint(p.x, p.y));
}
