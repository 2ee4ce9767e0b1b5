// The registry of native routines and the thunk format that points at them.
#include <cstring>
#include <unordered_map>

#include "sim/core/machine.h"

namespace sim {

namespace {

struct NativeEntry {
    platform::Routine routine;
    const char* name;
};

std::unordered_map<NativeId, NativeEntry>& registry() {
    static std::unordered_map<NativeId, NativeEntry> entries;
    return entries;
}

} // namespace

void registerNative(NativeId id, platform::Routine routine, const char* name) {
    auto [it, inserted] = registry().try_emplace(id, NativeEntry{routine, name});
    if (!inserted && it->second.routine != routine)
        throw MachineFault("native id " + std::to_string(id) + " registered for two routines (" +
                           it->second.name + ", " + name + ")");
}

platform::Routine findNative(NativeId id) {
    auto it = registry().find(id);
    return it == registry().end() ? nullptr : it->second.routine;
}

const char* nativeName(NativeId id) {
    auto it = registry().find(id);
    return it == registry().end() ? "(unknown)" : it->second.name;
}

void writeThunk(uint8_t* where, NativeId id) {
    std::memcpy(where, thunkMarker.data(), thunkMarker.size());
    where[4] = static_cast<uint8_t>(id);
    where[5] = static_cast<uint8_t>(id >> 8);
}

int readThunk(const uint8_t* where) {
    if (std::memcmp(where, thunkMarker.data(), thunkMarker.size()) != 0) return -1;
    return where[4] | (where[5] << 8);
}

} // namespace sim
