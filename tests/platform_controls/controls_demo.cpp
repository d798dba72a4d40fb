// A small program on the standard controls for the end-to-end test: a main window with the
// program's menu; "&Devices" runs the device dialog (template 110) modally, "&About" shows a
// message box. It reports on standard output, one line per event, with the client-relative
// places the test clicks.
//   controls_demo OUTDIR
#include <cstdio>
#include <string>

#include "platform/controls/controls.h"
#include "platform/controls/dialog.h"
#include "platform/controls/menu.h"
#include "platform/core/message_box.h"
#include "platform/ui/ui.h"
#include "resources/dialog_templates.h"
#include "resources/menu_resources.h"

namespace {

std::string g_out;
WindowHandle g_main = nullptr;
WindowHandle g_lastIdle = nullptr;

void Say(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

// Centre of a control, in its dialog's client coordinates.
void SayPlace(const char* name, WindowHandle control, int dy = 0) {
    Rect r;
    WindowGetRect(control, &r);
    Point p{(r.left + r.right) / 2, (r.top + r.bottom) / 2 + dy};
    WindowScreenToClient(WindowGetRoot(control), &p);
    Say(std::string("place ") + name + " " + std::to_string(p.x) + " " + std::to_string(p.y));
}

intptr_t DeviceProc(WindowHandle d, unsigned m, uintptr_t wp, intptr_t) {
    if (m == MSG_DIALOG_INIT) {
        for (const char* n : {"Default Capture Device", "Virtual Test Signal"}) ListBoxAddString(DialogGetItem(d, 1002), n);
        for (const char* n : {"Default Output Device", "Virtual Null Output"}) ListBoxAddString(DialogGetItem(d, 1005), n);
        ListBoxSetSelection(DialogGetItem(d, 1002), 0);
        ListBoxSetSelection(DialogGetItem(d, 1005), 0);
        DialogSetItemText(d, 1001, "Default Capture Device");
        DialogSetItemText(d, 1004, "Default Output Device");
        ButtonSetCheck(DialogGetItem(d, 1010), 1);
        WindowHandle list = DialogGetItem(d, 1002);
        const int row = static_cast<int>(MessageSend(list, LIST_GET_ITEM_HEIGHT, 0, 0));
        Rect lr;
        WindowGetRect(list, &lr);
        SayPlace("second-capture", list, -(lr.bottom - lr.top) / 2 + row + row / 2 + 2);
        SayPlace("rate-48000", DialogGetItem(d, 1011));
        SayPlace("close", DialogGetItem(d, 103));
        Say("dialog open");
        return 1;
    }
    if (m == MSG_CLOSE) {
        DialogEnd(d, 0);
        return 1;
    }
    if (m != MSG_COMMAND) return 0;
    const unsigned id = CommandId(wp), code = CommandCode(wp);
    if (id == 1002 && code == LIST_SELECTION_CHANGED) {
        WindowHandle list = DialogGetItem(d, 1002);
        char name[64];
        ListBoxGetText(list, ListBoxGetSelection(list), name, sizeof name);
        DialogSetItemText(d, 1001, name);
        Say(std::string("selected ") + name);
    }
    if ((id == 1010 || id == 1011) && code == BUTTON_CLICKED) Say(id == 1011 ? "rate 48000" : "rate 44100");
    if (id == 103) {
        UiSavePng(d, (g_out + "/devices_dialog_sdl.png").c_str());
        Say("input " + std::to_string(ListBoxGetSelection(DialogGetItem(d, 1002))) + " rate " +
            (ButtonGetCheck(DialogGetItem(d, 1011)) ? "48000" : "44100"));
        DialogEnd(d, 103);
    }
    return 1;
}

intptr_t MainProc(WindowHandle w, unsigned m, uintptr_t wp, intptr_t lp) {
    switch (m) {
    case MSG_COMMAND:
        if (CommandId(wp) == 104) {
            Say("devices");
            Say("dialog result " + std::to_string(DialogRunModal(&DIALOG_TEMPLATE_110, w, DeviceProc, 0)));
        } else if (CommandId(wp) == 40005) {
            int answer = MessageBoxShow(w, "VORA controls demo.\r\nPress OK.", "VORA", MB_OK_ONLY);
            Say("about answered " + std::to_string(answer));
        }
        return 0;
    case MSG_DESTROY:
        MessagePostQuit(0);
        return 0;
    default:
        return WindowDefaultProc(w, m, wp, lp);
    }
}

// Tells the test where the OK button of a message box is, once per message box. Only boxes
// are remembered: a box may get the address of a modal window that went before it.
void Idle(WindowHandle modal, void*) {
    if (modal == g_lastIdle) return;
    if (WindowHandle ok = WindowGetChild(modal, MB_ANSWER_OK)) {
        g_lastIdle = modal;
        SayPlace("box-ok", ok);
        Say("box open");
    }
}

}  // namespace

int main(int argc, char** argv) {
    g_out = argc > 1 ? argv[1] : ".";
    UiInit(nullptr);
    ControlsInit();
    Say(std::string("backend ") + UiBackendName());
    WindowClassInfo info{};
    info.procedure = MainProc;
    info.background = SystemColorBrush(SYSCOLOR_BUTTON_FACE);
    info.name = "ControlsDemo";
    WindowClassRegister(&info);
    g_main = WindowCreate(0, "ControlsDemo", "VORA Controls Demo", STYLE_OVERLAPPED_WINDOW | STYLE_VISIBLE, 40, 40,
                          500, 300, nullptr, 1, nullptr, nullptr);
    int count = 0;
    const MenuEntry* entries = ResourceMenu(RESOURCE_MENU_MAIN, &count);
    MenuBar* bar = MenuBarCreate(entries, count);
    if (!MenuBarAttach(g_main, bar)) Say("menu bar not attached");
    WindowCreate(EXSTYLE_CLIENT_EDGE, CLASS_EDIT, "Using Wave In As Input", STYLE_CHILD | STYLE_VISIBLE | ES_READ_ONLY,
                 100, 45, 300, 25, g_main, 3, nullptr, nullptr);
    WindowCreate(0, CLASS_BUTTON, "Input", STYLE_CHILD | STYLE_VISIBLE, 8, 45, 80, 25, g_main, 1, nullptr, nullptr);
    Rect devices;
    if (!MenuBarEntryRect(g_main, 0, &devices)) Say("no menu entry rectangle");
    Rect outer;
    WindowGetRect(g_main, &outer);
    Point origin{0, 0};
    WindowClientToScreen(g_main, &origin);
    // The menu entry relative to the client area (the band lies above it, so y is negative).
    Say("place devices-menu " + std::to_string((devices.left + devices.right) / 2 - origin.x) + " " +
        std::to_string((devices.top + devices.bottom) / 2 - origin.y));
    ModalSetIdleHook(Idle, nullptr);
    Say("ready");
    Message m;
    while (MessageGet(&m)) {
        if (MenuTranslate(&m)) continue;
        MessageTranslate(&m);
        MessageDispatch(&m);
    }
    MenuBarDelete(bar);
    UiShutdown();
    Say("done");
    return 0;
}
