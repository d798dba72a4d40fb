/*
 * Draws level meters in small child windows: a stereo pair of peak bars, a single bar for gain
 * reduction, or a lamp. MeterModuleInit fills the decibel table and registers the window class,
 * and must come before MeterCreate, which takes a free record and hands it to OnCreate as the
 * creation parameter. The MeterShow functions then pass each new value through the record's delay
 * line and redraw only what changed. They take no lock themselves, while painting and destruction
 * take the audio lock, so their caller must hold it.
 */
#include "controls/level_meter.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/core/message_box.h"
#include "platform/core/table.h"
#include "platform/ui/window.h"

// Indexed by amplitude, 0 to 32768, with 90 dB spread over the full scale: 32768 gives 32767, and
// 16384, about 6 dB lower, gives 30575. Entry 1 lies just under the 90 dB and is slightly
// negative. MeterScaledReading depends on it being filled.
int32_t DECIBEL_TABLE[DECIBEL_TABLE_SIZE];

namespace {

constexpr const char* CAPTION = "Meters Module";
constexpr const char* CLASS_NAME = "METER";

struct MeterModule {
    LevelMeter table[MAX_METERS];
    InstanceHandle instance;
    AudioLock* lock;
    Pen* nullPen;
};
MeterModule g_meters;

// What the audio thread last drew of each meter, so that an update draws only the rows that
// change (the window shows the same pixels as a full redraw, for far less composing and
// presenting). UNKNOWN after creation and after each paint, which erases the bars.
constexpr int UNKNOWN = INT32_MIN;
struct Drawn {
    int edge[2];  // row of each bar's boundary between its two colours
    int lamp;     // the lamp's flag as last drawn
};
Drawn g_drawn[MAX_METERS];

// The pointer must lie in g_meters.table, because the record's index there picks the entry here.
Drawn& DrawnOf(const LevelMeter* m) { return g_drawn[m - g_meters.table]; }
void ForgetDrawn(const LevelMeter* m) { DrawnOf(m) = {{UNKNOWN, UNKNOWN}, UNKNOWN}; }

void Say(WindowHandle owner, const char* text) { MessageBoxShow(owner, text, CAPTION, MB_OK_ONLY); }

LevelMeter* MeterOf(WindowHandle window) { return reinterpret_cast<LevelMeter*>(WindowGetUserData(window)); }

int32_t Truncate(double value) {
    if (!(value > -2147483648.0 && value < 2147483648.0)) return 0;  // also NaN
    return static_cast<int32_t>(value);
}

void FillDecibelTable() {
    for (int a = 1; a <= 32768; ++a)
        DECIBEL_TABLE[a] = Truncate((1.0 + std::log10(a / 32768.0) * 2.0 / 9.0) * 32767.0 + 0.5);
    DECIBEL_TABLE[0] = DECIBEL_TABLE[1];
}

// Pushes the input and returns the one of METER_DELAY_BLOCKS updates before.
int32_t Delay(LevelMeter* m, int32_t input) {
    // The slot is read before it is overwritten, so a value comes out delayLength calls after it
    // went in. A stereo meter calls twice per update on a line twice as long, which keeps the same
    // delay in updates and, the length being even, gives each channel its own slots.
    const int32_t output = m->delayLine[m->delayPosition];
    m->delayLine[m->delayPosition] = input;
    m->delayPosition = (m->delayPosition + 1) % m->delayLength;
    return output;
}

void Fill(LevelMeter* m, int left, int top, int right, int bottom, Brush* brush) {
    // Empty or inverted spans draw nothing, so DrawBar may pass edges at or beyond the ends of the
    // bar.
    if (top >= bottom) return;
    const Rect r{left, top, right, bottom};
    DcFillRect(m->context, &r, brush);
}

// Lit part hanging from the top of the bar: e pixels of the bar stay unlit at the bottom.
// A bar whose rows above edge (from top) show one brush and from edge to bottom the other;
// only the rows between the last drawn edge and this one are filled again.
void DrawBar(LevelMeter* m, int bar, int x, int top, int edge, int bottom, Brush* upper, Brush* lower) {
    int& drawn = DrawnOf(m).edge[bar];
    const int right = x + m->barWidth;
    if (drawn == UNKNOWN) {
        Fill(m, x, top, right, edge, upper);
        Fill(m, x, edge, right, bottom, lower);
    } else if (edge < drawn) {
        // The boundary moved up, so the rows it passed take the lower brush: from 50 to 30, rows
        // 30 to 49 are filled.
        Fill(m, x, edge, right, drawn, lower);
    } else if (edge > drawn) {
        Fill(m, x, drawn > top ? drawn : top, right, edge, upper);
    }
    drawn = edge;
}

// Turns a Q15 gain into a bar that grows downwards as the gain falls. With range 30 and a bar 100
// high, half gain (16384) reads 26189, e becomes 80 and the top 20 rows are lit, about 6 dB of 30.
void DrawGainBar(LevelMeter* m, int32_t amplitude) {
    int32_t s = MeterScaledReading(amplitude, m->settings.range);
    if (s < 0) s = 0;
    const int64_t h = m->barHeight;
    // Rounded, so that unity gain (a reading of 32765) leaves the bar unlit.
    int64_t e = (static_cast<int64_t>(s) * h * 2 + 32768) >> 16;
    if (e > h) e = h;
    const int bottom = m->barBottom, x = m->barX;
    const int unlitTop = bottom - static_cast<int>(e);
    DrawBar(m, 0, x, bottom - m->barHeight, unlitTop, bottom, m->barBrush, m->barBackgroundBrush);
}

// The lit part may reach above the bar's top; what it lit there stays lit, as it does when
// the bar is drawn whole.
void DrawPeakBar(LevelMeter* m, int bar, int x, int bottom, int32_t peak) {
    // The peak is in rows as 16.16 fixed point; the shift drops the fraction that
    // MeterShowStereoPeak keeps between updates, so 5895600 lights 89 rows.
    const int lit = peak >> 16;
    DrawBar(m, bar, x, bottom - m->barHeight, bottom - lit, bottom, m->barBackgroundBrush, m->barBrush);
}

// The pointers are cleared so that a second call does not delete the same objects again:
// MeterCreate calls this after a refused creation, when OnCreate may have done so already.
void ReleaseObjects(LevelMeter* m) {
    BrushDelete(m->backgroundBrush);
    BrushDelete(m->barBackgroundBrush);
    BrushDelete(m->barBrush);
    PenDelete(m->graticulePen);
    m->backgroundBrush = m->barBackgroundBrush = m->barBrush = nullptr;
    m->graticulePen = nullptr;
}

int OnCreate(WindowHandle window, const CreateInfo* info) {
    auto* m = static_cast<LevelMeter*>(info->createParam);
    WindowSetUserData(window, reinterpret_cast<intptr_t>(m));
    WindowGetClientRect(window, &m->clientRect);
    m->context = WindowGetContext(window);
    if (!m->context) {
        Say(window, "Failed To Get DC");
        return -1;
    }
    const MeterSettings& s = m->settings;
    if (!(m->backgroundBrush = BrushCreateSolid(s.backgroundColor))) {
        Say(nullptr, "Failed To Create Background Brush");
        return -1;
    }
    if (!(m->barBackgroundBrush = BrushCreateSolid(s.barBackgroundColor))) {
        Say(nullptr, "Failed To Create Meter Background Brush");
        ReleaseObjects(m);
        return -1;
    }
    if (!(m->barBrush = BrushCreateSolid(s.barColor))) {
        Say(nullptr, "Failed To Create Meter Brush");
        ReleaseObjects(m);
        return -1;
    }
    if (!(m->graticulePen = PenCreate(PEN_SOLID, 1, s.graticuleColor))) {
        Say(nullptr, "Failed To Graticule Pen");
        ReleaseObjects(m);
        return -1;
    }
    DcSelectBrush(m->context, m->barBrush);
    DcSelectPen(m->context, g_meters.nullPen);
    DcSetTextColor(m->context, s.textColor);
    DcSetBackColor(m->context, s.backgroundColor);
    DcSetBackMode(m->context, BACK_OPAQUE);

    const int cw = m->clientRect.right - m->clientRect.left;
    const int ch = m->clientRect.bottom - m->clientRect.top;
    m->barHeight = ch - 40;
    m->barBottom = ch - 30;
    m->barX = 10;
    if (s.kind == METER_STEREO) {
        // Three equal columns inside margins of 10: with a client width of 80 the bars cover 10 to
        // 30 and 50 to 70, and the scale gets 30 to 50.
        m->barWidth = (cw - 20) / 3;
        m->secondBarX = (cw - 20) * 2 / 3 + 10;
        m->secondBarBottom = ch - 30;
    } else if (s.kind == METER_BAR) {
        m->barWidth = (cw - 20) / 2;
    } else if (s.kind == METER_LAMP) {
        // For a lamp, barX and barBottom are not a bar's edges but the position of the centred
        // label, where MeterShowLamp writes it.
        m->labelLength = static_cast<int32_t>(std::strlen(s.label));
        Point size{0, 0};
        DcGetTextExtent(m->context, s.label, m->labelLength, &size);
        m->barX = (cw - size.x) / 2;
        m->barBottom = (ch - size.y) / 2;
    }
    // blockBytes / (sampleRate * 4) is a block's length in seconds, so fallRate counts thousandths
    // of the bar height per second. At 44100 Hz with 4096-byte blocks, a rate of 1000 and a bar
    // 100 high, the step is 152174, about 2.3 rows an update.
    const double fallDivisor = static_cast<double>(s.sampleRate) * 4.0 * 1000.0;
    if (s.kind == METER_STEREO && fallDivisor > 0)
        m->fallStep = Truncate(static_cast<double>(s.blockBytes) * s.fallRate * m->barHeight * 65536.0 / fallDivisor);
    m->decibelOffset = 90 - s.range;
    const double holdDivisor = static_cast<double>(s.blockBytes) * 1000.0;
    m->holdBlocks = holdDivisor > 0 ? Truncate(static_cast<double>(s.hold) * s.sampleRate / holdDivisor) : 0;
    m->leftPeak = m->rightPeak = 0;
    m->delayPosition = 0;
    m->delayLength = s.kind == METER_STEREO ? 2 * METER_DELAY_BLOCKS : METER_DELAY_BLOCKS;
    std::memset(m->delayLine, 0, sizeof m->delayLine);
    // The window is stored last and under the lock: the MeterShow functions return while it is
    // null, so they cannot draw with a half-built record.
    AudioLockGuard guard(g_meters.lock);
    m->window = window;
    return 0;
}

void Text(DcHandle dc, int x, int y, const char* text) {
    DcTextOut(dc, x, y, text, static_cast<int>(std::strlen(text)));
}
int TextWidth(DcHandle dc, const char* text) {
    Point size{0, 0};
    DcGetTextExtent(dc, text, static_cast<int>(std::strlen(text)), &size);
    return size.x;
}

void Line(DcHandle dc, int x0, int y0, int x1, int y1) {
    DcMoveTo(dc, x0, y0, nullptr);
    DcLineTo(dc, x1, y1);
}

void PaintScale(LevelMeter* m) {
    DcHandle dc = m->context;
    const int kind = m->settings.kind;
    // One mark per 10 dB, both ends included: a range of 60 gives 7, labelled 60 at the bottom and
    // 0 at the top. A range below 10 gives n = 1, and the loops' n > 1 test then avoids dividing
    // by n - 1 = 0.
    const int n = m->settings.range / 10 + 1;
    const int h = m->barHeight;
    const int cw = m->clientRect.right - m->clientRect.left;
    const int ch = m->clientRect.bottom - m->clientRect.top;
    const int xL = m->barX + m->barWidth, xR = m->secondBarX;  // kind 1
    const int xB = m->barX + m->barWidth;                      // kind 3
    // Lines first, so that the numbers' opaque cells interrupt the marks behind them.
    for (int j = 0; j < n && n > 1; ++j) {
        const int y = m->barBottom - MulDiv(j, h, n - 1) - 1;
        if (kind == METER_STEREO) Line(dc, xL, y, xR, y);
        else Line(dc, xB, y, xB + 10, y);
        if (j == n - 1) continue;
        for (int i = 1; i <= 9; ++i) {
            const int yi = y - MulDiv(i, h / (n - 1), 10) - 1;
            if (kind == METER_STEREO) {
                Line(dc, xL, yi, i == 5 ? xL + 5 : xL + 2, yi);
                Line(dc, xR - 1, yi, i == 5 ? xR - 6 : xR - 3, yi);
            } else {
                Line(dc, xB, yi, i == 5 ? xB + 5 : xB + 2, yi);
            }
        }
    }
    char number[16];
    for (int j = 0; j < n && n > 1; ++j) {
        const int y = m->barBottom - MulDiv(j, h, n - 1) - 1;
        std::snprintf(number, sizeof number, "%d", m->settings.range - 10 * j);
        const int tw = TextWidth(dc, number);
        const int x = kind == METER_STEREO ? (xL + xR - tw) / 2 : (xB + cw - 10 - tw) / 2;
        Text(dc, x, y - 8, number);
    }
    Text(dc, (cw - TextWidth(dc, m->settings.label)) / 2, ch - 20, m->settings.label);
}

void OnPaint(WindowHandle window, LevelMeter* m) {
    AudioLockGuard guard(g_meters.lock);
    PaintInfo paint;
    PaintBegin(window, &paint);
    DcFillRect(m->context, &m->clientRect, m->backgroundBrush);
    DcSelectPen(m->context, m->graticulePen);
    if (m->settings.kind != METER_LAMP) PaintScale(m);
    DcSelectPen(m->context, g_meters.nullPen);
    DcSelectBrush(m->context, m->barBrush);
    ForgetDrawn(m);
    PaintEnd(window, &paint);
}

void OnDestroy(WindowHandle window, LevelMeter* m) {
    {
        AudioLockGuard guard(g_meters.lock);
        // A null window stops the MeterShow functions from drawing, so the context and objects can
        // go after the lock is released. It also marks the record as free for MeterCreate.
        m->window = nullptr;
    }
    WindowReleaseContext(window, m->context);
    m->context = nullptr;
    ReleaseObjects(m);
}

intptr_t MeterProcedure(WindowHandle window, unsigned message, uintptr_t wparam, intptr_t lparam) {
    // OnCreate is what attaches the record to the window, so creation is handled before the
    // lookup; messages that come without a record go to the default procedure.
    if (message == MSG_CREATE) return OnCreate(window, reinterpret_cast<const CreateInfo*>(lparam));
    LevelMeter* m = MeterOf(window);
    if (!m) return WindowDefaultProc(window, message, wparam, lparam);
    switch (message) {
        case MSG_PAINT: OnPaint(window, m); return 0;
        case MSG_DESTROY: OnDestroy(window, m); return 0;
        default: return WindowDefaultProc(window, message, wparam, lparam);
    }
}

}  // namespace

