/*
 * Measures how long the audio thread works on each block and shows it as a share of the block
 * period. PerfMeterInit works out that period in counter ticks and creates the window, whose
 * OnCreate fixes the bar's geometry and stores the context. After that each start and end pair
 * adds one sample, already scaled to bar pixels, and the last of a run averages them and redraws
 * the bar. Two values in g_perf gate this: a ticksPerBlock of 0 stops sampling, a null context
 * stops drawing.
 */
#include "app/perf_meter.h"

#include "platform/core/clock.h"
#include "platform/core/message_box.h"
#include "platform/ui/window.h"

namespace {

constexpr int32_t FALLBACK_BYTES_PER_SECOND = 44100 * 4;
constexpr unsigned COMMAND_HIDE = 103;  // Esc and Q

PerfMeter g_perf;

void Say(const char* text) { MessageBoxShow(nullptr, text, PERF_METER_CAPTION, MB_OK_ONLY); }

// The brushes and the bar's edges are ready before the context is stored under the lock, because
// PerfMeterBlockEnd takes a context that is not null as leave to use them.
void OnCreate(WindowHandle window) {
    PerfMeter& m = g_perf;
    m.barBrush = BrushCreateSolid(Rgb(0, 0, 255));
    m.restBrush = BrushCreateSolid(Rgb(192, 192, 192));
    m.blackPen = PenCreate(PEN_SOLID, 1, Rgb(0, 0, 0));
    m.nullPen = PenCreate(PEN_NULL, 1, 0);
    DcHandle context = WindowGetContext(window);
    WindowGetClientRect(window, &m.clientRect);
    DcSetTextColor(context, Rgb(0, 0, 0));
    DcSetBackMode(context, BACK_TRANSPARENT);
    m.barLeft = m.clientRect.left + 12;
    m.barRight = m.clientRect.right - 12;
    m.barTop = m.clientRect.top + 20;
    m.barBottom = m.clientRect.bottom - 4;
    m.barWidth = m.barRight - m.barLeft;
    AudioLockGuard guard(m.lock);
    m.window = window;
    m.context = context;
}

// The scale only: the bar keeps what the audio thread last drew, or the background.
void OnPaint(WindowHandle window) {
    PerfMeter& m = g_perf;
    AudioLockGuard guard(m.lock);
    PaintInfo paint;
    PaintBegin(window, &paint);
    DcHandle dc = m.context;
    DcSelectPen(dc, m.blackPen);
    for (int i = 0; i <= 10; ++i) {
        const int x = m.barLeft + MulDiv(m.barRight - m.barLeft, i, 10);
        DcMoveTo(dc, x, 16, nullptr);
        DcLineTo(dc, x, 20);
    }
    DcTextOut(dc, 8, 0, "0", 1);
    DcTextOut(dc, m.clientRect.right - 24, 0, "100", 3);
    DcSelectPen(dc, m.nullPen);
    PaintEnd(window, &paint);
}

void OnDestroy(WindowHandle window) {
    PerfMeter& m = g_perf;
    {
        // Once the context is null and the lock released, PerfMeterBlockEnd returns before it
        // draws, so the brushes and pens can be deleted below without the lock.
        AudioLockGuard guard(m.lock);
        WindowReleaseContext(window, m.context);
        m.context = nullptr;
        m.window = nullptr;
    }
    BrushDelete(m.barBrush);
    BrushDelete(m.restBrush);
    PenDelete(m.blackPen);
    PenDelete(m.nullPen);
    m.barBrush = m.restBrush = nullptr;
    m.blackPen = m.nullPen = nullptr;
}

intptr_t PerfMeterProcedure(WindowHandle window, unsigned message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case MSG_CREATE: OnCreate(window); return 0;
        case MSG_PAINT: OnPaint(window); return 0;
        case MSG_DESTROY: OnDestroy(window); return 0;
        case MSG_FOCUS_GAINED:
            WindowSetPosition(window, PositionTopMost(), 0, 0, 0, 0, POSITION_NO_MOVE | POSITION_NO_SIZE);
            return 0;
        // Closing only hides the window, so PerfMeterShow can bring the same one back.
        case MSG_CLOSE: WindowShow(window, SHOW_HIDE); return 0;
        case MSG_COMMAND:
            if (CommandId(wparam) == COMMAND_HIDE) WindowShow(window, SHOW_HIDE);
            return 0;
        default: return WindowDefaultProc(window, message, wparam, lparam);
    }
}

}  // namespace

