#include "live_settings.h"

#include <cstddef>
#include <type_traits>

#include "dsp/dsp_processor.h"
#include "files/settings_load.h"

namespace {

static_assert(std::is_standard_layout_v<DspParameters> && sizeof(DspParameters) % sizeof(int32_t) == 0,
              "the parameter block is a run of 32-bit fields");
constexpr size_t FIELDS = sizeof(DspParameters) / sizeof(int32_t);
constexpr size_t EQ_FIRST = offsetof(DspParameters, eqSections) / sizeof(int32_t);
constexpr size_t EQ_FIELDS = sizeof(EqSectionCoefficients) / sizeof(int32_t);
constexpr size_t EQ_TRIPLE = offsetof(EqSectionCoefficients, alphaNeg) / sizeof(int32_t);

int32_t* Field(DspParameters* p, size_t i) { return reinterpret_cast<int32_t*>(p) + i; }

bool InTriple(size_t i) {
    return i >= EQ_FIRST && i < EQ_FIRST + EQ_SECTIONS * EQ_FIELDS && (i - EQ_FIRST) % EQ_FIELDS >= EQ_TRIPLE;
}

}  // namespace

int LiveSettingsReload(const char* path, int32_t sampleRate, AudioLock* lock, const char** why) {
    const SettingsFileCheck check = SettingsCheckFile(path);
    if (check != SETTINGS_FILE_OK) {
        *why = SettingsCheckMessage(check);
        return 0;
    }
    static DspParameters loaded;  // the main thread's alone
    SettingsLoadParameters(path, sampleRate, &loaded);
    DspParameters* running = &DspProgramProcessor()->parameters;
    for (size_t i = 0; i < FIELDS; ++i)
        if (!InTriple(i)) DspParamStore(*Field(running, i), *Field(&loaded, i));
    AudioLockGuard guard(lock);
    for (int s = 0; s < EQ_SECTIONS; ++s) {
        EqSectionCoefficients& to = running->eqSections[s];
        const EqSectionCoefficients& from = loaded.eqSections[s];
        DspParamStore(to.alphaNeg, from.alphaNeg);
        DspParamStore(to.beta, from.beta);
        DspParamStore(to.gamma, from.gamma);
    }
    return 1;
}
