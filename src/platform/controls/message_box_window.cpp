// Message boxes as dialogs of the layer: the text (lines broken at "\r\n"), then OK or Yes
// and No. The first button is the default; Esc and the close box answer an OK box only.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/controls/controls_internal.h"
#include "platform/controls/dialog_internal.h"
#include "platform/core/message_box.h"
#include "platform/ui/ui.h"

using namespace stdctl;

namespace {

constexpr int MARGIN = 16;
constexpr int BUTTON_W = 75, BUTTON_H = 23, BUTTON_GAP = 8;
constexpr int TEXT_ID = 0xFFFF;
constexpr int MIN_CLIENT_W = 240;  // room for the caption beside a window manager's buttons

intptr_t BoxProc(WindowHandle w, unsigned message, uintptr_t wparam, intptr_t) {
    if (message != MSG_COMMAND) return 0;
    const unsigned style = static_cast<unsigned>(WindowGetUserData(w));
    const unsigned id = CommandId(wparam);
    if (id == MB_ANSWER_OK || id == MB_ANSWER_YES || id == MB_ANSWER_NO) {
        DialogEnd(w, static_cast<intptr_t>(id));
        return 1;
    }
    if (id == DIALOG_CANCEL) {
        if (style != MB_YES_NO) DialogEnd(w, MB_ANSWER_OK);
        return 1;  // Yes and No: Esc and the close box do nothing
    }
    return 1;
}

void Tell(const char* text, const char* caption) {
    std::fprintf(stderr, "%s: ", caption ? caption : "");
    for (const char* p = text ? text : ""; *p; ++p)
        if (*p != '\r') std::fputc(*p == '\n' ? ' ' : *p, stderr);
    std::fputc('\n', stderr);
}

// Where nobody can answer (no screen and no test driving the loop, or the window system shut
// down), the box is told on standard error and answered by default, like the core fallback.
int Unanswerable(const char* text, const char* caption, unsigned style) {
    Tell(text, caption);
    return style == MB_YES_NO ? MB_ANSWER_NO : MB_ANSWER_OK;
}

int ShowBox(WindowHandle owner, const char* text, const char* caption, unsigned style) {
    if (std::strcmp(UiBackendName(), "headless") == 0 && !ModalHasIdleHook())
        return Unanswerable(text, caption, style);
    // Test hook, beside VORA_UI_BACKEND: end-to-end tests read what a shown box says.
    if (const char* echo = std::getenv("VORA_UI_ECHO_MESSAGES"); echo && *echo == '1') Tell(text, caption);
    Font* font = DialogFontCreate(8);
    std::vector<std::string> lines = stdctl::TextLines(text);
    int textW = 0, lineH = 16;
    if (DcHandle dc = MemoryContextCreate(nullptr)) {
        Font* old = DcSelectFont(dc, font);
        for (const std::string& l : lines) {
            Point size{0, 0};
            DcGetTextExtent(dc, l.c_str(), static_cast<int>(l.size()), &size);
            textW = std::max(textW, static_cast<int>(size.x));
        }
        Point cap{0, 0};
        const char* c = caption ? caption : "";
        DcGetTextExtent(dc, c, static_cast<int>(std::string(c).size()), &cap);
        textW = std::max(textW, static_cast<int>(cap.x) + 24);  // the caption should fit too
        lineH = TextHeight(dc);
        DcSelectFont(dc, old);
        MemoryContextDelete(dc);
    }
    const bool yesNo = style == MB_YES_NO;
    const int buttons = yesNo ? 2 : 1;
    const int rowW = buttons * BUTTON_W + (buttons - 1) * BUTTON_GAP;
    const int textH = static_cast<int>(lines.size()) * lineH;
    const int clientW = std::max(std::max(textW, rowW) + 2 * MARGIN, MIN_CLIENT_W);
    const int clientH = MARGIN + textH + MARGIN + BUTTON_H + 12;
    WindowHandle box = DialogCreateBare(caption ? caption : "", STYLE_POPUP | STYLE_CAPTION | STYLE_SYSTEM_MENU,
                                        clientW, clientH, owner, BoxProc, font, 0);
    if (!box) return Unanswerable(text, caption, style);  // the window system was shut down
    WindowSetUserData(box, static_cast<intptr_t>(style));
    Font* boxFont = DialogGetFont(box);
    WindowHandle label = WindowCreate(0, CLASS_STATIC, text ? text : "", STYLE_CHILD | STYLE_VISIBLE, MARGIN,
                                      MARGIN, clientW - 2 * MARGIN, textH, box, TEXT_ID, nullptr, nullptr);
    ControlSetFont(label, boxFont);
    int x = (clientW - rowW) / 2, y = MARGIN + textH + MARGIN;
    struct { const char* text; int id; } row[2] = {{"OK", MB_ANSWER_OK}, {nullptr, 0}};
    if (yesNo) {
        row[0] = {"&Yes", MB_ANSWER_YES};
        row[1] = {"&No", MB_ANSWER_NO};
    }
    for (int i = 0; i < buttons; ++i) {
        uint32_t s = STYLE_CHILD | STYLE_VISIBLE | STYLE_TABSTOP | (i == 0 ? BS_DEFAULT_PUSH_BUTTON : BS_PUSH_BUTTON);
        WindowHandle b = WindowCreate(0, CLASS_BUTTON, row[i].text, s, x, y, BUTTON_W, BUTTON_H, box, row[i].id,
                                      nullptr, nullptr);
        ControlSetFont(b, boxFont);
        x += BUTTON_W + BUTTON_GAP;
    }
    // Top-most always: above its owner and above every top-most window of the program (tool
    // windows, a modal dialog over the owner), which would otherwise hide a box that holds
    // the keyboard while the program looks frozen.
    WindowHandle ownerRoot = owner ? WindowGetRoot(owner) : nullptr;
    WindowSetPosition(box, PositionTopMost(), 0, 0, 0, 0, POSITION_NO_MOVE | POSITION_NO_SIZE | POSITION_NO_ACTIVATE);
    intptr_t answer = DialogRunModalWindow(box, ownerRoot);
    if (answer != MB_ANSWER_OK && answer != MB_ANSWER_YES && answer != MB_ANSWER_NO)
        answer = yesNo ? MB_ANSWER_NO : MB_ANSWER_OK;  // destroyed from outside
    return static_cast<int>(answer);
}

}  // namespace

void stdctl::MessageBoxInstallProvider() { MessageBoxSetProvider(ShowBox); }
