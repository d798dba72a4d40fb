// The modules' record tables: fixed arrays allocated once, filled from the front; a record
// is free while its handle member (window, slider, button, file) is null.
#pragma once

#include <cstddef>

template <typename Record, size_t N, typename Handle>
Record* TableFirstFree(Record (&table)[N], Handle Record::*handle) {
    for (Record& record : table)
        if (!(record.*handle)) return &record;
    return nullptr;
}
