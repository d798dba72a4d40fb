// Headless window system, one parent window and a record of the message boxes shown.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/message_box.h"
#include "platform/ui/ui.h"

struct ShownBox {
    WindowHandle owner;
    std::string text;
    std::string caption;
};

// The user pointer is the vector handed over in SetUp. Text and caption are copied into strings,
// so a record outlives the caller's buffers, but neither may be null.
inline int RecordBox(WindowHandle owner, const char* text, const char* caption, unsigned, void* user) {
    static_cast<std::vector<ShownBox>*>(user)->push_back({owner, text, caption});
    return MB_ANSWER_OK;
}

inline intptr_t PlainParentProcedure(WindowHandle w, unsigned m, uintptr_t wp, intptr_t lp) {
    return WindowDefaultProc(w, m, wp, lp);
}

class ControlsTest : public ::testing::Test {
protected:
    static constexpr int PARENT_X = 100;  // screen place of the parent (no frame: client = window)
    static constexpr int PARENT_Y = 50;

    // The window system must run before the class is registered, and the class must exist before
    // the parent is created from it. The responder comes last and holds a pointer to shown_.
    void SetUp() override {
        ASSERT_EQ(UiInit("headless"), 1);
        WindowClassInfo info{};
        info.procedure = PlainParentProcedure;
        info.background = SystemColorBrush(SYSCOLOR_BUTTON_FACE);
        info.name = "ControlsTestParent";
        WindowClassRegister(&info);
        parent_ = WindowCreate(0, "ControlsTestParent", "parent", STYLE_POPUP | STYLE_VISIBLE, PARENT_X, PARENT_Y,
                               820, 600, nullptr, 0, nullptr, nullptr);
        ASSERT_NE(parent_, nullptr);
        MessageBoxSetResponder(RecordBox, &shown_);
    }
    // The responder is withdrawn first, because its pointer to shown_ dies with the fixture.
    void TearDown() override {
        MessageBoxSetResponder(nullptr, nullptr);
        UiShutdown();
    }

    // Screen point of a client point of a window.
    static Point Screen(WindowHandle w, int x, int y) {
        // Injected mouse input takes screen coordinates: client point 10, 20 of the parent becomes
        // 110, 70.
        Point p{x, y};
        WindowClientToScreen(w, &p);
        return p;
    }
    static void Press(WindowHandle w, int x, int y) {
        const Point p = Screen(w, x, y);
        UiInjectMouseButton(p.x, p.y, 1);
        // Pumping here lets the window handle the press before the helper returns, so a test can
        // check the result on its next line.
        UiPumpPending();
    }
    static void Release(WindowHandle w, int x, int y) {
        const Point p = Screen(w, x, y);
        UiInjectMouseButton(p.x, p.y, 0);
        UiPumpPending();
    }
    static void MoveTo(WindowHandle w, int x, int y) {
        const Point p = Screen(w, x, y);
        UiInjectMouseMove(p.x, p.y);
        UiPumpPending();
    }
    static void Click(WindowHandle w, int x, int y) {
        Press(w, x, y);
        Release(w, x, y);
    }
    // What the screen shows at a client point of the window.
    static Color Pixel(WindowHandle w, int x, int y) {
        // Pending paint messages run first; otherwise the pixel could show the state before the
        // last change.
        UiPumpPending();
        return UiReadPixel(w, x, y);
    }

    // The whole text has to match; a part of it does not count.
    bool Said(const std::string& text) const {
        for (const ShownBox& b : shown_)
            if (b.text == text) return true;
        return false;
    }

    WindowHandle parent_ = nullptr;
    std::vector<ShownBox> shown_;
};

constexpr Color BLACK = Rgb(0, 0, 0);
constexpr Color WHITE = Rgb(255, 255, 255);
constexpr Color GREY = Rgb(192, 192, 192);
constexpr Color RED = Rgb(255, 0, 0);
