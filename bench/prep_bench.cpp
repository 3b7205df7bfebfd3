#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "prep/continuum.h"

namespace {

// The pseudo-continuum of a galaxy spectrum on the default model grid
// (2750-9750 Å in steps of 1 Å, 7001 points): a sloping continuum with
// emission lines, absorption features and a ripple standing in for noise;
// 50 chunks, emission lines bridged.
void BM_Continuum_G(benchmark::State& state) {
    const int n = 7001;
    std::vector<double> lam(n), flux(n), mask(n, 0.0), cont(n), err(n), flags(n);
    auto g = [](double l, double c, double s) { return std::exp(-0.5 * (l - c) * (l - c) / (s * s)); };
    for (int i = 0; i < n; ++i) {
        const double l = 2750.0 + i;
        const double c = 1.0 + 0.4 * std::tanh((l - 4500.0) / 1500.0);
        lam[i] = l;
        flux[i] = c * (1.0 + 4.0 * g(l, 4861.3, 1.5) + 6.0 * g(l, 5006.8, 1.5) + 12.0 * g(l, 6562.8, 1.5) -
                       0.3 * g(l, 3933.7, 2.0) - 0.3 * g(l, 5890.0, 2.0) + 0.02 * std::sin(1.7 * i));
    }
    for (auto _ : state) {
        std::fill(flags.begin(), flags.end(), 0.0);
        vesk::Continuum_G(lam, flux, mask, cont, err, flags, 3.0, n, 50, 1, 1, 0);
        benchmark::DoNotOptimize(cont.data());
        benchmark::DoNotOptimize(err.data());
    }
}
BENCHMARK(BM_Continuum_G)->Unit(benchmark::kMillisecond);

}  // namespace
