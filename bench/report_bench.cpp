// Cost of the text report of one spectrum (every solution of the final
// population re-evaluated through the objective) and of the two table rows,
// on a 7001-point grid with 150 stellar base spectra, one core.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "common/run_state.h"
#include "products/report_ascii.h"
#include "products/tables_format.h"

namespace {

using vesk::modvariabletype;

// Builds a state of its own on the heap instead of filling a global one; the caller owns it and
// must keep it alive while it is used.
std::unique_ptr<modvariabletype> fitted_state(int nindivid) {
    auto s = std::make_unique<modvariabletype>();
    // N counts stellar spectra only, since isnebcon is 0 here, so numparam comes to 157.
    const int n = 7001, N = 150;
    s->nglambda = n;
    s->num_base = N, s->isnebcon = 0, s->isnebcpl = 0, s->isleakon = 0, s->self_con = 0;
    s->numparam = N + 7;
    s->nindivid = nindivid;
    s->olsynini = 3250.0, s->olsynfin = 9250.0, s->olsyndel = 1.0;
    s->lbd_norm = 4020.0, s->llownorm = 4010.0, s->luppnorm = 4060.0, s->galsnorm = 1e-16, s->qlbdnorm = 1.1;
    for (vesk::Vec1<double>* a :
         {&s->grlambda, &s->grfluxes, &s->grerrors, &s->grmasked, &s->synthesy, &s->best_ssp, &s->red_term})
        a->assign(n, 0.0);
    // Fluxes cycle through 13 levels from 1.0 to about 1.09, and the model lies one percent below
    // them, about 0.2 of the error of 0.05. Every 97th pixel gets mask value 8.0, which makes 72
    // of the 7001.
    for (int k = 1; k <= n; ++k) {
        s->grlambda(k) = 3000.0 + (k - 1);
        s->grfluxes(k) = 1.0 + 0.1 * ((k * 7) % 13) / 13.0;
        s->grerrors(k) = 0.05;
        s->grmasked(k) = k % 97 == 0 ? 8.0 : 0.0;
        s->synthesy(k) = s->grfluxes(k) * 0.99;
        s->best_ssp(k) = 1.0;
        s->red_term(k) = -0.4 * (1.0 + (5500.0 - s->grlambda(k)) / 5000.0);
    }
    s->s_fluxes.resize(n, N, 0.0);
    for (int j = 1; j <= N; ++j)
        for (int k = 1; k <= n; ++k) s->s_fluxes(k, j) = 1.0 + 0.001 * j + 1e-5 * k;
    s->age_base.assign(N, 1e9), s->met_base.assign(N, 0.02), s->mst_base.assign(N, 0.6);
    s->alphbase.assign(N, 0.0), s->qhc_base.assign(N, 1e45), s->cod_base.assign(N, "ssp");
    // fluxnorm, like exploded below, is written by index without being sized here, so a newly
    // built state must already provide enough entries: N for this one and N + 1 for exploded.
    for (int j = 1; j <= N; ++j) s->fluxnorm(j) = 1e-18 * j;
    s->popx_now.resize(nindivid, s->numparam, 0.0);
    // All solutions are identical: slot 1 holds 1.0, slots 2 to 151 hold equal weights that sum to
    // 1, and slot 152 holds 0.3.
    for (int i = 1; i <= nindivid; ++i) {
        s->popx_now(i, 1) = 1.0;
        for (int j = 1; j <= N; ++j) s->popx_now(i, j + 1) = 1.0 / N;
        s->popx_now(i, N + 2) = 0.3;
    }
    s->exploded(1) = 1.0;
    for (int j = 1; j <= N; ++j) s->exploded(j + 1) = 1.0 / N;
    s->qlbdline.assign(4, 0.0);
    return s;
}

// The inputs are gathered once before the loop, so only the making of the text is timed.
void BM_Report(benchmark::State& state) {
    auto s = fitted_state(static_cast<int>(state.range(0)));
    const vesk::ReportInputs in = vesk::report_inputs(*s);
    for (auto _ : state) benchmark::DoNotOptimize(vesk::report_text(in));
    state.SetLabel("7001 points, 150 base spectra, solutions = " + std::to_string(state.range(0)));
}
BENCHMARK(BM_Report)->Arg(7)->Arg(100)->Unit(benchmark::kMillisecond);

// Both rows are built in each iteration, so the reported time is their sum.
void BM_TableRows(benchmark::State& state) {
    auto s = fitted_state(7);
    for (auto _ : state) {
        benchmark::DoNotOptimize(vesk::stats_table_row(*s));
        benchmark::DoNotOptimize(vesk::lines_table_row(*s));
    }
}
BENCHMARK(BM_TableRows)->Unit(benchmark::kMicrosecond);

}  // namespace