int32_t MeterScaledReading(int32_t amplitude, int32_t range) {
    if (amplitude < 1) amplitude = 1;
    if (amplitude > 32768) amplitude = 32768;
    if (range <= 0) return 0;
    // Stretches the top part of the 90 dB table, range dB deep, over the whole scale. With range
    // 60, amplitude 16384 gives (30575 * 90 - 30 * 32768) / 60 = 29478. Amplitudes below the range
    // come out negative, which the callers must allow for.
    const int64_t scaled =
        (static_cast<int64_t>(DECIBEL_TABLE[amplitude]) * 90 - static_cast<int64_t>(90 - range) * 32768) / range;
    return static_cast<int32_t>(scaled);
}

int MeterModuleInit(InstanceHandle instance, AudioLock* lock, const char* iniPath) {
    (void)iniPath;
    g_meters.instance = instance;
    g_meters.lock = lock;
    const WindowClassInfo info{.style = CLASS_OWN_CONTEXT, .procedure = MeterProcedure, .instance = instance,
                               .name = CLASS_NAME};
    if (WindowClassReplace(&info, CAPTION) == 0) return 0;
    std::memset(g_meters.table, 0, sizeof g_meters.table);
    for (const LevelMeter& m : g_meters.table) ForgetDrawn(&m);
    FillDecibelTable();
    if (!g_meters.nullPen && !(g_meters.nullPen = PenCreate(PEN_NULL, 1, 0))) {
        Say(nullptr, "Failed To Create Null Pen");
        return 0;
    }
    return 1;
}

