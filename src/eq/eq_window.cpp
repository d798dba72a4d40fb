/*
 * Runs the equaliser window: slider and button input becomes section values, the resulting boost
 * and coefficients go into the processor's cells, and the summed response is drawn. One global,
 * g_eq, holds the sections, the drawing objects and the borrowed lock and sample-rate pointers.
 * EqModuleInit comes first, then EqSectionCreate for each section, then EqLoad or EqSelectSection
 * to make one current. After that a slider callback updates one field of its section, recomputes
 * and redraws, while the buttons work by showing and hiding sliders, whose callbacks do the same.
 * Section values outlive the window, so they can be saved after it is gone.
 */
#include "eq/eq_window.h"

#include <cmath>
#include <cstring>

#include "dsp/dsp_parameters.h"
#include "platform/core/message_box.h"
#include "platform/core/profile.h"
#include "platform/core/table.h"
#include "platform/core/text.h"
#include "platform/ui/draw.h"
#include "platform/ui/window.h"
#include "platform/ui/window_position.h"
#include "resources/menu_resources.h"

namespace {

// Holds the last selected section in the INI file given to EqModuleInit; the sections' own values
// go to the path given to EqSave.
constexpr const char* INI_SECTION = "EQ SECTION";
constexpr const char* INI_KEY = "Section";
constexpr size_t VALUE_CHARS = 260;
constexpr Color LAMP_GREEN = Rgb(0, 255, 0);

// Client places of the controls and of the strip's separators.
constexpr int AMP_X = 175, FREQ_X = 485, Q_X = 640, SLIDER_Y = 17;
constexpr int STRIP_BOTTOM = 243;  // the horizontal separator's first line
// Left edge of each vertical separator, which is four pixels wide like the horizontal one.
constexpr int SEPARATORS[] = {154, 314, 624};
constexpr int LABEL_Y = 557;       // frequency labels, under the graph
constexpr int CURVE_LAST_X = 702;  // at most 658 columns: far beyond 24 kHz

// The module's whole state. OnDestroy clears the parts tied to the window and leaves the sections,
// the current index and the borrowed pointers.
struct EqModule {
    // Filled from the front in creation order, so a loop may stop at the first slot not in use.
    EqSection sections[MAX_EQ_SECTIONS];
    EqSection* current;  // null until the first selection
    // Kept even when its slot is empty; OnCreate reads it from the INI file and OnDestroy writes
    // it back.
    int32_t currentIndex;
    // Null before OnCreate, after a failed one and after OnDestroy; the other functions test it to
    // learn whether a window exists.
    WindowHandle window;
    WindowHandle mainWindow;
    // Kept for the window's life, so that a curve update allocates nothing.
    DcHandle windowContext;
    DcHandle graphContext;  // holds graphBitmap: the grid
    Bitmap* graphBitmap;
    Pen* nullPen;
    Pen* blackPen;
    Pen* whitePen;
    Pen* redPen;
    Brush* whiteBrush;
    PushButton* sectionButtons[EQ_SELECTABLE_SECTIONS];
    PushButton* rangeButtons[EQ_FREQ_RANGES];
    // Borrowed; taken only to store a coefficient triple.
    AudioLock* lock;
    // Borrowed and read anew at each computation, so a changed rate reaches a section's
    // coefficients only when they are next recomputed.
    const int32_t* sampleRate;
    InstanceHandle instance;
    char iniPath[VALUE_CHARS];
    bool discarding;  // destroyed without writing the INI key
};
EqModule g_eq;

// Without a rate pointer the rate counts as 0, which also leaves the curve undrawn.
int32_t SampleRate() { return g_eq.sampleRate ? *g_eq.sampleRate : 0; }

// ---- Graph geometry and drawing ---------------------------------------------------------

int GraphX(double frequency) { return static_cast<int>((std::log10(frequency) - 1.0) * 175.0); }
// Inverse of GraphX, with 175 pixels per decade from 10 Hz: column 175 is 100 Hz, column 350 is 1
// kHz and column 700 is 100 kHz.
double GraphFrequency(int x) { return std::pow(10.0, 1.0 + x / 175.0); }
// Row inside the graph at 7.5 pixels per dB, downwards: +20 dB gives 0, 0 dB gives 150 and -20 dB
// gives 300.
int GraphY(int db) { return MulDiv(300, db - 20, -40); }

// Client row of a summed response, held to -20..+20 dB.
int CurveY(double response) {
    // Clamping keeps the curve inside the graph when several boosted sections add up beyond 20 dB.
    if (response > 20.0) response = 20.0;
    if (response < -20.0) response = -20.0;
    // The same scale as GraphY, moved to client coordinates: 0 dB gives -20 * 7.5 = -150, hence
    // 150 rows below the graph's top.
    return EQ_GRAPH_Y - static_cast<int>((response - 20.0) * 7.5);
}

// Decibels add because the sections' gains multiply. Silent sections are left out, as their boost
// in the processor is held at 0.
double SummedResponse(double frequency, int32_t sampleRate) {
    double sum = 0.0;
    for (const EqSection& s : g_eq.sections) {
        if (!s.inUse) break;
        if (!s.silent) sum += EqSectionResponse(s.values, frequency, sampleRate);
    }
    return sum;
}

void Line(DcHandle dc, int x0, int y0, int x1, int y1) {
    DcMoveTo(dc, x0, y0, nullptr);
    DcLineTo(dc, x1, y1);
}

// Draws into the memory bitmap once, when the window is created; each curve update then copies it
// instead of drawing the lines again.
void EqDrawGrid() {
    DcHandle dc = g_eq.graphContext;
    const Rect all{0, 0, EQ_GRAPH_WIDTH, EQ_GRAPH_HEIGHT};
    DcSelectPen(dc, g_eq.nullPen);
    DcFillRect(dc, &all, g_eq.whiteBrush);
    DcSelectPen(dc, g_eq.blackPen);
    static const double lines[] = {10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000};
    for (double f : lines) Line(dc, GraphX(f), 0, GraphX(f), 300);
    for (int db = -20; db <= 20; db += 5) Line(dc, 0, GraphY(db), 700, GraphY(db));
}

// The grid, then the summed response up to the Nyquist frequency.
void EqDrawResponse() {
    DcHandle dc = g_eq.windowContext;
    // Callers need not check for a window: sections also exist, and are recomputed, without one.
    if (!g_eq.window || !dc || !g_eq.graphContext) return;
    // Copying the grid over the graph also wipes the previous curve, so this has to come before
    // the line is drawn.
    DcBlit(dc, EQ_GRAPH_X, EQ_GRAPH_Y, EQ_GRAPH_WIDTH, EQ_GRAPH_HEIGHT, g_eq.graphContext, 0, 0);
    const int32_t rate = SampleRate();
    const double nyquist = rate / 2.0;
    DcSelectPen(dc, g_eq.redPen);
    DcMoveTo(dc, EQ_GRAPH_X, CurveY(SummedResponse(GraphFrequency(0), rate)), nullptr);
    for (int x = EQ_GRAPH_X + 1; x <= CURVE_LAST_X; ++x) {
        const double f = GraphFrequency(x - EQ_GRAPH_X);
        // At 48000 Hz the limit is 24000 Hz: column 591 is about 23830 Hz and is drawn, column 592
        // is about 24150 Hz and ends the curve. A rate of 0 ends it at once.
        if (f >= nyquist) break;
        DcLineTo(dc, x, CurveY(SummedResponse(f, rate)));
    }
}

// ---- The section's values into the processor ---------------------------------------------

void StoreCoefficients(EqSection* s) {
    // Computed before the lock is taken, so the audio side waits for three stores at most and not
    // for the maths. The call also updates q and the centre frequency, which the curve uses.
    const EqCoefficientTriple t = EqComputeCoefficients(&s->values, SampleRate());
    // The chain reads the triple under the lock for a whole block: never half a set.
    AudioLockGuard guard(g_eq.lock);
    DspParamStore(*s->alphaNegTarget, t.alphaNeg);
    DspParamStore(*s->betaTarget, t.beta);
    DspParamStore(*s->gammaTarget, t.gamma);
}

void ApplyAmp(EqSection* s, int32_t amp) {
    // Keeps amp in the section and gets the boost from (10^(amp / 20) - 1) / 4: +10 dB gives a
    // gain of about 0.54, -10 dB about -0.17.
    int32_t boost = EqAmpChanged(&s->values, amp);
    if (s->silent) {
        // Only gain and boost are forced to 0. The amp value stays, so EqSave still writes the
        // setting of a silent section.
        s->values.gain = 0.0;
        boost = 0;
    }
    DspParamStore(*s->boostTarget, boost);  // one aligned store, no lock
}

// The pointer given to SliderCreate; it points into g_eq.sections, which never moves.
EqSection* SectionOf(void* userData) { return static_cast<EqSection*>(userData); }

int AmpChanged(SliderControl* slider, void* userData) {
    // The coefficients do not depend on the amp, so the triple is left alone and no lock is
    // needed.
    ApplyAmp(SectionOf(userData), SliderGetValue(slider));
    EqDrawResponse();
    return 0;
}

// Freq and Q: the slider's value into its field, then the coefficients and the curve.
template <int32_t EqSectionValues::*Field>
int CoefficientInputChanged(SliderControl* slider, void* userData) {
    EqSection* s = SectionOf(userData);
    // The field has to be set before StoreCoefficients, which reads freqValue, range and qTenths
    // together from the section.
    s->values.*Field = SliderGetValue(slider);
    StoreCoefficients(s);
    EqDrawResponse();
    return 0;
}
constexpr SliderCallback FreqChanged = CoefficientInputChanged<&EqSectionValues::freqValue>;
constexpr SliderCallback QChanged = CoefficientInputChanged<&EqSectionValues::qTenths>;

// What a slider holds after being set to value; a missing slider holds it as its track would.
int32_t Held(const SliderControl* slider, int32_t value, int32_t minimum, int32_t maximum) {
    return slider ? SliderGetValue(slider) : EqClampToSlider(value, minimum, maximum);
}

// ---- Buttons -----------------------------------------------------------------------------

int SectionPressed(PushButton*, void* userData) {
    // The button's index travels inside the pointer value itself, put there by MakeButton; it is
    // not an address to follow.
    EqSelectSection(static_cast<int>(reinterpret_cast<intptr_t>(userData)));
    return 0;
}

// Lights one button and puts the others up; -1 matches no index and puts all of them up.
void SetRangeButtons(int lit) {
    for (int r = 0; r < EQ_FREQ_RANGES; ++r) ButtonSetState(g_eq.rangeButtons[r], r == lit ? BUTTON_ON : BUTTON_UP);
}

int RangeChosen(PushButton*, void* userData) {
    const int r = static_cast<int>(reinterpret_cast<intptr_t>(userData));
    EqSection* s = g_eq.current;
    if (!s) {
        // With no current section there is no range to change, so the pressed button must not stay
        // lit.
        SetRangeButtons(-1);
        return 0;
    }
    // The lit button: the range stays; the button goes up on release by itself.
    if (r == s->values.range) return 0;
    // Limited because it is used as an index into the sliders and buttons.
    const int old = EqLimitRange(s->values.range);
    SliderHide(s->freqSliders[old]);
    ButtonSetState(g_eq.rangeButtons[old], BUTTON_UP);
    // Must be set before the slider is shown: the callback takes freqValue in that slider's units,
    // and the range supplies the multiplier that turns them into Hz.
    s->values.range = r;
    SliderShow(s->freqSliders[r]);  // its callback recomputes with the new range
    return 0;
}

PushButton* MakeButton(WindowHandle window, int x, int y, int width, const char* spare, const char* text,
                       ButtonCallback callback, intptr_t index) {
    ButtonSettings b{};
    b.x = x;
    b.y = y;
    b.width = width;
    b.height = 25;
    TextCopyCut(b.spareText, spare, sizeof b.spareText);
    TextCopyCut(b.text, text, sizeof b.text);
    // Same text as in the up state, so only the lamp shows that the button is on.
    TextCopyCut(b.activeText, text, sizeof b.activeText);
    b.lampColor = LAMP_GREEN;
    b.lamp = 1;
    b.type = BUTTON_TOGGLE;
    b.callbackMode = BUTTON_CALL_ON_PRESS;
    b.callback = callback;
    // Carries the section or range number by value; SectionPressed and RangeChosen cast it back.
    b.userData = reinterpret_cast<void*>(index);
    return ButtonCreate(window, &b);
}

// Stops at the first button that fails and leaves the clearing of the arrays to OnCreate.
bool CreateButtons(WindowHandle window) {
    static const char* const spare[EQ_SELECTABLE_SECTIONS] = {"EQ Section 1", "EQ Section 2", "EQ Section 3"};
    static const char* const text[EQ_SELECTABLE_SECTIONS] = {"Section 1", "Section 2", "Section 3"};
    for (int i = 0; i < EQ_SELECTABLE_SECTIONS; ++i) {
        g_eq.sectionButtons[i] = MakeButton(window, 30, 72 + 30 * i, 100, spare[i], text[i], SectionPressed, i);
        if (!g_eq.sectionButtons[i]) return false;
    }
    for (int r = 0; r < EQ_FREQ_RANGES; ++r) {
        // Eight buttons at a pitch of 30 end at 5 + 30 * 7 + 25 = 240, just above the separator at
        // 243; a ninth would cross it.
        g_eq.rangeButtons[r] = MakeButton(window, 350, 5 + 30 * r, 80, FREQ_RANGES[r].spareText,
                                          FREQ_RANGES[r].text, RangeChosen, r);
        if (!g_eq.rangeButtons[r]) return false;
    }
    return true;
}

// ---- The window --------------------------------------------------------------------------

void ReleaseDrawing() {
    // The context goes before the bitmap because the bitmap is still selected into it.
    if (g_eq.graphContext) MemoryContextDelete(g_eq.graphContext);
    if (g_eq.graphBitmap) BitmapDelete(g_eq.graphBitmap);
    if (g_eq.windowContext) WindowReleaseContext(g_eq.window, g_eq.windowContext);
    PenDelete(g_eq.nullPen);
    PenDelete(g_eq.blackPen);
    PenDelete(g_eq.whitePen);
    PenDelete(g_eq.redPen);
    BrushDelete(g_eq.whiteBrush);
    g_eq.graphContext = g_eq.windowContext = nullptr;
    g_eq.graphBitmap = nullptr;
    g_eq.nullPen = g_eq.blackPen = g_eq.whitePen = g_eq.redPen = nullptr;
    g_eq.whiteBrush = nullptr;
}

intptr_t OnCreate(WindowHandle window) {
    // Set here and not from the result of WindowCreate, so the handle is known as soon as creation
    // runs.
    g_eq.window = window;
    if (!CreateButtons(window)) {
        // A partly built set is dropped as a whole, so EqSectionButton and EqRangeButton hand out
        // null and the module goes on without a window.
        std::memset(g_eq.sectionButtons, 0, sizeof g_eq.sectionButtons);
        std::memset(g_eq.rangeButtons, 0, sizeof g_eq.rangeButtons);
        g_eq.window = nullptr;
        return -1;
    }
    char text[VALUE_CHARS];
    ProfileGetString(INI_SECTION, INI_KEY, "0", text, sizeof text, g_eq.iniPath);
    const int32_t index = TextToInt(text);
    // An index outside the selectable sections, such as 7, falls back to 0. Nothing is selected
    // yet, since the sections are created later; EqSelectSection(-1) picks this index up.
    g_eq.currentIndex = index >= 0 && index < EQ_SELECTABLE_SECTIONS ? index : 0;

    g_eq.nullPen = PenCreate(PEN_NULL, 1, 0);
    g_eq.blackPen = PenCreate(PEN_SOLID, 1, Rgb(0, 0, 0));
    g_eq.whitePen = PenCreate(PEN_SOLID, 1, Rgb(255, 255, 255));
    g_eq.redPen = PenCreate(PEN_SOLID, 1, Rgb(255, 0, 0));
    g_eq.whiteBrush = BrushCreateSolid(Rgb(255, 255, 255));
    g_eq.windowContext = WindowGetContext(window);
    g_eq.graphContext = MemoryContextCreate(g_eq.windowContext);
    g_eq.graphBitmap = BitmapCreateCompatible(g_eq.windowContext, EQ_GRAPH_WIDTH, EQ_GRAPH_HEIGHT);
    if (g_eq.graphContext && g_eq.graphBitmap) {
        // The bitmap has to be selected first, as the grid is drawn into whatever the context
        // holds.
        DcSelectBitmap(g_eq.graphContext, g_eq.graphBitmap);
        EqDrawGrid();
    }
    return 0;
}

void OnDestroy() {
    // EqWindowDiscard sets the flag so that the stored selection stays as it was.
    if (!g_eq.discarding) {
        char text[16];
        IntToText(text, g_eq.currentIndex, sizeof text);
        ProfileWriteString(INI_SECTION, INI_KEY, text, g_eq.iniPath);
    }
    ReleaseDrawing();
    // The sliders went with the window; the values stay for a later EqSave.
    for (EqSection& s : g_eq.sections) {
        // The slider pointers must not outlive the window; Held treats a null one as missing and
        // clamps by the track limits instead.
        s.ampSlider = s.qSlider = nullptr;
        std::memset(s.freqSliders, 0, sizeof s.freqSliders);
    }
    std::memset(g_eq.sectionButtons, 0, sizeof g_eq.sectionButtons);
    std::memset(g_eq.rangeButtons, 0, sizeof g_eq.rangeButtons);
    g_eq.window = nullptr;
}

void PenLine(DcHandle dc, Pen* pen, int x0, int y0, int x1, int y1) {
    DcSelectPen(dc, pen);
    Line(dc, x0, y0, x1, y1);
}

void Label(DcHandle dc, int x, int y, const char* text) {
    DcTextOut(dc, x, y, text, static_cast<int>(std::strlen(text)));
}

void OnPaint(WindowHandle window) {
    PaintInfo paint{};
    DcHandle dc = PaintBegin(window, &paint);
    if (!dc) return;
    const int W = paint.area.right, H = paint.area.bottom;
    Pen* const bevel[4] = {g_eq.whitePen, g_eq.blackPen, g_eq.blackPen, g_eq.whitePen};
    // The null brush leaves the inside of each rectangle unpainted, so the four nested frames show
    // as a bevel and do not cover the controls' area.
    Brush* oldBrush = DcSelectBrush(dc, BrushStockNull());
    for (int i = 0; i < 4; ++i) {
        DcSelectPen(dc, bevel[i]);
        DcRectangle(dc, i, i, W - i, H - i);
    }
    DcSelectBrush(dc, oldBrush);
    // White lines start at 3 and black ones at 2, the columns where the frame's inner white and
    // black rings lie, so the separator runs into the frame.
    PenLine(dc, g_eq.whitePen, 3, STRIP_BOTTOM, W - 3, STRIP_BOTTOM);
    PenLine(dc, g_eq.blackPen, 2, STRIP_BOTTOM + 1, W - 2, STRIP_BOTTOM + 1);
    PenLine(dc, g_eq.blackPen, 2, STRIP_BOTTOM + 2, W - 2, STRIP_BOTTOM + 2);
    PenLine(dc, g_eq.whitePen, 3, STRIP_BOTTOM + 3, W - 3, STRIP_BOTTOM + 3);
    // Drawn after the horizontal separator because the black pair goes one row further down,
    // across its white row 243, and joins its black rows.
    for (int x : SEPARATORS) {
        PenLine(dc, g_eq.whitePen, x, 3, x, STRIP_BOTTOM);
        PenLine(dc, g_eq.blackPen, x + 1, 2, x + 1, STRIP_BOTTOM + 1);
        PenLine(dc, g_eq.blackPen, x + 2, 2, x + 2, STRIP_BOTTOM + 1);
        PenLine(dc, g_eq.whitePen, x + 3, 3, x + 3, STRIP_BOTTOM);
    }

    DcSetBackMode(dc, BACK_TRANSPARENT);
    struct Level { int x, db; const char* text; };
    static const Level levels[] = {{13, 20, "20db"}, {13, 10, "10db"}, {37, 0, "0"}, {5, -10, "-10db"}, {5, -20, "-20db"}};
    // The offset 247 puts each label beside its grid line: +20 dB at row 247, 0 dB at 397 and -20
    // dB at 547.
    for (const Level& l : levels) Label(dc, l.x, 247 + GraphY(l.db), l.text);
    // Left edges that centre the label on its grid line: 2, 3 or 4 characters.
    struct Mark { double f; int dx; const char* text; };
    static const Mark marks[] = {{10, 37, "10"},     {20, 37, "20"},     {50, 37, "50"},     {100, 33, "100"},
                                 {200, 33, "200"},   {500, 33, "500"},   {1000, 37, "1k"},   {2000, 37, "2k"},
                                 {5000, 37, "5k"},   {10000, 33, "10k"}, {20000, 33, "20k"}, {50000, 33, "50k"},
                                 {100000, 29, "100k"}};
    for (const Mark& m : marks) Label(dc, GraphX(m.f) + m.dx, LABEL_Y, m.text);
    PaintEnd(window, &paint);
    // The curve goes through the kept window context and not the paint context, so it is drawn
    // once painting has ended.
    EqDrawResponse();
}

// Hiding keeps the sliders and the drawing objects alive, so EqWindowShow can bring the window
// back as it was.
void Hide(WindowHandle window) { WindowShow(window, SHOW_HIDE); }

intptr_t EqWindowProcedure(WindowHandle window, unsigned message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case MSG_CREATE: return OnCreate(window);
        case MSG_PAINT: OnPaint(window); return 0;
        case MSG_FOCUS_GAINED:
            // Changes only the stacking order; the flags keep place, size and activation as they
            // are.
            WindowSetPosition(window, PositionTopMost(), 0, 0, 0, 0,
                              POSITION_NO_MOVE | POSITION_NO_SIZE | POSITION_NO_ACTIVATE);
            return 0;
        // Handled here because the default handling of a close message would destroy the window.
        case MSG_CLOSE: Hide(window); return 0;
        case MSG_COMMAND:
            if (CommandId(wparam) == COMMAND_HIDE) Hide(window);
            return 0;
        case MSG_DESTROY: OnDestroy(); return 0;
        default: return WindowDefaultProc(window, message, wparam, lparam);
    }
}

