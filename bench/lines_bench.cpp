#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "common/platform.h"
#include "lines/gaussian_kernel.h"
#include "lines/group_fit.h"
#include "lines/line_table.h"
#include "line_spectrum_fixture.h"

namespace {

using namespace vesk;
using namespace vesk::testlines;

// One spectrum on the default grid (2750-9750 A, 1 A) with a line in every
// row a group fits, at velocity 50 km/s and sigma 2 A; the noise makes the
// weakest line S/N 30 (peak over noise).
LineSpectrumData every_group_spectrum() {
    const LineTable t = build_line_table();
    std::vector<Line> lines;
    for (int k = 1; k <= kLineRows; ++k) {
        if (t.hierarchy(k) > kLastLineGroup) continue;
        double flux = 100.0;
        if (k == row::Halpha || k == row::NII6584 || k == row::OIII5007) flux = 300.0;
        if (k == row::Hbeta || k == row::SII6716 || k == row::SII6731) flux = 150.0;
        lines.push_back({t.paramlbd(k), flux});
    }
    return make_line_spectrum(lines, 50.0, peak(100.0) / 30.0, 4242);
}

// Group 0: [NII] 6548, Halpha, [NII] 6583.
GroupFit nii_halpha_group() {
    GroupFit g;
    g.ig = 0;
    g.partofit = Vec1<double>{6548.0, 6562.8, 6583.5};
    g.flag2fit = Vec1<int>{1, 0, 1};
    return g;
}

// The whole line fit of one spectrum: time per call.
void BM_DE_FitELines(benchmark::State& state) {
    const LineSpectrumData d = every_group_spectrum();
    LineFitOutputs o;
    platform::random_seed(7);
    for (auto _ : state) {
        run_line_fit(d, o);
        benchmark::DoNotOptimize(o.paramfit.data());
    }
}
BENCHMARK(BM_DE_FitELines)->Unit(benchmark::kMillisecond)->Iterations(3);

// The group fits one by one: evaluations per group, time per evaluation,
// the floor that 30,000 evaluations per fitted group set for a call, and
// the time the draws of the generator alone take in a call (65 + 30 npar
// per generation: the two permutations, K, the crossover and the annealing
// tests, taken in one block per generation).
void BM_LineGroupFits(benchmark::State& state) {
    const LineSpectrumData d = every_group_spectrum();
    const LineTable t = build_line_table();
    platform::random_seed(7);
    double evaluations = 0.0, seconds = 0.0, groups = 0.0, draws = 0.0;
    for (auto _ : state) {
        for (int ig = 0; ig <= kLastLineGroup; ++ig) {
            GroupFit g;
            g.ig = ig;
            for (int k = 1; k <= kLineRows; ++k) {
                if (t.hierarchy(k) != ig) continue;
                g.partofit.vec().push_back(t.paramlbd(k));
                g.flag2fit.vec().push_back(t.par_flag(k) == kMarkHydrogen ? 0 : t.par_flag(k));
            }
            int isuccess = 1;
            const auto t0 = std::chrono::steady_clock::now();
            fit_group(g, d.grid, d.flux, d.weight, d.n, read_header(), isuccess);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            evaluations += g.evaluations;
            groups += g.evaluations > 0 ? 1.0 : 0.0;
            draws += (35.0 + kLinePop * (g.npar + 1)) * (g.generations[0] + g.generations[1] + g.generations[2]);
        }
    }
    // The cost of one draw, measured here under the same conditions, in
    // blocks of a generation's size (group 0: 35 + 30 * 12).
    constexpr int kBlock = 395, kBlocks = (1 << 21) / kBlock;
    std::vector<double> block(kBlock);
    double sink = 0.0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kBlocks; ++i) {
        platform::random_numbers(block.data(), block.size());
        sink += block[static_cast<std::size_t>(i % kBlock)];
    }
    const double per_draw =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / (kBlocks * kBlock);
    benchmark::DoNotOptimize(sink);
    const double per_eval = seconds / evaluations;
    const double calls = static_cast<double>(state.iterations());
    state.counters["groups"] = groups / calls;
    state.counters["evals_per_group"] = evaluations / groups;
    state.counters["ns_per_eval"] = per_eval * 1e9;
    state.counters["floor_ms"] = 30000.0 * per_eval * groups / calls * 1e3;
    state.counters["ns_per_draw"] = per_draw * 1e9;
    state.counters["draws_ms"] = draws * per_draw / calls * 1e3;
}
BENCHMARK(BM_LineGroupFits)->Unit(benchmark::kMillisecond)->Iterations(1);

// The objective alone, one vector per call, on the pixels of the [NII] +
// Halpha group (the fit itself evaluates a generation at once, below).
void BM_GaussianObjective(benchmark::State& state) {
    const LineSpectrumData d = every_group_spectrum();
    GroupFit g = nii_halpha_group();
    select_group_data(g, d.grid, d.flux, d.weight, d.n);
    Vec1<double> v{6549.0, 20.0, 2.0, 6563.9, 60.0, 2.0, 6584.6, 60.0, 2.0, 0.0, 0.0};
    Vec1<double> model(static_cast<std::size_t>(g.n));
    double value = 0.0;
    for (auto _ : state) {
        v(2) += 1e-12;
        gaussian(v, g.x_fitted, g.y_fitted, g.w_fitted, model, g.n, 11, value);
        benchmark::DoNotOptimize(value);
    }
    state.counters["pixels"] = g.n;
}
BENCHMARK(BM_GaussianObjective)->Unit(benchmark::kNanosecond);

// The objective for a whole generation: the 30 members of the final
// population of the [NII] + Halpha group's fit, at 2, 4 or 8 lanes (the
// widest the processor has at most); time per evaluation.
void BM_GaussianGeneration(benchmark::State& state) {
    const LineSpectrumData d = every_group_spectrum();
    GroupFit g = nii_halpha_group();
    platform::random_seed(7);
    int isuccess = 1;
    ReadHeader rh;
    fit_group(g, d.grid, d.flux, d.weight, d.n, rh, isuccess);
    std::vector<double> members;
    for (int m = 1; m <= kLinePop; ++m)
        for (int j = 1; j <= g.npar; ++j) members.push_back(rh.popxbest(m, j));
    const int lanes = detail::use_gaussian_lanes(static_cast<int>(state.range(0)));
    const detail::GaussianData data = detail::gaussian_data(g.x_fitted, g.y_fitted, g.w_fitted, g.n);
    std::vector<double> values(kLinePop);
    for (auto _ : state) {
        members[1] += 1e-12;
        detail::gaussian_values(data, g.npar, members.data(), static_cast<std::size_t>(g.npar), kLinePop, values.data(),
                                nullptr, 0);
        benchmark::DoNotOptimize(values.data());
    }
    detail::use_gaussian_lanes(8);
    state.counters["lanes"] = lanes;
    state.counters["ns_per_eval"] = benchmark::Counter(static_cast<double>(state.iterations()) * kLinePop,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GaussianGeneration)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);

}  // namespace