LevelMeter* MeterCreate(WindowHandle parent, const MeterSettings* settings) {
    if (!parent) {
        Say(nullptr, "Required Parent Window Not Specified");
        return nullptr;
    }
    if (!settings) {
        Say(parent, "Pointer To Meters Settings NULL");
        return nullptr;
    }
    LevelMeter* m = TableFirstFree(g_meters.table, &LevelMeter::window);
    if (!m) {
        Say(parent, "Unable To Create A Meter.Maximum Number Has Been Exceeded");
        return nullptr;
    }
    {
        AudioLockGuard guard(g_meters.lock);
        std::memset(m, 0, sizeof *m);
        ForgetDrawn(m);
    }
    m->settings = *settings;
    // The copied label may fill its whole array, and strlen needs an end.
    m->settings.label[sizeof m->settings.label - 1] = '\0';
    WindowHandle window = WindowCreate(EXSTYLE_CLIENT_EDGE, CLASS_NAME, "", STYLE_CHILD | STYLE_VISIBLE, settings->x,
                                       settings->y, settings->width, settings->height, parent, 0,
                                       g_meters.instance, m);
    if (!window) {
        ReleaseObjects(m);
        AudioLockGuard guard(g_meters.lock);
        std::memset(m, 0, sizeof *m);
        Say(parent, "Failed To Create Meter Window");
        return nullptr;
    }
    return m;
}