void HideSliders(EqSection* s) {
    SliderHide(s->ampSlider);
    for (SliderControl* f : s->freqSliders) SliderHide(f);  // only one is shown; after a load
    SliderHide(s->qSlider);                                 // it need not be the range's
}

}  // namespace

int EqModuleInit(InstanceHandle instance, WindowHandle mainWindow, AudioLock* lock, const char* iniPath,
                 const int32_t* sampleRate) {
    // Marks all slots free; EqSection therefore has to stay a type that may be cleared bytewise.
    std::memset(g_eq.sections, 0, sizeof g_eq.sections);
    g_eq.current = nullptr;
    g_eq.currentIndex = 0;
    g_eq.window = nullptr;
    g_eq.mainWindow = mainWindow;
    g_eq.lock = lock;
    g_eq.sampleRate = sampleRate;
    g_eq.instance = instance;
    // Copied, at most 259 characters, and before WindowCreate, because OnCreate already reads the
    // INI file.
    TextCopyCut(g_eq.iniPath, iniPath, sizeof g_eq.iniPath);

    const WindowClassInfo info{.procedure = EqWindowProcedure, .windowExtraBytes = 4, .instance = instance,
                               .background = SystemColorBrush(SYSCOLOR_BUTTON_FACE), .name = EQ_CLASS_NAME};
    if (WindowClassReplace(&info, EQ_CAPTION) == 0) return 0;
    int screenW = 0, screenH = 0;
    // With an unknown screen size the centring below works out to position 0, 0.
    if (!ScreenGetSize(&screenW, &screenH)) screenW = EQ_WINDOW_WIDTH, screenH = EQ_WINDOW_HEIGHT;
    // A popup: the main window given as parent becomes its owner.
    WindowCreate(0, EQ_CLASS_NAME, EQ_CAPTION, STYLE_POPUP | STYLE_CHILD | STYLE_CAPTION | STYLE_SYSTEM_MENU,
                 (screenW - EQ_WINDOW_WIDTH) / 2, (screenH - EQ_WINDOW_HEIGHT) / 2, EQ_WINDOW_WIDTH,
                 EQ_WINDOW_HEIGHT, mainWindow, 0, instance, nullptr);
    // A window that could not be made is not an error here: sections then come up silent but can
    // still be loaded and saved.
    return 1;
}

