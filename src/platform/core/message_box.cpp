/*
 * Sends each box to the responder if one is set, else to the provider, else to standard error; the
 * process-wide atomic hooks are loaded on every call, so storing null removes one.
 */
#include "platform/core/message_box.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<MessageBoxProvider> g_provider{nullptr};
std::atomic<MessageBoxResponder> g_responder{nullptr};
std::atomic<void*> g_responderData{nullptr};

}  // namespace

int MessageBoxShow(WindowHandle owner, const char* text, const char* caption, unsigned style) {
    if (MessageBoxResponder responder = g_responder.load())
        return responder(owner, text, caption, style, g_responderData.load());
    if (MessageBoxProvider provider = g_provider.load()) return provider(owner, text, caption, style);
    // No window system: say it on standard error; a question is answered No, which never
    // creates or destroys anything.
    std::fprintf(stderr, "%s: ", caption ? caption : "");
    // A break in the text becomes one space: "a\r\nb" prints as "a b".
    for (const char* p = text ? text : ""; *p; ++p)
        if (*p != '\r') std::fputc(*p == '\n' ? ' ' : *p, stderr);
    std::fputc('\n', stderr);
    return style == MB_YES_NO ? MB_ANSWER_NO : MB_ANSWER_OK;
}

void MessageBoxSetProvider(MessageBoxProvider provider) { g_provider.store(provider); }

void MessageBoxSetResponder(MessageBoxResponder responder, void* userData) {
    // Stored before the function, so a call that loads the new responder cannot pair it with older
    // data.
    g_responderData.store(userData);
    g_responder.store(responder);
}
