#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "numeric/smoothing.h"

namespace {

// A 7001-point spectrum on a 1 Å grid with absorption lines, smoothed with a
// dispersion of 150 km/s: the shape of the kinematic searches of the fit.
struct Spectrum {
    std::vector<double> lambda, flux, sigma, out;
    explicit Spectrum(int n) : lambda(n), flux(n), sigma(n, 150.0), out(n) {
        for (int i = 0; i < n; ++i) {
            lambda[i] = 3500.0 + i;
            flux[i] = 1.0 + 0.2 * std::sin(i * 0.01) - 0.5 * std::exp(-std::pow((i % 97) - 48, 2) / 8.0);
        }
    }
};

void BM_LOSVDSmooth(benchmark::State& state) {
    Spectrum s(7001);
    const int ng = static_cast<int>(state.range(0));
    for (auto _ : state) {
        vesk::LOSVDSmooth(s.lambda, s.flux, s.lambda, s.out, 120.0, s.sigma, ng, 7001, 7001, 1);
        benchmark::DoNotOptimize(s.out.data());
        benchmark::ClobberMemory();
    }
}
// 41 kernel samples in the kinematic searches, 301 in the fit statistics.
BENCHMARK(BM_LOSVDSmooth)->Arg(41)->Arg(301)->Unit(benchmark::kMicrosecond);

}  // namespace
