// The redshift search: a spectrum of 4,000 points at the default velocity
// range (81 trial velocities, two resamplings each).

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "prep/det_redshift.h"

namespace {

// An emission-line galaxy seen at 300 km/s on a 1.5 Å grid from 3700 Å: a
// sloping continuum, the strong optical lines and a little ripple.
void emission_spectrum(int n, std::vector<double>& lam, std::vector<double>& flux) {
    const double lines[] = {3727.4, 4340.5, 4861.3, 4958.9, 5006.8, 6548.0, 6562.8, 6583.5, 6716.4, 6730.8};
    const double shift = 1.0 + 300.0 / vesk::kSpeedOfLight, sigma = 1.5;
    lam.resize(static_cast<std::size_t>(n));
    flux.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double l = 3700.0 + 1.5 * i;
        double f = 1.0 + 1e-4 * (l - 5000.0) + 0.01 * std::sin(l / 3.0);
        for (double c : lines) f += 2.0 * std::exp(-0.5 * std::pow((l - c * shift) / sigma, 2));
        lam[static_cast<std::size_t>(i)] = l;
        flux[static_cast<std::size_t>(i)] = f;
    }
}

void BM_DetRedshift(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<double> lam, flux;
    emission_spectrum(n, lam, flux);
    for (auto _ : state) {
        double z = 0.0, zerr = 0.0, step = 10.0;
        int emission = 0, keep = 1;
        vesk::DetRedshift(lam, flux, z, zerr, -400.0, 400.0, step, 3.5, n, 1, 61, 1, 1, emission, "NONE", "NONE",
                          keep, 0);
        benchmark::DoNotOptimize(z);
    }
}
BENCHMARK(BM_DetRedshift)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
