// The single-component fits after the population fit, on scenario A
// (bench/scenario_a.h): 151 columns, 7001 points of which about 5000 count,
// broadened at (50, 150) km/s with 301 kernel points, extinction in [-1, 6].
#include <benchmark/benchmark.h>

#include <vector>

#include "scenario_a.h"
#include "synthesis/fit_component.h"

namespace {

using vesk::Vec1;

void BM_FitComponentScenarioA(benchmark::State& state) {
    const vesk::bench::Scenario& sc = vesk::bench::scenario();
    if (!sc.ok) {
        state.SkipWithError("no library");
        return;
    }
    Vec1<double> weight(static_cast<std::size_t>(sc.n), 0.0), best_ssp(static_cast<std::size_t>(sc.n), 0.0);
    int nleffect = -4;
    for (int k = 1; k <= sc.n; ++k) {
        if (sc.errors(k) > 0.0) weight(k) = 1.0 / sc.errors(k);
        nleffect += sc.fluxes(k) > 0.0 && sc.errors(k) > 0.0;
    }
    Vec1<double> popx(2000), chi2(2000), adev(2000), gext(2000);
    int iskeepon = 1;
    for (auto _ : state) {
        vesk::FitComponent(sc.lambda, sc.base, sc.fluxes, weight, sc.red_term, best_ssp, popx, chi2, adev, gext, 50.0,
                           150.0, -1.0, 6.0, sc.n, nleffect, sc.N, 301, iskeepon, 0);
        benchmark::DoNotOptimize(best_ssp.data());
    }
    state.counters["components"] = sc.N;
}
BENCHMARK(BM_FitComponentScenarioA)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
