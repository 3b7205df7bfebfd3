// Rebinning of a base library onto the model grid, and the growth of one
// rebinning with the number of points.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "numeric/rebinning.h"

namespace {

struct Spectrum {
    std::vector<double> lambda, flux;
};

// A base spectrum of n points from 1000 A with a slowly changing step, as
// synthetic libraries have, and a smooth continuum with some lines.
Spectrum base_spectrum(int n, int seed) {
    Spectrum s;
    s.lambda.resize(static_cast<std::size_t>(n));
    s.flux.resize(static_cast<std::size_t>(n));
    double lam = 1000.0 + 0.1 * seed;
    for (int i = 0; i < n; ++i) {
        s.lambda[static_cast<std::size_t>(i)] = lam;
        s.flux[static_cast<std::size_t>(i)] = 1.0 + 0.3 * std::sin(lam / 300.0 + seed) + 0.1 * std::cos(lam / 7.0);
        lam += 0.8 + 0.4 * i / n;
    }
    return s;
}

std::vector<double> model_grid(int n, double from, double to) {
    std::vector<double> g(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) g[static_cast<std::size_t>(i)] = from + (to - from) * i / (n - 1);
    return g;
}

// 2000 base spectra of 7000 points onto a 7001-point model grid (method 1,
// flux density conserved), the library load of one run.
void BM_RebinBaseLibrary(benchmark::State& state) {
    const int nbase = 2000, npoints = 7000;
    std::vector<Spectrum> base;
    base.reserve(nbase);
    for (int k = 0; k < nbase; ++k) base.push_back(base_spectrum(npoints, k % 50));
    const std::vector<double> grid = model_grid(7001, 1200.0, 7600.0);
    std::vector<double> out(grid.size());
    for (auto _ : state) {
        for (const auto& s : base) {
            int keep = 1;
            vesk::ReBin1_Spec(s.lambda, s.flux, grid, out, 1, 1, "NONE", keep);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * nbase);
}
BENCHMARK(BM_RebinBaseLibrary)->Unit(benchmark::kMillisecond);

// One spectrum of N points onto a grid of N + 1 points: the time must grow
// linearly with N.
void BM_RebinGrowth(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Spectrum s = base_spectrum(n, 3);
    const std::vector<double> grid = model_grid(n + 1, s.lambda.front() + 50.0, s.lambda.back() - 50.0);
    std::vector<double> out(grid.size());
    for (auto _ : state) {
        int keep = 1;
        vesk::ReBin1_Spec(s.lambda, s.flux, grid, out, 1, 1, "NONE", keep);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_RebinGrowth)->RangeMultiplier(4)->Range(1000, 64000)->Complexity(benchmark::oN);

}  // namespace
