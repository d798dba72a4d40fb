// Static text: one or more lines ("\r\n" or "\n" breaks), left or centred. Takes no input.
#include <string>
#include <vector>

#include "platform/controls/controls_internal.h"

using namespace stdctl;

namespace {

// ControlCommonMessage sees each message first: true means it is finished and result is the
// answer, otherwise base is ready for the paint case.
intptr_t StaticProc(WindowHandle w, unsigned message, uintptr_t wparam, intptr_t lparam) {
    ControlBase* base = nullptr;
    intptr_t result = 0;
    if (ControlCommonMessage(w, message, wparam, lparam, &base, &result)) return result;
    if (message == MSG_CREATE) {
        WindowEnable(w, 0);  // clicks go to what lies below
        return 0;
    }
    switch (message) {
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
        // The extra byte holds the terminator TextLines needs; the vector starts zeroed, so empty
        // text is a valid empty string.
        std::vector<char> text(static_cast<size_t>(WindowGetTextLength(w)) + 1);
        WindowGetText(w, text.data(), static_cast<int>(text.size()));
        const int height = TextHeight(dc);
        int y = 0;
        for (const std::string& line : stdctl::TextLines(text.data())) {
            int x = 0;
            // Measured with the mnemonic-aware width because the line is drawn that way. A
            // 60-pixel line in a 200-pixel control starts at x = 70; a line wider than the control
            // gets a negative x and overhangs equally on both sides.
            if (WindowGetStyle(w) & SS_CENTER) x = (rc.right - MnemonicTextWidth(dc, line.c_str())) / 2;
            DrawMnemonicText(dc, x, y, line.c_str(), COLOR_TEXT);
            y += height;
        }
        PaintEnd(w, &p);
        return 0;
    }
    default:
        return ControlDefaultProc(w, message, wparam, lparam);
    }
}

}  // namespace

int stdctl::StaticClassRegister() { return RegisterControlClass(CLASS_STATIC, StaticProc, SYSCOLOR_BUTTON_FACE); }
