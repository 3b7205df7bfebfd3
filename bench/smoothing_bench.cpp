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

// One function value of a kinematic search: the same spectrum convolved at
// 5000 listed points (41 samples), a new shift and dispersion each time.
// Arg 0: the points in one run; 1: eight gaps of 25 points cut out of it,
// as masked lines leave them; 2: one run, with the wider shifts and
// dispersions a search tries (up to 1500 km/s and 500 km/s).
void BM_LOSVDPartial(benchmark::State& state) {
    Spectrum s(7001);
    std::vector<int> points;
    for (int j = 1001; points.size() < 5000; ++j)
        if (state.range(0) != 1 || (j - 1001) % 625 >= 25) points.push_back(j);
    vesk::LOSVDPartial partial;
    partial.set_input(s.lambda, s.flux, 7001);
    partial.set_points(s.lambda, points, 7001);
    std::vector<double> out(points.size());
    double v = 0.0;
    for (auto _ : state) {
        v = v > 100.0 ? -100.0 : v + 1.37;
        if (state.range(0) == 2)
            partial.convolve_points(out.data(), 15.0 * v, 275.0 + 2.25 * v, 41, 1);
        else
            partial.convolve_points(out.data(), v, 150.0 + 0.5 * v, 41, 1);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LOSVDPartial)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The same on a processor without AVX-512: the kinematics of Arg 0 or 2
// above (first argument), with the AVX2 forms (second argument 1) or the
// scalar code alone (0).
void BM_LOSVDPartialWithoutAVX512(benchmark::State& state) {
    vesk::detail::allow_wide_kernels(state.range(1) != 0);
    vesk::detail::allow_avx512(false);
    BM_LOSVDPartial(state);
    vesk::detail::allow_wide_kernels(true);
    vesk::detail::allow_avx512(true);
}
BENCHMARK(BM_LOSVDPartialWithoutAVX512)->ArgsProduct({{0, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace

#include "numeric/clipping.h"

namespace {

// Clipping by the running median of the residuals over 100 Å windows, on the
// same 7001-point grid, with a few outliers.
void BM_ClippingMet_RunningMedian(benchmark::State& state) {
    Spectrum s(7001);
    std::vector<double> model(s.flux), weight(7001, 1.0), mask(7001, 0.0), omw(7001), omm(7001);
    for (int i = 0; i < 7001; ++i) model[i] += 0.01 * std::sin(i * 1.3);
    for (int i = 100; i < 7001; i += 500) model[i] += 1.0;
    int ntot = 0, isclipon = 0, keep = 1;
    for (auto _ : state) {
        vesk::ClippingMet(s.lambda, s.flux, weight, model, mask, omw, omm, 3.0, ntot, 4, 7001, 1, isclipon, keep);
        benchmark::DoNotOptimize(omw.data());
    }
}
BENCHMARK(BM_ClippingMet_RunningMedian)->Unit(benchmark::kMillisecond);

}  // namespace
