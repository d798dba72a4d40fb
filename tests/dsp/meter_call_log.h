// Test sink: records every hand-over call and, like a live meter, sets the values back
// (peaks and limiter level to 0, gains to 0x7FFFFFFF) unless told to leave them alone.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/dsp_meters.h"

struct MeterCall {
    DspMeterId meter;
    int32_t a;
    int32_t b;
};

struct MeterCallLog {
    std::vector<MeterCall> calls;
    bool resetValues = true;
    DspMeterSink sink{};

    MeterCallLog() {
        sink.user = this;
        sink.showStereoPeak = [](void* u, DspMeterId m, int32_t* l, int32_t* r) {
            auto* self = static_cast<MeterCallLog*>(u);
            self->calls.push_back({m, *l, *r});
            if (self->resetValues) *l = *r = 0;
        };
        sink.showGain = [](void* u, DspMeterId m, int32_t* g) {
            auto* self = static_cast<MeterCallLog*>(u);
            self->calls.push_back({m, *g, 0});
            if (self->resetValues) *g = 0x7FFFFFFF;
        };
        sink.showLimiterGain = [](void* u, DspMeterId m, int32_t* level, int32_t threshold) {
            auto* self = static_cast<MeterCallLog*>(u);
            self->calls.push_back({m, *level, threshold});
            if (self->resetValues) *level = 0;
        };
        sink.showLamp = [](void* u, DspMeterId m, int32_t flag) {
            static_cast<MeterCallLog*>(u)->calls.push_back({m, flag, 0});
        };
    }
    MeterCallLog(const MeterCallLog&) = delete;
    MeterCallLog& operator=(const MeterCallLog&) = delete;

    // The last call for a meter.
    const MeterCall* Last(DspMeterId meter) const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            if (it->meter == meter) return &*it;
        }
        return nullptr;
    }
};
