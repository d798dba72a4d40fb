/*
 * Draws and runs vertical sliders, each a child window with a caption, a scale and a
 * pointer-shaped knob that shows the value. SliderCreate takes a free record and passes it through
 * window creation, where OnCreate builds the drawing objects and reports the default once. Mouse
 * presses and SliderSetValue lead to MoveKnob, which redraws the knob, reads the value back from
 * its pixel and runs the callback if the value changed. SliderModuleInit has to come first, since
 * it registers the window class and clears the table of records.
 */
#include "controls/slider.h"

#include <cstdlib>
#include <cstring>

#include "platform/core/message_box.h"
#include "platform/core/text.h"
#include "platform/core/table.h"
#include "platform/ui/window.h"

namespace {

constexpr const char* CAPTION = "Slider Module";
constexpr const char* CLASS_NAME = "SLIDER";
constexpr int SAVED_ROW = 25;     // first row of the saved background in the knob image

// ---- Geometry, client coordinates; painting and the mouse both use it ----------------
constexpr int KNOB_WIDTH = 60;
constexpr int KNOB_HEIGHT = 25;
constexpr int KNOB_X = 55;        // left edge of the knob picture (its tip)
constexpr int KNOB_HALF = 12;     // rows above and below the knob's centre line
constexpr int TRACK_X = 54;       // the track line, from SLIDER_TRACK_TOP to SLIDER_TRACK_BOTTOM
constexpr int LABEL_Y = 4;
// Press areas, inclusive at both ends: the track with its scale side and 5 rows of grace
// beyond each end, the knob's body right of its pointed tip, the caption band.
constexpr int TRACK_HIT_LEFT = 40, TRACK_HIT_RIGHT = KNOB_X;
constexpr int TRACK_HIT_TOP = SLIDER_TRACK_TOP - 5, TRACK_HIT_BOTTOM = SLIDER_TRACK_BOTTOM + 5;
constexpr int KNOB_BODY_LEFT = KNOB_X + 10, KNOB_BODY_RIGHT = 120;
constexpr int CAPTION_BOTTOM = 20;

// Top-left of the knob picture for a knob centre line y.
Point KnobOrigin(int32_t y) { return {KNOB_X, y - KNOB_HALF}; }

enum SliderPart { PART_NONE, PART_TRACK, PART_KNOB, PART_CAPTION };
// The areas are tested in order, so the knob wins where it reaches into the caption band. With the
// knob centred at y = 100 its body covers x 65 to 120 and y 88 to 112. The tip at x 56 to 64
// belongs to neither track nor knob.
SliderPart HitTest(int32_t knobPosition, int x, int y) {
    if (x >= TRACK_HIT_LEFT && x <= TRACK_HIT_RIGHT && y >= TRACK_HIT_TOP && y <= TRACK_HIT_BOTTOM)
        return PART_TRACK;
    if (x >= KNOB_BODY_LEFT && x <= KNOB_BODY_RIGHT && y >= knobPosition - KNOB_HALF &&
        y <= knobPosition + KNOB_HALF)
        return PART_KNOB;
    if (y <= CAPTION_BOTTOM) return PART_CAPTION;
    return PART_NONE;
}

enum PressState { PRESS_NONE, PRESS_TRACK, PRESS_KNOB, PRESS_CAPTION };

struct SliderModule {
    SliderControl table[MAX_SLIDERS];
    InstanceHandle instance;
    AudioLock* lock;  // kept, not used
    char iniPath[260];
    // Only one slider can hold the mouse at a time.
    PressState press;
    int32_t grabOffset;
};
SliderModule g_sliders;

SliderControl* SliderOf(WindowHandle window) {
    return reinterpret_cast<SliderControl*>(WindowGetUserData(window));
}

int32_t Range(const SliderControl* s) { return s->maximum - s->minimum; }

// The first row whose upTo covers the range wins, so the rows must stay in rising order and the
// last must accept any range. A range of 100 gives a tick every 5 units and numbers at multiples
// of 10; a range of 101 moves on to ticks every 10 and numbers at multiples of 100. The difference
// is taken in 64 bits because it can exceed 32.
void ChooseTicks(SliderControl* s) {
    const int64_t r = std::llabs(static_cast<int64_t>(s->maximum) - s->minimum);
    struct Row { int64_t upTo; int32_t step, medium, labelled; };
    static const Row rows[] = {{20, 1, 5, 10},    {40, 2, 5, 10},     {100, 5, 5, 10},
                               {200, 10, 50, 100}, {400, 20, 50, 100}, {INT64_MAX, 50, 50, 100}};
    for (const Row& row : rows) {
        if (r <= row.upTo) {
            s->tickStep = row.step;
            s->mediumTickPeriod = row.medium;
            s->labelledTickPeriod = row.labelled;
            return;
        }
    }
}

// The image is two pictures high: rows 0 to 24 hold the knob without its text, rows 25 to 49 the
// background it covers on screen. Light lines along the top and dark ones below and at the right
// make the knob look raised.
void DrawKnobPicture(SliderControl* s) {
    DcHandle dc = s->memoryContext;
    DcSelectPen(dc, s->nullPen);
    const Rect knob{0, 0, KNOB_WIDTH, KNOB_HEIGHT};
    DcFillRect(dc, &knob, s->faceBrush);
    const Rect saved{0, SAVED_ROW, KNOB_WIDTH, 2 * KNOB_HEIGHT};
    DcFillRect(dc, &saved, s->faceBrush);
    DcSelectPen(dc, s->highlightPen);
    // A pointer with its tip at the left, on the centre line (row KNOB_HALF).
    const Point light1[] = {{0, 12}, {10, 0}, {59, 0}};
    const Point light2[] = {{1, 12}, {11, 1}, {58, 1}};
    DcPolyline(dc, light1, 3);
    DcPolyline(dc, light2, 3);
    DcSelectPen(dc, s->shadowPen);
    const Point shade1[] = {{0, 13}, {10, 24}, {59, 24}, {59, 0}};
    const Point shade2[] = {{1, 13}, {11, 23}, {58, 23}, {58, 1}};
    DcPolyline(dc, shade1, 4);
    DcPolyline(dc, shade2, 4);
    DcSelectPen(dc, s->nullPen);
}

void DrawKnobText(SliderControl* s, DcHandle dc) {
    char text[SLIDER_TEXT_CHARS];
    // The value comes from the knob's pixel and not from s->value, because MoveKnob draws the text
    // before it updates s->value. A text of four characters starts at 55 + 35 - 16 = 74, which
    // centres it on x = 90.
    SliderFormatValue(text, SliderValueOfPixel(s, s->knobPosition), s->decimals, s->unitText);
    const int length = static_cast<int>(std::strlen(text));
    DcSetTextColor(dc, s->textColor);
    DcSetBackMode(dc, BACK_TRANSPARENT);
    // Centred on the knob's body, characters taken as 8 pixels wide.
    DcTextOut(dc, KNOB_X + 35 - 4 * length, s->knobPosition - 8, text, length);
}

void Call(SliderControl* s) {
    if (s->callback) s->callback(s, s->userData);
}

// Restores the background at the old place, saves it at the new one, copies the knob there.
void MoveKnob(SliderControl* s, int32_t y) {
    // A request for the knob's current pixel ends here, with no drawing and no callback.
    if (y == s->knobPosition) return;
    DcHandle dc = WindowGetContext(s->window);
    if (!dc) return;
    const Point old = KnobOrigin(s->knobPosition);
    // This restore has to come before the save below: on a short move the two places overlap, and
    // saving first would keep part of the old knob as background.
    DcBlit(dc, old.x, old.y, KNOB_WIDTH, KNOB_HEIGHT, s->memoryContext, 0, SAVED_ROW);
    if (y < SLIDER_TRACK_TOP) y = SLIDER_TRACK_TOP;
    if (y > SLIDER_TRACK_BOTTOM) y = SLIDER_TRACK_BOTTOM;
    s->knobPosition = y;
    const Point at = KnobOrigin(y);
    DcBlit(s->memoryContext, 0, SAVED_ROW, KNOB_WIDTH, KNOB_HEIGHT, dc, at.x, at.y);
    DcBlit(dc, at.x, at.y, KNOB_WIDTH, KNOB_HEIGHT, s->memoryContext, 0, 0);
    DrawKnobText(s, dc);
    WindowReleaseContext(s->window, dc);
    const int32_t value = SliderValueOfPixel(s, y);
    // With a range below 150 several pixels share one value, so the knob can move without a call;
    // a range of 30 gives 5 pixels per unit. The new value is stored first so that the callback
    // reads it through SliderGetValue.
    if (value != s->value) {
        s->value = value;
        Call(s);
    }
}

void ReleaseObjects(SliderControl* s) {
    PenDelete(s->nullPen);
    PenDelete(s->highlightPen);
    PenDelete(s->shadowPen);
    BrushDelete(s->faceBrush);
    if (s->memoryContext) MemoryContextDelete(s->memoryContext);  // deselects the image
    if (s->knobImage) BitmapDelete(s->knobImage);
    s->nullPen = s->highlightPen = s->shadowPen = nullptr;
    s->faceBrush = nullptr;
    s->memoryContext = nullptr;
    s->knobImage = nullptr;
}

// Runs inside WindowCreate. Returning -1 makes the creation fail, and SliderCreate then clears the
// record.
int OnCreate(WindowHandle window, const CreateInfo* info) {
    auto* s = static_cast<SliderControl*>(info->createParam);
    WindowSetUserData(window, reinterpret_cast<intptr_t>(s));
    s->window = window;
    s->faceColor = Rgb(192, 192, 192);
    s->textColor = Rgb(0, 0, 0);
    s->highlightColor = Rgb(255, 255, 255);
    s->shadowColor = Rgb(0, 0, 0);
    s->nullPen = PenCreate(PEN_NULL, 1, 0);
    s->highlightPen = PenCreate(PEN_SOLID, 1, s->highlightColor);
    s->shadowPen = PenCreate(PEN_SOLID, 1, s->shadowColor);
    s->faceBrush = BrushCreateSolid(s->faceColor);
    DcHandle dc = WindowGetContext(window);
    s->memoryContext = MemoryContextCreate(dc);
    s->knobImage = BitmapCreateCompatible(dc, KNOB_WIDTH, 2 * KNOB_HEIGHT);
    WindowReleaseContext(window, dc);
    if (!s->nullPen || !s->highlightPen || !s->shadowPen || !s->faceBrush || !s->memoryContext ||
        !s->knobImage) {
        ReleaseObjects(s);
        return -1;
    }
    // Selected before DrawKnobPicture, because a new memory context starts with a one-pixel bitmap
    // and the drawing would be lost.
    DcSelectBitmap(s->memoryContext, s->knobImage);

    s->value = s->defaultValue;
    s->knobPosition = SliderPixelOfValue(s, s->defaultValue);
    DrawKnobPicture(s);
    Call(s);
    // Needed before the first paint, which steps by tickStep and divides by the two periods; the
    // record starts out zeroed.
    ChooseTicks(s);
    return 0;
}

void OnPaint(WindowHandle window, SliderControl* s) {
    PaintInfo paint;
    DcHandle dc = PaintBegin(window, &paint);
    DcFillRect(dc, &paint.area, s->faceBrush);
    DcSetBackMode(dc, BACK_TRANSPARENT);
    DcSetTextColor(dc, s->textColor);
    const int labelLength = static_cast<int>(std::strlen(s->label));
    // Centres the caption in a width of 15 characters of 8 pixels: a label of 5 starts at x = 40,
    // and one longer than 15 starts left of the window's edge.
    DcTextOut(dc, (15 - labelLength) * 4, LABEL_Y, s->label, labelLength);

    DcSelectPen(dc, s->shadowPen);
    DcMoveTo(dc, TRACK_X, SLIDER_TRACK_TOP, nullptr);
    DcLineTo(dc, TRACK_X, SLIDER_TRACK_BOTTOM);
    char text[SLIDER_TEXT_CHARS];
    // Counted in 64 bits so that the last step cannot overflow when the maximum is near the 32-bit
    // limit.
    for (int64_t v = s->minimum; v <= s->maximum; v += s->tickStep) {
        const int32_t value = static_cast<int32_t>(v);
        const int32_t y = SliderPixelOfValue(s, value);
        DcMoveTo(dc, TRACK_X, y, nullptr);
        // The tick's length depends on the value itself, not on its distance from the minimum.
        // From -60 to 0 the step is 5, so -60 gets a number and -55 a medium tick.
        if (value % s->labelledTickPeriod == 0) {
            DcLineTo(dc, TRACK_X - 10, y);
            SliderFormatValue(text, value, s->decimals, s->unitText);
            const int length = static_cast<int>(std::strlen(text));
            DcTextOut(dc, TRACK_X - 9 - 8 * length, y - 8, text, length);
        } else if (value % s->mediumTickPeriod == 0) {
            DcLineTo(dc, TRACK_X - 7, y);
        } else {
            DcLineTo(dc, TRACK_X - 5, y);
        }
    }
    DcSelectPen(dc, s->nullPen);

    // The saved background starts as the plain face again.
    const Rect saved{0, SAVED_ROW, KNOB_WIDTH, 2 * KNOB_HEIGHT};
    DcFillRect(s->memoryContext, &saved, s->faceBrush);
    const Point knob = KnobOrigin(s->knobPosition);
    DcBlit(dc, knob.x, knob.y, KNOB_WIDTH, KNOB_HEIGHT, s->memoryContext, 0, 0);
    DrawKnobText(s, dc);
    PaintEnd(window, &paint);
}

bool OnMouseDown(SliderControl* s, int x, int y) {
    switch (HitTest(s->knobPosition, x, y)) {
    case PART_TRACK:
        WindowCaptureMouse(s->window);
        // Mouse moves act only on PRESS_KNOB, so after this jump the knob stays where it is until
        // the next press.
        g_sliders.press = PRESS_TRACK;
        MoveKnob(s, y);
        return true;
    case PART_KNOB:
        // Keeps the grabbed point under the mouse instead of pulling the knob's centre to it. With
        // the knob at 100 and a press at 106 the offset is -6, so a mouse at 120 puts the centre
        // at 114.
        g_sliders.grabOffset = s->knobPosition - y;
        WindowCaptureMouse(s->window);  // before the state: a window losing it clears the state
        g_sliders.press = PRESS_KNOB;
        return true;
    case PART_CAPTION:
        SliderSetValue(s, s->defaultValue);
        WindowCaptureMouse(s->window);
        g_sliders.press = PRESS_CAPTION;
        return true;
    case PART_NONE: break;
    }
    return false;
}

intptr_t SliderProcedure(WindowHandle window, unsigned message, uintptr_t wparam, intptr_t lparam) {
    // Handled ahead of the lookup, because the window has no record attached until OnCreate stores
    // it.
    if (message == MSG_CREATE) return OnCreate(window, reinterpret_cast<const CreateInfo*>(lparam));
    SliderControl* s = SliderOf(window);
    if (!s) return WindowDefaultProc(window, message, wparam, lparam);
    switch (message) {
        case MSG_PAINT: OnPaint(window, s); return 0;
        case MSG_MOUSE_DOWN:
            if (OnMouseDown(s, ParamX(lparam), ParamY(lparam))) return 0;
            break;
        case MSG_MOUSE_MOVE:
            if (g_sliders.press == PRESS_KNOB) MoveKnob(s, ParamY(lparam) + g_sliders.grabOffset);
            return 0;
        case MSG_CAPTURE_CHANGED:
            // The press ends without its release (the panel hidden, say): the knob must not
            // follow a mouse whose button is up.
            g_sliders.press = PRESS_NONE;
            return 0;
        case MSG_MOUSE_UP:
            if (g_sliders.press != PRESS_NONE) {
                g_sliders.press = PRESS_NONE;
                WindowReleaseCapture();
                return 0;
            }
            break;
        case MSG_DESTROY:
            ReleaseObjects(s);
            s->window = nullptr;
            return 0;
        default: break;
    }
    return WindowDefaultProc(window, message, wparam, lparam);
}

}  // namespace

