/*
 * Ties sliders to the parameter cells they control, and saves and restores slider positions by
 * key. A change runs from the slider's callback to ControlApply, which maps the position and
 * writes the target; loading takes the same path by moving the sliders. A null slider marks a free
 * entry in g_controls.
 */
#include "controls/parameter_control.h"

#include <cstring>

#include "dsp/value_mapping.h"
#include "platform/core/profile.h"
#include "platform/core/table.h"
#include "platform/core/text.h"

namespace {

constexpr const char* SECTION = SETTINGS_CONTROLS_SECTION;

ParameterControl g_controls[MAX_PARAMETER_CONTROLS];

}  // namespace

int ControlModuleInit(InstanceHandle, AudioLock*, const char*) {
    std::memset(g_controls, 0, sizeof g_controls);
    return 1;
}

ParameterControl* ControlCreate(WindowHandle parent, int x, int y, void* target, int32_t kind, const char* label,
                                const char* key, int32_t defaultValue, int32_t minimum, int32_t maximum,
                                int32_t scale, int32_t offset, int32_t width, int32_t count) {
    ParameterControl* c = TableFirstFree(g_controls, &ParameterControl::slider);
    if (!c) return nullptr;
    // Filled in before SliderCreate, because the callback runs inside that call and already needs
    // the target and the mapping values.
    c->target = target;
    c->kind = kind;
    c->defaultValue = defaultValue;
    c->minimum = minimum;
    c->maximum = maximum;
    c->scale = scale;
    c->offset = offset;
    c->width = width;
    c->count = count;
    TextCopyCut(c->label, label, sizeof c->label);
    TextCopyCut(c->key, key, sizeof c->key);
    // The slider calls ControlApply once while it is made: the target gets the default's value.
    c->slider = SliderCreate(parent, x, y, c->label, defaultValue, minimum, maximum, 0, ControlApply, c, "");
    return c;
}

ParameterControl* ControlCreateFromRow(WindowHandle parent, int x, int y, const char* label,
                                       DspParameters* parameters, const ParameterRow& row) {
    return ControlCreate(parent, x, y, ParameterTarget(parameters, row), row.kind, label, row.key,
                         row.defaultPosition, row.minimum, row.maximum, row.scale, row.offset, row.width,
                         row.count);
}

int ControlApply(SliderControl* slider, void* entry) {
    auto* c = static_cast<ParameterControl*>(entry);
    // The position is read from the slider passed in, since c->slider is still null during the
    // first call from inside SliderCreate.
    if (!c || !c->target) return 1;
    ValueMapApply(c->kind, c->width, c->count, SliderGetValue(slider), c->scale, c->offset, c->target);
    return 1;
}

int ControlsSave(const char* settingsPath) {
    for (ParameterControl& c : g_controls) {
        // The first free entry ends the loop, so the used ones must form a run without gaps from
        // the front.
        if (!c.slider) break;
        char text[16];
        IntToText(text, SliderGetValue(c.slider), sizeof text);
        ProfileWriteString(SECTION, c.key, text, settingsPath);
    }
    return 1;
}

int ControlsLoad(const char* settingsPath) {
    const ProfileReadScope file(settingsPath);  // read once, not once per key
    for (ParameterControl& c : g_controls) {
        if (!c.slider) break;
        // The slider clamps the position to its range and calls ControlApply only if its value
        // changes; otherwise the target is not written again.
        SliderSetValue(c.slider, ProfileGetPosition(SECTION, c.key, c.defaultValue, settingsPath));
    }
    return 1;
}
