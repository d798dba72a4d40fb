/*
 * Shows, as a bar with hours:minutes:seconds text over it, how far an input file has been read or
 * how much room an output file has left. TimersModuleInit comes first; TimerCreate then takes a
 * free record from a fixed table, and TimerBind ties it to a wave file it does not own.
 * TimerUpdate does the drawing, and only when the whole second has changed, while painting just
 * clears the window and forces the next update to draw. Bind, unbind, paint and destroy take the
 * shared audio lock; TimerUpdate takes none, so only a caller holding it is kept apart from them.
 */
#include "app/elapsed_timer.h"

#include <cstring>

#include "platform/core/message_box.h"
#include "platform/core/table.h"
#include "platform/ui/window.h"

namespace {

struct TimersModule {
    // A record is free while its window is null. Its address serves as the window's id, so records
    // must not move.
    ElapsedTimer table[MAX_TIMERS];
    Pen* nullPen;
    AudioLock* lock;
    // Kept as a pointer and read at each update, so a changed rate counts without binding again.
    const int32_t* sampleRate;
    InstanceHandle instance;
    char iniPath[MAX_PATH_CHARS];
};
TimersModule g_timers;

constexpr const char* CAPTION = "Timers Module";

ElapsedTimer* TimerOf(WindowHandle window) {
    return reinterpret_cast<ElapsedTimer*>(WindowGetId(window));
}

// The amount shown and the whole of the bar, in bytes of the bound file.
void Amounts(const ElapsedTimer* t, uint32_t* amount, uint32_t* whole) {
    const WaveFile* f = t->file;
    // Input counts up from the start of the data, output counts down to the limit. With dataStart
    // 44, spaceLimit 1044 and position 544, an output timer has 500 of 1000 bytes left: half a
    // bar.
    if (t->kind == TIMER_KIND_INPUT) {
        *amount = f->position - f->dataStart;
        *whole = f->dataEnd - f->dataStart;
    } else {
        // Writing never stops at spaceLimit: past it no space is left, rather than a wrapped count.
        *amount = f->position < f->spaceLimit ? f->spaceLimit - f->position : 0;
        *whole = f->spaceLimit - f->dataStart;
    }
}

// Runs inside WindowCreate, so TimerCreate must have set the kind before that call.
void OnCreate(WindowHandle window, const CreateInfo* info) {
    ElapsedTimer* t = reinterpret_cast<ElapsedTimer*>(info->id);
    t->window = window;
    t->countsUp = t->kind == TIMER_KIND_INPUT ? 1 : 0;
    t->style = 2;
    WindowGetClientRect(window, &t->clientRect);
    const int width = t->clientRect.right - t->clientRect.left;
    const int height = t->clientRect.bottom - t->clientRect.top;
    t->textX = (width - 72) / 2;
    t->textY = (height - 16) / 2;
    // The window class has its own context, so the pen, colours and mode selected here still hold
    // when TimerUpdate draws.
    t->context = WindowGetContext(window);
    t->restColor = Rgb(255, 255, 255);
    t->barColor = Rgb(128, 128, 255);
    t->textColor = Rgb(0, 0, 0);
    t->backgroundColor = Rgb(192, 192, 192);
    t->restBrush = BrushCreateSolid(t->restColor);
    t->barBrush = BrushCreateSolid(t->barColor);
    t->backgroundBrush = BrushCreateSolid(t->backgroundColor);
    DcSelectPen(t->context, g_timers.nullPen);
    DcSetTextColor(t->context, t->textColor);
    DcSetBackColor(t->context, t->backgroundColor);
    DcSetBackMode(t->context, BACK_TRANSPARENT);
    // No real time equals -1: bytes per second is at least 4 when not 0, which keeps seconds below
    // 2^30.
    t->lastSeconds = -1;
}

// A timer without a file stays blank after this, which is how unbinding clears the display.
void OnPaint(WindowHandle window, ElapsedTimer* t) {
    PaintInfo paint;
    PaintBegin(window, &paint);
    {
        AudioLockGuard guard(g_timers.lock);
        DcFillRect(t->context, &t->clientRect, t->backgroundBrush);
        t->lastSeconds = -1;
    }
    PaintEnd(window, &paint);
}

void OnDestroy(WindowHandle window, ElapsedTimer* t) {
    {
        // The file goes first, under the lock, so a later TimerUpdate returns before it reaches
        // the brushes and context released below.
        AudioLockGuard guard(g_timers.lock);
        t->file = nullptr;
    }
    WindowReleaseContext(window, t->context);
    BrushDelete(t->restBrush);
    BrushDelete(t->barBrush);
    BrushDelete(t->backgroundBrush);
    t->restBrush = t->barBrush = t->backgroundBrush = nullptr;
    t->context = nullptr;
    t->window = nullptr;  // the record is free again
}

intptr_t TimerProcedure(WindowHandle window, unsigned message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case MSG_CREATE:
            OnCreate(window, reinterpret_cast<const CreateInfo*>(lparam));
            return 0;
        case MSG_PAINT:
            OnPaint(window, TimerOf(window));
            return 0;
        case MSG_DESTROY:
            OnDestroy(window, TimerOf(window));
            return 0;
        default:
            return WindowDefaultProc(window, message, wparam, lparam);
    }
}

}  // namespace