int SliderModuleInit(InstanceHandle instance, AudioLock* lock, const char* iniPath) {
    g_sliders.instance = instance;
    g_sliders.lock = lock;
    TextCopyCut(g_sliders.iniPath, iniPath, sizeof g_sliders.iniPath);
    const WindowClassInfo info{.procedure = SliderProcedure, .windowExtraBytes = 4, .instance = instance,
                               .background = SystemColorBrush(SYSCOLOR_BUTTON_FACE), .name = CLASS_NAME};
    if (WindowClassReplace(&info, CAPTION) == 0) return 0;
    // Zeroing marks all records free, so no slider may exist when this runs: a live window would
    // still point at its old record.
    std::memset(g_sliders.table, 0, sizeof g_sliders.table);
    g_sliders.press = PRESS_NONE;
    g_sliders.grabOffset = 0;
    return 1;
}

// OnCreate runs the callback before this returns, so userData must be ready at the time of the
// call. The result is null when the table is full or the window cannot be made; only the second
// case shows a message.
SliderControl* SliderCreate(WindowHandle parent, int x, int y, const char* label, int32_t defaultValue,
                            int32_t minimum, int32_t maximum, int32_t decimals, SliderCallback callback,
                            void* userData, const char* unitText) {
    SliderControl* s = TableFirstFree(g_sliders.table, &SliderControl::window);
    if (!s) return nullptr;
    std::memset(s, 0, sizeof *s);
    TextCopyCut(s->label, label, sizeof s->label);
    TextCopyCut(s->unitText, unitText, sizeof s->unitText);
    s->defaultValue = defaultValue;
    s->minimum = minimum;
    s->maximum = maximum;
    s->decimals = decimals;
    s->callback = callback;
    s->userData = userData;
    WindowHandle window = WindowCreate(EXSTYLE_CLIENT_EDGE, CLASS_NAME, "", STYLE_CHILD | STYLE_VISIBLE, x, y,
                                       SLIDER_WIDTH, SLIDER_HEIGHT, parent, 0, g_sliders.instance, s);
    if (!window) {
        std::memset(s, 0, sizeof *s);
        MessageBoxShow(parent, "Failed To Create Control Window", label ? label : "", MB_OK_ONLY);
        return nullptr;
    }
    return s;
}

