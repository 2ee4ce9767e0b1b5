// Calls a routine of the real program's transient assembly at its linked offset on the machine's CPU, the
// way another transient routine calls it, and tells where it broke the routines' convention. Free of
// the test framework, so that the fuzz targets call the routines the same way the tests do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/machine.h"

namespace programtest {

struct RoutineCall {
    uint16_t ax = 0;
    std::string broken; // what the routine did against the convention, one line each; empty when nothing
};

// The words pushed last first, a near call with CS = DS = ES = segment; BX, SI, DI, BP, DS and ES must come
// back as they went in, with the direction flag clear and the words left unchanged for the caller to remove.
inline RoutineCall callRoutine(sim::Machine& m, uint16_t segment, uint16_t routine,
                               const std::vector<uint16_t>& words) {
    platform::Regs call;
    call.cs = call.ds = call.es = segment;
    call.bx = 0x1234;
    call.si = 0x5678;
    call.di = 0x9ABC;
    call.bp = 0xDEF0;
    const platform::Regs before = call;
    const platform::FarPtr top = m.stack();
    const std::vector<uint16_t> lastFirst(words.rbegin(), words.rend());
    m.push(lastFirst);
    m.nearCall(routine, call);
    RoutineCall result{call.ax, ""};
    const platform::FarPtr pushed = m.stack();
    if (pushed.off != static_cast<uint16_t>(top.off - 2 * words.size()))
        result.broken += "the words were not left for the caller to remove\n";
    else
        for (size_t i = 0; i < words.size(); ++i)
            if (m.readWord(platform::FarPtr{pushed.seg, static_cast<uint16_t>(pushed.off + 2 * i)}) !=
                words[i])
                result.broken += "argument word " + std::to_string(i + 1) + " was changed\n";
    m.setStack(top);
    static const std::pair<const char*, uint16_t platform::Regs::*> kept[] = {
        {"BX", &platform::Regs::bx}, {"SI", &platform::Regs::si}, {"DI", &platform::Regs::di},
        {"BP", &platform::Regs::bp}, {"DS", &platform::Regs::ds}, {"ES", &platform::Regs::es}};
    for (const auto& [name, reg] : kept)
        if (call.*reg != before.*reg) result.broken += std::string(name) + " was not kept\n";
    if (call.flags & platform::directionFlag) result.broken += "the direction flag was left set\n";
    return result;
}

} // namespace programtest
