// The statistics of one spectrum's final population: 150 stellar base
// spectra and the nebular continuum on a 7001-point model grid (2750..9750 Å),
// N = 7 (the default population) and N = 100 solutions. Goals: under 0.1 s
// at N = 7, under 1 s at N = 100, on one core. The terminal lines the
// statistics print (their table, the report of the distinct ages) are sent
// nowhere while timing. The best solution is one of the population, as the
// optimiser leaves it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <random>
#include <streambuf>

#include "common/run_state.h"
#include "stats/statistics.h"

namespace {

using vesk::modvariabletype;

struct NullBuffer : std::streambuf {
    int overflow(int c) override { return c; }
};

std::unique_ptr<modvariabletype> scenario(int N) {
    auto s = std::make_unique<modvariabletype>();
    const int nst = 150, n = 7001;
    s->isnebcon = 1;
    s->isnebcpl = 0;
    s->isleakon = 0;
    s->self_con = 0;
    s->num_base = nst + 1;
    s->nindivid = N;
    s->numparam = s->num_base + 7;
    s->nglambda = n;
    for (vesk::Vec1<double>* v : {&s->grlambda, &s->red_term, &s->synthesy, &s->maskzero, &s->grfluxes, &s->grerrors})
        v->assign(n, 0.0);
    for (int l = 1; l <= n; ++l) {
        const double lam = 2750.0 + (l - 1);
        s->grlambda(l) = lam;
        s->red_term(l) = -0.4 * (1.0e4 / lam - 1.0e4 / 5500.0) * 0.8;
        s->grfluxes(l) = 1.0 + 0.1 * std::sin(lam / 300.0);
        s->grerrors(l) = 0.03;
        s->synthesy(l) = s->grfluxes(l) * 1.01;
    }
    s->lbd_norm = 4020.0;
    s->galsnorm = 1.0e4;
    s->fluxunit = 1.0e-17;
    s->log4pid2 = 52.07800170747635;
    s->qlbdnorm = 1.2;
    s->qlbdline = vesk::Vec1<double>{1.32, 1.27, 1.16, 0.82};
    const double nebl[4] = {4101.734, 4340.464, 4861.33, 6562.82};
    for (int k = 1; k <= 4; ++k) {
        s->oel_nebl(k) = nebl[k - 1];
        s->oel_nebf(k) = 1.0e-12 * k;
    }
    for (vesk::Vec1<double>* v : {&s->age_base, &s->met_base, &s->mst_base, &s->qhc_base, &s->qhe1base, &s->qhe2base})
        v->assign(s->num_base, 0.0);
    s->s_fluxes.resize(n, s->num_base, 0.0);
    for (int j = 1; j <= s->num_base; ++j) {
        const double age = std::pow(10.0, 6.0 + 4.1 * ((j - 1) % 25) / 24.0);
        s->age_base(j) = j <= nst ? age : 0.0;
        s->met_base(j) = 0.0001 * (1 + (j - 1) / 25);
        s->mst_base(j) = 0.6;
        s->fluxnorm(j) = j <= nst ? 1.0e-4 : 1.0e-8;
        s->qhc_base(j) = j <= nst ? 1.0e4 * std::pow(age / 1.0e6, -1.5) : 0.0;
        s->qhe1base(j) = 0.2 * s->qhc_base(j);
        s->qhe2base(j) = 0.001 * s->qhc_base(j);
        for (int l = 1; l <= n; ++l)
            s->s_fluxes(l, j) = 1.0 + 0.2 * std::sin(s->grlambda(l) / (50.0 + j)) * std::exp(-(j % 7) * 0.1);
    }
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const int k0 = s->num_base;
    auto draw = [&](auto put) {
        put(1, 0.9 + 0.2 * u(gen));
        for (int j = 1; j <= nst; ++j) put(j + 1, u(gen) < 0.2 ? u(gen) / 30.0 : 0.0);
        put(nst + 2, 0.1 * u(gen));
        put(k0 + 2, u(gen));
        put(k0 + 3, u(gen));
        put(k0 + 4, 50.0 * (u(gen) - 0.5));
        put(k0 + 5, 100.0 + 100.0 * u(gen));
        put(k0 + 6, 50.0 * (u(gen) - 0.5));
        put(k0 + 7, 60.0 + 50.0 * u(gen));
    };
    s->popx_now.resize(N, s->numparam, 0.0);
    for (int i = 1; i <= N; ++i) draw([&](int k, double v) { s->popx_now(i, k) = v; });
    // The best solution is a member of the final population, as the optimiser leaves it.
    for (int k = 1; k <= s->numparam; ++k) s->exploded(k) = s->popx_now(1, k);
    s->physical.fill(0);
    for (int row : {24, 41}) {
        s->physical(row) = 1;
        for (int b = 0; b < 3; ++b) {
            s->paramfit(21 * (row - 1) + 7 * b + 1) = row == 24 ? 4861.33 : 6562.82;
            s->paramfit(21 * (row - 1) + 7 * b + 4) = 5.0 * b;
            s->paramfit(21 * (row - 1) + 7 * b + 6) = 20.0;
        }
    }
    return s;
}

void BM_OpenVESKstatistics(benchmark::State& state) {
    const int N = static_cast<int>(state.range(0));
    auto s = scenario(N);
    NullBuffer null;
    std::streambuf* old = std::cout.rdbuf(&null);
    for (auto _ : state) {
        vesk::OpenVESKstatistics(*s);
        vesk::closeveskstatistics(*s);
    }
    std::cout.rdbuf(old);
    state.counters["goal_s"] = N <= 7 ? 0.1 : 1.0;
}
BENCHMARK(BM_OpenVESKstatistics)
    ->Arg(7)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
