// Calls a transient routine in assembly at its linked address in the loaded program, on the machine's CPU,
// as the compiled program calls it: by the transient routines' convention, the argument words pushed last
// first and removed after the return.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "sim/system.h"

namespace programtest {

// Which build's routine a test runs: the host build's C++, or the real program's assembly at its linked
// address in TOKIPOP.EXE on the machine's CPU.
enum class Routine { host, real };
inline void PrintTo(Routine routine, std::ostream* out) {
    *out << (routine == Routine::host ? "the host build's C++" : "the real program's assembly");
}
inline std::string routineName(const ::testing::TestParamInfo<Routine>& info) {
    return info.param == Routine::host ? "HostCxx" : "RealAssembly";
}

// Calls routine in segment (CS = DS = ES) with words as its arguments; returns AX. The registers the
// convention keeps must come back as they went in, with the direction flag clear.
inline uint16_t callReal(sim::Machine& m, uint16_t segment, uint16_t routine,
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
    m.setStack(top);
    for (auto reg : {&platform::Regs::bx, &platform::Regs::si, &platform::Regs::di, &platform::Regs::bp,
                     &platform::Regs::ds, &platform::Regs::es})
        EXPECT_EQ(call.*reg, before.*reg);
    EXPECT_EQ(call.flags & platform::directionFlag, 0);
    return call.ax;
}

} // namespace programtest