void MeterShowStereoPeak(LevelMeter* meter, int32_t* left, int32_t* right) {
    if (!meter || !meter->window) return;
    const int32_t inLeft = *left, inRight = *right;
    *left = 0;
    *right = 0;
    // Braced initialisers are evaluated left to right, so the left value enters the delay line
    // first; as plain function arguments the order would be open and the channels could swap.
    const int32_t delayed[2] = {Delay(meter, inLeft), Delay(meter, inRight)};
    int32_t* peaks[2] = {&meter->leftPeak, &meter->rightPeak};
    for (int c = 0; c < 2; ++c) {
        const int64_t s = MeterScaledReading(delayed[c], meter->settings.range);
        const int64_t target = s * meter->barHeight * 2;
        int32_t& peak = *peaks[c];
        // The peak rises at once and falls by fallStep per update. A level below the range gives a
        // negative target, which cannot pass a peak that is held at 0 or more.
        if (target > peak) {
            peak = static_cast<int32_t>(target);
        } else {
            peak -= meter->fallStep;
            if (peak < 0) peak = 0;
        }
    }
    DrawPeakBar(meter, 0, meter->barX, meter->barBottom, meter->leftPeak);
    DrawPeakBar(meter, 1, meter->secondBarX, meter->secondBarBottom, meter->rightPeak);
    DcSelectBrush(meter->context, meter->barBrush);
}