int32_t SliderGetValue(const SliderControl* slider) { return slider ? slider->value : 0; }

// The value kept is the one the knob's pixel gives back, which need not be the one asked for. With
// 0 to 300 one pixel is two units, so 101 ends as an even neighbour.
int SliderSetValue(SliderControl* slider, int32_t value) {
    if (!slider || !slider->window) return 1;
    // Clamp first so that far-out values cannot overflow the pixel mapping.
    if (value < slider->minimum) value = slider->minimum;
    if (value > slider->maximum) value = slider->maximum;
    MoveKnob(slider, SliderPixelOfValue(slider, value));
    return 1;
}

int SliderShow(SliderControl* slider) {
    if (!slider || !slider->window) return 1;
    WindowShow(slider->window, SHOW_NORMAL);
    // Runs the callback although the value has not changed, so its receiver gets the value again
    // whenever the slider is shown.
    Call(slider);
    return 1;
}

int SliderHide(SliderControl* slider) {
    if (slider && slider->window) WindowShow(slider->window, SHOW_HIDE);
    return 1;
}

// The minimum lies at SLIDER_TRACK_BOTTOM and the maximum 150 pixels above it. With 0 to 100, a
// value of 50 sits 75 pixels up.
int32_t SliderPixelOfValue(const SliderControl* slider, int32_t value) {
    return SLIDER_TRACK_BOTTOM - MulDiv(value - slider->minimum, 150, Range(slider));
}

