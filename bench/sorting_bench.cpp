/*
 * Times two sorting routines on the same pseudo-random input, at 2000 and 20000 values, so their
 * figures compare directly.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "numeric/sorting.h"

namespace {

std::vector<double> shuffled(int n) {
    // The fixed seed gives both benchmarks the same sequence for a given n.
    std::mt19937 gen(1);
    std::uniform_real_distribution<double> u(3000.0, 9000.0);
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& x : v) x = u(gen);
    return v;
}

void BM_QuickNSort2(benchmark::State& state) {
    const auto src = shuffled(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Fresh copies keep one call's result from becoming the next call's input; copying counts
        // in the measured time.
        auto a = src, b = src;
        vesk::QuickNSort2(a, b);
        benchmark::DoNotOptimize(a.data());
    }
}
BENCHMARK(BM_QuickNSort2)->Arg(2000)->Arg(20000);

void BM_ShellNSort2(benchmark::State& state) {
    const auto src = shuffled(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto a = src, b = src;
        vesk::ShellNSort2(a, b);
        benchmark::DoNotOptimize(a.data());
    }
}
BENCHMARK(BM_ShellNSort2)->Arg(2000)->Arg(20000);

}  // namespace