void MeterShowGain(LevelMeter* meter, int32_t* gain) {
    if (!meter || !meter->window) return;
    const int32_t input = *gain;
    *gain = 0x7FFFFFFF;
    // The shift turns a Q31 gain into Q15; the reset value 0x7FFFFFFF becomes 32767, no reduction.
    DrawGainBar(meter, Delay(meter, input) >> 16);
}

void MeterShowLimiterGain(LevelMeter* meter, int32_t* peak, int32_t threshold) {
    if (!meter || !meter->window) return;
    const int32_t input = *peak;
    *peak = 0;
    const int32_t b = Delay(meter, input);
    int32_t gain = 32767;
    if (b > threshold) {
        // threshold / peak in Q15, the threshold in whole steps of 2^16; a peak below 2^15
        // (only above a threshold that low) divides by 1, never by 0.
        const uint32_t numerator = static_cast<uint32_t>(threshold) & 0xFFFF0000u;
        uint32_t divisor = static_cast<uint32_t>(b >> 15);
        if (divisor == 0) divisor = 1;
        // Threshold 0x40000000 and peak 0x7FFFFFFF give 1073741824 / 65535 = 16384, so 16383, half
        // gain. For a peak just above that threshold the quotient is 32768, and taking off 1
        // brings it to 32767, unity. A numerator of 0 gives -1, which MeterScaledReading raises to
        // 1.
        gain = static_cast<int32_t>(numerator / divisor) - 1;
    }
    DrawGainBar(meter, gain);
}

void MeterShowLamp(LevelMeter* meter, int32_t flag) {
    if (!meter || !meter->window) return;
    const int32_t v = Delay(meter, flag);
    DcHandle dc = meter->context;
    int lit = 0;
    if (v != 0) {
        lit = 1;
        // Each nonzero value restarts the hold: with holdBlocks at 10, ten zero updates leave the
        // lamp as it is and the eleventh puts it out.
        meter->holdCounter = meter->holdBlocks;
    } else if (meter->holdCounter > 0) {
        --meter->holdCounter;
        return;
    }
    // The same text in the same colour again changes no pixel.
    if (DrawnOf(meter).lamp == lit) return;
    DrawnOf(meter).lamp = lit;
    DcSetTextColor(dc, lit ? meter->settings.barColor : meter->settings.barBackgroundColor);
    DcSetBackColor(dc, meter->settings.backgroundColor);
    DcSetBackMode(dc, BACK_OPAQUE);
    DcTextOut(dc, meter->barX, meter->barBottom, meter->settings.label, meter->labelLength);
}