int32_t SliderValueOfPixel(const SliderControl* slider, int32_t y) {
    return MulDiv(SLIDER_TRACK_BOTTOM - y, Range(slider), 150) + slider->minimum;
}

// Four digits are written at most, so the magnitude should stay below 10000. With 2 decimals 5
// gives 0.05 and 1250 gives 12.50; with -2 decimals 5 gives 500; 4 or more decimals give an empty
// text. The buffer must hold 48 characters: up to 16 before the unit, 31 of the unit and the null.
void SliderFormatValue(char* text, int32_t value, int32_t decimals, const char* unitText) {
    char* out = text;
    if (decimals >= 4) {
        *out = '\0';
        return;
    }
    // Negated as unsigned, because the most negative 32-bit value has no positive counterpart.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    if (value < 0) *out++ = '-';
    const int digit[4] = {static_cast<int>(magnitude / 1000 % 10), static_cast<int>(magnitude / 100 % 10),
                          static_cast<int>(magnitude / 10 % 10), static_cast<int>(magnitude % 10)};
    // Digits from `always` on are written; before it only from the first non-zero one on.
    int always = decimals <= 0 ? 3 : decimals == 1 ? 2 : decimals == 2 ? 1 : 0;
    int point = decimals <= 0 ? 4 : 4 - decimals;  // index of the digit after the point
    bool started = false;
    for (int i = 0; i < 4; ++i) {
        if (i == point) *out++ = '.';
        if (digit[i] != 0 || i >= always) started = true;
        if (started) *out++ = static_cast<char>('0' + digit[i]);
    }
    // Negative decimals append zeros; the buffer bounds how many.
    for (int zeros = decimals < 0 ? -decimals : 0; zeros > 0 && out - text < 16; --zeros) *out++ = '0';
    const char* unit = unitText ? unitText : "";
    for (int i = 0; i < 31 && unit[i] != '\0'; ++i) *out++ = unit[i];
    *out = '\0';
}
