// The counter the machine's benchmarks report: virtual seconds the machine ran per host second.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "sim/core/machine.h"

inline void reportVirtualRate(benchmark::State& state, const sim::Machine& machine, uint64_t start) {
    const double virtualSeconds = static_cast<double>(machine.now() - start) / 1e9;
    state.counters["virtual_s_per_host_s"] = benchmark::Counter(virtualSeconds, benchmark::Counter::kIsRate);
}
