// Message boxes. The window system installs the provider that shows real boxes; until it
// does (offline tools, tests without windows) a test responder answers, and with neither
// the text goes to standard error and the default answer is returned.
#pragma once

#include "platform/core/handle.h"

enum MessageBoxStyle : unsigned {
    MB_OK_ONLY = 0,  // one OK button
    MB_YES_NO = 4,   // Yes and No buttons
};

enum MessageBoxAnswer : int {
    MB_ANSWER_OK = 1,
    MB_ANSWER_YES = 6,
    MB_ANSWER_NO = 7,
};

// Text may hold "\r\n" line breaks. Returns the button pressed.
int MessageBoxShow(WindowHandle owner, const char* text, const char* caption, unsigned style);

using MessageBoxProvider = int (*)(WindowHandle owner, const char* text, const char* caption,
                                   unsigned style);
void MessageBoxSetProvider(MessageBoxProvider provider);

// Tests: answers every box instead of the provider and may record what was shown.
using MessageBoxResponder = int (*)(WindowHandle owner, const char* text, const char* caption,
                                    unsigned style, void* userData);
void MessageBoxSetResponder(MessageBoxResponder responder, void* userData);