int PerfMeterInit(InstanceHandle instance, WindowHandle owner, int32_t bytesPerSecond, uint32_t blockBytes,
                  AudioLock* lock) {
    PerfMeter& m = g_perf;
    m.instance = instance;
    m.lock = lock;
    {
        AudioLockGuard guard(lock);
        m.ticksPerBlock = 0;  // no samples until the scale is known
        m.sum = 0;
        m.count = 0;
    }
    const int64_t frequency = PerfCounterFrequency();
    if (frequency > 2147483647) {
        Say("System Timer Frequency Too High");
        return 0;
    }
    if (bytesPerSecond <= 0) bytesPerSecond = FALLBACK_BYTES_PER_SECOND;
    // Adding half the divisor rounds to the nearest tick: 10,000,000 ticks a second, 4096-byte
    // blocks and 176400 bytes a second give 232200.
    const int64_t ticks = (frequency * blockBytes + bytesPerSecond / 2) / bytesPerSecond;
    // A block size of 0 would divide by zero here, so 1 takes its place; the tick count above is
    // then 0 and no samples are taken.
    const auto blocks = static_cast<int32_t>(bytesPerSecond / static_cast<int64_t>(blockBytes ? blockBytes : 1));

    const WindowClassInfo info{.style = CLASS_OWN_CONTEXT, .procedure = PerfMeterProcedure,
                               .windowExtraBytes = 4, .instance = instance,
                               .background = SystemColorBrush(SYSCOLOR_BUTTON_FACE),
                               .name = PERF_METER_CLASS};
    if (WindowClassReplace(&info, PERF_METER_CAPTION) == 0) return 0;
    WindowHandle window = WindowCreate(0, PERF_METER_CLASS, PERF_METER_TITLE,
                                       STYLE_POPUP | STYLE_CAPTION | STYLE_SYSTEM_MENU, 100, 100, 300, 60, owner,
                                       0, instance, nullptr);
    AudioLockGuard guard(lock);
    // Stored together under the lock, so PerfMeterBlockEnd cannot see the tick count without the
    // matching average length.
    m.ticksPerBlock = ticks;
    m.blocksPerAverage = blocks;
    return window ? 1 : 0;
}

void PerfMeterBlockStart() { g_perf.startStamp = PerfCounterRead(); }

void PerfMeterBlockEnd() {
    PerfMeter& m = g_perf;
    if (m.ticksPerBlock <= 0) return;
    // The low 32 bits of both stamps: a block is far shorter than their wrap.
    const uint32_t elapsed = static_cast<uint32_t>(PerfCounterRead()) - static_cast<uint32_t>(m.startStamp);
    // The share of the period in bar pixels, rounded: 250 ticks of a 1000-tick period in a bar 270
    // wide give (67500 + 500) / 1000 = 68.
    const int64_t sample = (static_cast<int64_t>(m.barWidth) * elapsed + m.ticksPerBlock / 2) / m.ticksPerBlock;
    m.sum += sample;
    // The count must pass N, so with N = 43 the 44th sample goes on to the average, and the sum is
    // divided by 44.
    if (++m.count <= m.blocksPerAverage) return;
    int64_t average = m.sum / (m.blocksPerAverage + 1);
    m.sum = 0;
    m.count = 0;
    // Tested after the reset, so the sums start afresh even with no window to draw in.
    if (!m.context) return;
    // Slower than real time fills the bar, and no more than the bar.
    if (average > m.barWidth) average = m.barWidth;
    const int32_t split = m.barLeft + static_cast<int32_t>(average);
    const Rect bar{m.barLeft, m.barTop, split, m.barBottom};
    const Rect rest{split, m.barTop, m.barRight, m.barBottom};
    // One batch: handed over once to the thread that presents it.
    DrawBatchBegin();
    DcFillRect(m.context, &bar, m.barBrush);
    DcFillRect(m.context, &rest, m.restBrush);
    DrawBatchEnd();
}

void PerfMeterShow() {
    if (g_perf.window) WindowShow(g_perf.window, SHOW_RESTORE);
}

const PerfMeter* PerfMeterGet() { return &g_perf; }