// Takes the first free slot and returns 0 if the table is full. The four target pointers are kept
// and written on later changes, so the cells must live as long as the section is used.
int EqSectionCreate(int32_t* boostTarget, int32_t* alphaNegTarget, int32_t* betaTarget, int32_t* gammaTarget,
                    const char* name) {
    EqSection* s = TableFirstFree(g_eq.sections, &EqSection::inUse);
    if (!s) return 0;
    std::memset(s, 0, sizeof *s);
    s->boostTarget = boostTarget;
    s->alphaNegTarget = alphaNegTarget;
    s->betaTarget = betaTarget;
    s->gammaTarget = gammaTarget;
    TextCopyCut(s->name, name, sizeof s->name);
    // Set before the sliders are made: their callbacks draw the curve, and SummedResponse would
    // otherwise stop at this slot.
    s->inUse = 1;

    // Each slider calls back once while it is made: the Freq sliders with range 0 and no Q
    // yet, so the section starts from the last Freq slider's value and no boost.
    WindowHandle w = g_eq.window;
    bool made = w != nullptr;
    if (w) {
        s->ampSlider = SliderCreate(w, AMP_X, SLIDER_Y, "Amp", EQ_AMP_DEFAULT, EQ_AMP_MIN, EQ_AMP_MAX, 0,
                                    AmpChanged, s, "");
        made = made && s->ampSlider;
        // The sliders of all sections share the same places, so each is hidden until
        // EqSelectSection shows its section's set.
        SliderHide(s->ampSlider);
        for (int r = 0; r < EQ_FREQ_RANGES; ++r) {
            const FreqRange& fr = FREQ_RANGES[r];
            s->freqSliders[r] = SliderCreate(w, FREQ_X, SLIDER_Y, "Freq", fr.defaultValue, fr.minimum, fr.maximum,
                                             fr.decimals, FreqChanged, s, fr.unit);
            made = made && s->freqSliders[r];
            SliderHide(s->freqSliders[r]);
        }
        // Made last, so the Freq callbacks above still see qTenths 0 and store zero coefficients;
        // this one's callback stores the first real set.
        s->qSlider = SliderCreate(w, Q_X, SLIDER_Y, "Q", EQ_Q_DEFAULT, EQ_Q_MIN, EQ_Q_MAX, 1, QChanged, s, "");
        made = made && s->qSlider;
        SliderHide(s->qSlider);
    }
    if (!made) {
        // Without all its sliders the section cannot be edited: it keeps quiet.
        s->silent = 1;
        // No Q callback has run in this case, so the default is put in by hand; otherwise a later
        // save would write 0.
        if (!s->qSlider) s->values.qTenths = EQ_Q_DEFAULT;
        // Run again because the Amp slider's callback may have stored a boost before the section
        // became silent.
        ApplyAmp(s, s->values.amp);
        StoreCoefficients(s);
        EqDrawResponse();
    }
    // A silent section counts as created: it keeps its slot, so the sections after it keep their
    // indexes.
    return 1;
}