int TimersModuleInit(InstanceHandle instance, AudioLock* lock, const char* iniPath, const int32_t* sampleRate) {
    // Forgets the records without destroying their windows or brushes, so no timer may exist at
    // this point.
    std::memset(g_timers.table, 0, sizeof g_timers.table);
    g_timers.instance = instance;
    g_timers.lock = lock;
    g_timers.sampleRate = sampleRate;
    std::strncpy(g_timers.iniPath, iniPath ? iniPath : "", MAX_PATH_CHARS - 1);
    g_timers.iniPath[MAX_PATH_CHARS - 1] = '\0';

    const WindowClassInfo info{.style = CLASS_OWN_CONTEXT, .procedure = TimerProcedure, .instance = instance,
                               .name = "TIMER"};
    if (WindowClassReplace(&info, CAPTION) == 0) return 0;
    // Made once; a second initialisation (tests) keeps it.
    if (g_timers.nullPen == nullptr) g_timers.nullPen = PenCreate(PEN_NULL, 1, 0);
    if (g_timers.nullPen == nullptr) {
        MessageBoxShow(nullptr, "Failed To Create Null Pen", CAPTION, MB_OK_ONLY);
        return 0;
    }
    return 1;
}

ElapsedTimer* TimerCreate(int x, int y, int width, int height, const char* label, WindowHandle parent, int kind) {
    ElapsedTimer* t = TableFirstFree(g_timers.table, &ElapsedTimer::window);
    if (t == nullptr) {
        MessageBoxShow(parent, "Maximum Number Of Timers Has Been Exceeded", CAPTION, MB_OK_ONLY);
        return nullptr;
    }
    std::memset(t, 0, sizeof *t);
    std::strncpy(t->label, label ? label : "", sizeof t->label - 1);
    t->kind = kind;
    WindowHandle window = WindowCreate(EXSTYLE_CLIENT_EDGE, "TIMER", "", STYLE_CHILD | STYLE_VISIBLE, x, y, width,
                                       height, parent, reinterpret_cast<intptr_t>(t), g_timers.instance, nullptr);
    if (window == nullptr) {
        // Makes the record free for the next TimerCreate.
        std::memset(t, 0, sizeof *t);
        return nullptr;
    }
    return t;
}

void TimerBind(ElapsedTimer* timer, WaveFile* file) {
    if (timer == nullptr || timer->window == nullptr) return;
    {
        AudioLockGuard guard(g_timers.lock);
        timer->file = file;
        timer->lastSeconds = -1;
    }
    WindowInvalidate(timer->window, nullptr, 1);
}

void TimerUnbind(ElapsedTimer* timer) {
    if (timer == nullptr || timer->window == nullptr) return;
    {
        AudioLockGuard guard(g_timers.lock);
        // lastSeconds needs no reset here: TimerUpdate returns without a file, and the repaint
        // sets it to -1.
        timer->file = nullptr;
    }
    WindowInvalidate(timer->window, nullptr, 1);
}

// Needs room for 10 characters. 3725 seconds gives 001:02:05; hours wrap at 1000, so 3600000
// seconds shows 000:00:00.
void TimerFormatSeconds(uint32_t seconds, char* out) {
    const uint32_t hours = seconds / 3600u;
    const uint32_t minutes = (seconds % 3600u) / 60u;
    const uint32_t secs = seconds % 60u;
    out[0] = static_cast<char>('0' + (seconds / 360000u) % 10u);
    out[1] = static_cast<char>('0' + (hours % 100u) / 10u);
    out[2] = static_cast<char>('0' + hours % 10u);
    out[3] = ':';
    out[4] = static_cast<char>('0' + minutes / 10u);
    out[5] = static_cast<char>('0' + minutes % 10u);
    out[6] = ':';
    out[7] = static_cast<char>('0' + secs / 10u);
    out[8] = static_cast<char>('0' + secs % 10u);
    out[9] = '\0';
}

void TimerUpdate(ElapsedTimer* t) {
    if (t == nullptr || t->file == nullptr || t->context == nullptr) return;
    uint32_t amount, whole;
    Amounts(t, &amount, &whole);
    // At 44100 this is 176400, so 1764000 bytes make 10 seconds. The unsigned product can wrap to
    // 0 for a nonzero rate too, such as 2^30.
    const uint32_t bytesPerSecond = static_cast<uint32_t>(*g_timers.sampleRate) * 4u;
    // A rate of 0 would divide by zero; it shows no time rather than crashing.
    const uint32_t seconds = bytesPerSecond != 0 ? amount / bytesPerSecond : 0;
    // The bar therefore also moves at most once per second shown.
    if (static_cast<int32_t>(seconds) == t->lastSeconds) return;
    t->lastSeconds = static_cast<int32_t>(seconds);

    const Rect& r = t->clientRect;
    if (t->style == 1 || t->style == 2) {
        // The bar length is rounded to the nearest pixel; the amount may exceed 2^31.
        int32_t d = -1;
        // With nothing to measure, d stays -1 and the rest rectangle covers the full width.
        if (whole != 0) {
            const uint64_t span = static_cast<uint64_t>(r.right - r.left);
            // 500 of 1000 bytes over 101 pixels gives (50500 + 500) / 1000 = 51. The product needs
            // 64 bits for large files.
            d = static_cast<int32_t>((static_cast<uint64_t>(amount) * span + whole / 2) / whole);
        }
        Rect rest{r.left + d, r.top, r.right, r.bottom};
        Rect bar{r.left, r.top, r.left + d, r.bottom};
        // The two fills meet at d and paint over the old digits, so the transparent text has to
        // come after them.
        DcFillRect(t->context, &rest, t->restBrush);
        DcFillRect(t->context, &bar, t->barBrush);
    }
    if (t->style == 0 || t->style == 2) {
        char text[10];
        TimerFormatSeconds(seconds, text);
        DcTextOut(t->context, t->textX, t->textY, text, 9);
    }
}
