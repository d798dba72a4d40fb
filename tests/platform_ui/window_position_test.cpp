// The window position check: a tool window partly off the screen comes back onto it, same
// size; one larger than the screen stays where it is, after a message.
#include "platform/ui/window_position.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/message_box.h"
#include "platform/ui/ui.h"

namespace {

// One message box as the check asked for it. The strings are copies, so they can be compared after
// the call that passed them has returned.
struct Box {
    WindowHandle owner;
    std::string text, caption;
    unsigned style;
};

// Stands in for the user: user is the vector handed over with the responder, and the immediate OK
// lets the check go on without waiting for a click.
int Record(WindowHandle owner, const char* text, const char* caption, unsigned style, void* user) {
    static_cast<std::vector<Box>*>(user)->push_back({owner, text, caption, style});
    return MB_ANSWER_OK;
}

intptr_t Plain(WindowHandle w, unsigned m, uintptr_t wp, intptr_t lp) { return WindowDefaultProc(w, m, wp, lp); }

TEST(WindowPositionCheck, KeepsToolWindowsOnTheScreen) {
    ASSERT_EQ(UiInit("headless"), 1);  // 1024 x 768
    std::vector<Box> shown;
    MessageBoxSetResponder(Record, &shown);
    WindowClassInfo info{};
    info.procedure = Plain;
    info.name = "PositionTool";
    ASSERT_NE(WindowClassRegister(&info), 0u);

    struct Case {
        const char* name;
        Rect before;  // outer rectangle
        int result;
        Rect after;
        const char* message;  // null: none
    };
    // A window that fits is moved by the least distance, keeping its size: 255 wide past the right
    // edge ends at left 1024 - 255 = 769, and 235 high past the bottom at top 768 - 235 = 533.
    // Both axes may move at once. Exactly 1024 x 768 still fits, while 1035 wide or 769 high does
    // not; then the result is 0, the rectangle stays as it was and one message is shown.
    const Case cases[] = {
        {"inside: left alone", {100, 100, 355, 335}, 1, {100, 100, 355, 335}, nullptr},
        {"half off the right edge", {900, 100, 1155, 335}, 1, {769, 100, 1024, 335}, nullptr},
        {"half off the bottom", {100, 700, 355, 935}, 1, {100, 533, 355, 768}, nullptr},
        {"off the left and the top", {-120, -50, 135, 185}, 1, {0, 0, 255, 235}, nullptr},
        {"off the right and the top", {2000, -400, 2505, 45}, 1, {519, 0, 1024, 445}, nullptr},
        {"exactly the screen", {0, 0, 1024, 768}, 1, {0, 0, 1024, 768}, nullptr},
        {"wider than the screen", {-10, 100, 1025, 335}, 0, {-10, 100, 1025, 335},
         "Window Width Exceeds Sreen Width"},
        {"taller than the screen", {2000, 10, 2100, 779}, 0, {2000, 10, 2100, 779},
         "Window Height Exceeds Screen Height"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case counts only its own boxes.
        shown.clear();
        WindowHandle w = WindowCreate(0, "PositionTool", "tool", STYLE_POPUP | STYLE_CAPTION | STYLE_SYSTEM_MENU,
                                      c.before.left, c.before.top, c.before.right - c.before.left,
                                      c.before.bottom - c.before.top, nullptr, 0, nullptr, nullptr);
        ASSERT_NE(w, nullptr);
        WindowShow(w, SHOW_RESTORE);
        EXPECT_EQ(WindowPositionCheck(w), c.result);
        Rect r{};
        WindowGetRect(w, &r);
        EXPECT_EQ(r.left, c.after.left);
        EXPECT_EQ(r.top, c.after.top);
        EXPECT_EQ(r.right, c.after.right);
        EXPECT_EQ(r.bottom, c.after.bottom);
        if (c.message) {
            // Stops here if no box came, since the lines below read shown[0].
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text, c.message);
            EXPECT_EQ(shown[0].caption, "Window Position Check");
            EXPECT_EQ(shown[0].owner, w);
            EXPECT_EQ(shown[0].style, static_cast<unsigned>(MB_OK_ONLY));
        } else {
            EXPECT_TRUE(shown.empty());
        }
        WindowDestroy(w);
    }
    // A window that is gone has no placement.
    EXPECT_EQ(WindowPositionCheck(nullptr), 0);
    // The responder holds the address of the local vector, so it is removed before the vector goes
    // out of scope.
    MessageBoxSetResponder(nullptr, nullptr);
    UiShutdown();
}

}  // namespace