int EqWindowShow() {
    if (!g_eq.window) return 0;
    WindowShow(g_eq.window, SHOW_RESTORE);
    WindowPositionCheck(g_eq.window);
    return 1;
}

// Index -1 selects the current index again, which EqLoad uses to refresh the sliders and the
// curve. Any other index out of range changes nothing and returns 0.
int EqSelectSection(int index) {
    if (index < -1 || index >= EQ_SELECTABLE_SECTIONS) return 0;
    // Hides the old set even if the same section is chosen again, since a load may have changed
    // which Freq slider belongs to it.
    if (g_eq.current) HideSliders(g_eq.current);
    if (index >= 0) g_eq.currentIndex = index;
    EqSection* s = &g_eq.sections[g_eq.currentIndex];
    // An empty slot leaves no current section, yet its index is kept and its section button is lit
    // below.
    g_eq.current = s->inUse ? s : nullptr;
    if (g_eq.current) {
        // Showing calls each slider back: the section is recomputed and the curve drawn.
        SliderShow(s->ampSlider);
        SliderShow(s->freqSliders[EqLimitRange(s->values.range)]);
        SliderShow(s->qSlider);
        SetRangeButtons(EqLimitRange(s->values.range));
    } else {
        SetRangeButtons(-1);
    }
    for (int i = 0; i < EQ_SELECTABLE_SECTIONS; ++i)
        ButtonSetState(g_eq.sectionButtons[i], i == g_eq.currentIndex ? BUTTON_ON : BUTTON_UP);
    return 1;
}

