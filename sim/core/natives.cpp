// The registry of native routines and the thunk format that points at them.
#include <cstring>
#include <vector>

#include "sim/core/machine.h"

namespace sim {

namespace {

struct NativeEntry {
    platform::Routine routine;
    const char* name;
};

// One slot for every possible id: looking a routine up is a plain index.
std::vector<NativeEntry>& registry() {
    static std::vector<NativeEntry> entries(0x10000, NativeEntry{nullptr, nullptr});
    return entries;
}

} // namespace

void registerNative(NativeId id, platform::Routine routine, const char* name) {
    NativeEntry& entry = registry()[id];
    if (entry.routine && entry.routine != routine)
        throw MachineFault("native id " + std::to_string(id) + " registered for two routines (" + entry.name +
                           ", " + name + ")");
    entry = NativeEntry{routine, name};
}

platform::Routine findNative(NativeId id) {
    return registry()[id].routine;
}

const char* nativeName(NativeId id) {
    const NativeEntry& entry = registry()[id];
    return entry.name ? entry.name : "(unknown)";
}

void writeThunk(uint8_t* where, NativeId id, ThunkReturn back) {
    std::memcpy(where, thunkMarker.data(), thunkMarker.size());
    where[4] = static_cast<uint8_t>(id);
    where[5] = static_cast<uint8_t>(id >> 8);
    where[6] = static_cast<uint8_t>(back);
}

int readThunk(const uint8_t* where) {
    if (std::memcmp(where, thunkMarker.data(), thunkMarker.size()) != 0) return -1;
    return where[4] | (where[5] << 8);
}

} // namespace sim
