// Driving the selector dialogs in tests: a script of steps run one per idle turn of a modal
// loop, a recorder of the message boxes shown, and item helpers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/controls/dialog.h"
#include "platform/core/message_box.h"
#include "platform/core/text.h"

using Step = std::function<void(WindowHandle modal)>;

struct Script {
    std::vector<Step> steps;
    size_t next = 0;
    int idleTurns = 0;
};

// The modal idle hook: the next step, then a wake-up for the turn after it.
inline void RunStep(WindowHandle modal, void* user) {
    auto* script = static_cast<Script*>(user);
    if (++script->idleTurns > 2000) {  // a script that lost its way must not hang the test
        DialogEnd(modal, DIALOG_CANCEL);
        return;
    }
    if (script->next < script->steps.size()) script->steps[script->next++](modal);
    // A step itself may have sent everything synchronously.
    if (WindowIsAlive(modal)) MessagePost(modal, MSG_NULL, 0, 0);
}

// Message boxes shown, answered Yes or OK.
struct Shown {
    std::vector<std::string> texts;
    std::vector<std::string> captions;
};
inline int Answer(WindowHandle, const char* text, const char* caption, unsigned style, void* user) {
    static_cast<Shown*>(user)->texts.push_back(text);
    static_cast<Shown*>(user)->captions.push_back(caption);
    return style == MB_YES_NO ? MB_ANSWER_YES : MB_ANSWER_OK;
}

inline void Command(WindowHandle dialog, int id, unsigned code = 0) {
    MessageSend(dialog, MSG_COMMAND, (static_cast<uintptr_t>(code) << 16) | static_cast<unsigned>(id),
                reinterpret_cast<intptr_t>(DialogGetItem(dialog, id)));
}

inline std::string Text(WindowHandle dialog, int id) {
    char out[2 * MAX_PATH_CHARS];
    DialogGetItemText(dialog, id, out, sizeof out);
    return out;
}

inline std::vector<std::string> Entries(WindowHandle dialog, int id) {
    WindowHandle list = DialogGetItem(dialog, id);
    std::vector<std::string> out;
    for (int i = 0; i < ListBoxGetCount(list); ++i) {
        char text[MAX_PATH_CHARS];
        ListBoxGetText(list, i, text, sizeof text);
        out.push_back(text);
    }
    return out;
}