int EqSave(const char* path) {
    for (const EqSection& s : g_eq.sections) {
        if (!s.inUse) break;
        // The order must follow EqSettingsKey, because the position picks the key name.
        const int32_t values[EQ_SETTINGS_KEYS] = {s.values.range, s.values.amp, s.values.qTenths, s.values.freqValue};
        for (int k = 0; k < EQ_SETTINGS_KEYS; ++k) {
            char text[16];
            IntToText(text, values[k], sizeof text);
            // Stops at the first failed write; the keys already written stay in the file.
            if (!ProfileWriteString(s.name, EQ_KEY_NAMES[k], text, path)) return 0;
        }
    }
    return 1;
}

int EqLoad(const char* path) {
    const ProfileReadScope file(path);  // read once, not once per key
    for (EqSection& s : g_eq.sections) {
        if (!s.inUse) break;
        // Missing keys read as their default texts: a missing Q gives 5, which is limited to 1 and
        // then held at the slider's minimum of 10, that is Q 1.0.
        int32_t read[EQ_SETTINGS_KEYS];
        for (int k = 0; k < EQ_SETTINGS_KEYS; ++k) {
            char text[VALUE_CHARS];
            ProfileGetString(s.name, EQ_KEY_NAMES[k], EQ_KEY_MISSING[k], text, sizeof text, path);
            read[k] = TextToInt(text);
        }
        const EqLoadedValues loaded = EqLoadedFromSettings(read);
        const FreqRange& fr = FREQ_RANGES[loaded.range];
        // Set before the sliders move, so a Freq callback converts with the loaded range. A
        // callback during these steps may still see an old Q; the StoreCoefficients at the end
        // settles the full set.
        s.values.range = loaded.range;
        SliderSetValue(s.ampSlider, loaded.amp);
        SliderSetValue(s.freqSliders[loaded.range], loaded.freqValue);
        SliderSetValue(s.qSlider, loaded.qTenths);
        // From what the sliders now hold, whether or not one of them moved.
        ApplyAmp(&s, Held(s.ampSlider, loaded.amp, EQ_AMP_MIN, EQ_AMP_MAX));
        // Until now freqValue may still be in the units of the previous range's slider.
        s.values.freqValue = Held(s.freqSliders[loaded.range], loaded.freqValue, fr.minimum, fr.maximum);
        s.values.qTenths = Held(s.qSlider, loaded.qTenths, EQ_Q_MIN, EQ_Q_MAX);
        StoreCoefficients(&s);
    }
    // Shows the Freq slider of the loaded range and, through the slider callbacks, redraws the
    // curve.
    EqSelectSection(-1);
    return 1;
}

void EqWindowDiscard() {
    if (!g_eq.window) return;
    // Raised only around the destruction, during which OnDestroy reads it; a normal destruction
    // later still saves the selection.
    g_eq.discarding = true;
    WindowDestroy(g_eq.window);
    g_eq.discarding = false;
}

WindowHandle EqWindow() { return g_eq.window; }

// Also returns slots that are not in use, so the caller has to look at inUse; null only for an
// index outside the table.
const EqSection* EqSectionAt(int index) {
    return index >= 0 && index < MAX_EQ_SECTIONS ? &g_eq.sections[index] : nullptr;
}

int EqCurrentIndex() { return g_eq.currentIndex; }

// Null for a bad index and also whenever the window does not exist.
PushButton* EqSectionButton(int index) {
    return index >= 0 && index < EQ_SELECTABLE_SECTIONS ? g_eq.sectionButtons[index] : nullptr;
}

PushButton* EqRangeButton(int range) {
    return range >= 0 && range < EQ_FREQ_RANGES ? g_eq.rangeButtons[range] : nullptr;
}
