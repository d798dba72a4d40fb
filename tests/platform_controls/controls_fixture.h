// Headless window system with the standard controls, a main window that logs what it is
// told, input helpers and a scripted driver for modal loops.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/controls/dialog.h"
#include "platform/controls/menu.h"
#include "platform/core/message_box.h"
#include "platform/ui/ui.h"

struct Notification {
    WindowHandle window;
    unsigned id, code;
    bool operator==(const Notification& o) const { return window == o.window && id == o.id && code == o.code; }
};

inline std::vector<Notification> g_commands;  // MSG_COMMAND seen by the main window and dialogs
inline int g_mainMouseDowns = 0;

inline intptr_t MainProc(WindowHandle w, unsigned m, uintptr_t wp, intptr_t lp) {
    if (m == MSG_COMMAND) {
        g_commands.push_back({w, CommandId(wp), CommandCode(wp)});
        return 0;
    }
    if (m == MSG_MOUSE_DOWN) ++g_mainMouseDowns;
    return WindowDefaultProc(w, m, wp, lp);
}

// Logs commands; ends on 103 with 103 and on DIALOG_OK; Esc (DIALOG_CANCEL) is only logged.
inline intptr_t LoggingDialogProc(WindowHandle w, unsigned m, uintptr_t wp, intptr_t) {
    if (m != MSG_COMMAND) return 0;
    g_commands.push_back({w, CommandId(wp), CommandCode(wp)});
    if (CommandId(wp) == 103 && CommandCode(wp) == BUTTON_CLICKED) DialogEnd(w, 103);
    return 1;
}

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(UiInit("headless"), 1);
        ASSERT_EQ(ControlsInit(), 1);
        WindowClassInfo info{};
        info.procedure = MainProc;
        info.background = SystemColorBrush(SYSCOLOR_BUTTON_FACE);
        info.name = "TestMain";
        ASSERT_NE(WindowClassRegister(&info), 0u);
        g_commands.clear();
        g_mainMouseDowns = 0;
        script_.clear();
        ModalSetIdleHook(&ControlsTest::Idle, this);
    }
    void TearDown() override {
        ModalSetIdleHook(nullptr, nullptr);
        MessageBoxSetResponder(nullptr, nullptr);
        UiShutdown();
    }

    WindowHandle MakeMain(bool menuBand = false) {
        WindowHandle w = WindowCreate(0, "TestMain", "Main", STYLE_OVERLAPPED_WINDOW | STYLE_VISIBLE, 10, 10, 800,
                                      600, nullptr, menuBand ? 1 : 0, nullptr, nullptr);
        UiPumpPending();
        return w;
    }

    // Dispatches what is waiting, passing it by the menu first, as the program's loop does.
    static void Pump() {
        Message m;
        for (int guard = 0; guard < 100000 && MessagePeek(&m); ++guard) {
            if (m.message == MSG_QUIT) break;
            if (MenuTranslate(&m)) continue;
            MessageTranslate(&m);
            MessageDispatch(&m);
        }
    }

    static Point Centre(WindowHandle w) {
        Rect r;
        WindowGetRect(w, &r);
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    static void ClickScreen(int x, int y, bool pump = true) {
        UiInjectMouseMove(x, y);
        UiInjectMouseButton(x, y, 1);
        UiInjectMouseButton(x, y, 0);
        if (pump) Pump();
    }
    static void ClickClient(WindowHandle w, int x, int y, bool pump = true) {
        Point p{x, y};
        WindowClientToScreen(w, &p);
        ClickScreen(p.x, p.y, pump);
    }
    static void Click(WindowHandle w, bool pump = true) {
        Point c = Centre(w);
        ClickScreen(c.x, c.y, pump);
    }
    static void Key(unsigned key, int modifiers = 0, bool pump = true) {
        UiInjectKey(key, 1, modifiers);
        UiInjectKey(key, 0, modifiers);
        if (pump) Pump();
    }
    // Letters, digits, space and . - / only.
    static void Type(const std::string& text, bool pump = true) {
        for (char c : text) {
            if (c >= 'a' && c <= 'z') Key(static_cast<unsigned>(c - 'a' + 'A'), 0, false);
            else if (c >= 'A' && c <= 'Z') Key(static_cast<unsigned>(c), KEYMOD_SHIFT, false);
            else if (c >= '0' && c <= '9') Key(static_cast<unsigned>(c), 0, false);
            else if (c == ' ') Key(KEY_SPACE, 0, false);
            else if (c == '.') Key(KEY_OEM_PERIOD, 0, false);
            else if (c == '-') Key(KEY_OEM_MINUS, 0, false);
            else if (c == '/') Key(KEY_OEM_SLASH, 0, false);
        }
        if (pump) Pump();
    }
    static std::string Text(WindowHandle w) {
        std::vector<char> buf(static_cast<size_t>(WindowGetTextLength(w)) + 1);
        WindowGetText(w, buf.data(), static_cast<int>(buf.size()));
        return buf.data();
    }

    // Steps run one per idle moment of a modal loop; with none left the modal window is ended
    // (a dialog with -99), so that a test that goes wrong fails instead of hanging.
    using Step = std::function<void(WindowHandle modal)>;
    void Then(Step step) { script_.push_back(std::move(step)); }
    static void Idle(WindowHandle modal, void* self) {
        auto* t = static_cast<ControlsTest*>(self);
        if (t->script_.empty()) {
            ++t->unscripted_;
            if (MenuOpenPopup() == modal) Key(KEY_ESCAPE, 0, false);
            else DialogEnd(modal, -99);
            return;
        }
        Step step = std::move(t->script_.front());
        t->script_.pop_front();
        step(modal);
        // A step whose input reached nobody must still lead to the next idle moment.
        if (WindowIsAlive(modal)) MessagePost(modal, MSG_NULL, 0, 0);
    }

    std::deque<Step> script_;
    int unscripted_ = 0;
};
